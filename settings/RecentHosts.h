#pragma once

#include "settings/RegSettings.h"

#include <QString>

#include <cstdint>
#include <vector>

// One remembered connection target.
struct THostItem {
    QString sHostName; // as the user typed it: not trimmed, may be empty
    int32_t iPort = 0;

    bool operator==(const THostItem&) const = default;
};

// The hosts the user connected to, most recent first, kept in section
// "RecentHosts" of the settings file as "Count" and the numbered keys
// "Host0", "Port0", "Host1", ...
//
// The list itself enforces neither uniqueness nor a size limit; the caller
// promotes an entry that FindIndex finds instead of adding it again. An index
// outside the list makes Remove, SetItems, Swap and MoveTo do nothing and
// Items return an empty item (empty host, port 0).
class TRecentHosts {
  public:
    // Load takes a stored "Count" that is negative or larger than this for a
    // damaged file and loads an empty list, so a bad number cannot exhaust
    // memory.
    static constexpr int32_t kMaxLoadCount = 1000;
    static constexpr int32_t kDefaultPort = 5900;

    // sFileName names the settings file; tests point it elsewhere.
    explicit TRecentHosts(const QString& sFileName = kSettingsFileName);

    // Puts a new entry first; the others move one place back.
    void Add(const QString& sHost, int32_t iPort);
    void Remove(int32_t iIndex);
    // The lowest index whose host equals sHost with only the ASCII letters
    // A to Z compared without regard to case, and whose port equals iPort;
    // -1 when there is none.
    int32_t FindIndex(const QString& sHost, int32_t iPort) const;
    THostItem Items(int32_t iIdx) const { return Get(iIdx); }
    void SetItems(int32_t iIdx, const THostItem& Value) { Put(iIdx, Value); }
    void Swap(int32_t iFrom, int32_t iTo);
    // Moves the entry at iFrom to iTo; the entries between shift by one place
    // to close the gap (back when iFrom > iTo, forward when iFrom < iTo).
    void MoveTo(int32_t iFrom, int32_t iTo);
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }

    // Writes "Count" and every entry. Keys of entries beyond the count, left
    // from a longer list, stay in the file. A refused write raises
    // EIniFileError; keys written before it stay written.
    void Save() const;
    // Replaces the list by the stored one. Never fails: a missing file gives
    // an empty list; a missing entry an empty host and port 5900.
    void Load();

    const QString& FileName() const { return FFileName; }

  private:
    THostItem Get(int32_t iIdx) const;
    void Put(int32_t iIdx, const THostItem& Value);
    bool IsIndex(int32_t iIdx) const { return iIdx >= 0 && iIdx < Count(); }

    QString FFileName;
    std::vector<THostItem> FItems; // index 0 is the most recent
};
