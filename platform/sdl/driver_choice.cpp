// The drivers SDL is asked for: X11 or Wayland as the environment names them, never an
// off-screen one, and no OpenGL under an address-space limit.
#include "platform/sdl/driver_choice.h"

#include <SDL.h>
#include <sys/resource.h>

#include <cstdio>

namespace driver_choice {

bool ChooseVideoDriver(char* message, size_t size) {
    const char* named = SDL_getenv("SDL_VIDEODRIVER");
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    const char* x11 = SDL_getenv("DISPLAY");
    const bool hasWayland = wayland != nullptr && wayland[0] != '\0';
    const bool hasX11 = x11 != nullptr && x11[0] != '\0';
    if (named != nullptr) {
        std::snprintf(message, size, "SDL_VIDEODRIVER=%s", named);
        return true;
    }
    if (!hasWayland && !hasX11) {
        std::snprintf(message, size, "neither DISPLAY nor WAYLAND_DISPLAY is set");
        return false;
    }
    if (hasX11 && hasWayland) {
        std::snprintf(message, size, "cannot open X display \"%s\" or Wayland display \"%s\"", x11,
                      wayland);
    } else if (hasX11) {
        std::snprintf(message, size, "cannot open X display \"%s\"", x11);
    } else {
        std::snprintf(message, size, "cannot open Wayland display \"%s\"", wayland);
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, hasX11 && hasWayland ? "x11,wayland"
                                      : hasX11             ? "x11"
                                                           : "wayland");
    return true;
}

void ChooseRenderDriver() {
    // Software OpenGL reserves far more address space than the intro needs, and under a
    // limit it fails or hangs in its own threads.
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
}

}  // namespace driver_choice
