// The meeting state machine: start cooldown, stop grace, owner liveness and the events.
#include "log-meeting-detector/state_machine.h"

#include <string>

#include "log-meeting-detector/classify.h"
#include "log-meeting-detector/meeting_events.h"
#include "log-meeting-detector/owners.h"

namespace earshot {
namespace {

void logVerbose(Detector& detector, std::string_view text) {
  if (detector.verbose) meeting::logErr(detector.sys.io.err, text);
}

std::string pidText(const std::optional<platform::Pid>& pid) {
  return pid ? std::to_string(*pid) : std::string("-");
}

// The id is cleared as well as cancelled, so that a later call finds nothing to cancel. When
// runStopGrace ends the meeting, the id passed here is that of the item now running.
void cancelWork(Detector& detector, std::optional<platform::WorkItemId>& work) {
  if (work) detector.sys.stateQueue.cancel(*work);
  work.reset();
}

// Runs after the start cooldown, so the session's start time leaves the cooldown out of the
// duration reported later. `current` and `sessionStartMs` are what endActiveMeeting reads to
// report the end, and `activeOwnerPID` is what checkOwnerLiveness watches.
void startMeeting(Detector& detector, platform::Pid owner, const Classification& classification) {
  detector.current = classification;
  detector.sessionStartMs = detector.sys.clock.nowMs();
  detector.activeOwnerPID = owner;
  detector.phase = Phase::active;
  meeting::emit(detector.sys.io.out, "meetingStarted",
                {{"app", classification.platform},
                 {"bundleId", classification.bundleId},
                 {"platform", classification.platform}});
}

}  // namespace

void onMicStart(Detector& detector) {
  switch (detector.phase) {
    case Phase::idle:
      // An earlier item in startWork has run or been cancelled: it cannot be pending here.
      detector.startWork = detector.sys.stateQueue.asyncAfter(
          detector.config.startCooldownMs, [&detector] { runStartCooldown(detector); });
      detector.phase = Phase::pendingStart;
      break;
    case Phase::pendingStart:
    case Phase::active:
      break;
    // The classification, start time and owner were kept through the grace, so the same meeting
    // goes on with no second "meetingStarted".
    case Phase::pendingStop:
      cancelWork(detector, detector.stopWork);
      logVerbose(detector, "[state] resumed within stop grace — continuing meeting");
      detector.phase = Phase::active;
      break;
  }
}

void onMicStop(Detector& detector) {
  switch (detector.phase) {
    // No "meetingStarted" has gone out yet, so nothing is emitted. The owners are dropped so that
    // the next start does not inherit them.
    case Phase::pendingStart:
      cancelWork(detector, detector.startWork);
      detector.current.reset();
      resetOwners(detector);
      logVerbose(detector, "[state] stopped within start cooldown — false positive");
      detector.phase = Phase::idle;
      break;
    // The meeting is not over yet: its state stays whole until the grace runs out, and onMicStart
    // can still resume it.
    case Phase::active:
      detector.stopWork = detector.sys.stateQueue.asyncAfter(
          detector.config.stopGraceMs, [&detector] { runStopGrace(detector); });
      detector.phase = Phase::pendingStop;
      break;
    // A stop can arrive in idle after an abandoned cooldown, or after the owner's exit ended the
    // meeting while the microphone was still in use.
    case Phase::idle:
    case Phase::pendingStop:
      break;
  }
}

void runStartCooldown(Detector& detector) {
  if (detector.micRef == 0 || detector.phase != Phase::pendingStart) {
    detector.phase = Phase::idle;
    return;
  }
  // There is one candidate only: when `micOwnerPID` is set but classify finds no meeting for it,
  // `weakOwnerPID` is not tried.
  if (const auto owner = bestOwner(detector)) {
    if (const auto classification = classify(detector, *owner)) {
      startMeeting(detector, *owner, *classification);
      return;
    }
  }
  // The owners and the count stay: no new cooldown starts until the microphone has gone out
  // of use and starts again.
  logVerbose(detector, "[state] cooldown fired but owner unsupported/unknown — abandon (mic=" +
                           pidText(detector.micOwnerPID) +
                           " weak=" + pidText(detector.weakOwnerPID) + ")");
  detector.phase = Phase::idle;
}

void runStopGrace(Detector& detector) {
  if (detector.micRef == 0 && detector.phase == Phase::pendingStop) {
    endActiveMeeting(detector, "stop grace elapsed");
  }
}

void endActiveMeeting(Detector& detector, std::string_view reason) {
  const bool inMeeting = detector.phase == Phase::active || detector.phase == Phase::pendingStop;
  if (!inMeeting || !detector.current) return;
  // Ended any other way than by the grace itself, a grace item left pending could fire during a
  // later meeting's stop grace and cut it short.
  cancelWork(detector, detector.stopWork);
  // The clock is read when the meeting is ended, so after a normal stop the duration includes the
  // grace.
  const int64_t duration =
      meeting::durationSeconds(detector.sessionStartMs, detector.sys.clock.nowMs());
  meeting::emit(detector.sys.io.out, "meetingEnded",
                {{"app", detector.current->platform},
                 {"bundleId", detector.current->bundleId},
                 {"duration", duration}});
  if (detector.verbose) {
    std::string line = "[state] meetingEnded (";
    line.append(reason);
    line += ')';
    meeting::logErr(detector.sys.io.err, line);
  }
  // Cleared only after the event, which reads `current`. `micRef` is left alone: if the owner died
  // with the count above 0, the next meeting needs a new onMicStart.
  detector.phase = Phase::idle;
  detector.current.reset();
  detector.activeOwnerPID.reset();
  resetOwners(detector);
}

void checkOwnerLiveness(Detector& detector) {
  // A meeting in pendingStop is left to its grace item, which ends it unless the microphone comes
  // back.
  if (detector.phase != Phase::active || !detector.activeOwnerPID) return;
  const platform::Pid owner = *detector.activeOwnerPID;
  if (pidAlive(detector, owner)) return;
  endActiveMeeting(detector, "owner pid " + std::to_string(owner) + " exited without a stop event");
}

// The order matters: ending the meeting first releases its owners, whose identities
// forgetEndedProcesses would otherwise keep until a later tick.
void onLivenessTimer(Detector& detector) {
  checkOwnerLiveness(detector);
  forgetEndedProcesses(detector);
}

std::optional<platform::Pid> bestOwner(const Detector& detector) {
  return detector.micOwnerPID ? detector.micOwnerPID : detector.weakOwnerPID;
}

// `activeOwnerPID` is separate and not touched here; endActiveMeeting clears it itself.
void resetOwners(Detector& detector) {
  detector.micOwnerPID.reset();
  detector.weakOwnerPID.reset();
}

bool pidAlive(Detector& detector, platform::Pid pid) {
  return detector.sys.processes.isAlive(pid);
}

}  // namespace earshot
