// The headless display: nothing is shown, but every frame copied into video memory is handed,
// with the colour table of that moment, to the run's present hook.
#include <memory>

#include "platform/host.h"
#include "platform/machine.h"

namespace machine {
namespace {

class HeadlessDisplay final : public Display {
  public:
    explicit HeadlessDisplay(host::PresentHook hook) : hook_(std::move(hook)) {}
    void ModeChanged(uint8_t) override {}
    void PaletteChanged() override {}
    void FrameWritten() override {
        uint64_t frame;
        {
            std::lock_guard<std::mutex> lock(DeviceLock());
            frame = video::Presents();
            std::copy(video::Memory(), video::Memory() + sizeof video_, video_);
            std::copy(dac::Levels(), dac::Levels() + sizeof dac_, dac_);
        }
        hook_(frame, video_, dac_);
    }

  private:
    host::PresentHook hook_;
    uint8_t video_[64000] = {};
    uint8_t dac_[768] = {};
};

std::unique_ptr<HeadlessDisplay> headless;

}  // namespace

void UseHeadlessDisplay(const host::PresentHook& hook) {
    headless = hook ? std::make_unique<HeadlessDisplay>(hook) : nullptr;
    SetDisplay(headless.get());
}

}  // namespace machine
