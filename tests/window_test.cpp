// The window backend's own pieces that run without a display: whether the window can be seen.
#include "platform/sdl/window.h"

#include <gtest/gtest.h>

namespace {

// ---- Visibility -------------------------------------------------------------------------------

TEST(Visibility, SeenOnlyWhenShownAndNotMinimised) {
    window::Visibility v;
    EXPECT_FALSE(v.Visible());  // the window is made hidden
    v.Shown();
    EXPECT_TRUE(v.Visible());
    v.Minimised();
    EXPECT_FALSE(v.Visible());
    v.Shown();  // a minimised window that is mapped again is still minimised
    EXPECT_FALSE(v.Visible());
    v.Restored();
    EXPECT_TRUE(v.Visible());
    v.Hidden();
    EXPECT_FALSE(v.Visible());
    v.Restored();
    EXPECT_FALSE(v.Visible());
    v.Shown();
    EXPECT_TRUE(v.Visible());
}

}  // namespace
