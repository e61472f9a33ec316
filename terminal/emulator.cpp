#include "terminal/emulator.h"

#include <vterm.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

namespace quibra::terminal::emulator {

namespace {

constexpr char kEsc = '\x1b';
// Replies the terminal writes on its own end with ST, never BEL.
constexpr std::string_view kSt = "\x1b\\";

inline CellColor color_of(const VTermColor& c, bool foreground) {
  const bool default_fg = VTERM_COLOR_IS_DEFAULT_FG(&c), default_bg = VTERM_COLOR_IS_DEFAULT_BG(&c);
  if (default_fg && (foreground || !default_bg)) return {.kind = CellColor::Kind::DefaultForeground};
  if (default_bg) return {.kind = CellColor::Kind::DefaultBackground};
  if (VTERM_COLOR_IS_INDEXED(&c)) return {.kind = CellColor::Kind::Indexed, .index = c.indexed.idx};
  return {.kind = CellColor::Kind::Rgb, .rgb = {c.rgb.red, c.rgb.green, c.rgb.blue}};
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::optional<std::string> base64_decode(std::string_view in) {
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (char c : in) {
    if (c == '=') {
      ++padding;
      continue;
    }
    if (padding) return std::nullopt;  // data after the padding
    auto at = kBase64.find(c);
    if (at == std::string_view::npos) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(at);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  if (padding > 2) return std::nullopt;
  return out;
}

std::string base64_encode(std::string_view in) {
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    std::uint32_t v = (std::uint8_t(in[i]) << 16) | (std::uint8_t(in[i + 1]) << 8) | std::uint8_t(in[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kBase64[(v >> s) & 63];
  }
  if (std::size_t rest = in.size() - i) {
    std::uint32_t v = std::uint8_t(in[i]) << 16;
    if (rest == 2) v |= std::uint8_t(in[i + 1]) << 8;
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += rest == 2 ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<unsigned> number_of(std::string_view s) {
  unsigned v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// "rgb:R/G/B" with 1 to 4 hex digits per part, or "#RGB" with 1 to 4 per part.
std::optional<Rgb> parse_color(std::string_view spec) {
  auto component = [](std::string_view hex) -> std::optional<std::uint8_t> {
    if (hex.empty() || hex.size() > 4) return std::nullopt;
    unsigned v = 0;
    auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
    if (ec != std::errc{} || end != hex.data() + hex.size()) return std::nullopt;
    // Scale to 8 bits: "f" is 255, "ffff" is 255, "80" is 128.
    const unsigned max = (1u << (4 * hex.size())) - 1;
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  };
  std::array<std::string_view, 3> parts;
  if (spec.starts_with("rgb:")) {
    spec.remove_prefix(4);
    for (std::size_t i = 0; i < 3; ++i) {
      auto slash = spec.find('/');
      if ((i < 2) != (slash != std::string_view::npos)) return std::nullopt;
      parts[i] = spec.substr(0, slash);
      if (i < 2) spec.remove_prefix(slash + 1);
    }
  } else if (spec.starts_with('#') && spec.size() > 1 && (spec.size() - 1) % 3 == 0 && spec.size() <= 13) {
    const std::size_t n = (spec.size() - 1) / 3;
    for (std::size_t i = 0; i < 3; ++i) parts[i] = spec.substr(1 + i * n, n);
  } else {
    return std::nullopt;
  }
  auto r = component(parts[0]), g = component(parts[1]), b = component(parts[2]);
  if (!r || !g || !b) return std::nullopt;
  return Rgb{*r, *g, *b};
}

// Where a CSI starting at `at` ends, past its final byte, when all of it is
// in `bytes` with nothing but parameters and intermediates before the final;
// 0 otherwise.
std::size_t whole_csi_end(std::string_view bytes, std::size_t at) {
  if (at + 2 >= bytes.size() || bytes[at + 1] != '[') return 0;
  for (std::size_t i = at + 2; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x40 && b < 0x7F) return i + 1;
    if (b < 0x20 || b >= 0x40) return 0;
  }
  return 0;
}

}  // namespace

// libvterm's state callbacks into the terminal and its grid.
struct TerminalCallbacks {
  static Terminal& self(void* user) { return *static_cast<Terminal*>(user); }

  // Erased cells take the whole pen, as libvterm's own screen has them.
  static const Cell& blank_of(const Terminal& t) { return t.pen_; }

  static int putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    auto& t = self(user);
    Grid& g = t.grid();
    if (pos.row < 0 || pos.row >= g.rows() || pos.col < 0 || pos.col >= g.columns()) return 0;
    Cell* line = g.row(pos.row);
    Cell& c = line[pos.col];
    c = t.pen_;
    std::uint8_t n = 0;
    while (n < Cell::kMaxChars && info->chars[n] != 0) {
      c.chars[n] = info->chars[n];
      ++n;
    }
    c.count = n;
    g.guarded(pos.row)[pos.col] = info->protected_cell;
    // The right half keeps its colours: only its character changes.
    for (int k = 1; k < info->width && pos.col + k < g.columns(); ++k) {
      Cell& spacer = line[pos.col + k];
      spacer.chars = {};
      spacer.count = 0;
      spacer.width = 0;
    }
    return 1;
  }

  static int movecursor(VTermPos pos, VTermPos, int visible, void* user) {
    auto& t = self(user);
    t.cursor_row_ = pos.row;
    t.cursor_column_ = pos.col;
    (void)visible;  // the property below is the lasting one
    return 1;
  }

  static void erase_rect(Terminal& t, VTermRect rect, bool selective) {
    Grid& g = t.grid();
    const Cell& blank = blank_of(t);
    const int left = std::max(rect.start_col, 0), right = std::min(rect.end_col, g.columns());
    if (left >= right) return;
    for (int r = std::max(rect.start_row, 0); r < std::min(rect.end_row, g.rows()); ++r) {
      if (!selective) {
        g.fill(r, left, right, blank);
        continue;
      }
      Cell* line = g.row(r);
      std::uint8_t* guarded = g.guarded(r);
      for (int c = left; c < right; ++c)
        if (!guarded[c]) line[c] = blank;
    }
  }
  static int erase(VTermRect rect, int selective, void* user) {
    erase_rect(self(user), rect, selective != 0);
    return 1;
  }

  // A row about to leave the top of the primary screen goes into the history.
  static void push_row(Terminal& t, int row) {
    if (t.history_.capacity() == 0) return;
    const Grid& g = t.primary_;
    const Cell* raw = g.row(row);
    const int columns = g.columns();
    const bool flip = t.global_reverse_;
    // Blanks at the end carry nothing: most of a line, often.
    int used = columns;
    for (; used > 0; --used) {
      const Cell& c = raw[used - 1];
      if (c.count != 0 || c.width == 0 || c.underline || c.strikeout || c.reverse != flip ||
          c.bg.kind != CellColor::Kind::DefaultBackground)
        break;
    }
    // The history takes a character before a spacer as wide, as the grid
    // reads it: only the screen's reverse needs a copy.
    if (!flip) return t.history_.push(std::span(raw, static_cast<std::size_t>(used)));
    std::vector<Cell>& line = t.push_buffer_;
    line.assign(raw, raw + used);
    for (Cell& cell : line) cell.reverse = !cell.reverse;
    t.history_.push(line);
  }

  static void move_rect(Grid& g, VTermRect dest, VTermRect src) {
    // A cursor restored past a smaller screen makes libvterm move cells
    // outside the grid: both rectangles lose the same part.
    const int dr = src.start_row - dest.start_row, dc = src.start_col - dest.start_col;
    dest.start_row = std::max({dest.start_row, 0, -dr});
    dest.end_row = std::min({dest.end_row, g.rows(), g.rows() - dr});
    dest.start_col = std::max({dest.start_col, 0, -dc});
    dest.end_col = std::min({dest.end_col, g.columns(), g.columns() - dc});
    if (dest.start_row >= dest.end_row || dest.start_col >= dest.end_col) return;
    src = VTermRect{dest.start_row + dr, dest.end_row + dr, dest.start_col + dc, dest.end_col + dc};
    const int columns = src.end_col - src.start_col, down = src.start_row - dest.start_row;
    auto move_row = [&](int r) {
      std::copy_n(g.row(r + down) + src.start_col, columns, g.row(r) + dest.start_col);
      std::copy_n(g.guarded(r + down) + src.start_col, columns, g.guarded(r) + dest.start_col);
    };
    // Rows move in the order that reads each before it is overwritten; so do
    // cells within a row (copy_n forward, copy_backward the other way).
    if (down == 0) {
      for (int r = dest.start_row; r < dest.end_row; ++r) {
        Cell* line = g.row(r);
        std::uint8_t* guarded = g.guarded(r);
        if (dest.start_col < src.start_col) {
          std::copy(line + src.start_col, line + src.end_col, line + dest.start_col);
          std::copy(guarded + src.start_col, guarded + src.end_col, guarded + dest.start_col);
        } else {
          std::copy_backward(line + src.start_col, line + src.end_col, line + dest.start_col + columns);
          std::copy_backward(guarded + src.start_col, guarded + src.end_col, guarded + dest.start_col + columns);
        }
      }
    } else if (down > 0) {
      for (int r = dest.start_row; r < dest.end_row; ++r) move_row(r);
    } else {
      for (int r = dest.end_row - 1; r >= dest.start_row; --r) move_row(r);
    }
  }

  static void scroll(Terminal& t, VTermRect rect, int downward, int rightward) {
    Grid& g = t.grid();
    rect.start_row = std::max(rect.start_row, 0);
    rect.end_row = std::min(rect.end_row, g.rows());
    rect.start_col = std::max(rect.start_col, 0);
    rect.end_col = std::min(rect.end_col, g.columns());
    if (rect.start_row >= rect.end_row || rect.start_col >= rect.end_col) return;
    const int height = rect.end_row - rect.start_row, width = rect.end_col - rect.start_col;
    // Scrolled past its size, the area is only erased (and nothing kept).
    if (std::abs(downward) >= height || std::abs(rightward) >= width) return erase_rect(t, rect, false);

    const bool full_width = rect.start_col == 0 && rect.end_col == g.columns();
    if (full_width && rightward == 0) {
      if (downward > 0) {
        if (rect.start_row == 0 && !t.alt_screen_)
          for (int r = 0; r < downward; ++r) push_row(t, r);
        g.rotate_up(rect.start_row, rect.end_row, downward);
        erase_rect(t, VTermRect{rect.end_row - downward, rect.end_row, 0, rect.end_col}, false);
      } else {
        g.rotate_down(rect.start_row, rect.end_row, -downward);
        erase_rect(t, VTermRect{rect.start_row, rect.start_row - downward, 0, rect.end_col}, false);
      }
      return;
    }

    VTermRect src = rect, dest = rect;
    if (rightward >= 0) {
      dest.end_col = rect.end_col - rightward;
      src.start_col = rect.start_col + rightward;
    } else {
      dest.start_col = rect.start_col - rightward;
      src.end_col = rect.end_col + rightward;
    }
    if (downward >= 0) {
      dest.end_row = rect.end_row - downward;
      src.start_row = rect.start_row + downward;
    } else {
      dest.start_row = rect.start_row - downward;
      src.end_row = rect.end_row + downward;
    }
    if (full_width && dest.start_row == 0 && dest.start_col == 0 && dest.end_col == g.columns() && !t.alt_screen_)
      for (int r = 0; r < src.start_row; ++r) push_row(t, r);
    move_rect(g, dest, src);

    VTermRect cleared = rect;
    if (downward > 0)
      cleared.start_row = rect.end_row - downward;
    else if (downward < 0)
      cleared.end_row = rect.start_row - downward;
    if (rightward > 0)
      cleared.start_col = rect.end_col - rightward;
    else if (rightward < 0)
      cleared.end_col = rect.start_col - rightward;
    erase_rect(t, cleared, false);
  }
  static int scrollrect(VTermRect rect, int downward, int rightward, void* user) {
    scroll(self(user), rect, downward, rightward);
    return 1;
  }
  static int moverect(VTermRect dest, VTermRect src, void* user) {
    move_rect(self(user).grid(), dest, src);
    return 1;
  }

  static int setpenattr(VTermAttr attr, VTermValue* val, void* user) {
    Cell& pen = self(user).pen_;
    switch (attr) {
      case VTERM_ATTR_BOLD: pen.bold = val->boolean; break;
      case VTERM_ATTR_UNDERLINE: pen.underline = val->number != VTERM_UNDERLINE_OFF; break;
      case VTERM_ATTR_ITALIC: pen.italic = val->boolean; break;
      case VTERM_ATTR_BLINK: pen.blink = val->boolean; break;
      case VTERM_ATTR_REVERSE: pen.reverse = val->boolean; break;
      case VTERM_ATTR_STRIKE: pen.strikeout = val->boolean; break;
      case VTERM_ATTR_FOREGROUND: pen.fg = color_of(val->color, true); break;
      case VTERM_ATTR_BACKGROUND: pen.bg = color_of(val->color, false); break;
      default: break;
    }
    return 1;
  }

  static int settermprop(VTermProp prop, VTermValue* val, void* user) {
    auto& t = self(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        t.cursor_visible_ = val->boolean;
        break;
      case VTERM_PROP_CURSORSHAPE:
        t.cursor_shape_ = val->number;
        break;
      case VTERM_PROP_ALTSCREEN:
        t.alt_screen_ = val->boolean;
        break;
      case VTERM_PROP_REVERSE:
        t.global_reverse_ = val->boolean;
        break;
      default:
        break;
    }
    return 1;
  }
  static int bell(void* user) {
    self(user).events_.emplace_back(event::Bell{});
    return 1;
  }

  static bool row_is_blank(const Grid& g, int row) {
    const Cell* line = g.row(row);
    return std::all_of(line, line + g.columns(), [](const Cell& c) { return c.count == 0 && c.width != 0; });
  }

  // A shorter primary screen first pushes rows off its top into the history,
  // so that the cursor's row and every row below it that is not blank still
  // fit; a taller one takes lines back from the history.
  static int resize(int rows, int columns, VTermPos* delta, void* user) {
    auto& t = self(user);
    Grid& g = t.primary_;
    const int old_rows = g.rows(), old_columns = g.columns();
    if (!t.alt_screen_ && rows < old_rows) {
      VTermPos cursor;
      vterm_state_get_cursorpos(t.state_, &cursor);
      int row = old_rows - 1;
      for (; row >= rows; --row)
        if (!row_is_blank(g, row) || cursor.row == row) break;
      const int first_blank = row + 1;
      if (first_blank > rows) {
        scroll(t, VTermRect{0, old_rows, 0, old_columns}, first_blank - rows, 0);
        delta->row -= first_blank - rows;
      }
    }
    Cell fill = t.pen_;
    t.primary_.resize(rows, columns, fill);
    t.alternate_.resize(rows, columns, fill);

    if (!t.alt_screen_ && rows > old_rows) {
      for (int n = rows - old_rows; n > 0; --n) {
        auto popped = t.history_.pop();
        if (!popped) break;
        scroll(t, VTermRect{0, rows, 0, columns}, -1, 0);
        Cell* line = g.row(0);
        for (int c = 0; c < columns;) {
          Cell from = static_cast<std::size_t>(c) < popped->size() ? (*popped)[static_cast<std::size_t>(c)] : Cell{};
          const int width = from.width == 2 ? 2 : 1;
          from.reverse = from.reverse != t.global_reverse_;
          from.width = 1;
          line[c] = from;
          if (width == 2 && c + 1 < columns) {
            line[c + 1].chars = {};
            line[c + 1].count = 0;
            line[c + 1].width = 0;
          }
          c += width;
        }
        ++delta->row;
      }
    }
    return 1;
  }

  // A double-width line shows only its left half: the rest is blanked.
  static int setlineinfo(int row, const VTermLineInfo* next, const VTermLineInfo* previous, void* user) {
    auto& t = self(user);
    if (next->doublewidth != previous->doublewidth && next->doublewidth) {
      const int columns = t.grid().columns();
      erase_rect(t, VTermRect{row, row + 1, columns / 2, columns}, false);
    }
    return 1;
  }

  static void output(const char* s, std::size_t len, void* user) {
    auto& events = self(user).events_;
    // One answer may arrive in pieces; they leave together.
    if (!events.empty())
      if (auto* last = std::get_if<event::WriteBack>(&events.back())) return last->bytes.append(s, len), void();
    events.emplace_back(event::WriteBack{std::string(s, len)});
  }
};

namespace {
const VTermStateCallbacks kStateCallbacks{
    .putglyph = &TerminalCallbacks::putglyph,
    .movecursor = &TerminalCallbacks::movecursor,
    .scrollrect = &TerminalCallbacks::scrollrect,
    .moverect = &TerminalCallbacks::moverect,
    .erase = &TerminalCallbacks::erase,
    .initpen = nullptr,
    .setpenattr = &TerminalCallbacks::setpenattr,
    .settermprop = &TerminalCallbacks::settermprop,
    .bell = &TerminalCallbacks::bell,
    .resize = &TerminalCallbacks::resize,
    .setlineinfo = &TerminalCallbacks::setlineinfo,
};
}  // namespace

Terminal::Terminal(std::uint16_t columns, std::uint16_t lines, std::size_t scrollback)
    : primary_(std::max<std::uint16_t>(lines, 1), std::max<std::uint16_t>(columns, 1), Cell{}),
      alternate_(std::max<std::uint16_t>(lines, 1), std::max<std::uint16_t>(columns, 1), Cell{}),
      columns_(std::max<std::uint16_t>(columns, 1)), lines_(std::max<std::uint16_t>(lines, 1)),
      history_(scrollback) {
  vt_ = vterm_new(lines_, columns_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &TerminalCallbacks::output, this);
  state_ = vterm_obtain_state(vt_);
  vterm_state_set_callbacks(state_, &kStateCallbacks, this);
  vterm_state_reset(state_, 1);
  // libvterm repeats (CSI b) the last character printed, and loops for ever
  // when there was none: a space is printed and reset away before any
  // program's, so that a repeat at the start writes spaces.
  constexpr std::string_view kPrime = " \x1b" "c";
  vterm_input_write(vt_, kPrime.data(), kPrime.size());
}

Terminal::~Terminal() { vterm_free(vt_); }

void Terminal::resize(std::uint16_t columns, std::uint16_t lines) {
  columns = std::max<std::uint16_t>(columns, 1);
  lines = std::max<std::uint16_t>(lines, 1);
  if (columns == columns_ && lines == lines_) return;
  columns_ = columns;
  lines_ = lines;
  vterm_set_size(vt_, lines, columns);
  shadow_.phantom_unknown = true;
  sync_cursor();
}

Cell Terminal::read(int row, int column) const {
  Cell c = grid().read(row, column);
  c.reverse = c.reverse != global_reverse_;
  return c;
}

Cell Terminal::cell(int row, int column) const {
  if (row < 0 || column < 0 || row >= lines_ || column >= columns_) return Cell{};
  return read(row, column);
}

std::vector<Cell> Terminal::line_cells(int line) const {
  if (line < 0) return history_.line(static_cast<std::size_t>(-line - 1));
  std::vector<Cell> out;
  if (line >= lines_) return out;
  out.reserve(columns_);
  for (int col = 0; col < columns_; ++col) out.push_back(read(line, col));
  return out;
}

void Terminal::clear_keeping_cursor_line() {
  const int row = cursor_row_, column = cursor_column_;
  // The lines above the cursor scroll away, into a history that then goes.
  std::string seq;
  if (row > 0) seq += fmt::format("\x1b[{}S", row);
  if (lines_ > 1) seq += "\x1b[2;1H\x1b[J";
  seq += fmt::format("\x1b[1;{}H", column + 1);
  vterm_input_write(vt_, seq.data(), seq.size());
  sync_cursor();
  history_.clear();
  history_.set_selection(std::nullopt);
}

std::string Terminal::row_text(int row) const {
  std::string out;
  std::size_t kept = 0;
  for (int col = 0; col < columns_; ++col) {
    Cell c = cell(row, col);
    if (c.count == 0) {
      if (c.width != 0) out += ' ';  // a wide character's spacer adds nothing
      continue;
    }
    for (std::size_t k = 0; k < c.count; ++k) append_utf8(out, c.chars[k]);
    kept = out.size();
  }
  out.resize(kept);
  return out;
}

namespace {

bool printable_ascii(char c) { return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F; }

// Shorter runs go to libvterm: moving its cursor past them costs about as much.
constexpr std::size_t kMinPlainRun = 4;

}  // namespace

void Terminal::feed(std::string_view bytes) {
  // libvterm decodes a write's text into a buffer on its stack: big writes go in pieces.
  constexpr std::size_t kPiece = 4096;
  for (std::size_t at = 0; at < bytes.size(); at += kPiece)
    vterm_input_write(vt_, bytes.data() + at, std::min(kPiece, bytes.size() - at));
  // Once libvterm printed a character, its pending wrap follows the cursor again.
  if (shadow_.text_seen) shadow_.phantom_unknown = false;
  shadow_.text_seen = false;
}

void Terminal::write(std::string_view bytes) {
  if (bytes.empty()) return;
  if (input_hook_) input_hook_(bytes);
  std::size_t from = 0, at = 0;
  while (at < bytes.size()) {
    if (shadow_.scan != Shadow::Scan::Ground || !printable_ascii(bytes[at])) {
      scan(static_cast<std::uint8_t>(bytes[at++]));
      continue;
    }
    std::size_t end = at + 1;
    while (end < bytes.size() && printable_ascii(bytes[end])) ++end;
    // Right after other text libvterm may be inside a character: the first
    // ASCII byte ends it, so libvterm reads that one.
    const std::size_t start = shadow_.after_high ? at + 1 : at;
    if (end - start >= kMinPlainRun && plain_text_ok()) {
      feed(bytes.substr(from, start - from));
      from = start + print_plain(bytes.substr(start, end - start));
    }
    shadow_.after_high = false;
    shadow_.single_shift = false;
    shadow_.text_seen = true;
    at = end;
  }
  feed(bytes.substr(from));
  sync_cursor();
}

bool Terminal::plain_text_ok() const {
  const Shadow& s = shadow_;
  return !s.lost && s.ascii[s.gl] && !s.single_shift && !s.insert && !s.margins && !s.double_width &&
         !s.phantom_unknown;
}

// The run's characters go straight into the grid as libvterm's putglyph would
// write them, and libvterm's cursor moves past them; the last character of
// each row's part is libvterm's own, so that its pending wrap, the character
// a repeat repeats and combining characters that follow stay its own too.
std::size_t Terminal::print_plain(std::string_view run) {
  Grid& g = grid();
  const int width = g.columns();
  std::size_t at = 0;
  while (run.size() - at >= kMinPlainRun) {
    VTermPos pos;
    vterm_state_get_cursorpos(state_, &pos);
    if (pos.row < 0 || pos.row >= g.rows() || pos.col < 0) return at;
    // In the last two columns libvterm may be waiting to wrap.
    if (pos.col > width - 3) {
      if (!shadow_.autowrap) return at;  // the rest lands on the last column
      feed(run.substr(at++, 1));
      continue;
    }
    const std::size_t fit = std::min(run.size() - at, static_cast<std::size_t>(width - pos.col));
    const std::size_t direct = fit - 1;
    Cell* line = g.row(pos.row) + pos.col;
    // The first cell is the pattern for the others: a pattern built on the
    // stack was stored anew for each copy, stalling every copy on that store.
    line[0] = pen_;
    line[0].count = 1;
    for (std::size_t i = 1; i < direct; ++i) line[i] = line[0];
    for (std::size_t i = 0; i < direct; ++i) line[i].chars[0] = static_cast<unsigned char>(run[at + i]);
    std::fill_n(g.guarded(pos.row) + pos.col, direct, static_cast<std::uint8_t>(shadow_.guarded));
    std::array<char, 16> move{'\x1b', '['};
    char* end = std::to_chars(move.data() + 2, move.data() + move.size() - 1, direct).ptr;
    *end++ = 'C';
    vterm_input_write(vt_, move.data(), static_cast<std::size_t>(end - move.data()));
    at += direct;
    if (fit == run.size() - (at - direct)) return at;  // the run ends on this row
    feed(run.substr(at++, 1));                           // the row's last column
  }
  return at;
}

void Terminal::scan(std::uint8_t b) {
  Shadow& s = shadow_;
  using Scan = Shadow::Scan;
  if (b == 0x00 || b == 0x7F) return;  // libvterm passes over them wherever they come
  if (b == 0x1B) {
    s.scan = Scan::Escape;
    s.intermediate = 0;
    s.more = false;
    s.after_high = false;
    return;
  }
  if (b < 0x20) {
    s.after_high = false;
    if (b == 0x18 || b == 0x1A) s.scan = Scan::Ground;
    else if (b == 0x0E) s.gl = 1;
    else if (b == 0x0F) s.gl = 0;
    return;
  }
  switch (s.scan) {
    case Scan::Ground:  // text that is not ASCII (UTF-8 has no C1 controls): a single shift outlives it
      s.after_high = true;
      s.text_seen = true;
      return;
    case Scan::Escape:
      if (b < 0x30) {
        s.more = s.more || s.intermediate != 0;
        if (!s.intermediate) s.intermediate = b;
        return;
      }
      s.scan = Scan::Ground;
      if (b < 0x7F) return scan_escape(b);
      s.lost = true;
      return;
    case Scan::Csi:
      if (b < 0x40) {
        if (s.param_count < s.params.size())
          s.params[s.param_count++] = b;
        else
          s.params_overflow = true;
        return;
      }
      s.scan = Scan::Ground;
      if (b < 0x7F) return scan_csi(b);
      s.lost = true;
      return;
  }
}

void Terminal::scan_escape(std::uint8_t final) {
  Shadow& s = shadow_;
  if (!s.intermediate) {
    switch (final) {
      case '[':
        s.scan = Shadow::Scan::Csi;
        s.param_count = 0;
        s.params_overflow = false;
        return;
      case ']': case 'P': case 'X': case '^': case '_':
        s.lost = true;  // strings never reach libvterm from the processor
        return;
      case 'N': case 'O': s.single_shift = true; return;
      case 'n': s.gl = 2; return;
      case 'o': s.gl = 3; return;
      case 'c': s = Shadow{}; return;
      default: return;
    }
  }
  switch (s.intermediate) {
    case '(': case ')': case '*': case '+':
      s.ascii[s.intermediate - '('] = final == 'B' && !s.more;
      return;
    case '-': case '.': case '/':
      s.ascii[s.intermediate - ','] = false;
      return;
    case '#':
      if (final == '3' || final == '4' || final == '6') s.double_width = true;
      return;
    default:
      return;
  }
}

void Terminal::scan_csi(std::uint8_t final) {
  Shadow& s = shadow_;
  const bool setting = final == 'h' || final == 'l';
  // A soft reset (CSI ! p) keeps all of these in libvterm.
  if (!setting && final != 'q') return;
  if (s.params_overflow) {
    s.lost = true;
    return;
  }
  std::string_view p(reinterpret_cast<const char*>(s.params.data()), s.param_count);
  char leader = 0;
  if (!p.empty() && p.front() >= 0x3C) leader = p.front(), p.remove_prefix(1);
  std::string_view inter;
  if (auto i = p.find_first_of(" !\"#$%&'()*+,-./"); i != std::string_view::npos) inter = p.substr(i), p = p.substr(0, i);
  std::array<unsigned, 16> values{};
  std::size_t count = 0;
  unsigned value = 0;
  bool digits = false;
  for (char c : p) {
    if (c >= '0' && c <= '9') {
      value = std::min(value * 10 + unsigned(c - '0'), 100000u);
      digits = true;
    } else if (c == ';' && count + 1 < values.size()) {
      values[count++] = digits ? value : 0;
      value = 0;
      digits = false;
    } else {
      s.lost = s.lost || setting;  // sub-parameters or a flood of them: not a mode change we can follow
      return;
    }
  }
  values[count++] = digits ? value : 0;
  const std::span<const unsigned> args(values.data(), count);

  if (setting && inter.empty()) {
    const bool on = final == 'h';
    for (unsigned v : args) {
      if (leader == 0 && v == 4) s.insert = on;
      if (leader == '?' && v == 69) s.margins = on;
      if (leader == '?' && v == 7) s.autowrap = on;
    }
  } else if (final == 'q' && leader == 0 && inter == "\"") {
    if (args[0] == 1) s.guarded = true;
    else if (args[0] == 0 || args[0] == 2) s.guarded = false;
  }
}

// libvterm moves its cursor without a word at times (restoring it as the
// alternate screen ends, for one): its own position is the one that holds.
void Terminal::sync_cursor() {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  cursor_row_ = pos.row;
  cursor_column_ = pos.col;
}

void FairMutex::lock() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  turn_.wait(lock, [&] { return serving_ == ticket; });
}

void FairMutex::unlock() {
  {
    std::lock_guard lock(mutex_);
    ++serving_;
  }
  turn_.notify_all();
}

// What the parser reports while the processor feeds it a sequence.
class ProcessorHandler final : public VtHandler {
 public:
  ProcessorHandler(Processor& p, Terminal& t) : p_(p), t_(t) {}

  bool used = false;  // the byte just fed was text or a control, not part of a sequence

  void print(std::string_view text) override {
    used = true;
    p_.forward(t_, text);
  }
  void execute(std::uint8_t b) override {
    used = true;
    const char c = static_cast<char>(b);
    p_.forward(t_, std::string_view(&c, 1));
  }
  void csi_dispatch(const VtParams& params, std::span<const std::uint8_t> inter, std::uint8_t final) override;
  void esc_dispatch(std::span<const std::uint8_t> inter, std::uint8_t final) override {
    // ST after a string is the string's end, not a sequence of its own.
    if (inter.empty() && final == '\\') return drop();
    if (inter.empty() && final == 'c') {  // a full reset forgets our modes too
      t_.modes() = Modes{};
      for (std::uint16_t i = 0; i < kColorSlots; ++i) t_.set_color_override(i, std::nullopt);
      p_.apply_sync(t_);
    }
    p_.disposition_ = Processor::Disposition::Forward;
  }
  void osc_dispatch(std::span<const std::string_view> params, bool) override;
  void dcs_hook(const VtParams&, std::span<const std::uint8_t>, std::uint8_t) override { drop(); }
  void dcs_unhook() override { drop(); }

 private:
  void drop() { p_.disposition_ = Processor::Disposition::Drop; }
  void set_mode(std::uint16_t mode, bool on);
  void color_osc(std::span<const std::string_view> params, std::uint16_t first_number);

  Processor& p_;
  Terminal& t_;
};

void ProcessorHandler::set_mode(std::uint16_t mode, bool on) {
  Modes& m = t_.modes();
  switch (mode) {
    case 1: m.app_cursor = on; break;
    case 1000: m.mouse_click = on; break;
    case 1002: m.mouse_drag = on; break;
    case 1003: m.mouse_motion = on; break;
    case 1005: m.utf8_mouse = on; break;
    case 1006: m.sgr_mouse = on; break;
    case 1007: m.alternate_scroll = on; break;
    case 2004: m.bracketed_paste = on; break;
    case 2026:
      if (on && !p_.sync_started_) {
        p_.sync_started_ = p_.now_();
        m.synchronized = true;
      } else if (!on) {
        p_.apply_sync(t_);
      }
      break;
    default: break;
  }
}

void ProcessorHandler::csi_dispatch(const VtParams& params, std::span<const std::uint8_t> inter, std::uint8_t final) {
  p_.disposition_ = Processor::Disposition::Forward;
  const bool is_private = inter.size() == 1 && inter[0] == '?';
  if (is_private && (final == 'h' || final == 'l')) {
    bool others = false;
    for (std::size_t i = 0; i < params.size(); ++i) {
      const std::uint16_t mode = params.first(i);
      set_mode(mode, final == 'h');
      others = others || mode != 2026;
    }
    // libvterm keeps no 2026; the rest it may need (alternate screen, cursor keys, mouse).
    if (!others) drop();
    return;
  }
  if (inter.empty() && final == 't' && params.size() == 1 && (params.first(0) == 14 || params.first(0) == 18)) {
    const bool pixels = params.first(0) == 14;
    p_.emit(t_, event::SizeQuery{[pixels](TextAreaSize s) {
      if (pixels)
        return fmt::format("\x1b[4;{};{}t", unsigned(s.lines) * s.cell_height, unsigned(s.columns) * s.cell_width);
      return fmt::format("\x1b[8;{};{}t", s.lines, s.columns);
    }});
    drop();
  }
}

void ProcessorHandler::color_osc(std::span<const std::string_view> params, std::uint16_t first_number) {
  // "10;?;?" asks for 10 and 11 in turn, as does "10;?" followed by "11;?".
  for (std::size_t i = 1; i < params.size() && first_number + (i - 1) <= kCursorColor; ++i) {
    const auto number = static_cast<std::uint16_t>(first_number + (i - 1));
    if (params[i] == "?") {
      p_.emit(t_, event::ColorQuery{number, [number](Rgb c) {
        return fmt::format("\x1b]{};rgb:{:02x}{:02x}/{:02x}{:02x}/{:02x}{:02x}{}", 10 + (number - kForegroundColor),
                           c.red, c.red, c.green, c.green, c.blue, c.blue, kSt);
      }});
    } else if (auto c = parse_color(params[i])) {
      t_.set_color_override(number, c);
    }
  }
}

void ProcessorHandler::osc_dispatch(std::span<const std::string_view> params, bool) {
  drop();
  auto number = number_of(params[0]);
  if (!number) return;
  switch (*number) {
    case 0:
    case 2: {
      // The title may hold ";" itself.
      std::string title;
      for (std::size_t i = 1; i < params.size(); ++i) {
        if (i > 1) title += ';';
        title += params[i];
      }
      if (title.empty())
        p_.emit(t_, event::TitleReset{});
      else
        p_.emit(t_, event::TitleSet{std::move(title)});
      break;
    }
    case 4:
      for (std::size_t i = 1; i + 1 < params.size(); i += 2) {
        auto index = number_of(params[i]);
        if (!index || *index > 255) continue;
        const auto n = static_cast<std::uint16_t>(*index);
        if (params[i + 1] == "?") {
          p_.emit(t_, event::ColorQuery{n, [n](Rgb c) {
            return fmt::format("\x1b]4;{};rgb:{:02x}{:02x}/{:02x}{:02x}/{:02x}{:02x}{}", n, c.red, c.red, c.green,
                               c.green, c.blue, c.blue, kSt);
          }});
        } else if (auto c = parse_color(params[i + 1])) {
          t_.set_color_override(n, c);
        }
      }
      break;
    case 10:
    case 11:
    case 12:
      color_osc(params, static_cast<std::uint16_t>(kForegroundColor + (*number - 10)));
      break;
    case 104:
      if (params.size() == 1 || (params.size() == 2 && params[1].empty())) {
        for (std::uint16_t i = 0; i < 256; ++i) t_.set_color_override(i, std::nullopt);
      } else {
        for (std::size_t i = 1; i < params.size(); ++i)
          if (auto index = number_of(params[i]); index && *index < 256)
            t_.set_color_override(static_cast<std::uint16_t>(*index), std::nullopt);
      }
      break;
    case 110:
    case 111:
    case 112:
      t_.set_color_override(static_cast<std::uint16_t>(kForegroundColor + (*number - 110)), std::nullopt);
      break;
    case 52: {
      if (params.size() < 3) break;
      std::string selection(params[1].empty() ? std::string_view("c") : params[1]);
      if (params[2] == "?") {
        p_.emit(t_, event::ClipboardLoad{[selection](std::string_view text) {
          return fmt::format("\x1b]52;{};{}{}", selection, base64_encode(text), kSt);
        }});
      } else if (auto text = base64_decode(params[2])) {
        p_.emit(t_, event::ClipboardStore{std::move(*text)});
      }
      break;
    }
    default:
      break;  // the shell tracker reads the marks and statuses; the rest means nothing here
  }
}

Processor::Processor(std::function<Clock::time_point()> now) : now_(std::move(now)) {}

std::optional<Processor::Clock::time_point> Processor::sync_deadline() const {
  if (!sync_started_) return std::nullopt;
  return *sync_started_ + kSyncTimeout;
}

void Processor::forward(Terminal& terminal, std::string_view bytes) {
  if (!sync_started_) {
    // Text and sequences reach libvterm together: one write per advance.
    unsent_ += bytes;
    if (unsent_.size() >= kUnsentBytes) send(terminal);
    return;
  }
  sync_buffer_ += bytes;
  if (sync_buffer_.size() >= kMaxSyncBytes) apply_sync(terminal);
}

// What libvterm answered to the bytes before an event of ours goes first.
void Processor::emit(Terminal& terminal, Event event) {
  if (!sync_started_) {
    send(terminal);
    gather(terminal);
  }
  events_.push_back(std::move(event));
}

void Processor::send(Terminal& terminal) {
  terminal.write(unsent_);
  unsent_.clear();
}

void Processor::apply_sync(Terminal& terminal) {
  send(terminal);
  sync_started_.reset();
  terminal.modes().synchronized = false;
  std::string buffered = std::exchange(sync_buffer_, {});
  terminal.write(buffered);
}

void Processor::end_sync(Terminal& terminal) {
  apply_sync(terminal);
  gather(terminal);
}

void Processor::gather(Terminal& terminal) {
  auto raised = terminal.take_events();
  for (auto& e : raised) events_.push_back(std::move(e));
}

void Processor::advance(Terminal& terminal, std::string_view bytes) {
  synced_bytes_ = 0;
  if (sync_started_ && now_() >= *sync_started_ + kSyncTimeout) apply_sync(terminal);

  // Text between sequences needs no handler: libvterm takes it whole.
  struct Skipper final : VtHandler {
    bool wants_text() const override { return false; }
  } skipper;
  ProcessorHandler handler(*this, terminal);

  std::size_t at = 0;
  while (at < bytes.size()) {
    if (!in_sequence_) {
      std::size_t esc = bytes.find(kEsc, at);
      if (esc == std::string_view::npos) esc = bytes.size();
      const std::string_view text = bytes.substr(at, esc - at);
      parser_.advance(skipper, text);
      // Held only if the update is still pending once they are in.
      forward(terminal, text);
      if (sync_started_) synced_bytes_ += text.size();
      at = esc;
      if (at == bytes.size()) break;
      in_sequence_ = true;
      raw_.clear();
      disposition_ = Disposition::Drop;
      // A CSI that is whole here and holds no control goes to the parser at
      // once: the common colour change costs one call, not one a byte.
      if (const std::size_t end = whole_csi_end(bytes, at)) {
        const std::string_view sequence = bytes.substr(at, end - at);
        const bool synced = sync_started_.has_value();
        parser_.advance(handler, sequence);
        // Only the final byte can begin or end an update: as bytes one by one.
        if (synced) synced_bytes_ += sync_started_ ? sequence.size() : sequence.size() - 1;
        at = end;
        if (parser_.in_ground()) {
          in_sequence_ = false;
          if (disposition_ == Disposition::Forward) forward(terminal, sequence);
          disposition_ = Disposition::Drop;
        } else {
          raw_.assign(sequence);
        }
        continue;
      }
    }
    // One byte at a time until the parser is back in ground.
    const bool synced = sync_started_.has_value();
    handler.used = false;
    parser_.advance(handler, bytes.substr(at, 1));
    if (synced && sync_started_) ++synced_bytes_;
    if (!handler.used) raw_ += bytes[at];
    ++at;
    if (parser_.in_ground()) {
      in_sequence_ = false;
      if (disposition_ == Disposition::Forward) {
        // A sequence cut short by another ESC restarts at that ESC.
        auto start = raw_.rfind(kEsc);
        if (start != std::string::npos) forward(terminal, std::string_view(raw_).substr(start));
      }
      raw_.clear();
      disposition_ = Disposition::Drop;
    }
  }
  send(terminal);
  gather(terminal);
}

void Processor::advance(Terminal& terminal, Listener& listener, std::string_view bytes) {
  advance(terminal, bytes);
  for (auto& e : take_events()) listener.send_event(std::move(e));
}

}  // namespace quibra::terminal::emulator
