#pragma once
// Thread names. Linux keeps 15 bytes of a thread's name, so the OS gets a
// shortened form while logs and crash reports use the full name.
#include <cerrno>
#include <cstddef>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "base/io_error.h"

namespace quibra::base {

inline constexpr std::size_t kOsThreadNameMax = 15;

// The name handed to the OS: the first 15 bytes, cut back to a UTF-8
// character boundary.
std::string os_thread_name(std::string_view full);

// Names the calling thread: the full name for current_thread_name(), the
// short form for the OS (ps, gdb, /proc).
void set_current_thread_name(std::string_view full);
// As above with a short form of one's own for the OS, where cutting the full
// name would lose what tells threads apart (cut again past 15 bytes).
void set_current_thread_name(std::string_view full, std::string_view os);

// The full name given to this thread, or none ("<unnamed>" in reports).
std::optional<std::string> current_thread_name();
// The same without a copy, for a signal handler: null when unnamed.
const char* current_thread_name_c() noexcept;

// Gives the calling thread an alternate signal stack of its own, kept until
// the thread ends, so a fatal signal from a stack overflow still has room to
// be reported. Naming a thread does this too; a second call does nothing.
void ensure_signal_stack() noexcept;

// Starts a thread that names itself first. Thread creation can fail when the
// system is out of resources; the error carries the system's text.
template <class F>
IoResult<std::jthread> start_thread(std::string name, F&& body) {
  try {
    return std::jthread([name = std::move(name), body = std::forward<F>(body)]() mutable {
      // A name is worth no failure: out of memory, the thread runs unnamed.
      try {
        set_current_thread_name(name);
      } catch (const std::bad_alloc&) {
      }
      body();
    });
  } catch (const std::system_error& e) {
    return std::unexpected(IoError{kind_of_errno(e.code().value()), errno_text(e.code().value())});
  } catch (const std::bad_alloc&) {
    return std::unexpected(IoError{kind_of_errno(ENOMEM), errno_text(ENOMEM)});
  }
}

}  // namespace quibra::base
