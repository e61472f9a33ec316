#pragma once
// The `editor` section: how compared text and items are shown and edited.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "app/settings_enum.h"
#include "app/settings_json.h"

namespace quibra::app::settings {

enum class HighlightMode : std::uint8_t { Color, Monochrome, Off };
enum class DimScope : std::uint8_t { Off, Lines, LinesAndBytes };
enum class InlineDiffSetting : std::uint8_t { Words, Chars };
enum class ImageDiffSetting : std::uint8_t { Off, HeatMap, OnionSkin };

template <>
struct EnumNames<HighlightMode> {
  static constexpr std::array<std::string_view, 3> names{"color", "monochrome", "off"};
  // The earlier name of monochrome.
  static constexpr std::array<std::pair<std::string_view, HighlightMode>, 1> aliases{
      std::pair{std::string_view{"font_style"}, HighlightMode::Monochrome}};
};
template <>
struct EnumNames<DimScope> {
  static constexpr std::array<std::string_view, 3> names{"off", "lines", "lines_and_bytes"};
};
template <>
struct EnumNames<InlineDiffSetting> {
  static constexpr std::array<std::string_view, 2> names{"words", "chars"};
};
template <>
struct EnumNames<ImageDiffSetting> {
  static constexpr std::array<std::string_view, 3> names{"off", "heat_map", "onion_skin"};
  // The workbench file may give the position in this list instead.
  static constexpr bool position_readable = true;
};

// Members in written order.
struct EditorSettings {
  bool show_whitespace = false;
  bool save_on_focus_loss = false;
  HighlightMode highlight_edit = HighlightMode::Color;
  HighlightMode highlight_view = HighlightMode::Color;
  bool soft_wrap = true;
  bool show_gutter = true;
  bool show_size_column = true;
  bool show_modified_column = true;
  bool sticky_headers = true;
  bool item_details = false;
  // As stored; any value is kept and written back. Read it through tab_size().
  std::uint32_t tab_size_stored = 4;
  std::uint8_t matching_preview_lines = 3;
  bool matching_definition_lines = true;
  std::uint8_t matching_items_context = 1;
  DimScope dim_scope = DimScope::Off;
  InlineDiffSetting inline_diff = InlineDiffSetting::Words;
  ImageDiffSetting image_diff = ImageDiffSetting::Off;

  // The effective tab width: the stored value limited to 1..16.
  std::uint32_t tab_size() const { return std::clamp<std::uint32_t>(tab_size_stored, 1, 16); }

  bool operator==(const EditorSettings&) const = default;
};

QUIBRA_DECLARE_SETTINGS_RECORD(EditorSettings);

}  // namespace quibra::app::settings
