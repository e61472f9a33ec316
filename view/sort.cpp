#include "view/sort.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <string>

#include "base/utf8.h"

namespace quibra::view::sort {

namespace {

using core::model::FileAlign;
using core::model::FolderAlign;
using core::model::SideId;

constexpr char32_t kReplacement = 0xFFFD;

inline bool is_ascii(unsigned char c) { return c < 0x80; }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline unsigned char fold_ascii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
inline bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }

// One character at `p`; a byte that starts no valid sequence is U+FFFD of
// length 1.
inline char32_t decode(std::string_view s, size_t p, size_t& len) {
  const auto* b = reinterpret_cast<const unsigned char*>(s.data()) + p;
  const size_t left = s.size() - p;
  const unsigned char c = b[0];
  len = 1;
  if (c < 0x80) return c;
  if (c >= 0xC2 && c <= 0xDF) {
    if (left >= 2 && is_cont(b[1])) {
      len = 2;
      return char32_t(c & 0x1F) << 6 | (b[1] & 0x3F);
    }
    return kReplacement;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3) return kReplacement;
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    if (b[1] < lo || b[1] > hi || !is_cont(b[2])) return kReplacement;
    len = 3;
    return char32_t(c & 0x0F) << 12 | char32_t(b[1] & 0x3F) << 6 | (b[2] & 0x3F);
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4) return kReplacement;
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    if (b[1] < lo || b[1] > hi || !is_cont(b[2]) || !is_cont(b[3])) return kReplacement;
    len = 4;
    return char32_t(c & 0x07) << 18 | char32_t(b[1] & 0x3F) << 12 | char32_t(b[2] & 0x3F) << 6 | (b[3] & 0x3F);
  }
  return kReplacement;
}

// The characters of a text with each replaced by its full lowercase mapping
// (root locale), mapped one character at a time into a stack buffer.
class FoldedChars {
 public:
  FoldedChars(std::string_view s, size_t pos) : s_(s), pos_(pos) {}

  bool next(char32_t& out) {
    if (k_ < n_) {
      out = buf_[k_++];
      return true;
    }
    if (pos_ >= s_.size()) return false;
    size_t len;
    const char32_t cp = decode(s_, pos_, len);
    pos_ += len;
    if (cp < 0x80) {
      out = fold_ascii(static_cast<unsigned char>(cp));
      return true;
    }
    UChar src[2];
    int32_t src_len = 0;
    U16_APPEND_UNSAFE(src, src_len, cp);
    UChar dst[kMapped];
    UErrorCode err = U_ZERO_ERROR;
    // "" is the root locale; NULL would take the process locale.
    const int32_t m = u_strToLower(dst, kMapped, src, src_len, "", &err);
    if (U_FAILURE(err) || m <= 0 || m > kMapped) {
      out = cp;
      return true;
    }
    n_ = 0;
    k_ = 0;
    for (int32_t i = 0; i < m && n_ < kMapped;) {
      UChar32 c;
      U16_NEXT(dst, i, m, c);
      buf_[n_++] = static_cast<char32_t>(c);
    }
    out = buf_[k_++];
    return true;
  }

 private:
  static constexpr int32_t kMapped = 8;
  std::string_view s_;
  size_t pos_;
  char32_t buf_[kMapped];
  int32_t n_ = 0;
  int32_t k_ = 0;
};

std::strong_ordering compare_folded(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  for (; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (!is_ascii(x) || !is_ascii(y)) break;
    const auto fx = fold_ascii(x), fy = fold_ascii(y);
    if (fx != fy) return fx <=> fy;
  }
  if (i == n) return a.size() <=> b.size();
  FoldedChars ca(a, i), cb(b, i);
  for (;;) {
    char32_t x, y;
    const bool hx = ca.next(x), hy = cb.next(y);
    if (!hx || !hy) return hx <=> hy;
    if (x != y) return x <=> y;
  }
}

inline char32_t lower_first(char32_t cp, bool fold) {
  if (!fold) return cp;
  if (cp < 0x80) return fold_ascii(static_cast<unsigned char>(cp));
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp)));
}

