// The command table and the commands.
#include "hosts/cli/commands.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <istream>
#include <iterator>
#include <optional>
#include <ostream>
#include <set>
#include <system_error>

#include <pelgrin/application_records.h>
#include <pelgrin/desktop_recent.h>
#include <pelgrin/document_state.h>
#include <pelgrin/documents.h>
#include <pelgrin/locations.h>
#include <pelgrin/names.h>
#include <pelgrin/opener.h>
#include <pelgrin/private_places.h>
#include <pelgrin/recording_pause.h>
#include <pelgrin/search.h>
#include <pelgrin/service_view.h>

#include "hosts/cli/service_setup.h"
#include "hosts/common/pause_end.h"

namespace pelgrin::cli {
namespace {

using hosts::isoTime;
using hosts::pauseEnd;
using hosts::secondsNow;

// A number as `list` prints it: decimal digits, nothing else.
bool isNumber(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Failure noEntryNumbered(const Session& session, std::string_view number, std::size_t count) {
  std::string message = "no entry numbered " + std::string(number);
  message += count == 0   ? " (the list is empty)"
             : count == 1 ? " (list numbers its one entry 1)"
                          : " (list numbers them 1 to " + std::to_string(count) + ")";
  return Failure(Error{ErrorKind::noSuchEntry, (session.directory() / listFileName).string(),
                       std::move(message)});
}

// The entry a person means: with --title, the one of that title; else the one `list` numbers
// `what` (1 is the newest) when `what` is such a number, else the one of that title.
// Files of one name are titled apart ("README.md \u2014 a", "README.md \u2014 b"): the name alone
// lists those that share it with their numbers, so that the person picks one, and fails. With
// --title, the title is taken exactly.
ListEntry entryTitled(Context& context, const std::string& what) {
  RecentList& list = context.session.list();
  if (context.options.byTitle) return list.entryTitled(what).value();
  const std::vector<ListEntry> entries = list.entries().value();
  std::vector<ListEntry> sharing;
  std::vector<int> numbers;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].title == what || entries[i].title.starts_with(what + " \u2014 ")) {
      sharing.push_back(entries[i]);
      numbers.push_back(static_cast<int>(i + 1));
    }
  }
  if (sharing.size() == 1 && sharing.front().title == what) return sharing.front();
  if (sharing.size() <= 1) return list.entryTitled(what).value();
  context.printer.entries(sharing, numbers);
  throw Failure(Error{ErrorKind::noSuchEntry, "",
                      std::to_string(sharing.size()) + " documents are named " + quotedTitle(what) +
                          ": give the number of the one you mean"});
}

ListEntry entryMeant(Context& context, const std::string& what) {
  RecentList& list = context.session.list();
  if (context.options.byTitle || !isNumber(what)) return entryTitled(context, what);
  const std::vector<ListEntry> entries = list.entries().value();
  if (what.size() <= 9) {
    const auto number = static_cast<std::size_t>(std::stoul(what));
    if (number >= 1 && number <= entries.size()) return entries[number - 1];
  }
  // A title of digits only is still found by its title.
  Result<ListEntry> titled = list.entryTitled(what);
  if (titled || titled.error().kind != ErrorKind::noSuchEntry) return std::move(titled).value();
  throw noEntryNumbered(context.session, what, entries.size());
}

// The argument that names an entry, as the person meant it: with --escaped, what list --plain
// or -0 wrote it from.
std::string entryArgument(const Context& context, const std::string& argument) {
  if (!context.options.escaped) return argument;
  std::optional<std::string> text = unescaped(argument);
  if (!text) {
    throw Failure(Error{ErrorKind::noSuchEntry, "",
                        "\"" + argument +
                            "\" is not as list --plain writes a title: a backslash begins none "
                            "of its escapes"});
  }
  return std::move(*text);
}

