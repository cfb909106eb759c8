// The headless display: nothing is shown, but every frame copied into video memory is handed,
// with the colour table of that moment, to the run's present hook. Video memory is handed over
// as it stands: only the program's thread writes it, and that thread is in the hook. The
// colour table is copied, as the timer's ticks may change it meanwhile from another thread.
#include <memory>

#include "platform/vpc/host.h"
#include "platform/vpc/machine.h"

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
            std::copy(dac::Levels(), dac::Levels() + sizeof dac_, dac_);
        }
        hook_(frame, video::Memory(), dac_);
    }

  private:
    host::PresentHook hook_;
    uint8_t dac_[768] = {};
};

std::unique_ptr<HeadlessDisplay> headless;

}  // namespace

void UseHeadlessDisplay(const host::PresentHook& hook) {
    headless = hook ? std::make_unique<HeadlessDisplay>(hook) : nullptr;
    SetDisplay(headless.get());
}

}  // namespace machine
