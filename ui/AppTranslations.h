#pragma once

#include <QString>
#include <QStringList>
#include <QTranslator>

// The program's texts in the user's language: the viewer's own catalogue
// (velkvnc_<lang>.qm) and Qt's (qtbase_<lang>.qm, for the standard buttons
// and dialogs), chosen by the system locale. English is the language of the
// source texts, so a C or English locale loads nothing, and neither does a
// language without a catalogue. A catalogue that cannot be read leaves the
// texts English: it never stops the program.
class TAppTranslations {
  public:
    // The folders the viewer's catalogues are looked for in, best first: the
    // installed share/velkvnc/translations beside the program's bin folder,
    // then the build tree's translations folder next to the program.
    static QStringList DefaultFolders();

    // Loads the catalogues of Locale from Folders (and Qt's from its own
    // folder) and installs them in the running application. True when the
    // viewer's catalogue was installed.
    bool Install(const QLocale& Locale, const QStringList& vFolders);
    bool Install();
    // Installs what Install loaded in the application that runs now, after
    // the one Install ran in is gone, without reading the files again.
    void InstallAgain();

    // The viewer's catalogue file for Locale in Folders: the first of the
    // locale's preferred languages that has one, up to the first English
    // one. Empty when the texts stay English.
    static QString FindCatalogue(const QLocale& Locale, const QStringList& vFolders);

  private:
    QTranslator FOwn;
    QTranslator FQt;
};
