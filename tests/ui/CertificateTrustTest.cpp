// The viewer's decision on a server certificate that failed verification:
// the known-hosts file, the question and what "remember" stores.
#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "settings/KnownHosts.h"
#include "ui/CertificatePrompt.h"

namespace {

// A certificate that has already failed verification, as sProblems says. Host and port have
// defaults that match the entries the tests store; only the fingerprint has to be given.
TCertificateInfo Certificate(const std::string& sFingerprint, const std::string& sHost = "vnc.example",
                             uint16_t iPort = 5901) {
    TCertificateInfo Info;
    Info.sHost = sHost;
    Info.iPort = iPort;
    Info.sProblems = "signed by an unknown authority";
    Info.sSubject = "CN=vnc.example";
    Info.sIssuer = "CN=vnc.example";
    Info.sFingerprint = sFingerprint;
    return Info;
}

} // namespace

// TrustCertificate first looks up the host and port. A remembered fingerprint equal to the
// presented one is trusted without asking; otherwise the callback decides, and only "accept and
// remember" changes the file.
TEST(CertificateTrust, KnownHostsDecideOrAsk) {
    const std::string sOld = "11:22:33";
    const std::string sNew = "44:55:66";
    struct TCase {
        const char* sName;
        std::optional<std::string> Remembered; // in the file before
        std::string sPresented;
        TCertificateAnswer Answer; // what the user would answer
        bool bAsked;
        bool bTrusted;
        // What Lookup finds afterwards; empty when no line may have been written for this server.
        std::optional<std::string> RememberedAfter;
    };
    // The case "known, same" carries the answer Refuse on purpose of the check: were the user
    // asked, the result would be no trust. The refused change must leave the old fingerprint in
    // place, so that the next connection is asked about again.
    const TCase vCases[] = {
        {"unknown, refused", std::nullopt, sNew, TCertificateAnswer::Refuse, true, false, std::nullopt},
        {"unknown, once", std::nullopt, sNew, TCertificateAnswer::AcceptOnce, true, true, std::nullopt},
        {"unknown, remembered", std::nullopt, sNew, TCertificateAnswer::AcceptAndRemember, true, true, sNew},
        {"known, same", sNew, sNew, TCertificateAnswer::Refuse, false, true, sNew},
        {"known, changed, refused", sOld, sNew, TCertificateAnswer::Refuse, true, false, sOld},
        {"known, changed, replaced", sOld, sNew, TCertificateAnswer::AcceptAndRemember, true, true, sNew},
    };
    for (const TCase& c : vCases) {
        SCOPED_TRACE(c.sName);
        QTemporaryDir Dir;
        // The folder velkvnc does not exist in the fresh temporary directory, so Remember has to
        // make it before it can write.
        const TKnownHosts KnownHosts(Dir.filePath(QStringLiteral("velkvnc/known-hosts")));
        // Another server's line stays whatever happens.
        ASSERT_TRUE(KnownHosts.Remember(QStringLiteral("other.example"), 5900, QStringLiteral("77:88")));
        if (c.Remembered) {
            // Stored with capitals while the certificate says "vnc.example": the entry is found
            // only because host names are compared without regard to case.
            ASSERT_TRUE(KnownHosts.Remember(QStringLiteral("VNC.example"), 5901,
                                            QString::fromStdString(*c.Remembered)));
        }
        bool bAsked = false;
        std::optional<QString> sToldRemembered;
        // The callback stands in for the dialog. It records that it was called and which
        // fingerprint it was told of, then gives the answer of the case.
        const bool bTrusted = TrustCertificate(Certificate(c.sPresented), KnownHosts,
                                               [&](const TCertificateInfo&, const std::optional<QString>& s) {
                                                   bAsked = true;
                                                   sToldRemembered = s;
                                                   return c.Answer;
                                               });
        EXPECT_EQ(bAsked, c.bAsked);
        EXPECT_EQ(bTrusted, c.bTrusted);
        if (c.bAsked && c.Remembered) {
            // The prompt says the certificate changed.
            EXPECT_EQ(sToldRemembered, QString::fromStdString(*c.Remembered));
        }
        const auto After = KnownHosts.Lookup(QStringLiteral("vnc.example"), 5901);
        // Turns the QString into a std::string for the comparison and keeps "no entry" as an empty
        // optional, distinct from an entry with empty text.
        EXPECT_EQ(After ? std::optional<std::string>(After->toStdString()) : std::nullopt, c.RememberedAfter);
        EXPECT_EQ(KnownHosts.Lookup(QStringLiteral("other.example"), 5900), QStringLiteral("77:88"));
        EXPECT_FALSE(KnownHosts.Lookup(QStringLiteral("vnc.example"), 5902)); // keyed by port too
    }
}

