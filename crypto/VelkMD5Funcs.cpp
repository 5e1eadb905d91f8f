// RFC 1321 MD5. (stub: being written)
#include "crypto/VelkMD5Funcs.h"

void MD5Init(TMD5Context& Context) { Context = {}; }
void MD5Update(TMD5Context&, const uint8_t*, uint32_t) {}
void MD5Final(TMD5Context& Context, TMD5Digest& Digest) { Digest = {}; Context = {}; }
TMD5Digest MD5String(std::string_view) { return {}; }
