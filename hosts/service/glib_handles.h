// Owning handles for the GLib and GIO objects pelgrind holds: each frees its object the way GLib
// wants it freed, once.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <utility>

namespace pelgrin::service {

struct UnrefObject {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
struct FreeError {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
struct UnrefVariant {
  void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};
struct UnrefNodeInfo {
  void operator()(GDBusNodeInfo* info) const noexcept { g_dbus_node_info_unref(info); }
};
struct UnrefMainLoop {
  void operator()(GMainLoop* loop) const noexcept { g_main_loop_unref(loop); }
};
struct FreeText {
  void operator()(gchar* text) const noexcept { g_free(text); }
};
struct FreeKeyFile {
  void operator()(GKeyFile* file) const noexcept { g_key_file_free(file); }
};

using Connection = std::unique_ptr<GDBusConnection, UnrefObject>;
using ErrorHandle = std::unique_ptr<GError, FreeError>;
using VariantHandle = std::unique_ptr<GVariant, UnrefVariant>;
using NodeInfo = std::unique_ptr<GDBusNodeInfo, UnrefNodeInfo>;
using MainLoop = std::unique_ptr<GMainLoop, UnrefMainLoop>;
using Text = std::unique_ptr<gchar, FreeText>;
using KeyFile = std::unique_ptr<GKeyFile, FreeKeyFile>;

// A GLib event source (a watch, a signal handler), removed from its context when it goes.
class Source {
 public:
  Source() = default;
  explicit Source(guint id) noexcept : id_(id) {}
  Source(Source&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  Source& operator=(Source&& other) noexcept {
    if (this != &other) {
      reset();
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~Source() { reset(); }
  void reset() noexcept {
    if (id_ != 0) g_source_remove(std::exchange(id_, 0));
  }

 private:
  guint id_ = 0;
};

}  // namespace pelgrin::service
