// Random texts (LF and CRLF, characters of one to three bytes) and up to 20
// random selections, checked for every command against what must hold of
// any outcome, and for typing and the deletions against a plain string
// edited one merged range at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "view/text_cursor/command.h"
#include "view/text_cursor/test_rows.h"
#include "view/text_cursor/test_texts.h"

namespace quibra::view::text_cursor::command {
namespace {

using core::line_convert::LineConversion;
using selections::Goal;
using selections::GoalPair;
using selections::Selection;
using selections::Selections;

// Puts a rope of the text in place of the empty snapshot's `repr`. The checks use it to look up
// points in a text after its edits.
ContentSnapshot rope_of(std::string_view text) {
  ContentSnapshot snap = ContentSnapshot::empty();
  snap.repr = core::rope::Rope::from(text);
  return snap;
}

// With `lone_cr`, CRs that do not end a line too.
std::string random_text(std::mt19937& rng, bool lone_cr) {
  // The CR has to stay the last piece: without `lone_cr` the index is drawn from one piece fewer,
  // which leaves out just that one.
  static const char* const pieces[] = {"a", "b", " ", "\t", "xy", "Q", "\xC3\xA9", "\xE2\x82\xAC", "\xC4\xB1", "\r"};
  const bool crlf = rng() % 2;
  std::string text;
  const int rows = int(rng() % 8);
  for (int r = 0; r < rows; ++r) {
    for (int k = int(rng() % 5); k > 0; --k) text += pieces[rng() % (std::size(pieces) - (lone_cr ? 0 : 1))];
    // Rows before the last one end in a break and the last does so half the time, so texts with
    // and without a final break both turn up. One text uses one kind of break throughout.
    if (r + 1 < rows || rng() % 2) text += crlf ? "\r\n" : "\n";
  }
  return text;
}

// Up to 20 selections, or none. Rows up to 8 and columns up to 7 are drawn without regard to the
// text, and `clamp_point` then brings them onto valid points, so many land on row ends and on each
// other.
Selections random_selections(std::mt19937& rng, const ContentSnapshot& snap) {
  std::vector<GoalPair> list;
  for (int k = int(rng() % 21); k > 0; --k) {
    const Point a = position::clamp_point(snap, {uint32_t(rng() % 9), uint32_t(rng() % 8)});
    // Two thirds of the selections are carets, since the deletions work out a range of their own
    // only at a caret.
    const Point b = rng() % 3 ? a : position::clamp_point(snap, {uint32_t(rng() % 9), uint32_t(rng() % 8)});
    std::optional<Goal> goal;
    if (rng() % 4 == 0) goal = rng() % 2 ? Goal::x(uint32_t(rng() % 2000)) : Goal::chars(uint32_t(rng() % 9));
    list.emplace_back(Selection{a, b}, goal);
  }
  // The primary index is drawn apart from the list's length, so it may lie past the last
  // selection.
  return Selections::with_goals(std::move(list), rng() % 20);
}

// Up to three pieces. An empty result turns `Insert` into a cut, and a CR piece followed by an LF
// piece forms one break out of two.
std::string random_insert(std::mt19937& rng) {
  static const char* const pieces[] = {"z", "\n", "\r\n", "\xC3\xA9", " ", "\t", "\r"};
  std::string text;
  for (int k = int(rng() % 4); k > 0; --k) text += pieces[rng() % std::size(pieces)];
  return text;
}

// The commands that `reference` models. The deletions are run with an empty typed text, which
// makes them replacements like `Insert`.
enum class Kind { Insert, Backward, Forward, WordBackward, WordForward, ToLineStart, ToLineEnd };

// What one selection asks for, written out again from the position
// functions, and the text and carets after editing a plain string.
struct Reference {
  std::string text;
  std::vector<uint64_t> carets;  // offsets into `text`
};

// Works on byte offsets where the command returns points: each selection becomes a range,
// overlapping ranges are merged, carets are placed by a running length difference, and the string
// is then edited. `carets` keeps the order of `sels.items`, with carets that fall together still
// listed separately.
Reference reference(const ContentSnapshot& snap, std::string text, const Selections& sels, Kind kind,
                    const std::string& typed) {
  struct Range {
    uint64_t start, end;
    size_t sel;
  };
  std::vector<Range> ranges;
  std::vector<uint64_t> still;  // offsets of selections whose edit changes nothing
  std::vector<size_t> still_sel;
  for (size_t i = 0; i < sels.items.size(); ++i) {
    const Selection& s = sels.items[i];
    Point a = s.start(), b = s.end();
    // A selection that is not empty is replaced as it stands, whatever the kind. The position
    // functions come in only for a caret.
    if (s.empty()) {
      const Point c = s.head;
      const uint32_t len = position::line_len(snap, c.row);
      switch (kind) {
        case Kind::Insert: break;
        case Kind::Backward: a = position::move_left(snap, c); break;
        case Kind::Forward: b = position::move_right(snap, c); break;
        case Kind::WordBackward: a = position::word_left(snap, c); break;
        case Kind::WordForward: b = position::word_right(snap, c); break;
        // At column 0 there is nothing left of the caret in its row, so the deletion steps back
        // over the break above.
        case Kind::ToLineStart: a = c.column > 0 ? Point{c.row, 0} : position::move_left(snap, c); break;
        case Kind::ToLineEnd:
          // Inside a row the range stops at the row's end. From there on it takes what
          // `move_right` passes, which for a CRLF is both bytes.
          b = c.row < snap.line_count() && c.column < len ? Point{c.row, len} : position::move_right(snap, c);
          break;
      }
    }
    const uint64_t start = position::point_offset(snap, a), end = position::point_offset(snap, b);
    // An empty range with nothing typed must not become an edit. With a typed text an empty range
    // is a real insertion and goes into `ranges`.
    if (start == end && typed.empty()) {
      still.push_back(start);
      still_sel.push_back(i);
    } else {
      ranges.push_back({start, end, i});
    }
  }
  // The merge below compares a range with the last group alone, which is enough only when the
  // starts ascend.
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const Range& x, const Range& y) { return std::pair(x.start, x.end) < std::pair(y.start, y.end); });
  std::vector<Range> merged;
  std::vector<std::vector<size_t>> members;
  for (const Range& r : ranges) {
    // Ranges that merely touch stay apart. Backspace at carets 1 and 2 of "abc" gives 0-1 and 1-2:
    // two groups, whose carets both come out at 0.
    if (!merged.empty() && r.start < merged.back().end) {
      merged.back().end = std::max(merged.back().end, r.end);
      members.back().push_back(r.sel);
      continue;
    }
    merged.push_back(r);
    members.push_back({r.sel});
  }
  Reference out;
  out.carets.assign(sels.items.size(), 0);
  int64_t delta = 0;
  for (size_t g = 0; g < merged.size(); ++g) {
    // `delta` is how much the groups before this one have lengthened the text. Typing "xy" over
    // 1-2 and at 4 puts the first caret at 1 + 2 = 3, makes delta 2 - 1 = 1, and puts the second
    // at 4 + 1 + 2 = 7.
    const uint64_t caret = uint64_t(int64_t(merged[g].start) + delta) + typed.size();
    for (size_t sel : members[g]) out.carets[sel] = caret;
    delta += int64_t(typed.size()) - int64_t(merged[g].end - merged[g].start);
  }
  // Carets without an edit occur only when nothing is typed, so they move back by the bytes
  // deleted before them.
  for (size_t k = 0; k < still.size(); ++k) {
    int64_t before = 0;
    for (const Range& m : merged)
      if (m.end <= still[k]) before += int64_t(typed.size()) - int64_t(m.end - m.start);
    out.carets[still_sel[k]] = uint64_t(int64_t(still[k]) + before);
  }
  // Going from the last range to the first keeps the remaining offsets valid, as they all refer to
  // the text before any edit.
  for (auto m = merged.rbegin(); m != merged.rend(); ++m) text.replace(m->start, m->end - m->start, typed);
  // A caret right after a CR that ends a line stands before it.
  for (uint64_t& at : out.carets)
    if (at > 0 && text[at - 1] == '\r' && (at == text.size() || text[at] == '\n')) --at;
  out.text = std::move(text);
  return out;
}

