// Owning handles for the GLib and GIO objects pelgrind holds: each frees its object the way GLib
// wants it freed, once.
#pragma once

#include <gio/gio.h>
#include <glib-unix.h>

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

struct UnrefContext {
  void operator()(GMainContext* context) const noexcept { g_main_context_unref(context); }
};
using Context = std::unique_ptr<GMainContext, UnrefContext>;

// A GLib event source (a watch, a timer, a signal handler) attached to a main context, and
// destroyed when the handle goes, from whichever thread.
class Source {
 public:
  Source() = default;
  // Takes `source` (a new one, not yet attached) and attaches it to `context` (null: the
  // default one), with `callback` and `data`.
  Source(GSource* source, GMainContext* context, GSourceFunc callback, gpointer data) noexcept
      : source_(source) {
    g_source_set_callback(source_, callback, data, nullptr);
    g_source_attach(source_, context);
  }
  Source(Source&& other) noexcept : source_(std::exchange(other.source_, nullptr)) {}
  Source& operator=(Source&& other) noexcept {
    if (this != &other) {
      reset();
      source_ = std::exchange(other.source_, nullptr);
    }
    return *this;
  }
  ~Source() { reset(); }
  void reset() noexcept {
    if (source_ == nullptr) return;
    g_source_destroy(source_);
    g_source_unref(std::exchange(source_, nullptr));
  }
  explicit operator bool() const noexcept { return source_ != nullptr; }

 private:
  GSource* source_ = nullptr;
};

// A watch on a descriptor for reading, in `context`.
inline Source readableSource(int fd, GMainContext* context, GUnixFDSourceFunc callback,
                             gpointer data) {
  // Through void(*)(), as G_SOURCE_FUNC does, so that the cast is not taken for a mistake.
  return Source(g_unix_fd_source_new(fd, G_IO_IN), context,
                reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(callback)), data);
}

}  // namespace pelgrin::service
