/*
 * Builds the version text from compile-time numbers, or returns a fixed text when they are not all
 * defined.
 */
#include "ui/VelkUtils.h"

QString FormatVersionString(unsigned iMajor, unsigned iMinor, unsigned iRelease, unsigned iBuild) {
    // The minor part is always two digits: the 2nd and 3rd characters of minor + 100.
    const QString sMinor = QString::number(iMinor + 100).mid(1, 2);
    // The widths are minimums: release 1 becomes 01, while build 1234 stays whole.
    return QStringLiteral("%1.%2.%3 (%4)")
        .arg(iMajor)
        .arg(sMinor)
        .arg(iRelease, 2, 10, QLatin1Char('0'))
        .arg(iBuild, 3, 10, QLatin1Char('0'));
}

QString GetVersionString() {
#if defined(VELK_VERSION_MAJOR) && defined(VELK_VERSION_MINOR) && defined(VELK_VERSION_RELEASE) &&           \
    defined(VELK_VERSION_BUILD)
    // A macro defined with no value leaves just + 0 here, which still compiles and counts as 0.
    return FormatVersionString(VELK_VERSION_MAJOR, VELK_VERSION_MINOR, VELK_VERSION_RELEASE + 0,
                               VELK_VERSION_BUILD + 0);
#else
    return QString::fromLatin1(kFallbackVersionString);
#endif
}
