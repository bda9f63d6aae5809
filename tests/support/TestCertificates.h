#pragma once

#include <QTemporaryDir>

#include <string>

namespace orv::test {

// A throw-away certificate authority and a server certificate it signed, made at run time and
// written as PEM files into a private temporary folder. The server certificate is valid for
// 127.0.0.1 and localhost, so a client that trusts caFile() verifies it fully.
class TestCertificates {
public:
    TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    bool isValid() const { return m_valid; }
    std::string caFile() const;         // the authority's certificate: a CA bundle to trust
    std::string serverCertFile() const; // the server's certificate
    std::string serverKeyFile() const;  // the server's private key

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};

} // namespace orv::test
