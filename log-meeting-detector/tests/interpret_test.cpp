// Tests of the event-message rules: owners, weak owners, identities, and start/stop counting.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "log-meeting-detector/interpret.h"
#include "log-meeting-detector/tests/test_support.h"

namespace earshot {
namespace {

using testing::assertionMessage;
using testing::clientMessage;
using testing::DetectorBench;
using testing::privacyMessage;
using testing::startMessage;
using testing::stopMessage;

// Only the first match is reported, which is why 34 does not appear. A group that took no part,
// such as `(a)` in the second line, yields an empty string, so the later groups keep their index.
// A pattern that does not compile gives std::nullopt, the same as no match, and no exception
// reaches the caller.
TEST(Caps, GivesTheWholeMatchThenEachGroup) {
  EXPECT_EQ(caps("pid (\\d+)", "a pid 12 b pid 34"), (std::vector<std::string>{"pid 12", "12"}));
  EXPECT_EQ(caps("(a)|(b)", "xb"), (std::vector<std::string>{"b", "", "b"}));
  EXPECT_EQ(caps("(x)", "abc"), std::nullopt);
  EXPECT_EQ(caps("(unclosed", "(unclosed"), std::nullopt);
}

struct PidCase {
  const char* text;
  // std::nullopt means that the text is refused.
  std::optional<platform::Pid> pid;
};

class PidText : public ::testing::TestWithParam<PidCase> {};

TEST_P(PidText, IsADecimal32BitInteger) {
  EXPECT_EQ(parsePid(GetParam().text), GetParam().pid);
}

// The whole text must be a number: one leading sign and leading zeros are accepted, but spaces,
// trailing letters and a sign alone are not. Values one beyond either 32-bit limit are refused
// instead of wrapping round. The smallest value is written as -2147483647 - 1 because 2147483648
// by itself does not fit an int. Digits of other scripts are refused too.
INSTANTIATE_TEST_SUITE_P(
    Cases, PidText,
    ::testing::Values(PidCase{"456", 456}, PidCase{"007", 7}, PidCase{"+12", 12},
                      PidCase{"-12", -12}, PidCase{"0", 0}, PidCase{"2147483647", 2147483647},
                      PidCase{"-2147483648", -2147483647 - 1}, PidCase{"2147483648", std::nullopt},
                      PidCase{"-2147483649", std::nullopt},
                      PidCase{"99999999999999999999999", std::nullopt}, PidCase{"", std::nullopt},
                      PidCase{"+", std::nullopt}, PidCase{"-", std::nullopt},
                      PidCase{"+-1", std::nullopt}, PidCase{" 1", std::nullopt},
                      PidCase{"1 ", std::nullopt}, PidCase{"1a", std::nullopt},
                      PidCase{"\xD9\xA3", std::nullopt}));

// The owners after one message, from a fresh detector.
struct OwnerCase {
  const char* name;
  std::string message;
  // The owner named by a microphone client message or by a voice-processing assertion.
  std::optional<platform::Pid> micOwner;
  // The owner named by an assertion that gives no hint of either voice processing or playback. It
  // is kept apart, so it never overwrites the strong owner.
  std::optional<platform::Pid> weakOwner;
};

class OwnerRules : public ::testing::TestWithParam<OwnerCase> {};

// Both owners are checked in every case, so a message that sets the wrong one fails. The count
// must stay at 0, since naming an owner is not a start.
TEST_P(OwnerRules, SetTheStrongOrWeakOwner) {
  DetectorBench bench;
  handle(bench.detector, GetParam().message);
  EXPECT_EQ(bench.detector.micOwnerPID, GetParam().micOwner);
  EXPECT_EQ(bench.detector.weakOwnerPID, GetParam().weakOwner);
  EXPECT_EQ(bench.detector.micRef, 0);
}

// Client messages use only their first match: if its pid is out of range, a valid one later in the
// same message is not tried. For assertions, voice processing is decided first, so
// `speaker.voiceprocessing` gives a strong owner. Otherwise speaker or output means playback and
// sets nothing, and everything else sets the weak owner. These words match in any case, and the
// Kelvin sign even counts as a k, but the assertion's own name is case sensitive.
INSTANTIATE_TEST_SUITE_P(
    Cases, OwnerRules,
    ::testing::Values(
        OwnerCase{"client", clientMessage(456), 456, std::nullopt},
        OwnerCase{"clientPidOutOfRange", "BuiltInMicrophoneDevice client 1 (pid 2147483648)",
                  std::nullopt, std::nullopt},
        OwnerCase{"clientFirstMatchOnly",
                  "BuiltInMicrophoneDevice client 1 (pid 99999999999) "
                  "BuiltInMicrophoneDevice client 2 (pid 5)",
                  std::nullopt, std::nullopt},
        OwnerCase{"clientOtherScriptDigitsTakeTheFirstMatch",
                  "BuiltInMicrophoneDevice client 1 (pid \xD9\xA3) "
                  "BuiltInMicrophoneDevice client 2 (pid 5)",
                  std::nullopt, std::nullopt},
        OwnerCase{"clientWithoutClientNumber", "BuiltInMicrophoneDevice client (pid 5)",
                  std::nullopt, std::nullopt},
        OwnerCase{"voiceProcessingAnyCase", assertionMessage("77", "VoiceProcessing"), 77,
                  std::nullopt},
        OwnerCase{"voiceProcessingUpperCase", assertionMessage("77", "VOICEPROCESSING"), 77,
                  std::nullopt},
        OwnerCase{"vpauAggregate", assertionMessage("77", "VPAUAggregate"), 77, std::nullopt},
        OwnerCase{"voiceProcessingBeatsSpeaker", assertionMessage("77", "speaker.voiceprocessing"),
                  77, std::nullopt},
        OwnerCase{"speaker", assertionMessage("77", "Speaker"), std::nullopt, std::nullopt},
        OwnerCase{"speakerWithKelvinSign", assertionMessage("77", "SPEA\u212AER"), std::nullopt,
                  std::nullopt},
        OwnerCase{"output", assertionMessage("77", "output"), std::nullopt, std::nullopt},
        OwnerCase{"outputUpperCase", assertionMessage("77", "OUTPUT"), std::nullopt, std::nullopt},
        OwnerCase{"noneOfTheFourWords", assertionMessage("77", "input"), std::nullopt, 77},
        OwnerCase{"assertionWithoutOnBehalfOf",
                  "Created preventuseridlesleep \"com.apple.audio.context1.input\"", std::nullopt,
                  std::nullopt},
        OwnerCase{"onBehalfOfWithoutAssertion",
                  "Created PreventUserIdleSystemSleep \"x\" on behalf of 77", std::nullopt,
                  std::nullopt},
        OwnerCase{"assertionCaseSensitive",
                  "Created PREVENTUSERIDLESLEEP \"x.input\" on behalf of 77", std::nullopt,
                  std::nullopt},
        OwnerCase{"assertionOwnerOutOfRange", assertionMessage("4294967296", "input"), std::nullopt,
                  std::nullopt},
        OwnerCase{"clientAndWeakAssertionInOneMessage",
                  clientMessage(5) + " " + assertionMessage("77", "input"), 5, 77}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Strong and weak owners are replaced separately: pid 3 takes the strong place from 1, and pid 4
// takes the weak place from 2.
TEST(OwnerRules, NewerOwnersReplaceOlderOnes) {
  DetectorBench bench;
  handle(bench.detector, clientMessage(1));
  handle(bench.detector, assertionMessage("2", "input"));
  handle(bench.detector, assertionMessage("3", "voiceprocessing"));
  handle(bench.detector, assertionMessage("4", "input"));
  EXPECT_EQ(bench.detector.micOwnerPID, 3);
  EXPECT_EQ(bench.detector.weakOwnerPID, 4);
}

struct PrivacyCase {
  const char* name;
  std::string message;
  // The one pid and identity expected in the table afterwards, or std::nullopt when the message
  // must leave it empty.
  std::optional<std::pair<platform::Pid, AppInfo>> stored;
};

class PrivacyRequests : public ::testing::TestWithParam<PrivacyCase> {};

TEST_P(PrivacyRequests, StoreTheRequesterIdentity) {
  DetectorBench bench;
  handle(bench.detector, GetParam().message);
  if (!GetParam().stored) {
    EXPECT_TRUE(bench.detector.pidInfo.empty());
    return;
  }
  // Comparing the whole map also shows that nothing was stored under a second pid.
  EXPECT_EQ(
      bench.detector.pidInfo,
      (std::map<platform::Pid, AppInfo>{{GetParam().stored->first, GetParam().stored->second}}));
}

// The name is the last part of the binary path, so `/Applications/A.app/` gives `A.app` while the
// stored path keeps its slash. Without a path the bundle identifier doubles as the name. A pid of
// 4294967296 does not fit 32 bits and is refused, not stored as 0. The process details alone are
// not enough: the message must also be a request for the right service.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrivacyRequests,
    ::testing::Values(
        PrivacyCase{
            "withBinaryPath",
            privacyMessage("us.zoom.xos", "1234",
                           "/Applications/zoom.us.app/Contents/MacOS/zoom.us"),
            {{1234,
              {"zoom.us", "us.zoom.xos", "/Applications/zoom.us.app/Contents/MacOS/zoom.us"}}}},
        PrivacyCase{"withoutBinaryPath",
                    privacyMessage("com.google.Chrome", "88", ""),
                    {{88, {"com.google.Chrome", "com.google.Chrome", std::nullopt}}}},
        PrivacyCase{"binaryPathWithTrailingSlash",
                    privacyMessage("com.example.a", "9", "/Applications/A.app/"),
                    {{9, {"A.app", "com.example.a", "/Applications/A.app/"}}}},
        PrivacyCase{"pidOutOfRange", privacyMessage("us.zoom.xos", "4294967296", "/a/zoom"),
                    std::nullopt},
        PrivacyCase{"withoutTheRequestText",
                    "Resp:{TCCDProcess: identifier=us.zoom.xos, pid=12, binary_path=/a/b}",
                    std::nullopt},
        PrivacyCase{"otherService",
                    "Handling access request to kTCCServiceCamera, Resp:{TCCDProcess: "
                    "identifier=us.zoom.xos, pid=12}",
                    std::nullopt}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The second request carries no path, and the path of the first must not linger. The entry is
// replaced whole, not filled in field by field.
TEST(PrivacyRequests, ALaterRequestReplacesTheEntry) {
  DetectorBench bench;
  handle(bench.detector, privacyMessage("a.first", "7", "/x/First"));
  handle(bench.detector, privacyMessage("b.second", "7", ""));
  EXPECT_EQ(bench.detector.pidInfo.at(7), (AppInfo{"b.second", "b.second", std::nullopt}));
}

TEST(MicrophoneCounting, TwoStartsNeedTwoStops) {
  DetectorBench bench;
  handle(bench.detector, startMessage());
  EXPECT_EQ(bench.detector.phase, Phase::pendingStart);
  handle(bench.detector, startMessage());
  // Takes the count from 2 to 1. The phase may change only when the count reaches 0, so one of two
  // users leaving does not cancel the pending start.
  handle(bench.detector, stopMessage());
  EXPECT_EQ(bench.detector.micRef, 1);
  EXPECT_EQ(bench.detector.phase, Phase::pendingStart);  // onMicStop not called yet
  handle(bench.detector, stopMessage());
  EXPECT_EQ(bench.detector.micRef, 0);
  EXPECT_EQ(bench.detector.phase, Phase::idle);
}

// An unmatched stop must not drive the count to -1, or the next start would only bring it back to
// 0 and go unnoticed.
TEST(MicrophoneCounting, AStopAtZeroStaysAtZeroAndStillCallsOnMicStop) {
  DetectorBench bench;
  handle(bench.detector, stopMessage());
  EXPECT_EQ(bench.detector.micRef, 0);
  // Seen in a meeting whose count is already 0: the stop still reaches the state machine.
  bench.detector.phase = Phase::active;
  // Phase and current meeting are set by hand and belong together, since a running meeting needs
  // an identity. The count is left at 0, as if its start had never been counted.
  bench.detector.current = Classification{"Zoom", "us.zoom.xos"};
  handle(bench.detector, stopMessage());
  EXPECT_EQ(bench.detector.micRef, 0);
  EXPECT_EQ(bench.detector.phase, Phase::pendingStop);
}

// The result is 1, so the stop text does not take back the start in the same message. Counting the
// start and then the stop would leave 0.
TEST(MicrophoneCounting, StartIsCountedBeforeStopInTheSameMessage) {
  DetectorBench bench;
  handle(bench.detector, startMessage() + " " + stopMessage());
  EXPECT_EQ(bench.detector.micRef, 1);
}

TEST(MicrophoneCounting, TheClientIsRecordedBeforeTheStartItNames) {
  Config config = defaultConfig();
  // Without a cooldown the pending start is due at once, so the test can reach the active phase
  // without moving a clock.
  config.startCooldownMs = 0;
  DetectorBench bench(config);
  // Makes pid 41 known as a running application whose bundle identifier is in the default apps
  // table, so the owner can be recognised as a meeting app.
  bench.desktop.addRunningApplication({41, "us.zoom.xos", "zoom.us", "/Applications/zoom.us.app"});
  handle(bench.detector, clientMessage(41) + " " + startMessage());
  EXPECT_EQ(bench.detector.micOwnerPID, 41);
  // The start is only pending after the message, and running the queued work is what makes it
  // active. The owner of the meeting can be 41 only if the client part of the message was recorded
  // by then.
  bench.queue.runUntilIdle();
  EXPECT_EQ(bench.detector.phase, Phase::active);
  EXPECT_EQ(bench.detector.activeOwnerPID, 41);
}

// The bytes C2 B7 are the UTF-8 form of the middle dot. Messages that match no rule are echoed as
// well, and an empty one still gets its own line.
TEST(Echo, VerboseEchoesEveryMessageWithAMiddleDot) {
  DetectorBench bench(defaultConfig(), /*verbose=*/true);
  handle(bench.detector, "anything at all");
  handle(bench.detector, "");
  EXPECT_EQ(bench.err.text(), "  \xC2\xB7 anything at all\n  \xC2\xB7 \n");
}

TEST(Echo, WithoutVerboseNothingIsWritten) {
  DetectorBench bench;
  // The last element is spelled out as a std::string because a braced list in a range-based for
  // needs elements of one type.
  for (const std::string& message :
       {clientMessage(1), assertionMessage("2", "input"), privacyMessage("a.b", "3", "/x/y"),
        startMessage(), stopMessage(), std::string("unrelated")}) {
    handle(bench.detector, message);
  }
  EXPECT_EQ(bench.err.text(), "");
  // The stop follows the start and the queue is never run, so the pending start does not become a
  // meeting and no event line appears.
  EXPECT_EQ(bench.out.text(), "");
}

}  // namespace
}  // namespace earshot