// What holds of every outcome: edits ascending, apart, inside the text, on
// character starts and each changing something; the new selections valid
// points of the new text, in normal form. Returns the new text.
std::string check_outcome(const std::string& text, const EditOutcome& out) {
  // The end of the text counts as a character start, and must be tested first because there is no
  // byte to read there.
  const auto boundary = [&](uint64_t at) { return at >= text.size() || !base::is_utf8_continuation(text[at]); };
  for (size_t i = 0; i < out.edits.size(); ++i) {
    const TextEdit& e = out.edits[i];
    // Touching edits are allowed: one may start where the one before it ends.
    if (i > 0) EXPECT_LE(out.edits[i - 1].range.end, e.range.start) << "out of order or overlapping: " << e;
    EXPECT_LE(e.range.start, e.range.end) << e;
    EXPECT_LE(e.range.end, text.size()) << e;
    // Leaves before `substr` is called, since it throws when the start lies past the end of the
    // string.
    if (e.range.end > text.size() || e.range.start > e.range.end) return text;
    EXPECT_TRUE(boundary(e.range.start) && boundary(e.range.end)) << "cuts a character: " << e;
    EXPECT_TRUE(base::is_valid_utf8(e.replacement())) << e;
    EXPECT_NE(text.substr(e.range.start, e.range.end - e.range.start), e.replacement()) << "a no-op: " << e;
  }
  // A list that failed a check is not applied to the rope. The unedited text is returned, and the
  // failure already recorded ends the caller's loop of rounds.
  if (::testing::Test::HasFailure()) return text;
  core::rope::Rope rope = core::rope::Rope::from(text);
  std::vector<core::rope::Edit> edits;
  for (const TextEdit& e : out.edits) edits.push_back({e.range.start, e.range.end, e.replacement()});
  rope.edit(edits);
  const std::string after = rope.to_string();
  const ContentSnapshot next = rope_of(after);
  const Selections& sels = out.selections;
  EXPECT_EQ(sels.goals.size(), sels.items.size());
  EXPECT_LT(sels.primary, sels.items.size());
  // `clamp_point` leaves a valid point where it is, so a point that moves was outside the new text
  // or inside a character.
  for (const Selection& s : sels.items) {
    EXPECT_EQ(position::clamp_point(next, s.anchor), s.anchor) << "'" << base::escape_controls(after) << "'";
    EXPECT_EQ(position::clamp_point(next, s.head), s.head) << "'" << base::escape_controls(after) << "'";
  }
  // Normal form is a fixed point: building the selections again from their own pairs must change
  // neither the items, the goals nor the primary index.
  EXPECT_EQ(Selections::with_goals(sels.pairs(), sels.primary), sels) << "not in normal form";
  return after;
}

