// pulse_record_client: a recording client for the end-to-end tests. It records from a source and
// throws the audio away; its stream may start corked, and SIGUSR1 corks or uncorks it.
//
//   pulse_record_client [--corked] [--device=SOURCE] [--property=KEY=VALUE]...
//
// Writes "ready INDEX" (the stream's index) once the stream is set up, then "corked" or
// "uncorked" each time the server has done what SIGUSR1 asked. Ends on SIGTERM or SIGINT with
// status 0; status 1 when the stream fails, 2 on a bad argument.
#include <pulse/context.h>
#include <pulse/mainloop-signal.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/audio/pulse_handles.h"

namespace {

struct ProplistFree {
  void operator()(pa_proplist* properties) const { pa_proplist_free(properties); }
};
struct SignalsDone {
  void operator()(pa_mainloop_api*) const { pa_signal_done(); }
};

struct Options {
  bool corked = false;
  std::optional<std::string> device;
  std::unique_ptr<pa_proplist, ProplistFree> properties{pa_proplist_new()};
};

struct Client {
  Options options;
  pa_mainloop* mainloop = nullptr;
  platform::pulse::Stream stream;
  bool corked = false;
  int status = 0;
};

// One line on standard output in a single write, so that the test reads it at once.
void say(const std::string& line) {
  const std::string text = line + "\n";
  if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) return;
}

void quit(Client& client, int status) {
  client.status = status;
  pa_mainloop_quit(client.mainloop, status);
}

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--corked") {
      options.corked = true;
    } else if (argument.starts_with("--device=")) {
      options.device = std::string(argument.substr(std::strlen("--device=")));
    } else if (argument.starts_with("--property=")) {
      if (pa_proplist_setp(options.properties.get(), argv[i] + std::strlen("--property=")) < 0) {
        return false;
      }
    } else {
      return false;
    }
  }
  return true;
}

// Throws away what the stream recorded.
void onRead(pa_stream* stream, size_t, void*) {
  const void* data = nullptr;
  size_t length = 0;
  while (pa_stream_readable_size(stream) > 0) {
    if (pa_stream_peek(stream, &data, &length) < 0) return;
    if (length == 0) return;
    pa_stream_drop(stream);
  }
}

void onStreamState(pa_stream* stream, void* data) {
  Client& client = *static_cast<Client*>(data);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (state == PA_STREAM_READY) say("ready " + std::to_string(pa_stream_get_index(stream)));
  if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) quit(client, 1);
}

void onCorked(pa_stream*, int success, void* data) {
  Client& client = *static_cast<Client*>(data);
  if (!success) return quit(client, 1);
  say(client.corked ? "corked" : "uncorked");
}

void onToggle(pa_mainloop_api*, pa_signal_event*, int, void* data) {
  Client& client = *static_cast<Client*>(data);
  if (!client.stream || pa_stream_get_state(client.stream.get()) != PA_STREAM_READY) return;
  client.corked = !client.corked;
  pa_operation* const operation =
      pa_stream_cork(client.stream.get(), client.corked ? 1 : 0, onCorked, &client);
  if (operation == nullptr) return quit(client, 1);
  pa_operation_unref(operation);
}

void onStop(pa_mainloop_api*, pa_signal_event*, int, void* data) {
  quit(*static_cast<Client*>(data), 0);
}

void onContextState(pa_context* context, void* data) {
  Client& client = *static_cast<Client*>(data);
  const pa_context_state_t state = pa_context_get_state(context);
  if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) return quit(client, 1);
  if (state != PA_CONTEXT_READY || client.stream) return;
  const pa_sample_spec sampleFormat{.format = PA_SAMPLE_S16LE, .rate = 16000, .channels = 1};
  client.stream.reset(pa_stream_new_with_proplist(context, "record", &sampleFormat, nullptr,
                                                  client.options.properties.get()));
  if (!client.stream) return quit(client, 1);
  pa_stream_set_state_callback(client.stream.get(), onStreamState, &client);
  pa_stream_set_read_callback(client.stream.get(), onRead, &client);
  client.corked = client.options.corked;
  const auto flags = client.corked ? PA_STREAM_START_CORKED : PA_STREAM_NOFLAGS;
  if (pa_stream_connect_record(client.stream.get(),
                               client.options.device ? client.options.device->c_str() : nullptr,
                               nullptr, flags) < 0) {
    quit(client, 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Client client;
  if (!parse(argc, argv, client.options)) {
    std::fputs(
        "usage: pulse_record_client [--corked] [--device=SOURCE] [--property=KEY=VALUE]...\n",
        stderr);
    return 2;
  }
  const platform::pulse::Mainloop mainloop(pa_mainloop_new());
  client.mainloop = mainloop.get();
  pa_mainloop_api* const api = pa_mainloop_get_api(mainloop.get());
  if (pa_signal_init(api) < 0) return 1;
  const std::unique_ptr<pa_mainloop_api, SignalsDone> signals(api);
  pa_signal_new(SIGUSR1, onToggle, &client);
  pa_signal_new(SIGTERM, onStop, &client);
  pa_signal_new(SIGINT, onStop, &client);
  const platform::pulse::Context context(pa_context_new(api, "pulse_record_client"));
  if (!context) return 1;
  pa_context_set_state_callback(context.get(), onContextState, &client);
  if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return 1;
  pa_mainloop_run(mainloop.get(), nullptr);
  // The stream goes before the context it belongs to; their ends are no failure.
  if (client.stream) pa_stream_set_state_callback(client.stream.get(), nullptr, nullptr);
  client.stream.reset();
  pa_context_set_state_callback(context.get(), nullptr, nullptr);
  return client.status;
}