TEST(CertificateTrust, ChangedCertificateTextWarns) {
    const TCertificateInfo Info = Certificate("44:55:66");
    // The second argument is the remembered fingerprint. Its presence alone selects the warning,
    // and the text then shows both the old and the new one.
    const QString sChanged = CertificateText(Info, QStringLiteral("11:22:33"));
    EXPECT_TRUE(sChanged.contains(QStringLiteral("CHANGED")));
    EXPECT_TRUE(sChanged.contains(QStringLiteral("11:22:33")));
    const QString sNew = CertificateText(Info, std::nullopt);
    EXPECT_FALSE(sNew.contains(QStringLiteral("CHANGED")));
    // Whichever wording is chosen, the user must be able to see the presented fingerprint, the
    // subject, and the host with its port.
    for (const QString& s : {sChanged, sNew}) {
        EXPECT_TRUE(s.contains(QStringLiteral("44:55:66")));
        EXPECT_TRUE(s.contains(QStringLiteral("CN=vnc.example")));
        EXPECT_TRUE(s.contains(QStringLiteral("vnc.example:5901")));
    }
}

TEST(CertificateTrust, KnownHostsFileIsPlainLines) {
    QTemporaryDir Dir;
    const QString sFile = Dir.filePath(QStringLiteral("known-hosts"));
    const TKnownHosts KnownHosts(sFile);
    // An IPv6 address is written in brackets, as its own colons could not be told from the one
    // before the port.
    ASSERT_TRUE(KnownHosts.Remember(QStringLiteral("::1"), 5900, QStringLiteral("AB:CD")));
    ASSERT_TRUE(KnownHosts.Remember(QStringLiteral("Host.Example"), 5901, QStringLiteral("ef:01")));
    QFile File(sFile);
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    // Host names and fingerprints are stored in lower case, one entry a line, in the order in
    // which they were added.
    EXPECT_EQ(File.readAll(), QByteArray("[::1]:5900 ab:cd\nhost.example:5901 ef:01\n"));
    // An address given in brackets finds the same entry as one without.
    EXPECT_EQ(KnownHosts.Lookup(QStringLiteral("[::1]"), 5900), QStringLiteral("ab:cd"));
}

// A server may show a certificate (VeNCrypt) and an RSA key (RSA-AES): each
// is remembered on a line of its own and neither replaces the other; files
// written before RSA keys existed read as they did.
TEST(CertificateTrust, RsaKeysAreRememberedApartFromCertificates) {
    QTemporaryDir Dir;
    const QString sFile = Dir.filePath(QStringLiteral("known-hosts"));
    {
        // The inner block closes the file, and so writes out its buffer, before KnownHosts reads
        // it.
        QFile Old(sFile);
        ASSERT_TRUE(Old.open(QIODevice::WriteOnly));
        Old.write("# kept\nvnc.example:5901 aa:bb\n");
    }
    const TKnownHosts KnownHosts(sFile);
    EXPECT_EQ(KnownHosts.Lookup(QStringLiteral("vnc.example"), 5901), QStringLiteral("aa:bb"));
    // The last argument selects RSA keys instead of certificates. The old file has only a
    // certificate line, which must not be taken for a key.
    EXPECT_FALSE(KnownHosts.Lookup(QStringLiteral("vnc.example"), 5901, true));

    ASSERT_TRUE(KnownHosts.Remember(QStringLiteral("vnc.example"), 5901, QStringLiteral("CC:DD"), true));
    // The second key replaces the first, while the certificate of the same host and port stays as
    // it was.
    ASSERT_TRUE(KnownHosts.Remember(QStringLiteral("vnc.example"), 5901, QStringLiteral("ee:ff"), true));
    EXPECT_EQ(KnownHosts.Lookup(QStringLiteral("vnc.example"), 5901), QStringLiteral("aa:bb"));
    EXPECT_EQ(KnownHosts.Lookup(QStringLiteral("vnc.example"), 5901, true), QStringLiteral("ee:ff"));
    // The same the other way round: a new certificate leaves the key alone.
    ASSERT_TRUE(KnownHosts.Remember(QStringLiteral("vnc.example"), 5901, QStringLiteral("11:22")));
    EXPECT_EQ(KnownHosts.Lookup(QStringLiteral("vnc.example"), 5901, true), QStringLiteral("ee:ff"));
    QFile File(sFile);
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    // A replaced entry moves to the end. The certificate line came first in the old file, but it
    // was the last to be replaced, so it now stands behind the key. The comment line is kept.
    EXPECT_EQ(File.readAll(), QByteArray("# kept\nrsa-key vnc.example:5901 ee:ff\nvnc.example:5901 11:22\n"));

    // The decision on a key: a remembered one passes unasked, a changed one
    // is asked about with a warning, and "remember" keeps it as a key.
    TCertificateInfo Key = Certificate("ee:ff");
    // Marks the information as a key, which decides both the kind of entry that is looked up and
    // stored and the wording of the text.
    Key.bRsaKey = true;
    Key.sSubject = "RSA key, 2048 bits";
    bool bAsked = false;
    // The callback would refuse, so a result of true can only come from the remembered key.
    EXPECT_TRUE(
        TrustCertificate(Key, KnownHosts, [&](const TCertificateInfo&, const std::optional<QString>&) {
            bAsked = true;
            return TCertificateAnswer::Refuse;
        }));
    EXPECT_FALSE(bAsked);
    Key.sFingerprint = "99:88";
    QString sShown;
    EXPECT_FALSE(
        TrustCertificate(Key, KnownHosts, [&](const TCertificateInfo& Info, const std::optional<QString>& s) {
            // Builds the text from exactly what the callback is given, so the warning is checked
            // with the remembered fingerprint that TrustCertificate passed on.
            sShown = CertificateText(Info, s);
            return TCertificateAnswer::Refuse;
        }));
    EXPECT_TRUE(sShown.startsWith(QStringLiteral("WARNING: the RSA key of vnc.example:5901 has CHANGED")))
        << sShown.toStdString();
    EXPECT_TRUE(sShown.contains(QStringLiteral("RSA key, 2048 bits")));
    // Certificate() filled in an issuer, but a bare key has none, so the text must leave it out
    // even when the field is set.
    EXPECT_FALSE(sShown.contains(QStringLiteral("Issuer")));
    EXPECT_EQ(KnownHosts.Lookup(QStringLiteral("vnc.example"), 5901, true), QStringLiteral("ee:ff"));
    EXPECT_TRUE(TrustCertificate(Key, KnownHosts, [](const TCertificateInfo&, const std::optional<QString>&) {
        return TCertificateAnswer::AcceptAndRemember;
    }));
    EXPECT_EQ(KnownHosts.Lookup(QStringLiteral("vnc.example"), 5901, true), QStringLiteral("99:88"));
    // Accepting the new key has changed the key entry only.
    EXPECT_EQ(KnownHosts.Lookup(QStringLiteral("vnc.example"), 5901), QStringLiteral("11:22"));
}