// The text of the property `name`, or nothing.
std::optional<std::string> textOf(const std::vector<Property>& properties, std::string_view name) {
  for (const Property& property : properties) {
    if (property.name != name) continue;
    if (const std::string* text = property.value.get<std::string>()) return *text;
  }
  return std::nullopt;
}

// The properties of `url` as the component binds it. A URL below the folder's names an entry: it
// must bind one the list holds, else there is none. The folder's URL followed by a slash alone
// names the folder, as the component binds it.
std::vector<Property> propertiesBound(Session& session, const std::string& url) {
  std::vector<Property> properties = session.list().properties(url).value();
  const std::string below = std::string(folderUrl) + "/";
  if (!url.starts_with(below) || url == below) return properties;
  const std::optional<std::string> title = textOf(properties, "Title");
  const std::optional<std::string> command = textOf(properties, "userCommand");
  for (const ListEntry& entry : session.list().entries().value()) {
    if (entry.title == title && entry.command == command) return properties;
  }
  throw Failure(Error{ErrorKind::noSuchEntry, (session.directory() / listFileName).string(),
                      "no entry is bound to " + url});
}

void listCommand(Context& context, const std::vector<std::string>& /*arguments*/) {
  const std::vector<ListEntry> entries = context.session.list().entries().value();
  if (context.options.nulSeparated) {
    context.printer.nulEndedEntries(entries);
  } else if (context.options.plain) {
    context.printer.plainEntries(entries);
  } else {
    context.printer.entries(entries);
  }
}

// The entries in which every term occurs, numbered as list numbers them, so that open takes the
// number shown.
void searchCommand(Context& context, const std::vector<std::string>& arguments) {
  const std::vector<ListEntry> entries = context.session.list().entries().value();
  const std::vector<ListEntry> found = searchEntries(entries, arguments);
  if (context.options.nulSeparated) {
    context.printer.nulEndedEntries(found);
  } else if (context.options.plain) {
    context.printer.plainEntries(found);
  } else if (found.empty() && !entries.empty() && !context.options.json) {
    context.out << "nothing matches\n";
  } else {
    std::vector<int> numbers;
    for (const ListEntry& entry : found) {
      numbers.push_back(static_cast<int>(entries.size()) - entry.position);
    }
    context.printer.entries(found, numbers);
  }
}

// The document one argument of add names: a web address, titled by its last path segment or
// its host, or a file.
Document documentNamed(const std::string& argument) {
  if (std::optional<Document> web = webDocument(argument)) return std::move(*web);
  return fileDocument(argument).value();
}

bool namesFile(const std::string& argument) {
  std::error_code error;
  return !argument.empty() && std::filesystem::exists(argument, error);
}

// Whether `text` names something in a folder that exists ("docs/notse.txt" when there is
// docs/), as a path does and a title seldom.
bool looksLikeAPath(const std::string& text) {
  if (text.find('/') == std::string::npos) return false;
  const std::filesystem::path folder = std::filesystem::path(text).parent_path();
  std::error_code error;
  return !folder.empty() && std::filesystem::is_directory(folder, error);
}

// The private places as the settings file sets them now; what is wrong with the file is told.
PrivatePlaces privatePlaces(Context& context) {
  std::vector<std::string> problems;
  Result<std::filesystem::path> settings = privacySettingsFile();
  PrivatePlaces places = settings ? PrivatePlaces::load(*settings, problems) : PrivatePlaces();
  for (const std::string& problem : problems) context.printer.notice(problem);
  return places;
}

// A person's own record of a private document is kept, and they are told so once.
void noteIfPrivate(Context& context, const PrivatePlaces& places, const Document& document) {
  if (std::optional<PrivateMatch> match = places.matchCommand(document.command)) {
    context.printer.notice("note: " + quotedTitle(document.title) + " is in a private place, " +
                           match->reason + "; recorded all the same, as you asked");
  }
}

