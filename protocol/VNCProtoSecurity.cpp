// Security negotiation and authentication. (stub: being written)
#include "protocol/VNCProto.h"

bool ListContains(const std::vector<uint8_t>&, uint8_t) { return false; }
uint8_t ReverseBits(uint8_t b) { return b; }
void EncryptChallengeHalf(const uint8_t*, const uint8_t*, uint8_t*) {}
bool TVNCProto::NegotiateSecurity() { return false; }
void TVNCProto::AuthenticateVNC() {}
void TVNCProto::AuthenticateMD5() {}
void TVNCProto::ObtainPassword() {}
bool TVNCProto::TransportClosed() { return true; }
