// Reading a password from standard input.
#include "platform/StdinPassword.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>

#include <QStringDecoder>

#include <termios.h>
#include <unistd.h>

namespace {

// The terminal settings before echo was turned off; read by a signal
// handler, so they are set up before the flag that publishes them.
struct termios SavedTerminal;
volatile sig_atomic_t bEchoOff = 0;

} // namespace

void TStdinPassword::RestoreTerminal() {
    if (bEchoOff) {
        tcsetattr(STDIN_FILENO, TCSANOW, &SavedTerminal);
        bEchoOff = 0;
    }
}

std::optional<QString> TStdinPassword::ReadLine() {
    const bool bTerminal = isatty(STDIN_FILENO) == 1;
    if (bTerminal) {
        static const char sPrompt[] = "Password: ";
        (void)!write(STDERR_FILENO, sPrompt, sizeof sPrompt - 1);
        if (tcgetattr(STDIN_FILENO, &SavedTerminal) == 0) {
            struct termios Quiet = SavedTerminal;
            Quiet.c_lflag &= ~tcflag_t(ECHO);
            bEchoOff = 1;
            tcsetattr(STDIN_FILENO, TCSANOW, &Quiet);
        }
    }

    // Byte by byte with read(2), so that nothing after the line is taken
    // from standard input.
    std::string sLine;
    bool bAny = false;
    for (;;) {
        char c = 0;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bAny = true;
        if (c == '\n')
            break;
        if (sLine.size() < size_t(kMaxLength))
            sLine.push_back(c);
    }
    if (bTerminal) {
        RestoreTerminal();
        (void)!write(STDERR_FILENO, "\n", 1);
    }
    if (!bAny)
        return std::nullopt;
    if (!sLine.empty() && sLine.back() == '\r')
        sLine.pop_back();
    // UTF-8 as terminals send it; bytes that are not UTF-8 are taken as
    // Latin-1, the 8-bit code page the password's key bytes come from.
    QStringDecoder Utf8(QStringDecoder::Utf8);
    QString sPassword = Utf8(QByteArrayView(sLine.data(), qsizetype(sLine.size())));
    if (Utf8.hasError())
        sPassword = QString::fromLatin1(sLine.data(), qsizetype(sLine.size()));
    // Do not leave the password lying in freed memory longer than needed.
    std::fill(sLine.begin(), sLine.end(), '\0');
    return sPassword;
}
