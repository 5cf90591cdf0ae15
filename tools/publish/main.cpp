// elvarane-publish: the game makers' tool. It writes what the launcher reads: Ed25519 key pairs,
// signed catalog envelopes and private preview catalogs.
//
//   elvarane-publish keygen --secret KEY_FILE         prints the public key as 64 hex digits
//   elvarane-publish sign-catalog CATALOG --key KEY_FILE      prints the signed envelope
//   elvarane-publish preview-catalog CATALOG --token TOKEN --port PORT
//                                                     prints the catalog with relay URLs
//   elvarane-publish update-keygen --secret KEY_FILE  prints the update key setting (base64)
//   elvarane-publish sign-update PACKAGE --key KEY_FILE --version V --url URL [--platform P] [--notes N]
//                                                     prints the launcher update manifest
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include "base/json_tree.hpp"
#include "base/path.hpp"
#include "official/catalog.hpp"
#include "platform/files.hpp"
#include "platform/hash.hpp"

namespace {

using Json = nlohmann::ordered_json;

// Returns 2, so a calling script can tell a command line that was not understood from a command
// that ran and failed, for which fail returns 1. sign_update also ends here when a required value
// is missing or the version does not parse.
int usage()
{
    std::cerr << "usage:\n"
                 "  elvarane-publish keygen --secret KEY_FILE\n"
                 "  elvarane-publish sign-catalog CATALOG --key KEY_FILE\n"
                 "  elvarane-publish preview-catalog CATALOG --token TOKEN --port PORT\n"
                 "  elvarane-publish update-keygen --secret KEY_FILE\n"
                 "  elvarane-publish sign-update PACKAGE --key KEY_FILE --version V --url URL [--platform P] [--notes N]\n";
    return 2;
}

// Writes to standard error, which leaves standard output for the key, envelope or manifest that a
// script may capture. The returned 1 becomes the exit status.
int fail(std::string const& message)
{
    std::cerr << message << std::endl;
    return 1;
}

// The first match wins, and an absent name gives the fallback. The name may stand anywhere in the
// list.
std::string option(std::vector<std::string> const& arguments, std::string const& name, std::string fallback = {})
{
    // Stopping one short of the end means a name in last place has no value: for { "keygen",
    // "--secret" } only index 0 is tested, and the empty fallback comes back.
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == name)
            return arguments[i + 1];
    return fallback;
}

int keygen(std::string const& secret_file)
{
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
    // libsodium's 64-byte secret key is the 32-byte seed followed by the public key. Its first
    // crypto_sign_SEEDBYTES bytes, 64 hex digits, are therefore enough for sign_catalog to rebuild
    // the same pair.
    crypto_sign_keypair(public_key, secret_key);
    // The seed is the secret; it is written only to a new file that only the owner can read.
    auto seed = platform::to_hex(secret_key, crypto_sign_SEEDBYTES) + "\n";
    // O_EXCL makes the call fail when the path exists, so a second run cannot replace a key that
    // is already in use.
    int fd = ::open(secret_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail("Could not create " + secret_file + ". " + base::describe(base::last_system_error()));
    bool written = ::write(fd, seed.data(), seed.size()) == static_cast<ssize_t>(seed.size());
    ::close(fd);
    // Both copies of the seed are wiped before the write result is looked at, so the failure
    // return passes through here too.
    sodium_memzero(secret_key, sizeof secret_key);
    sodium_memzero(seed.data(), seed.size());
    if (!written)
        return fail("Could not write " + secret_file + ".");
    // Printed only after the seed is stored, so a published public key has a key file behind it.
    std::cout << platform::to_hex(public_key, sizeof public_key) << std::endl;
    return 0;
}

int sign_catalog(std::string const& catalog_file, std::string const& key_file)
{
    auto catalog = platform::read_whole_file(catalog_file);
    if (!catalog)
        return fail("Could not read " + catalog_file + ". " + base::describe(catalog.error()));
    // The envelope carries the catalog as a JSON string, which can only hold UTF-8 text.
    if (!base::is_valid_utf8(*catalog))
        return fail("The catalog " + catalog_file + " is not UTF-8 text; a signed catalog must be.");
    auto key_text = platform::read_whole_file(key_file);
    if (!key_text)
        return fail("Could not read " + key_file + ". " + base::describe(key_text.error()));
    // Only the first 64 characters count, so the newline keygen adds is ignored. They must decode
    // to the 32 bytes that crypto_sign_seed_keypair reads.
    auto seed = official::decode(std::string_view(*key_text).substr(0, 64), crypto_sign_SEEDBYTES);
    if (!seed)
        return fail("The key file does not hold a signing key.");
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(public_key, secret_key, seed->data());
    // The signature covers the signing context followed by the catalog's exact bytes, not the
    // envelope. A verifier has to build the same concatenation from the decoded payload, so
    // changing the context invalidates existing signatures.
    std::string message(official::signing_context);
    message += *catalog;
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<unsigned char const*>(message.data()), message.size(),
                         secret_key);
    sodium_memzero(secret_key, sizeof secret_key);
    Json envelope = Json::object();
    // Kept as a string rather than nested JSON: parsing the envelope gives back the very bytes
    // that were signed, whatever their spacing or key order.
    envelope["payload"] = *catalog;
    envelope["signature"] = platform::to_hex(signature, sizeof signature);
    std::cout << envelope.dump() << std::endl;
    return 0;
}