// Runs typing and six deletions on the same text and selections. The seed is fixed, so a failing
// round comes up again, and the loop ends after the first round that fails.
TEST(EditCommandsProperty, TypingAndDeletionsMatchAPlainString) {
  std::mt19937 rng(103);
  const std::pair<Kind, EditCommand> deletions[] = {
      {Kind::Backward, cmd::DeleteBackward{}},         {Kind::Forward, cmd::DeleteForward{}},
      {Kind::WordBackward, cmd::DeleteWordBackward{}}, {Kind::WordForward, cmd::DeleteWordForward{}},
      {Kind::ToLineStart, cmd::DeleteToLineStart{}},   {Kind::ToLineEnd, cmd::DeleteToLineEnd{}},
  };
  for (int round = 0; round < 150 && !HasFailure(); ++round) {
    const std::string text = random_text(rng, true);
    const ContentSnapshot snap = testing::rope_snapshot(text);
    const Selections sels = random_selections(rng, snap);
    const Selections norm = Selections::with_goals(sels.pairs(), sels.primary);
    const std::string typed = random_insert(rng);
    // `Insert` borrows its text, so `typed` has to live as long as `runs`. The third member is
    // what `reference` puts in place of each range.
    std::vector<std::tuple<Kind, EditCommand, std::string>> runs{{Kind::Insert, cmd::Insert{typed}, typed}};
    for (const auto& [kind, command] : deletions) runs.emplace_back(kind, command, "");
    for (const auto& [kind, command, inserted] : runs) {
      SCOPED_TRACE("'" + base::escape_controls(text) + "' " + ::testing::PrintToString(norm) + " command " +
                   std::to_string(command.index()) + " '" + base::escape_controls(inserted) + "'");
      const EditOutcome out = apply(snap, sels, command, AllRows());
      const std::string after = check_outcome(text, out);
      // The reference gets the selections in normal form, because `apply` brings its own into that
      // form before it works out ranges.
      const Reference want = reference(snap, text, norm, kind, inserted);
      EXPECT_EQ(after, want.text);
      const ContentSnapshot next = rope_of(want.text);
      std::vector<GoalPair> carets;
      // The expected carets become points of the new text and pass through `with_goals`, which
      // merges those that fell together. Only the items are compared, as the primary index given
      // here is a plain 0.
      for (uint64_t at : want.carets) {
        const Point p = std::get<core::rope::Rope>(next.repr).offset_to_point(at);
        carets.emplace_back(Selection::caret_at(p), std::nullopt);
      }
      EXPECT_EQ(out.selections.items, Selections::with_goals(std::move(carets), 0).items);
    }
  }
}

