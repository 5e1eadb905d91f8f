// The main window and the log: Ctrl+Alt+Shift+L and the toolbar's context
// menu show the log window (the keys never reach the server), a session's
// lines appear there once it is shown, and none carries the password or
// clipboard text.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>

#include "MainWindowClientMessages.h"
#include "MainWindowFixture.h"
#include "protocol/VNCProto.h"
#include "support/ScriptedRfbServer.h"
#include "ui/frmVNCLogWnd.h"
#include "ui/frmVNCPasswordDlg.h"

namespace {

using namespace uitest;

class MainWindowLog : public TFormsTest {};

TEST_F(MainWindowLog, ShortcutShowsTheLogWindowAndStaysOffTheWire) {
    TRfbHandshake hs;
    TScriptedRfbServer Srv(hs);
    VelkVNCWnd->show();
    ASSERT_TRUE(WaitExposed(VelkVNCWnd));
    ASSERT_TRUE(RunConnect(QStringLiteral("127.0.0.1"), Srv.Port()));
    ASSERT_TRUE(Srv.WaitForHandshake());
    // The six modifier releases end the negotiation.
    ASSERT_TRUE(WaitUntil([&] { return MessagesOfType(Srv.ReceivedAfterHandshake(), 4).size() >= 6; }));
    ASSERT_FALSE(VNCLogWnd->isVisible());

    const Qt::KeyboardModifiers Mods = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
    SendKey(VelkVNCWnd, QEvent::KeyPress, Qt::Key_L, Mods, QStringLiteral("\x0c"));
    SendKey(VelkVNCWnd, QEvent::KeyRelease, Qt::Key_L, Mods, QStringLiteral("\x0c"));
    EXPECT_TRUE(WaitUntil([] { return VNCLogWnd->isVisible(); }));
    // Ctrl+Shift+L without Alt is an ordinary key for the server.
    VNCLogWnd->hide();
    KeyClick(VelkVNCWnd, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("\x0c"));
    Spin(200);
    EXPECT_FALSE(VNCLogWnd->isVisible());

    // Only the ordinary Ctrl+Shift+L went out: its press and release.
    EXPECT_TRUE(WaitUntil([&] { return MessagesOfType(Srv.ReceivedAfterHandshake(), 4).size() >= 8; }));
    Spin(200);
    EXPECT_EQ(MessagesOfType(Srv.ReceivedAfterHandshake(), 4).size(), 6u + 2u);
    VelkVNCWnd->cmdDisconnectClick();
}

TEST_F(MainWindowLog, ContextMenuItemShowsTheLogWindow) {
    ASSERT_NE(VelkVNCWnd->mnuToolbar, nullptr);
    ASSERT_NE(VelkVNCWnd->itmLogWindow, nullptr);
    EXPECT_TRUE(VelkVNCWnd->mnuToolbar->actions().contains(VelkVNCWnd->itmLogWindow));
    EXPECT_EQ(VelkVNCWnd->itmLogWindow->text(), QStringLiteral("Log Window"));
    EXPECT_EQ(VelkVNCWnd->itmLogWindow->shortcut(),
              QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::Key_L));
    EXPECT_EQ(VelkVNCWnd->tbrMain->contextMenuPolicy(), Qt::CustomContextMenu);
    VelkVNCWnd->itmLogWindow->trigger();
    EXPECT_TRUE(WaitUntil([] { return VNCLogWnd->isVisible(); }));
}

TEST_F(MainWindowLog, SessionLinesWithoutSecrets) {
    const QString sPassword = QStringLiteral("ui-S3cret");
    TRfbHandshake hs;
    hs.vSecurityTypes = {2};
    hs.sPassword = sPassword.toStdString();
    TScriptedRfbServer Srv(hs);
    VelkVNCWnd->show();
    ASSERT_TRUE(WaitExposed(VelkVNCWnd));
    // Hidden, the log keeps nothing.
    VelkVNCWnd->LogLine(QStringLiteral("dropped"));
    EXPECT_TRUE(VNCLogWnd->txtLog->toPlainText().isEmpty());
    VelkVNCWnd->ShowLogWindow();
    ASSERT_TRUE(WaitUntil([] { return VNCLogWnd->isVisible(); }));

    ASSERT_TRUE(RunConnect(QStringLiteral("127.0.0.1"), Srv.Port(), [=](TVNCPasswordDlg& Dlg) {
        Dlg.txtPassword->setText(sPassword);
        Dlg.cmdOK->click();
    }));
    ASSERT_TRUE(Srv.WaitForHandshake());
    VelkVNCWnd->cmdDisconnectClick();
    // Server text with control characters cannot break a line.
    VelkVNCWnd->LogLine(QStringLiteral("a\x1b[2Jb\nc"));
    Spin(100);

    const QString sText = VNCLogWnd->txtLog->toPlainText();
    for (const QString& sPart :
         {QStringLiteral("] - Connecting to 127.0.0.1:"), QStringLiteral("chosen: 2 (VNC Authentication)"),
          QStringLiteral("Authentication succeeded"), QStringLiteral("Desktop 64x48"),
          QStringLiteral("Encodings announced: "), QStringLiteral("Pixel format asked for: "),
          QStringLiteral("] - Disconnected from 127.0.0.1:"), QStringLiteral("] - a?[2Jb c")})
        EXPECT_TRUE(sText.contains(sPart)) << sText.toStdString() << "\nlacks: " << sPart.toStdString();
    // Lines of the connect thread come before what the window did next.
    EXPECT_LT(sText.indexOf(QStringLiteral("] - Connected to")),
              sText.indexOf(QStringLiteral("] - Encodings")));
    EXPECT_LT(sText.indexOf(QStringLiteral("] - Encodings")),
              sText.indexOf(QStringLiteral("] - Disconnected")));
    EXPECT_FALSE(sText.contains(sPassword));
    EXPECT_FALSE(sText.contains(QStringLiteral("dropped")));
    EXPECT_FALSE(sText.contains(QChar(0x1b)));
}

} // namespace
