// Placeholder for the picture loader until it lands: the palette stays black.
#include "picture/picture.h"

uint8_t Palette[768] = {};
RowSinkProcedure RowSink = nullptr;

int16_t LoadAttachedPicture(const char*, int32_t) { return 6; }
