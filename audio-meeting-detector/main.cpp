// huddleprobe: wires the platform of this machine and runs the detector.
#include <unistd.h>

#include <string>
#include <vector>

#include "audio-meeting-detector/probe.h"
#include "platform/linux/audio/pulse_audio_system.h"
#include "platform/linux/machine.h"
#include "platform/posix/posix_system_functions.h"
#include "platform/unsupported/unsupported.h"

namespace {

// The polls run on the queue's own thread; the main thread only waits to be killed.
void waitToBeKilled() {
  for (;;)
    ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  // The recording streams of the sound server; without one that answers, the audio system has
  // no per-process objects and the program exits for the fall-back.
  std::unique_ptr<platform::AudioSystem> audio =
      platform::makePulseAudioSystem({.clientName = "huddleprobe"});
  if (!audio) audio = platform::makeUnsupportedAudioSystem();
  const auto workspace = platform::makeUnsupportedWorkspace();
  const auto systemFunctions = platform::makePosixSystemFunctions();
  platform::Machine machine;
  const auto mainLoop = platform::makeThreadSerialQueue();
  const huddle::ProbePlatform real{
      .audio = *audio,
      .workspace = *workspace,
      .clock = machine.clock(),
      .mainLoop = *mainLoop,
      .lookUpResponsibility =
          [&systemFunctions] { return huddle::lookUpResponsibleForPid(*systemFunctions); },
      .runMainLoop = waitToBeKilled,
  };
  return huddle::run(args, real, machine.streams());
}
