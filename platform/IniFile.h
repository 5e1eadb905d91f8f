#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

// A write to the INI file that the file system refused. The message is
// "Unable to write to <path>", with the path as the file was named.
class EIniFileError : public std::runtime_error {
  public:
    explicit EIniFileError(const QString& sFileName);
};

// Access to one INI text file: "[Section]" lines open sections and
// "Key=Value" lines give values. Section and key names match without regard
// to letter case; names and values are trimmed of surrounding blanks; lines
// starting with ';' are comments. The file is UTF-8 text (a leading byte
// order mark is tolerated), with any mix of LF and CR LF line endings.
//
// An object stands for one load or save: the constructor reads the file once
// and the object keeps nothing after it is destroyed, so a new object sees
// the file as it is now. Reads are served from what the constructor read.
//
// Every Write call rewrites the whole file at once (WriteValues does so once
// for many keys): the new content goes to a temporary file in the same
// directory, is flushed to disk and renamed over the old file, so a crash or
// a full disk never leaves half a file behind. Writing replaces the value of
// an existing key where it stands, or adds the key after the last line of its
// section that is not blank, or appends a missing section, or creates a
// missing file. Every other line stays byte for byte as it was (a last line
// without a line ending gets one when something is added after it). A
// refused write raises EIniFileError; writes before it stay written.
//
// Bad files never crash the reader and are never silently destroyed:
//  - a missing file (or a missing directory on its path) reads as empty;
//  - a file that cannot be read (no permission, not a regular file, larger
//    than kMaxFileSize) reads as empty too, and every write to it raises
//    EIniFileError instead of replacing content that was never seen;
//  - a file the user may not write to (no write permission, or no write bit
//    for anyone, which holds for root as well) is never replaced: every
//    write to it raises EIniFileError and leaves it as it was;
//  - binary or broken text is kept as it stands: lines that are neither
//    sections nor keys are carried along untouched.
class TIniFile {
  public:
    // Longest string ReadString returns; longer values are cut.
    static constexpr qsizetype kMaxValueLength = 2047;
    // Largest file that is read at all.
    static constexpr int64_t kMaxFileSize = 4 * 1024 * 1024;

    explicit TIniFile(const QString& sFileName);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const QString& FileName() const { return FFileName; }
    // False when the file exists but could not be read; writes then fail.
    bool Readable() const;

    // The value of the key, cut to kMaxValueLength characters, or sDefault
    // when the section or key is missing.
    QString ReadString(const QString& sSection, const QString& sIdent, const QString& sDefault) const;
    // The value in whole-number syntax (platform/WholeNumber.h); iDefault when
    // missing, empty or invalid.
    int32_t ReadInteger(const QString& sSection, const QString& sIdent, int32_t iDefault) const;
    // An integer value: 0 is false, any other number true; bDefault when
    // missing or invalid.
    bool ReadBool(const QString& sSection, const QString& sIdent, bool bDefault) const;

    // Line breaks in a value would end its line and start new ones, so CR and
    // LF are written as spaces.
    void WriteString(const QString& sSection, const QString& sIdent, const QString& sValue);
    void WriteInteger(const QString& sSection, const QString& sIdent, int32_t iValue);
    void WriteBool(const QString& sSection, const QString& sIdent, bool bValue);
    // Writes several keys of one section, in order, with a single rewrite of
    // the file. The result is that of one Write call per key: should the
    // file system refuse the whole set, the keys are written one at a time,
    // and the first that fails raises EIniFileError with those before it
    // written.
    void WriteValues(const QString& sSection, const std::vector<std::pair<QString, QString>>& Values);

  private:
    struct TDocument;

    QString FFileName;
    std::unique_ptr<TDocument> FDocument;
};