std::strong_ordering compare_natural(std::string_view a, std::string_view b, bool fold) {
  const auto* pa = reinterpret_cast<const unsigned char*>(a.data());
  const auto* pb = reinterpret_cast<const unsigned char*>(b.data());
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const unsigned char x = pa[i], y = pb[j];
    if (is_digit(x) && is_digit(y)) {
      size_t ie = i, je = j;
      while (ie < a.size() && is_digit(pa[ie])) ++ie;
      while (je < b.size() && is_digit(pb[je])) ++je;
      size_t iz = i, jz = j;
      while (iz < ie && pa[iz] == '0') ++iz;
      while (jz < je && pb[jz] == '0') ++jz;
      if (ie - iz != je - jz) return (ie - iz) <=> (je - jz);
      for (size_t k = 0; k < ie - iz; ++k) {
        if (pa[iz + k] != pb[jz + k]) return pa[iz + k] <=> pb[jz + k];
      }
      if (ie - i != je - j) return (ie - i) <=> (je - j);
      i = ie;
      j = je;
    } else if (!is_ascii(x) || !is_ascii(y)) {
      size_t la, lb;
      const char32_t cx = lower_first(decode(a, i, la), fold);
      const char32_t cy = lower_first(decode(b, j, lb), fold);
      if (cx != cy) return cx <=> cy;
      i += la;
      j += lb;
    } else {
      const unsigned char fx = fold ? fold_ascii(x) : x, fy = fold ? fold_ascii(y) : y;
      if (fx != fy) return fx <=> fy;
      ++i;
      ++j;
    }
  }
  return (a.size() - i) <=> (b.size() - j);
}

inline std::strong_ordering reverse(std::strong_ordering o) { return 0 <=> o; }

// What a key reads of one child or child pair.
struct Facts {
  std::string_view name;
  uint64_t size = 0;
  Timestamp modified;
  bool folder = false;
};

// Compares names and extensions by decoding them as it goes.
struct DecodedNames {
  const SortConfig& c;
  std::strong_ordering names(const Facts& a, const Facts& b) const {
    return SortConfig::compare_names(c.natural_numbers, c.case_insensitive, a.name, b.name);
  }
  std::strong_ordering extensions(const Facts& a, const Facts& b) const {
    return SortConfig::compare_names(c.natural_numbers, c.case_insensitive,
                                     a.folder ? std::string_view() : extension_of(a.name),
                                     b.folder ? std::string_view() : extension_of(b.name));
  }
};

template <class Names>
std::strong_ordering compare_facts(const SortConfig& c, const Facts& a, const Facts& b, const Names& by) {
  if (a.folder != b.folder) {
    if (c.grouping == SortGrouping::FoldersFirst) return a.folder ? std::strong_ordering::less : std::strong_ordering::greater;
    if (c.grouping == SortGrouping::FilesFirst) return a.folder ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  std::strong_ordering o = std::strong_ordering::equal;
  switch (c.key) {
    case SortKey::Name:
      break;
    case SortKey::Size:
      o = a.size <=> b.size;
      break;
    case SortKey::Modified:
      o = a.modified <=> b.modified;
      break;
    case SortKey::Extension:
      o = by.extensions(a, b);
      break;
  }
  if (o == 0) o = by.names(a, b);
  return c.ascending ? o : reverse(o);
}

std::strong_ordering compare_facts(const SortConfig& c, const Facts& a, const Facts& b) {
  return compare_facts(c, a, b, DecodedNames{c});
}

// ---- Sort keys: bytes whose plain order is a mode's name order, built once
// per child before a sort so that its comparisons are byte compares.
//
// Every mode compares characters by code point, and UTF-8 keeps code point
// order, so the key holds the (folded) characters re-encoded; a byte that
// starts no valid sequence becomes U+FFFD. In natural mode a digit run
// becomes '0' (which meets any other character as every digit does), its
// count of digits after the leading zeros, those digits and its whole
// length; a count is one byte below 255, else 255 and 32 bits big-endian.

void put_count(std::string& out, size_t n) {
  if (n < 255) {
    out.push_back(static_cast<char>(n));
    return;
  }
  out.push_back(static_cast<char>(255));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(uint32_t(n) >> shift));
}

void append_key(std::string& out, std::string_view s, bool natural, bool fold) {
  if (!natural && !fold) {
    out += s;
    return;
  }
  if (!natural) {
    FoldedChars chars(s, 0);
    for (char32_t c; chars.next(c);) base::append_utf8(out, c);
    return;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size();) {
    if (is_digit(p[i])) {
      size_t e = i, z = i;
      while (e < s.size() && is_digit(p[e])) ++e;
      while (z < e && p[z] == '0') ++z;
      out.push_back('0');
      put_count(out, e - z);
      out.append(s.substr(z, e - z));
      put_count(out, e - i);
      i = e;
    } else if (!is_ascii(p[i])) {
      size_t len;
      base::append_utf8(out, lower_first(decode(s, i, len), fold));
      i += len;
    } else {
      out.push_back(static_cast<char>(fold ? fold_ascii(p[i]) : p[i]));
      ++i;
    }
  }
}

