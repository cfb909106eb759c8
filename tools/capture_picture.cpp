/*
 * Loads the title picture in a run of its own through os::RunApart and gives back the status the
 * load came to, 0 to 7, or -1 for anything else.
 */
#include "tools/capture_picture.h"

#include <cstdint>

#include "driver/intro.h"
#include "picture/picture.h"
#include "platform/os/os.h"
#include "platform/pc.h"

namespace capture {

namespace {

int16_t LoadStatus = 0;

void LoadPicture() {
    LoadStatus = LoadTitlePicture(PICTURE_OFFSET);
}

host::Options LoadOptions;

int LoadApart() {
    host::Reset(LoadOptions);
    // A run that does not end with 0 gives 255, which PictureStatus turns into -1 because it lies
    // outside 0 to 7.
    return host::Run(LoadPicture) == 0 ? LoadStatus : 255;
}

void PutBack() {
    host::Reset(LoadOptions);
}

}  // namespace

int PictureStatus(const host::Options& options) {
    LoadOptions = options;
    LoadOptions.onPresent = nullptr;
    const int status = os::RunApart(LoadApart, PutBack);
    return status >= 0 && status <= 7 ? status : -1;
}

}  // namespace capture
