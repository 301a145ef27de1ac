// The host's commands, one function each, behind the command-line parser. Those that need the
// component share a Host: the library loaded and initialized, the list directory offered to it
// as the application's settings. Every function prints its reply through a Printer and throws
// Failure for exit status 1.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

#include "hosts/cli/contents.h"
#include "hosts/cli/module.h"
#include "hosts/cli/output.h"

namespace pelgrin::cli {

class Host {
 public:
  // Loads the component library (see libraryPath), offers `directory` as the component data
  // directory and registers the component. Throws Failure when the library cannot be loaded.
  explicit Host(std::filesystem::path directory);

  const Module& module() const noexcept { return module_; }
  std::filesystem::path listFile() const;

  // A new content bound to `url`. The first content alive reads the list file; a failure to
  // read it is reported as "cannot VERB PATH: REASON", so nothing is shown or written from a
  // list that was never read.
  Content bind(std::string_view url, std::string_view verb = "read") const;
  // Records a document through the folder's "appendEntry"; a failure to write the list file
  // (which the component cannot report) is found as the host's last error.
  void record(const Content& folder, std::string_view title, std::string_view command) const;

 private:
  std::filesystem::path directory_;
  Module module_;
};

void listCommand(const Host& host, Printer& printer);
void addCommand(const Host& host, Printer& printer, std::string_view title,
                std::string_view command);
void showCommand(const Host& host, Printer& printer, std::string_view url);
void catalogCommand(const Host& host, Printer& printer);
void commandsCommand(const Host& host, Printer& printer);
void versionCommand(const Host& host, Printer& printer);
// These two need no component: see list_file.h.
void forgetCommand(const std::filesystem::path& directory, Printer& printer,
                   std::string_view title);
void clearCommand(const std::filesystem::path& directory, Printer& printer);

// Reads shell commands from `in` until "quit" or the end of input, replying on `out` (one JSON
// document per line with `json`) and writing error lines to `err`.
void shellCommand(const Host& host, std::istream& in, std::ostream& out, std::ostream& err,
                  bool json);

}  // namespace pelgrin::cli
