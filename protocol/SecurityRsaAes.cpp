#include "protocol/SecurityRsaAes.h"

TRsaAesHandshake::TRsaAesHandshake(TTCPClient& Transport, uint8_t iType, const TEncryption& Encryption,
                                   std::string sHost, uint16_t iPort)
    : FTransport(Transport), FType(iType), FEncryption(Encryption), FHost(std::move(sHost)), FPort(iPort) {}

TRsaAesHandshake::~TRsaAesHandshake() = default;

bool TRsaAesHandshake::Run(const TCredentialsFunc&) {
    throw ETCPProtocolError("RSA-AES authentication is not built yet");
}
