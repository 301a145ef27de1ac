// Failing system calls: the durable file layer makes every system call through one table
// (hostplatform/services/durable_file.h), and a test changes entries of it to see what a caller
// does when the disk is full or an I/O error strikes. The faults below are the steps at which a
// flush can fail; a test picks those its case reaches. The host errors recorded meanwhile are
// seen through ErrorWatch.
#pragma once

#include <cstdint>
#include <optional>

#include "hostplatform/host_control.h"
#include "hostplatform/services/durable_file.h"

namespace pelgrin::testing {

// One system call made to fail: a name for the test's messages, the change to the table, and
// the errno that the failure then reports.
struct Fault {
  const char* name;
  void (*inject)(host::durable::SystemCalls& calls);
  int code;
};

namespace faults {
extern const Fault lockFileCannotBeMade;    // opening the writers' lock file: EACCES
extern const Fault lockCannotBeTaken;       // flock: ENOLCK
extern const Fault noDescriptorLeft;        // every open: EMFILE
extern const Fault readFails;               // read: EIO
extern const Fault modeCannotBeSet;         // fchmod: EPERM
extern const Fault diskFull;                // write: ENOSPC
extern const Fault shortWriteThenDiskFull;  // one write takes 5 bytes, the next ENOSPC
extern const Fault fsyncFails;              // fsync of anything: EIO
extern const Fault directorySyncFails;      // fsync of a directory: EIO
extern const Fault renameFails;             // rename: EXDEV
}  // namespace faults

// Puts the system-call table back as it found it when it goes.
class SystemCallsGuard {
 public:
  SystemCallsGuard() : saved_(host::durable::systemCalls()) {}
  SystemCallsGuard(const SystemCallsGuard&) = delete;
  SystemCallsGuard& operator=(const SystemCallsGuard&) = delete;
  ~SystemCallsGuard() { host::durable::systemCalls() = saved_; }

 private:
  host::durable::SystemCalls saved_;
};

// A fault in force for as long as this lives.
class InjectedFault : SystemCallsGuard {
 public:
  explicit InjectedFault(const Fault& fault) { fault.inject(host::durable::systemCalls()); }
};

// Tells whether, and what, a host service reported failing since it was made.
class ErrorWatch {
 public:
  const std::optional<host::ServiceFailure>& newError() const { return scope_.firstFailure(); }

 private:
  host::FailureScope scope_;
};

}  // namespace pelgrin::testing
