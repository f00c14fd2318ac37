// Tests of the mapping from a sound server's recording streams to process objects.
#include "platform/linux/audio/pulse_streams.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace platform::pulse {
namespace {

// An absent identifier as a typed value, for comparing with what bundleIdentifierOf returns.
const std::optional<std::string> NONE;

// One text and what parseProcessId must make of it; `pid` is empty where the text has to be
// refused.
struct PidCase {
  std::string text;
  std::optional<pid_t> pid;
};

class ProcessIdText : public ::testing::TestWithParam<PidCase> {};

// The text is printed between quotes on a failure, so that the empty text and those with a blank
// at either end can be told apart.
TEST_P(ProcessIdText, IsDecimalAboveZero) {
  EXPECT_EQ(parseProcessId(GetParam().text), GetParam().pid) << "'" << GetParam().text << "'";
}

// The whole text must be digits: a sign, a blank on either side or a trailing letter refuses it
// rather than being skipped. 2147483647 is the largest 32-bit signed value; 2147483648, one more,
// must give none and not wrap to a negative pid.
INSTANTIATE_TEST_SUITE_P(
    Texts, ProcessIdText,
    ::testing::Values(PidCase{"4242", 4242}, PidCase{"1", 1}, PidCase{"2147483647", 2147483647},
                      PidCase{"2147483648", std::nullopt}, PidCase{"0", std::nullopt},
                      PidCase{"-5", std::nullopt}, PidCase{"+5", std::nullopt},
                      PidCase{" 5", std::nullopt}, PidCase{"5 ", std::nullopt},
                      PidCase{"12a", std::nullopt}, PidCase{"", std::nullopt}));

// Sources of the snapshots below: 1 a microphone, 2 the monitor of a sink.
constexpr uint32_t MICROPHONE = 1;
// A monitor carries what its sink plays, so a stream that records from it does not use a
// microphone.
constexpr uint32_t MONITOR = 2;

// Builds a snapshot in which the two sources above are the only ones. The cases below rely on
// this: index 9 and NO_INDEX match no source. Without a second argument, no client is listed
// either.
ServerSnapshot serverWith(std::vector<RecordStream> streams,
                          std::vector<ClientRecord> clients = {}) {
  return ServerSnapshot{
      .streams = std::move(streams),
      .sources = {{.index = MICROPHONE, .isMonitor = false}, {.index = MONITOR, .isMonitor = true}},
      .clients = std::move(clients),
  };
}

// One stream's source and cork state, with the capturing flag its process object must get; `what`
// only labels a failure.
struct CaptureCase {
  const char* what;
  uint32_t source;
  bool corked;
  bool capturing;
};

class CaptureState : public ::testing::TestWithParam<CaptureCase> {};

// The stream gets a process object in every case; the source and the cork state change only its
// capturing flag, never whether it is listed.
TEST_P(CaptureState, OnlyAnUncorkedStreamFromARealSource) {
  const std::vector<ProcessObject> objects = processObjectsOf(
      serverWith({{.index = 7, .source = GetParam().source, .corked = GetParam().corked}}));
  // An assertion rather than an expectation, because the lines after it index into the vector and
  // must not run when it is empty.
  ASSERT_EQ(objects.size(), 1U);
  EXPECT_EQ(objects[0].id, 7U);
  EXPECT_EQ(objects[0].capturing, GetParam().capturing) << GetParam().what;
}

// Only the first case captures. A source that cannot be found, because the stream has none at the
// moment or the server did not list it, counts as not capturing.
INSTANTIATE_TEST_SUITE_P(
    Streams, CaptureState,
    ::testing::Values(CaptureCase{"recording the microphone", MICROPHONE, false, true},
                      CaptureCase{"corked", MICROPHONE, true, false},
                      CaptureCase{"recording a monitor", MONITOR, false, false},
                      CaptureCase{"corked on a monitor", MONITOR, true, false},
                      CaptureCase{"moving between sources", NO_INDEX, false, false},
                      CaptureCase{"from a source the server did not list", 9, false, false}));

// The indexes 9, 0, 4 are sorted neither upwards nor downwards, so any sorting by id would show.
// Index 0 is an ordinary stream, and the one on the monitor keeps its place although it does not
// capture.
TEST(ProcessObjects, KeepTheStreamsOrder) {
  const std::vector<ProcessObject> objects =
      processObjectsOf(serverWith({{.index = 9, .source = MICROPHONE},
                                   {.index = 0, .source = MICROPHONE},
                                   {.index = 4, .source = MONITOR}}));
  ASSERT_EQ(objects.size(), 3U);
  EXPECT_EQ(objects[0].id, 9U);
  EXPECT_EQ(objects[1].id, 0U);
  EXPECT_EQ(objects[2].id, 4U);
  EXPECT_TRUE(processObjectsOf(serverWith({})).empty());
}

// The fallback works field by field: each of the application id, pid and binary comes from the
// stream if usable there, else from the client whose index the stream names.
TEST(ProcessObjects, StreamPropertiesWinAndTheClientFillsIn) {
  const OwnerProperties client{
      .applicationId = "us.zoom.Zoom", .processId = "300", .processBinary = "zoom"};
  // The client list also holds a record under NO_INDEX with full properties. It is bait: stream 4
  // has NO_INDEX as its client, and a plain search by index would wrongly give it that record's
  // identity.
  const std::vector<ProcessObject> objects = processObjectsOf(serverWith(
      {
          // Everything its own.
          {.index = 1,
           .source = MICROPHONE,
           .client = 5,
           .properties = {.applicationId = "com.google.Chrome",
                          .processId = "100",
                          .processBinary = "chrome"}},
          // Nothing of its own.
          {.index = 2, .source = MICROPHONE, .client = 5},
          // Empty or broken values count as none.
          {.index = 3,
           .source = MICROPHONE,
           .client = 5,
           .properties = {.applicationId = "", .processId = "x1", .processBinary = ""}},
          // A stream of the server's own, and one whose client has gone.
          {.index = 4, .source = MICROPHONE, .client = NO_INDEX},
          {.index = 5, .source = MICROPHONE, .client = 6, .properties = {.processId = "400"}},
      },
      {{.index = 5, .properties = client}, {.index = NO_INDEX, .properties = client}}));
  ASSERT_EQ(objects.size(), 5U);
  EXPECT_EQ(objects[0], (ProcessObject{.id = 1,
                                       .capturing = true,
                                       .pid = 100,
                                       .applicationId = "com.google.Chrome",
                                       .processBinary = "chrome"}));
  EXPECT_EQ(objects[1], (ProcessObject{.id = 2,
                                       .capturing = true,
                                       .pid = 300,
                                       .applicationId = "us.zoom.Zoom",
                                       .processBinary = "zoom"}));
  // "x1" is not a decimal pid, so the client's "300" takes its place, as its texts do for the two
  // empty ones.
  EXPECT_EQ(objects[2], (ProcessObject{.id = 3,
                                       .capturing = true,
                                       .pid = 300,
                                       .applicationId = "us.zoom.Zoom",
                                       .processBinary = "zoom"}));
  EXPECT_EQ(objects[3], (ProcessObject{.id = 4, .capturing = true}));
  // Client 6 is not in the list, so only the stream's own pid 400 remains and the other fields
  // stay empty.
  EXPECT_EQ(objects[4], (ProcessObject{.id = 5, .capturing = true, .pid = 400}));
}

using linux_desktop::ProcessFacts;

// What /proc would say about a few processes; records which pids were looked up.
struct FakeProc {
  // In the order of the calls, repeats included, so that tests can check the number of lookups
  // too.
  std::vector<pid_t> asked;
  // The returned function holds a pointer to this object, which must therefore outlive it. A pid
  // other than 10 and 11 gets facts that hold nothing but the pid.
  ReadProcessFacts function() {
    return [this](pid_t pid) {
      asked.push_back(pid);
      ProcessFacts facts{.pid = pid};
      // A Chrome helper, launched in the browser's desktop scope.
      if (pid == 10) {
        // The doubled backslash puts the text \x2d into the string, systemd's escape for "-", so
        // the unit's name stands for google-chrome.
        facts.cgroup = "0::/app.slice/app-gnome-google\\x2dchrome-9.scope\n";
        facts.exeLink = "/opt/google/chrome/chrome";
      }
      if (pid == 11) facts.exeLink = "/usr/bin/pacat";
      return facts;
    };
  }
};

// Pid 10 is Chrome according to FakeProc, so a Zoom result can only come from the application id.
// An id that is already in its mapped form stays as it is.
TEST(BundleIdentifier, ApplicationIdFirstAndMapped) {
  FakeProc proc;
  EXPECT_EQ(bundleIdentifierOf({.pid = 10, .applicationId = "us.zoom.Zoom"}, proc.function()),
            "us.zoom.xos");
  EXPECT_EQ(bundleIdentifierOf({.pid = 10, .applicationId = "us.zoom.xos"}, proc.function()),
            "us.zoom.xos");
  // The process is not looked at when the stream says whose it is.
  EXPECT_TRUE(proc.asked.empty());
}

TEST(BundleIdentifier, ElseWhatTheProcessResolvesTo) {
  FakeProc proc;
  // The binary "chrome" agrees with the last part of the link /opt/google/chrome/chrome, so the
  // process is accepted as the stream's own.
  EXPECT_EQ(bundleIdentifierOf({.pid = 10, .processBinary = "chrome"}, proc.function()),
            "com.google.Chrome");
  // An identifier the table does not know is passed on as it is.
  EXPECT_EQ(bundleIdentifierOf({.pid = 11}, proc.function()), "pacat");
  EXPECT_EQ(bundleIdentifierOf({.pid = 11, .processBinary = "pacat"}, proc.function()), "pacat");
  // One lookup per call: pid 11 is asked for twice, as nothing is remembered between calls.
  EXPECT_EQ(proc.asked, (std::vector<pid_t>{10, 11, 11}));
}

// A sandboxed client's pid counts in its own pid namespace, and a pid may have been reused: a
// process whose executable is not the stream's binary is someone else.
TEST(BundleIdentifier, PidOfAnotherExecutableIsNotTheStreamsProcess) {
  FakeProc proc;
  // Pid 11 runs pacat, not zoom, so its facts are set aside and the name "zoom" is mapped instead.
  EXPECT_EQ(bundleIdentifierOf({.pid = 11, .processBinary = "zoom"}, proc.function()),
            "us.zoom.xos");
  // Here the name has no mapping and comes back unchanged; what matters is that it is not Chrome's
  // identifier, which pid 10 would give.
  EXPECT_EQ(bundleIdentifierOf({.pid = 10, .processBinary = "pw-record"}, proc.function()),
            "pw-record");
}

TEST(BundleIdentifier, ElseTheBinaryNameElseNone) {
  FakeProc proc;
  // FakeProc knows no executable for pid 12, so the lookup yields nothing and the binary name
  // decides.
  EXPECT_EQ(bundleIdentifierOf({.pid = 12, .processBinary = "chromium"}, proc.function()),
            "com.google.Chrome");
  EXPECT_EQ(bundleIdentifierOf({.processBinary = "firefox-esr"}, proc.function()),
            "org.mozilla.firefox");
  EXPECT_EQ(bundleIdentifierOf({.pid = 12}, proc.function()), NONE);
  EXPECT_EQ(bundleIdentifierOf({}, proc.function()), NONE);
  // An empty function means that processes cannot be looked up; it must not be called, and a pid
  // alone then identifies nobody.
  EXPECT_EQ(bundleIdentifierOf({.pid = 10}, ReadProcessFacts{}), NONE);
  // Only the two calls with pid 12 reach the reader; those without a pid skip it.
  EXPECT_EQ(proc.asked, (std::vector<pid_t>{12, 12}));
}

// The users are the capturing streams only, each with the identity its process object gets; the
// name is the stream's own, else its client's.
TEST(MicrophoneUsers, CapturingStreamsWithTheirOwners) {
  FakeProc proc;
  const OwnerProperties zoomClient{
      .applicationId = "us.zoom.Zoom", .processId = "300", .applicationName = "Zoom Meetings"};
  // Streams 5, 6 and 7 drop out: corked, on a monitor, and without a source. The others keep the
  // order 4, 8, 2.
  const std::vector<MicrophoneUser> users = microphoneUsersOf(
      serverWith(
          {
              {.index = 4, .source = MICROPHONE, .client = 5},
              {.index = 5, .source = MICROPHONE, .client = 5, .corked = true},
              {.index = 6, .source = MONITOR, .client = 5},
              {.index = 7, .source = NO_INDEX, .client = 5},
              {.index = 8,
               .source = MICROPHONE,
               .client = 5,
               .properties = {.processId = "11", .applicationName = "recorder"}},
              {.index = 2, .source = MICROPHONE, .properties = {.processBinary = "chromium"}},
          },
          {{.index = 5, .properties = zoomClient}}),
      proc.function());
  // Stream 8 mixes both owners: pid 11 and the name "recorder" are its own, while the identifier
  // comes from the client's application id and not from pid 11, which would give "pacat". Stream 2
  // has only a binary, so its pid and name stay empty.
  EXPECT_EQ(users,
            (std::vector<MicrophoneUser>{
                {.stream = 4, .pid = 300, .bundleId = "us.zoom.xos", .name = "Zoom Meetings"},
                {.stream = 8, .pid = 11, .bundleId = "us.zoom.xos", .name = "recorder"},
                {.stream = 2, .bundleId = "com.google.Chrome"},
            }));
  // No lookup is needed: streams 4 and 8 have an application id through their client, and stream 2
  // has no pid.
  EXPECT_TRUE(proc.asked.empty());
  EXPECT_TRUE(microphoneUsersOf(serverWith({}), proc.function()).empty());
}

}  // namespace
}  // namespace platform::pulse
