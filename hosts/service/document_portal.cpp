// The document portal over GDBus's synchronous calls, which wait on a context of their own.
#include "hosts/service/document_portal.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <utility>

#include <pelgrin/application_records.h>
#include <pelgrin/documents.h>
#include <pelgrin/small_file.h>

#include "hosts/service/glib_handles.h"

namespace pelgrin::service {
namespace {

// The freedesktop document portal's bus name, object path and interface. Every call below passes
// NO_AUTO_START, so a portal that is not running makes the call fail instead of being started.
constexpr const char* portalName = "org.freedesktop.portal.Documents";
constexpr const char* portalPath = "/org/freedesktop/portal/documents";
constexpr const char* portalInterface = "org.freedesktop.portal.Documents";
// The version whose interface has GetHostPaths.
constexpr std::uint32_t hostPathsVersion = 5;
// How many turned paths are remembered: the list holds nine, each record's mark a few dozen.
constexpr std::size_t rememberedCap = 512;
// At most 1 << 20 = 1,048,576 bytes of the state file are read; the cap is handed to
// readSmallFile.
constexpr std::size_t stateFileCap = std::size_t{1} << 20;

// stat follows symbolic links, so a link to a regular file or folder counts as present, while a
// dangling link, a socket or a device does not.
bool isPresentFile(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode));
}

// A byte string from the portal, which ends its paths in a NUL.
std::filesystem::path bytesPath(GVariant* bytes) {
  // With an element size of 1, g_variant_get_fixed_array gives the byte array's length. For an
  // empty array the data pointer may be null, hence the fallback to "". The length counts the
  // portal's trailing NUL, so 8 bytes "/home/a\0" become "/home/a" once the NULs are stripped.
  gsize length = 0;
  const auto* data = static_cast<const char*>(g_variant_get_fixed_array(bytes, &length, 1));
  std::string path(data != nullptr ? data : "", length);
  while (!path.empty() && path.back() == '\0') path.pop_back();
  return path;
}

}  // namespace

// GDBus takes its timeout as an int of milliseconds, so a bound of 2000 ms is passed as 2000.
DocumentPortal::DocumentPortal(GDBusConnection* connection, Log& log,
                               std::filesystem::path stateFile, std::chrono::milliseconds bound)
    : connection_(connection),
      log_(log),
      stateFile_(std::move(stateFile)),
      bound_(static_cast<int>(bound.count())) {}

bool DocumentPortal::isPortalPath(const std::filesystem::path& path) {
  return portalDocument(path).has_value();
}

