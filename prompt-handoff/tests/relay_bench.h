// The test bench of promptrelay: a fake desktop on virtual time, fake input events, captured
// output, and helpers to script the Claude application and a browser and read what happened.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_input.h"
#include "platform/fake/virtual_clock.h"
#include "platform/streams.h"
#include "prompt-handoff/relay.h"

namespace handoff::testing {

using platform::Element;
using platform::RunningApplication;
using platform::fake::CallKind;
using platform::fake::CompletionMode;
using platform::fake::DesktopCall;
using platform::fake::ElementBuilder;
using platform::fake::OpenResponse;

inline constexpr double START_MS = 1'000'000.0;
inline constexpr pid_t CLAUDE_PID = 501;
inline constexpr pid_t BROWSER_PID = 600;
inline const std::string CLAUDE_URL = "file:///Applications/Claude.app/";
inline const std::string BROWSER_URL = "file:///Applications/Browser.app/";
inline const std::string BROWSER_ID = "com.example.browser";
inline const std::string ORIGIN = "https://claude.ai";
inline const std::string NEW_CHAT = "https://claude.ai/new";
inline const std::string COMPOSER_DESCRIPTION = "Write your prompt to Claude";

inline const std::string DESKTOP_SUCCESS = "{\"ok\":true,\"route\":\"desktop\"}\n";
inline const std::string WEB_SUCCESS = "{\"ok\":true,\"route\":\"web\"}\n";
inline const std::string NEW_MISSING_LINE =
    "[promptrelay] New button not found \xE2\x80\x94 continuing on current session\n";
inline const std::string COWORK_MISSING_LINE =
    "[promptrelay] Cowork radio not found \xE2\x80\x94 falling back to old-UI Chat flow\n";

inline std::string errorLine(const std::string& code) {
  return "{\"ok\":false,\"error\":\"" + code + "\"}\n";
}
inline std::string errorLog(const std::string& code) {
  return "[promptrelay] ERROR: " + code + "\n";
}

// One key event as posted, with its time since the start of the run.
struct Key {
  uint16_t key = 0;
  bool down = false;
  uint64_t flags = 0;
  double atMs = 0;
  friend bool operator==(const Key&, const Key&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Key& k) {
    return out << k.key << (k.down ? " down" : " up") << " flags 0x" << std::hex << k.flags
               << std::dec << " @" << k.atMs;
  }
};

// The paste and submit events, the paste starting `pasteAtMs` after the start.
inline std::vector<Key> pasteKeys(double pasteAtMs, bool withReturn = true) {
  std::vector<Key> keys = {{VK_V, true, 0x100000, pasteAtMs}, {VK_V, false, 0x100000, pasteAtMs}};
  if (withReturn) {
    keys.push_back({VK_RETURN, true, 0, pasteAtMs + 350});
    keys.push_back({VK_RETURN, false, 0, pasteAtMs + 350});
  }
  return keys;
}

// Forwards to another workspace, but holds every open request's completion back until the
// gate opens: it then arrives on the fake's completion thread, possibly after the run ended.
class GatedWorkspace final : public platform::Workspace {
 public:
  explicit GatedWorkspace(platform::Workspace& inner) : inner_(inner) {}

  void open() { gate_.set_value(); }

  std::vector<RunningApplication> runningApplications() override {
    return inner_.runningApplications();
  }
  std::optional<RunningApplication> frontmostApplication() override {
    return inner_.frontmostApplication();
  }
  std::optional<RunningApplication> runningApplication(pid_t pid) override {
    return inner_.runningApplication(pid);
  }
  std::vector<RunningApplication> runningApplications(const std::string& bundleId) override {
    return inner_.runningApplications(bundleId);
  }
  std::optional<std::string> urlForApplication(const std::string& bundleId) override {
    return inner_.urlForApplication(bundleId);
  }
  std::optional<std::string> urlForApplicationToOpen(const std::string& address) override {
    return inner_.urlForApplicationToOpen(address);
  }
  std::optional<std::string> bundleIdentifierOfApplication(const std::string& url) override {
    return inner_.bundleIdentifierOfApplication(url);
  }
  void openApplication(const std::string& url, bool activates,
                       platform::OpenCompletion completion) override {
    inner_.openApplication(url, activates, gated(std::move(completion)));
  }
  void openUrl(const std::string& address, const std::string& url, bool activates,
               platform::OpenCompletion completion) override {
    inner_.openUrl(address, url, activates, gated(std::move(completion)));
  }
  void activate(const RunningApplication& application, unsigned options) override {
    inner_.activate(application, options);
  }

 private:
  platform::OpenCompletion gated(platform::OpenCompletion completion) {
    return [gate = opened_,
            completion = std::move(completion)](std::optional<RunningApplication> application) {
      gate.wait();
      completion(std::move(application));
    };
  }

  platform::Workspace& inner_;
  std::promise<void> gate_;
  std::shared_future<void> opened_ = gate_.get_future().share();
};

// Everything one run needs, fresh per run.
struct RelayBench {
  platform::fake::VirtualClock clock{START_MS};
  platform::fake::FakeDesktop desktop{&clock};
  platform::fake::FakeInputEvents input{&clock};
  platform::StringSink outSink;
  platform::StringSink errSink;
  platform::Streams io{outSink, errSink};
  RelayPlatform services{desktop, desktop, input, clock};

