// The settings dialog: its layout and texts, the loading of its controls once
// per opening, OK storing and saving, the pointer rule, the whole-number text
// of the frame-rate box, an unwritable settings file, and the changes a live
// connection takes at once (against the scripted server).
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "StatusTestSupport.h"
#include "pacing/FrameUpdateThrd.h"
#include "ui/ComboTrackBar.h"
#include "ui/Viewport.h"
#include "ui/frmSettingsDlg.h"

namespace {

using namespace uitest;

// Drives the settings dialog through its own widgets and checks what comes out of it. A test
// usually puts preferences into the store, opens the dialog so that its controls load them, edits
// the controls and clicks OK or Cancel. The outcome is then read from the store in memory, from a
// second store that reads the file, from the main window, or from the messages a scripted server
// received. Messages the dialog reports are collected in a list of the fixture. Two derived
// fixtures add a settings file that cannot be written and helpers that cut the client's message
// stream at the moment of OK.
class SettingsDlgTest : public TStatusTest {
  protected:
    TSettingsDlg& Dlg() { return *SettingsDlg; }
    TVNCRegSettings& Settings() { return *VelkVNCWnd->regSettings; }

    void SetUp() override {
        TStatusTest::SetUp();
        Dlg().ShowMessageHook = [this](const QString& s) { vDialogMessages.push_back(s); };
    }

    // A failed wait ends only this helper, as ASSERT_TRUE returns from the function it stands in;
    // the calling test runs on with the failure recorded.
    void Open() {
        Dlg().show();
        ASSERT_TRUE(WaitUntil([&] { return Dlg().isVisible(); }));
    }

    // The preferences as a new store reads them from the file.
    std::unique_ptr<TVNCRegSettings> Reread() {
        // A second store on the same file name, so values that OK left only in memory cannot
        // satisfy a check of what was saved.
        auto p = std::make_unique<TVNCRegSettings>(Settings().FileName());
        p->ReadSettings();
        return p;
    }

