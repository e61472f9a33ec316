#pragma once
// The terminal emulator: libvterm's state layer reads the sequences and our
// own grid keeps the cells; our own parser sees every byte first. Sequences
// split across reads are held until they are whole, so libvterm only ever
// receives whole sequences and text, and the sequences libvterm handles
// badly or not at all (titles, colours, clipboard, the modes it keeps no
// getter for, synchronized updates) are handled here.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "terminal/cell.h"
#include "terminal/grid.h"
#include "terminal/scrollback.h"
#include "terminal/vt_parser.h"

struct VTerm;
struct VTermState;

namespace quibra::terminal::emulator {

// Colour numbers past the 256-colour table.
inline constexpr std::uint16_t kForegroundColor = 256;
inline constexpr std::uint16_t kBackgroundColor = 257;
inline constexpr std::uint16_t kCursorColor = 258;
inline constexpr std::size_t kColorSlots = 259;

struct TextAreaSize {
  std::uint16_t columns = 0;
  std::uint16_t lines = 0;
  std::uint16_t cell_width = 0;
  std::uint16_t cell_height = 0;
};

namespace event {
struct TitleSet {
  std::string title;
};
struct TitleReset {};
struct ClipboardStore {
  std::string text;
};
// `reply` turns the clipboard's text into the bytes for the program.
struct ClipboardLoad {
  std::function<std::string(std::string_view)> reply;
};
// `index` 0 to 255, or one of the numbers past the table.
struct ColorQuery {
  std::uint16_t index = 0;
  std::function<std::string(Rgb)> reply;
};
// The emulator's own answer to a program (cursor reports and the like).
struct WriteBack {
  std::string bytes;
};
struct SizeQuery {
  std::function<std::string(TextAreaSize)> reply;
};
struct Bell {};
struct WakeUp {};
struct ChildExit {
  int wait_status = 0;
};
struct Exit {};
}  // namespace event

using Event = std::variant<event::TitleSet, event::TitleReset, event::ClipboardStore, event::ClipboardLoad,
                           event::ColorQuery, event::WriteBack, event::SizeQuery, event::Bell, event::WakeUp,
                           event::ChildExit, event::Exit>;

class Listener {
 public:
  virtual ~Listener() = default;
  virtual void send_event(Event event) = 0;
};

// The modes the processor tracks itself.
struct Modes {
  bool app_cursor = false;        // 1
  bool mouse_click = false;       // 1000
  bool mouse_drag = false;        // 1002
  bool mouse_motion = false;      // 1003
  bool utf8_mouse = false;        // 1005
  bool sgr_mouse = false;         // 1006
  bool alternate_scroll = false;  // 1007
  bool bracketed_paste = false;   // 2004
  bool synchronized = false;      // 2026

  bool operator==(const Modes&) const = default;
};

class Terminal {
 public:
  // Columns and lines are at least 1; up to `scrollback` lines (at most
  // 100000) are kept above.
  Terminal(std::uint16_t columns, std::uint16_t lines, std::size_t scrollback);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  std::uint16_t columns() const { return columns_; }
  std::uint16_t lines() const { return lines_; }
  void resize(std::uint16_t columns, std::uint16_t lines);

  // A cell of the screen, row 0 at the top; a blank outside the grid.
  Cell cell(int row, int column) const;
  // The row's characters with trailing blanks trimmed.
  std::string row_text(int row) const;
  std::size_t history_size() const { return history_.size(); }
  // 0 is the line right above the screen.
  std::vector<Cell> history_line(std::size_t back) const { return history_.line(back); }
  // The cells of a grid line: 0 the screen's top, -1 the newest history line.
  std::vector<Cell> line_cells(int line) const;
  Scrollback& history() { return history_; }
  const Scrollback& history() const { return history_; }
  // Keeps the cursor's line alone at the top of a blank screen, in the
  // cursor's colours, with no history behind it.
  void clear_keeping_cursor_line();

  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  bool cursor_visible() const { return cursor_visible_; }
  // libvterm's shape: 1 block, 2 underline, 3 bar.
  int cursor_shape() const { return cursor_shape_; }
  bool alt_screen() const { return alt_screen_; }

  const Modes& modes() const { return modes_; }
  Modes& modes() { return modes_; }
  // The colour a program set for a number (0 to 258), until it reset it.
  std::optional<Rgb> color_override(std::uint16_t index) const {
    return index < kColorSlots ? overrides_[index] : std::nullopt;
  }
  void set_color_override(std::uint16_t index, std::optional<Rgb> color) {
    if (index < kColorSlots) overrides_[index] = color;
  }

  // Hands bytes to libvterm. Only the processor calls this.
  void write(std::string_view bytes);
  // Sees every byte libvterm receives (tests count them).
  void set_input_hook(std::function<void(std::string_view)> hook) { input_hook_ = std::move(hook); }
  // Events libvterm raised while it was written to: bells and write-backs.
  std::vector<Event> take_events() { return std::exchange(events_, {}); }

