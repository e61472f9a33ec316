// The root view as the platform's text-input handler while the editor has
// the keyboard, and the invisible anchor that registers it each frame.
// Committed text takes the keystroke dispatcher's path, so it queues, opens
// folds and goes out as an edit like a typed key.
#include "ui/editing/editor_text_input.h"

#include "base/utf8.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "view/text_cursor/position.h"

namespace quibra::ui {

using core::content::ContentSnapshot;
using toolkit::Utf16Range;
using view::text_cursor::Point;
namespace position = view::text_cursor::position;

namespace editor_text_input {

namespace {

// The next character's bytes and UTF-16 units; an invalid byte is one of
// each.
std::pair<size_t, size_t> step(std::string_view rest) {
  // A length of 0 marks bytes that start no valid sequence. Counting one byte for them keeps the
  // loops below moving forward on any input.
  const size_t len = base::utf8_sequence_length(rest);
  if (len == 0) return {1, 1};
  // Four-byte sequences lie above U+FFFF and take a surrogate pair in UTF-16; the shorter ones
  // take a single unit.
  return {len, len == 4 ? 2 : 1};
}

}  // namespace

size_t utf16_length(std::string_view utf8) {
  size_t units = 0;
  for (size_t i = 0; i < utf8.size();) {
    const auto [bytes, n] = step(utf8.substr(i));
    i += bytes;
    units += n;
  }
  return units;
}

// An offset that falls inside a surrogate pair is rounded down to the start of its character. In a
// text of "a", a four-byte character and "b", 2 units give byte 1, because the second character
// would bring the count to 3. Units past the end give the text's size.
size_t byte_offset(std::string_view utf8, size_t units) {
  size_t i = 0, seen = 0;
  while (i < utf8.size()) {
    const auto [bytes, n] = step(utf8.substr(i));
    if (seen + n > units) break;
    seen += n;
    i += bytes;
  }
  return i;
}

bool has_control_character(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x20 || b == 0x7F) return true;
    // U+0080 to U+009F are 0xC2 0x80 to 0xC2 0x9F.
    if (b == 0xC2 && i + 1 < utf8.size()) {
      const unsigned char c = static_cast<unsigned char>(utf8[i + 1]);
      if (c >= 0x80 && c <= 0x9F) return true;
    }
    // Whole characters are skipped, so the continuation bytes of a valid character are never
    // tested as if they began one.
    i += step(utf8.substr(i)).first;
  }
  return false;
}

// The input method is shown a single line, that of the primary caret, with the composition spliced
// in at the caret though the content does not hold it. For the line "ab", a caret at column 1 and
// marked text "xy", the text is "axyb", `caret` is 1 and `composition` is 2, all counted in UTF-16
// units.
InputDocument input_document(const ContentSnapshot& content,
                             const view::text_cursor::selections::Selections& selections,
                             const std::optional<std::string>& marked_text) {
  InputDocument doc;
  if (selections.items.empty()) return doc;
  // The selections can be ahead of the content: sending an edit moves them at once, while the
  // published text is still the old one. Unclamped, the row could lie past the last line.
  const Point head = position::clamp_point(content, selections.primary_selection().head);
  doc.row = head.row;
  if (head.row < content.line_count()) {
    const core::CowBytes bytes = content.line_bytes(head.row);
    std::string_view line = bytes.view();
    // Without its ending.
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    // Taken off after the line feed, so that a CR LF ending goes whole.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t at = std::min<size_t>(head.column, line.size());
    const std::string before = base::to_valid_utf8(line.substr(0, at));
    // Measured on the converted prefix, the same bytes that go into `doc.text`, so the offset fits
    // the text even where the conversion changed the line.
    doc.caret = utf16_length(before);
    doc.text = before;
    if (marked_text) doc.text += *marked_text;
    doc.text += base::to_valid_utf8(line.substr(at));
    const Point anchor = position::clamp_point(content, selections.primary_selection().anchor);
    // An anchor on another row has no offset in this one-line document. It stays unset, and
    // `selected_text_range` then reports a bare caret.
    if (anchor.row == head.row)
      doc.anchor = utf16_length(base::to_valid_utf8(line.substr(0, std::min<size_t>(anchor.column, line.size()))));
  }
  if (marked_text) doc.composition = utf16_length(*marked_text);
  return doc;
}

}  // namespace editor_text_input

namespace eti = editor_text_input;

