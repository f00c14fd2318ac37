// Owning handles of libpulse's objects, shared by the adapters that talk to a sound server.
#pragma once

#include <pulse/context.h>
#include <pulse/operation.h>

#include <memory>

namespace platform::pulse {

// Disconnecting first ends the connection even while libpulse still holds a reference.
struct ContextRelease {
  void operator()(pa_context* context) const {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
};

// An operation still running when we give up is cancelled, so its callback can never run.
struct OperationRelease {
  void operator()(pa_operation* operation) const {
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
    pa_operation_unref(operation);
  }
};

using Context = std::unique_ptr<pa_context, ContextRelease>;
using Operation = std::unique_ptr<pa_operation, OperationRelease>;

}  // namespace platform::pulse
