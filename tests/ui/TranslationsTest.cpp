// The forms in the user's language: with the German or French catalogue the
// dialogs, a message box and the status texts read in that language and
// still fit their controls; the C and English locales and a missing or
// unreadable catalogue leave every text English.
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>

#include "MainWindowClientMessages.h"
#include "MainWindowFixture.h"
#include "settings/MoreSettings.h"
#include "ui/AppTranslations.h"
#include "ui/CertificatePrompt.h"
#include "ui/frmAboutDlg.h"
#include "ui/frmConnectDlg.h"
#include "ui/frmMoreSettingsDlg.h"
#include "ui/frmSettingsDlg.h"
#include "ui/frmVNCLogWnd.h"
#include "ui/frmVNCPasswordDlg.h"
#include "ui/frmVelkVNCWnd.h"

namespace {

using namespace uitest;

const QString kBuildCatalogues = QStringLiteral(VELK_BINARY_DIR "/translations");

// The forms made after the catalogue of Language is installed, as the
// program makes them.
class TLanguageTest : public TFormsTest {
  protected:
    explicit TLanguageTest(const char* szLanguage) : FLocale(QString::fromLatin1(szLanguage)) {}

    void PrepareSettings() override {
        FTexts = std::make_unique<TAppTranslations>();
        bInstalled = FTexts->Install(FLocale, {kBuildCatalogues});
    }

    void TearDown() override {
        TFormsTest::TearDown();
        FTexts.reset();
    }

    struct TRoom {
        std::string sText;
        int iNeeds = 0;
        int iHas = 0;
    };
    using TRooms = std::map<std::string, TRoom>;

    // The room each text of a form's controls needs and has, by the
    // control's name. Word-wrapping and rich-text labels are left out, and
    // so are buttons' styled minimum widths: only the text itself counts.
    static void Measure(QWidget& Form, TRooms& Rooms) {
        if (Form.layout()) {
            Form.show();
            QCoreApplication::processEvents();
        }
        for (QWidget* pChild : Form.findChildren<QWidget*>()) {
            if (!pChild->isVisibleTo(&Form))
                continue;
            pChild->ensurePolished();
            const QFontMetrics Metrics = pChild->fontMetrics();
            TRoom Room{{}, 0, pChild->width()};
            QString sText;
            if (auto* Label = qobject_cast<QLabel*>(pChild)) {
                if (Label->wordWrap() || Qt::mightBeRichText(Label->text()))
                    continue;
                sText = Label->text();
                // A multi-line label needs its longest line.
                for (const QString& sLine : sText.split(u'\n'))
                    Room.iNeeds = std::max(Room.iNeeds, Metrics.horizontalAdvance(sLine));
                Room.iHas = Label->contentsRect().width() - 2 * Label->margin();
            } else if (qobject_cast<QCheckBox*>(pChild) || qobject_cast<QRadioButton*>(pChild)) {
                sText = static_cast<QAbstractButton*>(pChild)->text();
                Room.iNeeds = pChild->sizeHint().width();
            } else if (auto* Button = qobject_cast<QPushButton*>(pChild)) {
                sText = Button->text();
                Room.iNeeds = Metrics.horizontalAdvance(QString(sText).remove(u'&')) + 8;
            } else if (auto* Group = qobject_cast<QGroupBox*>(pChild)) {
                sText = Group->title();
                Room.iNeeds = Metrics.horizontalAdvance(sText) + 16;
            }
            if (sText.isEmpty())
                continue;
            Room.sText = sText.toStdString();
            Rooms[(Form.objectName() + u'.' + pChild->objectName()).toStdString()] = Room;
        }
    }