// Every command with random fields, on both forms of the text: the same
// outcome from both, and what holds of any outcome.
TEST(EditCommandsProperty, EveryCommandGivesASoundOutcome) {
  std::mt19937 rng(104);
  // `SortLines` holds a reference to the keys, so they are declared outside the rounds and outlive
  // every command list.
  const PlainKeys keys;
  for (int round = 0; round < 80 && !HasFailure(); ++round) {
    // The line operations rotate row contents and keep the breaks, so a
    // content ending in a lone CR may join the break it lands on.
    const std::string text = random_text(rng, false);
    const std::string typed = random_insert(rng);
    // The line feed in the middle gives this paste at least one break, so splitting over the
    // selections and converting breaks both come up. `typed` is pasted as well and may have none.
    const std::string pasted = random_insert(rng) + "\n" + random_insert(rng);
    const ContentSnapshot bytes = testing::bytes_snapshot(text);
    const ContentSnapshot rope = testing::rope_snapshot(text);
    const Selections sels = random_selections(rng, rope);
    // Tab sizes and indent widths both include 0.
    const uint32_t tab = uint32_t(rng() % 9);
    const IndentStyle style = rng() % 2 ? IndentStyle::tabs() : IndentStyle::spaces(uint32_t(rng() % 9));
    const Motion motions[] = {motion::Left{},     motion::Right{},          motion::Rows{int64_t(rng() % 7) - 3},
                              motion::WordLeft{}, motion::WordRight{},      motion::SmartLineStart{},
                              motion::LineEnd{},  motion::TextStart{},      motion::TextEnd{}};
    std::vector<EditCommand> commands{
        cmd::SelectAll{},        cmd::Insert{typed},       cmd::Newline{},          cmd::Paste{pasted},
        cmd::Paste{typed},       cmd::Indent{tab, style},  cmd::Outdent{tab, style}, cmd::DeleteLine{},
        cmd::CopyLineUp{},       cmd::CopyLineDown{},      cmd::MoveLineUp{},       cmd::MoveLineDown{},
        cmd::JoinLines{},        cmd::SortLines{rng() % 2 == 0, keys}, cmd::ChangeCase{false},
        cmd::ChangeCase{true},   cmd::DeleteBackward{},    cmd::DeleteForward{},    cmd::DeleteWordBackward{},
        cmd::DeleteWordForward{}, cmd::DeleteToLineStart{}, cmd::DeleteToLineEnd{},
    };
    for (int k = 0; k < 6; ++k) commands.push_back(cmd::Convert{LineConversion(k), tab});
    for (const Motion& m : motions) commands.push_back(cmd::Move{rng() % 2 == 0, m});

    // A wrapping screen with fillers, a fold and a tail where the text allows.
    testing::MonoOptions options{.width = uint32_t(rng() % 5), .at_words = rng() % 2 == 0, .tail = rng() % 2 == 0};
    if (rope.line_count() > 2) options.fillers_before[1] = uint32_t(rng() % 3);
    if (rope.line_count() > 3 && rng() % 2) options.folds.push_back({1, 3});
    const testing::MonoRows screen(rope, options);
    const testing::MonoCaretRows screen_rows(screen);

    for (const EditCommand& command : commands) {
      // The null entry stands for moving by lines. It comes second, so the break at the end of the
      // loop skips it for commands other than moves.
      for (const CaretRows* rows : {static_cast<const CaretRows*>(&screen_rows), static_cast<const CaretRows*>(nullptr)}) {
        const AllRows all;
        const CaretRows& source = rows ? *rows : all;
        SCOPED_TRACE("'" + base::escape_controls(text) + "' " + ::testing::PrintToString(sels) + " command " +
                     std::to_string(command.index()) + (rows ? " on the screen" : " by lines"));
        const EditOutcome from_rope = apply(rope, sels, command, source);
        // The bytes form must give the same edits, selections and goals as the rope, so checking
        // one of the two outcomes is enough.
        EXPECT_EQ(apply(bytes, sels, command, source), from_rope);
        check_outcome(text, from_rope);
        if (!std::holds_alternative<cmd::Move>(command)) break;  // only moves ask the rows
      }
    }
  }
}

}  // namespace
}  // namespace quibra::view::text_cursor::command
