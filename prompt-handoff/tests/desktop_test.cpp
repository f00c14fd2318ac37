// The built promptrelay on a private desktop: a GTK3 stand-in registered under the assistant's
// desktop-file id is opened, steered and pasted into through the real desktop services. Run
// under scripts/with-desktop; anywhere else every test skips.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/run_program.h"

namespace {

using namespace std::chrono_literals;
using platform::fake::ProgramResult;
using platform::fake::runProgram;

constexpr const char* DESKTOP_FILE_ID = "com.anthropic.claudefordesktop";
constexpr const char* PROMPT = "Summarise the meeting notes";
constexpr auto EFFECT_LIMIT = 10s;
// How long a Return that should not come is waited for after the paste arrived.
constexpr auto NO_SUBMIT_GRACE = 1s;

bool insidePrivateDesktop() {
  const char* marker = std::getenv("SUITE_PRIVATE_DESKTOP");
  return marker != nullptr && *marker != '\0';
}

std::filesystem::path privateFolder() {
  return std::getenv("SUITE_PRIVATE_DESKTOP");
}

bool isAlive(pid_t pid) {
  return kill(pid, 0) == 0;
}

bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!check()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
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

pid_t clipboardPid = -1;

// Starts a helper in the background with its output discarded; -1 when it could not start.
pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

class PromptrelayDesktopTest : public testing::Test {
 protected:
  // The clipboard holds the prompt for the whole suite, owned by a helper of ours.
  static void SetUpTestSuite() {
    if (!insidePrivateDesktop()) return;
    const std::filesystem::path ready = privateFolder() / "clipboard-ready";
    clipboardPid = spawn({ASSISTANT_TEST_APP, "clipboard", PROMPT, ready.string()});
    if (clipboardPid > 0 && !eventually([&] { return std::filesystem::exists(ready); }, 10s)) {
      TearDownTestSuite();
    }
  }

  static void TearDownTestSuite() {
    if (clipboardPid <= 0) return;
    kill(clipboardPid, SIGTERM);
    waitpid(clipboardPid, nullptr, 0);
    clipboardPid = -1;
  }

  void SetUp() override {
    if (!insidePrivateDesktop())
      GTEST_SKIP() << "needs the private desktop of scripts/with-desktop";
    ASSERT_GT(clipboardPid, 0) << "the clipboard helper did not start";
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
        privateFolder() /
        (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".state");
    const std::filesystem::path folder = privateFolder() / "data" / "applications";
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
