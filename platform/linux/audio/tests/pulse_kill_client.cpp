// pulse_kill_client: has the sound server drop the connections of the clients of one name, as
// it drops them all when it dies. For the tests of what a client does when its server goes.
//
//   pulse_kill_client NAME
//
// Status 0 once the server has dropped every client whose application.name is NAME; 1 when
// there is none or the server refuses, 2 on a bad argument.
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/audio/pulse_handles.h"

namespace {

struct Killer {
  std::string name;
  pa_mainloop* mainloop = nullptr;
  std::vector<uint32_t> clients;  // of that name
  size_t pending = 0;
  int status = 0;
};

void quit(Killer& killer, int status) {
  killer.status = status;
  pa_mainloop_quit(killer.mainloop, status);
}

void onKilled(pa_context*, int success, void* data) {
  Killer& killer = *static_cast<Killer*>(data);
  if (!success) return quit(killer, 1);
  if (--killer.pending == 0) quit(killer, 0);
}

void onClient(pa_context* context, const pa_client_info* info, int eol, void* data) {
  Killer& killer = *static_cast<Killer*>(data);
  if (eol < 0) return quit(killer, 1);
  if (eol == 0) {
    const char* const name = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME);
    if (name != nullptr && killer.name == name) killer.clients.push_back(info->index);
    return;
  }
  if (killer.clients.empty()) return quit(killer, 1);
  for (const uint32_t client : killer.clients) {
    pa_operation* const operation = pa_context_kill_client(context, client, onKilled, &killer);
    if (operation == nullptr) return quit(killer, 1);
    pa_operation_unref(operation);
    ++killer.pending;
  }
}

void onContextState(pa_context* context, void* data) {
  Killer& killer = *static_cast<Killer*>(data);
  const pa_context_state_t state = pa_context_get_state(context);
  if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) return quit(killer, 1);
  if (state != PA_CONTEXT_READY) return;
  pa_operation* const operation = pa_context_get_client_info_list(context, onClient, &killer);
  if (operation == nullptr) return quit(killer, 1);
  pa_operation_unref(operation);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strlen(argv[1]) == 0) {
    std::fputs("usage: pulse_kill_client NAME\n", stderr);
    return 2;
  }
  Killer killer{.name = argv[1]};
  const platform::pulse::Mainloop mainloop(pa_mainloop_new());
  killer.mainloop = mainloop.get();
  const platform::pulse::Context context(
      pa_context_new(pa_mainloop_get_api(mainloop.get()), "pulse_kill_client"));
  if (!context) return 1;
  pa_context_set_state_callback(context.get(), onContextState, &killer);
  if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return 1;
  pa_mainloop_run(mainloop.get(), nullptr);
  pa_context_set_state_callback(context.get(), nullptr, nullptr);
  return killer.status;
}
