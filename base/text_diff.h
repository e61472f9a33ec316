#pragma once
// Differences inside texts: by characters (Unicode scalar values) or by words
// (maximal runs of whitespace and maximal runs of everything else). Bytes that
// are not valid UTF-8 count as characters of their own, so every token
// boundary is a byte offset into the text and no token splits a character.
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "base/diff.h"

namespace quibra::base::diff {

enum class TextUnit : uint8_t { Chars, Words };

// Where each token starts, then text.size(): token k is [b[k], b[k+1]).
std::vector<size_t> char_bounds(std::string_view text);
std::vector<size_t> word_bounds(std::string_view text);
std::vector<size_t> token_bounds(std::string_view text, TextUnit unit);

struct TextDiff {
  std::vector<DiffOp> ops;  // indices count tokens
  std::vector<size_t> old_bounds;
  std::vector<size_t> new_bounds;
  bool deadline_hit = false;

  // Byte range [first, second) of `len` tokens from `index`.
  std::pair<size_t, size_t> old_bytes(uint64_t index, uint64_t len) const {
    return {old_bounds[index], old_bounds[index + len]};
  }
  std::pair<size_t, size_t> new_bytes(uint64_t index, uint64_t len) const {
    return {new_bounds[index], new_bounds[index + len]};
  }
};

TextDiff diff_text(std::string_view old_text, std::string_view new_text, TextUnit unit,
                   const DiffOptions& options = {});

enum class SliceKind : uint8_t { Equal, Deleted, Inserted };

struct TextSlice {
  SliceKind kind = SliceKind::Equal;
  std::string_view text;  // points into the old text, or the new one for Inserted
  bool operator==(const TextSlice&) const = default;
};

// The ops as slices of the two texts, in order; a replace gives its deleted
// slice, then its inserted one. Joining Equal and Deleted slices gives the old
// text, Equal and Inserted slices the new one.
std::vector<TextSlice> text_slices(const TextDiff& diff, std::string_view old_text,
                                   std::string_view new_text);

}  // namespace quibra::base::diff
