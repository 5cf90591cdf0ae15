#include "update/minisign.hpp"

#include <cstring>
#include <optional>
#include <vector>

#include <sodium.h>

namespace update {
namespace {

using base::fail;

std::optional<std::string> from_base64(std::string_view text)
{
    std::string bytes(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          "\r\n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL)
        != 0)
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

constexpr std::string_view trusted_prefix = "trusted comment: ";

}

base::Result<PublicKey> parse_public_key(std::string_view file_base64)
{
    if (sodium_init() < 0)
        return fail(messages::invalid_public_key);
    auto file = from_base64(file_base64);
    if (!file)
        return fail(messages::invalid_public_key);
    auto lines = lines_of(*file);
    if (lines.size() < 2)
        return fail(messages::invalid_public_key);
    auto raw = from_base64(lines[1]);
    if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed")
        return fail(messages::invalid_public_key);
    PublicKey key;
    std::copy(raw->begin() + 2, raw->begin() + 10, key.id.begin());
    std::copy(raw->begin() + 10, raw->end(), key.key.begin());
    return key;
}

base::Result<Verified> verify(std::string_view data, std::string_view signature_base64, PublicKey const& key)
{
    auto file = from_base64(signature_base64);
    if (!file)
        return fail(messages::invalid_signature);
    auto lines = lines_of(*file);
    if (lines.size() < 4 || !lines[2].starts_with(trusted_prefix))
        return fail(messages::invalid_signature);
    auto signature = from_base64(lines[1]);
    auto global = from_base64(lines[3]);
    if (!signature || signature->size() != 74 || !global || global->size() != 64)
        return fail(messages::invalid_signature);
    auto algorithm = signature->substr(0, 2);
    if (algorithm != "ED" && algorithm != "Ed")
        return fail(messages::invalid_signature);
    if (std::memcmp(key.id.data(), signature->data() + 2, key.id.size()) != 0)
        return fail(messages::wrong_key);

    auto const* sig = reinterpret_cast<unsigned char const*>(signature->data() + 10);
    int checked;
    if (algorithm == "ED") {
        // The prehashed form, the one minisign writes by default: the BLAKE2b-512 digest is signed.
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest, reinterpret_cast<unsigned char const*>(data.data()), data.size(),
                           nullptr, 0);
        checked = crypto_sign_verify_detached(sig, digest, sizeof digest, key.key.data());
    } else {
        checked = crypto_sign_verify_detached(sig, reinterpret_cast<unsigned char const*>(data.data()), data.size(),
                                              key.key.data());
    }
    if (checked != 0)
        return fail(messages::signature_mismatch);

    auto comment = lines[2].substr(trusted_prefix.size());
    std::string signed_part(signature->data() + 10, 64);
    signed_part += comment;
    if (crypto_sign_verify_detached(reinterpret_cast<unsigned char const*>(global->data()),
                                    reinterpret_cast<unsigned char const*>(signed_part.data()), signed_part.size(),
                                    key.key.data())
        != 0)
        return fail(messages::signature_mismatch);
    return Verified { std::string(comment) };
}

std::string signed_version(std::string_view trusted_comment)
{
    while (!trusted_comment.empty()) {
        auto end = trusted_comment.find('\t');
        auto field = trusted_comment.substr(0, end);
        if (field.starts_with("version:"))
            return std::string(field.substr(8));
        if (end == std::string_view::npos)
            break;
        trusted_comment.remove_prefix(end + 1);
    }
    return {};
}

}
