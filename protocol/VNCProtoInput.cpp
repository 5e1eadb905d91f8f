// Key, pointer and clipboard messages. (stub: being written)
#include "protocol/VNCProto.h"

bool TVNCProto::KeyEvent(uint16_t, TShiftState, char16_t, bool) { return false; }
bool TVNCProto::PointerEvent(uint8_t, int, int) { return false; }
void TVNCProto::SetCopyBuffer(const QString& Value) { FCopyBuffer = Value; }
