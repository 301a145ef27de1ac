// SearchProvider over GDBus.
#include "hosts/service/search_provider.h"

#include <algorithm>
#include <set>
#include <span>
#include <utility>

#include <pelgrin/documents.h>
#include <pelgrin/opener.h>
#include <pelgrin/search.h>

#include "hosts/common/label.h"
#include "hosts/common/menu_names.h"

namespace pelgrin::service {
namespace {

// Registered under one object path; the runner's Run gets openFolderAction as its action id when
// the folder, not the document, is to be opened.
constexpr const char* shellInterface = "org.gnome.Shell.SearchProvider2";
constexpr const char* runnerInterface = "org.kde.krunner1";
constexpr const char* openFolderAction = "open-folder";

// Parsed once per provider. GDBus checks every incoming call's method name and argument types
// against these signatures before onCall runs, so answer reads children by index without checking
// their types.
constexpr const char* searchXml = R"xml(<node>
  <interface name="org.gnome.Shell.SearchProvider2">
    <method name="GetInitialResultSet">
      <arg type="as" name="terms" direction="in"/>
      <arg type="as" name="results" direction="out"/>
    </method>
    <method name="GetSubsearchResultSet">
      <arg type="as" name="previous_results" direction="in"/>
      <arg type="as" name="terms" direction="in"/>
      <arg type="as" name="results" direction="out"/>
    </method>
    <method name="GetResultMetas">
      <arg type="as" name="identifiers" direction="in"/>
      <arg type="aa{sv}" name="metas" direction="out"/>
    </method>
    <method name="ActivateResult">
      <arg type="s" name="identifier" direction="in"/>
      <arg type="as" name="terms" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="LaunchSearch">
      <arg type="as" name="terms" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
  </interface>
  <interface name="org.kde.krunner1">
    <method name="Actions">
      <arg type="a(sss)" name="matches" direction="out"/>
    </method>
    <method name="Match">
      <arg type="s" name="query" direction="in"/>
      <arg type="a(sssida{sv})" name="matches" direction="out"/>
    </method>
    <method name="Run">
      <arg type="s" name="matchId" direction="in"/>
      <arg type="s" name="actionId" direction="in"/>
    </method>
    <method name="Teardown"/>
  </interface>
</node>)xml";

// A local file's file:// URI, else the command.
std::string uriOf(const ListEntry& entry) {
  if (std::optional<std::filesystem::path> path = localFileOf(entry.command)) {
    return fileUri(*path);
  }
  return entry.command;
}

// The id of an entry: its URI, '#', and its title with every byte but letters, digits and "-._~"
// percent-encoded. The title holds no '#' so encoded: the id gives back both, and as the list
// keeps one entry a title, names one entry.
std::string resultId(const ListEntry& entry) {
  // Worked example: a title "a b#c" becomes "a%20b%23c" after the URI and '#'. Since a '#' in the
  // title is always encoded, the last '#' of an id is the separator, even when the URI itself
  // holds one.
  std::string id = uriOf(entry);
  id += '#';
  constexpr std::string_view hex = "0123456789ABCDEF";
  for (const char c : entry.title) {
    // Cast to unsigned so that a byte of 0x80 or more indexes hex correctly: 0xC3 gives "%C3". A
    // signed char would shift to a negative index.
    const auto byte = static_cast<unsigned char>(c);
    // g_ascii_isalnum is true only for ASCII letters and digits, so each byte of a multibyte UTF-8
    // character is encoded on its own.
    if (g_ascii_isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      id += c;
    } else {
      id += '%';
      id += hex[byte >> 4];
      id += hex[byte & 0xF];
    }
  }
  return id;
}

// Where the document is: a local file's folder, a web address's host, else nothing.
std::string placeOf(const ListEntry& entry) {
  if (std::optional<std::filesystem::path> path = localFileOf(entry.command)) {
    return path->parent_path().string();
  }
  const std::string_view command = entry.command;
  const std::size_t scheme = command.find("://");
  if (scheme == std::string_view::npos) return {};
  const std::string_view rest = command.substr(scheme + 3);
  return std::string(rest.substr(0, rest.find_first_of("/?#")));
}

// A D-Bus string holds valid UTF-8 only; the list gives UTF-8, but nothing here must trust it.
VariantHandle utf8String(const std::string& text) {
  // Invalid sequences are replaced, and the copy is held by Text. g_variant_new_string returns a
  // floating reference, which ref_sink turns into the one the handle owns.
  const Text valid(g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size())));
  return VariantHandle(g_variant_ref_sink(g_variant_new_string(valid.get())));
}

