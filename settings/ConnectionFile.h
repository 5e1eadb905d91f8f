#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// A saved connection: a ".vnc" file, the INI text that VNC viewers commonly
// exchange. This viewer writes
//
//   [Connection]
//   Host=office::5901
//   UserName=alice
//
//   [Options]
//   Encodings=hextile,copyrect,zrle
//   Encryption=prefer
//   ViewOnly=0
//   ...
//
// and never a password. Reading takes section and key names without regard
// to letter case, so files of other viewers open too: "[Connection] Host="
// with host, host:N or host::PORT, an optional "Port=", and the options
// below; every other key is collected by name in IgnoredKeys. A "Password="
// is noticed (HasPassword) but its value is never kept: such a password is
// obfuscated, not protected, and using it unasked would surprise.
//
// The host is kept as written; what it means (display or port, brackets of
// an IPv6 address) is for the caller's address parser.
class TConnectionFile {
  public:
    // A connection file is a few hundred bytes; anything past this is not
    // one and is refused unread.
    static constexpr int64_t kMaxFileSize = 1024 * 1024;
    // IgnoredKeys names at most this many keys, so a file of many thousand
    // lines gives one readable log line.
    static constexpr int kMaxIgnoredNames = 20;

    // The connection's own options; a file without them leaves the
    // preferences in charge.
    struct TOptions {
        // Encodings in the command line's list syntax ("hextile,zrle,jpeg=6");
        // used only when HasEncodings, since an empty list means Raw alone.
        bool bHasEncodings = false;
        QString sEncodings;
        // "off", "prefer", "require" or "verified"; empty: the preference.
        QString sEncryption;
        bool bViewOnly = false;
        bool bFullScreen = false;
        bool bScaleToFit = false;
        bool bExtendedClipboard = false;
        bool bReconnect = false;
        bool bContinuousUpdates = false;
        bool bSendWheel = false;

        bool operator==(const TOptions&) const = default;
    };

    QString sHost;
    // "Port=" of the file; 0 when it has none.
    int32_t iPort = 0;
    QString sUserName;
    TOptions Options;

    // What the last Read or Parse passed over: "Section/Key" names of the
    // keys not understood (at most kMaxIgnoredNames), how many there were,
    // and whether the file held a password.
    QStringList vIgnoredKeys;
    int iIgnoredCount = 0;
    bool bHasPassword = false;

    // Replaces this object's content by the file's. An empty text when it
    // was read, else why not, naming the file.
    QString Read(const QString& sFileName);
    // The same for text already in memory; sName names it in messages.
    QString Parse(const QByteArray& Text, const QString& sName);
    // The text Write puts in the file.
    QByteArray Text() const;
    // Writes the file whole or not at all. An empty text when written, else
    // why not.
    QString Write(const QString& sFileName) const;
    // One line naming the keys passed over, or empty when there were none.
    QString IgnoredKeysText() const;
};