    // The texts that need more room than their control has, and more than
    // the English text needs (the measures of the test's fonts are not
    // quite the program's): "form.control: text (needs N, has M)".
    static std::string TextsThatDoNotFit(const TRooms& Translated, const TRooms& English,
                                         const std::set<std::string>& Known) {
        std::string sCut;
        for (const auto& [sName, Room] : Translated) {
            if (Known.count(sName))
                continue;
            const auto Source = English.find(sName);
            const int iEnglish = Source == English.end() ? 0 : Source->second.iNeeds;
            if (Room.iNeeds > Room.iHas && Room.iNeeds > iEnglish)
                sCut += sName + ": \"" + Room.sText + "\" (needs " + std::to_string(Room.iNeeds) + ", has " +
                        std::to_string(Room.iHas) + "); ";
        }
        return sCut;
    }

    static TRooms MeasureForms() {
        TRooms Rooms;
        for (QWidget* pForm : std::initializer_list<QWidget*>{ConnectDlg, VNCPasswordDlg, SettingsDlg,
                                                              AboutDlg, VelkVNCWnd->tbrMain})
            Measure(*pForm, Rooms);
        TMoreSettingsDlg More(*VelkVNCWnd->moreSettings);
        Measure(More, Rooms);
        return Rooms;
    }

    // Every translated text of the fixed-size forms fits as the English one
    // does, but the Known ones, which are too long for their control and
    // have no shorter wording; the forms are then made again in English to
    // compare.
    void ExpectEverythingFits(const std::set<std::string>& Known = {}) {
        const TRooms Translated = MeasureForms();
        FreeAppForms();
        FTexts.reset();
        CreateAppForms();
        EXPECT_EQ(TextsThatDoNotFit(Translated, MeasureForms(), Known), "");
    }

    bool bInstalled = false;

  private:
    QLocale FLocale;
    std::unique_ptr<TAppTranslations> FTexts;
};

class GermanTest : public TLanguageTest {
  protected:
    GermanTest() : TLanguageTest("de_DE") {}
};

class FrenchTest : public TLanguageTest {
  protected:
    FrenchTest() : TLanguageTest("fr_FR") {}
};

class CLocaleTest : public TLanguageTest {
  protected:
    CLocaleTest() : TLanguageTest("C") {}
};

class EnglishLocaleTest : public TLanguageTest {
  protected:
    EnglishLocaleTest() : TLanguageTest("en_GB") {}
};

// The unverified-login question, answered "Don't send"; its title and text.
std::pair<QString, QString> AskUnverifiedLogin() {
    QString sText;
    QString sTitle;
    WhenBoxShows(QStringLiteral("UnverifiedLoginPrompt"), QStringLiteral("cmdDontSend"), &sText, &sTitle);
    EXPECT_FALSE(AskAboutUnverifiedLogin(VelkVNCWnd, QStringLiteral("host:5900")));
    return {sTitle, sText};
}

} // namespace