std::vector<std::string> stringsOf(GVariant* array) {
  std::vector<std::string> strings;
  strings.reserve(g_variant_n_children(array));
  GVariantIter iterator;
  g_variant_iter_init(&iterator, array);
  const gchar* text = nullptr;
  while (g_variant_iter_next(&iterator, "&s", &text)) strings.emplace_back(text);
  return strings;
}

std::vector<std::string> stringsAt(GVariant* parameters, gsize index) {
  // get_child_value returns a new reference, which the handle drops once the strings are copied
  // out.
  const VariantHandle child(g_variant_get_child_value(parameters, index));
  return stringsOf(child.get());
}

std::string stringAt(GVariant* parameters, gsize index) {
  const VariantHandle child(g_variant_get_child_value(parameters, index));
  // The returned std::string is built from the child's buffer before the handle releases the
  // child.
  return g_variant_get_string(child.get(), nullptr);
}

// The runner's query as terms: its words, split at white space.
std::vector<std::string> wordsOf(const std::string& query) {
  std::vector<std::string> words;
  std::size_t at = 0;
  // Each run of non-white-space is one word: "  a\tbc " gives ["a", "bc"]. For the last word `end`
  // is npos, so substr takes the rest and the next search from npos ends the loop. An empty or
  // all-space query gives no terms.
  while ((at = query.find_first_not_of(" \t\n\r\f\v", at)) != std::string::npos) {
    const std::size_t end = query.find_first_of(" \t\n\r\f\v", at);
    words.push_back(query.substr(at, end - at));
    at = end;
  }
  return words;
}

// The view's entries that every term finds, newest first.
std::vector<const SearchEntry*> found(const std::vector<SearchEntry>& view,
                                      std::span<const std::string> terms) {
  // searchEntries works on ListEntry, so each SearchEntry's entry is copied out. Each result is
  // then mapped back to the first view entry equal to it, keeping searchEntries' order. Each
  // lookup scans the view.
  std::vector<ListEntry> entries;
  for (const SearchEntry& each : view) entries.push_back(each.entry);
  std::vector<const SearchEntry*> results;
  for (const ListEntry& entry : searchEntries(entries, terms)) {
    const auto same = [&](const SearchEntry& each) { return each.entry == entry; };
    results.push_back(&*std::ranges::find_if(view, same));
  }
  return results;
}

const SearchEntry* entryOfId(const std::vector<SearchEntry>& view, const std::string& id) {
  // nullptr for an id that the current snapshot no longer holds; callers turn it into a missing
  // meta or NoSuchEntry.
  const auto match = std::ranges::find(view, id, &SearchEntry::id);
  return match == view.end() ? nullptr : &*match;
}

VariantHandle idList(const std::vector<const SearchEntry*>& results) {
  GVariantBuilder builder;
  // Each id is made valid UTF-8 and wrapped in a tuple, because a D-Bus reply is the tuple of the
  // out arguments. ref_sink gives the handle ownership of the floating value.
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const SearchEntry* result : results) {
    g_variant_builder_add_value(&builder, utf8String(result->id).get());
  }
  return VariantHandle(g_variant_ref_sink(g_variant_new("(as)", &builder)));
}

// The serialized themed icon of the type's icon names, as the shell takes it.
VariantHandle serializedIcon(const std::vector<std::string>& names) {
  std::vector<const char*> pointers;
  for (const std::string& name : names) pointers.push_back(name.c_str());
  // The generic name goes last, as the fallback after the type's own names. The nullptr ends the
  // array, which the -1 length relies on. The pointers stay valid as long as `names` does.
  pointers.push_back("text-x-generic");
  pointers.push_back(nullptr);
  const std::unique_ptr<GIcon, UnrefObject> icon(
      g_themed_icon_new_from_names(const_cast<char**>(pointers.data()), -1));
  return VariantHandle(g_icon_serialize(icon.get()));
}

