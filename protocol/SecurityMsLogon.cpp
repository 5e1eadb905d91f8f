#include "protocol/SecurityMsLogon.h"

void AuthenticateMsLogonII(TTCPClient&, const QString&, const QString&) {
    throw ETCPProtocolError("MS-Logon II authentication is not built yet");
}
