// The workspace on a Linux desktop: running applications from the window manager and the
// accessibility bus, installed ones from .desktop files, opening through GIO.
#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/app_identity.h"
#include "platform/linux/atspi_session.h"
#include "platform/linux/glib_handles.h"
#include "platform/linux/known_identifiers.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/valid_utf8.h"
#include "platform/linux/x_display.h"

namespace platform {

namespace {

using linux_desktop::DesktopEntry;
using linux_desktop::DisplayPtr;
using linux_desktop::ErrorSlot;
using linux_desktop::GCharPtr;
using linux_desktop::GObjectPtr;
using linux_desktop::hostBundleIdentifier;
using linux_desktop::takeString;
using Clock = std::chrono::steady_clock;

// How long an open request waits for the application to show up before it completes anyway.
constexpr auto LAUNCH_WAIT = std::chrono::seconds(20);
constexpr auto LAUNCH_POLL = std::chrono::milliseconds(50);
constexpr std::string_view FILE_SCHEME = "file://";

bool isAlive(pid_t pid) {
  return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

// Escaped, so valid UTF-8 whatever the file name's encoding; the plain fallback is repaired.
std::string fileUri(const std::string& path) {
  const GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return uri != nullptr ? std::string(uri.get())
                        : linux_desktop::validUtf8(std::string(FILE_SCHEME) + path);
}

// The file of an application address: a file URI, or a plain absolute path.
std::optional<std::string> pathOfApplicationUrl(const std::string& applicationUrl) {
  if (applicationUrl.starts_with('/')) return applicationUrl;
  if (!applicationUrl.starts_with(FILE_SCHEME)) return std::nullopt;
  return takeString(g_filename_from_uri(applicationUrl.c_str(), nullptr, nullptr));
}

std::optional<std::string> desktopString(GDesktopAppInfo* info, const char* key) {
  std::optional<std::string> value = takeString(g_desktop_app_info_get_string(info, key));
  if (value && value->empty()) return std::nullopt;
  return value;
}

// The program an entry's "Exec" line runs, found as the launch would find it (an absolute
// path, else along PATH), with its links resolved: what /proc/PID/exe of its process shows.
std::optional<std::string> executableOf(GDesktopAppInfo* info) {
  const char* program = g_app_info_get_executable(G_APP_INFO(info));
  if (program == nullptr || *program == '\0') return std::nullopt;
  const std::optional<std::string> found = takeString(g_find_program_in_path(program));
  if (!found) return std::nullopt;
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(*found, error);
  if (error) return std::nullopt;
  return resolved.string();
}

DesktopEntry entryOf(GDesktopAppInfo* info) {
  DesktopEntry entry;
  const char* filename = g_desktop_app_info_get_filename(info);
  entry.path = filename != nullptr ? filename : "";
  const char* id = g_app_info_get_id(G_APP_INFO(info));
  entry.id = linux_desktop::desktopIdOfPath(id != nullptr ? id : entry.path);
  if (const char* name = g_app_info_get_name(G_APP_INFO(info))) entry.name = name;
  if (const char* wmClass = g_desktop_app_info_get_startup_wm_class(info)) {
    entry.startupWmClass = wmClass;
  }
  entry.flatpakId = desktopString(info, "X-Flatpak");
  entry.snapName = desktopString(info, "X-SnapInstanceName");
  entry.executable = executableOf(info);
  return entry;
}

// Every installed application's .desktop file, as GIO finds them (it keeps them cached and
// watches their folders).
std::vector<DesktopEntry> installedEntries() {
  std::vector<DesktopEntry> entries;
  const linux_desktop::GObjectListPtr all(g_app_info_get_all());
  for (GList* item = all.get(); item != nullptr; item = item->next) {
    if (G_IS_DESKTOP_APP_INFO(item->data)) {
      entries.push_back(entryOf(G_DESKTOP_APP_INFO(item->data)));
    }
  }
  return entries;
}

GObjectPtr<GDesktopAppInfo> appInfoOfUrl(const std::string& applicationUrl) {
  const std::optional<std::string> path = pathOfApplicationUrl(applicationUrl);
  if (!path) return nullptr;
  return GObjectPtr<GDesktopAppInfo>(g_desktop_app_info_new_from_filename(path->c_str()));
}

// Puts the launched application in a process group of its own, so that a signal meant for the
// group of the program that opened it (an interrupted terminal) does not reach it.
void detachLaunchedProcess(gpointer) {
  setpgid(0, 0);
}

// One running process that counts as an application: it owns a managed window or has
// registered on the accessibility bus.
struct Candidate {
  pid_t pid = -1;
  std::optional<Window> window;        // its front-most managed window
  std::optional<std::string> busName;  // its accessibility application's name
};

class LinuxWorkspace final : public Workspace {
 public:
  explicit LinuxWorkspace(DisplayPtr display) : display_(std::move(display)) {}

  ~LinuxWorkspace() override {
    stopping_ = true;
    {
      const std::lock_guard lock(stopMutex_);
      stopped_.notify_all();
    }
    std::vector<std::thread> threads;
    {
      const std::lock_guard lock(threadsMutex_);
      threads.swap(threads_);
    }
    for (std::thread& thread : threads)
      thread.join();
  }

  LinuxWorkspace(const LinuxWorkspace&) = delete;
  LinuxWorkspace& operator=(const LinuxWorkspace&) = delete;

  std::vector<RunningApplication> runningApplications() override {
    const std::vector<DesktopEntry> entries = installedEntries();
    std::vector<RunningApplication> applications;
    for (const Candidate& candidate : candidates()) {
      applications.push_back(describe(candidate, entries));
    }
    return applications;
  }

  std::optional<RunningApplication> frontmostApplication() override {
    Candidate front;
    {
      const std::lock_guard lock(displayMutex_);
      front.window = linux_desktop::activeWindow(display_.get());
      if (!front.window) return std::nullopt;
      front.pid = linux_desktop::windowPid(display_.get(), *front.window).value_or(-1);
    }
    if (!isAlive(front.pid)) return std::nullopt;
    return describe(front, installedEntries());
  }

  std::optional<RunningApplication> runningApplication(pid_t pid) override {
    for (const Candidate& candidate : candidates()) {
      if (candidate.pid == pid) return describe(candidate, installedEntries());
    }
    return std::nullopt;
  }

  std::vector<RunningApplication> runningApplications(const std::string& bundleId) override {
    std::vector<RunningApplication> matching;
    for (RunningApplication& application : runningApplications()) {
      if (application.bundleIdentifier == bundleId) matching.push_back(std::move(application));
    }
    return matching;
  }

  std::optional<std::string> urlForApplication(const std::string& bundleId) override {
    const std::vector<DesktopEntry> entries = installedEntries();
    const DesktopEntry* entry = linux_desktop::findEntry(entries, bundleId);
    if (entry == nullptr || entry->path.empty()) return std::nullopt;
    return fileUri(entry->path);
  }

  std::optional<std::string> urlForApplicationToOpen(const std::string& address) override {
    const GCharPtr scheme(g_uri_parse_scheme(address.c_str()));
    if (scheme == nullptr) return std::nullopt;
    const GObjectPtr<GAppInfo> handler(g_app_info_get_default_for_uri_scheme(scheme.get()));
    if (handler == nullptr || !G_IS_DESKTOP_APP_INFO(handler.get())) return std::nullopt;
    const char* filename = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(handler.get()));
    if (filename == nullptr) return std::nullopt;
    return fileUri(filename);
  }

  std::optional<std::string> bundleIdentifierOfApplication(
      const std::string& applicationUrl) override {
    const GObjectPtr<GDesktopAppInfo> info = appInfoOfUrl(applicationUrl);
    if (info == nullptr) return std::nullopt;
    return hostBundleIdentifier(entryOf(info.get()));
  }

  void openApplication(const std::string& applicationUrl, bool activates,
                       OpenCompletion completion) override {
    startRequest([this, applicationUrl, activates, completion = std::move(completion)] {
      completion(openApplicationNow(applicationUrl, activates));
    });
  }

  void openUrl(const std::string& address, const std::string& applicationUrl, bool activates,
               OpenCompletion completion) override {
    startRequest([this, address, applicationUrl, activates, completion = std::move(completion)] {
      completion(openUrlNow(address, applicationUrl, activates));
    });
  }

  void activate(const RunningApplication& application, unsigned) override {
    // Fronting never waits for other applications here: the request comes from a pager.
    const std::lock_guard lock(displayMutex_);
    for (Window window : linux_desktop::clientWindowsFrontToBack(display_.get())) {
      if (linux_desktop::windowPid(display_.get(), window) == application.pid) {
        linux_desktop::requestActivation(display_.get(), window);
        return;
      }
    }
  }

 private:
  // Running applications, front first: owners of managed windows in stacking order, then
  // applications on the accessibility bus that own no window.
  std::vector<Candidate> candidates() {
    std::vector<Candidate> found;
    const auto known = [&found](pid_t pid) -> Candidate* {
      for (Candidate& candidate : found) {
        if (candidate.pid == pid) return &candidate;
      }
      return nullptr;
    };
    {
      const std::lock_guard lock(displayMutex_);
      for (Window window : linux_desktop::clientWindowsFrontToBack(display_.get())) {
        const std::optional<pid_t> pid = linux_desktop::windowPid(display_.get(), window);
        if (pid && known(*pid) == nullptr && isAlive(*pid)) found.push_back({*pid, window, {}});
      }
    }
    if (linux_desktop::atspiAvailable()) {
      const std::lock_guard lock(linux_desktop::atspiMutex());
      linux_desktop::pumpAtspiEvents();
      for (const auto& application : linux_desktop::atspiApplications()) {
        if (Candidate* candidate = known(application.pid)) {
          candidate->busName = application.name;
        } else if (isAlive(application.pid)) {
          found.push_back({application.pid, std::nullopt, application.name});
        }
      }
    }
    return found;
  }

  linux_desktop::ProcessFacts factsOf(const Candidate& candidate) {
    linux_desktop::ProcessFacts facts = linux_desktop::readProcessFacts(candidate.pid);
    if (candidate.window) {
      const std::lock_guard lock(displayMutex_);
      facts.gtkApplicationId =
          linux_desktop::utf8Property(display_.get(), *candidate.window, "_GTK_APPLICATION_ID");
      facts.wmClass = linux_desktop::wmClass(display_.get(), *candidate.window);
    }
    return facts;
  }

  RunningApplication describe(const Candidate& candidate,
                              const std::vector<DesktopEntry>& entries) {
    const linux_desktop::ProcessFacts facts = factsOf(candidate);
    RunningApplication application =
        linux_desktop::describeApplication(facts, candidate.busName, entries);
    application.desktopId = linux_desktop::applicationDesktopId(facts, entries);
    if (facts.exeLink) {
      if (std::optional<std::string> name = linux_desktop::executableBasename(*facts.exeLink)) {
        application.executableName = linux_desktop::validUtf8(*name);
      }
    }
    return application;
  }

  void startRequest(std::function<void()> request) {
    const std::lock_guard lock(threadsMutex_);
    threads_.emplace_back(std::move(request));
  }

  // Sleeps one poll interval; false when the adapter is being destroyed.
  bool pause() {
    std::unique_lock lock(stopMutex_);
    return !stopped_.wait_for(lock, LAUNCH_POLL, [this] { return stopping_.load(); });
  }

  std::optional<RunningApplication> openApplicationNow(const std::string& applicationUrl,
                                                       bool activates) {
    const GObjectPtr<GDesktopAppInfo> info = appInfoOfUrl(applicationUrl);
    if (info == nullptr) return std::nullopt;
    const std::string bundleId = hostBundleIdentifier(entryOf(info.get()));
    // A running application is fronted, not started a second time.
    std::vector<RunningApplication> running = runningApplications(bundleId);
    if (!running.empty()) {
      if (activates) activate(running.front(), ACTIVATE_IGNORING_OTHER_APPS);
      return running.front();
    }
    return launchAndWait(info.get(), bundleId, nullptr, activates);
  }

  std::optional<RunningApplication> openUrlNow(const std::string& address,
                                               const std::string& applicationUrl, bool activates) {
    const GObjectPtr<GDesktopAppInfo> info = appInfoOfUrl(applicationUrl);
    if (info == nullptr) return std::nullopt;
    const std::string bundleId = hostBundleIdentifier(entryOf(info.get()));
    return launchAndWait(info.get(), bundleId, address.c_str(), activates);
  }

  std::optional<RunningApplication> launchAndWait(GDesktopAppInfo* info,
                                                  const std::string& bundleId, const char* uri,
                                                  bool activates) {
    const std::optional<std::optional<pid_t>> launched = launch(info, uri);
    if (!launched) return std::nullopt;
    std::optional<RunningApplication> application = waitForApplication(*launched, bundleId);
    if (application && activates) activate(*application, ACTIVATE_IGNORING_OTHER_APPS);
    return application;
  }

  // Starts the application (with the address, if any); gives the new process's pid when GIO
  // spawned one, or none inside when the application was started over D-Bus. None outside when
  // the launch failed. The application's standard streams go to /dev/null: it must not hold on
  // to the output of the program that opened it.
  static std::optional<std::optional<pid_t>> launch(GDesktopAppInfo* info, const char* uri) {
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) return std::nullopt;
    GList uris{const_cast<char*>(uri), nullptr, nullptr};
    const GObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
    std::optional<pid_t> pid;
    ErrorSlot error;
    const gboolean started = g_desktop_app_info_launch_uris_as_manager_with_fds(
        info, uri != nullptr ? &uris : nullptr, context.get(), G_SPAWN_SEARCH_PATH,
        detachLaunchedProcess, nullptr,
        [](GDesktopAppInfo*, GPid launchedPid, gpointer data) {
          *static_cast<std::optional<pid_t>*>(data) = launchedPid;
        },
        &pid, devNull, devNull, devNull, error.out());
    close(devNull);
    if (error.failed() || started == FALSE) return std::nullopt;
    return pid;
  }

