#pragma once

#include <QString>

#include <cstdint>

#include "settings/RegSettings.h"

// The preferences of the opt-in extensions, edited in the "More Settings"
// dialog. They live in section "MoreSettings" of the same settings file,
// apart from the seven basic preferences, and every one defaults to off.
//
// A key is written only when its value differs from what the file holds (a
// missing key reads as the default), so a user who never turns an extension
// on never finds the section in the file: the file stays exactly as the
// basic preferences write it.
class TMoreSettings {
  public:
    static constexpr int32_t kJpegOff = -1;
    static constexpr int32_t kMaxJpegQuality = 9;
    static constexpr int32_t kMaxCompressLevel = 9;
    static constexpr int32_t kDefaultCompressLevel = 2;
    enum class TEncryption : int32_t { Off = 0, Prefer = 1, Require = 2, Verified = 3 };
    enum class TFullScreenMonitors : int32_t { Current = 0, All = 1 };

    explicit TMoreSettings(const QString& sFileName = kSettingsFileName);

    // Loads every preference; missing or invalid values give the defaults,
    // numbers out of range are brought into range. Never fails.
    void ReadSettings();
    // Writes the values that differ from the file's. A refused write raises
    // EIniFileError ("Unable to write to ..."), as the basic preferences do.
    void WriteSettings();

    // Compact encodings and their options.
    bool EncZRLE = false;
    bool EncTight = false;
    int32_t TightJpegQuality = kJpegOff;                // kJpegOff or 0 to 9
    int32_t TightCompressLevel = kDefaultCompressLevel; // 0 to 9
    // Tight's JPEG quality follows the connection's measured throughput.
    bool AutoJpegQuality = false;
    // The server may resize the remote desktop while connected.
    bool RemoteResize = false;
    // The server's pointer shape is drawn locally.
    bool LocalCursor = false;
    // Wheel turns are sent to the server instead of scrolling the view.
    bool SendWheel = false;
    // The frame is drawn scaled to fit the view.
    bool ScaleToFit = false;
    // UTF-8 clipboard through the Extended Clipboard extension.
    bool ExtendedClipboard = false;
    // A connection the server ended is tried again with back-off.
    bool Reconnect = false;
    // The server sends changes as they happen (continuous updates) instead
    // of one update per request; the frame rate then no longer applies.
    bool ContinuousUpdates = false;
    // The back and forward mouse buttons go to servers that take them
    // (ExtendedMouseButtons).
    bool ExtendedMouseButtons = false;
    // The window title follows the server's new desktop name (DesktopName).
    bool DesktopName = false;
    // A login the server took is kept in the desktop's keyring (never in a
    // file) and answers the password question of the next connect.
    bool RememberPasswords = false;
    // Keys go out as the scan codes of the physical keys to servers that
    // take them (QEMU Extended Key Event): the server's layout decides.
    bool RawKeyCodes = false;
    // The server's Caps Lock, Num Lock and Scroll Lock are shown and kept in
    // step with the local keyboard (QEMU and VMware LED State).
    bool LockKeyLeds = false;
    // The remote desktop takes the view's size (SetDesktopSize).
    bool ResizeRemoteToWindow = false;
    // Full-screen mode covers the window's monitor or all of them.
    TFullScreenMonitors FullScreenMonitors = TFullScreenMonitors::Current;
    // Encryption through VeNCrypt/TLS.
    TEncryption Encryption = TEncryption::Off;

    const QString& FileName() const { return FFileName; }

  private:
    QString FFileName;
};
