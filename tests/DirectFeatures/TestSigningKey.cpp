/*
 * Makes an Ed25519 key pair with OpenSSL and signs the text of update statements with it, so that
 * tests can produce signatures that verify against the matching public key. Signing works on raw
 * bytes, and the Base64 form is a wrapper around it for use in JSON.
 */
#include "tests/DirectFeatures/TestSigningKey.h"

#include <stdexcept>

#include <QByteArray>

namespace stayvant::testing {

namespace {

// The caller owns the returned key; the constructor hands it straight to the unique_ptr that frees
// it.
EVP_PKEY *generate()
{
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key)
        throw std::runtime_error("OpenSSL could not make an Ed25519 key");
    return key;
}

} // namespace

TestSigningKey::TestSigningKey()
    : m_key(generate(), &EVP_PKEY_free)
{
}

std::string TestSigningKey::publicKey() const
{
    std::string raw(UpdateSignature::publicKeySize, '\0');
    // Goes in as the room in the buffer and comes out as the number of bytes written, so the
    // buffer has to have its full size beforehand.
    std::size_t length = raw.size();
    EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char *>(raw.data()), &length);
    return raw;
}

std::string TestSigningKey::sign(const UpdateStatement &statement) const
{
    const std::string text = statement.text();
    std::string signature(UpdateSignature::signatureSize, '\0');
    std::size_t length = signature.size();
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing, and OpenSSL signs with it in a
    // single call over the whole message.
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) != 1
        || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                          reinterpret_cast<const unsigned char *>(text.data()), text.size())
               != 1)
        throw std::runtime_error("OpenSSL could not sign");
    return signature;
}

std::string TestSigningKey::signBase64(const UpdateStatement &statement) const
{
    return QByteArray::fromStdString(sign(statement)).toBase64().toStdString();
}

} // namespace stayvant::testing
