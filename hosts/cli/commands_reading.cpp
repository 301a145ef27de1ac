// The commands that read: list, search, show, catalog, commands, version.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pelgrin/names.h>
#include <pelgrin/search.h>

#include "hosts/cli/command_helpers.h"

namespace pelgrin::cli::detail {
namespace {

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

}  // namespace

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

}  // namespace pelgrin::cli::detail
