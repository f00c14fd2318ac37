// winscribe: captures the text of an application's window as Markdown or JSON.
#include "window-capture/winscribe.h"

#include <algorithm>
#include <variant>
#include <vector>

#include "platform/ax_routines.h"
#include "platform/json_writer.h"
#include "window-capture/readers.h"
#include "window-capture/render.h"
#include "window-capture/text.h"
#include "window-capture/walk.h"
#include "window-capture/web_url.h"

namespace winscribe {
namespace {

constexpr std::string_view APP_OPTION = "--app";
constexpr std::string_view UNKNOWN_APP_NAME = "Unknown";
constexpr std::string_view TITLE_SEPARATOR = " \xE2\x80\x94 ";  // blank, em dash, blank

bool hasFlag(std::span<const std::string> args, std::string_view flag) {
  return std::find(args.begin(), args.end(), flag) != args.end();
}

bool isOption(const std::string& arg) {
  return arg.starts_with("--");
}

// Writes the envelope and gives the error status: the program's one fatal routine.
int fail(platform::Streams& io, std::string_view message) {
  io.out.write(jsonError(message) + "\n");
  return EXIT_ERROR;
}

std::string notFoundMessage(const std::optional<std::string>& name) {
  std::string message(NOT_FOUND_MESSAGE);
  if (name) message += " '" + *name + "'";
  return message;
}

bool equalsIgnoringCase(const std::optional<std::string>& text, std::string_view name) {
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  return text && std::equal(text->begin(), text->end(), name.begin(), name.end(),
                            [&](char a, char b) { return lower(a) == lower(b); });
}

// The accessibility service as one capture sees it. Calls pass through until the capture
// limit has passed or a call went unanswered; from then on every call fails at once without
// reaching the application, and the capture counts as not answered. This keeps a hung
// application from costing one time-out per element of its tree.
class CaptureDeadline final : public platform::Accessibility {
 public:
  CaptureDeadline(platform::Accessibility& ax, platform::Clock& clock, double limitSeconds)
      : ax_(ax), clock_(clock), deadlineMs_(clock.nowMs() + limitSeconds * 1000) {}

  // Whether the application failed to answer in time: the capture is incomplete.
  bool missed() const { return missed_; }

  bool isProcessTrusted() override { return ax_.isProcessTrusted(); }
  platform::Element createApplication(platform::Pid pid) override {
    return ax_.createApplication(pid);
  }
  platform::AXCopyResult copyAttributeValue(const platform::Element& element,
                                            std::string_view attribute) override {
    if (!stillWaiting()) return {platform::AX_TIMED_OUT, std::nullopt};
    platform::AXCopyResult result = ax_.copyAttributeValue(element, attribute);
    note(result.error);
    return result;
  }
  platform::AXError setAttributeValue(const platform::Element& element,
                                      std::string_view attribute) override {
    if (!stillWaiting()) return platform::AX_TIMED_OUT;
    return note(ax_.setAttributeValue(element, attribute));
  }
  platform::AXError performAction(const platform::Element& element,
                                  std::string_view action) override {
    if (!stillWaiting()) return platform::AX_TIMED_OUT;
    return note(ax_.performAction(element, action));
  }

 private:
  bool stillWaiting() {
    if (clock_.nowMs() >= deadlineMs_) missed_ = true;
    return !missed_;
  }
  platform::AXError note(platform::AXError error) {
    if (error == platform::AX_TIMED_OUT) missed_ = true;
    return error;
  }

  platform::Accessibility& ax_;
  platform::Clock& clock_;
  const double deadlineMs_;
  bool missed_ = false;
};

std::string resultText(const State& state) {
  if (state.wantBlocksJSON) return renderJSON(state.blocks, state.appName, state.windowTitle);
  if (state.wantMarkdown) {
    std::string text = "# " + state.appName;
    if (!state.windowTitle.empty()) text += std::string(TITLE_SEPARATOR) + state.windowTitle;
    return text + "\n\n" + renderMarkdown(state.blocks);
  }
  return renderContentJSON(state.appName, state.windowTitle, state.url,
                           renderMarkdown(state.blocks));
}

}  // namespace

std::optional<std::string> chooseAppName(std::span<const std::string> args) {
  const auto app = std::find(args.begin(), args.end(), APP_OPTION);
  if (app != args.end() && app + 1 != args.end()) return *(app + 1);
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == APP_OPTION) {
      ++i;  // the argument after "--app" is never a free name
    } else if (!isOption(args[i])) {
      return args[i];
    }
  }
  return std::nullopt;
}

void readCommandLine(State& state) {
  state.wantBlocksJSON = hasFlag(state.args, "--json");
  state.wantMarkdown = hasFlag(state.args, "--markdown");
  state.debug = hasFlag(state.args, "--debug");
  state.visibleOnly = hasFlag(state.args, "--visible-only");
  state.appNameArg = chooseAppName(state.args);
}

