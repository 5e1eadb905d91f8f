#include "ui/AppTranslations.h"

#include <cstdio>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>

namespace {

const QString kCatalogue = QStringLiteral("velkvnc");

// "de-DE" and "de_DE" both name a file velkvnc_de_DE.qm; a region without a
// catalogue of its own falls back to the bare language.
QStringList CandidateNames(const QString& sLanguage) {
    QString sName = sLanguage;
    sName.replace(u'-', u'_');
    QStringList vNames;
    while (!sName.isEmpty()) {
        vNames << sName;
        const qsizetype iCut = sName.lastIndexOf(u'_');
        if (iCut < 0)
            break;
        sName.truncate(iCut);
    }
    return vNames;
}

bool IsSourceLanguage(const QString& sLanguage) {
    return sLanguage == u"C" || sLanguage == u"POSIX" || sLanguage == u"en" || sLanguage.startsWith(u"en-") ||
           sLanguage.startsWith(u"en_");
}

} // namespace

QStringList TAppTranslations::DefaultFolders() {
    const QString sBin = QCoreApplication::applicationDirPath();
    return {sBin + QStringLiteral("/../share/velkvnc/translations"), sBin + QStringLiteral("/translations")};
}

QString TAppTranslations::FindCatalogue(const QLocale& Locale, const QStringList& vFolders) {
    // The source texts are English. Like glibc, the viewer keeps a C locale
    // untranslated whatever LANGUAGE prefers.
    if (Locale.language() == QLocale::C || Locale.language() == QLocale::English)
        return {};
    for (const QString& sLanguage : Locale.uiLanguages()) {
        if (IsSourceLanguage(sLanguage))
            return {};
        for (const QString& sName : CandidateNames(sLanguage))
            for (const QString& sFolder : vFolders) {
                const QFileInfo File(sFolder + u'/' + kCatalogue + u'_' + sName + QStringLiteral(".qm"));
                if (File.isFile())
                    return File.absoluteFilePath();
            }
    }
    return {};
}

bool TAppTranslations::Install(const QLocale& Locale, const QStringList& vFolders) {
    const QString sFile = FindCatalogue(Locale, vFolders);
    if (sFile.isEmpty())
        return false;
    if (!FOwn.load(sFile)) {
        // One line for the program, however often it asks.
        static bool bToldOnce = false;
        if (!bToldOnce)
            std::fprintf(stderr, "velkvnc: cannot read the catalogue %s; the texts stay English\n",
                         qUtf8Printable(sFile));
        bToldOnce = true;
        return false;
    }
    // Qt's own catalogue is a nicety: without it the standard buttons stay
    // English, which is no reason to say anything.
    if (FQt.load(Locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&FQt);
    QCoreApplication::installTranslator(&FOwn);
    return true;
}

bool TAppTranslations::Install() {
    return Install(QLocale::system(), DefaultFolders());
}

void TAppTranslations::InstallAgain() {
    if (!FQt.isEmpty())
        QCoreApplication::installTranslator(&FQt);
    if (!FOwn.isEmpty())
        QCoreApplication::installTranslator(&FOwn);
}
