#pragma once

#include <QString>

#include <cstdint>

// The settings file: VelkVNC.ini in the current working directory.
inline const QString kSettingsFileName = QStringLiteral("./VelkVNC.ini");

// The viewer's seven preferences, kept in section "VNCClient" of the
// settings file.
//
// A new object holds zeros and false; its owner calls ReadSettings straight
// away. The setters of TargetFPS (1 to 50) and Cursor (0 to 4) ignore other
// values entirely; the Boolean setters always mark the object as changed,
// even when the value stays the same. Destroying an object with unsaved
// changes writes them.
class TVNCRegSettings {
  public:
    static constexpr int32_t kMinTargetFPS = 1;
    static constexpr int32_t kMaxTargetFPS = 50;
    static constexpr int32_t kDefaultTargetFPS = 20;
    static constexpr int32_t kMinCursor = 0;
    static constexpr int32_t kMaxCursor = 4;

    // sFileName names the settings file; tests point it elsewhere.
    explicit TVNCRegSettings(const QString& sFileName = kSettingsFileName);
    // Saves when UnsavedChanges is set. A failed save is dropped here: a
    // destructor cannot report it.
    ~TVNCRegSettings();
    TVNCRegSettings(const TVNCRegSettings&) = delete;
    TVNCRegSettings& operator=(const TVNCRegSettings&) = delete;

    // Loads all seven preferences (missing or invalid values give the
    // defaults, out-of-range numbers are brought into range) and clears
    // UnsavedChanges. Never fails.
    void ReadSettings();
    // Brings TargetFPS into range, writes all seven preferences and clears
    // UnsavedChanges. A refused write raises EIniFileError ("Unable to write
    // to ./VelkVNC.ini"); keys written before it stay written and
    // UnsavedChanges keeps its value.
    void WriteSettings();

    int32_t TargetFPS() const { return iTargetFPS; }
    void SetTargetFPS(int32_t iValue);
    int32_t Cursor() const { return iCursor; }
    void SetCursor(int32_t iValue);
    bool EncCopyRect() const { return bEncCopyRect; }
    void SetEncCopyRect(bool bValue);
    bool EncRRE() const { return bEncRRE; }
    void SetEncRRE(bool bValue);
    bool EncHextile() const { return bEncHextile; }
    void SetEncHextile(bool bValue);
    bool TrueColor() const { return bTrueColor; }
    void SetTrueColor(bool bValue);
    bool SharedClipboard() const { return bSharedClipboard; }
    void SetSharedClipboard(bool bValue);
    // Some preference was set since the last load or save.
    bool UnsavedChanges() const { return bDirty; }

    const QString& FileName() const { return FFileName; }

  private:
    QString FFileName;
    int32_t iTargetFPS = 0;
    int32_t iCursor = 0;
    bool bEncCopyRect = false;
    bool bEncRRE = false;
    bool bEncHextile = false;
    bool bTrueColor = false;
    bool bSharedClipboard = false;
    bool bDirty = false;
};
