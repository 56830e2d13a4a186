/*
 * Builds the signed text of an update statement, checks Ed25519 signatures over it with OpenSSL
 * and offers SHA-256 and hex helpers. verify() rebuilds the text from the statement's fields, so a
 * change to a signed field makes the signature fail.
 */
#include "DirectFeatures/UpdateSignature.h"

#include <memory>

#include <openssl/evp.h>

namespace stayvant {

// The signature covers these exact bytes. Field order, the single spaces and the final newline
// must match what the signer used; a size of 1000 becomes the line "size 1000".
std::string UpdateStatement::text() const
{
    std::string result = "stayvant-update 1\n";
    const auto line = [&result](std::string_view name, std::string_view value) {
        result.append(name).append(" ").append(value).append("\n");
    };
    line("kind", kind);
    line("arch", arch);
    line("version", version);
    line("build", std::to_string(build));
    line("size", std::to_string(size));
    line("sha256", sha256);
    return result;
}

namespace UpdateSignature {

bool verify(std::string_view publicKey, const UpdateStatement &statement, std::string_view signature)
{
    if (publicKey.size() != publicKeySize || signature.size() != signatureSize)
        return false;
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char *>(publicKey.data()),
                                    publicKey.size()),
        &EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 hashes the message itself, and OpenSSL takes it whole in
    // a single call.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    const std::string text = statement.text();
    // Only 1 means valid; errors can be negative, which would pass as true without the comparison.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char *>(text.data()),
                            text.size())
           == 1;
}

std::string sha256Hex(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // On failure the result is empty, which cannot equal a 64-character digest.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    return lowerHex(std::string_view(reinterpret_cast<const char *>(digest), length));
}

std::string lowerHex(std::string_view bytes)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string result;
    for (const char c : bytes) {
        // char may be signed: without the cast, byte 0xAB could become a negative index. As
        // unsigned it gives "a" from the high half, then "b".
        const auto byte = static_cast<unsigned char>(c);
        result.push_back(hex[byte >> 4]);
        result.push_back(hex[byte & 0xf]);
    }
    return result;
}

} // namespace UpdateSignature

} // namespace stayvant
