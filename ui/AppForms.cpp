/*
 * Gives the application its dark look and manages the lifetime of its forms through global
 * pointers. Creation and release mirror each other around the main window, which is the parent of
 * the four dialogs. Qt needs the QApplication to exist before the first form is made and until the
 * last is freed. Creation overwrites the globals without looking at them, so forms made earlier
 * have to be freed first.
 */
#include "ui/AppForms.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QStyleFactory>

#include "ui/StartupOptions.h"
#include "ui/frmAboutDlg.h"
#include "ui/frmConnectDlg.h"
#include "ui/frmSettingsDlg.h"
#include "ui/frmVNCLogWnd.h"
#include "ui/frmVNCPasswordDlg.h"
#include "ui/frmVelkVNCWnd.h"

namespace {

// Where two rules of equal weight match, the later one wins, so order matters: a pressed button
// that is also hovered takes the flat pressed colour, and a focused default button gets the
// lighter focus border.
const char* const kAppStyleSheet = R"(
QToolTip {
    color: #e8eef5; background: #2b323c; border: 1px solid #4d5a6b; padding: 2px 4px;
}
QDialog QPushButton {
    color: #e8eef5;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4a5566, stop:1 #363e4a);
    border: 1px solid #1c2127;
    border-radius: 4px;
    padding: 0 8px;
}
QDialog QPushButton:hover {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #56647a, stop:1 #3e4856);
}
QDialog QPushButton:pressed { background: #2b323c; }
QDialog QPushButton:default { border: 1px solid #4f8fd6; }
QDialog QPushButton:focus { border: 1px solid #7fb2ea; }
QLineEdit {
    color: #f2f6fa;
    background: #1b2026;
    border: 1px solid #4a5566;
    border-radius: 4px;
    padding: 0 4px;
    selection-background-color: #2f6db3;
}
QLineEdit:focus { border: 1px solid #4f8fd6; }
QListWidget {
    color: #e8eef5;
    background: #1b2026;
    border: 1px solid #4a5566;
    border-radius: 4px;
    outline: none;
}
QListWidget::item:selected { background: #2f6db3; color: #ffffff; }
QListWidget::item:hover:!selected { background: #2a3139; }
QMenu { color: #e8eef5; background: #2b323c; border: 1px solid #4d5a6b; }
QMenu::item { padding: 3px 18px; }
QMenu::item:selected { background: #2f6db3; }
)";

QPalette DarkPalette() {
    QPalette Pal;
    // Several of these colours are repeated as hex in the style sheet, such as clBase as #1b2026
    // and clHighlight as #2f6db3; change both together.
    const QColor clWindow(0x2b, 0x30, 0x37);
    const QColor clBase(0x1b, 0x20, 0x26);
    const QColor clText(0xe8, 0xee, 0xf5);
    const QColor clHighlight(0x2f, 0x6d, 0xb3);
    const QColor clDisabled(0x7a, 0x84, 0x90);
    Pal.setColor(QPalette::Window, clWindow);
    Pal.setColor(QPalette::WindowText, clText);
    Pal.setColor(QPalette::Base, clBase);
    Pal.setColor(QPalette::AlternateBase, clWindow);
    Pal.setColor(QPalette::ToolTipBase, QColor(0x2b, 0x32, 0x3c));
    Pal.setColor(QPalette::ToolTipText, clText);
    Pal.setColor(QPalette::PlaceholderText, clDisabled);
    Pal.setColor(QPalette::Text, clText);
    Pal.setColor(QPalette::Button, QColor(0x3a, 0x42, 0x4e));
    Pal.setColor(QPalette::ButtonText, clText);
    Pal.setColor(QPalette::BrightText, QColor(0xff, 0x6b, 0x6b));
    Pal.setColor(QPalette::Light, QColor(0x4a, 0x55, 0x66));
    Pal.setColor(QPalette::Midlight, QColor(0x40, 0x49, 0x56));
    Pal.setColor(QPalette::Mid, QColor(0x30, 0x36, 0x3f));
    Pal.setColor(QPalette::Dark, QColor(0x1c, 0x21, 0x27));
    Pal.setColor(QPalette::Shadow, QColor(0x0c, 0x0e, 0x11));
    Pal.setColor(QPalette::Highlight, clHighlight);
    Pal.setColor(QPalette::HighlightedText, Qt::white);
    Pal.setColor(QPalette::Link, QColor(0x7f, 0xb2, 0xea));
    Pal.setColor(QPalette::LinkVisited, QColor(0xb0, 0x9a, 0xe8));
    // setColor without a group writes the active, inactive and disabled groups alike, so this
    // override must follow the calls above or they would undo it.
    for (const QPalette::ColorRole Role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        Pal.setColor(QPalette::Disabled, Role, clDisabled);
    return Pal;
}

} // namespace

void ApplyAppStyle(QApplication& App) {
    // create returns null for a style Qt does not have; the current style then stays and the rest
    // still applies.
    if (QStyle* Fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        App.setStyle(Fusion);
    App.setPalette(DarkPalette());
    // The forms have fixed sizes laid out for a compact sans-serif face of
    // Arial's proportions; the wider DejaVu Sans comes last.
    QFont fntApp = App.font();
    fntApp.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial"),
                        QStringLiteral("Helvetica"), QStringLiteral("Nimbus Sans"),
                        QStringLiteral("DejaVu Sans")});
    // A size in pixels, unlike one in points, does not grow with the screen's logical DPI, so
    // texts keep fitting the fixed layouts.
    fntApp.setPixelSize(12);
    App.setFont(fntApp);
    App.setStyleSheet(QString::fromLatin1(kAppStyleSheet));
}

void CreateAppForms() {
    CreateAppForms(TStartupOptions());
}

void CreateAppForms(const TStartupOptions& Startup) {
    // Comes first because the dialogs below take this pointer as their parent.
    VelkVNCWnd = new TVelkVNCWnd(Startup);
    ConnectDlg = new TConnectDlg(VelkVNCWnd);
    // A window of its own, not a child of the main window.
    VNCLogWnd = new TVNCLogWnd();
    VNCPasswordDlg = new TVNCPasswordDlg(VelkVNCWnd);
    SettingsDlg = new TSettingsDlg(VelkVNCWnd);
    AboutDlg = new TAboutDlg(VelkVNCWnd);
}

// Deleting a child widget detaches it from its parent, so the main window does not free the
// dialogs again. Were it deleted first, it would take them along and leave their globals dangling.
// A second call only deletes null pointers.
void FreeAppForms() {
    delete AboutDlg;
    AboutDlg = nullptr;
    delete SettingsDlg;
    SettingsDlg = nullptr;
    delete VNCPasswordDlg;
    VNCPasswordDlg = nullptr;
    delete VNCLogWnd;
    VNCLogWnd = nullptr;
    delete ConnectDlg;
    ConnectDlg = nullptr;
    // The other five globals are already null here, so nothing run by the main window's destructor
    // may rely on them.
    TVelkVNCWnd* Wnd = VelkVNCWnd;
    delete Wnd; // its destructor clears VelkVNCWnd
    VelkVNCWnd = nullptr;
}
