#include "base/text_diff.h"

namespace quibra::base::diff {
namespace {

constexpr uint32_t kInvalidBase = 0x110000;  // invalid byte b has id kInvalidBase + b

// Decodes one scalar at s[i]; an invalid sequence yields its first byte alone.
std::pair<uint32_t, size_t> decode(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  size_t len;
  uint32_t cp, min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {kInvalidBase + b0, 1};
  }
  if (i + len > s.size()) return {kInvalidBase + b0, 1};
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {kInvalidBase + b0, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kInvalidBase + b0, 1};
  return {cp, len};
}

bool is_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Token ids: characters are their scalar values; words are interned.
std::vector<uint32_t> char_ids(std::string_view text, const std::vector<size_t>& bounds) {
  std::vector<uint32_t> ids(bounds.size() - 1);
  for (size_t k = 0; k + 1 < bounds.size(); ++k) ids[k] = decode(text, bounds[k]).first;
  return ids;
}

struct TextHash {
  uint64_t operator()(std::string_view s) const { return hash_bytes(s); }
};

std::vector<uint32_t> word_ids(Interner<std::string_view, TextHash>& interner,
                               std::string_view text, const std::vector<size_t>& bounds) {
  std::vector<uint32_t> ids(bounds.size() - 1);
  for (size_t k = 0; k + 1 < bounds.size(); ++k)
    ids[k] = interner.intern(text.substr(bounds[k], bounds[k + 1] - bounds[k]));
  return ids;
}

}  // namespace

std::vector<size_t> char_bounds(std::string_view text) {
  std::vector<size_t> bounds;
  bounds.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size(); i += decode(text, i).second) bounds.push_back(i);
  bounds.push_back(text.size());
  return bounds;
}

std::vector<size_t> word_bounds(std::string_view text) {
  std::vector<size_t> bounds;
  int last = -1;  // whitespace of the previous character, -1 at the start
  for (size_t i = 0; i < text.size();) {
    auto [cp, len] = decode(text, i);
    const int space = is_space(cp) ? 1 : 0;
    if (space != last) bounds.push_back(i);
    last = space;
    i += len;
  }
  bounds.push_back(text.size());
  return bounds;
}

std::vector<size_t> token_bounds(std::string_view text, TextUnit unit) {
  return unit == TextUnit::Chars ? char_bounds(text) : word_bounds(text);
}

TextDiff diff_text(std::string_view old_text, std::string_view new_text, TextUnit unit,
                   const DiffOptions& options) {
  TextDiff out;
  out.old_bounds = token_bounds(old_text, unit);
  out.new_bounds = token_bounds(new_text, unit);
  std::vector<uint32_t> a, b;
  if (unit == TextUnit::Chars) {
    a = char_ids(old_text, out.old_bounds);
    b = char_ids(new_text, out.new_bounds);
  } else {
    Interner<std::string_view, TextHash> interner(
        std::max(out.old_bounds.size(), out.new_bounds.size()));
    a = word_ids(interner, old_text, out.old_bounds);
    b = word_ids(interner, new_text, out.new_bounds);
  }
  DiffResult r = diff_ids(a, b, options);
  out.ops = std::move(r.ops);
  out.deadline_hit = r.deadline_hit;
  return out;
}

std::vector<TextSlice> text_slices(const TextDiff& diff, std::string_view old_text,
                                   std::string_view new_text) {
  std::vector<TextSlice> slices;
  auto old_slice = [&](const DiffOp& op) {
    auto [s, e] = diff.old_bytes(op.old_index, op.old_len);
    return old_text.substr(s, e - s);
  };
  auto new_slice = [&](const DiffOp& op) {
    auto [s, e] = diff.new_bytes(op.new_index, op.new_len);
    return new_text.substr(s, e - s);
  };
  for (const DiffOp& op : diff.ops) {
    switch (op.tag) {
      case OpTag::Equal:
        slices.push_back({SliceKind::Equal, old_slice(op)});
        break;
      case OpTag::Delete:
        slices.push_back({SliceKind::Deleted, old_slice(op)});
        break;
      case OpTag::Insert:
        slices.push_back({SliceKind::Inserted, new_slice(op)});
        break;
      case OpTag::Replace:
        slices.push_back({SliceKind::Deleted, old_slice(op)});
        slices.push_back({SliceKind::Inserted, new_slice(op)});
        break;
    }
  }
  return slices;
}

}  // namespace quibra::base::diff