// A key with its first sixteen bytes as two numbers, zero-padded: heads
// that differ order as the keys do, so most comparisons read no key bytes.
// (Names share long stems: "report 12", "report 7 (copy)".)
struct Key {
  uint64_t head[2] = {0, 0};
  uint32_t at = 0;
  uint32_t len = 0;
};

Key key_in(const std::string& arena, size_t at) {
  Key k;
  k.at = static_cast<uint32_t>(at);
  k.len = static_cast<uint32_t>(arena.size() - at);
  for (size_t i = 0; i < 16; ++i)
    k.head[i / 8] = k.head[i / 8] << 8 | (i < k.len ? static_cast<unsigned char>(arena[at + i]) : 0u);
  return k;
}

template <class Id>
struct Keyed {
  Facts facts;
  Key name;
  Key extension;
  Id id;
};

struct KeyedCompare {
  const std::string& arena;
  std::strong_ordering names(const auto& a, const auto& b) const { return compare(a.name, b.name); }
  std::strong_ordering extensions(const auto& a, const auto& b) const { return compare(a.extension, b.extension); }
  std::strong_ordering compare(const Key& a, const Key& b) const {
    if (a.head[0] != b.head[0]) return a.head[0] <=> b.head[0];
    if (a.head[1] != b.head[1]) return a.head[1] <=> b.head[1];
    if (a.len <= 16 || b.len <= 16) return a.len <=> b.len;
    const std::string_view all(arena);
    return all.substr(a.at + 16, a.len - 16).compare(all.substr(b.at + 16, b.len - 16)) <=> 0;
  }
};

template <class Names, class Item>
std::strong_ordering compare_keyed(const SortConfig& c, const Item& a, const Item& b, const Names& by) {
  // compare_facts with the names read from the keys.
  struct Adapter {
    const Names& by;
    const Item& a;
    const Item& b;
    std::strong_ordering names(const Facts&, const Facts&) const { return by.names(a, b); }
    std::strong_ordering extensions(const Facts&, const Facts&) const { return by.extensions(a, b); }
  };
  return compare_facts(c, a.facts, b.facts, Adapter{by, a, b});
}

Facts side_facts(const SessionSide& side, FileOrFolderId id) {
  if (const auto* folder = std::get_if<FolderId>(&id.value)) {
    const auto& f = side.folder(*folder);
    return {f.name, f.total_size.value_or(0), f.modified, true};
  }
  const auto& f = side.file(std::get<FileId>(id.value));
  return {f.name, f.size.value_or(0), f.modified, false};
}

struct Values {
  std::string_view name;
  uint64_t size;
  Timestamp modified;
};

// The left item's name, else the right's; the larger size and the later
// time of the sides present. The first side present sets the values, so a
// lone side's time stands even before the epoch.
// With `name_only` (the keys by name and extension read nothing else) the
// second side is not read at all: in a large folder every record read is a
// cache miss.
template <class Align, class Lookup>
Facts pair_facts(const Session& session, const Align& a, bool folder, Lookup lookup, bool name_only = false) {
  Facts f;
  f.folder = folder;
  bool first = true;
  for (uint32_t s = 0; s < 2; ++s) {
    if (!a.sides[s]) continue;
    const auto [name, size, modified] = lookup(session.side(SideId(s)), *a.sides[s]);
    if (first) {
      f.name = name;
      f.size = size;
      f.modified = modified;
      first = false;
      if (name_only) break;
    } else {
      f.size = std::max(f.size, size);
      f.modified = std::max(f.modified, modified);
    }
  }
  return f;
}

Facts folder_pair_facts(const Session& session, const FolderAlign& a, bool name_only = false) {
  return pair_facts(
      session, a, true,
      [](const SessionSide& side, FolderId id) {
        const auto& r = side.folder(id);
        return Values{r.name, r.total_size.value_or(0), r.modified};
      },
      name_only);
}

Facts file_pair_facts(const Session& session, const FileAlign& a, bool name_only = false) {
  return pair_facts(
      session, a, false,
      [](const SessionSide& side, FileId id) {
        const auto& r = side.file(id);
        return Values{r.name, r.size.value_or(0), r.modified};
      },
      name_only);
}

Facts align_facts(const Session& session, AlignId id) {
  if (const auto* folder = std::get_if<FolderAlignId>(&id.value))
    return folder_pair_facts(session, session.folder_align(*folder));
  if (const auto* file = std::get_if<FileAlignId>(&id.value)) return file_pair_facts(session, session.file_align(*file));
  return {};
}

