#pragma once
// What the palette's one field asks for: the mode its first characters
// choose, and the registered commands ranked for the text after them. Plain
// functions, rebuilt from scratch on every frame the palette shows.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/commands/command_history.h"
#include "ui/commands/registry.h"

namespace quibra::ui {

enum class PaletteMode : uint8_t { Navigate = 0, Commands = 1, GoToLine = 2, Path = 3 };

struct PaletteQuery {
  PaletteMode mode = PaletteMode::Navigate;
  // After the prefix, trimmed, for Commands and GoToLine; the whole trimmed
  // text for Path and Navigate. Points into the parsed text.
  std::string_view text;
  bool operator==(const PaletteQuery&) const = default;
};

PaletteQuery parse_palette_query(std::string_view typed);

// Lower is better; title tests beat the same test on the category or id.
enum class MatchTier : uint8_t {
  TitleExact = 0,
  OtherExact = 1,
  TitlePrefix = 2,
  OtherPrefix = 3,
  TitleSubstring = 4,
  OtherSubstring = 5,
  TitleSubsequence = 6,
  OtherSubsequence = 7,
};

// Whether the characters of `query` (not empty) occur in `haystack` in
// order, compared as Unicode scalar values.
bool fuzzy_match(std::string_view query, std::string_view haystack);
// The first tier whose test holds; every text already lower-cased.
std::optional<MatchTier> match_command_query(std::string_view query, std::string_view title, std::string_view category,
                                             std::string_view id);

struct PaletteCommandItem {
  std::string_view id;
  std::string_view title;
  std::string_view category;
  std::optional<CommandIcon> icon;
  std::optional<KeyBinding> shown_binding;
  bool recent = false;
  CommandState state = CommandState::Enabled;  // never Hidden
  bool operator==(const PaletteCommandItem&) const = default;
};

// The visible commands matching `query`, in the order the palette lists
// them: by group, then history position, tier, title and id. `history` is
// the ranked command history.
std::vector<PaletteCommandItem> build_palette_model(const CommandRegistry& registry, const ActionContext& context,
                                                    const KeyBindingOverrides* overrides,
                                                    std::span<const CommandHistoryEntry> history,
                                                    std::string_view query);

}  // namespace quibra::ui
