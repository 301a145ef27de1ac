// SystemCallCount: counts, for as long as it lives, the calls made through the durable file
// layer's table of system calls (durable_file.h), which every file system call of reading and
// writing a ConfigFile goes through. For tests and benchmarks that hold the layer to a number of
// calls; one count at a time, on one thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hostplatform/services/durable_file.h"

namespace host::durable {

class SystemCallCount {
 public:
  SystemCallCount() : saved_(systemCalls()) {
    forwarded = saved_;
    for (Kind& kind : kinds) kind.calls = 0;
    SystemCalls& table = systemCalls();
    countThrough<0, &SystemCalls::open>(table);
    countThrough<1, &SystemCalls::read>(table);
    countThrough<2, &SystemCalls::write>(table);
    countThrough<3, &SystemCalls::fstat>(table);
    countThrough<4, &SystemCalls::fchmod>(table);
    countThrough<5, &SystemCalls::fsync>(table);
    countThrough<6, &SystemCalls::close>(table);
    countThrough<7, &SystemCalls::lstat>(table);
    countThrough<8, &SystemCalls::readlink>(table);
    countThrough<9, &SystemCalls::rename>(table);
    countThrough<10, &SystemCalls::unlink>(table);
    countThrough<11, &SystemCalls::stat>(table);
    countThrough<12, &SystemCalls::flock>(table);
    static_assert(sizeof(SystemCalls) == std::tuple_size_v<decltype(kinds)> * sizeof(void (*)()),
                  "every entry of the table is counted");
  }
  SystemCallCount(const SystemCallCount&) = delete;
  SystemCallCount& operator=(const SystemCallCount&) = delete;
  ~SystemCallCount() { systemCalls() = saved_; }

  std::uint64_t total() const noexcept {
    std::uint64_t sum = 0;
    for (const Kind& kind : kinds) sum += kind.calls;
    return sum;
  }

  // The calls of each kind that was called, by name ("open", "fsync", ...).
  std::vector<std::pair<std::string, std::uint64_t>> byKind() const {
    std::vector<std::pair<std::string, std::uint64_t>> made;
    for (const Kind& kind : kinds) {
      if (kind.calls != 0) made.emplace_back(kind.name, kind.calls);
    }
    return made;
  }

 private:
  struct Kind {
    const char* name;
    std::uint64_t calls;
  };

  // What the counting entries call on to, and the counts.
  static inline SystemCalls forwarded{};
  static inline std::array<Kind, 13> kinds = {{{"open", 0},
                                               {"read", 0},
                                               {"write", 0},
                                               {"fstat", 0},
                                               {"fchmod", 0},
                                               {"fsync", 0},
                                               {"close", 0},
                                               {"lstat", 0},
                                               {"readlink", 0},
                                               {"rename", 0},
                                               {"unlink", 0},
                                               {"stat", 0},
                                               {"flock", 0}}};

  // An entry that counts a call of kind `kind` and makes it through `forwarded`.
  template <std::size_t kind, auto member, class Result, class... Args>
  static Result (*countingEntry(Result (*)(Args...)))(Args...) {
    return [](Args... args) -> Result {
      ++kinds[kind].calls;
      return (forwarded.*member)(args...);
    };
  }

  template <std::size_t kind, auto member>
  static void countThrough(SystemCalls& table) {
    table.*member = countingEntry<kind, member>(table.*member);
  }

  SystemCalls saved_;
};

}  // namespace host::durable
