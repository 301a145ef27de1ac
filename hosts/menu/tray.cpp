// TrayItem over GDBus.
#include <gio/gio.h>  // before any Qt header: Qt's `signals` keyword breaks GIO's headers

#include "hosts/menu/tray.h"

#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPainter>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string_view>
#include <utility>

#include <pelgrin/document_state.h>
#include <pelgrin/documents.h>

#include "hosts/common/label.h"
#include "hosts/common/pause_end.h"
#include "hosts/menu/icons.h"
#include "hosts/menu/screenshot.h"

namespace pelgrin::menu {
namespace {

constexpr const char* itemPath = "/StatusNotifierItem";
constexpr const char* menuPath = "/MenuBar";
// Fixed ids of the items that are not documents; all lie below firstEntryId, so none can be taken
// for an entry.
constexpr int clearId = 101;
constexpr int removeMissingId = 102;
constexpr int separatorId = 100;
constexpr int pauseSeparatorId = 103;
constexpr int pauseId = 104;
constexpr int pausedId = 105;  // the disabled line saying until when
constexpr int resumeId = 106;
constexpr int problemId = 99;       // the disabled item saying why the list cannot be read
constexpr int settingsOffId = 107;  // the disabled line saying the settings file turned it off
// The entries' ids are new with each layout (from firstEntryId on, ten a revision), so that a
// click on an entry of a layout the panel showed before a change opens nothing, never the
// entry that now stands in its place.
constexpr int firstEntryId = 1000;

// The introspection data both exported objects are built from; onCall and onProperty answer the
// methods and properties declared here.
constexpr const char* trayXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
  </interface>
</node>)xml";

// A D-Bus string holds valid UTF-8 only.
GVariant* utf8(const std::string& text) {
  // Invalid byte sequences are replaced, so a title read as arbitrary bytes still makes a string
  // the bus accepts; the copy is freed once the variant holds its own.
  gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  GVariant* value = g_variant_new_string(valid);
  g_free(valid);
  return value;
}

void addProperty(GVariantBuilder& builder, const char* name, GVariant* value) {
  // Each caller passes a newly made floating value, which the builder takes over.
  g_variant_builder_add(&builder, "{sv}", name, value);
}

// One handler for both exported objects, told apart only by method name; `self` is the TrayItem
// registered with each of them.
void onCall(GDBusConnection* /*connection*/, const gchar* /*sender*/, const gchar* /*path*/,
            const gchar* /*interface*/, const gchar* method, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer self) {
  auto& item = *static_cast<TrayItem*>(self);
  const std::string name = method;
  if (name == "GetLayout") {
    gint32 parentId = 0;
    // The recursion depth and the property names asked for are not read: the whole tree, with all
    // of each item's properties, is sent.
    g_variant_get(parameters, "(ii@as)", &parentId, nullptr, nullptr);
    return g_dbus_method_invocation_return_value(invocation, item.layout(parentId));
  }
  if (name == "GetGroupProperties") {
    GVariantIter* ids = nullptr;
    // Every id is answered, even one no item has, which gets an empty property set from
    // itemProperties.
    g_variant_get(parameters, "(ai@as)", &ids, nullptr);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
    gint32 id = 0;
    while (g_variant_iter_next(ids, "i", &id)) {
      g_variant_builder_add(&builder, "(i@a{sv})", id, item.itemProperties(id));
    }
    g_variant_iter_free(ids);
    return g_dbus_method_invocation_return_value(invocation,
                                                 g_variant_new("(a(ia{sv}))", &builder));
  }
  if (name == "GetProperty") {
    gint32 id = 0;
    const gchar* property = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &property);
    // itemProperties returns a floating value; sinking it gives this call a reference it can drop
    // after looking up the one property.
    GVariant* all = g_variant_ref_sink(item.itemProperties(id));
    GVariant* value = g_variant_lookup_value(all, property, nullptr);
    g_variant_unref(all);
    // A property the item lacks for this id, such as the label of a separator, is an error to the
    // caller.
    if (value == nullptr) {
      return g_dbus_method_invocation_return_dbus_error(
          invocation, "com.canonical.dbusmenu.Error.UnknownProperty", "no such property");
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    return g_variant_unref(value);
  }
  if (name == "Event") {
    gint32 id = 0;
    const gchar* event = nullptr;
    g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
    const bool clicked = std::string(event) == "clicked";
    // The call is answered before anything else, for any event; events other than "clicked" have
    // no further effect.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Chosen after the answer, from Qt's loop: a dialog it may show does not hold the caller.
    if (clicked)
      QMetaObject::invokeMethod(
          &item, [&item, id] { item.choose(id); }, Qt::QueuedConnection);
    return;
  }
  if (name == "EventGroup") {
    // Events sent as a group are acknowledged with no id errors and are not acted on; only a
    // single Event chooses an item.
    return g_dbus_method_invocation_return_value(invocation, g_variant_new_parsed("(@ai [],)"));
  }
  if (name == "AboutToShow") {
    gint32 id = 0;
    g_variant_get(parameters, "(i)", &id);
    // Only the root, id 0, re-reads the list; the answer tells the panel whether it must fetch the
    // layout again.
    const gboolean changed = id == 0 && item.aboutToShow();
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", changed));
  }
  if (name == "AboutToShowGroup") {
    GVariantIter* ids = nullptr;
    g_variant_get(parameters, "(ai)", &ids);
    // The list is read at most once however many ids ask, and only when the root is among them.
    bool root = false;
    gint32 id = 0;
    while (g_variant_iter_next(ids, "i", &id)) root = root || id == 0;
    g_variant_iter_free(ids);
    GVariantBuilder updates;
    g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
    if (root && item.aboutToShow()) g_variant_builder_add(&updates, "i", 0);
    // The second array, idErrors, is sent empty.
    return g_dbus_method_invocation_return_value(invocation,
                                                 g_variant_new("(aiai)", &updates, nullptr));
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);  // the item's clicks: the menu
}

GVariant* onProperty(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                     const gchar* /*path*/, const gchar* interface, const gchar* property,
                     GError** /*error*/, gpointer /*self*/) {
  const std::string name = property;
  // The interface is checked first because both have a Status property, answered differently:
  // "normal" for the menu, "Active" for the item.
  if (std::string(interface) == "com.canonical.dbusmenu") {
    if (name == "Version") return g_variant_new_uint32(3);
    if (name == "TextDirection") return g_variant_new_string("ltr");
    if (name == "Status") return g_variant_new_string("normal");
    // The one remaining dbusmenu property is IconThemePath, sent as an empty list.
    return g_variant_new_strv(nullptr, 0);  // IconThemePath
  }
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string("pelgrin-menu");
  if (name == "Title") return g_variant_new_string("Recent Documents");
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconName") {
    // Our own icon where it is installed; else one every full theme has.
    static const std::string icon =
        themeIconNameOf({"pelgrin", "document-open-recent"}).value_or("document-open-recent");
    // The name is looked up on the first read and kept for the life of the process, so a theme
    // installed later is not seen.
    return g_variant_new_string(icon.c_str());
  }
  if (name == "ItemIsMenu") return g_variant_new_boolean(TRUE);
  if (name == "Menu") return g_variant_new_object_path(menuPath);
  // The tool tip: an icon name, no pixmaps, a title and an empty body.
  return g_variant_new_parsed("('pelgrin', @a(iiay) [], 'Recent Documents', '')");  // ToolTip
}

}  // namespace

