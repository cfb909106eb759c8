// The BIOS video service's mode switch and mode 13h video memory: 64,000 bytes, one palette
// index per pixel, shown through the colour table. Setting a mode clears the memory, as the
// BIOS does when bit 7 of the mode number is clear. Leaves out every other mode and the text
// buffer: text goes to the host's terminal.
#include <cstring>

#include "platform/pc.h"
#include "platform/vpc/machine.h"

namespace machine::video {
namespace {

struct State {
    uint8_t mode = VIDEO_MODE_TEXT;
    uint8_t memory[VIDEO_MEMORY_SIZE] = {};
    uint64_t presents = 0;
};
State state;

}  // namespace

void Reset() {
    state.mode = VIDEO_MODE_TEXT;
    std::memset(state.memory, 0, sizeof state.memory);
    state.presents = 0;
}

void SetMode(uint8_t mode) {
    state.mode = mode & 0x7F;
    std::memset(state.memory, 0, sizeof state.memory);
}

uint8_t Mode() {
    return state.mode;
}

void Write(const uint8_t* from, uint16_t offset, uint16_t count) {
    if (offset >= VIDEO_MEMORY_SIZE) return;
    if (count > VIDEO_MEMORY_SIZE - offset)
        count = static_cast<uint16_t>(VIDEO_MEMORY_SIZE - offset);
    std::memcpy(state.memory + offset, from, count);
    if (offset == 0 && count == VIDEO_MEMORY_SIZE) ++state.presents;
}

void WriteRows(const uint8_t* from, uint16_t offset, uint16_t rows, uint16_t rowBytes) {
    for (uint16_t k = 0; k < rows; ++k) {
        const uint16_t step = static_cast<uint16_t>(k * VIDEO_ROW_BYTES);
        Write(from + step, static_cast<uint16_t>(offset + step), rowBytes);
    }
}

void Presented() {
    ++state.presents;
}

const uint8_t* Memory() {
    return state.memory;
}
uint64_t Presents() {
    return state.presents;
}

}  // namespace machine::video

using namespace machine;

void BiosSetVideoMode(uint8_t mode) {
    {
        std::lock_guard<std::mutex> lock(DeviceLock());
        video::SetMode(mode);
    }
    if (Display* d = CurrentDisplay()) d->ModeChanged(mode & 0x7F);
}

void CopyToVideoMemory(const uint8_t* from, uint16_t offset, uint16_t rows, uint16_t rowBytes) {
    {
        std::lock_guard<std::mutex> lock(DeviceLock());
        video::WriteRows(from, offset, rows, rowBytes);
    }
}

void PresentVideoMemory() {
    {
        std::lock_guard<std::mutex> lock(DeviceLock());
        video::Presented();
    }
    if (Display* d = CurrentDisplay()) d->FrameWritten();
}

namespace host {
uint8_t VideoMode() {
    std::lock_guard<std::mutex> lock(DeviceLock());
    return video::Mode();
}
const uint8_t* VideoMemory() {
    return video::Memory();
}
const uint8_t* DacLevels() {
    return dac::Levels();
}
uint64_t Presents() {
    std::lock_guard<std::mutex> lock(DeviceLock());
    return video::Presents();
}
static_assert(SCREEN_BYTES == VIDEO_MEMORY_SIZE);
void CopyScreen(uint8_t memory[SCREEN_BYTES], uint8_t levels[COLOUR_LEVELS]) {
    std::lock_guard<std::mutex> lock(DeviceLock());
    std::memcpy(memory, video::Memory(), SCREEN_BYTES);
    std::memcpy(levels, dac::Levels(), COLOUR_LEVELS);
}
}  // namespace host
