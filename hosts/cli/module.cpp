// Loading the component library and calling its exports.
#include "hosts/cli/module.h"

#include <dlfcn.h>

#include "hosts/cli/failure.h"
#include "platform/memory.h"

namespace pelgrin::cli {
namespace {

std::string loaderReason() {
  const char* reason = ::dlerror();
  return reason != nullptr ? reason : "unknown reason";
}

}  // namespace

void VersionRecordDeleter::operator()(platform::VersionRecord* record) const noexcept {
  platform::freeMemory(record);
}

Module::Module(const std::string& path) {
  // Deliberately never closed: see the header.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw Failure("cannot load the component library: " + loaderReason());
  init_ = reinterpret_cast<platform::InitFunction>(::dlsym(handle, platform::initFunctionName));
  if (init_ == nullptr) throw Failure("not a component library: " + loaderReason());
  version_ =
      reinterpret_cast<platform::VersionFunction>(::dlsym(handle, platform::versionFunctionName));
  if (version_ == nullptr) throw Failure("not a component library: " + loaderReason());
}

VersionRecordPtr Module::versionRecord() const {
  VersionRecordPtr record(version_());
  if (!record) throw Failure("the component library gave no version record");
  return record;
}

}  // namespace pelgrin::cli
