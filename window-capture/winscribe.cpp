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
  for (const platform::RunningApplication& app : workspace.runningApplications()) {
    if (app.localizedName == *name || app.bundleIdentifier == *name) return app;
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
  platform::Accessibility& ax = platform.ax;
  State state;
  state.args.assign(args.begin() + (args.empty() ? 0 : 1), args.end());
  readCommandLine(state);

  // Nothing about the application is looked up before this, so the permission message wins.
  if (!ax.isProcessTrusted()) return fail(io, PERMISSION_MESSAGE);

  state.targetApp = findTarget(platform.workspace, state.appNameArg);
  if (!state.targetApp) return fail(io, notFoundMessage(state.appNameArg));
  const platform::Pid pid = state.targetApp->pid;
  state.appName = state.targetApp->localizedName.value_or(std::string(UNKNOWN_APP_NAME));
  state.appEl = ax.createApplication(pid);

  platform::enableWebAccessibility(ax, state.appEl);
  platform.clock.sleepSeconds(WEB_TREE_PAUSE_SECONDS);

  const std::optional<platform::Element> window = focusedWindow(ax, pid);
  if (!window) {
    return fail(io,
                "No accessible window for " + state.appName + ". It may not expose an AX tree.");
  }
  captureWindow(ax, state, *window, io);
  io.out.write(resultText(state) + "\n");
  return EXIT_RESULT;
}

}  // namespace winscribe
