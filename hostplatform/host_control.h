// Controls of our platform layer that only hosts and tests use: failure injection for the host
// allocator, the settings object the application offers, the host's last error, and whether
// the service directory offers its factory registry. Components never include this header.
// Not thread-safe: a host sets these up before it starts components.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace host {

// --- Host allocator ---------------------------------------------------------------------------
// From now on, `successes` more allocations succeed and every later one yields null, until
// stopFailingAllocations(). failAllocationsAfter(0) makes the very next allocation fail.
void failAllocationsAfter(std::uint64_t successes);
void stopFailingAllocations();
struct AllocationStats {
  std::uint64_t allocations = 0;  // successful allocations so far
  std::uint64_t failures = 0;     // allocations that yielded null
  std::uint64_t frees = 0;
  std::uint64_t bytes = 0;  // bytes handed out so far
  std::int64_t liveBlocks() const { return static_cast<std::int64_t>(allocations - frees); }
};
AllocationStats allocationStats();

// --- Settings ---------------------------------------------------------------------------------
// The application offers a settings object whose component data directory is `directory`.
void useSettingsDirectory(const std::string& directory);
// The application offers no settings object at all.
void useNoSettings();

// --- Last error -------------------------------------------------------------------------------
// The last failure of a host service that had no other way to report it (a flush that could
// not write, a file that could not be read). `sequence` grows with every failure recorded.
struct HostError {
  std::string path;
  std::string reason;
  std::uint64_t sequence = 0;
};
std::optional<HostError> lastError();
void recordError(const std::string& path, const std::string& reason);
void clearLastError();

// --- Service directory ------------------------------------------------------------------------
// Whether the directory answers the FactoryRegistry id; on by default.
void offerFactoryRegistry(bool offered);

}  // namespace host
