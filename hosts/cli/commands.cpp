// The one-shot commands: each binds the contents it needs, asks them, and prints the reply.
#include "hosts/cli/commands.h"

#include "hostplatform/host_control.h"
#include "hosts/cli/failure.h"
#include "hosts/cli/list_file.h"
#include "hosts/cli/locations.h"

namespace pelgrin::cli {
namespace {

std::string describe(std::string_view verb, const host::HostError& error) {
  return "cannot " + std::string(verb) + " " + error.path + ": " + error.reason;
}

}  // namespace

Host::Host(std::filesystem::path directory)
    : directory_(std::move(directory)), module_(libraryPath()) {
  // The settings must be in place before the first content exists: it opens the list then.
  host::useSettingsDirectory(directory_.string());
  module_.initialize();
}

std::filesystem::path Host::listFile() const {
  return directory_ / listFileName;
}

Content Host::bind(std::string_view url, std::string_view verb) const {
  host::clearLastError();
  Content content(url);
  if (const auto error = host::lastError()) throw Failure(describe(verb, *error));
  return content;
}

void Host::record(const Content& folder, std::string_view title, std::string_view command) const {
  host::clearLastError();
  appendEntry(folder, title, command);
  if (const auto error = host::lastError()) throw Failure(describe("write", *error));
}

void listCommand(const Host& host, Printer& printer) {
  const Content folder = host.bind(folderUrl);
  printer.entries(listEntries(folder));
}

void addCommand(const Host& host, Printer& printer, std::string_view title,
                std::string_view command) {
  // Recording into a list that could not be read would write it back without its documents.
  const Content folder = host.bind(folderUrl, "write");
  host.record(folder, title, command);
  printer.done("recorded \"" + std::string(title) + "\"");
}

void showCommand(const Host& host, Printer& printer, std::string_view url) {
  const Content content = host.bind(url);
  printer.properties(readProperties(content));
}

void catalogCommand(const Host& host, Printer& printer) {
  const Content folder = host.bind(folderUrl);
  printer.catalog(readCatalog(folder));
}

void commandsCommand(const Host& host, Printer& printer) {
  const Content folder = host.bind(folderUrl);
  printer.commands(folder.commandNames());
}

void versionCommand(const Host& host, Printer& printer) {
  const VersionRecordPtr record = host.module().versionRecord();
  printer.version(*record);
}

void forgetCommand(const std::filesystem::path& directory, Printer& printer,
                   std::string_view title) {
  forgetDocument(directory / listFileName, title);
  printer.done("forgot \"" + std::string(title) + "\"");
}

void clearCommand(const std::filesystem::path& directory, Printer& printer) {
  const std::uint32_t removed = clearDocuments(directory / listFileName);
  printer.done("forgot " + std::to_string(removed) + (removed == 1 ? " document" : " documents"),
               {{"removed", removed}});
}

}  // namespace pelgrin::cli