namespace {

// The window's input method talks to the root view through this while the
// editor holds the focus; a root that went answers nothing.
class EditorInputHandler final : public toolkit::InputHandler {
 public:
  explicit EditorInputHandler(toolkit::WeakEntity<UiRoot> root) : root_(std::move(root)) {}
  std::optional<Utf16Range> selected_text_range() override {
    auto r = root_.upgrade();
    return r ? r->get().selected_text_range() : std::nullopt;
  }
  std::optional<Utf16Range> marked_text_range() override {
    auto r = root_.upgrade();
    return r ? r->get().marked_text_range() : std::nullopt;
  }
  std::optional<std::string> text_for_range(Utf16Range range) override {
    auto r = root_.upgrade();
    // This interface has no place for an adjusted range, so none is asked for.
    return r ? r->get().text_for_range(range, nullptr) : std::nullopt;
  }
  void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text) override {
    if (auto r = root_.upgrade()) r->get().replace_text_in_range(range, text);
  }
  void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                      std::optional<Utf16Range> selected) override {
    if (auto r = root_.upgrade()) r->get().replace_and_mark_text_in_range(range, text, selected);
  }
  void unmark_text() override {
    if (auto r = root_.upgrade()) r->get().unmark_text();
  }
  std::optional<toolkit::Bounds> bounds_for_range(Utf16Range range) override {
    auto r = root_.upgrade();
    return r ? r->get().input_bounds_for_range(range) : std::nullopt;
  }

 private:
  // Weak, so that a handler the window still holds does not keep the root alive.
  toolkit::WeakEntity<UiRoot> root_;
};

}  // namespace

// Callers dereference `editor.text_focus` on a true result without testing it again, so that test
// must stay part of the answer.
bool UiRoot::editor_accepts_text_input() const {
  return editor.text_focus && editor.text_focus->tab == state.tabs().active_tab().id &&
         keyboard_owner().editor_takes_keys();
}

// Built anew for each question, so that an answer matches the present content, carets and marked
// text. There is none when the focused content cannot be had, as when its pair is collapsed.
std::optional<eti::InputDocument> UiRoot::editor_input_document() const {
  if (!editor_accepts_text_input()) return std::nullopt;
  const std::optional<ContentSnapshot> content = focused_content(*editor.text_focus);
  if (!content) return std::nullopt;
  return eti::input_document(*content, editor.selections, editor.marked_text);
}

std::optional<std::string> UiRoot::text_for_range(Utf16Range range, std::optional<Utf16Range>* used) {
  const std::optional<eti::InputDocument> doc = editor_input_document();
  if (!doc) return std::nullopt;
  const size_t start = eti::byte_offset(doc->text, range.start);
  // A range whose end lies before its start yields empty text instead of a negative length.
  const size_t end = std::max(start, eti::byte_offset(doc->text, range.end));
  if (used) {
    // The ends were rounded to whole characters and cut at the text's end, so the range is counted
    // back into units. `used` is set only when that differs from what was asked: if {0, 2} ends
    // inside a surrogate pair that starts at 1, it gets {0, 1}.
    const Utf16Range actual{eti::utf16_length(std::string_view(doc->text).substr(0, start)),
                            eti::utf16_length(std::string_view(doc->text).substr(0, end))};
    *used = actual == range ? std::nullopt : std::optional<Utf16Range>(actual);
  }
  return doc->text.substr(start, end - start);
}

std::optional<Utf16Range> UiRoot::selected_text_range() const {
  const std::optional<eti::InputDocument> doc = editor_input_document();
  if (!doc) return std::nullopt;
  // The toolkit's range has no direction: a reversed one is its ends swapped.
  if (editor.marked_text) return Utf16Range{doc->caret + doc->composition, doc->caret + doc->composition};
  // The head may lie before the anchor, so the smaller offset goes first.
  if (doc->anchor) return Utf16Range{std::min(*doc->anchor, doc->caret), std::max(*doc->anchor, doc->caret)};
  return Utf16Range{doc->caret, doc->caret};
}

std::optional<Utf16Range> UiRoot::marked_text_range() const {
  const std::optional<eti::InputDocument> doc = editor_input_document();
  if (!doc || !editor.marked_text || editor.marked_text->empty()) return std::nullopt;
  return Utf16Range{doc->caret, doc->caret + doc->composition};
}

// Both ranges are ignored: the composition sits at the caret and each call replaces it whole. It
// is kept beside the content and no edit is sent until it is committed. Empty text ends it.
void UiRoot::replace_and_mark_text_in_range(std::optional<Utf16Range>, std::string_view text,
                                            std::optional<Utf16Range>) {
  if (!editor_accepts_text_input()) return;
  editor.marked_text = text.empty() ? std::nullopt : std::optional<std::string>(text);
  reset_caret_blink();
  refresh();
}

