// The main window's toolbar: its command buttons, the three rate boxes, the
// About button at the right edge, and the reflection it casts on the view
// while disconnected.
#include "ui/frmVelkVNCWnd.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>

#include "ui/ReflectionEffect.h"
#include "ui/SvgIcon.h"

namespace {

// The buttons are 57 high and start at y 4, so they end at 61 and leave the same 4 pixels free
// below.
constexpr int kToolbarHeight = 65;
constexpr int kRightToolbarWidth = 76;

} // namespace

// Builds the toolbar from two tables whose rows carry the addresses of the window's member
// pointers, so one loop creates the widgets and stores them in the members. It has to run before
// LayoutToolbar, SetToolbarReflection and the throughput timer, which use these widgets without
// creating them.
void TVelkVNCWnd::CreateToolbar(QWidget* pnlCentral) {
    tbrMain = new QFrame(pnlCentral);
    tbrMain->setObjectName(QStringLiteral("tbrMain"));
    tbrMain->setFixedHeight(kToolbarHeight);
    // The last rate box ends at 476 + 65 = 541, so at the minimum width of 620 the right-hand part
    // starts at 544 and covers none of the boxes.
    tbrMain->setMinimumWidth(544 + kRightToolbarWidth);
    // The window's eventFilter answers a resize of the toolbar with LayoutToolbar, which keeps the
    // About button at the right edge.
    tbrMain->installEventFilter(this);

    const qreal dDpr = devicePixelRatioF();
    struct TButtonDef {
        QToolButton** Button;
        QLabel** Icon;
        QLabel** Caption;
        const char* szButton;
        const char* szIcon;
        const char* szCaption;
        const char* szText;
        const char* szResource;
        void (TVelkVNCWnd::*Handler)();
    };
    // Table order is screen order. The five left buttons start at 8, 72, 136, 200 and 264 and end
    // at 328, just short of the first rate box at 340; a sixth would run into it.
    const TButtonDef Buttons[] = {
        {&cmdConnect, &imgConnect, &lblConnect, "cmdConnect", "imgConnect", "lblConnect",
         QT_TR_NOOP("Connect"), "connect.svg", &TVelkVNCWnd::cmdConnectClick},
        {&cmdDisconnect, &imgDisconnect, &lblDisconnect, "cmdDisconnect", "imgDisconnect", "lblDisconnect",
         QT_TR_NOOP("Disconnect"), "disconnect.svg", &TVelkVNCWnd::cmdDisconnectClick},
        {&cmdSettings, &imgSettings, &lblSettings, "cmdSettings", "imgSettings", "lblSettings",
         QT_TR_NOOP("Settings"), "settings.svg", &TVelkVNCWnd::cmdSettingsClick},
        {&cmdFullScreen, &imgFullScreen, &lblFullScreen, "cmdFullScreen", "imgFullScreen", "lblFullScreen",
         QT_TR_NOOP("Full Screen"), "fullscreen.svg", &TVelkVNCWnd::cmdFullScreenClick},
        {&cmdScreenshot, &imgScreenshot, &lbScreenshot, "cmdScreenshot", "imgScreenshot", "lbScreenshot",
         QT_TR_NOOP("Screenshot"), "screenshot.svg", &TVelkVNCWnd::cmdScreenshotClick},
        {&cmdAbout, &imgAbout, &lblAbout, "cmdAbout", "imgAbout", "lblAbout", QT_TR_NOOP("About"),
         "about.svg", &TVelkVNCWnd::cmdAboutClick},
    };

    // The About button, its icon and its caption share this container, so a single move() shifts
    // all three together.
    layRightToolbar = new QWidget(tbrMain);
    layRightToolbar->setObjectName(QStringLiteral("layRightToolbar"));
    layRightToolbar->resize(kRightToolbarWidth, kToolbarHeight);

    int iLeft = 8;
    for (const TButtonDef& Def : Buttons) {
        // The row is recognised by the member it fills, not by its position in the table. It is
        // placed at x 8 inside the container and does not advance iLeft.
        const bool bRight = Def.Button == &cmdAbout;
        QWidget* pParent = bRight ? layRightToolbar : tbrMain;
        const int x = bRight ? 8 : iLeft;
        QToolButton* Button = new QToolButton(pParent);
        Button->setObjectName(QString::fromLatin1(Def.szButton));
        Button->setGeometry(x, 4, 64, 57);
        // A click must not take the keyboard focus away from the view.
        Button->setFocusPolicy(Qt::NoFocus);
        Button->setToolTip(tr(Def.szText));
        Button->setAccessibleName(tr(Def.szText));
        // Copied because Def refers to a table that is gone once this method returns, while the
        // click comes later.
        const auto Handler = Def.Handler;
        connect(Button, &QToolButton::clicked, this,
                [this, Handler] { RunGuarded([&] { (this->*Handler)(); }); });
        QLabel* Icon =
            MakeSvgIcon(pParent, Def.szIcon, QStringLiteral(":/icons/") + QString::fromLatin1(Def.szResource),
                        QRect(x + 4, 8, 57, 41), dDpr);
        QLabel* Caption = new QLabel(tr(Def.szText), pParent);
        Caption->setObjectName(QString::fromLatin1(Def.szCaption));
        Caption->setProperty("role", QStringLiteral("caption"));
        Caption->setGeometry(x, 40, 65, 17);
        Caption->setAlignment(Qt::AlignCenter);
        // The caption is a sibling created after the button and lies over its lower part; without
        // this, clicks on the text would not reach the button.
        Caption->setAttribute(Qt::WA_TransparentForMouseEvents);
        *Def.Button = Button;
        *Def.Icon = Icon;
        *Def.Caption = Caption;
        if (!bRight)
            iLeft += 64;
    }

    struct TRateDef {
        QFrame** Box;
        QLabel** Title;
        QLabel** Value;
        const char* szBox;
        const char* szTitle;
        const char* szValue;
        const char* szTitleText;
        const char* szValueText;
        int x;
    };
    // The boxes are 65 wide and 68 apart, which leaves a gap of 3. The texts given here stand
    // until tmrThroughputTimer writes the first measured rates.
    const TRateDef Rates[] = {
        {&Rectangle1, &lblSendRate, &lblSendBPS, "Rectangle1", "lblSendRate", "lblSendBPS",
         QT_TR_NOOP("Send Rate:"), QT_TR_NOOP("0 B/s"), 340},
        {&Rectangle2, &lblRecvRate, &lblRecvBPS, "Rectangle2", "lblRecvRate", "lblRecvBPS",
         QT_TR_NOOP("Recv Rate:"), QT_TR_NOOP("0 B/s"), 408},
        {&Rectangle3, &lblFrameRate, &lblRecvFPS, "Rectangle3", "lblFrameRate", "lblRecvFPS",
         QT_TR_NOOP("Frame Rate"), QT_TR_NOOP("0 FPS"), 476},
    };
    for (const TRateDef& Def : Rates) {
        // Box, title and value are siblings in toolbar coordinates. The box is created first so
        // that the labels are stacked above it; title (20 to 35) and value (36 to 51) both fit
        // within its 16 to 53.
        QFrame* Box = new QFrame(tbrMain);
        Box->setObjectName(QString::fromLatin1(Def.szBox));
        Box->setProperty("role", QStringLiteral("rateBox"));
        Box->setGeometry(Def.x, 16, 65, 37);
        QLabel* Title = new QLabel(tr(Def.szTitleText), tbrMain);
        Title->setObjectName(QString::fromLatin1(Def.szTitle));
        Title->setProperty("role", QStringLiteral("rateTitle"));
        Title->setGeometry(Def.x, 20, 65, 15);
        Title->setAlignment(Qt::AlignCenter);
        QLabel* Value = new QLabel(tr(Def.szValueText), tbrMain);
        Value->setObjectName(QString::fromLatin1(Def.szValue));
        Value->setProperty("role", QStringLiteral("rateValue"));
        Value->setGeometry(Def.x, 36, 65, 15);
        Value->setAlignment(Qt::AlignCenter);
        *Def.Box = Box;
        *Def.Title = Title;
        *Def.Value = Value;
    }

    fxToolbarReflection = new TReflectionEffect(tbrMain);
    fxToolbarReflection->setObjectName(QStringLiteral("fxToolbarReflection"));
    fxToolbarReflection->SetOpacity(0.5);
    fxToolbarReflection->SetOffset(0.0);
    fxToolbarReflection->SetLength(0.5);
    // The toolbar takes ownership of the effect, and would delete it if another effect were set in
    // its place.
    tbrMain->setGraphicsEffect(fxToolbarReflection);
}

// With a toolbar 1000 wide the container moves to x 924, and the About button inside it covers 932
// to 996. The null check covers a resize that arrives before the container exists.
void TVelkVNCWnd::LayoutToolbar() {
    if (layRightToolbar != nullptr)
        layRightToolbar->move(tbrMain->width() - kRightToolbarWidth, 0);
}

void TVelkVNCWnd::SetToolbarReflection(bool bOn) {
    fxToolbarReflection->setEnabled(bOn);
    // The reflection lies over the top of the view, outside the toolbar.
    sbxClient->viewport()->update();
}

// The effect's own enabled flag is the only record of this state, so there is no second copy to
// keep in step.
bool TVelkVNCWnd::ToolbarReflectionOn() const {
    return fxToolbarReflection->isEnabled();
}
