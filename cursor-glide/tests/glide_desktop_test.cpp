// The built glidepoint programs on a private X desktop: a recording X client of ours sees the
// moves of the glide and the click at the target, in order, and the pointer ends at the
// target. Run under scripts/with-desktop; anywhere else every test skips, so no real pointer
// is ever moved.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/input_events.h"
#include "platform/linux/linux_desktop.h"
#include "platform/testing/child.h"
#include "platform/testing/desktop.h"
#include "platform/testing/run_program.h"

// Last: its macros (None, Status) would clash with names in the headers above.
#include <X11/Xlib.h>

// Xlib keeps process-wide allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libX11.so\n";
}

namespace {

using namespace std::chrono_literals;
using platform::Point;
using platform::test_support::insidePrivateDesktop;

constexpr auto RECORDER_LIMIT = 10s;
// Moved to after each glide: once the recorder reports it, it has reported all before it.
constexpr Point SENTINEL{3, 7};

// The recording X client, started with its output on a pipe and stopped by its pid.
class Recorder {
 public:
  Recorder()
      : child_(platform::test_support::Child::start(
            {GLIDE_EVENT_RECORDER_PATH}, platform::test_support::ChildOutput::capture)) {}

  bool started() const { return child_ != nullptr; }

  // The next line without its line feed, or none when none comes within the limit.
  std::optional<std::string> nextLine() {
    return child_->readLine(std::chrono::duration_cast<std::chrono::milliseconds>(RECORDER_LIMIT));
  }

  // The lines up to the one that reports the pointer at the sentinel, without it.
  std::optional<std::vector<std::string>> linesUntilSentinel() {
    const std::string sentinel = motion(SENTINEL);
    std::vector<std::string> lines;
    while (std::optional<std::string> line = nextLine()) {
      if (*line == sentinel) return lines;
      lines.push_back(*line);
    }
    return std::nullopt;
  }

  static std::string motion(Point point) {
    return "motion " + std::to_string(std::lround(point.x)) + " " +
           std::to_string(std::lround(point.y));
  }

 private:
  std::unique_ptr<platform::test_support::Child> child_;
};

struct GlideCase {
  const char* name;
  const char* path;
  std::vector<std::string> args;  // the target first
  Point target;
  bool eased;
  bool clicks;
};

// Where the pointer goes on each of the ten moves from the start, as XTest places it.
std::vector<Point> expectedMoves(Point start, Point target, bool eased) {
  constexpr int MOVES = 10;
  std::vector<Point> moves;
  for (int i = 1; i <= MOVES; ++i) {
    const double linear = static_cast<double>(i) / MOVES;
    const double f = eased ? 1.0 - std::pow(1.0 - linear, 3.0) : linear;
    moves.push_back({static_cast<double>(std::lround(start.x + (target.x - start.x) * f)),
                     static_cast<double>(std::lround(start.y + (target.y - start.y) * f))});
  }
  return moves;
}

// A motion line at the point, give or take the pixel that rounding may shift it by.
bool isMotionNear(const std::string& line, Point point) {
  std::istringstream in(line);
  std::string kind;
  long x = 0;
  long y = 0;
  if (!(in >> kind >> x >> y) || kind != "motion") return false;
  return std::abs(x - std::lround(point.x)) <= 1 && std::abs(y - std::lround(point.y)) <= 1;
}

// The lines without the motion events that leave the pointer where it was: placing the pointer
// at the point of a button event reports one even when it is there already.
std::vector<std::string> withoutStandingMotions(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  std::string lastPosition;
  for (const std::string& line : lines) {
    const size_t lastSpace = line.rfind(' ');
    const size_t positionStart = line.rfind(' ', lastSpace - 1);
    const std::string position = line.substr(positionStart + 1);
    if (!(line.starts_with("motion ") && position == lastPosition)) kept.push_back(line);
    lastPosition = position;
  }
  return kept;
}

std::string buttonLine(const char* kind, Point point) {
  return std::string(kind) + " 1 " + std::to_string(std::lround(point.x)) + " " +
         std::to_string(std::lround(point.y));
}

// The last pixel of the default screen, as the X server reports its size; none without one.
std::optional<Point> lastPixel() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  const int screen = DefaultScreen(display);
  const Point last{static_cast<double>(DisplayWidth(display, screen) - 1),
                   static_cast<double>(DisplayHeight(display, screen) - 1)};
  XCloseDisplay(display);
  return last;
}

class GlideDesktopTest : public testing::TestWithParam<GlideCase> {
 protected:
  void SetUp() override {
    if (!insidePrivateDesktop())
      GTEST_SKIP() << "needs the private desktop of scripts/with-desktop";
    input_ = platform::makeLinuxInputEvents();
    ASSERT_NE(input_, nullptr) << "no X display with XTest";
  }

  std::unique_ptr<platform::InputEvents> input_;
};

