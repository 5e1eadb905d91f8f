// Program entry of Velk VNC Viewer: the command line, the six forms, then
// the message loop, which ends when the main window closes.
#include <cstdio>
#include <optional>

#include <malloc.h>

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>

#include "app/CommandLine.h"
#include "ui/AppForms.h"
#include "ui/AppTranslations.h"
#include "ui/frmVelkVNCWnd.h"

namespace {

void PrintLine(std::FILE* Stream, const QString& sText) {
    std::fprintf(Stream, "%s\n", sText.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char* argv[]) {
    // Frames, receive blocks and TLS records of a megabyte and more come and
    // go with every connection, each on the thread that makes it. A fixed
    // threshold keeps them mapped on their own and returned when freed;
    // glibc's moving one would soon serve them from the heaps of those
    // threads, which keep what they once held, and the resident size would
    // climb a frame at a time over reconnects.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // The command line is read before Qt sees it, so that a bad one is
    // refused, and --help and --version answered, without a display. A core
    // application, which needs none, carries the user's language meanwhile.
    std::optional<QCoreApplication> Early(std::in_place, argc, argv);
    TAppTranslations Texts;
    Texts.Install();
    QStringList vArgs;
    for (int i = 1; i < argc; ++i)
        vArgs << QString::fromLocal8Bit(argv[i]);
    TCommandLine::TResult Args = TCommandLine::Parse(vArgs);
    switch (Args.Action) {
    case TCommandLine::TAction::Help:
        std::fputs(TCommandLine::HelpText().toLocal8Bit().constData(), stdout);
        return 0;
    case TCommandLine::TAction::Version:
        PrintLine(stdout, TCommandLine::VersionText());
        return 0;
    case TCommandLine::TAction::UsageError:
        PrintLine(stderr, QStringLiteral("velkvnc: ") + Args.sError);
        return TCommandLine::kExitUsage;
    case TCommandLine::TAction::Run:
        break;
    }
    const bool bPasswordRead = TCommandLine::ReadPassword(Args);
    TCommandLine::UseConfigHome(Args);
    TCommandLine::ReadConnectionFile(Args);
    for (const QString& sWarning : Args.vWarnings)
        PrintLine(stderr, QStringLiteral("velkvnc: ") + sWarning);
    if (!bPasswordRead) {
        PrintLine(stderr, QStringLiteral("velkvnc: ") + Args.sError);
        return TCommandLine::kExitUsage;
    }

    Early.reset();
    QApplication App(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velk VNC Viewer"));
    Texts.InstallAgain();
    ApplyAppStyle(App);
    CreateAppForms(Args.Options);
    Args.Options.sPassword.fill(QChar(0));
    Args.Options.sPassword.clear();
    if (Args.Options.bListen) {
        const QString sError =
            VelkVNCWnd->StartListening(Args.Options.sListenAddress, Args.Options.iListenPort);
        if (!sError.isEmpty()) {
            PrintLine(stderr, QStringLiteral("velkvnc: ") + sError);
            FreeAppForms();
            return TCommandLine::kExitFailure;
        }
    }
    VelkVNCWnd->show();
    // The connection of the command line is made from the running loop, as
    // a click on Connect would be.
    const TStartupOptions& Startup = Args.Options;
    if (Startup.bConnect || Startup.bFullScreen || !Startup.vStartupNotes.isEmpty() ||
        !Startup.sStartupProblem.isEmpty())
        QMetaObject::invokeMethod(
            VelkVNCWnd, [] { VelkVNCWnd->RunStartupOptions(); }, Qt::QueuedConnection);
    const int iExitCode = App.exec();
    FreeAppForms();
    return iExitCode;
}
