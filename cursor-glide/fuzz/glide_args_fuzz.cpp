// Fuzz target: glidepoint's whole run on an arbitrary command line, against the fake input
// events and a virtual clock. Every run either writes the usage line and ends with status 1
// having touched nothing, or ends with status 0 having posted the glide the arguments ask for:
// the right number of moves, none at a NaN, finite wherever the target is, and the click
// exactly at the target.
//
// Input: one byte of switches (bit 0: the eased build; bit 1: no cursor position), two bytes
// each for the cursor's x and y, then the arguments after the program path, separated by NUL
// bytes (a real command line cannot carry a NUL inside an argument).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cursor-glide/glide.h"
#include "platform/fake/fake_input.h"
#include "platform/fake/virtual_clock.h"
#include "platform/streams.h"

namespace {

using platform::MouseEventType;
using platform::Point;
using platform::fake::InputCall;
using platform::fake::InputCallKind;

// More moves than this only repeat the same arithmetic and slow the search down.
constexpr int64_t MAX_FUZZED_STEPS = 1000;
constexpr size_t HEADER_SIZE = 5;

void check(bool holds) {
  if (!holds) std::abort();
}

std::vector<std::string> splitArguments(const uint8_t* data, size_t size) {
  std::vector<std::string> args = {"glidepoint"};
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  args.push_back(current);
  return args;
}

// A coordinate of the glide: never NaN, and finite when the target's coordinate is (the start
// lies on a screen).
void checkCoordinate(double value, double target) {
  check(!std::isnan(value));
  if (std::isfinite(target)) check(std::isfinite(value));
}

void checkGlide(const glide::GlideParams& params, bool clicks,
                const std::vector<InputCall>& calls) {
  const Point target{params.targetX, params.targetY};
  check(!std::isnan(target.x) && !std::isnan(target.y));
  const int64_t moves = params.steps < 1 ? 1 : params.steps;
  const size_t expected = 1 + static_cast<size_t>(moves) + (clicks ? 2 : 0);
  check(calls.size() == expected);
  check(calls[0].kind == InputCallKind::cursorLocation);
  for (size_t i = 1; i < calls.size(); ++i) {
    const InputCall& call = calls[i];
    check(call.kind == InputCallKind::mouse && call.made);
    checkCoordinate(call.point.x, target.x);
    checkCoordinate(call.point.y, target.y);
    const bool isMove = i <= static_cast<size_t>(moves);
    check(call.mouseType == (isMove                  ? MouseEventType::mouseMoved
                             : i == calls.size() - 2 ? MouseEventType::leftMouseDown
                                                     : MouseEventType::leftMouseUp));
    if (!isMove) check(call.point == target);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < HEADER_SIZE) return 0;
  const auto build = (data[0] & 1) != 0 ? glide::GlideBuild::eased : glide::GlideBuild::even;
  const bool hasCursor = (data[0] & 2) == 0;
  const Point cursor{static_cast<double>(data[1] | data[2] << 8),
                     static_cast<double>(data[3] | data[4] << 8)};
  const std::vector<std::string> args = splitArguments(data + HEADER_SIZE, size - HEADER_SIZE);

  const std::optional<glide::GlideParams> params = glide::parseArguments(args, build);
  if (params && params->steps > MAX_FUZZED_STEPS) return 0;

  platform::fake::VirtualClock clock;
  platform::fake::FakeInputEvents input(&clock);
  input.setCursorLocation(hasCursor ? std::optional<Point>(cursor) : std::nullopt);
  platform::StringSink out;
  platform::StringSink err;
  platform::Streams io{out, err};
  const int status = glide::run(args, {build, input, clock}, io);

  check(out.text().empty());
  if (!params) {
    check(status == 1 && err.text() == glide::usageLine(build) && input.calls().empty());
    return 0;
  }
  check(status == 0 && err.text().empty());
  const bool clicks = build == glide::GlideBuild::eased || params->doClick;
  checkGlide(*params, clicks, input.calls());
  for (const double seconds : clock.sleeps())
    check(seconds > 0);
  return 0;
}
