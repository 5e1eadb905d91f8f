#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include "ui/StartupOptions.h"

// The command line of the viewer:
//
//   velkvnc [OPTIONS] [SERVER]
//   velkvnc [OPTIONS] --listen [[ADDR:]PORT]
//
// SERVER is host, host:DISPLAY, host::PORT (an IPv6 address in brackets) or
// a vnc://host[:port] URI, or in its place a saved connection (a FILE.vnc,
// also as a file:// URL). Without any argument the viewer starts exactly as
// it always has.
class TCommandLine {
    Q_DECLARE_TR_FUNCTIONS(TCommandLine)

  public:
    static constexpr int kExitUsage = 2;
    // The viewer could not start what was asked (the --listen port is in use).
    static constexpr int kExitFailure = 1;
    static constexpr int kDefaultListenPort = 5500;

    enum class TAction { Run, Help, Version, UsageError };
    struct TResult {
        TAction Action = TAction::UsageError;
        TStartupOptions Options;
        // Where the password comes from, when not from the password dialog:
        // the first line of standard input, or a vncpasswd file.
        bool bPasswordStdin = false;
        QString sPasswordFile;
        // Why the command line was refused (UsageError only): one line.
        QString sError;
        // Lines for standard error that do not stop the start (URI parts
        // that are not used).
        QStringList vWarnings;
        // The connection file named instead of a SERVER, and whether the
        // viewer keeps its files in the user's configuration folder.
        QString sConnectionFile;
        bool bConfigHome = false;
    };

    // vArgs: the arguments after the program name.
    static TResult Parse(const QStringList& vArgs);
    // Fills Result.Options' password from the file or standard input that
    // Parse found, adding a warning when the password file can be read by
    // other users. False, with the reason in Result.sError, when it cannot
    // be read.
    static bool ReadPassword(TResult& Result);
    // Takes the server and options of the connection file Parse found; an
    // option of the command line wins over the file's. A file that cannot be
    // used leaves the viewer without a connection and the reason in
    // Options.sStartupProblem and in a warning.
    static void ReadConnectionFile(TResult& Result);
    // With --xdg-config: the settings file (unless --config names one) and
    // the folder of saved connections are in TConfigHome's folder, which is
    // made when missing. A folder that cannot be written is told the same
    // way; the viewer runs on.
    static void UseConfigHome(TResult& Result);

    // "velkvnc 2.0.1"
    static QString VersionText();
    // The usage text, ending in a line feed.
    static QString HelpText();
};
