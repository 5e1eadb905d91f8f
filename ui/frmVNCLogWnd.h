#pragma once

#include <QWidget>

class QDateTime;
class QPlainTextEdit;
class QPushButton;

// A diagnostic window that collects time-stamped text lines. Created hidden
// with the other forms; LogMsg appends only while the window is shown.
class TVNCLogWnd : public QWidget {
    Q_OBJECT
  public:
    explicit TVNCLogWnd(QWidget* parent = nullptr);

    // Appends "[<date time>] - sMsg" as the last line when the window is
    // visible; drops the message otherwise. GUI thread only.
    void LogMsg(const QString& sMsg);
    // One log line for the moment Stamp: the locale's short date, a space and
    // its long time (the time left out at exactly midnight) in brackets,
    // then " - " and sMsg.
    static QString FormatLogLine(const QDateTime& Stamp, const QString& sMsg);

    QPlainTextEdit* txtLog = nullptr;
    QPushButton* cmdClear = nullptr;

  public slots:
    void cmdClearClick();

  protected:
    void resizeEvent(QResizeEvent* event) override;
};

extern TVNCLogWnd* VNCLogWnd;
