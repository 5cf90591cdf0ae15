// elvarane-publish: the game makers' tool. It writes what the launcher reads: Ed25519 key pairs,
// signed catalog envelopes and private preview catalogs.
//
//   elvarane-publish keygen --secret KEY_FILE         prints the public key as 64 hex digits
//   elvarane-publish sign-catalog CATALOG --key KEY_FILE      prints the signed envelope
//   elvarane-publish preview-catalog CATALOG --token TOKEN --port PORT
//                                                     prints the catalog with relay URLs
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include "install/hash.hpp"
#include "official/catalog.hpp"
#include "platform/files.hpp"

namespace {

using Json = nlohmann::ordered_json;

int usage()
{
    std::cerr << "usage:\n"
                 "  elvarane-publish keygen --secret KEY_FILE\n"
                 "  elvarane-publish sign-catalog CATALOG --key KEY_FILE\n"
                 "  elvarane-publish preview-catalog CATALOG --token TOKEN --port PORT\n";
    return 2;
}

int fail(std::string const& message)
{
    std::cerr << message << std::endl;
    return 1;
}

std::string option(std::vector<std::string> const& arguments, std::string const& name)
{
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == name)
            return arguments[i + 1];
    return {};
}

int keygen(std::string const& secret_file)
{
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(public_key, secret_key);
    // The seed is the secret; it is written only to a new file that only the owner can read.
    auto seed = install::to_hex(secret_key, crypto_sign_SEEDBYTES) + "\n";
    int fd = ::open(secret_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail("Could not create " + secret_file + ". " + base::describe(base::last_system_error()));
    bool written = ::write(fd, seed.data(), seed.size()) == static_cast<ssize_t>(seed.size());
    ::close(fd);
    sodium_memzero(secret_key, sizeof secret_key);
    sodium_memzero(seed.data(), seed.size());
    if (!written)
        return fail("Could not write " + secret_file + ".");
    std::cout << install::to_hex(public_key, sizeof public_key) << std::endl;
    return 0;
}

int sign_catalog(std::string const& catalog_file, std::string const& key_file)
{
    auto catalog = platform::read_whole_file(catalog_file);
    if (!catalog)
        return fail("Could not read " + catalog_file + ". " + base::describe(catalog.error()));
    auto key_text = platform::read_whole_file(key_file);
    if (!key_text)
        return fail("Could not read " + key_file + ". " + base::describe(key_text.error()));
    auto seed = official::decode(std::string_view(*key_text).substr(0, 64), crypto_sign_SEEDBYTES);
    if (!seed)
        return fail("The key file does not hold a signing key.");
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(public_key, secret_key, seed->data());
    std::string message(official::signing_context);
    message += *catalog;
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<unsigned char const*>(message.data()), message.size(),
                         secret_key);
    sodium_memzero(secret_key, sizeof secret_key);
    Json envelope = Json::object();
    envelope["payload"] = *catalog;
    envelope["signature"] = install::to_hex(signature, sizeof signature);
    std::cout << envelope.dump() << std::endl;
    return 0;
}

int preview_catalog(std::string const& catalog_file, std::string const& token, std::string const& port)
{
    auto bytes = platform::read_whole_file(catalog_file);
    if (!bytes)
        return fail("Could not read " + catalog_file + ". " + base::describe(bytes.error()));
    Json catalog;
    try {
        catalog = Json::parse(*bytes);
    } catch (Json::exception const& error) {
        return fail(std::string("The catalog is not valid JSON. ") + error.what());
    }
    auto prefix = "http://127.0.0.1:" + port + "/" + token + "/preview/";
    std::function<void(Json&)> rewrite = [&](Json& value) {
        if (value.is_object()) {
            if (value.contains("url") && value["url"].is_string()) {
                auto url = value["url"].get<std::string>();
                value["url"] = url.starts_with("http") ? url : prefix + url;
            }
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

}

int main(int argc, char** argv)
{
    if (sodium_init() < 0)
        return fail("Could not initialise libsodium.");
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty())
        return usage();
    auto const& command = arguments[0];
    if (command == "keygen" && !option(arguments, "--secret").empty())
        return keygen(option(arguments, "--secret"));
    if (command == "sign-catalog" && arguments.size() == 4 && !option(arguments, "--key").empty())
        return sign_catalog(arguments[1], option(arguments, "--key"));
    if (command == "preview-catalog" && arguments.size() == 6) {
        auto token = option(arguments, "--token");
        auto port = option(arguments, "--port");
        if (token.size() == 32 && !port.empty())
            return preview_catalog(arguments[1], token, port);
    }
    return usage();
}
