// The list on the session bus: one object, /org/pelgrin/RecentDocuments, with the interface
// org.pelgrin.RecentDocuments1 (org.pelgrin.RecentDocuments1.xml beside this file, installed
// in share/dbus-1/interfaces), under the well-known name org.pelgrin.RecentDocuments.
//
// A BusService borrows the connection and the list, which must outlive it; it registers its
// object when made and withdraws it when it goes. Calls run in the GLib main loop's thread.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

#include <pelgrin/error.h>
#include <pelgrin/recent_list.h>

#include "hosts/service/glib_handles.h"

namespace pelgrin::service {

inline constexpr const char* busName = "org.pelgrin.RecentDocuments";
inline constexpr const char* objectPath = "/org/pelgrin/RecentDocuments";
inline constexpr const char* interfaceName = "org.pelgrin.RecentDocuments1";

// The D-Bus error name for an error of the client library: "org.pelgrin.RecentDocuments1.Error."
// and one word (Locked, Unwritable, TextTooLong, ...).
std::string busErrorName(ErrorKind kind);

class BusService {
 public:
  // Registers the object; throws Failure (componentFailed) with GLib's reason when it cannot.
  // `afterWrite` runs after each call that wrote the list, failed or not: a moment to retry
  // what an earlier failure left undone.
  BusService(GDBusConnection* connection, RecentList& list, std::function<void()> afterWrite);
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;
  ~BusService();

  // Sends the Changed signal to everyone listening.
  void emitChanged();

 private:
  static void onCall(GDBusConnection* connection, const gchar* sender, const gchar* path,
                     const gchar* interface, const gchar* method, GVariant* parameters,
                     GDBusMethodInvocation* invocation, gpointer self);
  void answer(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation);

  GDBusConnection* connection_;
  RecentList& list_;
  std::function<void()> afterWrite_;
  NodeInfo node_;
  guint registration_ = 0;
};

// Asks the bus for the well-known name, without queueing. Gives true when this process owns it
// now, false when another does; throws Failure when the bus does not answer.
bool claimBusName(GDBusConnection* connection);

}  // namespace pelgrin::service
