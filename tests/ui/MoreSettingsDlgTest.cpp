// The "More Settings" dialog of the opt-in extensions: its button in the
// settings dialog, its column of groups, OK saving and Cancel discarding,
// an unwritable settings file, and the extensions a connection is made with
// and takes on the fly (against the scripted server).
#include <algorithm>
#include <functional>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "StatusTestSupport.h"
#include "pacing/FrameUpdateThrd.h"
#include "protocol/CursorShape.h"
#include "settings/MoreSettings.h"
#include "ui/AppForms.h"
#include "ui/StartupOptions.h"
#include "ui/Viewport.h"
#include "ui/frmMoreSettingsDlg.h"
#include "ui/frmSettingsDlg.h"

namespace {

using namespace uitest;

// The encoding numbers of a SetEncodings message.
std::vector<int32_t> EncodingsOf(const TClientMsg& m) {
    std::vector<int32_t> v;
    // The count is big-endian in bytes 2 and 3, after the type and a padding byte, and four bytes
    // follow for each encoding. With 00 07 there the loop reads seven entries, and entry 1 starts
    // at offset 8. The count is taken as it stands, so m must be a complete SetEncodings message;
    // the tests pick such messages by type 2 first.
    const size_t iCount = size_t((m.vBytes[2] << 8) | m.vBytes[3]);
    for (size_t k = 0; k < iCount; ++k) {
        const uint8_t* p = m.vBytes.data() + 4 + 4 * k;
        // Each byte is widened to unsigned before the shift, since a top byte of 0x80 or more
        // would not fit a signed int after moving 24 bits. The final cast brings back the sign: FF
        // FF FF 11 becomes -239.
        v.push_back(int32_t((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]));
    }
    return v;
}

using TEncodings = std::vector<int32_t>;

class MoreSettingsDlgTest : public TStatusTest {
  protected:
    // The live preferences of the main window, not a copy. A test that writes to them before
    // Connect() decides what the connection asks for, and nothing reaches the file that way.
    TMoreSettings& More() { return *VelkVNCWnd->moreSettings; }

    void SetUp() override {
        TStatusTest::SetUp();
        // Set after the base SetUp, because SettingsDlg must exist by then. The texts the settings
        // dialog reports gather in vDialogMessages, where a test can check their wording or that
        // there were none.
        SettingsDlg->ShowMessageHook = [this](const QString& s) { vDialogMessages.push_back(s); };
    }

    // Opens the settings dialog, then More Settings from its button, and
    // runs Act while More Settings is open; Act must close it. False when
    // it never opened.
    bool WithMoreSettings(const std::function<void(TMoreSettingsDlg&)>& Act) {
        SettingsDlg->show();
        if (!WaitUntil([] { return SettingsDlg->isVisible(); }))
            return false;
        // The click below returns only when the modal dialog has closed, so Act cannot simply
        // follow it. This timer fires inside the dialog's own event loop, finds the dialog as the
        // active modal widget and runs Act there.
        auto* Poll = new QTimer();
        bool bSeen = false;
        Poll->setInterval(10);
        QObject::connect(Poll, &QTimer::timeout, Poll, [&, Poll] {
            auto* Dlg = qobject_cast<TMoreSettingsDlg*>(QApplication::activeModalWidget());
            if (Dlg == nullptr || !Dlg->isVisible())
                return;
            // Stopped before Act runs: Act may process events itself, and another tick would then
            // start it a second time on the same dialog.
            Poll->stop();
            bSeen = true;
            Act(*Dlg);
        });
        Poll->start();
        SettingsDlg->cmdMoreSettings->click();
        delete Poll;
        // The settings dialog is closed again, so a test can call this helper several times and
        // each call starts from the same state.
        SettingsDlg->reject();
        return bSeen;
    }

    // The preferences as a new object reads them from the file.
    TMoreSettings Reread() {
        TMoreSettings Saved(More().FileName());
        Saved.ReadSettings();
        return Saved;
    }

