// libcurl, loaded on the first transfer instead of at start. With the thirty libraries it pulls
// in, loading it costs a headless call more than the rest of its start, and most calls never
// go on the network.
#pragma once

#include <curl/curl.h>

namespace platform {

struct CurlLibrary {
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL*);
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    char const* (*easy_strerror)(CURLcode);
    curl_slist* (*slist_append)(curl_slist*, char const*);
    void (*slist_free_all)(curl_slist*);
};

// The library, loaded and globally initialised by the first call of the process; null when
// either failed. Safe to call from any thread.
CurlLibrary const* curl_library();

}