TEST_F(GermanTest, DialogsMessagesAndTheWindowSpeakGerman) {
    ASSERT_TRUE(bInstalled) << "no German catalogue in " << kBuildCatalogues.toStdString();
    EXPECT_EQ(ConnectDlg->windowTitle(), QStringLiteral("Verbinden"));
    EXPECT_EQ(ConnectDlg->lblMsg->text(), QStringLiteral("Mit welchem Computer möchten Sie sich verbinden?"));
    EXPECT_EQ(ConnectDlg->lblRecentHosts->text(), QStringLiteral("Letzte Hosts:"));
    EXPECT_EQ(ConnectDlg->cmdCancel->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(ConnectDlg->mnuRemoveHost->text(), QStringLiteral("Entfernen"));
    EXPECT_EQ(VNCPasswordDlg->windowTitle(), QStringLiteral("Kennwort"));
    EXPECT_EQ(VNCPasswordDlg->lblPasswordTitle->text(), QStringLiteral("Kennwort:"));
    EXPECT_EQ(VNCPasswordDlg->lblUserTitle->text(), QStringLiteral("Benutzername:"));
    EXPECT_EQ(SettingsDlg->windowTitle(), QStringLiteral("Einstellungen"));
    EXPECT_EQ(SettingsDlg->grpColors->title(), QStringLiteral("Farbmodus"));
    EXPECT_EQ(SettingsDlg->cboCursor->itemText(2), QStringLiteral("Fadenkreuz"));
    EXPECT_EQ(AboutDlg->windowTitle(), QStringLiteral("Info"));
    EXPECT_EQ(VNCLogWnd->windowTitle(), QStringLiteral("VNC-Protokollfenster"));
    EXPECT_EQ(VelkVNCWnd->lblConnect->text(), QStringLiteral("Verbinden"));
    EXPECT_EQ(VelkVNCWnd->cmdDisconnect->toolTip(), QStringLiteral("Trennen"));

    const auto [sTitle, sText] = AskUnverifiedLogin();
    EXPECT_EQ(sTitle, QStringLiteral("Identität des Servers nicht geprüft"));
    EXPECT_TRUE(sText.startsWith(QStringLiteral("host:5900 fragt nach Ihrem Benutzernamen und Kennwort")))
        << sText.toStdString();
    ExpectEverythingFits();
}

TEST_F(GermanTest, MoreSettingsSpeakGerman) {
    ASSERT_TRUE(bInstalled);
    TMoreSettingsDlg Dlg(*VelkVNCWnd->moreSettings);
    EXPECT_EQ(Dlg.windowTitle(), QStringLiteral("Weitere Einstellungen"));
    EXPECT_EQ(Dlg.cboEncryption->itemText(2), QStringLiteral("Verlangen (nie unverschlüsselt verbinden)"));
}

TEST_F(FrenchTest, DialogsMessagesAndTheWindowSpeakFrench) {
    ASSERT_TRUE(bInstalled) << "no French catalogue in " << kBuildCatalogues.toStdString();
    EXPECT_EQ(ConnectDlg->windowTitle(), QStringLiteral("Connexion"));
    EXPECT_EQ(ConnectDlg->lblMsg->text(),
              QStringLiteral("À quel ordinateur voulez-vous vous connecter\u00a0?"));
    EXPECT_EQ(ConnectDlg->lblHost->text(), QStringLiteral("Hôte\u00a0:"));
    EXPECT_EQ(VNCPasswordDlg->windowTitle(), QStringLiteral("Mot de passe"));
    EXPECT_EQ(VNCPasswordDlg->lblPasswordTitle->text(), QStringLiteral("Mot de passe\u00a0:"));
    EXPECT_EQ(SettingsDlg->windowTitle(), QStringLiteral("Paramètres"));
    EXPECT_EQ(SettingsDlg->cmdCancel->text(), QStringLiteral("Annuler"));
    EXPECT_EQ(VelkVNCWnd->lblFullScreen->text(), QStringLiteral("Plein écran"));
    EXPECT_EQ(TVelkVNCWnd::FormatByteRate(100), QStringLiteral("100\u00a0o/s"));
    EXPECT_EQ(VelkVNCWnd->lblRecvFPS->text(), QStringLiteral("0\u00a0i/s"));

    const auto [sTitle, sText] = AskUnverifiedLogin();
    EXPECT_EQ(sTitle, QStringLiteral("Identité du serveur non vérifiée"));
    EXPECT_TRUE(sText.startsWith(QStringLiteral("host:5900 demande votre nom d\u2019utilisateur")))
        << sText.toStdString();
    // "Mot de passe :" has no shorter wording; the right-aligned label
    // shows its end.
    ExpectEverythingFits({"VNCPasswordDlg.lblPasswordTitle"});
}

TEST_F(FrenchTest, MoreSettingsSpeakFrench) {
    ASSERT_TRUE(bInstalled);
    TMoreSettingsDlg Dlg(*VelkVNCWnd->moreSettings);
    EXPECT_EQ(Dlg.windowTitle(), QStringLiteral("Autres paramètres"));
}

TEST_F(CLocaleTest, LoadsNothingAndKeepsTheEnglishTexts) {
    EXPECT_FALSE(bInstalled);
    EXPECT_EQ(ConnectDlg->windowTitle(), QStringLiteral("Connect"));
    EXPECT_EQ(VNCPasswordDlg->lblPasswordTitle->text(), QStringLiteral("Password:"));
    EXPECT_EQ(SettingsDlg->cmdMoreSettings->text(), QStringLiteral("More Settings..."));
    const auto [sTitle, sText] = AskUnverifiedLogin();
    EXPECT_EQ(sTitle, QStringLiteral("Server identity not verified"));
}

TEST_F(EnglishLocaleTest, LoadsNothingAndKeepsTheEnglishTexts) {
    EXPECT_FALSE(bInstalled);
    EXPECT_EQ(ConnectDlg->lblMsg->text(), QStringLiteral("Which computer do you want to connect to?"));
    EXPECT_EQ(VelkVNCWnd->lblConnect->text(), QStringLiteral("Connect"));
}

TEST(AppTranslationsTest, EnglishFirstInTheLanguageListMeansEnglish) {
    App();
    EXPECT_TRUE(TAppTranslations::FindCatalogue(QLocale::c(), {kBuildCatalogues}).isEmpty());
    EXPECT_TRUE(
        TAppTranslations::FindCatalogue(QLocale(QStringLiteral("en_US")), {kBuildCatalogues}).isEmpty());
    EXPECT_TRUE(
        TAppTranslations::FindCatalogue(QLocale(QStringLiteral("es_ES")), {kBuildCatalogues}).isEmpty());
    // A region without a catalogue of its own takes its language's.
    EXPECT_TRUE(TAppTranslations::FindCatalogue(QLocale(QStringLiteral("de_AT")), {kBuildCatalogues})
                    .endsWith(QStringLiteral("/velkvnc_de.qm")));
    EXPECT_TRUE(TAppTranslations::FindCatalogue(QLocale(QStringLiteral("fr_CA")), {kBuildCatalogues})
                    .endsWith(QStringLiteral("/velkvnc_fr.qm")));
}

TEST(AppTranslationsTest, AMissingCatalogueLeavesEnglish) {
    App();
    QTemporaryDir Empty;
    ASSERT_TRUE(Empty.isValid());
    TAppTranslations Texts;
    EXPECT_FALSE(Texts.Install(QLocale(QStringLiteral("de_DE")), {Empty.path()}));
    EXPECT_EQ(TConnectDlg::tr("Cancel"), QStringLiteral("Cancel"));
}

TEST(AppTranslationsTest, AnUnreadableCatalogueLeavesEnglish) {
    App();
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    QFile Good(kBuildCatalogues + QStringLiteral("/velkvnc_de.qm"));
    ASSERT_TRUE(Good.open(QIODevice::ReadOnly));
    const QByteArray Catalogue = Good.readAll();
    // Garbage and an empty file are refused; a real catalogue cut off
    // halfway may still give some texts, but reading it is safe and what it
    // cannot give stays English.
    const QByteArray vDamaged[] = {QByteArray(4096, '\x5a'), QByteArray(),
                                   Catalogue.left(Catalogue.size() / 2)};
    for (const QByteArray& Bytes : vDamaged) {
        QFile Bad(Dir.filePath(QStringLiteral("velkvnc_de.qm")));
        ASSERT_TRUE(Bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
        Bad.write(Bytes);
        Bad.close();
        TAppTranslations Texts;
        const bool bInstalled = Texts.Install(QLocale(QStringLiteral("de_DE")), {Dir.path()});
        if (Bytes.size() < Catalogue.size() / 2) {
            EXPECT_FALSE(bInstalled);
            EXPECT_EQ(TConnectDlg::tr("Cancel"), QStringLiteral("Cancel"));
        }
        const QString sCancel = TConnectDlg::tr("Cancel");
        EXPECT_TRUE(sCancel == u"Cancel" || sCancel == u"Abbrechen") << sCancel.toStdString();
        EXPECT_FALSE(TVelkVNCWnd::tr("Close").isEmpty());
    }
}
