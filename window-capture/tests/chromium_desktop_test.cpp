// The built winscribe on Chromium: Chromium shows a page served on 127.0.0.1, and winscribe's
// content JSON carries the page's address and text. Chromium runs in a network namespace of its
// own with nothing but loopback, together with the page's server. Run under
// scripts/with-desktop; anywhere else the test skips.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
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

constexpr const char* CHROMIUM = "/usr/bin/chromium";
// The bundle identifier the Linux workspace gives Chromium.
constexpr const char* CHROMIUM_APP = "com.google.Chrome";
constexpr const char* PAGE_TITLE = "Loopback Capture Page";
constexpr const char* PAGE_HEADING = "Loopback capture heading";
constexpr const char* PAGE_PATH = "/capture/page.html";
constexpr const char* PORT = "8766";
constexpr auto BROWSER_START_LIMIT = 40s;
constexpr auto STOP_LIMIT = 10s;

bool insidePrivateDesktop() {
  const char* marker = std::getenv("SUITE_PRIVATE_DESKTOP");
  return marker != nullptr && *marker != '\0';
}

bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!check()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(200ms);
  }
  return true;
}

std::string pageUrl() {
  return std::string("http://127.0.0.1:") + PORT + PAGE_PATH;
}

ProgramResult winscribe(std::vector<std::string> args) {
  return runProgram({.path = WINSCRIBE_PATH, .args = std::move(args), .timeoutSeconds = 30});
}

// The content JSON of one run, or a discarded value when stdout is not JSON.
nlohmann::json contentJson(const ProgramResult& result) {
  return nlohmann::json::parse(result.out, nullptr, false);
}

std::string urlOf(const nlohmann::json& json) {
  if (!json.is_object() || !json.contains("url") || !json["url"].is_string()) return "";
  return json["url"].get<std::string>();
}

// Brings up loopback, serves the folder on 127.0.0.1, waits until the server answers, then
// becomes Chromium on the page (the pid stays the browser's).
constexpr const char* NAMESPACE_SCRIPT =
    "ip link set lo up || exit 1\n"
    "python3 -m http.server --bind 127.0.0.1 --directory \"$1\" \"$2\" >/dev/null 2>&1 &\n"
    "for _ in $(seq 200); do (exec 3<>/dev/tcp/127.0.0.1/\"$2\") 2>/dev/null && break; "
    "sleep 0.05; done\n"
    "shift 2\n"
    "exec \"$@\"\n";

pid_t startBrowser(const std::filesystem::path& folder) {
  const std::filesystem::path site = folder / "capture-site";
  std::filesystem::create_directories(site / "capture");
  std::ofstream(site / "capture" / "page.html")
      << "<!doctype html><html><head><title>" << PAGE_TITLE << "</title></head><body><h1>"
      << PAGE_HEADING << "</h1><p>Text of the page.</p></body></html>";
  const std::string profile = "--user-data-dir=" + (folder / "chromium-capture-profile").string();
  const std::string siteFolder = site.string();
  const std::string url = pageUrl();
  const char* args[] = {"unshare",
                        "-n",
                        "bash",
                        "-c",
                        NAMESPACE_SCRIPT,
                        "namespace",
                        siteFolder.c_str(),
                        PORT,
                        CHROMIUM,
                        "--no-first-run",
                        "--no-default-browser-check",
                        "--disable-background-networking",
                        "--disable-sync",
                        "--disable-component-update",
                        "--no-sandbox",
                        "--password-store=basic",
                        profile.c_str(),
                        url.c_str(),
                        nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // A process group of its own, so that the server goes with the browser.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int spawned =
      posix_spawnp(&pid, "unshare", &actions, &attributes, const_cast<char* const*>(args), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// Ends the browser's process group and waits until every member is gone.
void stopBrowser(pid_t pid) {
  kill(-pid, SIGTERM);
  const bool ended = eventually(
      [pid] {
        waitpid(pid, nullptr, WNOHANG);
        return kill(-pid, 0) != 0 && errno == ESRCH;
      },
      STOP_LIMIT);
  if (!ended) kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

pid_t browserPid = -1;

class ChromiumDesktopTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!insidePrivateDesktop() || !std::filesystem::exists(CHROMIUM)) return;
    browserPid = startBrowser(std::getenv("SUITE_PRIVATE_DESKTOP"));
  }

  static void TearDownTestSuite() {
    if (browserPid > 0) stopBrowser(browserPid);
    browserPid = -1;
  }

  void SetUp() override {
    if (!insidePrivateDesktop())
      GTEST_SKIP() << "needs the private desktop of scripts/with-desktop";
    if (!std::filesystem::exists(CHROMIUM)) GTEST_SKIP() << CHROMIUM << " is not installed";
    ASSERT_GT(browserPid, 0) << "chromium did not start";
  }
};

// The first run switches on Chromium's web accessibility, and the page tree is exported a moment
// later; so winscribe runs again until the address shows, within a bound.
TEST_F(ChromiumDesktopTest, TheContentJsonCarriesThePageAddressAndText) {
  ProgramResult result;
  nlohmann::json json;
  const bool shown = eventually(
      [&] {
        result = winscribe({"--app", CHROMIUM_APP});
        json = contentJson(result);
        return !urlOf(json).empty();
      },
      BROWSER_START_LIMIT);
  ASSERT_TRUE(shown) << "no address in " << result.out << result.err;
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(urlOf(json), pageUrl());
  EXPECT_EQ(json.value("success", false), true) << result.out;
  const std::string content = json.value("content", std::string());
  EXPECT_NE(content.find(PAGE_HEADING), std::string::npos) << result.out;
}

}  // namespace