// The folder the file is made in and the file itself are the owner's only;
// a folder that was there already keeps its permissions.
TEST(CertificateTrust, KnownHostsAreTheOwnersOnly) {
    QTemporaryDir Dir;
    // Neither config nor velkvnc exists yet, so Remember has two levels of folders to make.
    const QString sFolder = Dir.filePath(QStringLiteral("config/velkvnc"));
    const QString sFile = sFolder + QStringLiteral("/known-hosts");
    ASSERT_TRUE(TKnownHosts(sFile).Remember(QStringLiteral("vnc.example"), 5900, QStringLiteral("ab:cd")));
    struct stat Folder {};
    struct stat File {};
    ASSERT_EQ(::stat(QFile::encodeName(sFolder).constData(), &Folder), 0);
    ASSERT_EQ(::stat(QFile::encodeName(sFile).constData(), &File), 0);
    // The mask 07777 drops the file type from st_mode and keeps the permission bits together with
    // set-user-ID, set-group-ID and sticky.
    EXPECT_EQ(Folder.st_mode & 07777, 0700u);
    EXPECT_EQ(File.st_mode & 07777, 0600u);

    // Rewritten: still 0600, and the lines are kept.
    ASSERT_TRUE(TKnownHosts(sFile).Remember(QStringLiteral("other.example"), 5901, QStringLiteral("ef:01")));
    ASSERT_EQ(::stat(QFile::encodeName(sFile).constData(), &File), 0);
    EXPECT_EQ(File.st_mode & 07777, 0600u);
    // Each call uses a new TKnownHosts, so the entry must have come from the file and not from an
    // object's memory.
    EXPECT_EQ(TKnownHosts(sFile).Lookup(QStringLiteral("vnc.example"), 5900), QStringLiteral("ab:cd"));

    const QString sShared = Dir.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkdir(sShared));
    // mkdir is subject to the umask; setting the mode outright gives the check below a fixed value
    // to compare with.
    ASSERT_EQ(::chmod(QFile::encodeName(sShared).constData(), 0755), 0);
    ASSERT_TRUE(TKnownHosts(sShared + QStringLiteral("/known-hosts"))
                    .Remember(QStringLiteral("vnc.example"), 5900, QStringLiteral("ab:cd")));
    ASSERT_EQ(::stat(QFile::encodeName(sShared).constData(), &Folder), 0);
    // Here only the file was new. Tightening the folder to 0700 would shut out others who already
    // use it.
    EXPECT_EQ(Folder.st_mode & 07777, 0755u);
}
