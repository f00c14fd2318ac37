// Cursor glide: parsing, the path, and the exact sequence of events and pauses.
#include "cursor-glide/glide.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/fake/fake_input.h"
#include "platform/fake/virtual_clock.h"

namespace glide {
namespace {

using platform::MouseEventType;
using platform::Point;
using platform::fake::InputCall;
using platform::fake::InputCallKind;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// These tests call the parsers and the path function directly, and check whole glides by calling
// run against a fake event service and a virtual clock. In the fixture the fake input is built on
// the same clock that run sleeps on, so a pause shows up in the time stamps of later events.
// Recorded calls accumulate from one run to the next, so a test that runs twice and inspects
// events each time clears them in between.
constexpr MouseEventType MOVED = MouseEventType::mouseMoved;
constexpr MouseEventType DOWN = MouseEventType::leftMouseDown;
constexpr MouseEventType UP = MouseEventType::leftMouseUp;

// A recorded call cut down to what the tests compare. Equality is exact on doubles, so a NaN
// coordinate matches nothing, not even another NaN, and the expected times must come out without
// rounding. The stream operator makes failed matches readable.
struct PostedMouse {
  MouseEventType type;
  Point point;
  double atMs;
  friend bool operator==(const PostedMouse&, const PostedMouse&) = default;
  friend std::ostream& operator<<(std::ostream& out, const PostedMouse& e) {
    return out << static_cast<int>(e.type) << "@(" << e.point.x << "," << e.point.y << ")+"
               << e.atMs;
  }
};

class GlideTest : public ::testing::Test {
 protected:
  // Offsets are measured from this start. It is a whole number, so subtracting it from a stamp
  // such as 1,000,900 gives exactly 900.
  static constexpr double START_MS = 1'000'000.0;

  // Puts the program name in front, because parsing takes the target from elements 1 and 2. The
  // arguments are taken by value, so the insertion leaves the caller's list alone. The result is
  // the exit status.
  int runWith(std::vector<std::string> args, GlideBuild build = GlideBuild::even) {
    args.insert(args.begin(), "glidepoint");
    return run(args, {build, input, clock}, io);
  }

  // Posted mouse events with their time relative to the start, in milliseconds.
  std::vector<PostedMouse> posted() const {
    std::vector<PostedMouse> result;
    for (const InputCall& call : input.posted()) {
      // EXPECT rather than ASSERT, because gtest's fatal assertions can't be used in a function
      // that returns a value. A call of another kind is reported and still appended.
      EXPECT_EQ(call.kind, InputCallKind::mouse);
      // A call without a time stamp becomes -1 - 1,000,000 = -1,000,001, which equals no expected
      // time and so fails the comparison.
      result.push_back({call.mouseType, call.point, call.atMs.value_or(-1) - START_MS});
    }
    return result;
  }

