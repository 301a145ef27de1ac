// How a call of the host client library turns what went wrong into its Result: every exception
// comes back as the call's error, with its own reason, and none escapes.
#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

#include "client/calls.h"

namespace pelgrin {
namespace {

TEST(RunCall, EveryExceptionIsTheCallsErrorWithItsOwnReason) {
  const auto failing = [](auto thrown) { return client::runCall([&]() -> int { throw thrown; }); };
  const Result<int> known = failing(Failure(Error{ErrorKind::noSuchEntry, "/l", "none"}));
  EXPECT_EQ(known.error().kind, ErrorKind::noSuchEntry);
  EXPECT_EQ(failing(std::bad_alloc()).error().kind, ErrorKind::outOfMemory);

  const Result<int> file = failing(std::filesystem::filesystem_error(
      "x", "/some/file", std::make_error_code(std::errc::permission_denied)));
  EXPECT_EQ(file.error().kind, ErrorKind::fileUnusable);
  EXPECT_EQ(file.error().path, "/some/file");
  EXPECT_EQ(file.error().reason, std::make_error_code(std::errc::permission_denied).message());

  const Result<int> other = failing(std::runtime_error("the disk caught fire"));
  EXPECT_EQ(other.error().kind, ErrorKind::componentFailed);
  EXPECT_EQ(other.error().reason, "unexpected failure: the disk caught fire");

  const Result<int> unknown = failing(42);
  EXPECT_EQ(unknown.error().kind, ErrorKind::componentFailed);
  EXPECT_EQ(unknown.error().reason, "an unexpected failure of an unknown kind");
}

}  // namespace
}  // namespace pelgrin
