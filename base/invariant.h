#pragma once
// A broken invariant is a programming error: say so and stop. Never use this
// for anything that can come from disk, the network or the user.
#include <source_location>
#include <string_view>

namespace quibra::base {
[[noreturn]] void invariant_failed(std::string_view message,
                                   std::source_location where = std::source_location::current());
}

#define QUIBRA_INVARIANT(cond, message)                      \
  do {                                                       \
    if (!(cond)) [[unlikely]] ::quibra::base::invariant_failed(message); \
  } while (0)
