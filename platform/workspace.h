// The workspace: running applications, installed applications, opening and fronting them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/pid.h"

namespace platform {

// A snapshot of one running application's properties; a missing property is absent.
struct RunningApplication {
  Pid pid = -1;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> localizedName;
  std::optional<std::string> bundlePath;
  // Where the desktop names applications by these (Linux): the id of its .desktop file
  // ("firefox-esr", "org.gnome.gedit") and its executable's file name ("gedit"). Absent
  // elsewhere, and when unknown.
  std::optional<std::string> desktopId;
  std::optional<std::string> executableName;
  friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// Called once when an open request has been carried out, on a thread of the service (any
// thread, possibly after the requester stopped waiting), with the application that was
// opened, if any. Whether the request failed is not reported: no caller reads it.
using OpenCompletion = std::function<void(std::optional<RunningApplication>)>;

// The option value of activate() that fronts an application ignoring other applications.
inline constexpr unsigned ACTIVATE_IGNORING_OTHER_APPS = 2;

class Workspace {
 public:
  Workspace() = default;
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  virtual ~Workspace() = default;

  // All running applications; callers take the first match, so the order is the service's.
  virtual std::vector<RunningApplication> runningApplications() = 0;
  virtual std::optional<RunningApplication> frontmostApplication() = 0;
  virtual std::optional<RunningApplication> runningApplication(Pid pid) = 0;
  virtual std::vector<RunningApplication> runningApplications(const std::string& bundleId) = 0;

  // The address of the installed application with this bundle identifier, or none.
  virtual std::optional<std::string> urlForApplication(const std::string& bundleId) = 0;
  // The address of the application that opens this address by default, or none.
  virtual std::optional<std::string> urlForApplicationToOpen(const std::string& address) = 0;
  // The bundle identifier of the application at this address, or none.
  virtual std::optional<std::string> bundleIdentifierOfApplication(
      const std::string& applicationUrl) = 0;

  // Starts or fronts the application (with activation when `activates`); returns at once.
  virtual void openApplication(const std::string& applicationUrl, bool activates,
                               OpenCompletion completion) = 0;
  // Opens one address with the given application; returns at once.
  virtual void openUrl(const std::string& address, const std::string& applicationUrl,
                       bool activates, OpenCompletion completion) = 0;

  // Fronts the running application; the result is not reported.
  virtual void activate(const RunningApplication& application, unsigned options) = 0;
};

}  // namespace platform