int preview_catalog(std::string const& catalog_file, std::string const& token, std::string const& port)
{
    auto bytes = platform::read_whole_file(catalog_file);
    if (!bytes)
        return fail("Could not read " + catalog_file + ". " + base::describe(bytes.error()));
    // Json is the ordered variant, so the printed catalog keeps its keys in the order they were
    // written.
    auto parsed = base::json::parse_tree<Json>(*bytes);
    if (!parsed)
        return fail("The catalog is not valid JSON. " + parsed.error());
    auto catalog = std::move(*parsed);
    auto prefix = "http://127.0.0.1:" + port + "/" + token + "/preview/";
    // A std::function because the lambda calls itself, which it could not do through an auto
    // variable. It edits the tree in place.
    std::function<void(Json&)> rewrite = [&](Json& value) {
        if (value.is_object()) {
            if (value.contains("url") && value["url"].is_string()) {
                auto url = value["url"].get<std::string>();
                // A value starting with "http" stays as it is; a relative one such as
                // "art/cover.png" gets the prefix in front.
                value["url"] = url.starts_with("http") ? url : prefix + url;
            }
            // Descends into every member, so a "url" at any depth is found. The string just
            // rewritten is visited as well, but is neither object nor array and is left alone.
            for (auto& [key, item] : value.items())
                rewrite(item);
        } else if (value.is_array()) {
            for (auto& item : value)
                rewrite(item);
        }
    };
    rewrite(catalog);
    std::cout << catalog.dump(2) << std::endl;
    return 0;
}

std::string base64(std::string_view bytes)
{
    // The encoded length includes a terminating zero, which sodium_bin2base64 writes: three bytes
    // need 4 characters plus the zero, so 5.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1); // the terminating zero
    return text;
}

// The update signing key: a seed and a key id, as hex, in a file only the owner can read.
struct UpdateKey {
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
    // Raw bytes, not hex. The same id goes into the public key and into each signature, which lets
    // a verifier match the two.
    std::string id; // 8 bytes
};

// Returns the error text, or an empty string on success. Like keygen, it refuses a path that
// already exists.
std::string write_secret(std::string const& file, std::string const& text)
{
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return "Could not create " + file + ". " + base::describe(base::last_system_error());
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written ? "" : "Could not write " + file + ".";
}

// The key id as minisign names it in comments: its eight bytes read as a little-endian number,
// printed as 16 upper-case hexadecimal digits.
std::string key_id_text(std::string_view id)
{
    // Starts from the last byte, which ends up highest: bytes 01 02 03 04 05 06 07 08 give
    // "0807060504030201". The cast to unsigned char keeps a byte of 0x80 or more from being
    // sign-extended over the digits already gathered.
    std::uint64_t number = 0;
    for (std::size_t i = id.size(); i-- > 0;)
        number = (number << 8) | static_cast<unsigned char>(id[i]);
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIX64, number);
    return text;
}

std::string minisign_public_file(UpdateKey const& key)
{
    // The layout is fixed: two letters, 8 id bytes and 32 key bytes, 42 in all, which encode to 56
    // characters without padding.
    std::string raw = "Ed" + key.id + std::string(reinterpret_cast<char const*>(key.public_key), sizeof key.public_key);
    return "untrusted comment: minisign public key " + key_id_text(key.id) + "\n" + base64(raw) + "\n";
}

int update_keygen(std::string const& secret_file)
{
    UpdateKey key;
    key.id.resize(8);
    randombytes_buf(key.id.data(), key.id.size());
    crypto_sign_keypair(key.public_key, key.secret_key);
    // sign_update reads this layout by position: 64 hex digits of seed, a space at offset 64, then
    // 16 hex digits of id from offset 65.
    auto secret = platform::to_hex(key.secret_key, crypto_sign_SEEDBYTES) + " "
        + platform::to_hex(reinterpret_cast<unsigned char const*>(key.id.data()), 8) + "\n";
    sodium_memzero(key.secret_key, sizeof key.secret_key);
    if (auto error = write_secret(secret_file, secret); !error.empty())
        return fail(error);
    // The two-line public key file is encoded once more as a whole, so the setting fits on one
    // line.
    std::cout << base64(minisign_public_file(key)) << std::endl;
    return 0;
}

