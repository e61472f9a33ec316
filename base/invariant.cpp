/*
 * Passes a broken invariant to an optional hook, then to stderr, and aborts; the hook sits in an
 * atomic, so one thread may set it while another reads it.
 */
#include "base/invariant.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace quibra::base {
namespace {
std::atomic<InvariantHook> g_hook{nullptr};
}

void set_invariant_hook(InvariantHook hook) { g_hook.store(hook); }

void invariant_failed(std::string_view message, std::source_location where) {
  if (InvariantHook hook = g_hook.load()) hook(message, where);
  std::fprintf(stderr, "invariant: %.*s (%s:%u)\n", static_cast<int>(message.size()), message.data(),
               where.file_name(), static_cast<unsigned>(where.line()));
  std::fflush(stderr);
  std::abort();
}

}  // namespace quibra::base