  // The order of these members matters: the input takes the clock's address and the streams are
  // built from the two sinks, so each must be declared after what it uses.
  platform::fake::VirtualClock clock{START_MS};
  platform::fake::FakeInputEvents input{&clock};
  platform::StringSink out;
  platform::StringSink err;
  platform::Streams io{out, err};
};

TEST(GlideParseTest, DoublesFollowTheCLibraryButMustFillTheArgument) {
  struct Case {
    std::string text;
    std::optional<double> expected;
  };
  // The C conversion would skip leading blanks and stop at the first character it can't use; both
  // are refused here. The last entry gives its length explicitly, since a plain literal would end
  // at the NUL, and is split in two so that the 2 isn't read as part of an octal escape.
  const std::vector<Case> cases = {
      {"12.5", 12.5},
      {"-3", -3.0},
      {"+4", 4.0},
      {"1e3", 1000.0},
      {"0x10", 16.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"1x", std::nullopt},
      {" 1", std::nullopt},
      {"\t1", std::nullopt},
      {"1 ", std::nullopt},
      {"", std::nullopt},
      {"1,5", std::nullopt},
      {"abc", std::nullopt},
      {std::string("1\0"
                   "2",
                   3),
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseDouble(c.text), c.expected) << '"' << c.text << '"';
  }
  EXPECT_TRUE(std::isinf(*parseDouble("inf")));
  // NaN needs its own check, because it compares unequal to itself and would fail in the table.
  EXPECT_TRUE(std::isnan(*parseDouble("nan")));
}

// The target as the command line gives it: a NaN is not a number, so it is a usage error like
// any other unreadable target; infinities and huge values are numbers, which the glide passes
// on as computed and the event service holds on the screen.
TEST(GlideParseTest, TargetCoordinatesAreNumbersOtherThanNaN) {
  constexpr double INF = std::numeric_limits<double>::infinity();
  struct Case {
    std::string text;
    std::optional<double> expected;
  };
  // Several refused texts start with a readable number: "1e" yields 1, "0x" yields 0 and "infinit"
  // yields infinity, each with characters left over.
  const std::vector<Case> cases = {
      {"66000", 66000.0},
      {"-1e12", -1e12},
      {"1e12", 1e12},
      {"1e400", INF},  // beyond the largest double: the conversion gives infinity
      {"-1e400", -INF},
      {"1e-400", 0.0},  // below the smallest double: the conversion gives zero
      {"inf", INF},
      {"-inf", -INF},
      {"Infinity", INF},
      {"0x1p4", 16.0},
      {"-0x1.8p1", -3.0},
      {"nan", std::nullopt},
      {"NaN", std::nullopt},
      {"-nan", std::nullopt},
      {"nan(123)", std::nullopt},
      {"", std::nullopt},
      {"12px", std::nullopt},
      {"1e", std::nullopt},
      {"0x", std::nullopt},
      {"infinit", std::nullopt},
      {" 5", std::nullopt},
      {"5\n", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> args = {"p", c.text, "7"};
    const auto params = parseArguments(args, GlideBuild::even);
    EXPECT_EQ(params.has_value(), c.expected.has_value()) << "x = \"" << c.text << '"';
    // A mismatch in presence has already been reported above; this guard keeps both optionals from
    // being read when either is empty.
    if (params && c.expected) {
      EXPECT_EQ(params->targetX, *c.expected) << c.text;
    }
    // The same text as y, under the other build, shows that both coordinates follow one rule. Only
    // acceptance is checked here, not the value.
    const std::vector<std::string> swapped = {"p", "7", c.text};
    EXPECT_EQ(parseArguments(swapped, GlideBuild::eased).has_value(), c.expected.has_value())
        << "y = \"" << c.text << '"';
  }
}

TEST(GlideParseTest, ANaNDelayIsANumberThatIsNotPositive) {
  // Only the target must be a usable coordinate; a NaN delay is read, and never slept.
  const std::vector<std::string> args = {"p", "1", "2", "3", "nan", "nan", "nan"};
  const auto params = parseArguments(args, GlideBuild::even);
  ASSERT_TRUE(params);
  // These checks also rule out the defaults: had "nan" counted as unreadable, the delay would be
  // an ordinary number such as 0.02.
  EXPECT_TRUE(std::isnan(params->stepDelay));
  EXPECT_TRUE(std::isnan(params->preClickDelay));
  EXPECT_TRUE(std::isnan(params->clickHoldDuration));
}

TEST(GlideParseTest, IntegersTakeOneOptionalSignAndDigitsWithin64Bits) {
  struct Case {
    std::string_view text;
    std::optional<int64_t> expected;
  };
  // The two limits are accepted and one past the maximum is refused, not clamped. "1.0" and "1e3"
  // are readable as doubles but not as integers.
  const std::vector<Case> cases = {
      {"30", 30},
      {"+7", 7},
      {"-2", -2},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"-+5", std::nullopt},
      {"1.0", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"abc", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseInteger(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(GlideParseTest, OptionalArgumentsFallBackToTheirDefaultsOneByOne) {
  // An unreadable argument doesn't stop the ones after it: "many" and the empty text leave steps
  // and stepDelay at their defaults, 0.7 is still taken, and "x" falls back again.
  const std::vector<std::string> args = {"p", "1", "2", "many", "", "0.7", "x"};
  const auto even = parseArguments(args, GlideBuild::even);
  ASSERT_TRUE(even);
  EXPECT_EQ(even->steps, 30);
  EXPECT_EQ(even->stepDelay, 0.02);
  EXPECT_EQ(even->preClickDelay, 0.7);
  EXPECT_EQ(even->clickHoldDuration, 0.05);

  const auto eased = parseArguments(std::vector<std::string>{"p", "1", "2"}, GlideBuild::eased);
  ASSERT_TRUE(eased);
  EXPECT_EQ(eased->preClickDelay, 0.3);
  const auto evenDefaults =
      parseArguments(std::vector<std::string>{"p", "1", "2"}, GlideBuild::even);
  EXPECT_EQ(evenDefaults->preClickDelay, 0.0);
}

TEST(GlideParseTest, OnlyAnExactZeroTurnsTheClickOffAndOnlyInTheEvenBuild) {
  const auto withSeventh = [](const std::string& seventh, GlideBuild build) {
    // The program name is element 0, so the seventh argument is element 7. The trailing "extra"
    // shows that surplus arguments are no error.
    const std::vector<std::string> args = {"p", "1", "2", "3", "0", "0", "0", seventh, "extra"};
    return parseArguments(args, build)->doClick;
  };
  EXPECT_FALSE(withSeventh("0", GlideBuild::even));
  EXPECT_TRUE(withSeventh("00", GlideBuild::even));
  EXPECT_TRUE(withSeventh("false", GlideBuild::even));
  EXPECT_TRUE(withSeventh("", GlideBuild::even));
  EXPECT_TRUE(withSeventh("0", GlideBuild::eased));
}

TEST(GlidePathTest, FractionsForFourSteps) {
  std::vector<double> even, eased;
  for (int i = 1; i <= 4; ++i) {
    even.push_back(pathFraction(i, 4, GlideBuild::even));
    eased.push_back(pathFraction(i, 4, GlideBuild::eased));
  }
  EXPECT_THAT(even, ElementsAre(0.25, 0.5, 0.75, 1.0));
  // The eased values equal 1 - (1 - i/4)^3: for i = 1 that is 1 - 0.421875 = 0.578125, so more
  // than half the way is covered in the first step. All are exact in binary, which permits exact
  // matching.
  EXPECT_THAT(eased, ElementsAre(0.578125, 0.875, 0.984375, 1.0));
}

TEST_F(GlideTest, UsageErrorsPostNothingAndExitOne) {
  const std::vector<std::vector<std::string>> bad = {{},          {"5"},      {"1x", "2"},
                                                     {" 1", "2"}, {"1", "y"}, {"", "2"}};
  for (const auto& args : bad) {
    for (const GlideBuild build : {GlideBuild::even, GlideBuild::eased}) {
      // New fakes for each combination, so the error text can be compared whole with a single
      // usage line.
      platform::fake::FakeInputEvents fresh;
      platform::StringSink freshOut, freshErr;
      platform::Streams freshIo{freshOut, freshErr};
      std::vector<std::string> full = {"glidepoint"};
      full.insert(full.end(), args.begin(), args.end());
      // The fixture's clock is shared on purpose: the check after the loops then covers the sleeps
      // of all these runs at once.
      EXPECT_EQ(run(full, {build, fresh, clock}, freshIo), 1);
      EXPECT_EQ(freshErr.text(), usageLine(build));
      EXPECT_EQ(freshOut.text(), "");
      EXPECT_THAT(fresh.calls(), IsEmpty()) << "not even the cursor is read";
    }
  }
  EXPECT_THAT(clock.sleeps(), IsEmpty());
  EXPECT_EQ(usageLine(GlideBuild::even),
            "Usage: glidepoint <targetX> <targetY> [steps] [stepDelay] [preClickDelay] "
            "[clickHoldDuration] [doClick]\n");
  EXPECT_EQ(usageLine(GlideBuild::eased),
            "Usage: glidepoint <targetX> <targetY> [steps] [stepDelay] [preClickDelay] "
            "[clickHoldDuration]\n");
}

TEST_F(GlideTest, ANaNTargetIsAUsageError) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"nan", "5"}, {"5", "-NAN"}}) {
    for (const GlideBuild build : {GlideBuild::even, GlideBuild::eased}) {
      platform::StringSink freshErr;
      platform::Streams freshIo{out, freshErr};
      std::vector<std::string> full = {"glidepoint"};
      full.insert(full.end(), args.begin(), args.end());
      EXPECT_EQ(run(full, {build, input, clock}, freshIo), 1) << args[0] << " " << args[1];
      EXPECT_EQ(freshErr.text(), usageLine(build));
    }
  }
  EXPECT_THAT(input.calls(), IsEmpty());
  EXPECT_EQ(out.text(), "");
}

TEST_F(GlideTest, EvenGlideMovesInEqualStepsThenClicksAtTheTarget) {
  input.setCursorLocation(Point{100, 200});
  EXPECT_EQ(runWith({"200", "0", "4", "0.1", "0.5", "0.25"}), 0);

  // Each step adds (25, -50). A pause follows every move, the last included: the fourth move is at
  // 300, its pause ends at 400, the 0.5 s wait puts the press at 900 and the 0.25 s hold puts the
  // release at 1150.
  EXPECT_THAT(posted(),
              ElementsAre(PostedMouse{MOVED, {125, 150}, 0}, PostedMouse{MOVED, {150, 100}, 100},
                          PostedMouse{MOVED, {175, 50}, 200}, PostedMouse{MOVED, {200, 0}, 300},
                          PostedMouse{DOWN, {200, 0}, 900}, PostedMouse{UP, {200, 0}, 1150}));
  EXPECT_THAT(clock.sleeps(), ElementsAre(0.1, 0.1, 0.1, 0.1, 0.5, 0.25));
  EXPECT_EQ(input.calls().front().kind, InputCallKind::cursorLocation);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(err.text(), "");
}

TEST_F(GlideTest, EasedGlideWithDefaultsTakesThirtyMovesPauseAndClick) {
  input.setCursorLocation(Point{0, 0});
  EXPECT_EQ(runWith({"64", "-64"}, GlideBuild::eased), 0);

  const auto events = posted();
  ASSERT_EQ(events.size(), 32u);
  for (int i = 1; i <= 30; ++i) {
    // The expectation uses the same path function as its source of fractions, so this checks how
    // the glide applies them; the curve itself is pinned by the four-step test.
    const double f = pathFraction(i, 30, GlideBuild::eased);
    EXPECT_EQ(events[i - 1].type, MOVED);
    // Starting from the origin and scaling by 64, a power of two, adds no rounding, so the points
    // can be compared exactly.
    EXPECT_EQ(events[i - 1].point, (Point{64 * f, -64 * f}));
  }
  EXPECT_EQ(events[29].point, (Point{64, -64}));
  EXPECT_EQ(events[30].type, DOWN);
  EXPECT_EQ(events[31].type, UP);
  std::vector<double> expectedSleeps(30, 0.02);
  expectedSleeps.push_back(0.3);
  expectedSleeps.push_back(0.05);
  EXPECT_THAT(clock.sleeps(), ElementsAreArray(expectedSleeps));
  // 30 × 0.02 + 0.3 + 0.05 = 0.95. The tolerance is needed because 0.02 has no exact binary form
  // and the sum collects rounding.
  EXPECT_NEAR(clock.secondsSlept(), 0.95, 1e-9);
}

TEST_F(GlideTest, ClickLandsOnTheTargetEvenWhenTheLastComputedPointMissesIt) {
  // 0.1 + (0.3 - 0.1) * 1 is 0.30000000000000004: the move carries the computed point, the
  // button events the target itself.
  input.setCursorLocation(Point{0.1, 0.1});
  EXPECT_EQ(runWith({"0.3", "0.3", "1", "0"}), 0);
  const auto events = posted();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].point, (Point{0.1 + (0.3 - 0.1), 0.1 + (0.3 - 0.1)}));
  EXPECT_EQ(events[1].point, (Point{0.3, 0.3}));
  EXPECT_EQ(events[2].point, (Point{0.3, 0.3}));
}

