#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct evp_md_ctx_st;

namespace orv::platform {

// Incremental SHA-256 over OpenSSL's EVP digest interface, for data that arrives in pieces.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // False once any digest call failed; later updates are ignored.
    bool update(const void* data, std::size_t size);
    // The digest of everything updated so far as 64 lower-case hex digits; empty when a digest
    // call failed. Ends the computation.
    std::string finish();

private:
    struct ContextDeleter {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextDeleter> m_context;
    bool m_failed = false;
};

} // namespace orv::platform
