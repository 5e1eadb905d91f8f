/*
 * Keeps an ordered list of host and port pairs in memory and copies it to and from one section of
 * an ini file. The editing methods touch only FItems, so nothing reaches the file until Save runs,
 * and Load discards whatever the list held before. Save and Load build their key names with the
 * same two helpers, which keeps the numbering of both sides in step.
 */
#include "settings/RecentHosts.h"

#include "platform/IniFile.h"

#include <algorithm>
#include <utility>

namespace {

const QString kSection = QStringLiteral("RecentHosts");

QString HostKey(int32_t iIdx) {
    return QStringLiteral("Host") + QString::number(iIdx);
}

QString PortKey(int32_t iIdx) {
    return QStringLiteral("Port") + QString::number(iIdx);
}

// Works on one UTF-16 unit without a locale, so 'A' matches 'a' but 'Ä' and 'ä' stay different.
char16_t FoldAsciiCase(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool SameHost(const QString& a, const QString& b) {
    // Must come before the loop, which indexes b by the length of a.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (FoldAsciiCase(a[i].unicode()) != FoldAsciiCase(b[i].unicode()))
            return false;
    }
    return true;
}

} // namespace

TRecentHosts::TRecentHosts(const QString& sFileName) : FFileName(sFileName) {}

void TRecentHosts::Add(const QString& sHost, int32_t iPort) {
    FItems.insert(FItems.begin(), THostItem{sHost, iPort});
}

void TRecentHosts::Remove(int32_t iIndex) {
    if (!IsIndex(iIndex))
        return;
    FItems.erase(FItems.begin() + iIndex);
}

int32_t TRecentHosts::FindIndex(const QString& sHost, int32_t iPort) const {
    for (int32_t i = 0; i < Count(); ++i) {
        const THostItem& Item = FItems[static_cast<size_t>(i)];
        if (Item.iPort == iPort && SameHost(Item.sHostName, sHost))
            return i;
    }
    return -1;
}

THostItem TRecentHosts::Get(int32_t iIdx) const {
    return IsIndex(iIdx) ? FItems[static_cast<size_t>(iIdx)] : THostItem{};
}

void TRecentHosts::Put(int32_t iIdx, const THostItem& Value) {
    if (IsIndex(iIdx))
        FItems[static_cast<size_t>(iIdx)] = Value;
}

void TRecentHosts::Swap(int32_t iFrom, int32_t iTo) {
    if (IsIndex(iFrom) && IsIndex(iTo))
        std::swap(FItems[static_cast<size_t>(iFrom)], FItems[static_cast<size_t>(iTo)]);
}

void TRecentHosts::MoveTo(int32_t iFrom, int32_t iTo) {
    if (iFrom == iTo || !IsIndex(iFrom) || !IsIndex(iTo))
        return;
    // Only the span between the two places is rotated. With A B C D, MoveTo(3, 1) gives A D B C
    // and MoveTo(0, 2) gives B C A D.
    const auto First = FItems.begin();
    if (iFrom > iTo)
        std::rotate(First + iTo, First + iFrom, First + iFrom + 1);
    else
        std::rotate(First + iFrom, First + iFrom + 1, First + iTo + 1);
}

void TRecentHosts::Save() const {
    TIniFile Ini(FFileName);
    std::vector<std::pair<QString, QString>> Values;
    // Two keys per entry and one for "Count": three hosts make 7 values.
    Values.reserve(FItems.size() * 2 + 1);
    Values.emplace_back(QStringLiteral("Count"), QString::number(Count()));
    for (int32_t i = 0; i < Count(); ++i) {
        const THostItem& Item = FItems[static_cast<size_t>(i)];
        Values.emplace_back(PortKey(i), QString::number(Item.iPort));
        Values.emplace_back(HostKey(i), Item.sHostName);
    }
    Ini.WriteValues(kSection, Values);
}

void TRecentHosts::Load() {
    const TIniFile Ini(FFileName);
    int32_t iCount = Ini.ReadInteger(kSection, QStringLiteral("Count"), 0);
    // Has to precede the vector below: a negative count cast to size_t would ask for a huge size.
    if (iCount < 0 || iCount > kMaxLoadCount)
        iCount = 0;
    // Filled apart from FItems, which changes only once every entry has been read.
    std::vector<THostItem> Items(static_cast<size_t>(iCount));
    for (int32_t i = 0; i < iCount; ++i) {
        THostItem& Item = Items[static_cast<size_t>(i)];
        Item.iPort = Ini.ReadInteger(kSection, PortKey(i), kDefaultPort);
        Item.sHostName = Ini.ReadString(kSection, HostKey(i), QString());
    }
    FItems = std::move(Items);
}
