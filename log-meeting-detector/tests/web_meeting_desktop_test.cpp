// End-to-end: Chromium records from the microphone on a page that its host-resolver rules serve
// as a Google Meet meeting address, and the built earshot-monitor, where the log tool is
// missing, reports a Google Meet meeting from the sound server's stream and the browser's
// active tab. Chromium and the page's server run in a network namespace with nothing but its
// own loopback; the sound server is a private PulseAudio of the test's own. Run under
// scripts/with-desktop; anywhere else the test skips.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "log-meeting-detector/tests/private_pulse_server.h"
#include "log-meeting-detector/tests/test_support.h"
#include "platform/testing/child.h"
#include "platform/testing/desktop.h"
#include "platform/testing/run_program.h"

namespace earshot {
namespace {

using namespace std::chrono_literals;
using platform::test_support::Child;
using platform::test_support::ChildOutput;

constexpr const char* CHROMIUM = "/usr/bin/chromium";
constexpr const char* OPENSSL = "/usr/bin/openssl";
constexpr const char* PORT = "8771";
constexpr const char* MEETING_PATH = "/abc-defg-hij/";
constexpr auto MEETING_WAIT = 60s;  // a browser's first start on a busy machine is slow
constexpr auto END_WAIT = 15s;
const std::string CONFIG = R"({"startCooldownMs":500,"stopGraceMs":800})";
const std::string MEET_STARTED =
    R"({"event":"meetingStarted","data":{"app":"Google Meet","bundleId":"com.google.Chrome","platform":"Google Meet"}})";
const std::string MEET_ENDED_PREFIX =
    R"({"event":"meetingEnded","data":{"app":"Google Meet","bundleId":"com.google.Chrome","duration":)";

// The meeting page asks for the microphone at once and keeps the stream.
constexpr const char* PAGE =
    "<!doctype html><html><head><title>Meeting</title></head><body><h1>Meeting</h1><script>\n"
    "navigator.mediaDevices.getUserMedia({audio: true}).then(s => { window.kept = s; });\n"
    "</script></body></html>\n";

// Serves a folder over TLS on 127.0.0.1: Chromium upgrades the meeting host to https by its
// preloaded strict-transport list, and a page over TLS may use the microphone.
constexpr const char* SERVER =
    "import functools, http.server, ssl, sys\n"
    "folder, port, cert, key = sys.argv[1:5]\n"
    "handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)\n"
    "server = http.server.HTTPServer(('127.0.0.1', int(port)), handler)\n"
    "context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
    "context.load_cert_chain(cert, key)\n"
    "server.socket = context.wrap_socket(server.socket, server_side=True)\n"
    "server.serve_forever()\n";

// Inside the namespace: loopback up, the page's server, then Chromium on the meeting address,
// which its host-resolver rules send to the server.
constexpr const char* NAMESPACE_SCRIPT =
    "exec >\"$1/chromium.log\" 2>&1\n"
    "ip link set lo up || exit 1\n"
    "python3 \"$1/server.py\" \"$1/site\" \"$2\" \"$1/cert.pem\" \"$1/key.pem\" &\n"
    "for _ in $(seq 200); do (exec 3<>/dev/tcp/127.0.0.1/\"$2\") 2>/dev/null && break; "
    "sleep 0.05; done\n"
    "exec \"$3\" --host-resolver-rules=\"MAP meet.google.com 127.0.0.1\" "
    "--ignore-certificate-errors --use-fake-ui-for-media-stream --no-first-run "
    "--no-default-browser-check --disable-background-networking --disable-sync "
    "--disable-component-update --no-sandbox --password-store=basic "
    "--user-data-dir=\"$1/profile\" \"https://meet.google.com:$2$4\"\n";

void writeText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

std::string tailOf(const std::filesystem::path& file, size_t bytes) {
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

// The browser and the page's server in a session (and process group) of their own.
class NamespacedBrowser {
 public:
  NamespacedBrowser(const std::filesystem::path& folder, const std::vector<std::string>& env) {
    child_ = Child::start({"/usr/bin/setsid", "unshare", "-n", "bash", "-c", NAMESPACE_SCRIPT,
                           "namespace", folder.string(), PORT, CHROMIUM, MEETING_PATH},
                          ChildOutput::discard, env);
  }
  NamespacedBrowser(const NamespacedBrowser&) = delete;
  NamespacedBrowser& operator=(const NamespacedBrowser&) = delete;
  ~NamespacedBrowser() { stop(); }

  bool started() const { return child_ != nullptr; }

  // Ends the whole group: the browser's own processes and the server.
  void stop() {
    if (!child_) return;
    const pid_t group = child_->pid();
    ::kill(-group, SIGTERM);
    const bool ended = platform::test_support::eventually(
        [group] { return ::kill(-group, 0) != 0 && errno == ESRCH; }, 10s);
    if (!ended) ::kill(-group, SIGKILL);
    child_->stop();
    child_.reset();
  }

 private:
  std::unique_ptr<Child> child_;
};

TEST(WebMeetingOnTheDesktop, ChromiumRecordingOnAMeetAddressIsAGoogleMeetMeeting) {
  if (!platform::test_support::insidePrivateDesktop()) {
    GTEST_SKIP() << "needs the private desktop of scripts/with-desktop";
  }
  for (const char* tool : {CHROMIUM, OPENSSL, testing::PULSEAUDIO_PATH}) {
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const std::filesystem::path folder =
      platform::test_support::privateDesktopFolder() / "earshot-web-meeting";
  std::filesystem::remove_all(folder);
  writeText(folder / "site" / std::filesystem::path(MEETING_PATH).relative_path() / "index.html",
            PAGE);
  writeText(folder / "server.py", SERVER);
  const auto certificate = platform::test_support::runProgram(
      {OPENSSL,
       {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
        "/CN=meet.google.com", "-keyout", (folder / "key.pem").string(), "-out",
        (folder / "cert.pem").string()}});
  ASSERT_EQ(certificate.exitStatus, 0) << certificate.err;

  testing::PrivatePulseServer sound;
  ASSERT_TRUE(sound.start());
  const auto monitor = Child::start({EARSHOT_SOUND_MONITOR_PATH, "--config", CONFIG, "--verbose"},
                                    ChildOutput::capture, sound.clientEnv());
  ASSERT_TRUE(monitor);
  NamespacedBrowser browser(folder, sound.clientEnv());
  ASSERT_TRUE(browser.started());

  EXPECT_EQ(monitor->readLine(MEETING_WAIT), MEET_STARTED)
      << monitor->errorText() << tailOf(folder / "chromium.log", 4000);
  EXPECT_NE(monitor->errorText().find("active url=https://meet.google.com:" + std::string(PORT) +
                                      MEETING_PATH),
            std::string::npos)
      << monitor->errorText();

  // The browser goes, and with it its stream: the meeting ends after the grace.
  browser.stop();
  const auto ended = monitor->readLine(END_WAIT);
  ASSERT_TRUE(ended) << monitor->errorText();
  EXPECT_TRUE(ended->starts_with(MEET_ENDED_PREFIX)) << *ended;
  monitor->stop();
}

}  // namespace
}  // namespace earshot
