// Owning handles for the GLib, GObject and AT-SPI values the Linux adapters receive.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <optional>
#include <string>

namespace platform::linux_desktop {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GHashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct GVariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
struct GArrayUnref {
  void operator()(GArray* array) const { g_array_unref(array); }
};
struct GListFreeObjects {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

// A reference on any GObject (AtspiAccessible, AtspiStateSet, GDesktopAppInfo, ...).
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GCharPtr = std::unique_ptr<gchar, GFree>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GHashTablePtr = std::unique_ptr<GHashTable, GHashTableUnref>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;
using GArrayPtr = std::unique_ptr<GArray, GArrayUnref>;
using GObjectListPtr = std::unique_ptr<GList, GListFreeObjects>;

// Receives a GError for one call: `call(fn(..., error.out()))`, then `error` tells whether it
// failed. Frees what it received.
class ErrorSlot {
 public:
  GError** out() {
    error_.reset();
    raw_ = nullptr;
    return &raw_;
  }
  bool failed() {
    take();
    return error_ != nullptr;
  }
  ~ErrorSlot() { take(); }
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;

 private:
  void take() {
    if (raw_ != nullptr) error_.reset(raw_);
    raw_ = nullptr;
  }
  GError* raw_ = nullptr;
  GErrorPtr error_;
};

// Takes ownership of a string GLib handed out; none for a null pointer.
inline std::optional<std::string> takeString(gchar* text) {
  const GCharPtr owned(text);
  if (owned == nullptr) return std::nullopt;
  return std::string(owned.get());
}

}  // namespace platform::linux_desktop
