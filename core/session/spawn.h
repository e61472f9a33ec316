#pragma once
// How the coordinators start their threads and hand work to the shared pool.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "base/pool.h"
#include "base/thread_name.h"

namespace quibra::core::coordinator {

// A thread the coordinator cannot do without: failing to start it is fatal.
template <class F>
std::thread start_or_die(std::string name, std::string_view what, F&& body) {
  try {
    return std::thread([name = std::move(name), body = std::forward<F>(body)]() mutable {
      base::set_current_thread_name(name);
      body();
    });
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(what.size()), what.data(), e.what());
    std::abort();
  }
}

// The pool takes copyable jobs; these own move-only inputs (reply senders,
// syntax trees).
template <class F>
void spawn_owned(F body) {
  auto owned = std::make_shared<F>(std::move(body));
  base::Pool::shared().spawn([owned] { (*owned)(); });
}

}  // namespace quibra::core::coordinator
