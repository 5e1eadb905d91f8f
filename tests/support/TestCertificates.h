#pragma once

#include <string>
#include <vector>

#include <QTemporaryDir>

// Keys and certificates for TLS servers of the tests, made with GnuTLS's
// certtool in a temporary folder: a CA ("ca.pem", "ca.key"), one server
// key ("server.key") and certificates for it signed by the CA: "good"
// (localhost and 127.0.0.1), "localhost-only" (the name, not the address),
// "wronghost" (elsewhere.example) and "expired"; and "self" (self-signed,
// localhost and 127.0.0.1).
class TTestCertificates {
  public:
    QTemporaryDir Dir;
    std::string sError;

    // Whether certtool is there to make them.
    static bool Available();
    bool Make();
    std::string Path(const std::string& sName) const;
    // The SHA-256 fingerprint of a certificate file ("good" for good.pem),
    // as "aa:bb:..."; empty when openssl cannot tell.
    std::string Fingerprint(const std::string& sName) const;

  private:
    bool Write(const std::string& sName, const std::string& sText);
    bool Certtool(std::vector<std::string> vArgs);
    bool Key(const std::string& sName);
    bool Signed(const std::string& sName, const std::string& sTemplate);
};
