#include "settings/RegSettings.h"

#include "platform/IniFile.h"

#include <algorithm>

namespace {

const QString kSection = QStringLiteral("VNCClient");

} // namespace

TVNCRegSettings::TVNCRegSettings(const QString& sFileName) : FFileName(sFileName) {}

TVNCRegSettings::~TVNCRegSettings() {
    if (!bDirty)
        return;
    try {
        WriteSettings();
    } catch (...) {
        // Nobody is left to tell; the settings dialog reports failed saves
        // while the user can still act on them.
    }
}

void TVNCRegSettings::ReadSettings() {
    const TIniFile Ini(FFileName);
    iTargetFPS = std::clamp(Ini.ReadInteger(kSection, QStringLiteral("TargetFPS"), kDefaultTargetFPS),
                            kMinTargetFPS, kMaxTargetFPS);
    iCursor = std::clamp(Ini.ReadInteger(kSection, QStringLiteral("Cursor"), kMinCursor), kMinCursor, kMaxCursor);
    bEncCopyRect = Ini.ReadBool(kSection, QStringLiteral("EncCopyRect"), true);
    bEncRRE = Ini.ReadBool(kSection, QStringLiteral("EncRRE"), true);
    bEncHextile = Ini.ReadBool(kSection, QStringLiteral("EncHextile"), true);
    bTrueColor = Ini.ReadBool(kSection, QStringLiteral("TrueColor"), true);
    bSharedClipboard = Ini.ReadBool(kSection, QStringLiteral("SharedClipboard"), true);
    bDirty = false;
}

void TVNCRegSettings::WriteSettings() {
    TIniFile Ini(FFileName);
    iTargetFPS = std::clamp(iTargetFPS, kMinTargetFPS, kMaxTargetFPS);
    Ini.WriteInteger(kSection, QStringLiteral("TargetFPS"), iTargetFPS);
    Ini.WriteInteger(kSection, QStringLiteral("Cursor"), iCursor);
    Ini.WriteBool(kSection, QStringLiteral("EncCopyRect"), bEncCopyRect);
    Ini.WriteBool(kSection, QStringLiteral("EncRRE"), bEncRRE);
    Ini.WriteBool(kSection, QStringLiteral("EncHextile"), bEncHextile);
    Ini.WriteBool(kSection, QStringLiteral("TrueColor"), bTrueColor);
    Ini.WriteBool(kSection, QStringLiteral("SharedClipboard"), bSharedClipboard);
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
