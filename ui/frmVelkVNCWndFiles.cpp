// Saved connections of the main window: the toolbar context menu's "Save
// connection…" writes the server and the options the window connects with
// to a .vnc file, which the command line (and the desktop, by its file
// type) opens again.
#include <utility>

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>

#include "settings/ConnectionFile.h"
#include "settings/MoreSettings.h"
#include "settings/RegSettings.h"
#include "ui/frmVNCPasswordDlg.h"
#include "ui/frmVelkVNCWnd.h"

namespace {

// The encodings in the list syntax the command line and the file share.
QString EncodingListText(bool bHextile, bool bRRE, bool bCopyRect, const TProtocolExtensions& Extensions) {
    QStringList vNames;
    const std::pair<bool, const char*> Named[] = {
        {bHextile, "hextile"},
        {bRRE, "rre"},
        {bCopyRect, "copyrect"},
        {Extensions.bZRLE, "zrle"},
        {Extensions.bTight, "tight"},
        {Extensions.bLocalCursor, "cursor"},
        {Extensions.bRemoteResize, "resize"},
        {Extensions.bExtendedMouseButtons, "buttons"},
        {Extensions.bDesktopName, "name"},
    };
    for (const auto& [bOn, szName] : Named)
        if (bOn)
            vNames << QString::fromLatin1(szName);
    if (Extensions.bTight && Extensions.iTightJpegQuality >= 0)
        vNames << QStringLiteral("jpeg=%1").arg(Extensions.iTightJpegQuality);
    return vNames.join(u',');
}

// The server as the command line names it: host::port, an IPv6 address in
// brackets. The port form is never mistaken for a display number.
QString ServerText(const QString& sHost, int iPort) {
    const QString sShown = sHost.contains(u':') ? u'[' + sHost + u']' : sHost;
    return sShown + QStringLiteral("::") + QString::number(iPort);
}

} // namespace

void TVelkVNCWnd::SetUpConnectionFiles() {
    // Added to the toolbar's context menu (CreateToolbarMenu made it).
    itmSaveConnection = mnuToolbar->addAction(tr("Save connection…"));
    itmSaveConnection->setObjectName(QStringLiteral("itmSaveConnection"));
    connect(itmSaveConnection, &QAction::triggered, this,
            [this] { RunGuarded([this] { itmSaveConnectionClick(); }); });
    // Only a server connected to (or last connected to) can be saved.
    connect(mnuToolbar, &QMenu::aboutToShow, this,
            [this] { itmSaveConnection->setEnabled(!FConnection->Host().isEmpty()); });
}

void TVelkVNCWnd::itmSaveConnectionClick() {
    if (FConnection->Host().isEmpty())
        return;
    const QString sFolder =
        FStartup.sConnectionFolder.isEmpty() ? QDir::currentPath() : FStartup.sConnectionFolder;
    QString sName = FConnection->Host();
    sName.replace(u':', u'_').replace(u'/', u'_');
    const QString sPath = QFileDialog::getSaveFileName(
        this, tr("Save connection"), sFolder + u'/' + sName + QStringLiteral(".vnc"),
        tr("VNC connections (*.vnc)"), nullptr, QFileDialog::DontUseNativeDialog);
    if (sPath.isEmpty())
        return;
    const QString sError = SaveConnectionFile(
        sPath.endsWith(QStringLiteral(".vnc"), Qt::CaseInsensitive) ? sPath : sPath + QStringLiteral(".vnc"));
    if (!sError.isEmpty())
        ShowFailure(sError);
}

QString TVelkVNCWnd::SaveConnectionFile(const QString& sPath) {
    TConnectionFile File;
    File.sHost = ServerText(FConnection->Host(), FConnection->Port());
    if (VNCPasswordDlg != nullptr)
        File.sUserName = VNCPasswordDlg->txtUserName->text();
    TConnectionFile::TOptions& Options = File.Options;
    Options.bHasEncodings = true;
    Options.sEncodings = EncodingListText(
        FStartup.bEncodings ? FStartup.bHextile : regSettings->EncHextile(),
        FStartup.bEncodings ? FStartup.bRRE : regSettings->EncRRE(),
        FStartup.bEncodings ? FStartup.bCopyRect : regSettings->EncCopyRect(), ConnectionExtensions());
    Options.sEncryption = QString::fromLatin1(EncryptionModeName(EncryptionForConnect().Mode));
    Options.bViewOnly = ViewOnly();
    Options.bFullScreen = IsFullScreenMode();
    Options.bScaleToFit = ScaleToFit();
    Options.bExtendedClipboard = moreSettings->ExtendedClipboard || FStartup.bExtendedClipboard;
    Options.bReconnect = ReconnectWanted();
    Options.bContinuousUpdates = ConnectionExtensions().bContinuousUpdates;
    Options.bSendWheel = SendWheel();
    const QString sError = File.Write(sPath);
    if (sError.isEmpty())
        LogLine(QStringLiteral("Connection saved to ") + sPath);
    return sError;
}
