// SetEncodings and SetPixelFormat. (stub: being written)
#include "protocol/VNCProto.h"

void StoreUInt32BE(size_t, std::vector<uint8_t>&, uint32_t) {}
bool TVNCProto::SetEncodings() { return false; }
bool TVNCProto::SetPixelFormat() { return false; }