// add FILE|URL..., each argument a document; add TITLE COMMAND when the first argument names no
// file; add --title TITLE COMMAND always.
void addCommand(Context& context, const std::vector<std::string>& arguments) {
  std::vector<Document> documents;
  FileTitles files = FileTitles::apart;
  const bool titled = context.options.titled;
  if (titled || (arguments.size() == 2 && !namesFile(arguments[0]) && !webDocument(arguments[0]))) {
    if (titled && arguments.size() != 1) {
      throw Failure(Error{ErrorKind::unusableDocument, "", "with --title, add takes one COMMAND"});
    }
    const std::string& title = titled ? context.options.title : arguments[0];
    // A title that reads as a path into an existing folder, beside a file, is a file's name
    // mistyped, most likely.
    if (!titled && looksLikeAPath(title) && namesFile(arguments[1])) {
      throw Failure(Error{ErrorKind::fileUnusable, "",
                          "no file " + quotedTitle(title) + ": to record " +
                              quotedTitle(arguments[1]) + " under that title, give it as --title " +
                              quotedTitle(title)});
    }
    documents.push_back(Document{title, absoluteCommand(arguments.back())});
    files = FileTitles::asGiven;
  } else {
    // The last named is the newest, as if they were opened in that order.
    for (auto argument = arguments.rbegin(); argument != arguments.rend(); ++argument) {
      documents.push_back(documentNamed(*argument));
    }
  }
  const RecordReport report = context.session.list().recordAll(documents, files).value();
  if (!report.skipped.empty()) throw Failure(report.skipped.front().error);
  const PrivatePlaces places = privatePlaces(context);
  for (const Document& document : report.documents) noteIfPrivate(context, places, document);
  for (auto document = report.documents.rbegin(); document != report.documents.rend(); ++document) {
    // Each replacement is told once, beside the document that made it.
    std::vector<Replacement> replaced;
    for (const Replacement& replacement : report.replaced) {
      if (replacement.title == document->title) replaced.push_back(replacement);
    }
    // What made room is told with the newest.
    const bool newest = document + 1 == report.documents.rend();
    context.printer.done("recorded " + quotedTitle(document->title),
                         {{"title", document->title}, {"command", document->command}}, replaced, {},
                         newest ? report.pushedOut : std::vector<Document>{});
  }
}

// What RecentList::open does, in its two steps: once the opener has started the document is
// open, and a record that then fails is told beside that, not as the command's failure, so that
// a script that retries failed commands does not open it twice.
void openCommand(Context& context, const std::vector<std::string>& arguments) {
  const ListEntry entry = entryMeant(context, entryArgument(context, arguments[0]));
  const DocumentState state = documentState(entry.command);
  if (state == DocumentState::gone) {
    throw Failure(Error{ErrorKind::fileUnusable, "",
                        "cannot open " + quotedTitle(entry.title) +
                            ": its file was moved or deleted (pelgrin forget --missing "
                            "forgets every such document)"});
  }
  if (isUnavailable(state)) {
    throw Failure(
        Error{ErrorKind::fileUnusable, "",
              "cannot open " + quotedTitle(entry.title) +
                  (state == DocumentState::notConnected ? ": its drive is not connected"
                                                        : ": its file system is not answering")});
  }
  startOpener(entry.command).value();
  const Result<void> recorded = context.session.list().record(entry.title, entry.command);
  if (recorded)
    noteIfPrivate(context, privatePlaces(context), Document{entry.title, entry.command});
  context.printer.opened(entry, recorded ? nullptr : &recorded.error());
}

void showCommand(Context& context, const std::vector<std::string>& arguments) {
  const std::string what = entryArgument(context, arguments[0]);
  std::string url;
  if (!context.options.byTitle && what.starts_with(".component:")) {
    url = what;
  } else {
    url = entryMeant(context, what).url;
  }
  context.printer.properties(propertiesBound(context.session, url));
}

void catalogCommand(Context& context, const std::vector<std::string>& /*arguments*/) {
  context.printer.catalog(context.session.list().catalog().value());
}

void commandsCommand(Context& context, const std::vector<std::string>& /*arguments*/) {
  context.printer.commands(context.session.list().commandNames().value());
}

