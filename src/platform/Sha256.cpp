#include "platform/Sha256.h"

#include <openssl/evp.h>

#include <array>
#include <memory>

namespace orv::platform {

namespace {

std::string toLowerHex(const unsigned char* bytes, unsigned int length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0f]);
    }
    return text;
}

struct DigestDeleter {
    void operator()(EVP_MD* digest) const { EVP_MD_free(digest); }
};

// Fetched once: an implicit fetch on every initialisation takes OpenSSL's global provider locks,
// which threads hashing many small files at once would queue on.
const EVP_MD* sha256Algorithm() {
    static const std::unique_ptr<EVP_MD, DigestDeleter> algorithm(
        EVP_MD_fetch(nullptr, "SHA256", nullptr));
    return algorithm.get();
}

} // namespace

void Sha256::ContextDeleter::operator()(evp_md_ctx_st* context) const {
    EVP_MD_CTX_free(context);
}

Sha256::Sha256()
    : m_context(EVP_MD_CTX_new()) {
    const EVP_MD* algorithm = sha256Algorithm();
    m_failed =
        !m_context || !algorithm || EVP_DigestInit_ex(m_context.get(), algorithm, nullptr) != 1;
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
    m_failed = true; // a finished context takes no more data
    return toLowerHex(digest.data(), length);
}

} // namespace orv::platform
