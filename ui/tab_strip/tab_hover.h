#pragma once
// A tab's hover card: the full path or paths its caption leaves out. Two
// sides show what they share dimmed and each differing run as a pair of
// tinted pills, the changed characters marked inside them.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/path_diff.h"
#include "app/tab_caption.h"
#include "toolkit/element.h"
#include "toolkit/theme/theme.h"
#include "ui/tab_strip/state.h"

namespace quibra::ui::tab_hover {

using Ranges = std::vector<app::path_diff::ByteRange>;

// A text with the colour it is drawn in: a folder warning above the card.
struct Note {
  std::string text;
  toolkit::Rgba color;
};

// One span of a pill: its text and whether it is a marked change.
struct Span {
  std::string text;
  bool marked = false;
  bool operator==(const Span&) const = default;
};

struct PillText {
  std::string text;
  Ranges ranges;
  bool operator==(const PillText&) const = default;
};

// The card's rows as data, so the layout rules can be read without drawing.
struct CardRow {
  enum class Kind : uint8_t {
    Plain,          // `text` in the card's text colour
    Shared,         // `text` dimmed
    Pair,           // left pill, "↔", right pill
    Keyed,          // one side's pill after its key; `side` tells which
    SourceHeading,  // "SOURCE"
    Muted,          // `text` in the muted colour
  };
  Kind kind = Kind::Plain;
  std::string text;
  PillText left, right;
  size_t side = 0;
  bool operator==(const CardRow&) const = default;
};

// Path parts joined with "/", a root "/" not doubled.
std::string join(const std::vector<std::string>& parts);

// The spans of a pill's text split at the ranges, which lie on character
// boundaries; ranges past the text are held to its end.
std::vector<Span> spans(std::string_view text, const Ranges& ranges);

std::vector<CardRow> card_rows(const app::tab_caption::CaptionInput& input);
std::vector<CardRow> diff_card_rows(const app::path_diff::PathDiff& diff);

toolkit::AnyElement pill(std::string_view text, const Ranges& ranges, size_t side, const HoverPalette& palette);
toolkit::AnyElement keyed(std::string_view key, size_t side, toolkit::AnyElement content,
                          const HoverPalette& palette);
// The two pills of a differing run, side 0 then side 1.
std::pair<toolkit::AnyElement, toolkit::AnyElement> diff_rows(const CardRow& row, const HoverPalette& palette);

toolkit::AnyElement hover_element(const app::tab_caption::CaptionInput& input, const HoverPalette& palette);
toolkit::AnyElement hover_with_note(const app::tab_caption::CaptionInput& input, const HoverPalette& palette,
                                    const std::optional<Note>& note);

// The card as the tooltip of a strip tab or a pill.
std::function<toolkit::AnyElement(toolkit::Window&)> card_tooltip(app::tab_caption::CaptionInput input,
                                                                  HoverPalette palette, std::optional<Note> note,
                                                                  const toolkit::Theme& theme, float scale);

}  // namespace quibra::ui::tab_hover