VariantHandle metas(const std::vector<SearchEntry>& view, const std::vector<std::string>& ids) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("aa{sv}"));
  // One meta per id still in the view, in the order asked. Missing ids are skipped, so the reply
  // can be shorter than the request.
  for (const std::string& id : ids) {
    const SearchEntry* entry = entryOfId(view, id);
    if (entry == nullptr) continue;  // it left the list: no meta, no wrong document
    GVariantBuilder meta;
    g_variant_builder_init(&meta, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&meta, "{sv}", "id", utf8String(entry->id).get());
    g_variant_builder_add(&meta, "{sv}", "name",
                          utf8String(hosts::safeLabel(entry->entry.title)).get());
    g_variant_builder_add(&meta, "{sv}", "description",
                          utf8String(hosts::safeLabel(entry->description)).get());
    g_variant_builder_add(&meta, "{sv}", "icon", serializedIcon(entry->iconNames).get());
    // builder_end returns a floating dictionary, which add_value sinks into the outer array.
    g_variant_builder_add_value(&builder, g_variant_builder_end(&meta));
  }
  return VariantHandle(g_variant_ref_sink(g_variant_new("(aa{sv})", &builder)));
}

VariantHandle runnerMatches(const std::vector<const SearchEntry*>& results) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(sssida{sv})"));
  // Every match gets the same type value. Relevance starts at 1.0 and drops by 0.05 per result in
  // the view's order (1.0, 0.95, 0.90, and so on), reaching about zero at the 21st result and
  // going below it after that.
  constexpr gint32 possibleMatch = 30;
  double relevance = 1.0;
  for (const SearchEntry* result : results) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "subtext",
                          utf8String(hosts::safeLabel(result->description)).get());
    if (result->uri.find("://") != std::string::npos) {  // a file's URI or a web address
      GVariantBuilder urls;
      g_variant_builder_init(&urls, G_VARIANT_TYPE("as"));
      g_variant_builder_add_value(&urls, utf8String(result->uri).get());
      g_variant_builder_add(&properties, "{sv}", "urls", g_variant_builder_end(&urls));
    }
    // The runner takes one icon name rather than a serialized icon: the type's first name, else
    // the generic one.
    const std::string icon = result->iconNames.empty() ? "text-x-generic" : result->iconNames[0];
    g_variant_builder_add_value(
        &builder, g_variant_new("(@s@s@sid@a{sv})", utf8String(result->id).get(),
                                utf8String(hosts::safeLabel(result->entry.title)).get(),
                                utf8String(icon).get(), possibleMatch, relevance,
                                g_variant_builder_end(&properties)));
    relevance -= 0.05;  // the most recent first
  }
  return VariantHandle(g_variant_ref_sink(g_variant_new("(a(sssida{sv}))", &builder)));
}

VariantHandle runnerActions() {
  // One action, whose id Run compares against. The trailing comma makes a one-element tuple, the
  // reply's shape for the out argument a(sss).
  return VariantHandle(g_variant_ref_sink(g_variant_new_parsed(
      "([(%s, 'Open containing folder', 'document-open-folder')],)", openFolderAction)));
}

