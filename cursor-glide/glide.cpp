// Cursor glide: argument parsing, the stepped path and the click.
#include "cursor-glide/glide.h"

#include <locale.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace glide {
namespace {

constexpr int64_t DEFAULT_STEPS = 30;
constexpr double DEFAULT_STEP_DELAY = 0.02;
constexpr double DEFAULT_CLICK_HOLD = 0.05;

bool isCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The C locale, made once: the conversion must not follow the user's decimal separator.
locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

void sleepIfPositive(platform::Clock& clock, double seconds) {
  if (seconds > 0) clock.sleepSeconds(seconds);
}

template <typename T>
T optionalAt(std::span<const std::string> args, size_t position, T fallback,
             std::optional<T> (*parse)(const std::string&)) {
  if (position >= args.size()) return fallback;
  return parse(args[position]).value_or(fallback);
}

std::optional<int64_t> parseIntegerText(const std::string& text) {
  return parseInteger(text);
}

// A target coordinate: a number, and a NaN is not one. Infinities are kept: they lie beyond
// every screen edge, where the event service holds the pointer.
std::optional<double> parseCoordinate(const std::string& text) {
  const std::optional<double> value = parseDouble(text);
  if (!value || std::isnan(*value)) return std::nullopt;
  return value;
}

// Where a move lands along one axis, `fraction` of the way. From the target itself every move
// lands on it, also when the target is infinite and the difference would be inf - inf.
double along(double start, double target, double fraction) {
  if (start == target) return target;
  return start + (target - start) * fraction;
}

}  // namespace

std::string_view usageLine(GlideBuild build) {
  return build == GlideBuild::even
             ? "Usage: glidepoint <targetX> <targetY> [steps] [stepDelay] [preClickDelay] "
               "[clickHoldDuration] [doClick]\n"
             : "Usage: glidepoint <targetX> <targetY> [steps] [stepDelay] [preClickDelay] "
               "[clickHoldDuration]\n";
}

std::optional<double> parseDouble(const std::string& text) {
  if (text.empty() || isCSpace(text.front())) return std::nullopt;
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, cLocale());
  // An embedded NUL would end the conversion early: that is not the whole argument either.
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

std::optional<int64_t> parseInteger(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // from_chars takes a minus sign but no plus sign.
  const std::string_view number = text.front() == '+' ? digits : text;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc{} || end != number.data() + number.size()) return std::nullopt;
  return value;
}

std::optional<GlideParams> parseArguments(std::span<const std::string> args, GlideBuild build) {
  if (args.size() < 3) return std::nullopt;
  const auto targetX = parseCoordinate(args[1]);
  const auto targetY = parseCoordinate(args[2]);
  if (!targetX || !targetY) return std::nullopt;

  GlideParams params;
  params.targetX = *targetX;
  params.targetY = *targetY;
  params.steps = optionalAt<int64_t>(args, 3, DEFAULT_STEPS, parseIntegerText);
  params.stepDelay = optionalAt<double>(args, 4, DEFAULT_STEP_DELAY, parseDouble);
  params.preClickDelay =
      optionalAt<double>(args, 5, build == GlideBuild::even ? 0.0 : 0.3, parseDouble);
  params.clickHoldDuration = optionalAt<double>(args, 6, DEFAULT_CLICK_HOLD, parseDouble);
  params.doClick = build == GlideBuild::eased || args.size() <= 7 || args[7] != "0";
  return params;
}

double pathFraction(int64_t i, int64_t n, GlideBuild build) {
  const double linear = static_cast<double>(i) / static_cast<double>(n);
  if (build == GlideBuild::even) return linear;
  return 1.0 - std::pow(1.0 - linear, 3.0);
}

void glide(const GlideParams& params, GlideBuild build, platform::InputEvents& input,
           platform::Clock& clock) {
  const platform::Point target{params.targetX, params.targetY};
  const platform::Point start = input.cursorLocation().value_or(target);
  const int64_t moves = params.steps < 1 ? 1 : params.steps;
  for (int64_t i = 1; i <= moves; ++i) {
    const double f = pathFraction(i, moves, build);
    const platform::Point point{along(start.x, target.x, f), along(start.y, target.y, f)};
    input.postMouseEvent(platform::MouseEventType::mouseMoved, point);
    sleepIfPositive(clock, params.stepDelay);
  }
  if (!params.doClick) return;
  sleepIfPositive(clock, params.preClickDelay);
  input.postMouseEvent(platform::MouseEventType::leftMouseDown, target);
  sleepIfPositive(clock, params.clickHoldDuration);
  input.postMouseEvent(platform::MouseEventType::leftMouseUp, target);
}

int run(std::span<const std::string> args, const GlidePlatform& platform, platform::Streams& io) {
  const auto params = parseArguments(args, platform.build);
  if (!params) {
    io.err.write(usageLine(platform.build));
    return 1;
  }
  glide(*params, platform.build, platform.input, platform.clock);
  return 0;
}

}  // namespace glide
