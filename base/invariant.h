#pragma once
// A broken invariant is a programming error: say so and stop. Never use this
// for anything that can come from disk, the network or the user.
#include <source_location>
#include <string_view>

namespace quibra::base {
[[noreturn]] void invariant_failed(std::string_view message,
                                   std::source_location where = std::source_location::current());

// Called with a broken invariant before its report and the abort (the crash
// log). Set once at start-up; none by default.
using InvariantHook = void (*)(std::string_view message, std::source_location where);
void set_invariant_hook(InvariantHook hook);
}

#define QUIBRA_INVARIANT(cond, message)                      \
  do {                                                       \
    if (!(cond)) [[unlikely]] ::quibra::base::invariant_failed(message); \
  } while (0)
