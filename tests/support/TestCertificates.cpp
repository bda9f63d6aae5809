/*
 * Makes a throw-away PKI with OpenSSL: two P-256 keys, a self-signed CA certificate, and a server
 * certificate the CA signs, written as PEM files into the object's temporary folder. The
 * constructor runs these steps in order and stops at the first failure, so isValid is true only
 * when every object was built and all three files were written. The unique_ptr aliases free keys,
 * certificates and files on each path out.
 */
#include "support/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace orv::test {

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;
using File = std::unique_ptr<std::FILE, FileCloser>;

Key newKey() {
    // Returns null when key generation fails, which the constructor checks before using either
    // key.
    return Key(EVP_EC_gen("P-256"));
}

// The context names both issuer and subject, so "hash" and "keyid" values are computed from the
// right certificates. The extension is freed whether or not it was added.
bool addExtension(X509* subject, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, subject, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    const bool added = X509_add_ext(subject, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// A certificate for `subjectKey` named `commonName`; self-signed when `issuer` is null.
Cert newCertificate(EVP_PKEY* subjectKey, const char* commonName, long serial, X509* issuer,
                    EVP_PKEY* issuerKey) {
    Cert cert(X509_new());
    if (!cert)
        return nullptr;
    // Version value 2 means X.509 v3, which extensions need.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago to a day ahead, so a little clock skew between client and this
    // process does not reject it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), subjectKey);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // When self-signed, the issuer name is the certificate's own subject, and issuerKey is the
    // caller's subject key.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));

    bool ok = true;
    // The CA gets a subject key identifier so the server's authority key identifier ("keyid") can
    // be taken from it; the CA must therefore be built first.
    if (!issuer) {
        ok = addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
             addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
             addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        ok = addExtension(cert.get(), signer, NID_basic_constraints, "CA:FALSE") &&
             addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature") &&
             addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
             addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
             addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
    }
    // X509_sign returns the signature size, 0 on failure.
    if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0)
        return nullptr;
    return cert;
}

bool writeCert(const std::string& path, X509* cert) {
    File file(std::fopen(path.c_str(), "wb"));
    return file && PEM_write_X509(file.get(), cert) == 1;
}

bool writeKey(const std::string& path, EVP_PKEY* key) {
    File file(std::fopen(path.c_str(), "wb"));
    return file &&
           PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

} // namespace

// Every early return leaves m_valid false.
TestCertificates::TestCertificates() {
    if (!m_dir.isValid())
        return;
    const Key caKey = newKey();
    const Key serverKey = newKey();
    if (!caKey || !serverKey)
        return;
    const Cert ca = newCertificate(caKey.get(), "Orv Test CA", 1, nullptr, caKey.get());
    if (!ca)
        return;
    // Distinct serials 1 and 2 keep the two certificates apart under the same issuer name.
    const Cert server = newCertificate(serverKey.get(), "127.0.0.1", 2, ca.get(), caKey.get());
    // The && chain stops writing files after the first failure.
    m_valid = server && writeCert(caFile(), ca.get()) &&
              writeCert(serverCertFile(), server.get()) &&
              writeKey(serverKeyFile(), serverKey.get());
}

std::string TestCertificates::caFile() const {
    return m_dir.filePath(QStringLiteral("ca.pem")).toStdString();
}

std::string TestCertificates::serverCertFile() const {
    return m_dir.filePath(QStringLiteral("server.pem")).toStdString();
}

std::string TestCertificates::serverKeyFile() const {
    return m_dir.filePath(QStringLiteral("server-key.pem")).toStdString();
}

} // namespace orv::test
