// The seven properties every content answers, as a module-level constant table sorted by name
// (byte order), closed by a row whose name is null. handleOf finds a name by halving the table,
// so the order must hold; the catalog lists the rows in the same order.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "platform/wide_string.h"

namespace pelgrin {

struct PropertyRow {
  const char* name;  // null in the terminating row
  std::uint16_t handle;
  platform::TypeGetter type;
  std::int32_t attributes;
};

namespace handles {
inline constexpr std::uint16_t notFound = 0;
inline constexpr std::uint16_t title = 1;
inline constexpr std::uint16_t hasFolder = 3;
inline constexpr std::uint16_t contentType = 11;
inline constexpr std::uint16_t isFolder = 12;
inline constexpr std::uint16_t hasDocuments = 13;
inline constexpr std::uint16_t isDocument = 14;
inline constexpr std::uint16_t userCommand = 15;
}  // namespace handles

extern const PropertyRow propertyTable[];

// The number of rows before the terminator: 0 until first needed, then 7 for good. Plain data
// without a lock, like all module state.
extern std::int32_t propertyCount;
void countPropertyRowsIfNeeded() noexcept;

// The handle of the row named `name`, or handles::notFound.
std::uint16_t handleOf(const platform::WideString& name);

}  // namespace pelgrin
