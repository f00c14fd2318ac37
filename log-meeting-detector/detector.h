// The detector's program-wide state and the platform services it works with.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "log-meeting-detector/config.h"
#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/pid.h"
#include "platform/processes.h"
#include "platform/serial_queue.h"
#include "platform/streams.h"
#include "platform/workspace.h"

namespace earshot {

// The identity of one process: its application's localised name or its executable's file
// name (or "pid N"), and the bundle identifier and path when known.
struct AppInfo {
  std::string name;
  std::optional<std::string> bundle;
  std::optional<std::string> path;
  friend bool operator==(const AppInfo&, const AppInfo&) = default;
};

// A meeting: the platform's display name and the owning application's bundle identifier.
struct Classification {
  std::string platform;
  std::string bundleId;
  friend bool operator==(const Classification&, const Classification&) = default;
};

enum class Phase {
  idle,          // no meeting, nothing pending
  pendingStart,  // microphone in use, start cooldown running
  active,        // meeting in progress
  pendingStop,   // meeting in progress, microphone out of use, stop grace running
};

// What the detector asks of the system. The references outlive the detector.
struct Services {
  platform::Accessibility& ax;
  platform::Workspace& workspace;
  platform::Processes& processes;
  platform::Clock& clock;
  platform::SerialQueue& stateQueue;  // "earshot.state": every field below lives on it
  platform::Streams io;
};

// Past this many remembered identities, the processes that have ended are forgotten at once
// rather than at the next liveness check.
inline constexpr size_t PID_INFO_BOUND = 1024;

// The whole state of one run. Built before the state queue runs anything; from then on read
// and written only by items on the state queue, so it needs no locks. `config` and
// `verbose` never change after construction.
struct Detector {
  Detector(Config configuration, bool verboseOutput, Services services)
      : config(std::move(configuration)), verbose(verboseOutput), sys(services) {}

  const Config config;
  const bool verbose;
  Services sys;

  std::map<platform::Pid, AppInfo> pidInfo;
  // The size of pidInfo at which it is next pruned: at least the bound, and twice what was
  // left the last time, so that a table of live processes is not scanned on every insertion.
  size_t pidInfoPruneAt = PID_INFO_BOUND;
  int64_t micRef = 0;
  std::optional<platform::Pid> micOwnerPID;
  std::optional<platform::Pid> weakOwnerPID;
  std::optional<platform::Pid> activeOwnerPID;
  Phase phase = Phase::idle;
  std::optional<Classification> current;
  double sessionStartMs = 0;
  std::optional<platform::WorkItemId> startWork;
  std::optional<platform::WorkItemId> stopWork;
};

}  // namespace earshot