    // The messages from index iFirst on, counted in whole messages after the handshake and not in
    // bytes. The stream is parsed anew at each call, so a waiting test sees what has arrived
    // meanwhile. An index past the end gives an empty list: with iFirst 5 and three messages, all
    // three are erased.
    std::vector<TClientMsg> MessagesSince(size_t iFirst) {
        std::vector<TClientMsg> v = ParseClientMessages(Srv->ReceivedAfterHandshake());
        v.erase(v.begin(), v.begin() + long(std::min(iFirst, v.size())));
        return v;
    }
    // A mark to take before an action and hand to MessagesSince() afterwards, so that what the
    // connection sent earlier is left out.
    size_t MessagesSoFar() { return ParseClientMessages(Srv->ReceivedAfterHandshake()).size(); }
    std::vector<TClientMsg> OfType(const std::vector<TClientMsg>& v, uint8_t iType) {
        std::vector<TClientMsg> vOut;
        std::copy_if(v.begin(), v.end(), std::back_inserter(vOut),
                     [&](const TClientMsg& m) { return m.iType == iType; });
        return vOut;
    }
    // After the SetEncodings at or after iFirst: whether a request for the
    // whole screen followed it.
    bool FullRequestAfterEncodings(size_t iFirst) {
        const std::vector<TClientMsg> v = MessagesSince(iFirst);
        auto it = std::find_if(v.begin(), v.end(), [](const TClientMsg& m) { return m.iType == 2; });
        // Type 3 is the update request, and its byte 1 is the incremental flag: zero asks for the
        // contents whether or not they changed. The search starts at the first SetEncodings found,
        // so a full request sent before the new list does not count.
        return it != v.end() &&
               std::any_of(it, v.end(), [](const TClientMsg& m) { return m.iType == 3 && m.vBytes[1] == 0; });
    }

