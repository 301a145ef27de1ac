// A host of the recent documents list in a few lines, through the host client library: it
// records two documents in the list of the directory it is given (made when missing), else in
// a list of its own in the temporary directory, never the user's, and prints the list, newest
// first. Build it against an installed Pelgrin with find_package(Pelgrin) and Pelgrin::host, or
// with `pkg-config --cflags --libs pelgrin`.
#include <pelgrin/locations.h>
#include <pelgrin/recent_list.h>
#include <pelgrin/standard_streams.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

namespace {

int fail(const pelgrin::Error& error) {
  std::cerr << "recent_documents: " << error.message() << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened, so that nothing we print lands in a file.
  if (const pelgrin::Result<void> streams = pelgrin::openStandardStreams(); !streams) return 1;

  std::error_code error;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) temporary = "/tmp";
  const std::filesystem::path given =
      argc > 1 ? std::filesystem::path(argv[1]) : temporary / "pelgrin-example";
  // Made when missing; when it cannot be, listDirectory says why.
  std::filesystem::create_directories(given, error);
  const pelgrin::Result<std::filesystem::path> directory = pelgrin::listDirectory(given);
  if (!directory) return fail(directory.error());

  // The component library is found beside libpelgrin-host unless $PELGRIN_LIBRARY names it.
  pelgrin::Result<pelgrin::RecentList> list = pelgrin::RecentList::open({*directory, {}});
  if (!list) return fail(list.error());

  const pelgrin::Document documents[] = {
      {"Quarterly report", "file:///home/ada/reports/q3.odt"},
      {"Release notes", "https://example.org/release-notes.html"},
  };
  for (const pelgrin::Document& document : documents) {
    const pelgrin::Result<void> recorded = list->record(document.title, document.command);
    if (!recorded) return fail(recorded.error());
  }

  const pelgrin::Result<std::vector<pelgrin::ListEntry>> entries = list->entries();
  if (!entries) return fail(entries.error());
  for (const pelgrin::ListEntry& entry : *entries) {
    std::cout << entry.position << "  " << entry.title << "  " << entry.command << "  "
              << entry.contentType << '\n';
  }
  return 0;
}
