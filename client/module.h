// The component library as a host loads it at run time: dlopen, then its two exports found by
// name. A library once loaded stays loaded until the process ends, so no content, factory or
// descriptor of it can ever outlive its code.
#pragma once

#include <filesystem>

#include "platform/module_exports.h"

namespace pelgrin::client {

struct ModuleExports {
  platform::InitFunction init = nullptr;
  platform::VersionFunction version = nullptr;
};

// Loads the shared library at `path` for good, or throws Failure (moduleUnusable) with the
// loader's reason.
void* openLibrary(const std::filesystem::path& path);

// Loads the library at `path` and finds both exports; throws Failure (moduleUnusable) with the
// loader's reason when either step fails.
ModuleExports loadModule(const std::filesystem::path& path);

}  // namespace pelgrin::client