    std::vector<QString> vDialogMessages;
};

TEST_F(MoreSettingsDlgTest, ButtonSitsInFreeSpaceAndOpensTheDialog) {
    SettingsDlg->show();
    ASSERT_TRUE(WaitUntil([] { return SettingsDlg->isVisible(); }));
    QPushButton* Button = SettingsDlg->cmdMoreSettings;
    ASSERT_NE(Button, nullptr);
    EXPECT_EQ(Button->text(), QStringLiteral("More Settings..."));
    // Positions are mapped to the dialog because a widget's own geometry is relative to its
    // parent, and the widgets compared here may have different parents.
    const QRect rcButton(Button->mapTo(SettingsDlg, QPoint(0, 0)), Button->size());
    EXPECT_TRUE(SettingsDlg->rect().contains(rcButton));
    EXPECT_GE(rcButton.width(), Button->sizeHint().width()) << "the text fits";
    // Every other visible widget of the dialog must stay clear of the button. Its ancestors and
    // Layout2 are left out, as a container overlaps what lies in it, and so are the button's own
    // children.
    for (QWidget* Other : SettingsDlg->findChildren<QWidget*>()) {
        if (Other == Button || Other == SettingsDlg->Layout2 || Other->isAncestorOf(Button) ||
            Other->parentWidget() == Button || !Other->isVisible())
            continue;
        const QRect rcOther(Other->mapTo(SettingsDlg, QPoint(0, 0)), Other->size());
        // Controls inside the frame-rate box's drop-down are not in the dialog's face.
        if (Other->window() != SettingsDlg)
            continue;
        EXPECT_FALSE(rcOther.intersects(rcButton)) << Other->objectName().toStdString();
    }
    SettingsDlg->reject();

    bool bOpened = WithMoreSettings([](TMoreSettingsDlg& Dlg) {
        EXPECT_EQ(Dlg.windowTitle(), QStringLiteral("More Settings"));
        EXPECT_EQ(Dlg.objectName(), QStringLiteral("frmMoreSettingsDlg"));
        EXPECT_TRUE(Dlg.isModal());
        EXPECT_EQ(Dlg.parentWidget(), SettingsDlg);
        Dlg.cmdCancel->click();
    });
    EXPECT_TRUE(bOpened);
}

TEST_F(MoreSettingsDlgTest, GroupsFormAColumnThatTakesMoreGroups) {
    // A dialog built directly on its own settings object, so the main window's preferences play no
    // part in this test.
    TMoreSettings Settings(TempPath(QStringLiteral("x.ini")));
    TMoreSettingsDlg Dlg(Settings);
    ASSERT_EQ(Dlg.layGroups->count(), 7);
    EXPECT_EQ(Dlg.layGroups->itemAt(0)->widget(), Dlg.grpEncodings);
    EXPECT_EQ(Dlg.layGroups->itemAt(1)->widget(), Dlg.grpRemoteDesktop);
    EXPECT_EQ(Dlg.layGroups->itemAt(2)->widget(), Dlg.grpMouse);
    EXPECT_EQ(Dlg.layGroups->itemAt(3)->widget(), Dlg.grpKeyboard);
    EXPECT_EQ(Dlg.layGroups->itemAt(4)->widget(), Dlg.grpView);
    EXPECT_EQ(Dlg.layGroups->itemAt(5)->widget(), Dlg.grpClipboard);
    EXPECT_EQ(Dlg.layGroups->itemAt(6)->widget(), Dlg.grpConnection);
    ASSERT_EQ(Dlg.cboEncryption->count(), 4);
    EXPECT_EQ(Dlg.cboEncryption->itemText(3),
              QStringLiteral("Require verified (only servers whose identity is checked)"));
    EXPECT_EQ(Dlg.chkRemoteResize->text(), QStringLiteral("Remote desktop size follows the server"));
    EXPECT_EQ(Dlg.chkLocalCursor->text(), QStringLiteral("Draw the server's pointer shape locally"));
    EXPECT_EQ(Dlg.chkSendWheel->text(), QStringLiteral("Send mouse wheel to the server"));
    EXPECT_EQ(Dlg.chkExtendedMouseButtons->text(), QStringLiteral("Send the back and forward mouse buttons"));
    EXPECT_EQ(Dlg.chkExtendedMouseButtons->parentWidget(), Dlg.grpMouse);
    EXPECT_EQ(Dlg.chkDesktopName->text(), QStringLiteral("Show the server's new desktop name in the title"));
    EXPECT_EQ(Dlg.chkDesktopName->parentWidget(), Dlg.grpRemoteDesktop);
    EXPECT_EQ(Dlg.chkResizeRemoteToWindow->text(), QStringLiteral("Resize the remote desktop to the window"));
    EXPECT_EQ(Dlg.chkResizeRemoteToWindow->parentWidget(), Dlg.grpView);
    EXPECT_EQ(Dlg.lblFullScreenMonitors->text(), QStringLiteral("Full screen on:"));
    ASSERT_EQ(Dlg.cboFullScreenMonitors->count(), 2);
    EXPECT_EQ(Dlg.cboFullScreenMonitors->itemText(0), QStringLiteral("The current monitor"));
    EXPECT_EQ(Dlg.cboFullScreenMonitors->itemText(1), QStringLiteral("All monitors"));
    // "Off" comes first and the qualities 0 to 9 follow, so a quality sits one place after its
    // number: quality 9 is at index 10.
    ASSERT_EQ(Dlg.cboJpegQuality->count(), 11);
    EXPECT_EQ(Dlg.cboJpegQuality->itemText(0), QStringLiteral("Off"));
    EXPECT_EQ(Dlg.cboJpegQuality->itemText(10), QStringLiteral("9"));
    EXPECT_EQ(Dlg.spnCompressLevel->minimum(), 0);
    EXPECT_EQ(Dlg.spnCompressLevel->maximum(), 9);
    EXPECT_TRUE(Dlg.cmdOK->isDefault());

    Dlg.show();
    ASSERT_TRUE(WaitExposed(&Dlg));
    // The height is taken once the dialog is on screen, as the measure for the growth. The layout
    // takes in the new group only when events are processed, hence the wait after AddGroup().
    const int iHeight = Dlg.height();
    QGroupBox* Extra = Dlg.AddGroup(QStringLiteral("Extra"), "grpExtra");
    Extra->layout()->addWidget(new QCheckBox(QStringLiteral("One more preference"), Extra));
    ASSERT_TRUE(WaitUntil([&] { return Dlg.height() > iHeight; }, 2000)) << "the dialog grows to fit";
    EXPECT_EQ(Dlg.layGroups->itemAt(7)->widget(), Extra);
    EXPECT_GT(Extra->geometry().top(), Dlg.grpConnection->geometry().bottom()) << "below the last group";
    EXPECT_LT(Extra->mapTo(&Dlg, QPoint(0, Extra->height())).y(), Dlg.cmdOK->mapTo(&Dlg, QPoint(0, 0)).y())
        << "above the buttons";
    Dlg.reject();
}

TEST_F(MoreSettingsDlgTest, LoadsOkSavesCancelAndEscapeDiscard) {
    // Set in memory only, so that the first opening shows whether the dialog loads the current
    // preferences. As nothing is saved here, a settings file found after Escape could only come
    // from the dialog.
    More().EncTight = true;
    More().TightJpegQuality = 4;
    More().TightCompressLevel = 7;
    More().SendWheel = true;
    More().DesktopName = true;
    More().FullScreenMonitors = TMoreSettings::TFullScreenMonitors::All;
    ASSERT_TRUE(WithMoreSettings([](TMoreSettingsDlg& Dlg) {
        EXPECT_FALSE(Dlg.chkZRLE->isChecked());
        EXPECT_FALSE(Dlg.chkResizeRemoteToWindow->isChecked());
        EXPECT_EQ(Dlg.cboFullScreenMonitors->currentIndex(), 1);
        EXPECT_FALSE(Dlg.chkExtendedMouseButtons->isChecked());
        EXPECT_FALSE(Dlg.chkRememberPasswords->isChecked());
        EXPECT_TRUE(Dlg.chkDesktopName->isChecked());
        EXPECT_TRUE(Dlg.chkTight->isChecked());
        EXPECT_EQ(Dlg.cboJpegQuality->currentText(), QStringLiteral("4"));
        EXPECT_EQ(Dlg.spnCompressLevel->value(), 7);
        EXPECT_FALSE(Dlg.chkRemoteResize->isChecked());
        EXPECT_FALSE(Dlg.chkLocalCursor->isChecked());
        EXPECT_TRUE(Dlg.chkSendWheel->isChecked());
        EXPECT_TRUE(Dlg.cboJpegQuality->isEnabled());
        // Tight's options follow its box.
        Dlg.chkTight->setChecked(false);
        EXPECT_FALSE(Dlg.cboJpegQuality->isEnabled());
        EXPECT_FALSE(Dlg.spnCompressLevel->isEnabled());
        Dlg.chkZRLE->setChecked(true);
        // Escape comes after two changes, Tight off and ZRLE on. Both must be gone afterwards: the
        // checks below find Tight still on and ZRLE still off.
        SendKey(&Dlg, QEvent::KeyPress, Qt::Key_Escape);
        EXPECT_FALSE(Dlg.isVisible());
        EXPECT_EQ(Dlg.result(), int(QDialog::Rejected));
    }));
    EXPECT_FALSE(More().EncZRLE) << "Escape discards";
    EXPECT_TRUE(More().EncTight);
    EXPECT_FALSE(QFile::exists(More().FileName())) << "nothing written";

    ASSERT_TRUE(WithMoreSettings([](TMoreSettingsDlg& Dlg) {
        EXPECT_FALSE(Dlg.chkZRLE->isChecked()) << "loaded afresh";
        Dlg.chkZRLE->setChecked(true);
        Dlg.cmdCancel->click();
    }));
    EXPECT_FALSE(More().EncZRLE) << "Cancel discards";

    ASSERT_TRUE(WithMoreSettings([](TMoreSettingsDlg& Dlg) {
        Dlg.chkZRLE->setChecked(true);
        // Index 0 is "Off". The automatic quality switched on below disables this box, yet its
        // choice is still saved: kJpegOff is expected afterwards.
        Dlg.cboJpegQuality->setCurrentIndex(0);
        Dlg.spnCompressLevel->setValue(9);
        Dlg.chkRemoteResize->setChecked(true);
        Dlg.chkLocalCursor->setChecked(true);
        Dlg.chkSendWheel->setChecked(false);
        Dlg.chkExtendedClipboard->setChecked(true);
        Dlg.cboEncryption->setCurrentIndex(2);
        Dlg.chkReconnect->setChecked(true);
        Dlg.chkContinuousUpdates->setChecked(true);
        Dlg.chkAutoJpegQuality->setChecked(true);
        Dlg.chkExtendedMouseButtons->setChecked(true);
        Dlg.chkDesktopName->setChecked(false);
        Dlg.chkRememberPasswords->setChecked(true);
        Dlg.chkResizeRemoteToWindow->setChecked(true);
        Dlg.cboFullScreenMonitors->setCurrentIndex(0);
        EXPECT_FALSE(Dlg.cboJpegQuality->isEnabled()) << "the quality is chosen automatically";
        // Enter presses the default button, OK.
        SendKey(&Dlg, QEvent::KeyPress, Qt::Key_Return);
        EXPECT_FALSE(Dlg.isVisible());
        EXPECT_EQ(Dlg.result(), int(QDialog::Accepted));
    }));
    const TMoreSettings Saved = Reread();
    // The same expectations run twice, on the preferences in memory and on those read back from
    // the file, so OK must have updated both. The cast gives both list entries the one pointer
    // type the braces need, as More() is not const and Saved is.
    for (const TMoreSettings* p : {static_cast<const TMoreSettings*>(&More()), &Saved}) {
        EXPECT_TRUE(p->EncZRLE);
        EXPECT_TRUE(p->EncTight);
        EXPECT_EQ(p->TightJpegQuality, TMoreSettings::kJpegOff);
        EXPECT_EQ(p->TightCompressLevel, 9);
        EXPECT_TRUE(p->RemoteResize);
        EXPECT_TRUE(p->LocalCursor);
        EXPECT_FALSE(p->SendWheel);
        EXPECT_TRUE(p->ExtendedClipboard);
        EXPECT_EQ(p->Encryption, TMoreSettings::TEncryption::Require);
        EXPECT_TRUE(p->Reconnect);
        // No step above touches this preference, so it shows that OK leaves alone what was not
        // changed.
        EXPECT_FALSE(p->ScaleToFit);
        EXPECT_TRUE(p->ContinuousUpdates);
        EXPECT_TRUE(p->AutoJpegQuality);
        EXPECT_TRUE(p->ExtendedMouseButtons);
        EXPECT_FALSE(p->DesktopName);
        EXPECT_TRUE(p->RememberPasswords);
        EXPECT_TRUE(p->ResizeRemoteToWindow);
        EXPECT_EQ(p->FullScreenMonitors, TMoreSettings::TFullScreenMonitors::Current);
    }
    EXPECT_TRUE(vDialogMessages.empty());
}

class UnwritableMoreSettingsTest : public MoreSettingsDlgTest {
  protected:
    // A directory takes the name of the settings file. It cannot be opened for writing as a file,
    // so saving fails even for root, whom a read-only file would not stop.
    void PrepareSettings() override { ASSERT_TRUE(QDir(TempPath(".")).mkdir(QStringLiteral("VelkVNC.ini"))); }
};

TEST_F(UnwritableMoreSettingsTest, ErrorIsShownTheDialogStaysOpenAndNothingChanges) {
    ASSERT_TRUE(WithMoreSettings([&](TMoreSettingsDlg& Dlg) {
        Dlg.chkSendWheel->setChecked(true);
        Dlg.cmdOK->click();
        // OK did not close the dialog, so the user can still change something or give up. The
        // Cancel at the end of this function is what lets WithMoreSettings() return.
        EXPECT_TRUE(Dlg.isVisible());
        ASSERT_EQ(vDialogMessages.size(), 1u);
        EXPECT_EQ(vDialogMessages[0], QStringLiteral("Unable to write to ./VelkVNC.ini"));
        EXPECT_FALSE(More().SendWheel) << "the preferences in memory stay as they were";
        Dlg.cmdCancel->click();
    }));
    EXPECT_FALSE(More().SendWheel);
    // The window's own answer is checked besides the preference, as it is a separate call that
    // could have taken on the new value.
    EXPECT_FALSE(VelkVNCWnd->SendWheel());
}

TEST_F(MoreSettingsDlgTest, AConnectionAnnouncesThePreferredExtensions) {
    More().EncTight = true;
    More().TightJpegQuality = 6;
    More().TightCompressLevel = 3;
    More().RemoteResize = true;
    More().ExtendedMouseButtons = true;
    More().DesktopName = true;
    Connect();
    const std::vector<TClientMsg> vSet = OfType(MessagesSince(0), 2);
    ASSERT_EQ(vSet.size(), 1u);
    // Tight (7) goes ahead of the standard encodings, and the extensions follow them. Quality and
    // level are offsets from a base: quality 6 is sent as -32 + 6 = -26 and level 3 as -256 + 3 =
    // -253. The remote size asks for two numbers, -308 and -223, then come the mouse buttons
    // (-316) and the desktop name (-307). The order is part of the expectation.
    EXPECT_EQ(EncodingsOf(vSet[0]), (TEncodings{7, 5, 2, 1, 0, -32 + 6, -256 + 3, -308, -223, -316, -307}));
}

TEST_F(MoreSettingsDlgTest, ResizingToTheWindowAnnouncesTheDesktopSizesAlone) {
    More().ResizeRemoteToWindow = true;
    Connect();
    const std::vector<TClientMsg> vSet = OfType(MessagesSince(0), 2);
    ASSERT_EQ(vSet.size(), 1u);
    // The same pair, -308 and -223, goes out for RemoteResize, so the list alone cannot tell the
    // two preferences apart. The flags checked next show that only the resizing to the window is
    // on.
    EXPECT_EQ(EncodingsOf(vSet[0]), (TEncodings{5, 2, 1, 0, -308, -223}));
    EXPECT_TRUE(Wnd().vncCli->Extensions().bResizeRemoteToWindow);
    EXPECT_FALSE(Wnd().vncCli->Extensions().bRemoteResize);
    EXPECT_FALSE(Wnd().vncCli->Extensions().bExtendedClipboard);
}

TEST_F(MoreSettingsDlgTest, CommandLineEncodingsReplaceThePreferencesForTheRun) {
    More().EncTight = true;
    More().TightCompressLevel = 4;
    TStartupOptions Startup;
    Startup.bEncodings = true;
    Startup.bHextile = true;
    Startup.Extensions.bZRLE = true;
    Startup.Extensions.bLocalCursor = true;
    Startup.Extensions.bDesktopName = true;
    Startup.bSendWheel = true;
    // The forms again, as the program makes them from its command line.
    const TMoreSettings Kept = More();
    FreeAppForms();
    CreateAppForms(Startup);
    VelkVNCWnd->ShowMessageHook = [this](const QString& s) { vMessages.push_back(s); };
    *VelkVNCWnd->moreSettings = Kept;
    // The new window brings its own timers; they are stopped so that they do not fire during the
    // test.
    Wnd().tmrThroughput->stop();
    Wnd().tmrUglyPollClipboard->stop();

    EXPECT_TRUE(Wnd().SendWheel());
    const TProtocolExtensions Ext = Wnd().ConnectionExtensions();
    EXPECT_TRUE(Ext.bZRLE);
    EXPECT_FALSE(Ext.bTight);
    EXPECT_EQ(Ext.iTightCompressLevel, 4) << "the level stays the preference's";
    Connect();
    const std::vector<TClientMsg> vSet = OfType(MessagesSince(0), 2);
    ASSERT_EQ(vSet.size(), 1u);
    // Only what the command line named is left, plus Raw (0): ZRLE (16), Hextile (5), the pointer
    // shape (-239) and the desktop name (-307). The level 4 kept above is not sent, as Tight
    // itself is off.
    EXPECT_EQ(EncodingsOf(vSet[0]), (TEncodings{16, 5, 0, -239, -307}));
}

TEST_F(MoreSettingsDlgTest, SwitchingOnWhileConnectedReannouncesAndRefreshesAtOnce) {
    Connect();
    // A QPointer turns null when its object is deleted. Finding it set at the end shows that the
    // update thread lived through the change.
    QPointer<TFrameUpdateThrd> Thrd(Wnd().FrameUpd);
    // Marks the end of what connecting sent. Without it the first SetEncodings of the connection
    // would be counted as a second one below.
    const size_t iBefore = MessagesSoFar();
    QElapsedTimer Clock;
    ASSERT_TRUE(WithMoreSettings([&](TMoreSettingsDlg& Dlg) {
        Dlg.chkZRLE->setChecked(true);
        Dlg.chkLocalCursor->setChecked(true);
        Clock.start();
        Dlg.cmdOK->click();
        EXPECT_LT(Clock.elapsed(), 400) << "no rest is needed to switch on";
        EXPECT_FALSE(Dlg.isVisible());
    }));
    EXPECT_TRUE(Wnd().vncCli->Extensions().bZRLE);
    EXPECT_TRUE(Wnd().vncCli->Extensions().bLocalCursor);
    ASSERT_TRUE(WaitUntil([&] { return FullRequestAfterEncodings(iBefore); }));
    const std::vector<TClientMsg> vSet = OfType(MessagesSince(iBefore), 2);
    ASSERT_EQ(vSet.size(), 1u);
    EXPECT_EQ(EncodingsOf(vSet[0]), (TEncodings{16, 5, 2, 1, 0, -239}));
    ASSERT_FALSE(Thrd.isNull());
    EXPECT_FALSE(Thrd->Paused());

    // OK without a change sends nothing.
    const size_t iUnchanged = MessagesSoFar();
    ASSERT_TRUE(WithMoreSettings([](TMoreSettingsDlg& Dlg) { Dlg.cmdOK->click(); }));
    // Absence can only be shown by waiting: a list sent by mistake gets 200 ms to arrive before
    // the check.
    Spin(200);
    EXPECT_TRUE(OfType(MessagesSince(iUnchanged), 2).empty());
}

// What the server sends in a switched-off encoding before it has read the
// new list stays readable, so nothing is dropped and nobody waits.
TEST_F(MoreSettingsDlgTest, SwitchingOffWhileConnectedReannouncesAndRefreshesAtOnce) {
    More().EncZRLE = true;
    More().LocalCursor = true;
    Connect();
    QPointer<TFrameUpdateThrd> Thrd(Wnd().FrameUpd);
    const size_t iBefore = MessagesSoFar();
    QElapsedTimer Clock;
    ASSERT_TRUE(WithMoreSettings([&](TMoreSettingsDlg& Dlg) {
        Dlg.chkZRLE->setChecked(false);
        Clock.start();
        Dlg.cmdOK->click();
        EXPECT_LT(Clock.elapsed(), 400) << "no rest is needed to switch off";
        EXPECT_FALSE(Dlg.isVisible());
    }));
    EXPECT_FALSE(Wnd().vncCli->Extensions().bZRLE);
    ASSERT_TRUE(WaitUntil([&] { return FullRequestAfterEncodings(iBefore); }));
    const std::vector<TClientMsg> vSet = OfType(MessagesSince(iBefore), 2);
    ASSERT_EQ(vSet.size(), 1u);
    // Only ZRLE (16) has gone. The pointer shape (-239) stays, because LocalCursor is still on at
    // this point.
    EXPECT_EQ(EncodingsOf(vSet[0]), (TEncodings{5, 2, 1, 0, -239}));
    ASSERT_FALSE(Thrd.isNull());
    EXPECT_FALSE(Thrd->Paused());
    EXPECT_TRUE(Wnd().vncCli->Connected());

    // With the local pointer off, the server's shape gives way to the
    // standard pointer.
    Wnd().ShowRemoteCursor(TCursorShape{});
    ASSERT_EQ(Wnd().pnlClient->cursor().shape(), Qt::BlankCursor);
    ASSERT_TRUE(WithMoreSettings([&](TMoreSettingsDlg& Dlg) {
        Dlg.chkLocalCursor->setChecked(false);
        Dlg.cmdOK->click();
    }));
    EXPECT_FALSE(Wnd().vncCli->Extensions().bLocalCursor);
    EXPECT_EQ(Wnd().pnlClient->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(MoreSettingsDlgTest, TightJpegIsNotAskedForAfterASwitchToTheColourPalette) {
    More().EncTight = true;
    More().TightJpegQuality = 5;
    Connect();
    // Quality 5 is sent as -32 + 5 = -27. The level was not set, so its default of 2 goes out as
    // -256 + 2 = -254.
    ASSERT_EQ(EncodingsOf(OfType(MessagesSince(0), 2).at(0)), (TEncodings{7, 5, 2, 1, 0, -27, -254}));
    const size_t iBefore = MessagesSoFar();
    SettingsDlg->show();
    ASSERT_TRUE(WaitUntil([] { return SettingsDlg->isVisible(); }));
    SettingsDlg->opt256Color->setChecked(true);
    SettingsDlg->cmdOK->click();
    // Type 0 is SetPixelFormat. Waiting for it also ensures that the search for it below finds
    // one.
    ASSERT_TRUE(WaitUntil([&] { return !OfType(MessagesSince(iBefore), 0).empty(); }));
    // The last list before the 8-bit pixel format has no JPEG quality.
    std::vector<TClientMsg> v = MessagesSince(iBefore);
    auto itFormat = std::find_if(v.begin(), v.end(), [](const TClientMsg& m) { return m.iType == 0; });
    // A reverse iterator made from itFormat looks first at the message just before it, so this
    // walks back to the nearest earlier SetEncodings. For the types 2, 2, 0 it finds the second.
    // The order matters: Tight's JPEG does not go with 8-bit pixels, so the quality has to be
    // withdrawn before the format changes.
    auto itLast = std::find_if(std::make_reverse_iterator(itFormat), v.rend(),
                               [](const TClientMsg& m) { return m.iType == 2; });
    ASSERT_NE(itLast, v.rend());
    EXPECT_EQ(EncodingsOf(*itLast), (TEncodings{7, 5, 2, 1, 0, -254}));
}

TEST_F(MoreSettingsDlgTest, RawKeyCodesAndLockKeysAreOffByDefaultAndAnnouncedWhenOn) {
    {
        // A settings object on a file nobody has written, so the boxes show the defaults.
        TMoreSettings Settings(TempPath(QStringLiteral("k.ini")));
        TMoreSettingsDlg Dlg(Settings);
        EXPECT_EQ(Dlg.chkRawKeyCodes->text(), QStringLiteral("Send raw key codes"));
        EXPECT_EQ(Dlg.chkLockKeyLeds->text(), QStringLiteral("Keep the lock keys in step with the server"));
        EXPECT_EQ(Dlg.chkRawKeyCodes->parentWidget(), Dlg.grpKeyboard);
        EXPECT_EQ(Dlg.chkLockKeyLeds->parentWidget(), Dlg.grpKeyboard);
        EXPECT_FALSE(Dlg.chkRawKeyCodes->isChecked());
        EXPECT_FALSE(Dlg.chkLockKeyLeds->isChecked());
    }
    ASSERT_TRUE(WithMoreSettings([](TMoreSettingsDlg& Dlg) {
        Dlg.chkRawKeyCodes->setChecked(true);
        Dlg.chkLockKeyLeds->setChecked(true);
        Dlg.cmdOK->click();
    }));
    EXPECT_TRUE(More().RawKeyCodes);
    EXPECT_TRUE(More().LockKeyLeds);
    Connect();
    const std::vector<TClientMsg> vSet = OfType(MessagesSince(0), 2);
    ASSERT_EQ(vSet.size(), 1u);
    // Raw key codes add -258. The lock keys add two numbers, -261 and the large one, for two ways
    // in which a server may report their state.
    EXPECT_EQ(EncodingsOf(vSet[0]), (TEncodings{5, 2, 1, 0, -258, -261, int32_t(0x574D5668)}));
}

} // namespace
