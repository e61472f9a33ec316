#pragma once
// The host's latest output, up to a byte limit. What leaves the ring is
// parsed for the modes it set, so a replay starts the client in them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <memory>

#include "terminal/host/modes.h"

namespace quibra::terminal::host {

class Ring {
 public:
  // How far past the excess a cut looks for the end of a line.
  static constexpr std::size_t kLineSearch = 4096;

  explicit Ring(std::uint64_t limit) : limit_(limit) {}

  // Adds output; then sheds the oldest bytes beyond the limit, with the rest
  // of the line they end in when that line ends within 4096 bytes.
  void push(std::string_view bytes);
  // The preamble of the forgotten modes, then the ring's bytes.
  std::string replay() const;
  // The same bytes appended to `out`, which grows once.
  void append_replay(std::string& out) const;

  std::size_t size() const { return size_; }
  const Forgotten& forgotten() const { return forgotten_; }

 private:
  void grow(std::size_t need);
  // The ring's first n bytes, as at most two runs.
  template <class F>
  void each_run(std::size_t n, F&& f) const;

  std::uint64_t limit_;
  // A circular buffer: size_ bytes from head_, wrapping at the end.
  // Left uninitialised: every byte is written before it is read.
  std::unique_ptr<char[]> buf_;
  std::size_t cap_ = 0;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
  Forgotten forgotten_;
};

}  // namespace quibra::terminal::host
