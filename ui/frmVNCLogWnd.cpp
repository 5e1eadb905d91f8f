#include "ui/frmVNCLogWnd.h"

#include <QDateTime>
#include <QPlainTextEdit>
#include <QPushButton>

TVNCLogWnd* VNCLogWnd = nullptr;

TVNCLogWnd::TVNCLogWnd(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("VNC Log Window"));
    resize(600, 400);
}

void TVNCLogWnd::LogMsg(const QString&) {}

QString TVNCLogWnd::FormatLogLine(const QDateTime&, const QString& sMsg) { return sMsg; }

void TVNCLogWnd::cmdClearClick() {}

void TVNCLogWnd::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }
