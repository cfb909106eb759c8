// Presenting video memory in the SDL2 window: every frame is converted through the colour
// table into a 320 x 200 texture and drawn letterboxed at 4:3 with square-edged pixels.
#include "platform/present_sdl.h"

#include <cstdint>
#include <mutex>

#include "platform/host.h"
#include "platform/machine.h"
#include "platform/window.h"

namespace {

// What Open makes, Frame draws with and Close releases, held in one shared instance, so one window
// is served at a time. The window itself is borrowed: Close forgets it without destroying it.
struct Presenter {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
};

Presenter out;

}  // namespace

namespace present {

bool Open(SDL_Window* window) {
    out.window = window;
    // SDL reads this hint when a texture is created, so it has to be set before SDL_CreateTexture
    // below.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    out.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (out.renderer == nullptr) out.renderer = SDL_CreateRenderer(window, -1, 0);
    if (out.renderer == nullptr) return false;
    out.texture = SDL_CreateTexture(out.renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, 320, 200);
    return out.texture != nullptr;
}

void Frame() {
    void* texels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(out.texture, nullptr, &texels, &pitch) != 0) return;
    {
        // Straight into the texture: video memory through the colour table of this moment.
        std::lock_guard<std::mutex> lock(machine::DeviceLock());
        const uint8_t* memory = machine::video::Memory();
        const uint8_t* levels = machine::dac::Levels();
        uint32_t colour[256];
        for (int k = 0; k < 256; ++k) {
            uint32_t rgb = 0;
            // The first level ends up highest: widened levels 0x12, 0x34 and 0x56 give 0x123456,
            // and 0xFF123456 with the alpha.
            for (int c = 0; c < 3; ++c) rgb = (rgb << 8) | host::WidenLevel(levels[k * 3 + c]);
            colour[k] = 0xFF000000u | rgb;
        }
        for (int y = 0; y < 200; ++y) {
            // pitch counts bytes and may exceed 320 * 4 = 1280, so the row is found in bytes
            // before the cast.
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(texels) + y * pitch);
            for (int x = 0; x < 320; ++x) row[x] = colour[memory[y * 320 + x]];
        }
    }
    // The device lock is already released here, so a wait for vertical sync in SDL_RenderPresent
    // holds up no other user of it.
    SDL_UnlockTexture(out.texture);
    int w = 0;
    int h = 0;
    SDL_GetRendererOutputSize(out.renderer, &w, &h);
    const window::Rect r = window::Letterbox(w, h);
    const SDL_Rect target{r.x, r.y, r.w, r.h};
    SDL_SetRenderDrawColor(out.renderer, 0, 0, 0, 255);
    SDL_RenderClear(out.renderer);
    SDL_RenderCopy(out.renderer, out.texture, nullptr, &target);
    SDL_RenderPresent(out.renderer);
}

void Close() {
    // The texture goes first, because destroying a renderer frees its textures too.
    if (out.texture != nullptr) SDL_DestroyTexture(out.texture);
    if (out.renderer != nullptr) SDL_DestroyRenderer(out.renderer);
    out = Presenter{};
}

}  // namespace present
