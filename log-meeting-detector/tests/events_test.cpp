// Tests of the meeting event lines and the diagnostic lines: exact texts and single writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "log-meeting-detector/meeting_events.h"
#include "platform/streams.h"

namespace {

// Records each write on its own, to show that a line is never split over writes.
class WriteLog final : public platform::OutputSink {
 public:
  // Copies the text, because a string_view only borrows the caller's buffer, which may be gone by
  // the time the test looks at it.
  void write(std::string_view text) override { writes.emplace_back(text); }
  // One element per call, in call order. Joining them would hide a line that was written in two
  // pieces.
  std::vector<std::string> writes;
};

struct EmitCase {
  const char* name;
  std::string event;
  // Integer values are written as int64_t{...} in the cases so that the JSON value is built from a
  // 64-bit integer and not from a plain int.
  platform::JsonObject data;
  // The exact bytes expected, with the line feed included. The cases add it as a separate "\n"
  // literal, since inside a raw string it would be a backslash and an n.
  std::string line;
};

class EmitLine : public ::testing::TestWithParam<EmitCase> {};

TEST_P(EmitLine, IsOneCompactLineInOneWrite) {
  WriteLog out;
  meeting::emit(out, GetParam().event, GetParam().data);
  // Must be an ASSERT: with no write recorded, reading element 0 on the next line would be out of
  // bounds.
  ASSERT_EQ(out.writes.size(), 1u);
  EXPECT_EQ(out.writes[0], GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Events, EmitLine,
    ::testing::Values(
        EmitCase{
            "started",
            "meetingStarted",
            {{"app", "Zoom"}, {"bundleId", "us.zoom.xos"}, {"platform", "Zoom"}},
            R"({"event":"meetingStarted","data":{"app":"Zoom","bundleId":"us.zoom.xos","platform":"Zoom"}})"
            "\n"},
        EmitCase{
            "ended",
            "meetingEnded",
            {{"app", "Zoom"}, {"bundleId", "us.zoom.xos"}, {"duration", int64_t{754}}},
            R"({"event":"meetingEnded","data":{"app":"Zoom","bundleId":"us.zoom.xos","duration":754}})"
            "\n"},
        EmitCase{
            "zeroDurationIsAnInteger",
            "meetingEnded",
            {{"app", "Slack"}, {"bundleId", "com.tinyspeck.slackmacgap"}, {"duration", int64_t{0}}},
            R"({"event":"meetingEnded","data":{"app":"Slack","bundleId":"com.tinyspeck.slackmacgap","duration":0}})"
            "\n"},
        EmitCase{
            "solidusEscaped",
            "meetingStarted",
            {{"app", "A/B"}, {"bundleId", "x/y"}, {"platform", "A/B"}},
            R"({"event":"meetingStarted","data":{"app":"A\/B","bundleId":"x\/y","platform":"A\/B"}})"
            "\n"},
        EmitCase{
            "nonAsciiAsItIs",
            "meetingStarted",
            {{"app", "Réunion €"}, {"bundleId", "b"}, {"platform", "Réunion €"}},
            R"({"event":"meetingStarted","data":{"app":"Réunion €","bundleId":"b","platform":"Réunion €"}})"
            "\n"},
        EmitCase{
            "quotesBackslashControls",
            "meetingStarted",
            {{"app", "a\"b\\c\nd\x01"}, {"bundleId", "b"}, {"platform", "p"}},
            R"({"event":"meetingStarted","data":{"app":"a\"b\\c\nd\u0001","bundleId":"b","platform":"p"}})"
            "\n"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Complements the exact texts by reading a line back with a JSON parser, which shows that the
// escaping can be undone.
TEST(Emit, EveryLineIsOneObjectWithEventAndData) {
  WriteLog out;
  meeting::emit(out, "meetingEnded",
                {{"app", "Zoom/x"}, {"bundleId", "b"}, {"duration", int64_t{3}}});
  ASSERT_EQ(out.writes.size(), 1u);
  const std::string& line = out.writes[0];
  ASSERT_EQ(line.back(), '\n');
  // The first line feed found is also the last character, so none stands inside the line. A reader
  // that splits on line feeds therefore gets whole objects.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  const auto parsed = nlohmann::json::parse(line.substr(0, line.size() - 1));
  ASSERT_TRUE(parsed.is_object());
  EXPECT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed.at("event"), "meetingEnded");
  // The slash is written escaped and must come back as a plain one after parsing.
  EXPECT_EQ(parsed.at("data").at("app"), "Zoom/x");
  // The parser keeps integers and fractions apart, so a value written as 3.0 would fail here
  // although it equals 3.
  EXPECT_TRUE(parsed.at("data").at("duration").is_number_integer());
}

// The dash outside ASCII passes through unchanged, and an empty message still produces its own
// write with just the line feed.
TEST(LogErr, AddsOnlyALineFeedInOneWrite) {
  WriteLog err;
  meeting::logErr(err, "[state] resumed within stop grace — continuing meeting");
  meeting::logErr(err, "");
  EXPECT_EQ(err.writes, (std::vector<std::string>{
                            "[state] resumed within stop grace — continuing meeting\n", "\n"}));
}

// Both detectors' "duration" comes from this one rule.
struct DurationCase {
  double startMs;
  // Added to startMs to form the end time, since the function under test takes two points in time
  // and not a length.
  double elapsedMs;
  int64_t seconds;
};

// The values at exactly half a second decide the rule: 2500 ms gives 3, where rounding halves to
// even would give 2, and -500 ms gives -1, where rounding halves up would give 0. Negative lengths
// occur when the end lies before the start, and they are not clamped to 0.
TEST(DurationSeconds, RoundsToTheNearestSecondWithHalvesAwayFromZero) {
  constexpr double WHOLE = 1'700'000'000'000.0;
  // A start that is not on a full second shows that the difference is rounded, not each end. With
  // 499.999 ms the end lies about 0.623 s past a full second, so rounding both ends first would
  // give 1 instead of 0. The quarter is exact in a double of this size, so the half-second cases
  // stay exact.
  constexpr double FRACTIONAL = 1'700'000'000'123.25;
  const std::vector<DurationCase> cases{
      {WHOLE, 0, 0},
      {WHOLE, 400, 0},
      {WHOLE, 499, 0},
      {WHOLE, 500, 1},
      {WHOLE, 1500, 2},
      {WHOLE, 2500, 3},
      {WHOLE, 90499, 90},
      {WHOLE, 90500, 91},
      {WHOLE, -500, -1},
      {WHOLE, -400, 0},
      {FRACTIONAL, 0, 0},
      {FRACTIONAL, 1, 0},
      {FRACTIONAL, 499.999, 0},
      {FRACTIONAL, 500, 1},
      {FRACTIONAL, 1499, 1},
      {FRACTIONAL, 1500, 2},
      {FRACTIONAL, 2500, 3},
      {FRACTIONAL, 754000, 754},
      {FRACTIONAL, 754499, 754},
      {FRACTIONAL, -400, 0},
      {FRACTIONAL, -500, -1},
      {FRACTIONAL, -1500, -2},
      {FRACTIONAL, 86'400'000.0 * 365, 31'536'000},
  };
  for (const DurationCase& duration : cases) {
    EXPECT_EQ(meeting::durationSeconds(duration.startMs, duration.startMs + duration.elapsedMs),
              duration.seconds)
        << duration.startMs << " + " << duration.elapsedMs << " ms";
  }
}

}  // namespace