void UiRoot::replace_text_in_range(std::optional<Utf16Range> range, std::string_view text) {
  if (text_input_trace) text_input_trace(text);
  // Taken before the early returns, so that the composition ends even when the committed text
  // cannot be typed.
  const bool composing = std::exchange(editor.marked_text, std::nullopt).has_value();
  if (!editor_accepts_text_input()) return;
  const EditorFocus focus = *editor.text_focus;
  const std::optional<ContentSnapshot> content = focused_content(focus);
  if (!content) return;
  // Tab and Enter come as keys; text holding a control character is not
  // typed at all.
  if (eti::has_control_character(text)) {
    refresh();
    return;
  }
  bool selected = false;
  // During a composition the range is left unused: its offsets would count the marked text, which
  // the content's line does not hold.
  if (!composing && range && !editor.selections.items.empty()) {
    const Point head = position::clamp_point(*content, editor.cursor());
    std::string line;
    if (head.row < content->line_count()) {
      const core::CowBytes bytes = content->line_bytes(head.row);
      std::string_view l = bytes.view();
      if (!l.empty() && l.back() == '\n') l.remove_suffix(1);
      if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
      // A copy, because the viewed bytes end with this block and the line is still read below.
      line = std::string(l);
    }
    const uint32_t start = uint32_t(eti::byte_offset(line, range->start));
    const uint32_t end = std::max(start, uint32_t(eti::byte_offset(line, range->end)));
    // The range becomes the only selection, and the text is typed over it: on the line "hello",
    // {1, 3} selects columns 1 to 3, the "el". Other carets are dropped.
    editor.selections = sel::Selections::single(sel::Selection{{head.row, start}, {head.row, end}});
    selected = true;
  }
  // Empty text is passed on only when a range was selected for it to replace.
  if (selected || !text.empty()) editor_type_text(text);
  refresh();
}

// Ending a composition this way types the marked text instead of discarding it. The mark is
// cleared first, so the text is not shown both as marked and as typed. Where the editor cannot
// take text, it is dropped.
void UiRoot::unmark_text() {
  std::optional<std::string> marked = std::exchange(editor.marked_text, std::nullopt);
  if (!marked) return;
  if (editor_accepts_text_input() && focused_content(*editor.text_focus)) editor_type_text(*marked);
  refresh();
}

// The range is not looked at: the answer is the caret's rectangle, or the anchor's bounds while no
// caret rectangle is known.
std::optional<toolkit::Bounds> UiRoot::input_bounds_for_range(Utf16Range) const {
  if (*input_caret_bounds) return *input_caret_bounds;
  return input_anchor_bounds;
}

// The whole string travels as one keystroke, so a committed word that has to wait is queued in one
// piece.
void UiRoot::editor_type_text(std::string_view text) {
  handle_editor_keystroke(toolkit::Keystroke{{}, std::string(eti::kTypedTextKey), std::string(text)});
}

toolkit::AnyElement UiRoot::editor_input_anchor() {
  // The canvas callback gets weak references and does nothing once one of them is gone, so the
  // element tree keeps none of the root's state alive.
  struct Cells {
    toolkit::FocusHandle focus;
    std::weak_ptr<bool> registered;
    std::weak_ptr<std::optional<toolkit::Bounds>> caret;
    std::weak_ptr<std::optional<toolkit::Bounds>> last;
    toolkit::WeakEntity<UiRoot> root;
  };
  Cells cells{editor_focus, text_input_active, input_caret_bounds, last_reported_caret, weak_self};
  toolkit::Canvas<bool> probe = toolkit::canvas([cells](const toolkit::Bounds& bounds, toolkit::Window& w) {
    auto registered = cells.registered.lock();
    auto caret = cells.caret.lock();
    auto last = cells.last.lock();
    auto root = cells.root.upgrade();
    if (!registered || !caret || !last || !root) return;
    // Recorded before the focus test, so that `input_bounds_for_range` has its fallback even while
    // the editor is unfocused.
    root->get().input_anchor_bounds = bounds;
    if (!cells.focus.is_focused(w)) {
      // The next focus counts the rectangle as changed.
      last->reset();
      return;
    }
    *registered = true;
    // Registered anew at each drawing that finds the editor focused.
    w.handle_input(cells.focus, std::make_shared<EditorInputHandler>(cells.root));
    // The coordinates are invalidated only when the caret's rectangle differs from the last one
    // reported, not at every frame.
    if (*last != *caret) {
      *last = *caret;
      w.invalidate_character_coordinates();
    }
  });
  // Absolute and of zero size, the anchor takes no room in the layout, yet it carries the editor's
  // key context and focus handle.
  return toolkit::into_any(toolkit::div()
                               .id("editor-input-anchor")
                               .absolute()
                               .w(toolkit::px(0))
                               .h(toolkit::px(0))
                               .key_context("Editor")
                               .track_focus(editor_focus)
                               .child(std::move(probe).id("editor-input-probe").size_full()));
}

}  // namespace quibra::ui