void versionCommand(Context& context, const std::vector<std::string>& /*arguments*/) {
  context.printer.version(context.session.list().version().value());
}

// Forgets, in one write, the documents `chosen` picks; `what` names them for people ("missing
// documents"), `none` says there were none.
void forgetChosen(Context& context, const std::function<bool(const ListEntry&)>& chosen,
                  std::string_view what, const std::string& none) {
  std::vector<std::string> titles;
  for (const ListEntry& entry : context.session.list().entries().value()) {
    if (chosen(entry)) titles.push_back(entry.title);
  }
  // Another process may have forgotten some meanwhile: those are gone all the same.
  forgetDocuments(context.session.directory(), titles, context.session.onLockWait()).value();
  const auto count = static_cast<std::uint32_t>(titles.size());
  std::string message = none;
  if (count == 1) {
    message = "forgot " + quotedTitle(titles.front());
  } else if (count > 1) {
    message = "forgot ";
    message += std::to_string(count);
    message += ' ';
    message += what;
  }
  context.printer.done(message, {{"removed", count}});
}

// Forgets every document whose file is gone; those on a drive that is away are kept.
void forgetMissing(Context& context) {
  const std::vector<ListEntry> entries = context.session.list().entries().value();
  const std::vector<DocumentState> states = documentStates(entries);
  std::set<std::string> gone;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (states[i] == DocumentState::gone) gone.insert(entries[i].title);
  }
  forgetChosen(
      context, [&](const ListEntry& entry) { return gone.contains(entry.title); },
      "missing documents", "no document is missing");
}

// Forgets every document in a private place, as the settings file sets them now.
void forgetExcluded(Context& context) {
  const PrivatePlaces places = privatePlaces(context);
  forgetChosen(
      context,
      [&](const ListEntry& entry) { return places.matchCommand(entry.command).has_value(); },
      "documents in private places", "no document is in a private place");
}

// Forgets every document whose file lies in the folder, or below it: the folder given as a path
// (made absolute) or a file:// URI, and judged as the private places judge paths (judgedPaths),
// so that a spelling, a link or a fragment finds the same documents as ForgetUnder does.
void forgetUnder(Context& context) {
  const std::string& under = context.options.under;
  std::string folder = under;
  std::string scheme = under.substr(0, 5);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!under.starts_with('/') && scheme != "file:") {
    std::error_code error;
    folder = std::filesystem::absolute(under, error).string();
    if (error) throw Failure(Error{ErrorKind::fileUnusable, under, error.message()});
  }
  const std::vector<std::filesystem::path> folders = judgedPaths(folder);
  if (folders.empty()) {
    throw Failure(Error{ErrorKind::unusableDocument, "",
                        "not a folder's path or a file:// URI of this host: " + under});
  }
  forgetChosen(
      context, [&](const ListEntry& entry) { return liesUnder(entry.command, folders); },
      "documents", "no document is under " + folders.front().string());
}

void forgetCommand(Context& context, const std::vector<std::string>& arguments) {
  if (context.options.missing) return forgetMissing(context);
  if (context.options.excluded) return forgetExcluded(context);
  if (!context.options.under.empty()) return forgetUnder(context);
  if (arguments.empty()) {
    throw Failure(Error{ErrorKind::noSuchEntry, "", "forget needs NUMBER|TITLE"});
  }
  // A title is forgotten without loading the component; a number needs it to find the title.
  const std::string what = entryArgument(context, arguments[0]);
  const std::string title =
      context.options.byTitle || !isNumber(what) ? what : entryMeant(context, what).title;
  forgetDocument(context.session.directory(), title, context.session.onLockWait()).value();
  context.printer.done("forgot " + quotedTitle(title), {{"title", title}});
}