TrayItem::TrayItem(ListSource& source, Prompts prompts, QObject* parent)
    : QObject(parent), source_(source), prompts_(std::move(prompts)) {
  // A changed list is read again and then published; a changed pause only needs publishing, since
  // publish reads the pause itself.
  connect(&source_, &ListSource::changed, this, &TrayItem::refresh);
  connect(&source_, &ListSource::pauseChanged, this, &TrayItem::publish);
}

TrayItem::~TrayItem() {
  // Released in the reverse of start's order; each one is checked because start may have stopped
  // part way and left the later ones unset.
  if (watcherWatch_ != 0) g_bus_unwatch_name(watcherWatch_);
  for (const guint registration : registrations_) {
    g_dbus_connection_unregister_object(connection_, registration);
  }
  if (node_ != nullptr) g_dbus_node_info_unref(node_);
  if (connection_ != nullptr) g_object_unref(connection_);
}

TrayItem::Start TrayItem::start(std::string& problem) {
  GError* error = nullptr;
  // `error` is shared by every step below; a failing GLib call sets it, and `failed` adds its
  // message to `problem` and frees it.
  connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  const auto failed = [&](const std::string& what) {
    problem = what + (error != nullptr ? std::string(": ") + error->message : std::string());
    if (error != nullptr) g_error_free(error);
    return Start::failed;
  };
  if (connection_ == nullptr) return failed("cannot connect to the session bus");
  // One item a session: the name is taken before anything is exported, and never queued for.
  GVariant* owned = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", trayBusName, 4u /* DO_NOT_QUEUE */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (owned == nullptr) return failed("cannot take the panel item's name");
  // RequestName with DO_NOT_QUEUE: 1 means this connection took the name and 4 that it already had
  // it; any other reply means another process holds it.
  guint32 reply = 0;
  g_variant_get(owned, "(u)", &reply);
  g_variant_unref(owned);
  if (reply != 1 /* PRIMARY_OWNER */ && reply != 4 /* ALREADY_OWNER */) {
    return Start::alreadyRunning;
  }
  node_ = g_dbus_node_info_new_for_xml(trayXml, &error);
  if (node_ == nullptr) return failed("cannot describe the panel item");
  // No property setter: every exported property is read-only.
  static const GDBusInterfaceVTable vtable{&onCall, &onProperty, nullptr, {}};
  const std::pair<const char*, const char*> objects[] = {{itemPath, "org.kde.StatusNotifierItem"},
                                                         {menuPath, "com.canonical.dbusmenu"}};
  for (const auto& [path, interface] : objects) {
    const guint registration = g_dbus_connection_register_object(
        connection_, path, g_dbus_node_info_lookup_interface(node_, interface), &vtable, this,
        nullptr, &error);
    // A failure after the first registration leaves that registration in registrations_, for the
    // destructor to undo.
    if (registration == 0) return failed("cannot export the panel item");
    registrations_.push_back(registration);
  }
  // The list is read and published before any watcher hears of the item, so the first GetLayout
  // already finds the documents.
  refresh();
  // Each watcher that appears, the first or one after a panel restarted, hears of the item; while
  // there is none, the item waits.
  watcherWatch_ = g_bus_watch_name_on_connection(
      connection_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
        // Runs with the item as user data; the destructor drops the watch, so this cannot run once
        // the item is gone.
        static_cast<TrayItem*>(self)->registerWithWatcher();
      },
      nullptr, this, nullptr);
  return Start::started;
}

