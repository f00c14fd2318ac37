// The built promptrelay on a private desktop: a GTK3 stand-in registered under the assistant's
// desktop-file id is opened, steered and pasted into through the real desktop services. Run
// under scripts/with-desktop; anywhere else every test skips.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/child.h"
#include "platform/testing/desktop.h"
#include "platform/testing/run_program.h"

namespace {

using namespace std::chrono_literals;
using platform::test_support::Child;
using platform::test_support::ChildOutput;
using platform::test_support::eventually;
using platform::test_support::insidePrivateDesktop;
using platform::test_support::privateDesktopFolder;
using platform::test_support::ProgramResult;
using platform::test_support::runProgram;

constexpr const char* DESKTOP_FILE_ID = "com.anthropic.claudefordesktop";
constexpr const char* PROMPT = "Summarise the meeting notes";
constexpr auto EFFECT_LIMIT = 10s;
// How long a Return that should not come is waited for after the paste arrived.
constexpr auto NO_SUBMIT_GRACE = 1s;

bool isAlive(pid_t pid) {
  return kill(pid, 0) == 0;
}

std::vector<std::string> readLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The clipboard helper, with its output discarded.
std::unique_ptr<Child> clipboard;

class PromptrelayDesktopTest : public testing::Test {
 protected:
  // The clipboard holds the prompt for the whole suite, owned by a helper of ours.
  static void SetUpTestSuite() {
    if (!insidePrivateDesktop()) return;
    const std::filesystem::path ready = privateDesktopFolder() / "clipboard-ready";
    clipboard = Child::start({ASSISTANT_TEST_APP, "clipboard", PROMPT, ready.string()},
                             ChildOutput::discard);
    if (clipboard && !eventually([&] { return std::filesystem::exists(ready); }, 10s)) {
      TearDownTestSuite();
    }
  }

  static void TearDownTestSuite() { clipboard.reset(); }

  void SetUp() override {
    if (!insidePrivateDesktop())
      GTEST_SKIP() << "needs the private desktop of scripts/with-desktop";
    ASSERT_TRUE(clipboard) << "the clipboard helper did not start";
  }

  // The assistant application opened by promptrelay is not our child (GIO detaches it): it is
  // stopped by the pid it wrote.
  void TearDown() override {
    const std::vector<std::string> lines = readLines(stateFile_);
    if (lines.empty() || lines.front().rfind("pid ", 0) != 0) return;
    const pid_t pid = std::stoi(lines.front().substr(4));
    kill(pid, SIGTERM);
    eventually([pid] { return !isAlive(pid); }, EFFECT_LIMIT);
  }

  // Registers the stand-in under the assistant's desktop-file id, in the given interface.
  void install(const std::string& variant) {
    stateFile_ =
        privateDesktopFolder() /
        (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".state");
    const std::filesystem::path folder = privateDesktopFolder() / "data" / "applications";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / (std::string(DESKTOP_FILE_ID) + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=Claude\nExec=" << ASSISTANT_TEST_APP << " "
        << variant << " " << stateFile_.string() << "\n";
  }

  ProgramResult promptrelay(std::vector<std::string> args) {
    return runProgram({.path = PROMPTRELAY_PATH, .args = std::move(args), .timeoutSeconds = 60});
  }

  std::vector<std::string> waitForLine(const std::string& line) {
    std::vector<std::string> lines;
    eventually(
        [&] {
          lines = readLines(stateFile_);
          return contains(lines, line);
        },
        EFFECT_LIMIT);
    return lines;
  }

  std::filesystem::path stateFile_;
};

TEST_F(PromptrelayDesktopTest, PastesIntoANewCoworkConversationAndSends) {
  install("cowork");
  const ProgramResult result = promptrelay({});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "{\"ok\":true,\"route\":\"desktop\"}\n");
  const std::vector<std::string> lines = waitForLine(std::string("submit:") + PROMPT);
  EXPECT_TRUE(contains(lines, std::string("submit:") + PROMPT)) << testing::PrintToString(lines);
  EXPECT_TRUE(contains(lines, std::string("text:") + PROMPT));
  EXPECT_TRUE(contains(lines, "new"));
  EXPECT_TRUE(contains(lines, "cowork"));
}

TEST_F(PromptrelayDesktopTest, NosendLeavesThePromptUnsent) {
  install("cowork");
  const ProgramResult result = promptrelay({"nosend"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "{\"ok\":true,\"route\":\"desktop\"}\n");
  std::vector<std::string> lines = waitForLine(std::string("text:") + PROMPT);
  EXPECT_TRUE(contains(lines, std::string("text:") + PROMPT)) << testing::PrintToString(lines);
  std::this_thread::sleep_for(NO_SUBMIT_GRACE);
  lines = readLines(stateFile_);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.rfind("submit:", 0) == 0; }),
            0)
      << testing::PrintToString(lines);
}

TEST_F(PromptrelayDesktopTest, TheOlderInterfaceGoesThroughChatAndNewChat) {
  install("chat");
  const ProgramResult result = promptrelay({});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "{\"ok\":true,\"route\":\"desktop\"}\n");
  const std::vector<std::string> lines = waitForLine(std::string("submit:") + PROMPT);
  EXPECT_TRUE(contains(lines, std::string("submit:") + PROMPT)) << testing::PrintToString(lines);
  EXPECT_TRUE(contains(lines, "chat"));
  EXPECT_TRUE(contains(lines, "new chat"));
}

}  // namespace
