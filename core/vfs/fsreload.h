#pragma once
// The one serial thread, "quibra-fsreload", on which the git and ZIP
// providers' watches reload and report. Their handlers only post here, so a
// slow re-read never holds up the inotify reader (nor lets the kernel's
// queue overflow) and local watches keep flowing.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quibra::core::fsreload {

// One watch's place in the queue: while a refresh of it is queued and not
// yet started, posting it again adds nothing, since a refresh re-reads
// everything anyway.
struct Ticket {
  std::string label;  // what the refresh is of (for tests and logs)
  std::atomic<bool> queued{false};
};

// Queues `task` unless `ticket` is queued already. The ticket's flag drops
// just before the task starts, so a change seen while it runs queues it again.
// Without a thread (the system refused one) the task runs on the caller's.
void post(const std::shared_ptr<Ticket>& ticket, std::function<void()> task);

#ifndef NDEBUG
namespace testing {
// While held the thread starts no task; the queue fills and merges.
void hold(bool held);
// Waits until `n` tasks are queued; false when `patience_ms` passed first.
bool wait_queued(std::size_t n, int patience_ms);
// Moves the first queued task of `label` to the front; false when none.
bool move_to_front(std::string_view label);
// Tasks finished since the process started.
uint64_t finished();
// Waits until `n` tasks have finished in all; false when `patience_ms` passed first.
bool wait_finished(uint64_t n, int patience_ms);
}  // namespace testing
#endif

}  // namespace quibra::core::fsreload
