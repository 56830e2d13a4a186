#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace stayvant {

// What a release's signature covers: every fact of the file that decides whether it is installed,
// the build among them, so an old signed file cannot pass as a newer one.
struct UpdateStatement
{
    std::string kind;
    std::string arch;
    std::string version;
    std::uint64_t build = 0;
    std::uint64_t size = 0;
    std::string sha256; // lower-case hex

    // "stayvant-update 1", then one "name value" line per field, each ending in "\n".
    std::string text() const;
};

// Ed25519 signatures of update statements.
namespace UpdateSignature {

inline constexpr std::size_t publicKeySize = 32;
inline constexpr std::size_t signatureSize = 64;

// True when the signature (raw bytes) was made over the statement by the key (raw bytes). Keys and
// signatures of another length never verify.
bool verify(std::string_view publicKey, const UpdateStatement &statement, std::string_view signature);

// The lower-case hex SHA-256 of the bytes.
std::string sha256Hex(std::string_view bytes);

// The bytes in lower-case hex.
std::string lowerHex(std::string_view bytes);

} // namespace UpdateSignature

} // namespace stayvant
