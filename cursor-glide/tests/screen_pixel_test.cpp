// Where the X input adapter places a glide's coordinates: held on the screen, never wrapped
// around by the 16-bit coordinates of the X protocol.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "platform/linux/x_display.h"

namespace platform::linux_desktop {
namespace {

TEST(ScreenPixelTest, CoordinatesAreRoundedAndHeldOnTheScreen) {
  constexpr double INF = std::numeric_limits<double>::infinity();
  constexpr double MAX = std::numeric_limits<double>::max();
  struct Case {
    double coordinate;
    int extent;
    std::optional<int> expected;
  };
  const std::vector<Case> cases = {
      {0, 1280, 0},
      {700.4, 1280, 700},
      {700.5, 1280, 701},
      {1279, 1280, 1279},
      {1279.4, 1280, 1279},
      {1279.6, 1280, 1279},
      {1280, 1280, 1279},
      {-0.4, 1280, 0},
      {-1, 1280, 0},
      // Beyond 16 bits: X would have wrapped these to 464, -32768 and -25536.
      {66000, 1280, 1279},
      {32768, 1280, 1279},
      {40000, 1280, 1279},
      {65536, 70000, 65536},
      {1e12, 1280, 1279},
      {-1e12, 1280, 0},
      {MAX, 1024, 1023},
      {-MAX, 1024, 0},
      {INF, 1024, 1023},
      {-INF, 1024, 0},
      {std::numeric_limits<double>::denorm_min(), 1024, 0},
      {std::numeric_limits<double>::quiet_NaN(), 1024, std::nullopt},
      {-std::numeric_limits<double>::quiet_NaN(), 1024, std::nullopt},
      // A screen without pixels has only its origin.
      {5, 1, 0},
      {5, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(screenPixel(c.coordinate, c.extent), c.expected)
        << c.coordinate << " on " << c.extent << " pixels";
  }
}

}  // namespace
}  // namespace platform::linux_desktop
