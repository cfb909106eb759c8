// The least a program can do to show the intro: a 960 x 720 SDL2 window into which a
// 320 x 200 streaming texture is uploaded and presented 39.25 times a second. The window
// benchmark compares the intro's processor time with this program's.
// Usage: sdl_baseline SECONDS
#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_Window* window =
        SDL_CreateWindow("baseline", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720, 0);
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, 0);
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                             SDL_TEXTUREACCESS_STREAMING, 320, 200);
    static uint32_t pixels[64000];
    const auto period = std::chrono::nanoseconds(25'477'707);  // 1 / 39.25 s
    auto next = std::chrono::steady_clock::now();
    const auto end = next + std::chrono::duration<double>(seconds);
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
        next += period;
        std::this_thread::sleep_until(next);
    }
    SDL_Quit();
    return 0;
}