int sign_update(std::vector<std::string> const& arguments)
{
    // main has checked for at least eight arguments: the command, the package and three name-value
    // pairs.
    auto package_file = arguments[1];
    auto key_file = option(arguments, "--key"), version = option(arguments, "--version"), url = option(arguments, "--url");
    auto platform = option(arguments, "--platform", "linux-x86_64");
    // Parsing the version here also makes it valid to dereference the second parse below, when the
    // trusted comment is built.
    if (key_file.empty() || version.empty() || url.empty() || !base::Version::parse(version))
        return usage();
    auto package = platform::read_whole_file(package_file);
    if (!package)
        return fail("Could not read " + package_file + ". " + base::describe(package.error()));
    auto key_text = platform::read_whole_file(key_file);
    // 81 characters at least, so that the substr from offset 65 stays within the text.
    if (!key_text || key_text->size() < 64 + 1 + 16)
        return fail("The key file does not hold an update signing key.");
    auto seed = official::decode(std::string_view(*key_text).substr(0, 64), crypto_sign_SEEDBYTES);
    auto id = official::decode(std::string_view(*key_text).substr(65, 16), 8);
    if (!seed || !id)
        return fail("The key file does not hold an update signing key.");
    UpdateKey key;
    key.id.assign(id->begin(), id->end());
    crypto_sign_seed_keypair(key.public_key, key.secret_key, seed->data());

    // What gets signed is the package's 64-byte BLAKE2b hash, not the package. minisign marks this
    // prehashed form with "ED" in the signature, while the public key keeps "Ed".
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<unsigned char const*>(package->data()), package->size(),
                       nullptr, 0);
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, digest, sizeof digest, key.secret_key);
    // The trusted comment is signed too, and states the version the package was signed for.
    auto trusted = "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:"
        + std::filesystem::path(package_file).filename().string() + "\tversion:" + base::Version::parse(version)->text();
    // The second signature covers the first one followed by the trusted comment, which ties the
    // comment to this package. The text must match what is printed after "trusted comment: ",
    // without that label or the newline.
    std::string global_message(reinterpret_cast<char const*>(signature), sizeof signature);
    global_message += trusted;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<unsigned char const*>(global_message.data()),
                         global_message.size(), key.secret_key);
    // The second signature was the last use of the secret key.
    sodium_memzero(key.secret_key, sizeof key.secret_key);
    auto minisig = "untrusted comment: signature from elvarane-publish\n"
        + base64("ED" + key.id + std::string(reinterpret_cast<char const*>(signature), sizeof signature)) + "\n"
        + "trusted comment: " + trusted + "\n" + base64(std::string(reinterpret_cast<char const*>(global), sizeof global))
        + "\n";

    Json manifest = Json::object();
    manifest["version"] = version;
    if (auto notes = option(arguments, "--notes"); !notes.empty())
        manifest["notes"] = notes;
    // The four-line signature is base64-encoded again to travel as one JSON string. Each run
    // describes a single platform.
    manifest["platforms"][platform] = { { "url", url }, { "signature", base64(minisig) } };
    std::cout << manifest.dump(2) << std::endl;
    return 0;
}

}

int main(int argc, char** argv)
{
    // A negative result means failure; 1 only says the library was already initialised. This must
    // come before any key or signature work.
    if (sodium_init() < 0)
        return fail("Could not initialise libsodium.");
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty())
        return usage();
    auto const& command = arguments[0];
    if (command == "keygen" && !option(arguments, "--secret").empty())
        return keygen(option(arguments, "--secret"));
    // Exactly the command, the catalog, "--key" and its value. The catalog has to come right after
    // the command, since it is taken by position.
    if (command == "sign-catalog" && arguments.size() == 4 && !option(arguments, "--key").empty())
        return sign_catalog(arguments[1], option(arguments, "--key"));
    if (command == "update-keygen" && !option(arguments, "--secret").empty())
        return update_keygen(option(arguments, "--secret"));
    if (command == "sign-update" && arguments.size() >= 8)
        return sign_update(arguments);
    if (command == "preview-catalog" && arguments.size() == 6) {
        auto token = option(arguments, "--token");
        auto port = option(arguments, "--port");
        // A token of any length but 32, or an empty port, falls through to the usage text.
        if (token.size() == 32 && !port.empty())
            return preview_catalog(arguments[1], token, port);
    }
    return usage();
}
