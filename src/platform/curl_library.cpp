#include "platform/curl_library.hpp"

#if !defined(__APPLE__)
#include <dlfcn.h>
#endif

namespace platform {
namespace {

#if defined(__APPLE__)

// The system's libcurl is in the shared cache, which costs nothing to load: linked as usual.
CurlLibrary const* load()
{
    static CurlLibrary const linked { curl_easy_init,     curl_easy_cleanup,  curl_easy_setopt,
                                      curl_easy_perform,  curl_easy_getinfo,  curl_easy_strerror,
                                      curl_slist_append,  curl_slist_free_all };
    return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK ? &linked : nullptr;
}

#else

template <typename Function>
bool find(void* library, char const* name, Function*& function)
{
    function = reinterpret_cast<Function*>(::dlsym(library, name));
    return function != nullptr;
}

CurlLibrary const* load()
{
    // The library the launcher was built against, by its versioned name: the unversioned one
    // comes only with the development files.
    void* library = ::dlopen(ELVARANE_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    static CurlLibrary loaded {};
    CURLcode (*global_init)(long) = nullptr;
    bool found = find(library, "curl_global_init", global_init) && find(library, "curl_easy_init", loaded.easy_init)
        && find(library, "curl_easy_cleanup", loaded.easy_cleanup)
        && find(library, "curl_easy_setopt", loaded.easy_setopt)
        && find(library, "curl_easy_perform", loaded.easy_perform)
        && find(library, "curl_easy_getinfo", loaded.easy_getinfo)
        && find(library, "curl_easy_strerror", loaded.easy_strerror)
        && find(library, "curl_slist_append", loaded.slist_append)
        && find(library, "curl_slist_free_all", loaded.slist_free_all);
    // Never unloaded: its global state lives as long as the process.
    if (!found || global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return nullptr;
    return &loaded;
}

#endif

}

CurlLibrary const* curl_library()
{
    static CurlLibrary const* const library = load();
    return library;
}

}
