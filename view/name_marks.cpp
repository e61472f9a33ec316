/*
 * Finds the characters in a name that a reader would miss and presents them as marks, as display
 * text with code labels, or as words. One table decides what counts as hidden, and one decoder
 * steps through the bytes, so the functions agree on where characters begin. The display text and
 * the two index mappings depend on the same byte widths and must change together. The path pieces
 * and the wording are both built from the list of marks. No state is kept between calls.
 */
#include "view/name_marks.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/utf8.h"

namespace quibra::view::name_marks {

namespace {

struct Words {
  std::string_view singular;
  std::string_view plural;
};

std::optional<Words> hidden_words(char32_t c) {
  // Tested before the control range, which also contains both of these and would give them the
  // vaguer name.
  if (c == 0x0A || c == 0x0D) return Words{"line break", "line breaks"};
  // Tab is left out because it is treated as whitespace, like the space.
  if ((c < 0x20 && c != 0x09) || (c >= 0x7F && c <= 0x9F)) return Words{"control character", "control characters"};
  if (c < 0xA0) return std::nullopt;
  switch (c) {
    case 0x00A0: return Words{"no-break space", "no-break spaces"};
    case 0x00AD: return Words{"soft hyphen", "soft hyphens"};
    case 0x200B: return Words{"zero-width space", "zero-width spaces"};
    case 0x200C: return Words{"zero-width non-joiner", "zero-width non-joiners"};
    case 0x200D: return Words{"zero-width joiner", "zero-width joiners"};
    case 0x200E:
    case 0x200F: return Words{"direction mark", "direction marks"};
    case 0x202D: return Words{"left-to-right override", "left-to-right overrides"};
    case 0x202E: return Words{"right-to-left override", "right-to-left overrides"};
    case 0x202F: return Words{"narrow no-break space", "narrow no-break spaces"};
    case 0x205F: return Words{"typographic space", "typographic spaces"};
    case 0x2060: return Words{"word joiner", "word joiners"};
    case 0x3000: return Words{"ideographic space", "ideographic spaces"};
    case 0xFEFF: return Words{"byte order mark", "byte order marks"};
    default: break;
  }
  // U+200B to U+200F have names of their own in the switch, so this range ends at U+200A. Likewise
  // U+202D and U+202E never reach the range below.
  if (c >= 0x2000 && c <= 0x200A) return Words{"typographic space", "typographic spaces"};
  if ((c >= 0x202A && c <= 0x202C) || (c >= 0x2066 && c <= 0x2069))
    return Words{"direction control", "direction controls"};
  return std::nullopt;
}

constexpr char32_t kReplacement = 0xFFFD;

struct Char {
  char32_t cp;
  size_t len;    // in the name
  bool invalid;  // a byte that starts no valid sequence: shown as U+FFFD
};

// Reads the character at i, which must lie inside s. An invalid byte counts as one character of
// length 1, so a walk that adds len moves forward on bad input too. For C2 A0 the result is (0x02
// << 6) | 0x20 = 0xA0, with length 2.
Char decode_at(std::string_view s, size_t i) {
  const size_t n = base::utf8_sequence_length(s.substr(i));
  if (n == 0) return {kReplacement, 1, true};
  const auto b = [&](size_t k) { return static_cast<char32_t>(static_cast<uint8_t>(s[i + k])); };
  switch (n) {
    case 1: return {b(0), 1, false};
    case 2: return {((b(0) & 0x1F) << 6) | (b(1) & 0x3F), 2, false};
    case 3: return {((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F), 3, false};
    default:
      return {((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F), 4, false};
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Printable ASCII and tabs: nothing is hidden and every position maps to itself.
bool plain(std::string_view s) {
  for (char ch : s) {
    const auto c = static_cast<uint8_t>(ch);
    if ((c < 0x20 || c > 0x7E) && c != 0x09) return false;
  }
  return true;
}

// How many bytes a character takes in the display text.
size_t display_width(const Char& c) {
  // These widths must equal what reserved() writes, or the index mappings drift from the display
  // text. U+FFFD takes three bytes in UTF-8, and a label has at least four hex digits: the two
  // bytes of U+00A0 become the four of "00A0".
  if (c.invalid) return 3;
  if (hidden_words(c.cp)) return c.cp <= 0xFFFF ? 4 : c.cp <= 0xFFFFF ? 5 : 6;
  return c.len;
}

// The leading run of blanks (the whole name when it is all blanks) and the
// end of the last character that is not blank.
std::pair<size_t, size_t> edge_runs(std::string_view name) {
  size_t lead = 0;
  while (lead < name.size() && is_blank(name[lead])) ++lead;
  // In an all-blank name this runs down to 0 and ends up below lead; each blank then still counts
  // as an edge, since its index is less than lead.
  size_t trail = name.size();
  while (trail > 0 && is_blank(name[trail - 1])) --trail;
  return {lead, trail};
}

}  // namespace

std::optional<NameMarker> classify_char(char32_t ch) {
  if (ch == ' ' || ch == '\t') return NameMarker::InnerWhitespace;
  if (hidden_words(ch)) return NameMarker::Hidden;
  return std::nullopt;
}

// Walks the name once, giving one mark per marked character in rising order without overlap. Edge
// blanks are marked whatever the flag says, inner ones only when it is set. For "\ta b " without
// the flag the marks are [0,1) and [4,5); the flag adds [2,3).
std::vector<NameMark> name_marks(std::string_view name, bool reveal_whitespace) {
  std::vector<NameMark> out;
  if (name.empty()) return out;
  const auto [lead, trail] = edge_runs(name);
  for (size_t i = 0; i < name.size();) {
    const Char c = decode_at(name, i);
    // An invalid byte gets no mark, although reserved() still replaces it.
    const std::optional<NameMarker> m = c.invalid ? std::nullopt : classify_char(c.cp);
    if (m == NameMarker::Hidden) {
      out.push_back({NameMarker::Hidden, i, i + c.len});
    } else if (m == NameMarker::InnerWhitespace) {
      if (i < lead || i >= trail) {
        out.push_back({NameMarker::EdgeWhitespace, i, i + c.len});
      } else if (reveal_whitespace) {
        out.push_back({NameMarker::InnerWhitespace, i, i + c.len});
      }
    }
    i += c.len;
  }
  return out;
}

std::string code_label(char32_t ch) { return fmt::format("{:04X}", static_cast<uint32_t>(ch)); }

DisplayText reserved(std::string_view name) {
  if (plain(name)) return DisplayText(name);
  size_t i = 0;
  Char c{};
  // Borrow until the first character that has to be replaced.
  for (; i < name.size(); i += c.len) {
    c = decode_at(name, i);
    // Leaves the loop before i advances, so the copying loop below decodes this same character
    // again and replaces it.
    if (c.invalid || hidden_words(c.cp)) break;
  }
  // Letters beyond ASCII fail the plain test but need no replacement, so such a name is still
  // borrowed.
  if (i == name.size()) return DisplayText(name);
  std::string out;
  out.reserve(name.size() + 8);
  out.append(name.substr(0, i));
  for (; i < name.size(); i += c.len) {
    c = decode_at(name, i);
    if (c.invalid) {
      base::append_utf8(out, kReplacement);
    } else if (hidden_words(c.cp)) {
      out.append(code_label(c.cp));
    } else {
      out.append(name.substr(i, c.len));
    }
  }
  return DisplayText(std::move(out));
}

// Adds up display widths until the raw position is reached. For "a", U+00A0, "b" the display text
// is "a00A0b": raw 1 gives 1, raw 2 lies inside the two-byte space and gives 5, and raw 3 gives 5
// as well.
size_t reserved_index(std::string_view name, size_t raw) {
  if (plain(name)) return std::min(raw, name.size());
  size_t r = 0, d = 0;
  while (r < name.size()) {
    if (r >= raw) return d;
    const Char c = decode_at(name, r);
    d += display_width(c);
    r += c.len;
  }
  return d;
}

size_t raw_index_floor(std::string_view name, size_t display) {
  if (plain(name)) return std::min(display, name.size());
  size_t r = 0, d = 0;
  while (r < name.size()) {
    const Char c = decode_at(name, r);
    d += display_width(c);
    // d is already the end of this character's display bytes, so the first end beyond the position
    // identifies its character. In "a00A0b" display 1 to 4 all give raw 1, and 5 gives raw 3.
    if (display < d) return r;
    r += c.len;
  }
  return name.size();
}

// Answers whether name_marks() would return anything, without building the list. Edge blanks
// settle it at once, a byte scan clears the common names, and only the rest are decoded.
bool has_revealable_chars(std::string_view name, bool reveal_whitespace) {
  if (name.empty()) return false;
  if (is_blank(name.front()) || is_blank(name.back())) return true;
  if (!reveal_whitespace) {
    if (plain(name)) return false;
  } else {
    bool visible = true;
    for (char ch : name) {
      const auto b = static_cast<uint8_t>(ch);
      // The lower bound is 0x21 here, not 0x20, because an inner space counts when whitespace is
      // revealed.
      if (b < 0x21 || b > 0x7E) {
        visible = false;
        break;
      }
    }
    if (visible) return false;
  }
  for (size_t i = 0; i < name.size();) {
    const Char c = decode_at(name, i);
    if (!c.invalid) {
      const auto m = classify_char(c.cp);
      if (m == NameMarker::Hidden || (reveal_whitespace && m == NameMarker::InnerWhitespace)) return true;
    }
    i += c.len;
  }
  return false;
}

std::vector<std::pair<std::string, std::optional<NameMarker>>> path_mark_pieces(std::string_view path,
                                                                                char32_t separator,
                                                                                bool reveal_whitespace) {
  std::string sep;
  base::append_utf8(sep, separator);
  std::vector<std::pair<std::string, std::optional<NameMarker>>> out;
  std::string buffer;
  size_t at = 0;
  bool first = true;
  while (true) {
    const size_t next = path.find(sep, at);
    const std::string_view component = path.substr(at, next == std::string_view::npos ? path.npos : next - at);
    // The separator joins the plain text around it. "a /b" split at '/' gives "a", the marked edge
    // space, then "/b".
    if (!first) buffer.append(sep);
    first = false;
    size_t done = 0;
    for (const NameMark& m : name_marks(component, reveal_whitespace)) {
      buffer.append(component.substr(done, m.start - done));
      // Neighbouring marks leave nothing between them, and the check keeps an empty plain piece
      // out. The exchange leaves the buffer empty for the text that follows.
      if (!buffer.empty()) out.emplace_back(std::exchange(buffer, {}), std::nullopt);
      out.emplace_back(std::string(component.substr(m.start, m.end - m.start)), m.marker);
      done = m.end;
    }
    buffer.append(component.substr(done));
    if (next == std::string_view::npos) break;
    at = next + sep.size();
  }
  if (!buffer.empty()) out.emplace_back(std::move(buffer), std::nullopt);
  return out;
}

// Groups equal marks in the order they first appear and counts them. Inner blanks are not
// mentioned, since the marks are requested without them. " a\t" gives "leading space, trailing
// tab", and a name of two spaces gives "2 leading spaces".
std::optional<std::string> hidden_in_words(std::string_view name) {
  struct Group {
    std::string singular;
    std::string plural;
    uint32_t count = 0;
  };
  std::vector<Group> groups;
  const size_t lead = edge_runs(name).first;
  const bool all_blank = lead == name.size();
  for (const NameMark& m : name_marks(name, false)) {
    std::string singular, plural;
    if (m.marker == NameMarker::EdgeWhitespace) {
      const std::string_view where = all_blank || m.start < lead ? "leading" : "trailing";
      const std::string_view what = name[m.start] == '\t' ? "tab" : "space";
      singular = fmt::format("{} {}", where, what);
      plural = fmt::format("{} {}s", where, what);
    } else {
      const Char c = decode_at(name, m.start);
      // Only hidden marks get here, and those exist only where the table returned words for this
      // same character, so the optional has a value.
      const Words w = *hidden_words(c.cp);
      singular = fmt::format("{} (U+{:04X})", w.singular, static_cast<uint32_t>(c.cp));
      plural = fmt::format("{} (U+{:04X})", w.plural, static_cast<uint32_t>(c.cp));
    }
    // The singular text is the key and includes the code, so U+200E and U+200F stay separate
    // groups although both are called "direction mark".
    auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.singular == singular; });
    if (g == groups.end()) {
      groups.push_back({std::move(singular), std::move(plural), 1});
    } else {
      ++g->count;
    }
  }
  if (groups.empty()) return std::nullopt;
  std::string out;
  for (const Group& g : groups) {
    if (!out.empty()) out.append(", ");
    out.append(g.count == 1 ? g.singular : fmt::format("{} {}", g.count, g.plural));
  }
  return out;
}

}  // namespace quibra::view::name_marks
