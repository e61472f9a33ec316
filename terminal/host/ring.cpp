/*
 * Keeps the tail of a byte stream in a circular buffer and feeds what is pushed out to the mode
 * tracker. push stores first and trims afterwards, so the buffer can briefly hold more than the
 * limit; grow straightens the contents whenever it reallocates. A replay is the tracker's preamble
 * followed by the buffer's runs.
 */
#include "terminal/host/ring.h"

#include <algorithm>
#include <cstring>

namespace quibra::terminal::host {

template <class F>
void Ring::each_run(std::size_t n, F&& f) const {
  // With nothing stored buf_ may still be null, so no run is made.
  if (n == 0) return;
  std::size_t first = std::min(n, cap_ - head_);
  f(std::string_view(buf_.get() + head_, first));
  if (first < n) f(std::string_view(buf_.get(), n - first));
}

void Ring::grow(std::size_t need) {
  if (need <= cap_) return;
  // Doubling, but never past what the limit and this push call for.
  std::size_t cap = std::max(need, cap_ * 2);
  if (limit_ < cap) cap = std::max<std::size_t>(need, static_cast<std::size_t>(limit_));
  std::unique_ptr<char[]> bigger(new char[cap]);
  each_run(size_, [&, at = std::size_t{0}](std::string_view run) mutable {
    std::memcpy(bigger.get() + at, run.data(), run.size());
    at += run.size();
  });
  buf_ = std::move(bigger);
  cap_ = cap;
  head_ = 0;
}

void Ring::push(std::string_view bytes) {
  if (bytes.empty()) return;
  if (limit_ == 0 && size_ == 0) {
    forgotten_.digest(bytes);
    return;
  }
  grow(size_ + bytes.size());
  std::size_t tail = (head_ + size_) % cap_;
  std::size_t first = std::min(bytes.size(), cap_ - tail);
  std::memcpy(buf_.get() + tail, bytes.data(), first);
  if (first < bytes.size()) std::memcpy(buf_.get(), bytes.data() + first, bytes.size() - first);
  size_ += bytes.size();
  if (size_ <= limit_) return;

  const std::size_t excess = size_ - static_cast<std::size_t>(limit_);
  std::size_t cut = excess;
  const std::size_t search_end = std::min(size_, excess + kLineSearch);
  for (std::size_t i = excess; i < search_end; ++i) {
    // memchr over each contiguous part of the window.
    std::size_t pos = (head_ + i) % cap_;
    std::size_t len = std::min(search_end - i, cap_ - pos);
    if (const void* lf = std::memchr(buf_.get() + pos, '\n', len)) {
      // With limit 100 and 110 bytes stored, excess is 10; a line feed at index 40 moves the cut
      // to 41 and leaves 69.
      cut = i + static_cast<std::size_t>(static_cast<const char*>(lf) - (buf_.get() + pos)) + 1;
      break;
    }
    // The loop's own ++i adds the last step, so the search goes on at the wrapped part.
    i += len - 1;
  }
  // Digested before head_ moves, while each_run still starts at the oldest byte.
  each_run(cut, [&](std::string_view run) { forgotten_.digest(run); });
  head_ = (head_ + cut) % cap_;
  size_ -= cut;
}

std::string Ring::replay() const {
  std::string out;
  append_replay(out);
  return out;
}

void Ring::append_replay(std::string& out) const {
  const std::string preamble = forgotten_.preamble();
  out.reserve(out.size() + preamble.size() + size_);
  out.append(preamble);
  each_run(size_, [&](std::string_view run) { out.append(run); });
}

}  // namespace quibra::terminal::host
