// Rendering and the PNG snapshot. (stub: being written)
#include "protocol/VNCProto.h"

bool TVNCProto::RenderFrameBuffer(TViewTarget*) { return true; }
bool TVNCProto::SaveFrameBufToStream(QIODevice&) { return false; }
