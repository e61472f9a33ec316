#pragma once
// The carets and selected ranges of one text side. Every set that leaves
// this module is in normal form: sorted by (start, end), no overlaps, two
// neighbours touching only when both are non-empty, one goal slot per
// selection and a valid primary index. Values are immutable; every
// operation returns a new set.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "view/text_cursor/position.h"

namespace quibra::view::text_cursor::selections {

struct Selection {
  Point anchor;  // stays put while the selection is extended
  Point head;    // moves; the caret is drawn here

  static Selection caret_at(Point p) { return {p, p}; }
  bool empty() const { return anchor == head; }
  bool reversed() const { return head < anchor; }
  Point start() const { return std::min(anchor, head); }
  Point end() const { return std::max(anchor, head); }
  PointRange range() const { return {start(), end()}; }
  bool operator==(const Selection&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Selection& s);

// The horizontal aim a caret keeps through vertical moves.
struct Goal {
  enum class Kind : uint8_t {
    X,      // 1/64 px, set by moves through screen rows
    Chars,  // characters from the line start, set by adding carets
  };
  Kind kind = Kind::X;
  uint32_t value = 0;

  static constexpr Goal x(uint32_t sixty_fourths) { return {Kind::X, sixty_fourths}; }
  static constexpr Goal chars(uint32_t count) { return {Kind::Chars, count}; }
  bool operator==(const Goal&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Goal& g);

enum class DragUnit : uint8_t { Character, Word, Line };

// What a press remembers for the drag that may follow it.
struct SelectionDrag {
  DragUnit unit = DragUnit::Character;
  PointRange origin;  // what the double or triple click selected
};

using GoalPair = std::pair<Selection, std::optional<Goal>>;

struct Selections {
  std::vector<Selection> items;
  std::vector<std::optional<Goal>> goals;
  size_t primary = 0;

  // One caret at 0:0.
  Selections();

  static Selections single(Selection s);
  static Selections caret(Point p);
  // From 0:0 (anchor) to the end point (head).
  static Selections all(const ContentSnapshot& snap);
  // Double click: the word (or character) at the point.
  static Selections word_at(const ContentSnapshot& snap, Point p);
  // Triple click: the line with its break.
  static Selections line_at(const ContentSnapshot& snap, Point p);
  // The normal form of any list; `primary` is cut to the last index.
  static Selections with_goals(std::vector<GoalPair> pairs, size_t primary);

  const Selection& primary_selection() const { return items[primary]; }
  std::vector<GoalPair> pairs() const;

  // Mouse press: a caret, or with `extend` a selection from the primary's anchor.
  Selections placed(Point p, bool extend) const;
  // The primary's head moved, swallowing whatever the sweep covers.
  Selections dragged_to(Point p) const;
  Selections dragged(const ContentSnapshot& snap, const SelectionDrag& drag, Point p) const;
  // Every selection turned into a caret at its head.
  Selections collapsed() const;
  // Every point clamped into a changed text; goals survive where nothing moved.
  Selections clamped(const ContentSnapshot& snap) const;

  bool operator==(const Selections&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Selections& s);

// The whole row with its break, as a triple click or line drag takes it;
// the end row and an empty text give a caret at column 0.
PointRange line_span(const ContentSnapshot& snap, Point clamped);

}  // namespace quibra::view::text_cursor::selections
