// The main window's side of the log: the toolbar's context menu, the
// shortcut that shows the log window, and the lines it hands to the window
// and, with --verbose, to standard error.
#include <cstdio>

#include <QAction>
#include <QDateTime>
#include <QFrame>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QThread>

#include "ui/frmVNCLogWnd.h"
#include "ui/frmVelkVNCWnd.h"

namespace {

constexpr Qt::KeyboardModifiers kLogShortcutModifiers =
    Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;

// Lines come from the server too (desktop name, reason texts): nothing in
// them may steer a terminal.
QString PrintableLine(const QString& sText) {
    QString sLine = sText;
    for (QChar& c : sLine) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\t')
            c = QChar(u' ');
        else if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            c = QChar(u'?');
    }
    return sLine;
}

} // namespace

void TVelkVNCWnd::CreateToolbarMenu() {
    mnuToolbar = new QMenu(this);
    mnuToolbar->setObjectName(QStringLiteral("mnuToolbar"));
    itmLogWindow = mnuToolbar->addAction(tr("Log Window"));
    itmLogWindow->setObjectName(QStringLiteral("itmLogWindow"));
    // Shown in the menu; the window itself reacts to the keys (every other
    // key goes to the server, so no shortcut of Qt's ever fires here).
    itmLogWindow->setShortcut(QKeySequence(kLogShortcutModifiers | Qt::Key_L));
    itmLogWindow->setShortcutContext(Qt::WidgetShortcut);
    itmLogWindow->setShortcutVisibleInContextMenu(true);
    connect(itmLogWindow, &QAction::triggered, this, [this] { ShowLogWindow(); });

    tbrMain->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tbrMain, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& ptPos) { mnuToolbar->popup(tbrMain->mapToGlobal(ptPos)); });
}

bool TVelkVNCWnd::IsLogWindowShortcut(const QKeyEvent& Event) {
    const Qt::KeyboardModifiers Held =
        Event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    return Event.type() == QEvent::KeyPress && Event.key() == Qt::Key_L && Held == kLogShortcutModifiers;
}

void TVelkVNCWnd::ShowLogWindow() {
    if (VNCLogWnd == nullptr)
        return;
    VNCLogWnd->show();
    VNCLogWnd->raise();
    VNCLogWnd->activateWindow();
}

void TVelkVNCWnd::LogLine(const QString& sMsg) {
    if (QThread::currentThread() != thread()) {
        {
            const std::lock_guard<std::mutex> Lock(FLogMutex);
            FPendingLogLines << sMsg;
        }
        QMetaObject::invokeMethod(
            this, [this] { WriteLogLines(nullptr); }, Qt::QueuedConnection);
        return;
    }
    WriteLogLines(&sMsg);
}

void TVelkVNCWnd::WriteLogLines(const QString* pMsg) {
    QStringList vLines;
    {
        const std::lock_guard<std::mutex> Lock(FLogMutex);
        vLines.swap(FPendingLogLines);
    }
    if (pMsg != nullptr)
        vLines << *pMsg;
    for (const QString& sText : vLines) {
        const QString sLine = PrintableLine(sText);
        if (FStartup.bVerbose) {
            const QByteArray sOut =
                TVNCLogWnd::FormatLogLine(QDateTime::currentDateTime(), sLine).toLocal8Bit() + '\n';
            std::fwrite(sOut.constData(), 1, size_t(sOut.size()), stderr);
            std::fflush(stderr);
        }
        if (VNCLogWnd != nullptr)
            VNCLogWnd->LogMsg(sLine);
    }
}
