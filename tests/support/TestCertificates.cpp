/*
 * Makes throwaway keys and certificates by running certtool as a child process inside the object's
 * temporary folder. Make() runs first: it writes the two keys, then the CA certificate, then the
 * certificates that depend on them, and stops at the first failed step. Path() and Fingerprint()
 * then refer to the results by name. Output of failed certtool runs collects in sError, so a test
 * can report why Make() returned false.
 */
#include "support/TestCertificates.h"

#include <cctype>
#include <fstream>

#include <QStandardPaths>

#include "support/ProgramRun.h"

// Looks for certtool on the executable search path; openssl, which Fingerprint() runs, is not part
// of the check.
bool TTestCertificates::Available() {
    return !QStandardPaths::findExecutable(QStringLiteral("certtool")).isEmpty();
}

// Only builds the path; the file need not exist yet. By default QTemporaryDir deletes the folder
// with this object, so the object must outlive whatever reads the files.
std::string TTestCertificates::Path(const std::string& sName) const {
    return Dir.filePath(QString::fromStdString(sName)).toStdString();
}

bool TTestCertificates::Make() {
    // Holds no validity period, so each template that starts with it appends its own: 30 days, or
    // the past dates of "expired".
    const std::string sServerName =
        "cn = \"localhost\"\ndns_name = \"localhost\"\nip_address = \"127.0.0.1\"\n"
        "tls_www_server\nsigning_key\nencryption_key\n";
    // The order matters: Signed() loads server.key, ca.key and ca.pem, so all three come before
    // it. Every leaf certificate shares server.key; "self" is signed with that key rather than
    // with the CA's, so trusting ca.pem does not cover it.
    return Key("ca") && Key("server") &&
           Write("ca.tmpl", "cn = \"Velk Test CA\"\nca\ncert_signing_key\nexpiration_days = 30\n") &&
           Certtool({"--generate-self-signed", "--load-privkey", Path("ca.key"), "--template",
                     Path("ca.tmpl"), "--outfile", Path("ca.pem")}) &&
           Signed("good", sServerName + "expiration_days = 30\n") &&
           Signed("localhost-only", "cn = \"localhost\"\ndns_name = \"localhost\"\ntls_www_server\n"
                                    "signing_key\nencryption_key\nexpiration_days = 30\n") &&
           Signed("wronghost",
                  "cn = \"elsewhere.example\"\ndns_name = \"elsewhere.example\"\ntls_www_server\n"
                  "signing_key\nencryption_key\nexpiration_days = 30\n") &&
           Signed("expired", sServerName + "activation_date = \"2020-01-01 00:00:00 UTC\"\n"
                                           "expiration_date = \"2020-02-01 00:00:00 UTC\"\n") &&
           Write("self.tmpl", sServerName + "expiration_days = 30\n") &&
           Certtool({"--generate-self-signed", "--load-privkey", Path("server.key"), "--template",
                     Path("self.tmpl"), "--outfile", Path("self.pem")});
}

std::string TTestCertificates::Fingerprint(const std::string& sName) const {
    TProgramRun r;
    r.vArgs = {"openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in", Path(sName + ".pem")};
    r.iTimeoutMS = 60000;
    r.Run();
    // openssl prints a label, '=' and the digest, so "...Fingerprint=AA:BB" with its newline
    // becomes "aa:bb".
    const size_t iAt = r.sOutput.find('=');
    if (r.iExitCode != 0 || iAt == std::string::npos)
        return {};
    std::string s = r.sOutput.substr(iAt + 1);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    // The cast is needed because tolower is undefined for negative char values.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool TTestCertificates::Write(const std::string& sName, const std::string& sText) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before certtool opens it.
    std::ofstream(Path(sName)) << sText;
    return true;
}

bool TTestCertificates::Certtool(std::vector<std::string> vArgs) {
    vArgs.insert(vArgs.begin(), "certtool");
    TProgramRun r;
    r.vArgs = std::move(vArgs);
    r.iTimeoutMS = 60000;
    r.Run();
    if (r.iExitCode != 0)
        sError += r.Describe();
    return r.iExitCode == 0;
}

bool TTestCertificates::Key(const std::string& sName) {
    return Certtool({"--generate-privkey", "--key-type", "ecdsa", "--outfile", Path(sName + ".key")});
}

// Leaves the template beside the certificate, as sName.tmpl and sName.pem.
bool TTestCertificates::Signed(const std::string& sName, const std::string& sTemplate) {
    return Write(sName + ".tmpl", sTemplate) &&
           Certtool({"--generate-certificate", "--load-privkey", Path("server.key"), "--load-ca-certificate",
                     Path("ca.pem"), "--load-ca-privkey", Path("ca.key"), "--template", Path(sName + ".tmpl"),
                     "--outfile", Path(sName + ".pem")});
}
