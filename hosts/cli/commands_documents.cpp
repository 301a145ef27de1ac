// The commands that change the list: add, open, forget, clear.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <pelgrin/document_state.h>
#include <pelgrin/documents.h>
#include <pelgrin/opener.h>
#include <pelgrin/private_places.h>

#include "hosts/cli/command_helpers.h"

namespace pelgrin::cli::detail {
namespace {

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

// A person's own record of a private document is kept, and they are told so once.
void noteIfPrivate(Context& context, const PrivatePlaces& places, const Document& document) {
  if (std::optional<PrivateMatch> match = places.matchCommand(document.command)) {
    context.printer.notice("note: " + quotedTitle(document.title) + " is in a private place, " +
                           match->reason + "; recorded all the same, as you asked");
  }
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

// Asks on standard error and reads the answer from the command's input.
bool confirmed(Context& context, const std::string& question) {
  context.err << question << " [y/N] " << std::flush;
  std::string answer;
  std::getline(context.in, answer);
  std::transform(answer.begin(), answer.end(), answer.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return answer == "y" || answer == "yes";
}

}  // namespace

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

}  // namespace pelgrin::cli::detail
