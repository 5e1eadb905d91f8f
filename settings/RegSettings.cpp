/*
 * Moves seven preferences between the members and one section of an ini file, with bDirty linking
 * the steps. A setter that accepts its value raises the flag, a completed read or write clears it,
 * and the destructor writes only while it is set. The constructor just stores the file name, so
 * ReadSettings has to run before any setter: otherwise a later save would replace the stored
 * values with the initial zeros and false.
 */
#include "settings/RegSettings.h"

#include "platform/IniFile.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

const QString kSection = QStringLiteral("VNCClient");

} // namespace

TVNCRegSettings::TVNCRegSettings(const QString& sFileName) : FFileName(sFileName) {}

TVNCRegSettings::~TVNCRegSettings() {
    if (!bDirty)
        return;
    try {
        // An exception that left a destructor would end the program, hence the catch for every
        // type.
        WriteSettings();
    } catch (...) {
        // Nobody is left to tell; the settings dialog reports failed saves
        // while the user can still act on them.
    }
}

void TVNCRegSettings::ReadSettings() {
    const TIniFile Ini(FFileName);
    // A stored 200 becomes 50 and a stored -3 becomes 1. The corrected number stays in memory
    // until some later write, because loading leaves bDirty false.
    iTargetFPS = std::clamp(Ini.ReadInteger(kSection, QStringLiteral("TargetFPS"), kDefaultTargetFPS),
                            kMinTargetFPS, kMaxTargetFPS);
    iCursor =
        std::clamp(Ini.ReadInteger(kSection, QStringLiteral("Cursor"), kMinCursor), kMinCursor, kMaxCursor);
    bEncCopyRect = Ini.ReadBool(kSection, QStringLiteral("EncCopyRect"), true);
    bEncRRE = Ini.ReadBool(kSection, QStringLiteral("EncRRE"), true);
    bEncHextile = Ini.ReadBool(kSection, QStringLiteral("EncHextile"), true);
    bTrueColor = Ini.ReadBool(kSection, QStringLiteral("TrueColor"), true);
    bSharedClipboard = Ini.ReadBool(kSection, QStringLiteral("SharedClipboard"), true);
    bDirty = false;
}

void TVNCRegSettings::WriteSettings() {
    TIniFile Ini(FFileName);
    // Matters for an object that was never loaded: its 0 goes out as 1. Cursor needs no such step,
    // since 0 is already valid and both the setter and the load keep it within 0 to 4.
    iTargetFPS = std::clamp(iTargetFPS, kMinTargetFPS, kMaxTargetFPS);
    const auto Flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    const std::vector<std::pair<QString, QString>> Values{
        {QStringLiteral("TargetFPS"), QString::number(iTargetFPS)},
        {QStringLiteral("Cursor"), QString::number(iCursor)},
        {QStringLiteral("EncCopyRect"), Flag(bEncCopyRect)},
        {QStringLiteral("EncRRE"), Flag(bEncRRE)},
        {QStringLiteral("EncHextile"), Flag(bEncHextile)},
        {QStringLiteral("TrueColor"), Flag(bTrueColor)},
        {QStringLiteral("SharedClipboard"), Flag(bSharedClipboard)},
    };
    Ini.WriteValues(kSection, Values);
    // Skipped when WriteValues throws, so the destructor tries the save once more.
    bDirty = false;
}

void TVNCRegSettings::SetTargetFPS(int32_t iValue) {
    if (iValue < kMinTargetFPS || iValue > kMaxTargetFPS)
        return;
    iTargetFPS = iValue;
    bDirty = true;
}

void TVNCRegSettings::SetCursor(int32_t iValue) {
    if (iValue < kMinCursor || iValue > kMaxCursor)
        return;
    iCursor = iValue;
    bDirty = true;
}

void TVNCRegSettings::SetEncCopyRect(bool bValue) {
    bEncCopyRect = bValue;
    bDirty = true;
}

void TVNCRegSettings::SetEncRRE(bool bValue) {
    bEncRRE = bValue;
    bDirty = true;
}

void TVNCRegSettings::SetEncHextile(bool bValue) {
    bEncHextile = bValue;
    bDirty = true;
}

void TVNCRegSettings::SetTrueColor(bool bValue) {
    bTrueColor = bValue;
    bDirty = true;
}

void TVNCRegSettings::SetSharedClipboard(bool bValue) {
    bSharedClipboard = bValue;
    bDirty = true;
}