std::string jsonError(std::string_view message) {
  std::string text = R"({"success":false,"error":)";
  platform::appendJsonString(text, repairUtf8(message), platform::JsonEscaping::minimal);
  return text + "}";
}

std::optional<platform::RunningApplication> findTarget(platform::Workspace& workspace,
                                                       const std::optional<std::string>& name) {
  if (!name) return workspace.frontmostApplication();
  const std::vector<platform::RunningApplication> running = workspace.runningApplications();
  for (const platform::RunningApplication& app : running) {
    if (app.localizedName == *name || app.bundleIdentifier == *name) return app;
  }
  // Only then the names a Linux user types: "firefox-esr" for "Firefox ESR", "gedit" for
  // "Text Editor".
  for (const platform::RunningApplication& app : running) {
    if (equalsIgnoringCase(app.desktopId, *name) || equalsIgnoringCase(app.executableName, *name))
      return app;
  }
  return std::nullopt;
}

std::optional<platform::Element> focusedWindow(platform::Accessibility& ax, platform::Pid pid) {
  const platform::Element application = ax.createApplication(pid);
  for (const std::string_view attribute : {"AXFocusedWindow", "AXMainWindow"}) {
    const platform::AXCopyResult result = ax.copyAttributeValue(application, attribute);
    if (result.error != platform::AX_SUCCESS || !result.value) continue;
    // A value that is not an element cannot be read as a window; the next read is tried.
    if (const auto* window = std::get_if<platform::Element>(&*result.value)) return *window;
  }
  const platform::AXCopyResult windows = ax.copyAttributeValue(application, "AXWindows");
  if (windows.error == platform::AX_SUCCESS && windows.value) {
    const auto* list = std::get_if<std::vector<platform::Element>>(&*windows.value);
    if (list && !list->empty()) return list->front();
  }
  return std::nullopt;
}

std::string notAnsweredMessage(std::string_view appName) {
  return std::string(appName) + " did not answer the accessibility requests in time.";
}

std::string frameText(const Rect& frame) {
  return "(" + pointNumberText(frame.x) + ", " + pointNumberText(frame.y) + ", " +
         pointNumberText(frame.width) + ", " + pointNumberText(frame.height) + ")";
}

namespace {

// Reads the window's frame, title and page address and walks its children into the blocks,
// with the debug lines around the walk.
void captureWindow(platform::Accessibility& ax, State& state, const platform::Element& window,
                   platform::Streams& io) {
  state.windowFrame = axFrame(ax, window).value_or(Rect{});
  state.windowTitle = platform::axString(ax, window, "AXTitle").value_or("");
  // Looked up in every mode, although only the content JSON and the debug line carry it.
  state.url = findWebURL(ax, window, WEB_URL_BUDGET).value_or("");

  if (state.debug) {
    io.err.write("[debug] app=" + state.appName + " pid=" + std::to_string(state.targetApp->pid) +
                 "\n");
    io.err.write("[debug] windowTitle=" + state.windowTitle +
                 " frame=" + frameText(state.windowFrame) + "\n");
  }

  // The window itself gives no block and is not counted.
  state.blocks.clear();
  walkWindowChildren(ax, state, window, state.blocks);

  if (state.debug) {
    io.err.write("[debug] nodes visited=" + std::to_string(state.visited) +
                 " blocks=" + std::to_string(state.blocks.size()) + " url=" + state.url + "\n");
  }
}

}  // namespace

int run(std::span<const std::string> args, const CapturePlatform& platform, platform::Streams& io) {
  State state;
  state.args.assign(args.begin() + (args.empty() ? 0 : 1), args.end());
  readCommandLine(state);

  // Nothing about the application is looked up before this, so the permission message wins.
  if (!platform.ax.isProcessTrusted()) {
    return fail(io, std::string(PERMISSION_PREFIX) + std::string(platform.permissionStep));
  }

  CaptureDeadline ax(platform.ax, platform.clock, CAPTURE_LIMIT_SECONDS);
  state.targetApp = findTarget(platform.workspace, state.appNameArg);
  if (!state.targetApp) return fail(io, notFoundMessage(state.appNameArg));
  const platform::Pid pid = state.targetApp->pid;
  state.appName = state.targetApp->localizedName.value_or(std::string(UNKNOWN_APP_NAME));
  state.appEl = ax.createApplication(pid);

  platform::enableWebAccessibility(ax, state.appEl);
  platform.clock.sleepSeconds(WEB_TREE_PAUSE_SECONDS);

  const std::optional<platform::Element> window = focusedWindow(ax, pid);
  if (ax.missed()) return fail(io, notAnsweredMessage(state.appName));
  if (!window) {
    return fail(io,
                "No accessible window for " + state.appName + ". It may not expose an AX tree.");
  }
  captureWindow(ax, state, *window, io);
  // A capture with reads refused or unanswered is incomplete: never reported as a result.
  if (ax.missed()) return fail(io, notAnsweredMessage(state.appName));
  io.out.write(resultText(state) + "\n");
  return EXIT_RESULT;
}

}  // namespace winscribe
