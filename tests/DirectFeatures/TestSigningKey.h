#pragma once

#include "DirectFeatures/UpdateSignature.h"

#include <memory>
#include <string>

#include <openssl/evp.h>

namespace stayvant::testing {

// A throwaway Ed25519 key pair made at run time; no private key of the product is ever in a test.
class TestSigningKey
{
public:
    TestSigningKey();

    std::string publicKey() const;                            // raw bytes
    std::string sign(const UpdateStatement &statement) const; // raw bytes
    std::string signBase64(const UpdateStatement &statement) const;

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};

} // namespace stayvant::testing