  // Waits until the launched process shows up as a running application, or, when it handed
  // over to an instance already running (and ended), until an instance of the application is
  // listed. After the wait, whatever is there; none when the adapter is being destroyed.
  std::optional<RunningApplication> waitForApplication(std::optional<pid_t> pid,
                                                       const std::string& bundleId) {
    const auto deadline = Clock::now() + LAUNCH_WAIT;
    while (true) {
      if (pid && isAlive(*pid)) {
        if (auto application = launchedApplication(*pid)) return application;
      } else {
        std::vector<RunningApplication> running = runningApplications(bundleId);
        if (!running.empty()) return running.front();
      }
      if (Clock::now() >= deadline) return pid ? runningApplication(*pid) : std::nullopt;
      if (!pause()) return std::nullopt;  // the adapter is going away
    }
  }

  // The launched process once it owns a managed window (so it can be fronted), or, on a
  // display without a window manager, once it is listed at all.
  std::optional<RunningApplication> launchedApplication(pid_t pid) {
    bool managed = false;
    bool hasWindow = false;
    {
      const std::lock_guard lock(displayMutex_);
      managed = linux_desktop::hasClientList(display_.get());
      for (Window window : linux_desktop::clientWindowsFrontToBack(display_.get())) {
        hasWindow = hasWindow || linux_desktop::windowPid(display_.get(), window) == pid;
      }
    }
    if (managed && !hasWindow) return std::nullopt;
    return runningApplication(pid);
  }

  DisplayPtr display_;
  std::mutex displayMutex_;  // guards display_: requests run on their own threads

  std::atomic<bool> stopping_{false};
  std::mutex stopMutex_;
  std::condition_variable stopped_;
  std::mutex threadsMutex_;
  std::vector<std::thread> threads_;  // guarded by threadsMutex_
};

}  // namespace

std::unique_ptr<Workspace> makeLinuxWorkspace() {
  DisplayPtr display = linux_desktop::openDisplay();
  if (display == nullptr) return nullptr;
  return std::make_unique<LinuxWorkspace>(std::move(display));
}

}  // namespace platform
