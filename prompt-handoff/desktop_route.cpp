// The desktop route: start or front the Claude desktop application, steer it into a fresh
// Cowork conversation (or, in its older interface, a new chat) and paste into the composer.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ax_routines.h"
#include "prompt-handoff/relay.h"
#include "prompt-handoff/steering.h"

namespace handoff {

namespace {

using platform::Accessibility;
using platform::Element;
using platform::RunningApplication;

constexpr double OPEN_WAIT_SECONDS = 10;
constexpr double AFTER_ACTIVATE_SECONDS = 0.6;
constexpr int INTERFACE_READY_ATTEMPTS = 40;
constexpr int NEW_BUTTON_ATTEMPTS = 20;
constexpr double AFTER_NEW_SECONDS = 0.5;
constexpr int COWORK_ATTEMPTS = 30;
constexpr double AFTER_COWORK_SECONDS = 0.35;
constexpr int FALLBACK_PASSES = 12;
constexpr int NEW_CHAT_ATTEMPTS_PER_PASS = 6;
constexpr double AFTER_NEW_CHAT_SECONDS = 0.4;
constexpr int COMPOSER_ATTEMPTS = 30;

constexpr std::string_view NEW_BUTTON_MISSING =
    "[promptrelay] New button not found — continuing on current session";
constexpr std::string_view COWORK_MISSING =
    "[promptrelay] Cowork radio not found — falling back to old-UI Chat flow";

// What the open request's completion hands to the main thread. The completion may run on a
// service thread at any time, even after the wait has timed out or the run has ended, so the
// holder is shared with it and its slot is guarded.
struct OpenHolder {
  std::mutex mutex;
  std::optional<RunningApplication> application;  // guarded by mutex
  platform::CountingSignal signal;
};

// Opens (starts or fronts) the application and gives the running instance: the one the
// completion delivered within the wait, else the first one listed as running, else none.
std::optional<RunningApplication> openClaude(Relay& relay, const std::string& applicationUrl) {
  platform::Workspace& workspace = relay.platform.workspace;
  auto holder = std::make_shared<OpenHolder>();
  workspace.openApplication(applicationUrl, true,
                            [holder](std::optional<RunningApplication> application) {
                              {
                                const std::lock_guard lock(holder->mutex);
                                holder->application = std::move(application);
                              }
                              holder->signal.raise();
                            });
  // A time-out is not told apart from a delivery: the holder decides.
  relay.platform.clock.wait(holder->signal, OPEN_WAIT_SECONDS);
  std::optional<RunningApplication> delivered;
  {
    const std::lock_guard lock(holder->mutex);
    delivered = holder->application;
  }
  if (delivered) return delivered;
  std::vector<RunningApplication> running =
      workspace.runningApplications(std::string(CLAUDE_BUNDLE_ID));
  if (running.empty()) return std::nullopt;
  return running.front();
}

ElementPredicate interfaceReady(Accessibility& ax) {
  return [&ax](const Element& element) {
    const std::optional<std::string> role = platform::axString(ax, element, "AXRole");
    return role == "AXTextArea" || role == "AXButton";
  };
}

// Presses "New" for a fresh conversation; without it the current one is kept.
void startNewConversation(Relay& relay, const Element& application) {
  Accessibility& ax = relay.platform.ax;
  const std::optional<Element> button =
      axWait(ax, relay.platform.clock, application, NEW_BUTTON_ATTEMPTS, WAIT_INTERVAL_SECONDS,
             roleWithText(ax, "AXButton", "AXTitle", "New"));
  if (!button) {
    log(relay, NEW_BUTTON_MISSING);
    return;
  }
  press(ax, *button);
  relay.platform.clock.sleepSeconds(AFTER_NEW_SECONDS);
}

// The older interface has no Cowork choice: open the chat view until its "New chat" button
// shows, then press that button unless the current conversation is to be kept. False when
// the button never showed.
bool enterOldChat(Relay& relay, const Element& application) {
  Accessibility& ax = relay.platform.ax;
  const ElementPredicate newChat = roleWithText(ax, "AXButton", "AXTitle", "New chat");
  const ElementPredicate chatView = roleWithText(ax, "AXButton", "AXDescription", "Chat");
  bool seen = axFind(ax, application, SEARCH_MAX_DEPTH, newChat).has_value();
  for (int pass = 0; !seen && pass < FALLBACK_PASSES; ++pass) {
    if (const std::optional<Element> chat = axFind(ax, application, SEARCH_MAX_DEPTH, chatView)) {
      press(ax, *chat);
    }
    seen = axWait(ax, relay.platform.clock, application, NEW_CHAT_ATTEMPTS_PER_PASS,
                  WAIT_INTERVAL_SECONDS, newChat)
               .has_value();
  }
  if (!seen) return false;
  if (relay.words.nonewchat) return true;
  if (const std::optional<Element> button = axFind(ax, application, SEARCH_MAX_DEPTH, newChat)) {
    press(ax, *button);
    relay.platform.clock.sleepSeconds(AFTER_NEW_CHAT_SECONDS);
  }
  return true;
}

// Picks the Cowork conversation kind, or falls back to the older interface's chat. False when
// neither could be reached.
bool enterCowork(Relay& relay, const Element& application) {
  Accessibility& ax = relay.platform.ax;
  const std::optional<Element> cowork =
      axWait(ax, relay.platform.clock, application, COWORK_ATTEMPTS, WAIT_INTERVAL_SECONDS,
             roleWithText(ax, "AXRadioButton", "AXTitle", "Cowork"));
  if (cowork) {
    press(ax, *cowork);
    relay.platform.clock.sleepSeconds(AFTER_COWORK_SECONDS);
    return true;
  }
  log(relay, COWORK_MISSING);
  return enterOldChat(relay, application);
}

}  // namespace

int runDesktopMode(Relay& relay) {
  platform::Workspace& workspace = relay.platform.workspace;
  Accessibility& ax = relay.platform.ax;
  platform::Clock& clock = relay.platform.clock;

  const std::optional<std::string> applicationUrl =
      workspace.urlForApplication(std::string(CLAUDE_BUNDLE_ID));
  if (!applicationUrl) return fail(relay, "claude_not_found");
  const std::optional<RunningApplication> claude = openClaude(relay, *applicationUrl);
  if (!claude) return fail(relay, "claude_not_found");

  workspace.activate(*claude, platform::ACTIVATE_IGNORING_OTHER_APPS);
  clock.sleepSeconds(AFTER_ACTIVATE_SECONDS);
  const Element application = ax.createApplication(claude->pid);
  platform::enableWebAccessibility(ax, application);

  // A slow interface is not an error: the later searches wait as well.
  axWait(ax, clock, application, INTERFACE_READY_ATTEMPTS, WAIT_INTERVAL_SECONDS,
         interfaceReady(ax));
  dumpTreeIfDebug(relay, application);
  if (!relay.words.nonewchat) startNewConversation(relay, application);
  if (!enterCowork(relay, application)) return fail(relay, "could_not_enter_cowork");
  return pasteIntoComposer(relay, application, COMPOSER_ATTEMPTS, "desktop");
}

}  // namespace handoff
