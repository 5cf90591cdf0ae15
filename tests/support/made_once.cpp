#include "support/made_once.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>

#include "platform/hash.hpp"

namespace testing_support {

namespace {

class Digest {
public:
    Digest()
        : m_context(EVP_MD_CTX_new(), EVP_MD_CTX_free)
    {
        if (!m_context || !EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr))
            throw std::runtime_error("SHA-256 is not available");
    }

    // Each text is preceded by its length, so that no two lists of texts feed the same bytes.
    void add(std::string_view text)
    {
        auto size = std::to_string(text.size()) + ":";
        EVP_DigestUpdate(m_context.get(), size.data(), size.size());
        EVP_DigestUpdate(m_context.get(), text.data(), text.size());
    }

    std::string hex()
    {
        std::array<unsigned char, EVP_MAX_MD_SIZE> bytes {};
        unsigned size = 0;
        EVP_DigestFinal_ex(m_context.get(), bytes.data(), &size);
        return platform::to_hex(bytes.data(), size);
    }

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> m_context;
};

void add_folder(Digest& digest, fs::path const& folder)
{
    digest.add(fs::exists(folder) ? "folder" : "none");
    if (!fs::exists(folder))
        return;
    std::vector<fs::path> entries;
    for (auto const& entry : fs::recursive_directory_iterator(folder))
        entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    for (auto const& entry : entries) {
        auto status = fs::symlink_status(entry);
        digest.add(entry.lexically_relative(folder).string());
        digest.add(std::to_string(static_cast<int>(status.type())) + " " +
                   std::to_string(static_cast<unsigned>(status.permissions())));
        if (status.type() == fs::file_type::symlink)
            digest.add(fs::read_symlink(entry).string());
        else if (status.type() == fs::file_type::regular)
            digest.add(platform::hash(entry).value());
    }
}

fs::path store() { return fs::path(ELVARANE_BUILD_DIR) / "test-cache"; }

}

std::string key_of(std::vector<std::string> const& parts, std::vector<fs::path> const& folders)
{
    Digest digest;
    for (auto const& part : parts)
        digest.add(part);
    for (auto const& folder : folders)
        add_folder(digest, folder);
    return digest.hex();
}

fs::path made_once(std::string const& key, std::function<void(fs::path const& folder)> const& make)
{
    auto const stored = store() / key;
    if (fs::is_directory(stored))
        return stored;
    fs::create_directories(store());
    auto pattern = (store() / (key + ".making-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("could not make a folder in " + store().string());
    fs::path const making = pattern;
    try {
        make(making);
    } catch (...) {
        fs::remove_all(making);
        throw;
    }
    // Renaming is what stores it, whole or not at all; a process that stored the key meanwhile
    // keeps its own, which is alike.
    std::error_code taken;
    fs::rename(making, stored, taken);
    if (taken) {
        fs::remove_all(making);
        if (!fs::is_directory(stored))
            throw std::runtime_error("could not store " + stored.string() + ": " + taken.message());
    }
    return stored;
}

void copy_into(fs::path const& from, fs::path const& to)
{
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

}
