// huddleprobe: wires the platform of this machine and runs the detector.
#include <unistd.h>

#include "audio-meeting-detector/probe.h"
#include "platform/unsupported/unsupported.h"

namespace {

// The polls run on the queue's own thread; the main thread only waits to be killed.
void waitToBeKilled() {
  for (;;)
    ::pause();
}

}  // namespace

int main() {
  const auto audio = platform::makeUnsupportedAudioSystem();
  const auto workspace = platform::makeUnsupportedWorkspace();
  platform::RealClock clock;
  platform::FdSink out(STDOUT_FILENO);
  platform::FdSink err(STDERR_FILENO);
  const auto mainLoop = platform::makeThreadSerialQueue();
  const huddle::ProbePlatform real{
      .audio = *audio,
      .workspace = *workspace,
      .clock = clock,
      .mainLoop = *mainLoop,
      .lookUpResponsibility = [] { return huddle::lookUpResponsibleForPid(); },
      .runMainLoop = waitToBeKilled,
  };
  return huddle::run(real, platform::Streams{out, err});
}
