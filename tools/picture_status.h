// What each status of the picture loader means, in the words the tools print.
#pragma once

#include <cstdint>

inline const char* PictureStatusText(int16_t status) {
    switch (status) {
        case 0: return "decoded";
        case 1: return "not a GIF stream, or no image in it";
        case 2: return "a colour table or the image descriptor is cut short";
        case 3: return "the image data ended early";
        case 4: return "a code ahead of the table";
        case 5: return "an undefined first code";
        case 6: return "the file cannot be opened or positioned";
        case 7: return "refused: code size outside 2 to 8, or the image does not fit 64,000 bytes";
        default: return "unknown status";
    }
}
