// The least a program can do to show the intro, two ways, in a 960 x 720 SDL2 window 39.25
// times a second. renderer (the default): a 320 x 200 streaming texture uploaded and presented
// through SDL's renderer. surface: a changing 320 x 200 picture looked up through a palette
// and enlarged three times with nearest neighbour into the window's own surface (960 x 600
// between bars), with no renderer behind it, and the surface updated whole. The window
// benchmark compares the intro's processor time with these programs'.
// Usage: sdl_baseline SECONDS [renderer|surface]
#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

const auto PERIOD = std::chrono::nanoseconds(25'477'707);  // 1 / 39.25 s

void RunRenderer(SDL_Window* window, std::chrono::steady_clock::time_point end) {
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, 0);
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                             SDL_TEXTUREACCESS_STREAMING, 320, 200);
    static uint32_t pixels[64000];
    auto next = std::chrono::steady_clock::now();
    for (uint32_t frame = 0; next < end; ++frame) {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
        }
        for (int p = 0; p < 64000; ++p) pixels[p] = 0xFF000000u | ((frame + p) & 0xFF) << 16;
        SDL_UpdateTexture(texture, nullptr, pixels, 320 * 4);
        SDL_RenderClear(renderer);
        const SDL_Rect target{0, 0, 960, 720};
        SDL_RenderCopy(renderer, texture, nullptr, &target);
        SDL_RenderPresent(renderer);
        next += PERIOD;
        std::this_thread::sleep_until(next);
    }
}

void RunSurface(SDL_Window* window, std::chrono::steady_clock::time_point end) {
    static uint8_t picture[64000];
    uint32_t palette[256];
    for (uint32_t k = 0; k < 256; ++k) palette[k] = k << 16 | (255 - k) << 8 | (k * 3 & 0xFF);
    auto next = std::chrono::steady_clock::now();
    for (uint32_t frame = 0; next < end; ++frame) {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
        }
        SDL_Surface* s = SDL_GetWindowSurface(window);
        if (s == nullptr || s->format->BytesPerPixel != 4 || s->w < 960 || s->h < 720) return;
        for (int p = 0; p < 64000; ++p) picture[p] = static_cast<uint8_t>(frame + p);
        if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
        const int pitch = s->pitch / 4;
        for (int y = 0; y < 200; ++y) {
            uint32_t* row = static_cast<uint32_t*>(s->pixels) + (60 + y * 3) * pitch;
            for (int x = 0; x < 320; ++x) {
                const uint32_t c = palette[picture[y * 320 + x]];
                row[x * 3] = c;
                row[x * 3 + 1] = c;
                row[x * 3 + 2] = c;
            }
            std::memcpy(row + pitch, row, 960 * 4);
            std::memcpy(row + 2 * pitch, row, 960 * 4);
        }
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        SDL_UpdateWindowSurface(window);
        next += PERIOD;
        std::this_thread::sleep_until(next);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const char* mode = argc > 2 ? argv[2] : "renderer";
    const bool surface = std::strcmp(mode, "surface") == 0;
    if (!surface && std::strcmp(mode, "renderer") != 0) {
        std::fprintf(stderr, "sdl_baseline: the way is renderer or surface, not '%s'\n", mode);
        return 2;
    }
    // Read when the window's surface is made: without it SDL backs the surface with OpenGL.
    if (surface) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_Window* window =
        SDL_CreateWindow("baseline", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720, 0);
    if (window == nullptr) return 1;
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               std::chrono::duration<double>(seconds));
    if (surface) {
        RunSurface(window, end);
    } else {
        RunRenderer(window, end);
    }
    SDL_Quit();
    return 0;
}
