// The list in the desktop's search: pelgrind's object also answers the shell's search-provider
// interface (org.gnome.Shell.SearchProvider2) and the launcher's runner interface
// (org.kde.krunner1), with the entries that searchEntries (<pelgrin/search.h>) finds.
//
// Both answer on the bus thread, without waiting, from the SearchView the list's thread last
// published; opening a result (ActivateResult, Run) is handed to the list's thread, which opens
// and records it, and answers from there. A result's id names one entry: the file:// URI of a local
// file, else the entry's command, then '#' and the title percent-encoded, so that two entries with
// one command (an alias, two titles of one web address) have two ids; an id that no entry of the
// view has any more finds nothing (NoSuchEntry). Names and texts are safeLabel's
// (hosts/common/label.h). LaunchSearch shows the one pelgrin-menu window with the terms: it asks
// the window that runs (menuBusName), else starts pelgrin-menu on the service's list folder.
//
// A SearchProvider borrows the connection, the view and the worker, which must outlive it; it
// registers its two interfaces when made and withdraws them when it goes.
#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <pelgrin/error.h>
#include <pelgrin/values.h>

#include "hosts/service/bus_service.h"
#include "hosts/service/glib_handles.h"
#include "hosts/service/list_worker.h"

namespace pelgrin::service {

// An entry as the searches show it, worked out on the list's thread (the type's icons come from
// the desktop's MIME database on disk).
struct SearchEntry {
  ListEntry entry;
  std::string id;
  std::string uri;          // a local file's file:// URI, else the command
  std::string description;  // the folder of a local file, the host of a web address
  std::vector<std::string> iconNames;
};

// The entries the searches answer from: published by the list's thread, read by the bus thread.
class SearchView {
 public:
  using Entries = std::shared_ptr<const std::vector<SearchEntry>>;

  void publish(const std::vector<ListEntry>& newestFirst);
  // The entries now, newest first; empty before the first publish.
  Entries current() const;

 private:
  mutable std::mutex mutex_;
  Entries entries_ = std::make_shared<const std::vector<SearchEntry>>();
};

// Opens an entry and records it as the newest, on the list's thread; what it gives is the answer.
using OpenHandler = std::function<Result<void>(const ListEntry& entry)>;

class SearchProvider {
 public:
  // Registers both interfaces; throws Failure (componentFailed) with GLib's reason when it cannot.
  SearchProvider(GDBusConnection* connection, const SearchView& view, ListWorker& worker,
                 OpenHandler open, std::filesystem::path listDirectory);
  SearchProvider(const SearchProvider&) = delete;
  SearchProvider& operator=(const SearchProvider&) = delete;
  ~SearchProvider();

 private:
  static void onCall(GDBusConnection* connection, const gchar* sender, const gchar* path,
                     const gchar* interface, const gchar* method, GVariant* parameters,
                     GDBusMethodInvocation* invocation, gpointer self);
  void answer(const std::string& method, GVariant* parameters,
              const std::shared_ptr<Invocation>& invocation);
  // Opens the entry of `id` on the list's thread, or its folder; answers NoSuchEntry for a
  // stale id.
  void openLater(const std::string& id, bool folder, const std::shared_ptr<Invocation>& invocation);
  // Shows the terms in the running window, else starts one; answers at once.
  void launchSearch(const std::vector<std::string>& terms);

  GDBusConnection* connection_;
  const SearchView& view_;
  ListWorker& worker_;
  OpenHandler open_;
  std::filesystem::path listDirectory_;
  NodeInfo node_;
  std::vector<guint> registrations_;
};

}  // namespace pelgrin::service
