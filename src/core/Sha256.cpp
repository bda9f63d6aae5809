/*
 * Computes SHA-256 through OpenSSL's EVP interface: update feeds data and finish returns lowercase
 * hex. After any failure, update returns false and finish returns an empty string.
 */
#include "core/Sha256.h"

#include <openssl/evp.h>

#include <array>

namespace orv::core {

namespace {

std::string toLowerHex(const unsigned char* bytes, unsigned int length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first, so byte 0x3f becomes "3f".
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0f]);
    }
    return text;
}

} // namespace

void Sha256::ContextDeleter::operator()(evp_md_ctx_st* context) const {
    EVP_MD_CTX_free(context);
}

Sha256::Sha256()
    : m_context(EVP_MD_CTX_new()) {
    // A context that cannot be made or initialised marks the hasher failed from the start.
    m_failed = !m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256() = default;

bool Sha256::update(const void* data, std::size_t size) {
    if (!m_failed && EVP_DigestUpdate(m_context.get(), data, size) != 1)
        m_failed = true;
    return !m_failed;
}

std::string Sha256::finish() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (m_failed || EVP_DigestFinal_ex(m_context.get(), digest.data(), &length) != 1) {
        m_failed = true;
        return {};
    }
    // A second finish, or an update after it, reports failure.
    m_failed = true; // a finished context takes no more data
    return toLowerHex(digest.data(), length);
}

} // namespace orv::core
