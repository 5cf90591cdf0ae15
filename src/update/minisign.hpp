// minisign signatures: Ed25519 over the BLAKE2b-512 digest of a file, plus a signed trusted
// comment, checked with libsodium.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace update {

namespace messages {
inline constexpr std::string_view invalid_public_key = "The launcher update key is invalid.";
inline constexpr std::string_view invalid_signature = "The launcher update signature is invalid.";
inline constexpr std::string_view wrong_key = "The launcher update was signed with another key.";
inline constexpr std::string_view signature_mismatch = "The launcher update failed signature verification.";
inline constexpr std::string_view unsigned_version = "The launcher update signature does not state the offered version.";
}

struct PublicKey {
    std::array<std::uint8_t, 8> id {};
    std::array<std::uint8_t, 32> key {};
};

// From the base64 text of a minisign public-key file (its comment line and its key line).
base::Result<PublicKey> parse_public_key(std::string_view file_base64);

struct Verified {
    std::string trusted_comment;
};

// Checks `signature_base64` (the base64 text of a .minisig file) over `data`.
base::Result<Verified> verify(std::string_view data, std::string_view signature_base64, PublicKey const& key);

// The value of the "version:" field of a trusted comment ("timestamp:…\tfile:…\tversion:0.5.0").
std::string signed_version(std::string_view trusted_comment);

}