 private:
  friend struct TerminalCallbacks;

  Grid& grid() { return alt_screen_ ? alternate_ : primary_; }
  const Grid& grid() const { return alt_screen_ ? alternate_ : primary_; }
  Cell read(int row, int column) const;
  void sync_cursor();
  // Plain text: printable ASCII goes into the grid here when libvterm would
  // write it the same way, the rest to libvterm.
  void scan(std::uint8_t byte);
  void scan_escape(std::uint8_t final);
  void scan_csi(std::uint8_t final);
  bool plain_text_ok() const;
  void feed(std::string_view bytes);
  // Writes `run` (printable ASCII) from the cursor; returns where libvterm takes over.
  std::size_t print_plain(std::string_view run);

  // What libvterm keeps to itself and plain text depends on, followed from
  // the bytes it is given. Where a byte's meaning is not certain, `lost`
  // sends all text to libvterm until a full reset.
  struct Shadow {
    enum class Scan : std::uint8_t { Ground, Escape, Csi };
    Scan scan = Scan::Ground;
    std::uint8_t intermediate = 0;  // the first; `more` when there were others
    bool more = false;
    std::array<std::uint8_t, 64> params{};
    std::uint8_t param_count = 0;
    bool params_overflow = false;
    std::array<bool, 4> ascii{true, true, true, true};  // G0 to G3 hold US ASCII
    std::uint8_t gl = 0;
    bool single_shift = false;
    bool insert = false;
    bool margins = false;       // left and right margins allowed (DECLRMM)
    bool autowrap = true;
    bool double_width = false;  // a double-width line was set since the last reset
    bool guarded = false;       // DECSCA
    bool after_high = false;    // the last text byte was not ASCII: libvterm may be inside a character
    bool phantom_unknown = false;
    bool text_seen = false;
    bool lost = false;
  };
  Shadow shadow_;

  VTerm* vt_ = nullptr;
  VTermState* state_ = nullptr;
  Grid primary_;
  Grid alternate_;
  // What the next character is written with; `chars` stays empty.
  Cell pen_;
  bool global_reverse_ = false;
  std::uint16_t columns_;
  std::uint16_t lines_;
  Scrollback history_;
  std::vector<Cell> push_buffer_;
  int cursor_row_ = 0;
  int cursor_column_ = 0;
  bool cursor_visible_ = true;
  int cursor_shape_ = 1;
  bool alt_screen_ = false;
  Modes modes_;
  std::array<std::optional<Rgb>, kColorSlots> overrides_{};
  std::function<void(std::string_view)> input_hook_;
  std::vector<Event> events_;
};

// A mutex that hands itself over in the order of arrival, so the parse
// thread cannot starve the interface (or the reverse).
class FairMutex {
 public:
  void lock();
  void unlock();

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

struct SharedTerminal {
  SharedTerminal(std::uint16_t columns, std::uint16_t lines, std::size_t scrollback)
      : terminal(columns, lines, scrollback) {}
  FairMutex mutex;
  Terminal terminal;
};

class Processor {
 public:
  using Clock = std::chrono::steady_clock;
  // A synchronized update is applied at the latest this long after it began.
  static constexpr std::chrono::milliseconds kSyncTimeout{150};
  static constexpr std::size_t kMaxSyncBytes = 8u << 20;

  explicit Processor(std::function<Clock::time_point()> now = &Clock::now);

  // Feeds a program's output. Events are collected: the caller delivers them
  // with take_events after it let go of the terminal's lock.
  void advance(Terminal& terminal, std::string_view bytes);
  std::vector<Event> take_events() { return std::exchange(events_, {}); }
  // advance, then each event to the listener at once.
  void advance(Terminal& terminal, Listener& listener, std::string_view bytes);

  bool sync_pending() const { return sync_started_.has_value(); }
  std::optional<Clock::time_point> sync_deadline() const;
  // Applies what a synchronized update buffered and ends it.
  void end_sync(Terminal& terminal);
  // Bytes of the last advance that went into a pending synchronized update.
  std::size_t synced_bytes() const { return synced_bytes_; }

 private:
  friend class ProcessorHandler;
  enum class Disposition : std::uint8_t { Drop, Forward };

  static constexpr std::size_t kUnsentBytes = 64u << 10;
  void forward(Terminal& terminal, std::string_view bytes);
  void send(Terminal& terminal);
  void emit(Terminal& terminal, Event event);
  void apply_sync(Terminal& terminal);
  void gather(Terminal& terminal);

  VtParser parser_;
  std::function<Clock::time_point()> now_;
  // The bytes of the sequence being read, from its ESC on.
  std::string raw_;
  bool in_sequence_ = false;
  Disposition disposition_ = Disposition::Drop;
  std::string unsent_;
  std::string sync_buffer_;
  std::optional<Clock::time_point> sync_started_;
  std::size_t synced_bytes_ = 0;
  std::vector<Event> events_;
};

}  // namespace quibra::terminal::emulator