// Asks on standard error and reads the answer from the command's input.
bool confirmed(Context& context, const std::string& question) {
  context.err << question << " [y/N] " << std::flush;
  std::string answer;
  std::getline(context.in, answer);
  std::transform(answer.begin(), answer.end(), answer.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return answer == "y" || answer == "yes";
}

void clearCommand(Context& context, const std::vector<std::string>& /*arguments*/) {
  // A JSON reader cannot answer a question: on the command line --json needs --yes.
  if (context.interactive && !context.options.yes && !context.options.json &&
      !confirmed(context, "forget every recent document?")) {
    context.printer.error("cancelled", "nothing forgotten");
    context.status = exit_codes::failure;
    return;
  }
  const std::uint32_t removed =
      clearDocuments(context.session.directory(), context.session.onLockWait()).value();
  context.printer.done(
      "forgot " + std::to_string(removed) + (removed == 1 ? " document" : " documents"),
      {{"removed", removed}});
}

void pauseCommand(Context& context, const std::vector<std::string>& arguments) {
  std::optional<std::chrono::seconds> duration;
  if (!arguments.empty()) {
    duration = parseDuration(arguments.front());
    if (!duration) {
      context.printer.error("usage", "not a duration: " + quotedTitle(arguments.front()) +
                                         " (a number and s, m, h or d: 30m, 2h; see "
                                         "'pelgrin pause --help')");
      context.status = exit_codes::usage;
      return;
    }
  }
  const std::int64_t now = secondsNow();
  pauseRecording(context.session.directory(), duration, now).value();
  const RecordingPause pause{duration ? now + duration->count() : 0};
  context.printer.done("recording paused " + pauseEnd(pause), {{"until", isoTime(pause.until)}});
}

void resumeCommand(Context& context, const std::vector<std::string>& /*arguments*/) {
  const bool paused = currentPause(context.session.directory(), secondsNow()).has_value();
  resumeRecording(context.session.directory()).value();
  context.printer.done(paused ? "recording resumed" : "recording was not paused",
                       {{"wasPaused", std::string(paused ? "yes" : "no")}});
}

void statusCommand(Context& context, const std::vector<std::string>& /*arguments*/) {
  reportStatus(context);
}

// The times recording was off, as pelgrind keeps them and the pause file tells: what was visited
// then is not imported either.
std::vector<OffSpan> offSpans(const std::filesystem::path& directory) {
  std::vector<OffSpan> spans;
  if (Result<std::optional<ServiceView>> view = readServiceView(directory); view && *view) {
    spans = (*view)->off;
  }
  if (const std::optional<RecordingPause> pause = recordedPause(directory)) {
    constexpr std::int64_t second = 1'000'000;
    spans.push_back(OffSpan{pause->since * second, pause->end() * second});
  }
  return spans;
}

void importCommand(Context& context, const std::vector<std::string>& /*arguments*/) {
  const bool fromDesktop = context.options.from.empty();
  const std::filesystem::path from =
      fromDesktop ? desktopRecentFile().value() : std::filesystem::path(context.options.from);
  if (std::optional<RecordingPause> pause =
          currentPause(context.session.directory(), secondsNow())) {
    context.printer.error("paused", "recording is paused " + pauseEnd(*pause) +
                                        ": nothing imported ('pelgrin resume' ends the pause)");
    context.status = exit_codes::failure;
    return;
  }
  const PrivatePlaces places = privatePlaces(context);
  if (places.unusable()) {
    // Why is told just above, naming the file.
    context.printer.error("settings",
                          "nothing imported: automatic recording is off until the settings "
                          "file is fixed");
    context.status = exit_codes::failure;
    return;
  }
  std::size_t leftOut = 0;
  bool byDefault = false;
  std::size_t throughPortal = 0;
  std::size_t whileOff = 0;
  const std::vector<OffSpan> off = offSpans(context.session.directory());
  // Items of an application's record carry its id; the portal's paths mean nothing here.
  const auto queryFor = [&](std::string application) {
    return DesktopRecordQuery{
        .wanted =
            [&, application](const DesktopRecentItem& item) {
              const std::optional<std::filesystem::path> file = localFileOf(item.document.command);
              if (!application.empty() && file && portalDocument(*file)) {
                ++throughPortal;
                return false;
              }
              if (std::ranges::any_of(
                      off, [&](const OffSpan& span) { return span.covers(item.visited); })) {
                ++whileOff;
                return false;
              }
              DesktopRecentItem named = item;
              if (!application.empty()) named.applications.push_back(application);
              const std::optional<PrivateMatch> match = places.matchItem(named);
              if (!match) return true;
              ++leftOut;
              if (context.options.verbose) {
                context.printer.notice("left out " +
                                       (file ? file->string() : shortened(item.document.command)) +
                                       ": in a private place, " + match->reason);
                if (!byDefault && match->reason.ends_with("(a default)")) {
                  context.printer.notice(
                      "the default private places are turned off by exclude-defaults=false "
                      "under [Privacy] in ~/.config/pelgrin/pelgrin.conf");
                }
              }
              byDefault = byDefault || match->reason.ends_with("(a default)");
              return false;
            },
        .most = listCapacity,
        // An application's record is a file of its own, never a shell's pipe.
        .pipes = application.empty()};
  };
  std::vector<DesktopRecentItem> items = readDesktopRecentItems(from, queryFor({})).value();
  if (fromDesktop && places.followSandboxed()) {
    for (const ApplicationRecord& record : applicationRecords()) {
      Result<std::vector<DesktopRecentItem>> read =
          readDesktopRecentItems(record.file, queryFor(record.application));
      if (!read) {
        context.printer.notice("passed over " + record.file.string() + ": " +
                               read.error().message());
        continue;
      }
      std::move(read->begin(), read->end(), std::back_inserter(items));
    }
    // Newest first across the records, one for each address.
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.visited > b.visited; });
    std::set<std::string> addresses;
    std::erase_if(items, [&](const DesktopRecentItem& item) {
      return !addresses.insert(item.document.command).second;
    });
    if (items.size() > listCapacity) items.resize(listCapacity);
  }
  std::vector<Document> documents;
  for (DesktopRecentItem& item : items) documents.push_back(std::move(item.document));
  if (throughPortal > 0) {
    context.printer.notice("left out " + std::to_string(throughPortal) +
                           (throughPortal == 1 ? " item" : " items") +
                           " given through the document portal (pelgrind finds their files)");
  }
  if (whileOff > 0) {
    context.printer.notice("left out " + std::to_string(whileOff) +
                           (whileOff == 1 ? " item" : " items") +
                           " visited while recording was off");
  }
  if (leftOut > 0) {
    std::string message = "left out ";
    message += std::to_string(leftOut);
    message += leftOut == 1 ? " item of " : " items of ";
    message += from.string();
    message += " in private places";
    if (!context.options.verbose) message += " (pelgrin import -v names them)";
    context.printer.notice(message);
  }
  const RecordReport report = context.session.list().recordAll(documents).value();
  if (!report.skipped.empty() && report.skipped.size() == documents.size()) {
    // Nothing could be recorded: that is a failure, not "nothing new".
    const SkippedDocument& first = report.skipped.front();
    std::string message = "nothing imported from " + from.string() + ": skipped " +
                          shortened(first.document.command) + ": " + first.error.message();
    if (report.skipped.size() > 1) {
      message += " (and " + std::to_string(report.skipped.size() - 1) + " more)";
    }
    context.printer.error(nameOf(first.error.kind), message, from.string());
    context.status = exit_codes::failure;
    return;
  }
  const auto count = static_cast<std::uint32_t>(report.recorded);
  context.printer.done(
      count == 0 ? "nothing new to import"
                 : "imported " + std::to_string(count) + (count == 1 ? " document" : " documents"),
      {{"imported", count}}, report.replaced, report.skipped, report.pushedOut);
}

