// WindowInstance over GDBus.
#include <gio/gio.h>  // before any Qt header: Qt's `signals` keyword breaks GIO's headers

#include "hosts/menu/window_instance.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

#include "hosts/common/menu_names.h"

namespace pelgrin::menu {
namespace {

// The introspection data for the one method other instances call; claim registers its first
// interface.
constexpr const char* windowXml = R"xml(<node>
  <interface name="org.pelgrin.RecentDocuments.Menu1">
    <method name="ShowSearch"><arg type="as" name="terms" direction="in"/></method>
  </interface>
</node>)xml";

// Copies each string of the call's (as) argument. "&s" only borrows each string from the variant,
// so emplace_back must copy it. For example, ["a","b"] gives {"a","b"}.
std::vector<std::string> termsOf(GVariant* parameters) {
  std::vector<std::string> terms;
  GVariantIter* iterator = nullptr;
  g_variant_get(parameters, "(as)", &iterator);
  const gchar* term = nullptr;
  while (g_variant_iter_next(iterator, "&s", &term)) terms.emplace_back(term);
  g_variant_iter_free(iterator);
  return terms;
}

// Builds the (as) tuple for ShowSearch. Each term goes through g_utf8_make_valid because a
// GVariant string must be valid UTF-8, and the copy is freed once added. The floating result is
// taken by the call it is passed to.
GVariant* termsVariant(const std::vector<std::string>& terms) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const std::string& term : terms) {
    gchar* valid = g_utf8_make_valid(term.c_str(), static_cast<gssize>(term.size()));
    g_variant_builder_add(&builder, "s", valid);
    g_free(valid);
  }
  return g_variant_new("(as)", &builder);
}

}  // namespace

WindowInstance::WindowInstance(ShowSearch show) : show_(std::move(show)) {}

// Each step is guarded because claim may have returned early and left later members unset.
WindowInstance::~WindowInstance() {
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
  if (node_ != nullptr) g_dbus_node_info_unref(node_);
  if (connection_ != nullptr) g_object_unref(connection_);
}

// Decides which process shows the window: this one takes menuBusName (owned), the current owner is
// handed the terms (handedOver), or the bus cannot be used (noBus). Without
// DBUS_SESSION_BUS_ADDRESS, noBus is returned without connecting.
WindowInstance::Claim WindowInstance::claim(const std::vector<std::string>& terms) {
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) return Claim::noBus;
  connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (connection_ == nullptr) return Claim::noBus;
  // Exported before the name is taken, so that no call finds the name without the object.
  node_ = g_dbus_node_info_new_for_xml(windowXml, nullptr);
  // Static because the vtable must stay valid while the object is registered; the null entries
  // give no property getter or setter.
  static const GDBusInterfaceVTable vtable{
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto* instance = static_cast<WindowInstance*>(self);
        std::vector<std::string> terms = termsOf(parameters);
        // Answers with no value before the window is asked for.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // Shown from Qt's loop, after the answer: the caller never waits on the window.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [instance, terms = std::move(terms)] { instance->show_(terms); }, Qt::QueuedConnection);
      },
      nullptr,
      nullptr,
      {}};
  registration_ = g_dbus_connection_register_object(
      connection_, hosts::menuObjectPath, node_->interfaces[0], &vtable, this, nullptr, nullptr);
  // Flag 4 keeps this process out of the name's queue, so the reply says at once whether it owns
  // the name.
  GVariant* owned = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", hosts::menuBusName, 4u /* DO_NOT_QUEUE */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (owned == nullptr) return Claim::noBus;
  guint32 reply = 0;
  g_variant_get(owned, "(u)", &reply);
  g_variant_unref(owned);
  if (reply == 1 /* PRIMARY_OWNER */ || reply == 4 /* ALREADY_OWNER */) return Claim::owned;
  // Any other reply means another instance holds the name. It is asked to show these terms,
  // without auto-starting a service and waiting at most 5000 ms.
  GVariant* shown = g_dbus_connection_call_sync(
      connection_, hosts::menuBusName, hosts::menuObjectPath, hosts::menuInterface, "ShowSearch",
      termsVariant(terms), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
  if (shown == nullptr) return Claim::noBus;  // the owner went meanwhile: be the window
  g_variant_unref(shown);
  return Claim::handedOver;
}

}  // namespace pelgrin::menu