// No reply callback, no auto-start of a watcher that is not running, and a timeout of 5000 ms.
void TrayItem::registerWithWatcher() {
  // The watcher knows the item by this connection's unique name and the item's usual path. A
  // watcher that fails to answer is left alone: the next one to appear is asked again.
  g_dbus_connection_call(connection_, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                         "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem",
                         g_variant_new("(s)", g_dbus_connection_get_unique_name(connection_)),
                         nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr, nullptr);
}

// Refills the snapshot and both per-entry lists in one pass, index for index, so labels_[i] and
// iconNames_[i] describe snapshot_.entries[i].
void TrayItem::readList() {
  snapshot_ = source_.read();
  labels_.clear();
  iconNames_.clear();
  // Worked out now, so that a panel opening the menu makes nothing read the disk.
  for (std::size_t index = 0; index < snapshot_.entries.size(); ++index) {
    // The key as the label's access key ("_1 "), as the window's menu has it.
    std::string label(1, '_');
    // Example: the first entry, when its file is gone, becomes "_1 ", then its safe label, then "
    // (not found)".
    label += std::to_string(index + 1);
    label += ' ';
    label += hosts::safeLabel(snapshot_.entries[index].title, hosts::labelColumns,
                              hosts::AccessKeys::doubled);
    const DocumentState state = snapshot_.states[index];
    if (state == DocumentState::gone) label += "  (not found)";
    if (const std::string_view reason = unavailableReason(state); !reason.empty()) {
      label += "  (";
      label += reason;
      label += ')';
    }
    labels_.push_back(std::move(label));
    iconNames_.push_back(iconNameOfContentType(snapshot_.entries[index].contentType));
  }
}

void TrayItem::refresh() {
  readList();
  publish();
}

