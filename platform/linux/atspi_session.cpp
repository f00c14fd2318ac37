// The process's one connection to the accessibility bus through libatspi.
#include "platform/linux/atspi_session.h"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace platform::linux_desktop {

namespace {

constexpr gint BUS_CALL_TIMEOUT_MS = 2000;

// Whether a session bus is configured. GDBus would otherwise try to start one through X11
// autolaunch, which must never happen behind the user's back.
bool sessionBusConfigured() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  std::error_code error;
  return std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", error);
}

GObjectPtr<GDBusConnection> sessionBus() {
  if (!sessionBusConfigured()) return nullptr;
  ErrorSlot error;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (error.failed()) return nullptr;
  return bus;
}

// One method call on the session bus that never starts the service it addresses.
GVariantPtr callSessionBus(const char* destination, const char* path, const char* interface,
                           const char* method, GVariant* parameters, const char* replyType) {
  GObjectPtr<GDBusConnection> bus = sessionBus();
  if (bus == nullptr) {
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  ErrorSlot error;
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), destination, path, interface, method, parameters, G_VARIANT_TYPE(replyType),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, BUS_CALL_TIMEOUT_MS, nullptr, error.out()));
  if (error.failed()) return nullptr;
  return reply;
}

bool accessibilityBusHasOwner() {
  const GVariantPtr reply =
      callSessionBus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "NameHasOwner", g_variant_new("(s)", "org.a11y.Bus"), "(b)");
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply.get(), "(b)", &owned);
  return owned != FALSE;
}

bool connect() {
  if (!accessibilityBusHasOwner()) return false;
  // 0: connected now; anything else means no bus (a second call is never made).
  if (atspi_init() != 0) return false;
  // libatspi's own default lets calls to an application it met less than 15 s ago wait that
  // long; a one-shot client has just met every application, so each call to a hung one would
  // wait 15 s. -1 switches that allowance off: every call waits the one time-out.
  atspi_set_timeout(ATSPI_CALL_TIMEOUT_MS, -1);
  return true;
}

GObjectPtr<AtspiAccessible> desktop() {
  return GObjectPtr<AtspiAccessible>(atspi_get_desktop(0));
}

}  // namespace

std::recursive_mutex& atspiMutex() {
  static auto* mutex = new std::recursive_mutex;  // never destroyed, see the header
  return *mutex;
}

bool atspiAvailable() {
  static const bool available = [] {
    const std::lock_guard lock(atspiMutex());
    return connect();
  }();
  return available;
}

bool accessibilityEnabled() {
  const GVariantPtr reply =
      callSessionBus("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
                     g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), "(v)");
  if (reply == nullptr) return false;
  GVariant* boxed = nullptr;
  g_variant_get(reply.get(), "(v)", &boxed);
  const GVariantPtr value(boxed);
  return value != nullptr && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) &&
         g_variant_get_boolean(value.get()) != FALSE;
}

void pumpAtspiEvents() {
  // Only the messages already there: never waits.
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

bool registryAnswers() {
  const GObjectPtr<AtspiAccessible> root = desktop();
  if (root == nullptr) return false;
  ErrorSlot error;
  const gint count = atspi_accessible_get_child_count(root.get(), error.out());
  return !error.failed() && count >= 0;
}

std::vector<AtspiApplicationInfo> atspiApplications() {
  std::vector<AtspiApplicationInfo> applications;
  const GObjectPtr<AtspiAccessible> root = desktop();
  if (root == nullptr) return applications;
  ErrorSlot error;
  const gint count = atspi_accessible_get_child_count(root.get(), error.out());
  if (error.failed()) return applications;
  for (gint i = 0; i < count; ++i) {
    GObjectPtr<AtspiAccessible> child(
        atspi_accessible_get_child_at_index(root.get(), i, error.out()));
    if (error.failed() || child == nullptr) continue;
    const guint pid = atspi_accessible_get_process_id(child.get(), error.out());
    if (error.failed() || pid == 0) continue;
    std::optional<std::string> name =
        takeString(atspi_accessible_get_name(child.get(), error.out()));
    if (error.failed()) name.reset();
    applications.push_back(
        AtspiApplicationInfo{std::move(child), static_cast<pid_t>(pid), name.value_or("")});
  }
  return applications;
}

GObjectPtr<AtspiAccessible> atspiApplicationOfPid(pid_t pid) {
  const GObjectPtr<AtspiAccessible> root = desktop();
  if (root == nullptr) return nullptr;
  ErrorSlot error;
  const gint count = atspi_accessible_get_child_count(root.get(), error.out());
  if (error.failed()) return nullptr;
  for (gint i = 0; i < count; ++i) {
    GObjectPtr<AtspiAccessible> child(
        atspi_accessible_get_child_at_index(root.get(), i, error.out()));
    if (error.failed() || child == nullptr) continue;
    const guint childPid = atspi_accessible_get_process_id(child.get(), error.out());
    if (!error.failed() && static_cast<pid_t>(childPid) == pid) return child;
  }
  return nullptr;
}

}  // namespace platform::linux_desktop
