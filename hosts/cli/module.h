// The component library as the host loads it at run time: dlopen, then its two exports looked
// up by name. The library stays loaded until the process ends, so no content, factory or
// descriptor of it can ever outlive its code.
#pragma once

#include <memory>
#include <string>

#include "platform/module_exports.h"

namespace pelgrin::cli {

// Frees a VersionRecord back to the host allocator it came from.
struct VersionRecordDeleter {
  void operator()(platform::VersionRecord* record) const noexcept;
};
using VersionRecordPtr = std::unique_ptr<platform::VersionRecord, VersionRecordDeleter>;

class Module {
 public:
  // Loads the library at `path` and finds both exports; throws Failure with the loader's reason
  // when either step fails.
  explicit Module(const std::string& path);

  // Registers the component's factory in the service directory (InitPelgrin).
  void initialize() const { init_(); }
  // A new version record (GetVersionInfo); throws Failure when the library gives none.
  VersionRecordPtr versionRecord() const;

 private:
  platform::InitFunction init_ = nullptr;
  platform::VersionFunction version_ = nullptr;
};

}  // namespace pelgrin::cli
