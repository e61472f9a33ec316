#pragma once
// The Treat As choice of how a file is read: its short reading name, the
// files of a compare tab it applies to with the limits their highlighting
// met, the menu's entries, and the status bar's words for it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/compare/analysis.h"
#include "core/text/highlight_tree.h"
#include "core/vfs/ids.h"

namespace quibra::ui {
struct CompareTabState;
}

namespace quibra::ui::treat_as_menu {

using core::vanguard::FileAnalysis;
using core::vanguard::TreatAs;

// One file a choice applies to, with where its highlighting stopped short.
struct Target {
  core::model::SideId side;
  core::model::FileId file;
  FileAnalysis reading;
  // The whole file is coloured by tokens alone: the grammar gave up.
  bool lexical_floor = false;
  // 0-based lines: the grammar's span budget ran out here, or the scroll
  // map's severity index stopped here.
  std::optional<uint32_t> span_stop;
  std::optional<uint32_t> map_stop;
  bool operator==(const Target&) const = default;
};

// One entry of the menu; a separator goes before it when `after_separator`.
struct Choice {
  std::string id;
  std::string label;
  std::optional<TreatAs> treat_as;  // none: back to detection
  bool checked = false;
  bool after_separator = false;
  bool operator==(const Choice&) const = default;
};

// What the status bar shows of a target.
struct Segment {
  std::string text;
  std::string tooltip;
  bool forced = false;
  bool operator==(const Segment&) const = default;
};

// The short name of a reading: the forced one, else the detected language,
// else the detected format, else plain text.
std::string reading(const FileAnalysis& reading);
// Whether the file is read with a grammar: a forced language, or detection
// that found a language and no line format.
bool reads_with_grammar(const FileAnalysis& reading);
// The target of one file, its limits taken from its syntax result.
Target target_of(core::model::SideId side, core::model::FileId file, const FileAnalysis& reading,
                 const core::highlight::FileHighlights* highlights);
// The files of the tab's focused file pair that the session has read, left
// first; none without a loaded session or with the focus on anything but a
// file pair.
std::optional<std::vector<Target>> target_files(const CompareTabState& tab);
// The menu's entries in order, the current reading's checked.
std::vector<Choice> choices(const FileAnalysis& reading);
Segment segment(const Target& target);

}  // namespace quibra::ui::treat_as_menu
