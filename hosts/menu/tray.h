// TrayItem: the recent documents as an item of the desktop's panel. It speaks the
// StatusNotifierItem protocol (org.kde.StatusNotifierItem at /StatusNotifierItem, registered with
// the session's org.kde.StatusNotifierWatcher) and exports its menu with com.canonical.dbusmenu
// at /MenuBar: the nine entries newest first with their type icons and the keys 1 to 9, those
// gone or on a drive that is away greyed with the reason, then "Clear recent documents" and
// "Remove missing documents", then "Pause recording", or while paused a disabled line saying
// until when and "Resume recording". Labels are safeLabel's (hosts/common/label.h) and icons
// names the icon theme has, as the window menu shows them.
//
// The item lives as long as the session: it follows the watcher's name and registers with each
// watcher that appears (a panel restarted, or started after the item), and waits quietly while
// there is none. One item a session: it owns the bus name trayBusName, and a second start finds
// it taken.
//
// Over GDBus on the default GLib main context, which Qt's event loop runs. The layout is built
// again whenever the ListSource says the list or the pause changed, whoever changed it (a timed
// pause ending by itself included), and told with LayoutUpdated; AboutToShow reads the list and
// the documents' states again (within documentStates' bound) and says whether they changed.
// Choosing an entry opens it through the ListSource (the detached opener, then recorded as the
// newest). GUI thread only.
#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pelgrin/recording_pause.h>

#include "hosts/menu/list_source.h"
#include "hosts/menu/recent_menu.h"

// GIO's types, whose headers must not follow Qt's (its `signals` keyword breaks them).
using GDBusConnection = struct _GDBusConnection;
using GDBusNodeInfo = struct _GDBusNodeInfo;
using GVariant = struct _GVariant;

namespace pelgrin::menu {

class TrayItem : public QObject {
  Q_OBJECT

 public:
  // `source` must outlive the item. Clearing asks through `prompts`; failures are told there.
  TrayItem(ListSource& source, Prompts prompts, QObject* parent = nullptr);
  ~TrayItem() override;

  enum class Start { started, alreadyRunning, failed };
  // Exports the item and the menu, takes the session's one name for the item and follows the
  // watcher. failed, with the reason in `problem`, when the bus cannot be reached; alreadyRunning
  // when another item holds the name.
  Start start(std::string& problem);

  // What the bus asks, from Qt's loop: the layout from `parentId` down (0 is the root), an
  // item's properties (floating GVariants), and the choice of an item.
  GVariant* layout(int parentId) const;
  GVariant* itemProperties(int id) const;
  void choose(int id);
  // Reads the list and the states again; true when the layout changed (and LayoutUpdated went).
  bool aboutToShow();
  // Registers with the watcher that now owns its name, without waiting for its answer.
  void registerWithWatcher();

 private:
  void refresh();
  // Reads the list and its states, the labels and icons of its entries.
  void readList();
  // Reads the pause and tells the panel of a new layout.
  void publish();
  // The entry an id of the current layout names, and the id of an entry.
  std::optional<std::size_t> entryIndex(int id) const;
  int entryId(std::size_t index) const;

  ListSource& source_;
  Prompts prompts_;
  ListSnapshot snapshot_;
  std::vector<std::string> labels_;      // of each entry, as exported
  std::vector<std::string> iconNames_;   // the type's icon of each entry that the theme has
  std::optional<RecordingPause> pause_;  // when the layout was built
  std::optional<std::string> settingsUnusable_;  // why recording is off, then
  unsigned revision_ = 1;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  std::vector<unsigned> registrations_;
  unsigned watcherWatch_ = 0;
};

// The bus name the session's one panel item owns.
inline constexpr const char* trayBusName = "org.pelgrin.RecentDocuments.PanelItem";

// --tray: shows the item until the session ends, across panels that come and go. When the
// session has one already, says so in one line and gives 0.
int runTray(ListSource& source);
// --tray --screenshot FILE: the menu the item exports (its labels, the icons by the names it
// exports, what it enables), drawn and written as a PNG.
int takeTrayScreenshot(ListSource& source, const QString& file);

}  // namespace pelgrin::menu