    std::vector<QString> vDialogMessages;
};

TEST_F(SettingsDlgTest, LayoutTextsAndSizes) {
    EXPECT_EQ(Dlg().windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(Dlg().size(), QSize(408, 287));
    EXPECT_EQ(Dlg().minimumSize(), Dlg().maximumSize()) << "fixed border";
    Open();

    // A null pText skips the text check for controls without a fixed caption. The doubled
    // ampersand in the RRE text is Qt's escape for one visible ampersand; a single one would mark
    // a shortcut key.
    struct TControl {
        QWidget* pWidget;
        QRect Place; // in the dialog
        const char* pText;
    } vControls[] = {
        {Dlg().grpEncodingMethods, {4, 4, 197, 100}, "Encoding Methods"},
        {Dlg().chkCopyRect, {28, 24, 120, 19}, "CopyRect"},
        {Dlg().chkRRE, {28, 48, 157, 19}, "RRE (Run && Rise Encoding)"},
        {Dlg().chkHextile, {28, 72, 120, 19}, "Hextile"},
        {Dlg().grpColors, {204, 4, 197, 100}, "Colour Mode"},
        {Dlg().optTrueColor, {228, 24, 120, 19}, "True Colour"},
        {Dlg().opt256Color, {228, 48, 120, 19}, "256 Colours"},
        {Dlg().grpFrameRate, {4, 108, 397, 73}, "Target Frame Rate"},
        {Dlg().lblFPS, {68, 140, 120, 15}, "Frames Per Second:"},
        {Dlg().trkFPS, {196, 136, 77, 22}, nullptr},
        {Dlg().chkShareClipboard, {32, 192, 237, 19}, "Share Clipboard with Remote Computer"},
        {Dlg().lblMousePointer, {20, 224, 121, 15}, "Local Mouse Pointer:"},
        {Dlg().cboCursor, {144, 220, 117, 22}, nullptr},
        {Dlg().cmdOK, {235, 257, 77, 22}, "OK"},
        {Dlg().cmdCancel, {320, 257, 80, 22}, "Cancel"},
    };
    for (const TControl& c : vControls) {
        const QString sName = c.pWidget->objectName();
        // Texts fit by their fonts (DialogPlacementTest); every control keeps
        // its place and size.
        const QRect Placed(c.pWidget->mapTo(&Dlg(), QPoint(0, 0)), c.pWidget->size());
        // The position is mapped to the dialog because a control's own geometry is relative to its
        // parent, which need not be the dialog itself.
        EXPECT_EQ(Placed, c.Place) << sName.toStdString();
        if (c.pText == nullptr)
            continue;
        QString sText;
        // Check boxes, radio buttons and push buttons all derive from QAbstractButton, so one cast
        // covers them. A control matching none of the three casts leaves sText empty and fails the
        // comparison.
        if (auto* pGroup = qobject_cast<QGroupBox*>(c.pWidget))
            sText = pGroup->title();
        else if (auto* pButton = qobject_cast<QAbstractButton*>(c.pWidget))
            sText = pButton->text();
        else if (auto* pLabel = qobject_cast<QLabel*>(c.pWidget))
            sText = pLabel->text();
        EXPECT_EQ(sText, QString::fromLatin1(c.pText)) << sName.toStdString();
    }
    // Masking with AlignRight tests the horizontal flag alone, so the vertical alignment may be
    // anything.
    EXPECT_TRUE(Dlg().lblFPS->alignment() & Qt::AlignRight);
    EXPECT_TRUE(Dlg().lblMousePointer->alignment() & Qt::AlignRight);
    EXPECT_EQ(Dlg().trkFPS->Min(), 1.0);
    EXPECT_EQ(Dlg().trkFPS->Max(), 50.0);
    EXPECT_TRUE(Dlg().cmdOK->isDefault());
    const QStringList vItems = {"Standard Pointer", "Dot", "Crosshair", "None"};
    ASSERT_EQ(Dlg().cboCursor->count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Dlg().cboCursor->itemText(i), vItems[i]);
}

TEST_F(SettingsDlgTest, ControlsAreLoadedOncePerOpening) {
    // The store is filled before Open(), since the controls take their values when the dialog
    // opens.
    Settings().SetEncCopyRect(true);
    Settings().SetEncRRE(false);
    Settings().SetEncHextile(true);
    Settings().SetTrueColor(false);
    Settings().SetTargetFPS(33);
    Settings().SetSharedClipboard(false);
    Settings().SetCursor(2);
    Open();
    EXPECT_TRUE(Dlg().chkCopyRect->isChecked());
    EXPECT_FALSE(Dlg().chkRRE->isChecked());
    EXPECT_TRUE(Dlg().chkHextile->isChecked());
    // One stored flag drives both radio buttons: false must clear the first and set the second.
    EXPECT_FALSE(Dlg().optTrueColor->isChecked());
    EXPECT_TRUE(Dlg().opt256Color->isChecked());
    EXPECT_EQ(Dlg().trkFPS->Value(), 33.0);
    EXPECT_EQ(Dlg().trkFPS->Text(), QStringLiteral("33"));
    EXPECT_FALSE(Dlg().chkShareClipboard->isChecked());
    EXPECT_EQ(Dlg().cboCursor->currentIndex(), 2);

    // Edits survive a reactivation of the open dialog.
    Dlg().chkRRE->setChecked(true);
    Dlg().trkFPS->SetValue(7);
    // The activation handler is called directly. If it loaded the controls again, RRE would fall
    // back to false and the rate from 7 to 33.
    Dlg().FormActivate();
    EXPECT_TRUE(Dlg().chkRRE->isChecked());
    EXPECT_EQ(Dlg().trkFPS->Value(), 7.0);

    // Cancel stores nothing; the next opening shows the stored values again.
    Dlg().cmdCancel->click();
    EXPECT_FALSE(Dlg().isVisible());
    EXPECT_FALSE(Settings().EncRRE());
    EXPECT_EQ(Settings().TargetFPS(), 33);
    Open();
    // Closing has to end the load-once state: if it lasted, this second opening would still show
    // the cancelled edits, RRE checked and a rate of 7.
    EXPECT_FALSE(Dlg().chkRRE->isChecked());
    EXPECT_EQ(Dlg().trkFPS->Value(), 33.0);
}

TEST_F(SettingsDlgTest, OkStoresEveryControlSavesAndAppliesThePointer) {
    Open();
    Dlg().chkCopyRect->setChecked(false);
    Dlg().chkRRE->setChecked(true);
    Dlg().chkHextile->setChecked(false);
    // Checking this radio button is expected to release the True Colour one, which the test reads
    // back as TrueColor() being false.
    Dlg().opt256Color->setChecked(true);
    Dlg().trkFPS->SetValue(12.5);
    Dlg().chkShareClipboard->setChecked(false);
    Dlg().cboCursor->setCurrentIndex(3);
    Dlg().cmdOK->click();

    EXPECT_FALSE(Dlg().isVisible());
    EXPECT_EQ(Dlg().result(), int(QDialog::Accepted));
    EXPECT_TRUE(vDialogMessages.empty());
    EXPECT_FALSE(Settings().UnsavedChanges());
    // Every value is checked in the re-read store, so a control that OK stores but does not save
    // is found as well.
    const auto Saved = Reread();
    EXPECT_FALSE(Saved->EncCopyRect());
    EXPECT_TRUE(Saved->EncRRE());
    EXPECT_FALSE(Saved->EncHextile());
    EXPECT_FALSE(Saved->TrueColor());
    EXPECT_EQ(Saved->TargetFPS(), 12) << "a fractional value is truncated";
    EXPECT_FALSE(Saved->SharedClipboard());
    EXPECT_EQ(Saved->Cursor(), 3);
    EXPECT_EQ(VelkVNCWnd->pnlClient->cursor().shape(), Qt::BlankCursor) << "None hides the pointer at once";
}

TEST_F(SettingsDlgTest, CursorWithoutAnItemShowsNoChoiceAndIsKept) {
    // The box has items 0 to 3, so 4 is the first value without one and the box shows index -1. OK
    // must not write that -1 back over the stored 4.
    Settings().SetCursor(4);
    Open();
    EXPECT_EQ(Dlg().cboCursor->currentIndex(), -1);
    Dlg().cmdOK->click();
    EXPECT_EQ(Settings().Cursor(), 4);
    EXPECT_EQ(Reread()->Cursor(), 4);
}

TEST_F(SettingsDlgTest, FrameRateTextKeepsOnlyWholeNumbers) {
    Open();
    struct TCase {
        const char* pTyped;
        const char* pShown;
    } vCases[] = {{"12.7", "12"}, {"3.", "3"}, {"1.2.3", "1"}, {".5", ""}, {"25", "25"}, {"1,5", "1,5"}};
    // The text is cut at the first point: "12.7" leaves "12", "1.2.3" leaves "1", and ".5" has
    // nothing before the point and leaves an empty box. A comma is no point, so "1,5" stays as
    // typed.
    for (const TCase& c : vCases) {
        QLineEdit* Edit = Dlg().trkFPS->Edit();
        Edit->clear();
        Edit->insert(QString::fromLatin1(c.pTyped)); // as typed: emits the edit signal
        EXPECT_EQ(Dlg().trkFPS->Text(), QString::fromLatin1(c.pShown)) << c.pTyped;
    }
    // The slider sets whole numbers; the top of its range is 50.
    Dlg().trkFPS->ShowPopup();
    Dlg().trkFPS->Slider()->setValue(Dlg().trkFPS->Slider()->maximum());
    Dlg().trkFPS->HidePopup();
    EXPECT_EQ(Dlg().trkFPS->Text(), QStringLiteral("50"));
    EXPECT_EQ(Dlg().trkFPS->Value(), 50.0);
}

TEST_F(SettingsDlgTest, TypedFrameRateIsTakenOnOkAndBroughtIntoRange) {
    struct TCase {
        const char* pTyped;
        int iStored;
    } vCases[] = {{"40", 40}, {"99", 50}, {"0", 1}, {"abc", 20}};
    // The range is 1 to 50, so 99 is stored as 50 and 0 as 1, while "abc" is no number and leaves
    // the rate at 20.
    for (const TCase& c : vCases) {
        // Set anew for each case: without it "abc" would follow the case that stored 1, and the
        // expected 20 would not be there to keep.
        Settings().SetTargetFPS(20);
        Open();
        Dlg().trkFPS->Edit()->setText(QString::fromLatin1(c.pTyped));
        Dlg().cmdOK->click();
        EXPECT_EQ(Settings().TargetFPS(), c.iStored) << c.pTyped;
    }
}

class UnwritableSettingsTest : public SettingsDlgTest {
  protected:
    // A folder where the settings file should be: no write can replace it.
    void PrepareSettings() override { ASSERT_TRUE(QDir(TempPath(".")).mkdir(QStringLiteral("VelkVNC.ini"))); }
};

TEST_F(UnwritableSettingsTest, ErrorIsShownAndTheDialogStaysOpen) {
    Settings().SetCursor(0);
    Open();
    Dlg().cboCursor->setCurrentIndex(3);
    // Inverting the stored value makes this a real change whatever the preference was before.
    Dlg().chkRRE->setChecked(!Settings().EncRRE());
    Dlg().cmdOK->click();

    ASSERT_EQ(vDialogMessages.size(), 1u);
    EXPECT_EQ(vDialogMessages[0], QStringLiteral("Unable to write to ./VelkVNC.ini"));
    EXPECT_TRUE(Dlg().isVisible());
    // The order inside OK shows here: the store takes the values first, then saving fails, and the
    // steps after saving, applying the pointer and closing, do not happen.
    EXPECT_EQ(Settings().Cursor(), 3) << "the store holds the new values";
    EXPECT_TRUE(Settings().UnsavedChanges());
    EXPECT_NE(VelkVNCWnd->pnlClient->cursor().shape(), Qt::BlankCursor) << "the pointer is not applied";
    Dlg().cmdCancel->click();
    EXPECT_FALSE(Dlg().isVisible());
}

// --- a live connection ---

class SettingsLiveTest : public SettingsDlgTest {
  protected:
    // The whole stream since the handshake is parsed on each call, so the count serves as a
    // position for MessagesSince().
    size_t MessagesSoFar() { return ParseClientMessages(Srv->ReceivedAfterHandshake()).size(); }
    std::vector<TClientMsg> MessagesSince(size_t iFirst) {
        std::vector<TClientMsg> v = ParseClientMessages(Srv->ReceivedAfterHandshake());
        // The clamp keeps the erase inside the vector when iFirst is larger than the number of
        // messages; the result is then empty.
        v.erase(v.begin(), v.begin() + long(std::min(iFirst, v.size())));
        return v;
    }
    // The messages from the SetEncodings of OK on. Update requests of the
    // frame thread may still have been on their way when iFirst was taken.
    std::vector<TClientMsg> MessagesFromOk(size_t iFirst) {
        std::vector<TClientMsg> v = MessagesSince(iFirst);
        // Type 3 is FramebufferUpdateRequest. If nothing else has arrived, the search ends at
        // end() and the erase empties the list, which is why callers can poll until it is no
        // longer empty.
        auto it = std::find_if(v.begin(), v.end(), [](const TClientMsg& m) { return m.iType != 3; });
        v.erase(v.begin(), it);
        return v;
    }
    // Byte 1 is the incremental flag of an update request, so this is meaningful for type 3 only.
    static bool Incremental(const TClientMsg& m) { return m.vBytes[1] != 0; }
    // In SetPixelFormat the type byte and three padding bytes come first, so the pixel format
    // starts at byte 4 with its bits per pixel. Meaningful for type 0 only.
    static int BitsPerPixel(const TClientMsg& m) { return m.vBytes[4]; }
};

TEST_F(SettingsLiveTest, ColourModeSwitchPausesSendsTheFormatAndAsksForTheWholeScreen) {
    Settings().SetTargetFPS(25);
    Connect(64, 48);
    ASSERT_TRUE(Wnd().vncCli->TrueColor());
    // A QPointer turns null when its object is deleted, so the later null checks show that the
    // switch paused this thread and did not end it.
    QPointer<TFrameUpdateThrd> Thrd(Wnd().FrameUpd);
    Open();
    Dlg().opt256Color->setChecked(true);
    const size_t iBefore = MessagesSoFar();

    QElapsedTimer Clock;
    Clock.start();
    Dlg().cmdOK->click();
    // The dialog closes at once; the change waits for the updates to rest.
    EXPECT_FALSE(Dlg().isVisible());
    ASSERT_FALSE(Thrd.isNull());
    EXPECT_TRUE(Thrd->Paused());
    ASSERT_TRUE(WaitUntil([&] { return !Wnd().vncCli->TrueColor(); }));
    // The clock starts before the click, so it covers the whole pause; 490 instead of 500 leaves
    // room for timer rounding.
    EXPECT_GE(Clock.elapsed(), 490) << "the thread rested half a second";
    ASSERT_FALSE(Thrd.isNull());
    EXPECT_FALSE(Thrd->Paused());

    // SetEncodings, then (after requests of a turn already under way) the
    // 8-bit pixel format, then a request for the whole screen.
    ASSERT_TRUE(WaitUntil([&] {
        const auto v = MessagesFromOk(iBefore);
        // A snapshot taken as soon as the format arrives could miss the request that follows it,
        // so two update requests are waited for as well.
        return std::any_of(v.begin(), v.end(), [](const TClientMsg& m) { return m.iType == 0; }) &&
               std::count_if(v.begin(), v.end(), [](const TClientMsg& m) { return m.iType == 3; }) >= 2;
    }));
    const std::vector<TClientMsg> vMsgs = MessagesFromOk(iBefore);
    ASSERT_FALSE(vMsgs.empty());
    EXPECT_EQ(vMsgs[0].iType, 2) << "SetEncodings first";
    // Skips only incremental requests. A request for the whole screen ahead of the format would
    // stop the loop and fail the type check below.
    size_t i = 1;
    while (i < vMsgs.size() && vMsgs[i].iType == 3 && Incremental(vMsgs[i]))
        ++i;
    ASSERT_LT(i, vMsgs.size());
    ASSERT_EQ(vMsgs[i].iType, 0) << "then SetPixelFormat";
    EXPECT_EQ(BitsPerPixel(vMsgs[i]), 8);
    ASSERT_LT(i + 1, vMsgs.size());
    EXPECT_EQ(vMsgs[i + 1].iType, 3);
    EXPECT_FALSE(Incremental(vMsgs[i + 1])) << "the whole screen in the new format";
    // 25 frames per second give 1000 / 25 = 40 ms.
    EXPECT_EQ(Thrd->iTargetFrameIntervalMS.load(), 40u);
}

TEST_F(SettingsLiveTest, OkWithoutChangesResendsTheEncodingsAndTheFrameInterval) {
    Settings().SetEncHextile(true);
    Connect();
    // No whole frame rate gives 999: 1000 / 1 is 1000 and 1000 / 2 is already 500. The value can
    // therefore disappear only if OK writes the interval again.
    Wnd().FrameUpd->iTargetFrameIntervalMS = 999;
    Open();
    const size_t iBefore = MessagesSoFar();
    Dlg().cmdOK->click();
    EXPECT_FALSE(Dlg().isVisible());
    // That no pixel format is sent cannot be waited for, so a fixed time is given for an unwanted
    // message to arrive.
    Spin(200);
    const std::vector<TClientMsg> vMsgs = MessagesSince(iBefore);
    EXPECT_EQ(std::count_if(vMsgs.begin(), vMsgs.end(), [](const TClientMsg& m) { return m.iType == 2; }), 1);
    EXPECT_EQ(std::count_if(vMsgs.begin(), vMsgs.end(), [](const TClientMsg& m) { return m.iType == 0; }), 0);
    EXPECT_EQ(Wnd().FrameUpd->iTargetFrameIntervalMS.load(), 1000u / uint32_t(Settings().TargetFPS()));
}

TEST_F(SettingsLiveTest, EncodingsClipboardAndFrameRateReachTheConnectionAtOnce) {
    Settings().SetEncCopyRect(false);
    Settings().SetEncRRE(false);
    Settings().SetEncHextile(false);
    Connect();
    Open();
    Dlg().chkCopyRect->setChecked(true);
    Dlg().chkHextile->setChecked(true);
    Dlg().chkShareClipboard->setChecked(false);
    Dlg().trkFPS->SetValue(50);
    const size_t iBefore = MessagesSoFar();
    Dlg().cmdOK->click();

    // These are read straight after the click, without a wait, so OK must have applied them before
    // it returned. Only the message to the server needs waiting for.
    EXPECT_TRUE(Wnd().vncCli->EncodingCopyRect());
    EXPECT_FALSE(Wnd().vncCli->EncodingRRE());
    EXPECT_TRUE(Wnd().vncCli->EncodingHextile());
    EXPECT_FALSE(Wnd().vncCli->SharedCopyBuffer());
    EXPECT_EQ(Wnd().FrameUpd->iTargetFrameIntervalMS.load(), 20u);
    ASSERT_TRUE(WaitUntil([&] { return !MessagesFromOk(iBefore).empty(); }));
    const std::vector<TClientMsg> vMsgs = MessagesFromOk(iBefore);
    ASSERT_FALSE(vMsgs.empty());
    ASSERT_EQ(vMsgs[0].iType, 2);
    // Hextile (5) and CopyRect (1) are announced, RRE (2) is not.
    std::vector<int32_t> vEncodings;
    // SetEncodings holds its type, one padding byte and a big-endian 16-bit count, so the count is
    // in bytes 2 and 3.
    const uint16_t iCount = uint16_t((vMsgs[0].vBytes[2] << 8) | vMsgs[0].vBytes[3]);
    for (size_t k = 0; k < iCount; ++k) {
        // The list starts after the 4-byte header with 4 bytes per entry, so entry 1 starts at
        // byte 8. The bytes are widened to unsigned before shifting, which keeps negative encoding
        // numbers intact.
        const uint8_t* p = vMsgs[0].vBytes.data() + 4 + 4 * k;
        vEncodings.push_back(
            int32_t((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]));
    }
    EXPECT_NE(std::find(vEncodings.begin(), vEncodings.end(), 5), vEncodings.end());
    EXPECT_NE(std::find(vEncodings.begin(), vEncodings.end(), 1), vEncodings.end());
    EXPECT_EQ(std::find(vEncodings.begin(), vEncodings.end(), 2), vEncodings.end());

    // Sharing is off for this connection from now on.
    QGuiApplication::clipboard()->setText(QStringLiteral("stays here"));
    // The poll is called by hand, so the result does not depend on when the timer fires.
    Wnd().tmrUglyPollClipboardTimer();
    Spin(150);
    EXPECT_TRUE(CutTexts().empty());
}

TEST_F(SettingsDlgTest, ColourModeChangeWhileNotConnectedIsOnlyStored) {
    // Stored as true first, so that choosing 256 colours is a change.
    Settings().SetTrueColor(true);
    Open();
    Dlg().opt256Color->setChecked(true);
    Dlg().cmdOK->click();
    EXPECT_FALSE(Settings().TrueColor());
    EXPECT_FALSE(Reread()->TrueColor());

    // The next connection asks for the palette format.
    TScriptedRfbServer Server;
    ASSERT_TRUE(RunConnect(QStringLiteral("127.0.0.1"), Server.Port()));
    ASSERT_TRUE(Server.WaitForHandshake());
    // Type 0 is SetPixelFormat; the first one of the connection must already carry the stored
    // mode.
    ASSERT_TRUE(WaitUntil([&] { return !MessagesOfType(Server.ReceivedAfterHandshake(), 0).empty(); }));
    EXPECT_EQ(MessagesOfType(Server.ReceivedAfterHandshake(), 0)[0].vBytes[4], 8) << "8 bits per pixel";
    Wnd().cmdDisconnectClick();
    EXPECT_FALSE(Dlg().isVisible());
}

} // namespace