TEST_F(GlideTest, StepsBelowOneGiveOneMoveStraightOntoTheTarget) {
  for (const std::string steps : {"0", "-5"}) {
    input.clearCalls();
    input.setCursorLocation(Point{10, 10});
    // Both step counts are readable integers, so they become one step and don't fall back to the
    // default of 30. The final "0" turns the click off, leaving the move alone.
    EXPECT_EQ(runWith({"50", "60", steps, "0", "0", "0", "0"}), 0);
    EXPECT_THAT(posted(), ElementsAre(PostedMouse{MOVED, {50, 60}, 0})) << steps;
  }
  EXPECT_THAT(clock.sleeps(), IsEmpty()) << "zero delays are not slept";
}

TEST_F(GlideTest, NegativeOrUnparseableDelaysAreNotSleptOrTakeTheirDefault) {
  EXPECT_EQ(runWith({"1", "1", "2", "-1", "-1", "-1"}), 0);
  EXPECT_THAT(clock.sleeps(), IsEmpty());
  EXPECT_EQ(posted().size(), 4u);

  input.clearCalls();
  EXPECT_EQ(runWith({"1", "1", "2", "soon"}), 0);
  // "soon" gives the default step delay, slept after both moves. The even build's default
  // pre-click delay is 0 and leaves no entry, so the hold comes next.
  EXPECT_THAT(clock.sleeps(), ElementsAre(0.02, 0.02, 0.05));
}

