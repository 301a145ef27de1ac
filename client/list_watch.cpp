// ListWatch: a FileWatch on the list file.
#include <pelgrin/list_watch.h>

#include <pelgrin/names.h>

namespace pelgrin {

Result<ListWatch> ListWatch::start(const std::filesystem::path& directory) {
  // An editor that writes the list in place closes it after writing: a change as any other.
  Result<FileWatch> watch = FileWatch::start(directory / listFileName, {.writesInPlace = true});
  if (!watch) return watch.error();
  return ListWatch(std::move(watch).value());
}

}  // namespace pelgrin
