// The status the intro's own load of a --picture will come to, which the intro does not tell.
#pragma once

#include "platform/vpc/backend.h"

namespace capture {

// Found by the same load run apart, so that nothing of it stays in this run's state; -1 when
// it is not known (that load stops with a run-time error, which the run then reports).
int PictureStatus(const host::Options& options);

}  // namespace capture
