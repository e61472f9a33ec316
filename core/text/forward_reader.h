#pragma once
// Reading a content front to back. An edited content's rope is read a chunk
// at a time instead of sought once per read: whole-file passes (wrapping,
// checking a Replace All's edits) read tens of thousands of places in order.
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "core/text/snapshot.h"

namespace quibra::core::content {

class ForwardReader {
 public:
  explicit ForwardReader(const ContentSnapshot& content) {
    if (const auto* b = std::get_if<BytesRepr>(&content.repr))
      piece_ = b->bytes.as_bytes();
    else
      rope_ = &std::get<Rope>(content.repr);
  }

  // The bytes from `at` to the end of the piece that holds it (loaded bytes
  // are one piece); empty at the end. Cheap while `at` stays in the piece
  // last read.
  std::string_view from(uint64_t at) {
    if (at < start_ || at - start_ >= piece_.size()) {
      if (!rope_ || at >= rope_->len()) return {};
      start_ = at;
      piece_ = rope_->chunk_from(at);
    }
    return piece_.substr(at - start_);
  }

  // Bytes [a, b) as a view of the piece last read, when they lie inside it.
  std::optional<std::string_view> held(uint64_t a, uint64_t b) const {
    if (a < start_ || b < a || b > start_ + piece_.size()) return std::nullopt;
    return piece_.substr(a - start_, b - a);
  }

  // Whether the bytes from `at` on are `text`.
  bool holds(uint64_t at, std::string_view text) {
    while (!text.empty()) {
      const std::string_view have = from(at).substr(0, text.size());
      if (have.empty() || !text.starts_with(have)) return false;
      at += have.size();
      text.remove_prefix(have.size());
    }
    return true;
  }

 private:
  const Rope* rope_ = nullptr;
  uint64_t start_ = 0;
  std::string_view piece_;
};

}  // namespace quibra::core::content
