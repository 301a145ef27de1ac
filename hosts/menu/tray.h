// TrayItem: the recent documents as an item of the desktop's panel. It speaks the
// StatusNotifierItem protocol (org.kde.StatusNotifierItem at /StatusNotifierItem, registered with
// the session's org.kde.StatusNotifierWatcher) and exports its menu with com.canonical.dbusmenu
// at /MenuBar: the nine entries newest first with their type icons and the keys 1 to 9, missing
// files greyed, then "Clear recent documents" and "Remove missing documents", then "Pause
// recording", or while paused a disabled line saying until when and "Resume recording".
//
// Over GDBus on the default GLib main context, which Qt's event loop runs. The layout is built
// again whenever the ListSource says the list or the pause changed, whoever changed it (a timed
// pause ending by itself included), and told with LayoutUpdated; opening the menu reads nothing.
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

  // Exports the item and the menu and registers with the watcher; false, with the reason in
  // `problem`, when the bus or the watcher cannot be reached.
  bool start(std::string& problem);

  // What the bus asks, from Qt's loop: the layout from `parentId` down (0 is the root), an
  // item's properties (floating GVariants), and the choice of an item.
  GVariant* layout(int parentId) const;
  GVariant* itemProperties(int id) const;
  void choose(int id);

 private:
  void refresh();
  // Reads the pause and tells the panel of a new layout.
  void publish();
  // The entry an id of the current layout names, and the id of an entry.
  std::optional<std::size_t> entryIndex(int id) const;
  int entryId(std::size_t index) const;

  ListSource& source_;
  Prompts prompts_;
  ListSnapshot snapshot_;
  std::vector<bool> missing_;                    // of each entry, when the list was read
  std::vector<std::string> iconNames_;           // the type's icon of each entry
  std::optional<RecordingPause> pause_;          // when the layout was built
  std::optional<std::string> settingsUnusable_;  // why recording is off, then
  unsigned revision_ = 1;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  std::vector<unsigned> registrations_;
};

// --tray: shows the item until the session ends. Without a watcher on the session bus, says so in
// one line and gives 1.
int runTray(ListSource& source);
// --tray --screenshot FILE: the item's menu, as Qt draws the same entries, written as a PNG.
int takeTrayScreenshot(ListSource& source, const QString& file);

}  // namespace pelgrin::menu
