// "Save connection…" of the toolbar menu: offered once a server is known,
// written in the forms the command line reads back, refused with a reason
// where it cannot be written.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMenu>

#include "ui/MainWindowFixture.h"

namespace {

using namespace uitest;

// Saves the current connection to a file in the test's temporary directory and compares the text,
// and checks when the menu offers this. The server is set on the window's connection first, since
// both the menu item and the file take it from there. SaveConnectionFile() returns an empty string
// on success and otherwise the reason.
class ConnectionFilesMenu : public TFormsTest {
  protected:
    QByteArray Saved(const QString& sHost, int iPort) {
        VelkVNCWnd->Connection().SetServer(sHost, iPort);
        const QString sPath = TempPath(QStringLiteral("saved.vnc"));
        EXPECT_EQ(VelkVNCWnd->SaveConnectionFile(sPath), QString());
        QFile File(sPath);
        return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
    }
};

TEST_F(ConnectionFilesMenu, OfferedOnceAServerIsKnown) {
    QAction* Item = VelkVNCWnd->itmSaveConnection;
    ASSERT_NE(Item, nullptr);
    EXPECT_TRUE(VelkVNCWnd->mnuToolbar->actions().contains(Item));
    EXPECT_EQ(Item->text(), QStringLiteral("Save connection…"));
    // Emitting the signal by hand refreshes the item's enabled state without popping up the menu,
    // so it is needed again after the server changes.
    emit VelkVNCWnd->mnuToolbar->aboutToShow();
    EXPECT_FALSE(Item->isEnabled());
    VelkVNCWnd->Connection().SetServer(QStringLiteral("office"), 5901);
    emit VelkVNCWnd->mnuToolbar->aboutToShow();
    EXPECT_TRUE(Item->isEnabled());
}

TEST_F(ConnectionFilesMenu, ServerIsWrittenInThePortFormAndNoPasswordAtAll) {
    const QByteArray Text = Saved(QStringLiteral("office"), 5901);
    EXPECT_TRUE(Text.startsWith("[Connection]\nHost=office::5901\nUserName=\n\n[Options]\n")) << Text.data();
    EXPECT_TRUE(Text.contains("\nEncryption=off\n"));
    EXPECT_TRUE(Text.contains("\nViewOnly=0\n"));
    EXPECT_FALSE(Text.toLower().contains("password"));
    // An IPv6 address contains colons itself, so brackets keep it apart from the double colon
    // before the port.
    EXPECT_TRUE(Saved(QStringLiteral("2001:db8::5"), 5900).contains("\nHost=[2001:db8::5]::5900\n"));
    EXPECT_TRUE(vMessages.empty());
}

TEST_F(ConnectionFilesMenu, UnwritablePlaceGivesAReason) {
    VelkVNCWnd->Connection().SetServer(QStringLiteral("office"), 5901);
    // A plain file stands where the path below needs a directory, so saved.vnc cannot be created
    // under it.
    QFile Blocker(TempPath(QStringLiteral("blocker")));
    ASSERT_TRUE(Blocker.open(QIODevice::WriteOnly));
    Blocker.close();
    EXPECT_TRUE(VelkVNCWnd->SaveConnectionFile(TempPath(QStringLiteral("blocker/saved.vnc")))
                    .startsWith("Cannot save"));
}

} // namespace