void watchCommand(Context& context, const std::vector<std::string>& /*arguments*/) {
  runWatch(context);
}

void shellCommand(Context& context, const std::vector<std::string>& /*arguments*/) {
  runShell(context);
}

void helpCommand(Context& context, const std::vector<std::string>& /*arguments*/) {
  context.out << shellHelp();
}

void quitCommand(Context& context, const std::vector<std::string>& /*arguments*/) {
  context.stop = true;
}

const Parameter entryParameter{"NUMBER|TITLE",
                               "the entry's number as list prints it (1 is the newest), or its "
                               "title"};
const Flag titleFlag{"-t,--title", "take the argument as a title, even when it is a number",
                     &Options::byTitle};
const Flag escapedFlag{"-e,--escaped",
                       "the argument as list --plain or -0 writes it: \\\\ for a backslash, "
                       "\\t, \\n, \\xHH, \\uHHHH",
                       &Options::escaped};

const std::vector<Command> table{
    {"list",
     "the recent documents, newest first",
     {},
     {{"--plain",
       "TITLE<TAB>COMMAND lines for pickers (fzf, rofi, dmenu), escaped as open --escaped "
       "takes them",
       &Options::plain},
      {"-0", "TITLE and COMMAND each ended by NUL; \\\\ and \\x00 stand for a backslash and a NUL",
       &Options::nulSeparated}},
     Where::both,
     listCommand},
    {"search",
     "the recent documents in which every term occurs, ignoring case and accents",
     {{"TERM", "a word of the title or of the file's path", false, true}},
     {{"--plain", "TITLE<TAB>COMMAND lines, as list --plain writes them", &Options::plain},
      {"-0", "TITLE and COMMAND each ended by NUL, as list -0 writes them",
       &Options::nulSeparated}},
     Where::both,
     searchCommand},
    {"add",
     "record a document as the newest",
     {{"FILE|URL|TITLE",
       "a file, recorded under its name with its file:// URI; a web address, under its last "
       "path segment or its host; or, when it names no file, the title of COMMAND"},
      {"COMMAND|FILE",
       "what opens the document: a URL, or a path (made absolute when it is a relative path of "
       "an existing file); or another file or web address",
       true},
      {"FILE", "more files and web addresses; the last named is the newest", true, true}},
     {{"--title", "record the one COMMAND under TITLE, as given", nullptr, &Options::title,
       "TITLE"}},
     Where::both,
     addCommand,
     true},
    {"open",
     "open a document with the desktop's opener and record it again as the newest",
     {entryParameter},
     {escapedFlag, titleFlag},
     Where::both,
     openCommand,
     true},
    {"show",
     "the properties of an entry, or of the content bound to a URL",
     {{"NUMBER|TITLE|URL",
       "an entry as for open, or a URL: \".component:Pelgrin\" for the folder, "
       "\".component:Pelgrin/N\" for the entry at the component's position N (0 is the "
       "oldest)"}},
     {escapedFlag, titleFlag},
     Where::both,
     showCommand},
    {"forget",
     "remove a document; or every document whose file is gone, is in a private place, or lies "
     "under a folder",
     {{entryParameter.name, entryParameter.help, true}},
     {escapedFlag,
      titleFlag,
      {"--missing", "every document whose file was moved or deleted", &Options::missing},
      {"--excluded", "every document in a private place (see pelgrin.conf in pelgrin(1))",
       &Options::excluded},
      {"--under", "every document whose file lies in FOLDER or below it", nullptr, &Options::under,
       "FOLDER"}},
     Where::both,
     forgetCommand},
    {"clear",
     "remove every document (asking first on a terminal)",
     {},
     {{"-y,--yes", "do not ask", &Options::yes}},
     Where::both,
     clearCommand},
    {"import",
     "record the nine most recent files of the desktop's record (recently-used.xbel) and the "
     "sandboxed applications' records",
     {},
     {{"--from", "the one file to read instead of the desktop's and the applications' records",
       nullptr, &Options::from, "FILE"}},
     Where::both,
     importCommand,
     true},
    {"pause",
     "pause recording by pelgrind and import, for a while or until resumed",
     {{"DURATION", "how long: a number and s, m, h or d (30m, 2h); none: until resumed", true}},
     {},
     Where::both,
     pauseCommand,
     true},
    {"resume", "end a pause of recording", {}, {}, Where::both, resumeCommand},
    {"status",
     "whether recording is on, paused (until when) or off, and why: the desktop's switch, the "
     "settings file, pelgrind",
     {},
     {},
     Where::both,
     statusCommand},
    {"catalog", "the properties a content describes", {}, {}, Where::both, catalogCommand},
    {"commands", "the commands a content lists", {}, {}, Where::both, commandsCommand},
    {"version", "the component library's version record", {}, {}, Where::both, versionCommand},
    {"watch",
     "print the list, and again after every change by anyone (with --json, one array a line)",
     {},
     {},
     Where::commandLine,
     watchCommand},
    {"shell", "read commands from standard input", {}, {}, Where::commandLine, shellCommand, true},
    {"service",
     "turn on or off, or tell, what starts pelgrind (and the panel item) at login",
     {{"enable|disable|status", "what to do; none: status", true}},
     {{"--panel", "enable: start the panel item at login too", &Options::panel}},
     Where::commandLine,
     serviceCommand},
    {"help", "this list", {}, {}, Where::shell, helpCommand},
    {"quit", "end the session (so does the end of input)", {}, {}, Where::shell, quitCommand},
};