TEST_F(GlideTest, SeventhArgumentZeroGlidesWithoutClicking) {
  EXPECT_EQ(runWith({"3", "4", "2", "0.01", "0.5", "0.5", "0"}), 0);
  const auto events = posted();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].type, MOVED);
  EXPECT_THAT(clock.sleeps(), ElementsAre(0.01, 0.01)) << "no pre-click or hold pause either";
}

TEST_F(GlideTest, TargetAtTheCursorStillMovesEveryStep) {
  input.setCursorLocation(Point{7, 8});
  EXPECT_EQ(runWith({"7", "8", "3", "0"}), 0);
  // There is no shortcut for a zero distance. Only the default hold of 0.05 s passes, which puts
  // the release at 50.
  EXPECT_THAT(posted(), ElementsAre(PostedMouse{MOVED, {7, 8}, 0}, PostedMouse{MOVED, {7, 8}, 0},
                                    PostedMouse{MOVED, {7, 8}, 0}, PostedMouse{DOWN, {7, 8}, 0},
                                    PostedMouse{UP, {7, 8}, 50}));
}

TEST_F(GlideTest, WithoutACursorTheGlideStartsAtTheTarget) {
  input.setCursorLocation(std::nullopt);
  EXPECT_EQ(runWith({"30", "40", "2", "0"}), 0);
  EXPECT_THAT(posted(),
              ElementsAre(PostedMouse{MOVED, {30, 40}, 0}, PostedMouse{MOVED, {30, 40}, 0},
                          PostedMouse{DOWN, {30, 40}, 0}, PostedMouse{UP, {30, 40}, 50}));
}