bool TrayItem::aboutToShow() {
  // Copies of the old snapshot, taken before readList replaces it, are what the new one is
  // compared against.
  const std::vector<ListEntry> entries = snapshot_.entries;
  const std::vector<DocumentState> states = snapshot_.states;
  const std::optional<Error> problem = snapshot_.problem;
  readList();
  const bool problemChanged = problem.has_value() != snapshot_.problem.has_value() ||
                              (problem && problem->message() != snapshot_.problem->message());
  const std::optional<RecordingPause> pause = source_.pause();
  // pause_ still holds what was last published, so this notices a pause that began, ended or
  // changed its end since then.
  const bool pauseChanged =
      pause.has_value() != pause_.has_value() || (pause && pause->until != pause_->until);
  // Nothing new means no publish and no new revision, so the entry ids the panel holds stay valid
  // and it keeps the menu it has.
  if (entries == snapshot_.entries && states == snapshot_.states && !problemChanged &&
      !pauseChanged) {
    return false;
  }
  publish();
  return true;
}

void TrayItem::publish() {
  pause_ = source_.pause();
  settingsUnusable_ = source_.settingsUnusable();
  // Each publish moves every entry id to a new range (see entryId), even without a connection, as
  // when taking a picture.
  ++revision_;
  if (connection_ != nullptr) {
    g_dbus_connection_emit_signal(connection_, nullptr, menuPath, "com.canonical.dbusmenu",
                                  "LayoutUpdated", g_variant_new("(ui)", revision_, 0), nullptr);
  }
}

