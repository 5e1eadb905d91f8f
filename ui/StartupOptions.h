#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "session/VNCConnection.h"

// What the command line asks of the main window for this run. The defaults
// are a start without arguments: the settings file in the working
// directory, no connection until the user asks for one.
struct TStartupOptions {
    // The settings file; empty for the default "./VelkVNC.ini".
    QString sSettingsPath;
    // Connect at once to sHost:iPort, as if the connect dialog had been
    // confirmed with them.
    bool bConnect = false;
    QString sHost;
    int iPort = 5900;
    // The password for that connection, when one was given; the password
    // dialog is not shown then. Held only until it is handed to the
    // connection object.
    bool bHasPassword = false;
    QString sPassword;
    bool bFullScreen = false;
    // Nothing is sent from the keyboard, the pointer or the clipboard.
    bool bViewOnly = false;
    // Encryption for this run (--encryption); unset: the preference.
    std::optional<TEncryptionMode> Encryption;
    // Frames per second for this run (1 to 50), or 0 for the preference.
    int iFPS = 0;

    // The lines of the log window also go to standard error.
    bool bVerbose = false;

    // Lines for the log window at the start: what a connection file held
    // that was not used.
    QStringList vStartupNotes;
    // Told in a message box once the window shows (a connection file that
    // could not be read, a preferences folder that cannot be written).
    QString sStartupProblem;
    // The user name of a connection file, for the password dialog.
    QString sUserName;
    // Where "Save connection…" proposes to save; empty: the working directory.
    QString sConnectionFolder;

    // Every connection of this run goes through an SSH tunnel from this
    // gateway.
    std::optional<TSshGateway> Via;
    // Opt-in comforts switched on for this run, whatever the preferences
    // say: UTF-8 clipboard text through the Extended Clipboard extension,
    // the frame scaled to fit the view, and a connection the server ends
    // tried again with back-off.
    bool bExtendedClipboard = false;
    bool bScaleToFit = false;
    bool bReconnect = false;
    // The server sends changes as they happen (continuous updates).
    bool bContinuousUpdates = false;
    // The encodings of this run, in place of the preferences: the basic
    // ones and the extensions named (Tight's compression level stays the
    // preference's).
    bool bEncodings = false;
    bool bCopyRect = false;
    bool bRRE = false;
    bool bHextile = false;
    TProtocolExtensions Extensions;
    // The remote desktop takes the view's size in this run (--remote-resize),
    // and full-screen mode spans every monitor (--all-monitors), whatever
    // the preferences say.
    bool bResizeRemoteToWindow = false;
    bool bAllMonitors = false;
    // Wheel turns go to the server in this run, whatever the preference.
    bool bSendWheel = false;
    // Keys go out as raw key codes in this run (--raw-keys), whatever the
    // preference.
    bool bRawKeyCodes = false;
    // Wait for servers that call the viewer (--listen), on sListenAddress
    // (empty: every address) and iListenPort, instead of connecting.
    bool bListen = false;
    QString sListenAddress;
    int iListenPort = 5500;
};