// Sorts with the names turned into keys first: the comparisons then compare
// bytes, mostly eight at a time, instead of decoding names that lie all
// over the heap. The order is the one `compare_facts` gives.
template <class Id>
std::vector<Id> sort_stably(const SortConfig& c, std::vector<std::pair<Facts, Id>>& items, uint64_t& comparisons) {
  std::vector<Id> out;
  out.reserve(items.size());
  if (items.size() < 2) {
    for (const auto& item : items) out.push_back(item.second);
    return out;
  }
  size_t bytes = 0;
  for (const auto& item : items) bytes += item.first.name.size();
  std::string arena;
  arena.reserve(bytes + bytes / 2 + 16);
  const KeyedCompare by{arena};
  if (c.key == SortKey::Name) {
    // By name nothing but the group and the key counts: a small record
    // moves less memory through the merges.
    struct Named {
      Key name;
      Id id;
      bool folder;
    };
    std::vector<Named> named;
    named.reserve(items.size());
    for (const auto& [facts, id] : items) {
      const size_t at = arena.size();
      append_key(arena, facts.name, c.natural_numbers, c.case_insensitive);
      named.push_back(Named{key_in(arena, at), id, facts.folder});
    }
    std::stable_sort(named.begin(), named.end(), [&](const Named& x, const Named& y) {
      ++comparisons;
      if (x.folder != y.folder && c.grouping != SortGrouping::Interleaved)
        return x.folder == (c.grouping == SortGrouping::FoldersFirst);
      const auto o = by.compare(x.name, y.name);
      return c.ascending ? o < 0 : o > 0;
    });
    for (const auto& k : named) out.push_back(k.id);
    return out;
  }
  std::vector<Keyed<Id>> keyed;
  keyed.reserve(items.size());
  const bool by_extension = c.key == SortKey::Extension;
  for (const auto& [facts, id] : items) {
    Keyed<Id> k{facts, {}, {}, id};
    size_t at = arena.size();
    append_key(arena, facts.name, c.natural_numbers, c.case_insensitive);
    k.name = key_in(arena, at);
    if (by_extension) {
      at = arena.size();
      if (!facts.folder) append_key(arena, extension_of(facts.name), c.natural_numbers, c.case_insensitive);
      k.extension = key_in(arena, at);
    }
    keyed.push_back(k);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed<Id>& x, const Keyed<Id>& y) {
    ++comparisons;
    return compare_keyed(c, x, y, by) < 0;
  });
  for (const auto& k : keyed) out.push_back(k.id);
  return out;
}

}  // namespace

std::string_view extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

std::strong_ordering SortConfig::compare_names(bool natural_numbers, bool case_insensitive, std::string_view a,
                                               std::string_view b) {
  if (natural_numbers) return compare_natural(a, b, case_insensitive);
  if (case_insensitive) return compare_folded(a, b);
  return a.compare(b) <=> 0;
}

std::strong_ordering SortConfig::compare(const SessionSide& side, FileOrFolderId a, FileOrFolderId b) const {
  return compare_facts(*this, side_facts(side, a), side_facts(side, b));
}

std::vector<FileOrFolderId> SortConfig::sort_children(const SessionSide& side, std::span<const FolderId> folders,
                                                      std::span<const FileId> files, uint64_t& comparisons) const {
  std::vector<std::pair<Facts, FileOrFolderId>> items;
  items.reserve(folders.size() + files.size());
  for (FolderId f : folders) items.emplace_back(Facts{}, FileOrFolderId{f});
  for (FileId f : files) items.emplace_back(Facts{}, FileOrFolderId{f});
  for (auto& item : items) item.first = side_facts(side, item.second);
  return sort_stably<FileOrFolderId>(*this, items, comparisons);
}

std::strong_ordering SortConfig::compare_aligns(const Session& session, AlignId a, AlignId b) const {
  return compare_facts(*this, align_facts(session, a), align_facts(session, b));
}

std::vector<AlignId> SortConfig::sort_align_children(const Session& session, std::span<const FolderAlignId> folders,
                                                     std::span<const FileAlignId> files, uint64_t& comparisons) const {
  std::vector<std::pair<Facts, AlignId>> items;
  items.reserve(folders.size() + files.size());
  const bool name_only = key == SortKey::Name || key == SortKey::Extension;
  for (FolderAlignId f : folders)
    items.emplace_back(folder_pair_facts(session, session.folder_align(f), name_only), AlignId::folder(f));
  for (FileAlignId f : files)
    items.emplace_back(file_pair_facts(session, session.file_align(f), name_only), AlignId::file(f));
  return sort_stably<AlignId>(*this, items, comparisons);
}

std::string_view align_name(const Session& session, AlignId id) { return align_facts(session, id).name; }
uint64_t align_size(const Session& session, AlignId id) { return align_facts(session, id).size; }
Timestamp align_lastmod(const Session& session, AlignId id) { return align_facts(session, id).modified; }

}  // namespace quibra::view::sort
