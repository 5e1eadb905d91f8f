#include "ui/frmVNCLogWnd.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextCursor>

TVNCLogWnd* VNCLogWnd = nullptr;

namespace {
constexpr int kClientWidth = 600;
constexpr int kClientHeight = 400;
constexpr int kClearWidth = 80;
constexpr int kClearHeight = 25;
// cmdClear sits 8 units from the top and 12 from the right edge (508,8 in
// the 600-wide window) and keeps that place when the window is resized.
constexpr int kClearTop = 8;
constexpr int kClearRightGap = kClientWidth - 508 - kClearWidth;
} // namespace

TVNCLogWnd::TVNCLogWnd(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("VNCLogWnd"));
    setWindowTitle(tr("VNC Log Window"));

    txtLog = new QPlainTextEdit(this);
    txtLog->setObjectName(QStringLiteral("txtLog"));
    txtLog->setReadOnly(true);
    // Read-only, yet the caret still marks the newest line and can select.
    txtLog->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    txtLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    cmdClear = new QPushButton(tr("Clear"), this);
    cmdClear->setObjectName(QStringLiteral("cmdClear"));
    cmdClear->resize(kClearWidth, kClearHeight);
    cmdClear->raise(); // lies over the top right of the text box
    connect(cmdClear, &QPushButton::clicked, this, &TVNCLogWnd::cmdClearClick);

    resize(kClientWidth, kClientHeight);
}

QString TVNCLogWnd::FormatLogLine(const QDateTime& Stamp, const QString& sMsg) {
    // The general date-time format: short date, and the long time unless the
    // moment is exactly midnight.
    const QLocale Locale;
    QString sStamp = Locale.toString(Stamp.date(), QLocale::ShortFormat);
    if (Stamp.time() != QTime(0, 0))
        sStamp += QLatin1Char(' ') + Locale.toString(Stamp.time(), QLocale::LongFormat);
    return QLatin1Char('[') + sStamp + QStringLiteral("] - ") + sMsg;
}

void TVNCLogWnd::LogMsg(const QString& sMsg) {
    // Nobody reads a hidden log; messages are dropped, not kept for later.
    if (!isVisible())
        return;
    txtLog->appendPlainText(FormatLogLine(QDateTime::currentDateTime(), sMsg));
    QTextCursor Caret = txtLog->textCursor();
    Caret.movePosition(QTextCursor::End);
    txtLog->setTextCursor(Caret);
    txtLog->ensureCursorVisible();
}

void TVNCLogWnd::cmdClearClick() {
    txtLog->clear();
}

void TVNCLogWnd::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    txtLog->setGeometry(rect());
    cmdClear->move(width() - kClearRightGap - kClearWidth, kClearTop);
}