TEST_F(GlideTest, AnInfiniteTargetIsPassedOnAsItIs) {
  constexpr double INF = std::numeric_limits<double>::infinity();
  input.setCursorLocation(Point{10, 20});
  EXPECT_EQ(runWith({"inf", "-1e400", "2", "0"}), 0);
  // Half of an infinite distance is already infinite, so the first of the two moves lands where
  // the second does.
  EXPECT_THAT(posted(),
              ElementsAre(PostedMouse{MOVED, {INF, -INF}, 0}, PostedMouse{MOVED, {INF, -INF}, 0},
                          PostedMouse{DOWN, {INF, -INF}, 0}, PostedMouse{UP, {INF, -INF}, 50}));
}

TEST_F(GlideTest, WithoutACursorAnInfiniteTargetIsStillWhereEveryMoveLands) {
  // Starting at the target, the start-to-target distance is infinity minus infinity: the moves
  // must land on the target, not on a NaN.
  constexpr double INF = std::numeric_limits<double>::infinity();
  for (const GlideBuild build : {GlideBuild::even, GlideBuild::eased}) {
    input.clearCalls();
    input.setCursorLocation(std::nullopt);
    EXPECT_EQ(runWith({"-inf", "40", "3", "0"}, build), 0);
    const auto events = posted();
    ASSERT_EQ(events.size(), 5u);
    // Only points are compared, since the builds differ in their default pre-click delay and
    // therefore in the times of the button events.
    for (const PostedMouse& event : events)
      EXPECT_EQ(event.point, (Point{-INF, 40}));
  }
}

TEST_F(GlideTest, EventsThatCannotBeMadeAreSkippedAndTheRunGoesOn) {
  input.setCanMakeMouseEvent(MouseEventType::leftMouseDown, false);
  EXPECT_EQ(runWith({"5", "5", "2", "0.1"}), 0);
  const auto events = posted();
  // Two moves and the release remain: a press that can't be made doesn't suppress the release.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].type, UP);
  EXPECT_THAT(clock.sleeps(), ElementsAre(0.1, 0.1, 0.05)) << "the hold is still taken";

  input.clearCalls();
  input.setCanMakeEvents(false);
  // Even with no event made at all, the run ends with status 0 and writes nothing to the error
  // stream.
  EXPECT_EQ(runWith({"5", "5"}), 0);
  EXPECT_THAT(posted(), IsEmpty());
  EXPECT_EQ(err.text(), "");
}

}  // namespace
}  // namespace glide