// Starts pelgrin-menu on the list folder with the terms: the one beside this program, else the
// one in $PATH. Should a window start meanwhile, the new one hands the terms to it and ends.
void startMenu(const std::filesystem::path& listDirectory, const std::vector<std::string>& terms) {
  std::string program = "pelgrin-menu";
  std::error_code error;
  // The error_code overloads keep an unreadable link or a failed exists() from throwing; either
  // way the bare name is left for G_SPAWN_SEARCH_PATH to find in $PATH.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && std::filesystem::exists(self.parent_path() / program, error)) {
    program = (self.parent_path() / program).string();
  }
  // Each value joined to its option, so that a term beginning with '-' is taken as a term.
  std::vector<std::string> arguments{program, "--dir=" + listDirectory.string()};
  // Example: the terms ["-x", "a b"] give "--search=-x" and "--search=a b". Each term is a single
  // argv element, so its spaces stay inside it.
  for (const std::string& term : terms) arguments.push_back("--search=" + term);
  std::vector<char*> argv;
  // argv points into the strings of `arguments`, which live until g_spawn_async returns.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // Without DO_NOT_REAP_CHILD, GLib leaves no child of ours behind.
  g_spawn_async(nullptr, argv.data(), nullptr,
                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                         G_SPAWN_STDERR_TO_DEV_NULL),
                nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void SearchView::publish(const std::vector<ListEntry>& newestFirst) {
  // The new vector is built outside the lock, and only the pointer swap is locked. A bus-thread
  // reader still holding the previous Entries keeps that snapshot alive and never sees a
  // half-built one.
  auto entries = std::make_shared<std::vector<SearchEntry>>();
  for (const ListEntry& entry : newestFirst) {
    entries->push_back(SearchEntry{entry, resultId(entry), uriOf(entry), placeOf(entry),
                                   iconNamesOfType(entry.contentType)});
  }
  const std::lock_guard lock(mutex_);
  entries_ = std::move(entries);
}

// Only the shared_ptr is copied under the lock. The vector behind it is const and never changed
// after publish, so it is read without the lock.
SearchView::Entries SearchView::current() const {
  const std::lock_guard lock(mutex_);
  return entries_;
}

SearchProvider::SearchProvider(GDBusConnection* connection, const SearchView& view,
                               ListWorker& worker, OpenHandler open,
                               std::filesystem::path listDirectory)
    : connection_(connection),
      view_(view),
      worker_(worker),
      open_(std::move(open)),
      listDirectory_(std::move(listDirectory)) {
  GError* error = nullptr;
  node_.reset(g_dbus_node_info_new_for_xml(searchXml, &error));
  if (!node_) {
    const ErrorHandle failed(error);
    throw Failure(Error{ErrorKind::componentFailed, "", failed->message});
  }
  // Static because GDBus keeps the vtable's address for as long as a registration lasts. Only
  // method calls are handled; the interfaces have no properties.
  static const GDBusInterfaceVTable vtable{&SearchProvider::onCall, nullptr, nullptr, {}};
  for (const char* name : {shellInterface, runnerInterface}) {
    const guint registration = g_dbus_connection_register_object(
        connection_, objectPath, g_dbus_node_info_lookup_interface(node_.get(), name), &vtable,
        this, nullptr, &error);
    if (registration == 0) {
      const ErrorHandle failed(error);
      throw Failure(Error{ErrorKind::componentFailed, objectPath, failed->message});
    }
    // Each registration id is kept so that the destructor can withdraw it.
    registrations_.push_back(registration);
  }
}

SearchProvider::~SearchProvider() {
  for (const guint registration : registrations_) {
    g_dbus_connection_unregister_object(connection_, registration);
  }
}

void SearchProvider::onCall(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                            const gchar* /*path*/, const gchar* /*interface*/, const gchar* method,
                            GVariant* parameters, GDBusMethodInvocation* invocation,
                            gpointer self) {
  // GDBus has checked the method's name and the parameters' types against the interface.
  auto call = std::make_shared<Invocation>(invocation);
  try {
    // An exception from answer becomes a componentFailed reply, so the caller is not left waiting.
    static_cast<SearchProvider*>(self)->answer(method, parameters, call);
  } catch (const std::exception& failure) {
    call->returnError(Error{ErrorKind::componentFailed, "", failure.what()});
  }
}