TEST_P(GlideDesktopTest, TheRecorderSeesEachMoveThenTheClickAtTheTarget) {
  const GlideCase& glide = GetParam();
  const Point start{100, 100};
  ASSERT_TRUE(input_->postMouseEvent(platform::MouseEventType::mouseMoved, start));
  Recorder recorder;
  ASSERT_TRUE(recorder.started());
  ASSERT_EQ(recorder.nextLine(), "ready");

  const platform::test_support::ProgramResult result =
      platform::test_support::runProgram({.path = glide.path, .args = glide.args});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  const std::optional<Point> cursor = input_->cursorLocation();
  ASSERT_TRUE(cursor);
  EXPECT_EQ(cursor->x, std::lround(glide.target.x));
  EXPECT_EQ(cursor->y, std::lround(glide.target.y));

  ASSERT_TRUE(input_->postMouseEvent(platform::MouseEventType::mouseMoved, SENTINEL));
  const std::optional<std::vector<std::string>> recorded = recorder.linesUntilSentinel();
  ASSERT_TRUE(recorded) << "the recorder never saw the pointer at the sentinel";
  const std::vector<std::string> lines = withoutStandingMotions(*recorded);
  const std::vector<Point> moves = expectedMoves(start, glide.target, glide.eased);
  const size_t clickLines = glide.clicks ? 2 : 0;
  ASSERT_EQ(lines.size(), moves.size() + clickLines) << testing::PrintToString(lines);
  for (size_t i = 0; i < moves.size(); ++i) {
    EXPECT_TRUE(isMotionNear(lines[i], moves[i]))
        << "move " << i + 1 << ": " << lines[i] << ", expected " << Recorder::motion(moves[i]);
  }
  // The last move lands exactly on the target, and the click happens there.
  EXPECT_EQ(lines.at(moves.size() - 1), Recorder::motion(glide.target));
  if (glide.clicks) {
    EXPECT_EQ(lines.at(moves.size()), buttonLine("press", glide.target));
    EXPECT_EQ(lines.at(moves.size() + 1), buttonLine("release", glide.target));
  }
}

// X requests carry 16-bit coordinates: unheld, 66000 would click at 464 and 40000 at 0.
TEST(GlideDesktopEdgeTest, ATargetBeyondTheScreenIsClickedAtItsEdge) {
  if (!insidePrivateDesktop()) GTEST_SKIP() << "needs the private desktop of scripts/with-desktop";
  const std::unique_ptr<platform::InputEvents> input = platform::makeLinuxInputEvents();
  ASSERT_NE(input, nullptr) << "no X display with XTest";
  const std::optional<Point> last = lastPixel();
  ASSERT_TRUE(last);
  struct EdgeCase {
    std::string x;
    std::string y;
    Point expected;
  };
  const std::vector<EdgeCase> cases = {
      {"66000", "40000", *last},
      {"32768", "-1e12", {last->x, 0}},
      {"1e12", "inf", *last},
      {"-inf", "500", {0, 500}},
  };
  for (const EdgeCase& edge : cases) {
    SCOPED_TRACE(edge.x + " " + edge.y);
    ASSERT_TRUE(input->postMouseEvent(platform::MouseEventType::mouseMoved, Point{100, 100}));
    Recorder recorder;
    ASSERT_TRUE(recorder.started());
    ASSERT_EQ(recorder.nextLine(), "ready");

    const platform::test_support::ProgramResult result = platform::test_support::runProgram(
        {.path = GLIDEPOINT_PATH, .args = {edge.x, edge.y, "2", "0.01"}});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    const std::optional<Point> cursor = input->cursorLocation();
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->x, edge.expected.x);
    EXPECT_EQ(cursor->y, edge.expected.y);

    ASSERT_TRUE(input->postMouseEvent(platform::MouseEventType::mouseMoved, SENTINEL));
    const std::optional<std::vector<std::string>> recorded = recorder.linesUntilSentinel();
    ASSERT_TRUE(recorded) << "the recorder never saw the pointer at the sentinel";
    const std::vector<std::string> lines = withoutStandingMotions(*recorded);
    ASSERT_GE(lines.size(), 2u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[lines.size() - 2], buttonLine("press", edge.expected));
    EXPECT_EQ(lines[lines.size() - 1], buttonLine("release", edge.expected));
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, GlideDesktopTest,
                         testing::Values(GlideCase{"EvenPaceClicks",
                                                   GLIDEPOINT_PATH,
                                                   {"700", "500", "10", "0.01"},
                                                   {700, 500},
                                                   false,
                                                   true},
                                         GlideCase{"EvenPaceWithoutClick",
                                                   GLIDEPOINT_PATH,
                                                   {"300", "800", "10", "0.01", "0", "0.05", "0"},
                                                   {300, 800},
                                                   false,
                                                   false},
                                         GlideCase{"EasedClicksAtTheRoundedTarget",
                                                   GLIDEPOINT_EASE_PATH,
                                                   {"700.4", "500.6", "10", "0.01"},
                                                   {700.4, 500.6},
                                                   true,
                                                   true},
                                         GlideCase{"EasedClicksEvenWhenToldNotTo",
                                                   GLIDEPOINT_EASE_PATH,
                                                   {"640", "480", "10", "0.01", "0", "0.05", "0"},
                                                   {640, 480},
                                                   true,
                                                   true}),
                         [](const testing::TestParamInfo<GlideCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
