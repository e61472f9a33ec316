#include "base/text_diff.h"

#include <algorithm>
#include <array>
#include <cstring>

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

// Gives each distinct word a dense id in order of first sight, as the
// general interner does. Words are mostly short: up to 16 bytes a word is
// held as its length and two loads that cover every byte, so that hashing
// and comparing it are a few instructions inline; longer ones are hashed
// and compared as bytes. The hash is seeded per process, so no text can be
// made to collide on purpose; it decides only where a word is probed for,
// never its id.
class WordTable {
 public:
  explicit WordTable(size_t expected) {
    size_t cap = 16;
    while (cap < 2 * expected) cap *= 2;
    slots_.assign(cap, Slot{});
    mask_ = cap - 1;
    words_.reserve(expected);
  }

  uint32_t intern(std::string_view w) {
    const Key k = key(w);
    const uint64_t h = k.n <= 16 ? fold_multiply(k.lo ^ seed_ ^ 0xA0761D6478BD642Full,
                                                 k.hi ^ (seed_ >> 1) ^ 0xE7037ED1A0B428DBull ^ k.n)
                                 : hash_bytes(w);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.id_plus_one == 0) {
        const auto id = static_cast<uint32_t>(words_.size());
        s = Slot{k, id + 1};
        words_.push_back(w);
        if (words_.size() * 2 > slots_.size()) grow();
        return id;
      }
      if (s.key.n == k.n && s.key.lo == k.lo && s.key.hi == k.hi &&
          (k.n <= 16 || words_[s.id_plus_one - 1] == w))
        return s.id_plus_one - 1;
    }
  }

 private:
  struct Key {
    uint64_t lo = 0, hi = 0;
    uint64_t n = 0;
  };
  struct Slot {
    Key key;
    uint32_t id_plus_one = 0;  // 0: empty
  };

  static uint64_t load(const char* p, size_t n) {
    uint64_t v = 0;
    std::memcpy(&v, p, n);
    return v;
  }
  static uint64_t fold_multiply(uint64_t a, uint64_t b) {
    const unsigned __int128 m = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(m) ^ static_cast<uint64_t>(m >> 64);
  }
  // Equal keys of words up to 16 bytes mean equal words: the loads overlap
  // but leave no byte out. Longer words keep their first and last 8 bytes
  // as a quick test before the bytes are compared.
  static Key key(std::string_view w) {
    const size_t n = w.size();
    Key k;
    k.n = n;
    if (n >= 8) {
      k.lo = load(w.data(), 8);
      k.hi = load(w.data() + n - 8, 8);
    } else if (n >= 4) {
      k.lo = load(w.data(), 4);
      k.hi = load(w.data() + n - 4, 4);
    } else if (n > 0) {
      k.lo = static_cast<unsigned char>(w[0]) | uint64_t{static_cast<unsigned char>(w[n / 2])} << 8 |
             uint64_t{static_cast<unsigned char>(w[n - 1])} << 16;
    }
    return k;
  }
  static uint64_t seed() {
    static const uint64_t s = hash_bytes("word table");
    return s;
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.id_plus_one == 0) continue;
      const std::string_view w = words_[s.id_plus_one - 1];
      const uint64_t h = s.key.n <= 16 ? fold_multiply(s.key.lo ^ seed_ ^ 0xA0761D6478BD642Full,
                                                       s.key.hi ^ (seed_ >> 1) ^ 0xE7037ED1A0B428DBull ^ s.key.n)
                                       : hash_bytes(w);
      size_t i = h & mask_;
      while (slots_[i].id_plus_one != 0) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  uint64_t seed_ = seed();
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  std::vector<std::string_view> words_;
};

std::vector<uint32_t> word_ids(WordTable& table, std::string_view text, const std::vector<size_t>& bounds) {
  std::vector<uint32_t> ids(bounds.size() - 1);
  for (size_t k = 0; k + 1 < bounds.size(); ++k)
    ids[k] = table.intern(text.substr(bounds[k], bounds[k + 1] - bounds[k]));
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

namespace {
// Of each byte: 0 an ASCII character that is not whitespace, 1 ASCII
// whitespace (tab to carriage return, space), 2 the start or rest of a
// longer sequence, decoded to be told.
constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> c{};
  for (size_t b = 0x80; b < 256; ++b) c[b] = 2;
  for (size_t b = 0x09; b <= 0x0D; ++b) c[b] = 1;
  c[0x20] = 1;
  return c;
}();
}  // namespace

std::vector<size_t> word_bounds(std::string_view text) {
  std::vector<size_t> bounds;
  bounds.reserve(std::min<size_t>(text.size(), 4096) / 4 + 2);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  int last = -1;  // whitespace of the previous character, -1 at the start
  for (size_t i = 0; i < n;) {
    int space = kByteClass[p[i]];
    size_t len = 1;
    if (space == 2) {
      const auto [cp, k] = decode(text, i);
      space = is_space(cp) ? 1 : 0;
      len = k;
    }
    if (space != last) bounds.push_back(i);
    last = space;
    i += len;
    // The rest of a run of ASCII of the same kind starts no token.
    while (i < n && kByteClass[p[i]] == space) ++i;
  }
  bounds.push_back(n);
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
    WordTable table(std::max(out.old_bounds.size(), out.new_bounds.size()));
    a = word_ids(table, old_text, out.old_bounds);
    b = word_ids(table, new_text, out.new_bounds);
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