void SearchProvider::answer(const std::string& method, GVariant* parameters,
                            const std::shared_ptr<Invocation>& invocation) {
  // One snapshot per call: the whole answer comes from a single view, even if the list's thread
  // publishes meanwhile.
  const SearchView::Entries view = view_.current();
  if (method == "GetInitialResultSet") {
    return invocation->returnValue(idList(found(*view, stringsAt(parameters, 0))).get());
  }
  if (method == "GetSubsearchResultSet") {
    // The shell narrows what it had: only those of its results that the terms still find.
    std::vector<std::string> previous = stringsAt(parameters, 0);
    // Sorted once so that each result is a binary search. The reply keeps found's order, not the
    // shell's: previous [b, a] and found [a, c, b] give [a, b].
    std::ranges::sort(previous);
    std::vector<const SearchEntry*> results = found(*view, stringsAt(parameters, 1));
    std::erase_if(results, [&](const SearchEntry* result) {
      return !std::ranges::binary_search(previous, result->id);
    });
    return invocation->returnValue(idList(results).get());
  }
  if (method == "GetResultMetas") {
    return invocation->returnValue(metas(*view, stringsAt(parameters, 0)).get());
  }
  // The terms and timestamp are not used; the reply comes later, from the list's thread.
  if (method == "ActivateResult") return openLater(stringAt(parameters, 0), false, invocation);
  if (method == "LaunchSearch") {
    launchSearch(stringsAt(parameters, 0));
    // A null value is the empty reply; it is sent before the menu has answered or been started.
    return invocation->returnValue(nullptr);
  }
  if (method == "Match") {
    return invocation->returnValue(
        runnerMatches(found(*view, wordsOf(stringAt(parameters, 0)))).get());
  }
  if (method == "Actions") return invocation->returnValue(runnerActions().get());
  if (method == "Run") {
    // An action id equal to openFolderAction opens the folder; any other id opens the document
    // itself.
    return openLater(stringAt(parameters, 0), stringAt(parameters, 1) == openFolderAction,
                     invocation);
  }
  // Reached only by Teardown, since GDBus refuses methods the interface lacks.
  invocation->returnValue(nullptr);  // Teardown: nothing is held between searches
}

void SearchProvider::launchSearch(const std::vector<std::string>& terms) {
  struct Launch {
    std::filesystem::path directory;
    std::vector<std::string> terms;
  };
  GVariantBuilder words;
  g_variant_builder_init(&words, G_VARIANT_TYPE("as"));
  for (const std::string& term : terms) g_variant_builder_add_value(&words, utf8String(term).get());
  // Asked without waiting; only when no window answers is one started.
  g_dbus_connection_call(
      connection_, hosts::menuBusName, hosts::menuObjectPath, hosts::menuInterface, "ShowSearch",
      g_variant_new("(as)", &words), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // The Launch given away by release() below is taken back here, so it is freed on both
        // paths. The callback runs in the main context that was the thread default when the call
        // was made.
        const std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        // Any error, whether no owner, a timeout or an error reply, is freed and followed by
        // starting pelgrin-menu.
        if (reply != nullptr) return g_variant_unref(reply);
        g_error_free(error);
        startMenu(launch->directory, launch->terms);
      },
      std::make_unique<Launch>(Launch{listDirectory_, terms}).release());
}

void SearchProvider::openLater(const std::string& id, bool folder,
                               const std::shared_ptr<Invocation>& invocation) {
  // The entry pointer is valid only while this snapshot is held, so each posted task captures
  // copies: the folder's URI or the ListEntry.
  const SearchView::Entries view = view_.current();
  const SearchEntry* entry = entryOfId(*view, id);
  if (entry == nullptr) {
    return invocation->returnError(
        Error{ErrorKind::noSuchEntry, "", "no entry of the list has the id " + id});
  }
  if (folder) {
    // Only a local file has a folder; a web address is answered unusableDocument.
    const std::optional<std::filesystem::path> path = localFileOf(entry->entry.command);
    if (!path) {
      return invocation->returnError(
          Error{ErrorKind::unusableDocument, "", "not a local file: " + entry->entry.command});
    }
    const std::string folderUri = fileUri(path->parent_path());
    // startOpener runs on the list's thread, and its Result becomes the reply; the captured
    // invocation lives until then.
    return worker_.post(
        [folderUri, invocation] { invocation->returnResult(startOpener(folderUri)); });
  }
  worker_.post(
      [this, chosen = entry->entry, invocation] { invocation->returnResult(open_(chosen)); });
}

}  // namespace pelgrin::service
