#include "protocol/SecurityArd.h"

void AuthenticateArd(TTCPClient&, const QString&, const QString&) {
    throw ETCPProtocolError("Apple Remote Desktop authentication is not built yet");
}
