// FramebufferUpdate and the rectangle decoders. (stub: being written)
#include "protocol/VNCProto.h"

void TVNCProto::SetPaletteEntry(int, TAlphaColor) {}
void TVNCProto::ReadFrameBufferUpdate() {}
