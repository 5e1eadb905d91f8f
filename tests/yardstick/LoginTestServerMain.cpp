// velk_login_test_server: one of the scripted login servers of
// tests/support/LoginTestServers.h on a port of 127.0.0.1, for a client
// that is not ours (tools/check-login-servers.sh runs libvncclient against
// it). Serves one connection and exits.
//
//   velk_login_test_server ard|mslogon [--user U] [--password P]
//                          [--version "RFB 003.889"] [--wait-ms N]
//
// Prints "port N" once it listens, and at the end one line telling what the
// client sent and how the login went. Exit status: 0 when the login was
// accepted and the frame sent, 1 when the login was refused, 2 otherwise.
#include <cstdio>
#include <cstring>
#include <string>

#include "support/LoginTestServers.h"

int main(int argc, char** argv) {
    if (argc < 2 || (std::strcmp(argv[1], "ard") != 0 && std::strcmp(argv[1], "mslogon") != 0)) {
        std::fprintf(stderr,
                     "usage: %s ard|mslogon [--user U] [--password P] [--version LINE] [--wait-ms N]\n",
                     argv[0]);
        return 2;
    }
    TLoginServerOptions Options;
    Options.Kind = std::strcmp(argv[1], "ard") == 0 ? TLoginKind::Ard : TLoginKind::MsLogonII;
    int iWaitMS = 30000;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string sOption = argv[i];
        const std::string sValue = argv[i + 1];
        if (sOption == "--user")
            Options.sUser = sValue;
        else if (sOption == "--password")
            Options.sPassword = sValue;
        else if (sOption == "--version")
            Options.sVersionLine = sValue + "\n";
        else if (sOption == "--wait-ms")
            iWaitMS = std::stoi(sValue);
        else {
            std::fprintf(stderr, "unknown option %s\n", sOption.c_str());
            return 2;
        }
    }
    TLoginTestServer Server(Options);
    std::printf("port %u\n", unsigned(Server.Port()));
    std::fflush(stdout);
    if (!Server.WaitForEnd(iWaitMS)) {
        std::printf("no connection served to its end within %d ms\n", iWaitMS);
        return 2;
    }
    const TLoginServerRecord Record = Server.Record();
    std::printf("client version \"%s\", type %d, user \"%s\", password \"%s\": login %s, update %s%s%s\n",
                Record.sClientVersion.c_str(), Record.iChosenType, Record.sUser.c_str(),
                Record.sPassword.c_str(),
                !Record.bLoginReceived  ? "not received"
                : Record.bLoginAccepted ? "accepted"
                                        : "refused",
                Record.bUpdateSent ? "sent" : "not sent",
                Record.sError.empty() ? "" : ", error: ", Record.sError.c_str());
    if (Record.bLoginAccepted && Record.bUpdateSent && Record.sError.empty())
        return 0;
    return Record.bLoginReceived && !Record.bLoginAccepted ? 1 : 2;
}
