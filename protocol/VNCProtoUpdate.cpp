// The update cycle and the small server messages. (stub: being written)
#include "protocol/VNCProto.h"

bool TVNCProto::UpdateFrameBuffer(int, int, int, int, bool) { return false; }
bool TVNCProto::ReadColorMapEntries() { return false; }
bool TVNCProto::ReadBell() { return true; }
bool TVNCProto::ReadServerCutText() { return false; }