std::optional<std::size_t> TrayItem::entryIndex(int id) const {
  // Example: at revision 3 the entries have ids 1030, 1031 and so on; id 1032 gives offset 2, the
  // third entry, but after the next publish it gives -8 and matches nothing.
  const long offset =
      static_cast<long>(id) - firstEntryId - static_cast<long>(revision_ % 100'000) * 10;
  if (offset < 0 || offset >= static_cast<long>(snapshot_.entries.size())) return std::nullopt;
  return static_cast<std::size_t>(offset);
}

int TrayItem::entryId(std::size_t index) const {
  // The revision wraps at 100 000, so the largest id, about 1 000 990 plus the index, stays well
  // within an int.
  return firstEntryId + static_cast<int>(revision_ % 100'000) * 10 + static_cast<int>(index);
}

GVariant* TrayItem::itemProperties(int id) const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  const std::optional<std::size_t> entry = entryIndex(id);
  // Each fixed id must also meet its condition, so an id from an older layout, such as pausedId
  // once recording resumed, gets no properties.
  if (id == 0) {
    addProperty(builder, "children-display", g_variant_new_string("submenu"));
  } else if (entry) {
    const std::size_t index = *entry;
    addProperty(builder, "label", utf8(labels_[index]));
    addProperty(builder, "icon-name", utf8(iconNames_[index]));
    // Only a present document is enabled; one that is gone or on an absent drive is listed greyed
    // out.
    addProperty(builder, "enabled",
                g_variant_new_boolean(snapshot_.states[index] == DocumentState::present));
  } else if (id == problemId && snapshot_.problem) {
    addProperty(builder, "label",
                utf8(hosts::safeLabel("The list cannot be read: " + snapshot_.problem->message(),
                                      2 * hosts::labelColumns, hosts::AccessKeys::doubled)));
    addProperty(builder, "enabled", g_variant_new_boolean(FALSE));
  } else if (id == separatorId) {
    addProperty(builder, "type", g_variant_new_string("separator"));
  } else if (id == clearId) {
    addProperty(builder, "label", g_variant_new_string("Clear recent documents"));
    addProperty(builder, "icon-name", g_variant_new_string("edit-clear"));
    addProperty(builder, "enabled", g_variant_new_boolean(!snapshot_.entries.empty()));
  } else if (id == removeMissingId) {
    addProperty(builder, "label", g_variant_new_string("Remove missing documents"));
    addProperty(builder, "icon-name", g_variant_new_string("edit-delete"));
    const bool anyGone =
        std::ranges::find(snapshot_.states, DocumentState::gone) != snapshot_.states.end();
    addProperty(builder, "enabled", g_variant_new_boolean(anyGone));
  } else if (id == pauseSeparatorId) {
    addProperty(builder, "type", g_variant_new_string("separator"));
  } else if (id == settingsOffId && settingsUnusable_) {
    addProperty(builder, "label",
                g_variant_new_string("Recording is off: the settings file cannot be used"));
    addProperty(builder, "enabled", g_variant_new_boolean(FALSE));
  } else if (id == pauseId && !pause_) {
    addProperty(builder, "label", g_variant_new_string("Pause recording"));
    addProperty(builder, "icon-name", g_variant_new_string("media-playback-pause"));
  } else if (id == pausedId && pause_) {
    std::string label("Recording paused ");
    label += hosts::pauseEnd(*pause_);
    addProperty(builder, "label",
                utf8(hosts::safeLabel(label, 2 * hosts::labelColumns, hosts::AccessKeys::doubled)));
    addProperty(builder, "enabled", g_variant_new_boolean(FALSE));
  } else if (id == resumeId && pause_) {
    addProperty(builder, "label", g_variant_new_string("Resume recording"));
    addProperty(builder, "icon-name", g_variant_new_string("media-playback-start"));
  }
  return g_variant_builder_end(&builder);
}

GVariant* TrayItem::layout(int parentId) const {
  // Asked for one item, returns just that item with an empty child list; its properties come from
  // the same itemProperties as in the full tree.
  if (parentId != 0) {  // an item: none has children
    return g_variant_new("(u(i@a{sv}@av))", revision_, parentId, itemProperties(parentId),
                         g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
  }
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  std::vector<int> ids;
  // At most nine documents are shown, the ones with the keys 1 to 9.
  for (std::size_t index = 0; index < snapshot_.entries.size() && index < 9; ++index) {
    ids.push_back(entryId(index));
  }
  if (snapshot_.problem) ids.push_back(problemId);
  // The order here is the menu's order: documents, the problem, a separator, the two list actions,
  // a second separator, then the recording items.
  ids.insert(ids.end(), {separatorId, clearId, removeMissingId, pauseSeparatorId});
  if (settingsUnusable_) ids.push_back(settingsOffId);
  if (pause_) {
    ids.insert(ids.end(), {pausedId, resumeId});
  } else {
    ids.push_back(pauseId);
  }
  for (const int id : ids) {
    g_variant_builder_add(&children, "v",
                          g_variant_new("(i@a{sv}@av)", id, itemProperties(id),
                                        g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0)));
  }
  // The revision sent is the one LayoutUpdated last named, so the panel can tell that this layout
  // is current.
  return g_variant_new("(u(i@a{sv}av))", revision_, 0, itemProperties(0), &children);
}

void TrayItem::choose(int id) {
  std::optional<std::string> failure;
  if (const std::optional<std::size_t> index = entryIndex(id)) {
    // A click on an entry that is not present opens nothing and says nothing, even though the
    // panel shows it disabled.
    if (snapshot_.states[*index] != DocumentState::present) return;
    if (Result<void> opened = source_.open(snapshot_.entries[*index]); !opened) {
      failure = opened.error().message();
    }
  } else if (id == clearId) {
    // The tray has no window, so the dialog has no parent.
    if (!prompts_.confirm(nullptr, QStringLiteral("Remove every document from the list?"),
                          QStringLiteral("Clear"))) {
      return;
    }
    if (Result<std::uint32_t> cleared = source_.clear(); !cleared) {
      failure = cleared.error().message();
    }
  } else if (id == removeMissingId) {
    if (Result<std::uint32_t> removed = source_.forgetMissing(); !removed) {
      failure = removed.error().message();
    }
  } else if (id == pauseId && !pause_) {
    // Only as the layout shows it: a click on a "Pause recording" the panel showed before a pause
    // from elsewhere must not turn a timed pause into one until resumed.
    if (Result<void> paused = source_.pauseUntilResumed(); !paused) {
      failure = paused.error().message();
    }
  } else if (id == resumeId && pause_) {
    // Guarded like the pause: a stale Resume shown before the pause ended does nothing.
    if (Result<void> resumed = source_.resume(); !resumed) failure = resumed.error().message();
  }
  // Whichever action failed, its failure is told once, through the same prompts the window uses.
  if (failure) prompts_.warn(nullptr, QString::fromStdString(*failure));
}

int runTray(ListSource& source) {
  TrayItem item(source, Prompts::dialogs());
  std::string problem;
  switch (item.start(problem)) {
    case TrayItem::Start::failed:
      std::cerr << "pelgrin-menu: " << problem << '\n';
      return EXIT_FAILURE;
    case TrayItem::Start::alreadyRunning:
      std::cerr << "pelgrin-menu: the panel item already runs in this session\n";
      // Another item that already holds the name is not a failure: the program exits with 0 after
      // a note.
      return EXIT_SUCCESS;
    case TrayItem::Start::started:
      break;
  }
  return QApplication::exec();
}

namespace {

// A dbusmenu label as a Qt menu shows it: "_x" is the access key x, "__" an underscore, and an
// "&" is literal.
QString qtMenuText(const QString& label) {
  QString text;
  for (qsizetype at = 0; at < label.size(); ++at) {
    const QChar c = label[at];
    if (c == u'&') {
      text += QStringLiteral("&&");
    } else if (c == u'_' && at + 1 < label.size()) {
      // Example: "_1 a__b & c" becomes "&1 a_b && c"; a lone "_" at the end stays as it is.
      text += label[++at] == u'_' ? QStringLiteral("_") : QStringLiteral("&") + label[at];
    } else {
      text += c;
    }
  }
  return text;
}

// The menu of an exported layout: its items' labels, the theme's icons of the names given (none
// when the theme lacks one, as a panel would draw it) and what is enabled.
void addExportedItems(QMenu& menu, GVariant* layout) {
  GVariant* children = nullptr;
  // Only the children are taken out; the null pointers skip the revision, the root id and the
  // root's properties.
  g_variant_get(layout, "(u(ia{sv}@av))", nullptr, nullptr, nullptr, &children);
  for (gsize index = 0; index < g_variant_n_children(children); ++index) {
    GVariant* boxed = g_variant_get_child_value(children, index);
    GVariant* child = g_variant_get_variant(boxed);
    GVariant* properties = g_variant_get_child_value(child, 1);
    // Defaults for what an item may lack: with no type it is a normal item, and with no enabled it
    // is enabled.
    const gchar* type = "";
    const gchar* label = "";
    const gchar* icon = "";
    gboolean enabled = TRUE;
    // The &s strings point into `properties` and are used only before it is released.
    g_variant_lookup(properties, "type", "&s", &type);
    g_variant_lookup(properties, "label", "&s", &label);
    g_variant_lookup(properties, "icon-name", "&s", &icon);
    g_variant_lookup(properties, "enabled", "b", &enabled);
    if (std::string_view(type) == "separator") {
      menu.addSeparator();
    } else {
      QAction* action = menu.addAction(QIcon::fromTheme(QString::fromUtf8(icon)),
                                       qtMenuText(QString::fromUtf8(label)));
      action->setEnabled(enabled != FALSE);
    }
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
}

}  // namespace

int takeTrayScreenshot(ListSource& source, const QString& file) {
  TrayItem item(source, Prompts::dialogs());
  // Reads the list as a panel opening the menu would; the item is never started, so no bus is
  // touched and publish emits nothing.
  item.aboutToShow();
  // layout returns a floating value; sinking it makes the unref below the one that frees it.
  GVariant* layout = g_variant_ref_sink(item.layout(0));
  QMenu menu;
  addExportedItems(menu, layout);
  g_variant_unref(layout);
  // Popped up and given one pass of the event loop so that the menu has its size before the
  // picture is made to fit it.
  menu.popup(QPoint(screenshotMargin, screenshotMargin));
  QApplication::processEvents();
  QImage picture(menu.size() + QSize(2 * screenshotMargin, 2 * screenshotMargin),
                 QImage::Format_ARGB32_Premultiplied);
  picture.fill(QColor(0xd8, 0xdc, 0xe2));
  QPainter painter(&picture);
  // Drawn at the margin, so the picture holds the menu with screenshotMargin pixels on every side.
  menu.render(&painter, QPoint(screenshotMargin, screenshotMargin));
  painter.end();
  // As with the window's picture, a file size limit gives a write failure that is reported,
  // instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  const QString failure = savePicture(picture, file);
  if (!failure.isEmpty()) {
    std::cerr << "pelgrin-menu: cannot write " << file.toStdString() << ": "
              << failure.toStdString() << '\n';
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}

}  // namespace pelgrin::menu
