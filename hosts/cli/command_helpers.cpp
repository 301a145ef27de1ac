// Finding the entry a person names, and the private places as set now: for every family of
// commands.
#include "hosts/cli/command_helpers.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <pelgrin/locations.h>
#include <pelgrin/names.h>

namespace pelgrin::cli::detail {
namespace {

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

}  // namespace

bool isNumber(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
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

PrivatePlaces privatePlaces(Context& context) {
  std::vector<std::string> problems;
  Result<std::filesystem::path> settings = privacySettingsFile();
  PrivatePlaces places = settings ? PrivatePlaces::load(*settings, problems) : PrivatePlaces();
  for (const std::string& problem : problems) context.printer.notice(problem);
  return places;
}

}  // namespace pelgrin::cli::detail
