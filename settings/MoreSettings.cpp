/*
 * Moves the viewer's further preferences between the fields of TMoreSettings and one section of an
 * INI file. Each preference has a TKey with its stored name, default and range, and both
 * directions go through ReadKey, which brings a stored number into that range. ReadSettings fills
 * the fields from the file; WriteSettings reads the file again and writes the values that differ
 * from it. A new preference therefore needs a TKey, a line in ReadSettings and a row in
 * WriteSettings.
 */
#include "settings/MoreSettings.h"

#include "platform/IniFile.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

const QString kSection = QStringLiteral("MoreSettings");

// One preference as it is stored: its key, its value in the object as a
// number, its default and its range.
struct TKey {
    const char* pName;
    int32_t iDefault;
    int32_t iMin;
    int32_t iMax;
};

constexpr TKey kZRLE{"ZRLE", 0, 0, 1};
constexpr TKey kTight{"Tight", 0, 0, 1};
constexpr TKey kJpeg{"TightJpegQuality", TMoreSettings::kJpegOff, TMoreSettings::kJpegOff,
                     TMoreSettings::kMaxJpegQuality};
constexpr TKey kCompress{"TightCompressLevel", TMoreSettings::kDefaultCompressLevel, 0,
                         TMoreSettings::kMaxCompressLevel};
constexpr TKey kResize{"RemoteResize", 0, 0, 1};
constexpr TKey kCursor{"LocalCursor", 0, 0, 1};
constexpr TKey kWheel{"SendWheel", 0, 0, 1};
constexpr TKey kScale{"ScaleToFit", 0, 0, 1};
constexpr TKey kClipboard{"ExtendedClipboard", 0, 0, 1};
constexpr TKey kReconnect{"Reconnect", 0, 0, 1};
// Not a flag: 0 to 3 are the numbers that may reach the cast to TEncryption, so a stored 7 is read
// as 3.
constexpr TKey kEncryption{"Encryption", 0, 0, 3};
constexpr TKey kContinuous{"ContinuousUpdates", 0, 0, 1};
constexpr TKey kAutoJpeg{"AutoJpegQuality", 0, 0, 1};
constexpr TKey kMouseButtons{"ExtendedMouseButtons", 0, 0, 1};
constexpr TKey kDesktopName{"DesktopName", 0, 0, 1};
constexpr TKey kRememberPasswords{"RememberPasswords", 0, 0, 1};
constexpr TKey kRawKeyCodes{"RawKeyCodes", 0, 0, 1};
constexpr TKey kLockKeyLeds{"LockKeyLeds", 0, 0, 1};
constexpr TKey kResizeToWindow{"ResizeRemoteToWindow", 0, 0, 1};
// Cast to an enumeration like kEncryption, but its range of 0 to 1 makes ReadKey treat it as a
// flag: a stored 5 becomes 1, and so does -1, which clamping would turn into 0.
constexpr TKey kFullScreenMonitors{"FullScreenMonitors", 0, 0, 1};

int32_t ReadKey(const TIniFile& Ini, const TKey& Key) {
    const int32_t iValue = Ini.ReadInteger(kSection, QString::fromLatin1(Key.pName), Key.iDefault);
    // Flags read as the basic preferences' do: any number but 0 is on.
    if (Key.iMin == 0 && Key.iMax == 1)
        return iValue != 0 ? 1 : 0;
    return std::clamp(iValue, Key.iMin, Key.iMax);
}

} // namespace

TMoreSettings::TMoreSettings(const QString& sFileName) : FFileName(sFileName) {}

void TMoreSettings::ReadSettings() {
    const TIniFile Ini(FFileName);
    EncZRLE = ReadKey(Ini, kZRLE) != 0;
    EncTight = ReadKey(Ini, kTight) != 0;
    TightJpegQuality = ReadKey(Ini, kJpeg);
    TightCompressLevel = ReadKey(Ini, kCompress);
    RemoteResize = ReadKey(Ini, kResize) != 0;
    LocalCursor = ReadKey(Ini, kCursor) != 0;
    SendWheel = ReadKey(Ini, kWheel) != 0;
    ScaleToFit = ReadKey(Ini, kScale) != 0;
    ExtendedClipboard = ReadKey(Ini, kClipboard) != 0;
    Reconnect = ReadKey(Ini, kReconnect) != 0;
    Encryption = TEncryption(ReadKey(Ini, kEncryption));
    ContinuousUpdates = ReadKey(Ini, kContinuous) != 0;
    AutoJpegQuality = ReadKey(Ini, kAutoJpeg) != 0;
    ExtendedMouseButtons = ReadKey(Ini, kMouseButtons) != 0;
    DesktopName = ReadKey(Ini, kDesktopName) != 0;
    RememberPasswords = ReadKey(Ini, kRememberPasswords) != 0;
    RawKeyCodes = ReadKey(Ini, kRawKeyCodes) != 0;
    LockKeyLeds = ReadKey(Ini, kLockKeyLeds) != 0;
    ResizeRemoteToWindow = ReadKey(Ini, kResizeToWindow) != 0;
    FullScreenMonitors = TFullScreenMonitors(ReadKey(Ini, kFullScreenMonitors));
}

void TMoreSettings::WriteSettings() {
    TIniFile Ini(FFileName);
    // The values as ReadKey would give them back: flags as 0 or 1, the two numbers held to their
    // range. Without the clamp an out-of-range number would never equal the one read and would be
    // written on each call.
    const std::pair<const TKey*, int32_t> Current[] = {
        {&kZRLE, EncZRLE},
        {&kTight, EncTight},
        {&kJpeg, std::clamp(TightJpegQuality, kJpeg.iMin, kJpeg.iMax)},
        {&kCompress, std::clamp(TightCompressLevel, kCompress.iMin, kCompress.iMax)},
        {&kResize, RemoteResize},
        {&kCursor, LocalCursor},
        {&kWheel, SendWheel},
        {&kScale, ScaleToFit},
        {&kClipboard, ExtendedClipboard},
        {&kReconnect, Reconnect},
        {&kEncryption, int32_t(Encryption)},
        {&kContinuous, ContinuousUpdates},
        {&kAutoJpeg, AutoJpegQuality},
        {&kMouseButtons, ExtendedMouseButtons},
        {&kDesktopName, DesktopName},
        {&kRememberPasswords, RememberPasswords},
        {&kRawKeyCodes, RawKeyCodes},
        {&kLockKeyLeds, LockKeyLeds},
        {&kResizeToWindow, ResizeRemoteToWindow},
        {&kFullScreenMonitors, int32_t(FullScreenMonitors)},
    };
    std::vector<std::pair<QString, QString>> Changed;
    // A key that reads the same is left alone. A default value is thus not added to a file that
    // lacks the key, and a flag stored as 5 stays so while the preference is on.
    for (const auto& [pKey, iValue] : Current)
        if (ReadKey(Ini, *pKey) != iValue)
            Changed.emplace_back(QString::fromLatin1(pKey->pName), QString::number(iValue));
    if (!Changed.empty())
        Ini.WriteValues(kSection, Changed);
}