  RelayBench() = default;
  RelayBench(const RelayBench&) = delete;
  RelayBench& operator=(const RelayBench&) = delete;
  ~RelayBench() { desktop.joinCompletions(); }

  int runWith(std::vector<std::string> words, const WebAddresses& web = {ORIGIN, NEW_CHAT}) {
    words.insert(words.begin(), "promptrelay");
    return run(words, services, io, web);
  }

  std::string out() const { return outSink.text(); }
  std::string err() const { return errSink.text(); }

  static RunningApplication claudeApp(pid_t pid = CLAUDE_PID) {
    return {.pid = pid,
            .bundleIdentifier = std::string(CLAUDE_BUNDLE_ID),
            .localizedName = "Claude",
            .bundlePath = "/Applications/Claude.app"};
  }
  static RunningApplication browserApp() {
    return {.pid = BROWSER_PID,
            .bundleIdentifier = BROWSER_ID,
            .localizedName = "Browser",
            .bundlePath = "/Applications/Browser.app"};
  }

  // Installs Claude. Opening it lists it as running and completes as the mode says, handing
  // over the running application.
  void installClaude(CompletionMode mode = CompletionMode::immediately, double delayMs = 0) {
    desktop.installApplication(std::string(CLAUDE_BUNDLE_ID), CLAUDE_URL);
    desktop.respondToOpen(
        CLAUDE_URL,
        OpenResponse{
            .mode = mode, .delayMs = delayMs, .delivers = claudeApp(), .onRequest = [this] {
              desktop.addRunningApplication(claudeApp());
            }});
  }

  // Makes the browser the default for https addresses. Opening a page lists it as running and
  // completes as the mode says.
  void installBrowser(CompletionMode mode = CompletionMode::immediately) {
    desktop.installApplication(BROWSER_ID, BROWSER_URL);
    desktop.setDefaultApplication("https", BROWSER_URL);
    desktop.respondToOpen(BROWSER_URL,
                          OpenResponse{.mode = mode, .delivers = browserApp(), .onRequest = [this] {
                                         desktop.addRunningApplication(browserApp());
                                       }});
  }

  // Registers the application element of the pid with one window holding the children; gives
  // the window.
  ElementBuilder appWithWindow(pid_t pid, std::vector<Element> windowChildren) {
    ElementBuilder window =
        desktop.element().role("AXWindow").title("Window").children(std::move(windowChildren));
    desktop.application(pid)
        .role("AXApplication")
        .title("App")
        .label("app " + std::to_string(pid))
        .children({window});
    return window;
  }

  ElementBuilder button(const std::string& title) {
    return desktop.element().role("AXButton").title(title);
  }
  ElementBuilder chatButton() {
    return desktop.element().role("AXButton").description("Chat").label("Chat button");
  }
  ElementBuilder radio(const std::string& title) {
    return desktop.element().role("AXRadioButton").title(title);
  }
  ElementBuilder composer(const std::string& label = "composer") {
    return desktop.element().role("AXTextArea").description(COMPOSER_DESCRIPTION).label(label);
  }

  // The registered application element of the pid, without a call on the log.
  Element appElement(pid_t pid = CLAUDE_PID) { return desktop.application(pid); }

  // How many searches started at the application element: each tests it first by its role.
  size_t searchesFrom(const Element& application) const {
    size_t count = 0;
    for (const std::string& name : desktop.reads(application))
      count += name == "AXRole";
    return count;
  }

  // The calls that act or ask the workspace, in order; reads and the trust query are left out.
  std::vector<std::string> steps() const {
    std::vector<std::string> result;
    for (const DesktopCall& call : desktop.calls()) {
      switch (call.kind) {
        case CallKind::trusted:
        case CallKind::copyAttribute:
          break;
        case CallKind::setAttribute:
          result.push_back("set " + call.name + " on " + call.elementLabel);
          break;
        case CallKind::performAction:
          result.push_back(call.name + " on " + call.elementLabel);
          break;
        case CallKind::openApplication:
          result.push_back("open " + call.applicationUrl + (call.activates ? " activating" : ""));
          break;
        case CallKind::openUrl:
          result.push_back("open " + call.name + " with " + call.applicationUrl +
                           (call.activates ? " activating" : ""));
          break;
        case CallKind::activate:
          result.push_back("activate " + std::to_string(call.pid) + " options " +
                           std::to_string(call.options));
          break;
        case CallKind::createApplication:
          result.push_back("application " + std::to_string(call.pid));
          break;
        default:
          result.push_back(std::string(platform::fake::callKindName(call.kind)) + " " + call.name);
          break;
      }
    }
    return result;
  }

  std::vector<Key> keys() const {
    std::vector<Key> result;
    for (const platform::fake::InputCall& call : input.posted()) {
      result.push_back({call.key, call.keyDown, call.flags, call.atMs.value_or(-1) - START_MS});
    }
    return result;
  }

  double elapsedSeconds() { return (clock.nowMs() - START_MS) / 1000; }
};

}  // namespace handoff::testing