std::string shellForm(const Command& command) {
  std::string form = command.name;
  for (const Parameter& parameter : command.parameters) {
    const std::string name = std::string(parameter.name) + (parameter.many ? "..." : "");
    form += parameter.optional ? "[<TAB>" + name + "]" : "<TAB>" + name;
  }
  return form;
}

}  // namespace

std::size_t Command::requiredCount() const noexcept {
  return static_cast<std::size_t>(std::count_if(parameters.begin(), parameters.end(),
                                                [](const Parameter& p) { return !p.optional; }));
}

std::string Command::synopsis() const {
  std::string text;
  for (const Parameter& parameter : parameters) {
    if (!text.empty()) text += ' ';
    const std::string name = std::string(parameter.name) + (parameter.many ? "..." : "");
    text += parameter.optional ? "[" + name + "]" : name;
  }
  return text;
}

Session::Session(std::filesystem::path directory, Printer& notices)
    : directory_(std::move(directory)) {
  onLockWait_ = [this, &notices](std::chrono::milliseconds waited) {
    using namespace std::chrono_literals;
    if (waited == 0ms) toldOfWait_ = false;  // a new wait
    if (toldOfWait_ || waited < 1s) return;
    const std::string listFile = (directory_ / listFileName).string();
    notices.notice("waiting for another process to finish writing " + listFile, listFile);
    toldOfWait_ = true;
  };
}

RecentList& Session::list() {
  if (!list_) list_.emplace(RecentList::open(ListOptions{directory_, {}, onLockWait_}).value());
  return *list_;
}

std::span<const Command> commands() {
  return table;
}

std::vector<std::string> offeredCommandNames(bool (Command::*offered)() const noexcept) {
  std::vector<std::string> names;
  for (const Command& command : table) {
    if ((command.*offered)()) names.emplace_back(command.name);
  }
  return names;
}

std::string shellHelp() {
  std::size_t width = 0;
  for (const Command& command : table) {
    if (command.inShell()) width = std::max(width, shellForm(command).size());
  }
  std::string help = "Commands, one a line, fields separated by a tab:\n";
  for (const Command& command : table) {
    if (!command.inShell()) continue;
    const std::string form = shellForm(command);
    help += "  " + form + std::string(width - form.size() + 2, ' ') + command.summary + "\n";
  }
  return help +
         "At a terminal, words may be separated by blanks instead, quoted as in a shell.\n"
         "Notices of change print as they arrive: \"the list changed\" (with --json, "
         "{\"changed\": NAME}).\n";
}

}  // namespace pelgrin::cli
