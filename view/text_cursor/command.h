#pragma once
// What every editing operation returns: byte-range edits of the snapshot it
// read, and the selections after them. Every offset of one outcome refers to
// that snapshot, never to the text after an earlier edit of the same list, so
// whoever applies them goes from the last edit to the first (or shifts).
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/text/line_convert.h"
#include "view/text_cursor/line_keys.h"
#include "view/text_cursor/screen.h"
#include "view/text_cursor/selections.h"

namespace quibra::view::text_cursor::command {

// The editor maps an undecided guess to Tabs.
struct IndentStyle {
  enum class Kind : uint8_t { Tabs, Spaces };
  Kind kind = Kind::Tabs;
  uint32_t width = 0;  // Spaces only

  static constexpr IndentStyle tabs() { return {Kind::Tabs, 0}; }
  static constexpr IndentStyle spaces(uint32_t width) { return {Kind::Spaces, width}; }
  bool operator==(const IndentStyle&) const = default;
};

struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;  // not before start
  bool operator==(const ByteRange&) const = default;
};

struct TextEdit {
  ByteRange range;
  // Shared so that one text typed at many carets is held once.
  std::shared_ptr<const std::string> text;

  // The replacement is made valid UTF-8 here.
  static TextEdit make(ByteRange range, std::string_view text);
  static TextEdit shared(ByteRange range, std::shared_ptr<const std::string> text) { return {range, std::move(text)}; }
  std::string_view replacement() const { return text ? std::string_view(*text) : std::string_view(); }
  bool operator==(const TextEdit& o) const { return range == o.range && replacement() == o.replacement(); }
};
std::ostream& operator<<(std::ostream& os, const TextEdit& e);

struct EditOutcome {
  std::vector<TextEdit> edits;  // ascending, never overlapping
  selections::Selections selections;
  bool operator==(const EditOutcome&) const = default;
};

// Rows below the line count that the selections touch, ascending without
// repeats; a multi-row selection ending at column 0 leaves its end row out.
std::vector<uint32_t> touched_rows(const ContentSnapshot& snap, const selections::Selections& sels);

// Where a text placed at `at` ends: the same row further on, or the rows of
// its line feeds down and the bytes after the last one. Sums saturate.
Point extent_at(Point at, std::string_view text);

// Where carets go up and down and where they may rest, for one command.
class CaretRows {
 public:
  virtual ~CaretRows() = default;
  // The row a caret moving from one row to another comes to rest on; asked
  // after every motion, so that a source can keep carets out of folds.
  virtual uint32_t land(uint32_t from, uint32_t to) const = 0;
  // The head moved by n screen rows with its goal x (1/64 px), or none when
  // the source has no screen rows (the caret then moves by lines).
  virtual std::optional<screen::Moved> rows(const ContentSnapshot& snap, Point head, std::optional<uint32_t> goal_x,
                                            int64_t n) const = 0;
};

// Every line is one row and nothing is folded.
class AllRows final : public CaretRows {
 public:
  uint32_t land(uint32_t, uint32_t to) const override { return to; }
  std::optional<screen::Moved> rows(const ContentSnapshot&, Point, std::optional<uint32_t>, int64_t) const override {
    return std::nullopt;
  }
};

// Where a moving caret's head goes.
namespace motion {
struct Left {};
struct Right {};
struct Rows {
  int64_t n = 0;  // screen rows, down when positive
};
struct WordLeft {};
struct WordRight {};
struct SmartLineStart {};
struct LineEnd {};
struct TextStart {};
struct TextEnd {};
}  // namespace motion
using Motion = std::variant<motion::Left, motion::Right, motion::Rows, motion::WordLeft, motion::WordRight,
                            motion::SmartLineStart, motion::LineEnd, motion::TextStart, motion::TextEnd>;

// One command on every caret and selection of a side. Texts and keys are
// borrowed for the one call of `apply`.
namespace cmd {
struct Move {
  bool extend = false;  // the anchors stay
  Motion motion;
};
struct SelectAll {};
// Typed text, unchanged; an empty text is a cut.
struct Insert {
  std::string_view text;
};
// A line break and the row's indentation.
struct Newline {};
// The text, or one of its lines per selection, in each row's line breaks.
struct Paste {
  std::string_view text;
};
struct Indent {
  uint32_t tab_size = 4;
  IndentStyle style;
};
struct Outdent {
  uint32_t tab_size = 4;
  IndentStyle style;
};
struct DeleteLine {};
struct CopyLineUp {};
struct CopyLineDown {};
struct MoveLineUp {};
struct MoveLineDown {};
struct JoinLines {};
struct SortLines {
  bool descending = false;
  const LineKeys& keys;
};
struct ChangeCase {
  bool lower = false;
};
struct Convert {
  core::line_convert::LineConversion kind;
  uint32_t tab_size = 4;
};
struct DeleteBackward {};
struct DeleteForward {};
struct DeleteWordBackward {};
struct DeleteWordForward {};
struct DeleteToLineStart {};
struct DeleteToLineEnd {};
}  // namespace cmd
using EditCommand =
    std::variant<cmd::Move, cmd::SelectAll, cmd::Insert, cmd::Newline, cmd::Paste, cmd::Indent, cmd::Outdent,
                 cmd::DeleteLine, cmd::CopyLineUp, cmd::CopyLineDown, cmd::MoveLineUp, cmd::MoveLineDown,
                 cmd::JoinLines, cmd::SortLines, cmd::ChangeCase, cmd::Convert, cmd::DeleteBackward,
                 cmd::DeleteForward, cmd::DeleteWordBackward, cmd::DeleteWordForward, cmd::DeleteToLineStart,
                 cmd::DeleteToLineEnd>;

// The edits of one command and the selections after them. The selections
// are first put in normal form inside the text; only `Move` asks `rows`.
// No edit of the result changes nothing.
EditOutcome apply(const ContentSnapshot& snap, const selections::Selections& sels, const EditCommand& command,
                  const CaretRows& rows);

struct MovedSelection {
  selections::Selection selection;
  std::optional<selections::Goal> goal;
  bool operator==(const MovedSelection&) const = default;
};
// One selection moved: collapsed by Left or Right unless extending, else
// its head moved (and its anchor too without `extend`), then landed.
MovedSelection moved(const ContentSnapshot& snap, const selections::Selection& sel,
                     std::optional<selections::Goal> goal, const Motion& motion, bool extend, const CaretRows& rows);

// For copy and cut: the non-empty selections' texts joined with "\n",
// whatever breaks the text uses; none when every selection is empty.
std::optional<std::string> selected_text(const ContentSnapshot& snap, const selections::Selections& sels);

// Every "\n" (and one "\r" before it) replaced by `line_break`; the input
// itself, borrowed, when it holds no "\n". A lone "\r" stays.
core::CowBytes with_line_breaks(std::string_view text, std::string_view line_break);

// The bytes a `ChangeCase` (the ranges it converts) or a `SortLines` would
// rewrite, so that the editor's size guard measures what the command does;
// 0 for every other command.
uint64_t rewrite_bytes(const ContentSnapshot& snap, const selections::Selections& sels, const EditCommand& command);

}  // namespace quibra::view::text_cursor::command