// Reads the portal's version property through org.freedesktop.DBus.Properties.Get. When the portal
// cannot be asked, this gives nothing. hostPaths then gives an empty map, and map() leaves out
// every portal item of that read.
std::optional<std::uint32_t> DocumentPortal::version() {
  GError* error = nullptr;
  const VariantHandle reply(g_dbus_connection_call_sync(
      connection_, portalName, portalPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", portalInterface, "version"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, bound_, nullptr, &error));
  if (!reply) {
    const ErrorHandle failed(error);
    log_.problem("document portal", std::string("cannot ask the document portal: ") +
                                        failed->message +
                                        "; documents given to sandboxed applications are left out");
    return std::nullopt;
  }
  GVariant* boxed = nullptr;
  // The boxed value comes out as a reference of its own, and the handle on the next line releases
  // it.
  g_variant_get(reply.get(), "(v)", &boxed);
  const VariantHandle value(boxed);
  // A portal without the property is of the first versions.
  return g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)
             ? g_variant_get_uint32(value.get())
             : 1;
}

std::map<std::string, std::filesystem::path> DocumentPortal::hostPaths(
    const std::vector<std::string>& ids) {
  std::map<std::string, std::filesystem::path> paths;
  const std::optional<std::uint32_t> portalVersion = version();
  if (!portalVersion) return paths;
  GError* error = nullptr;
  // From version 5 on, one GetHostPaths call answers every id at once. Older portals are asked
  // with one Info call per id.
  if (*portalVersion >= hostPathsVersion) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const std::string& id : ids) g_variant_builder_add(&builder, "s", id.c_str());
    const VariantHandle reply(g_dbus_connection_call_sync(
        connection_, portalName, portalPath, portalInterface, "GetHostPaths",
        g_variant_new("(as)", &builder), G_VARIANT_TYPE("(a{say})"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, bound_, nullptr, &error));
    // A failed batch call gives no path at all, so map() leaves out each portal document of this
    // read as not given.
    if (!reply) {
      const ErrorHandle failed(error);
      log_.problem("document portal",
                   std::string("the document portal cannot give host paths: ") + failed->message);
      return paths;
    }
    GVariantIter* entries = nullptr;
    g_variant_get(reply.get(), "(a{say})", &entries);
    const gchar* id = nullptr;
    GVariant* bytes = nullptr;
    // g_variant_iter_loop frees the previous round's values itself. An id whose path is empty is
    // not kept, so map() treats it as unknown.
    while (g_variant_iter_loop(entries, "{&s@ay}", &id, &bytes)) {
      std::filesystem::path path = bytesPath(bytes);
      if (!path.empty()) paths.emplace(id, std::move(path));
    }
    g_variant_iter_free(entries);
  } else {
    for (const std::string& id : ids) {
      const VariantHandle reply(g_dbus_connection_call_sync(
          connection_, portalName, portalPath, portalInterface, "Info",
          g_variant_new("(s)", id.c_str()), G_VARIANT_TYPE("(aya{sas})"),
          G_DBUS_CALL_FLAGS_NO_AUTO_START, bound_, nullptr, &error));
      if (!reply) {
        const ErrorHandle failed(error);
        log_.detail("the document portal knows no document " + id + ": " + failed->message);
        // ErrorHandle now owns the old GError, and the next call needs a null GError* to report
        // into.
        error = nullptr;
        // A portal that does not answer is not asked again within this read.
        if (g_error_matches(failed.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) break;
        continue;
      }
      // The reply's first child is the document's path bytes; the permissions map that follows is
      // not read.
      GVariant* bytes = g_variant_get_child_value(reply.get(), 0);
      const VariantHandle owned(bytes);
      std::filesystem::path path = bytesPath(bytes);
      if (!path.empty()) paths.emplace(id, std::move(path));
    }
  }
  log_.solved("document portal", "the document portal answers again");
  return paths;
}

// Works in two passes. The first collects each distinct portal id, so three items of one document
// cost one question. The second rewrites each portal item to its host file's URI, or drops it.
// Items outside the portal stay as they are.
void DocumentPortal::map(std::vector<DesktopRecentItem>& items) {
  std::set<std::string> ids;
  for (const DesktopRecentItem& item : items) {
    const std::optional<std::filesystem::path> file = localFileOf(item.document.command);
    if (std::optional<PortalDocument> document = file ? portalDocument(*file) : std::nullopt) {
      ids.insert(document->id);
    }
  }
  if (ids.empty()) return;
  const std::map<std::string, std::filesystem::path> paths = hostPaths({ids.begin(), ids.end()});
  std::erase_if(items, [&](DesktopRecentItem& item) {
    const std::optional<std::filesystem::path> file = localFileOf(item.document.command);
    const std::optional<PortalDocument> document = file ? portalDocument(*file) : std::nullopt;
    if (!document) return false;
    const auto found = paths.find(document->id);
    if (found == paths.end()) {
      log_.problem(
          "portal document " + item.document.command,
          "left out " + item.document.command + ": the document portal does not give its file");
      return true;
    }
    // The document's own name in the sandbox may differ from its file's: what lies inside a
    // folder shared whole is found under the folder's host path.
    std::filesystem::path host = found->second;
    // The first part of rest is skipped, and the rest is joined under the host path. With rest
    // {"Photos", "trip", "x.jpg"} and host path /home/u/Photos, this gives
    // /home/u/Photos/trip/x.jpg.
    auto inner = document->rest.begin();
    for (++inner; inner != document->rest.end(); ++inner) host /= *inner;
    if (!host.is_absolute() || !isPresentFile(host)) {
      log_.problem(
          "portal document " + item.document.command,
          "left out " + item.document.command + ": its file " + host.string() + " is not there");
      return true;
    }
    // Remembered before the command is replaced, so recordedAs can later turn the portal address
    // into the address the list holds.
    std::string recorded = fileUri(host);
    remember(item.document.command, recorded);
    item.document.command = std::move(recorded);
    return false;
  });
  saveState();
}

// A command never mapped, or one evicted past the cap, answers as itself.
std::string DocumentPortal::recordedAs(const std::string& command) {
  loadState();
  const auto found = recorded_.find(command);
  return found == recorded_.end() ? command : found->second;
}

// order_ keeps the order in which commands were first seen; updating a known command does not move
// it. Past 512 commands, the oldest ones go first: the 513th new command evicts the first.
void DocumentPortal::remember(const std::string& command, const std::string& recorded) {
  loadState();
  if (!recorded_.contains(command)) order_.push_back(command);
  recorded_[command] = recorded;
  while (order_.size() > rememberedCap) {
    recorded_.erase(order_.front());
    order_.pop_front();
  }
}

// One line each: the portal's address, a tab, the address recorded. Addresses hold neither.
void DocumentPortal::loadState() {
  // Set before reading, so a missing or unreadable file is not tried again: the state then starts
  // empty and is rebuilt by remember.
  if (loaded_) return;
  loaded_ = true;
  Result<std::optional<std::string>> text = readSmallFile(stateFile_, stateFileCap);
  if (!text || !*text) return;
  std::istringstream lines(**text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t tab = line.find('\t');
    // Lines without a tab, or with an empty address on either side of it, are skipped. A repeated
    // address takes the later line's value but keeps its first place.
    if (tab == std::string::npos || tab == 0 || tab + 1 == line.size()) continue;
    std::string command = line.substr(0, tab);
    if (!recorded_.contains(command)) order_.push_back(command);
    recorded_[command] = line.substr(tab + 1);
  }
  while (order_.size() > rememberedCap) {
    recorded_.erase(order_.front());
    order_.pop_front();
  }
}

// Every command in order_ has an entry in recorded_, because each eviction removes from both. With
// G_FILE_SET_CONTENTS_CONSISTENT, a reader sees either the old file or the new one whole; the file
// is written with mode 0600. A failed write is logged, the state stays in memory, and the next map
// writes it again.
void DocumentPortal::saveState() {
  std::string text;
  for (const std::string& command : order_) text += command + '\t' + recorded_[command] + '\n';
  GError* error = nullptr;
  if (!g_file_set_contents_full(stateFile_.c_str(), text.data(), static_cast<gssize>(text.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
    const ErrorHandle failed(error);
    log_.problem("portal state", failed->message);
    return;
  }
  log_.solved("portal state", "wrote " + stateFile_.string() + " again");
}

}  // namespace pelgrin::service
