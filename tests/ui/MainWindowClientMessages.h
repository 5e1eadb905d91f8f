#pragma once

// Splits what the viewer sent after the handshake into RFB client messages,
// and drives the connect command of the main window through its dialogs.

#include <cstdint>
#include <functional>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "MainWindowFixture.h"
#include "support/ScriptedRfbServer.h"
#include "ui/frmConnectDlg.h"
#include "ui/frmVNCPasswordDlg.h"

namespace uitest {

struct TClientMsg {
    uint8_t iType = 0;
    TRfbBytes vBytes; // the whole message

    uint32_t Keysym() const { // KeyEvent
        return (uint32_t(vBytes[4]) << 24) | (uint32_t(vBytes[5]) << 16) | (uint32_t(vBytes[6]) << 8) |
               vBytes[7];
    }
    bool Down() const { return vBytes[1] != 0; }           // KeyEvent
    uint8_t Mask() const { return vBytes[1]; }             // PointerEvent
    int X() const { return (vBytes[2] << 8) | vBytes[3]; } // PointerEvent
    int Y() const { return (vBytes[4] << 8) | vBytes[5]; } // PointerEvent
    // PointerEvent: the extra byte of the ExtendedMouseButtons form (back 1,
    // forward 2), 0 for the basic form.
    uint8_t Extra() const { return vBytes.size() == 7 ? vBytes[6] : 0; }
    // QEMU Extended Key Event (type 255, submessage 0): the down flag and
    // the XT scan code; Keysym() reads its keysym.
    bool QemuDown() const { return vBytes[3] != 0; }
    uint32_t Keycode() const {
        return (uint32_t(vBytes[8]) << 24) | (uint32_t(vBytes[9]) << 16) | (uint32_t(vBytes[10]) << 8) |
               vBytes[11];
    }
};

// The complete messages of v in order; a cut-off message at the end is left
// out. bExtendedPointer: the server confirmed ExtendedMouseButtons, so a
// PointerEvent whose mask has bit 7 set is one byte longer.
inline std::vector<TClientMsg> ParseClientMessages(const TRfbBytes& v, bool bExtendedPointer = false) {
    std::vector<TClientMsg> vMsgs;
    size_t i = 0;
    while (i < v.size()) {
        size_t iLen = 0;
        switch (v[i]) {
        case 0:
            iLen = 20;
            break; // SetPixelFormat
        case 2:    // SetEncodings
            if (i + 4 > v.size())
                return vMsgs;
            iLen = 4 + 4 * ((size_t(v[i + 2]) << 8) | v[i + 3]);
            break;
        case 3:
            iLen = 10;
            break; // FramebufferUpdateRequest
        case 4:
            iLen = 8;
            break; // KeyEvent
        case 5:    // PointerEvent
            if (i + 2 > v.size())
                return vMsgs;
            iLen = bExtendedPointer && (v[i + 1] & 0x80) ? 7 : 6;
            break;
        case 251: // SetDesktopSize
            if (i + 8 > v.size())
                return vMsgs;
            iLen = 8 + 16 * size_t(v[i + 6]);
            break;
        case 6: // ClientCutText
            if (i + 8 > v.size())
                return vMsgs;
            iLen = 8 +
                   ((size_t(v[i + 4]) << 24) | (size_t(v[i + 5]) << 16) | (size_t(v[i + 6]) << 8) | v[i + 7]);
            break;
        case 255: // QEMU client message: the Extended Key Event
            iLen = 12;
            break;
        default:
            ADD_FAILURE() << "unknown client message type " << int(v[i]) << " at " << i;
            return vMsgs;
        }
        if (i + iLen > v.size())
            break;
        vMsgs.push_back({v[i], TRfbBytes(v.begin() + long(i), v.begin() + long(i + iLen))});
        i += iLen;
    }
    return vMsgs;
}

// Only the messages of one type.
inline std::vector<TClientMsg> MessagesOfType(const TRfbBytes& v, uint8_t iType,
                                              bool bExtendedPointer = false) {
    std::vector<TClientMsg> vOut;
    for (TClientMsg& m : ParseClientMessages(v, bExtendedPointer))
        if (m.iType == iType)
            vOut.push_back(std::move(m));
    return vOut;
}

// Runs the main window's Connect command: the connect dialog gets sHost and
// iPort typed and OK; when OnPassword is given it runs on the password
// dialog once that is open. Returns whether the connect dialog was seen.
inline bool RunConnect(const QString& sHost, int iPort,
                       std::function<void(TVNCPasswordDlg&)> OnPassword = {}) {
    auto pbSeen = WhenModal(ConnectDlg, [=](QWidget*) {
        ConnectDlg->txtServer->setText(sHost);
        ConnectDlg->txtPort->setText(QString::number(iPort));
        ConnectDlg->cmdOK->click();
    });
    if (OnPassword)
        WhenModal(VNCPasswordDlg, [=](QWidget*) { OnPassword(*VNCPasswordDlg); });
    VelkVNCWnd->cmdConnectClick();
    return *pbSeen;
}

// Connect with the password dialog answered by sPassword; false when the
// dialog did not open.
inline bool ConnectTypingPassword(const QString& sHost, int iPort, const QString& sPassword) {
    bool bAsked = false;
    EXPECT_TRUE(RunConnect(sHost, iPort, [&](TVNCPasswordDlg& Dlg) {
        bAsked = true;
        Dlg.txtPassword->setText(sPassword);
        Dlg.cmdOK->click();
    }));
    return bAsked;
}

// A server that takes the VNC password sPassword, "Authentication failed"
// to any other.
inline TRfbHandshake VncPasswordHandshake(const std::string& sPassword) {
    TRfbHandshake hs;
    hs.vSecurityTypes = {2};
    hs.sPassword = sPassword;
    hs.sReason = "Authentication failed";
    return hs;
}

// Counts the openings of the password dialog while it lives, cancelling
// each: for connects that must ask nothing (a watch that never fires would
// outlive the connect, unlike this one).
class TUnwantedPrompt : public QObject {
  public:
    TUnwantedPrompt() { VNCPasswordDlg->installEventFilter(this); }
    ~TUnwantedPrompt() override { VNCPasswordDlg->removeEventFilter(this); }
    TUnwantedPrompt(const TUnwantedPrompt&) = delete;
    TUnwantedPrompt& operator=(const TUnwantedPrompt&) = delete;
    int iOpened = 0;

  protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
        if (pEvent->type() == QEvent::Show) {
            ++iOpened;
            QTimer::singleShot(0, VNCPasswordDlg, &QDialog::reject);
        }
        return QObject::eventFilter(pWatched, pEvent);
    }
};

// Connect expecting no question; the number of times the dialog opened.
inline int ConnectUnasked(const QString& sHost, int iPort) {
    TUnwantedPrompt Prompt;
    EXPECT_TRUE(RunConnect(sHost, iPort));
    return Prompt.iOpened;
}

// Clicks the button named sButton of the message box named sBox as soon as
// that box is the active modal widget; *pText gets the box's text and, when
// given, *pTitle its title. The watch ends with the click or after 15 s;
// a caller whose strings go before either deletes the returned timer.
inline QPointer<QTimer> WhenBoxShows(const QString& sBox, const QString& sButton, QString* pText,
                                     QString* pTitle = nullptr) {
    auto* Poll = new QTimer();
    Poll->setInterval(10);
    QObject::connect(Poll, &QTimer::timeout, Poll, [=] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (Box == nullptr || Box->objectName() != sBox || !Box->isVisible())
            return;
        Poll->stop();
        Poll->deleteLater();
        *pText = Box->text();
        if (pTitle)
            *pTitle = Box->windowTitle();
        Box->findChild<QPushButton*>(sButton)->click();
    });
    Poll->start();
    QTimer::singleShot(15000, Poll, [Poll] { Poll->deleteLater(); });
    return Poll;
}

} // namespace uitest
