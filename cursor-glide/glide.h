// Cursor glide: moves the cursor to a point in small steps and clicks there.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/input_events.h"
#include "platform/streams.h"

namespace glide {

// The two builds of the program share everything but the path, the click switch, one
// default and the usage line.
enum class GlideBuild {
  even,   // glidepoint: even pace, optional click
  eased,  // glidepoint-ease: cubic ease-out, always clicks
};

struct GlideParams {
  double targetX = 0;
  double targetY = 0;
  int64_t steps = 30;
  double stepDelay = 0.02;
  double preClickDelay = 0;
  double clickHoldDuration = 0.05;
  bool doClick = true;
};

std::string_view usageLine(GlideBuild build);

// A decimal (or hexadecimal, infinite, NaN) floating-point number in the C locale that uses up
// the whole text and does not begin with white space.
std::optional<double> parseDouble(const std::string& text);
// An optional sign and one or more ASCII digits, within the signed 64-bit range.
std::optional<int64_t> parseInteger(std::string_view text);

// The run parameters from the whole command line (program path first), or none when the
// target is missing or not a number (a NaN included; an infinity is a number). Optional
// arguments that do not parse keep their defaults.
std::optional<GlideParams> parseArguments(std::span<const std::string> args, GlideBuild build);

// How far along the path move i of n lands (1 at i = n).
double pathFraction(int64_t i, int64_t n, GlideBuild build);

// Glides from the cursor's position to the target and clicks as the parameters say. Events
// that cannot be made are skipped; without a cursor position the glide starts at the target.
void glide(const GlideParams& params, GlideBuild build, platform::InputEvents& input,
           platform::Clock& clock);

// What the program works with: the variant it was built as, the input events it posts and the
// clock it waits on.
struct GlidePlatform {
  GlideBuild build;
  platform::InputEvents& input;
  platform::Clock& clock;
};

// The whole program, from its whole command line (program path first): returns the exit status.
int run(std::span<const std::string> args, const GlidePlatform& platform, platform::Streams& io);

}  // namespace glide
