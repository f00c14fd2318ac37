// The web route: open the assistant's new-chat page in the default browser, front the
// browser and paste into the page's composer.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ax_routines.h"
#include "prompt-handoff/address.h"
#include "prompt-handoff/relay.h"
#include "prompt-handoff/steering.h"

namespace handoff {

namespace {

using platform::RunningApplication;

constexpr double OPEN_WAIT_SECONDS = 12;
constexpr int COMPOSER_ATTEMPTS = 100;

// Opens the page in the browser and waits for the request to be carried out, or for the
// time-out. The completion only raises the signal; the signal is shared with it because it
// may arrive on a service thread after the wait has given up.
void openPage(Relay& relay, const std::string& address, const std::string& browserUrl) {
  auto signal = std::make_shared<platform::CountingSignal>();
  relay.platform.workspace.openUrl(
      address, browserUrl, true, [signal](std::optional<RunningApplication>) { signal->raise(); });
  relay.platform.clock.wait(*signal, OPEN_WAIT_SECONDS);
}

}  // namespace

int runWebMode(Relay& relay) {
  platform::Workspace& workspace = relay.platform.workspace;
  platform::Accessibility& ax = relay.platform.ax;

  // The browser is resolved before the page address is checked.
  if (!isValidAddress(relay.web.origin)) return fail(relay, "no_default_browser");
  const std::optional<std::string> browserUrl = workspace.urlForApplicationToOpen(relay.web.origin);
  if (!browserUrl) return fail(relay, "no_default_browser");
  const std::optional<std::string> bundleId = workspace.bundleIdentifierOfApplication(*browserUrl);
  if (!bundleId) return fail(relay, "no_default_browser");
  if (!isValidAddress(relay.web.newChat)) return fail(relay, "bad_url");

  openPage(relay, relay.web.newChat, *browserUrl);
  const std::vector<RunningApplication> running = workspace.runningApplications(*bundleId);
  if (running.empty()) return fail(relay, "browser_not_running");
  const RunningApplication& browser = running.front();

  // The new-chat page starts a fresh conversation itself: no pause and no steering here.
  workspace.activate(browser, platform::ACTIVATE_IGNORING_OTHER_APPS);
  const platform::Element application = ax.createApplication(browser.pid);
  platform::enableWebAccessibility(ax, application);
  dumpTreeIfDebug(relay, application);
  return pasteIntoComposer(relay, application, COMPOSER_ATTEMPTS, "web");
}

}  // namespace handoff
