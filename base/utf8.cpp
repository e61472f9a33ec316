/*
 * Validates and repairs UTF-8, encodes code points, and escapes controls and invisible characters
 * for display. One scanner decides what a valid sequence is; validation, repair and escaping all
 * advance by the length it reports, so they agree on where a character ends.
 */
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace quibra::base {
namespace {

// Length of the valid sequence starting at s[i], or 0 with `bad` set to the
// number of bytes forming the maximal invalid subpart.
size_t valid_sequence(std::string_view s, size_t i, size_t& bad) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c = b(i);
  if (c < 0x80) return 1;
  size_t need;
  // Only the second byte has narrower limits: E0 and F0 raise the lower one against overlong
  // forms, ED lowers the upper one to shut out surrogates, and F4 does so to stop at U+10FFFF.
  uint8_t lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) break;
    uint8_t t = b(i + k);
    uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (t < l || t > h) break;
  }
  if (k == need + 1) return need + 1;
  // The first k bytes were acceptable. E2 82 at the end of the text gives 2, while ED A0 80 gives
  // 1, as A0 already breaks the limit.
  bad = k;
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    // Text is mostly ASCII: eight such bytes are passed at once.
    while (i + 8 <= s.size()) {
      uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    // Short names and the bytes before a non-ASCII one: a call per byte
    // costs more than the check.
    while (i < s.size() && static_cast<uint8_t>(s[i]) < 0x80) ++i;
    if (i == s.size()) break;
    size_t bad = 0;
    size_t n = valid_sequence(s, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_valid_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size();) {
    size_t bad = 0;
    size_t n = valid_sequence(s, i, bad);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      // bad is at least 1 here, so the loop moves on, and a truncated sequence costs one U+FFFD,
      // not one per byte.
      i += bad;
    }
  }
  return out;
}

size_t utf8_sequence_length(std::string_view s) {
  if (s.empty()) return 0;
  size_t bad = 0;
  return valid_sequence(s, 0, bad);
}

// The size of cp alone picks the length; surrogates and values above U+10FFFF are not refused, so
// callers must pass valid code points. U+20AC gives E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

namespace {

// A byte to escape at `i`, and how many bytes the unit there covers.
size_t unsafe_unit(std::string_view b, size_t i, bool& unsafe) {
  auto c = static_cast<unsigned char>(b[i]);
  if (c < 0x80) {
    unsafe = c < 0x20 || c == 0x7F;
    return 1;
  }
  size_t n = utf8_sequence_length(b.substr(i));
  if (n == 0) {
    unsafe = true;
    return 1;
  }
  unsafe = n == 2 && c == 0xC2 && static_cast<unsigned char>(b[i + 1]) < 0xA0;  // C1
  if (n == 3 && c == 0xE2) {
    // Characters that reorder or hide the text around them: line and
    // paragraph separators, the zero-width space, bidirectional controls.
    const auto c1 = static_cast<unsigned char>(b[i + 1]), c2 = static_cast<unsigned char>(b[i + 2]);
    // These are U+200B, U+2028 to U+202E and U+2066 to U+2069.
    unsafe = (c1 == 0x80 && (c2 == 0x8B || (c2 >= 0xA8 && c2 <= 0xAE))) || (c1 == 0x81 && c2 >= 0xA6 && c2 <= 0xA9);
  }
  return n;
}

}  // namespace

std::string escape_controls(std::string_view bytes) {
  bool any = bytes.find('\\') != std::string_view::npos;
  // The scan stops at the first unit to escape; text without one and without a backslash is
  // returned as it came.
  for (size_t i = 0; i < bytes.size() && !any;) i += unsafe_unit(bytes, i, any);
  if (!any) return std::string(bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() + 16);
  for (size_t i = 0; i < bytes.size();) {
    bool unsafe = false;
    size_t n = unsafe_unit(bytes, i, unsafe);
    if (!unsafe) {
      // Doubling a backslash keeps a literal "\n" in the input distinct from an escaped line
      // break.
      if (bytes[i] == '\\') out += '\\';
      out.append(bytes.substr(i, n));
    } else if (n == 3) {
      const char32_t cp = (static_cast<char32_t>(bytes[i] & 0x0F) << 12) |
                          (static_cast<char32_t>(bytes[i + 1] & 0x3F) << 6) | static_cast<char32_t>(bytes[i + 2] & 0x3F);
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 15];
    } else {
      // What remains is a single byte or a two-byte C1 control, written byte by byte: U+0085 gives
      // "\xc2\x85".
      for (size_t k = i; k < i + n; ++k) {
        auto c = static_cast<unsigned char>(bytes[k]);
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        }
      }
    }
    i += n;
  }
  return out;
}

}  // namespace quibra::base
