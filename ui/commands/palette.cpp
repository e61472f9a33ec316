/*
 * Works out which mode the typed text asks for, and ranks the registered commands against a query.
 * Each command passes through its state check, then a match tier, then a group made from tier and
 * recency. Small keys holding those values are sorted, and the full items are moved into that
 * order at the end. Nothing is kept between calls, so the same arguments and tab state give the
 * same list.
 */
#include "ui/commands/palette.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "app/settings_text.h"
#include "base/utf8.h"
#include "ui/commands/active_tab_kind.h"

namespace quibra::ui {

namespace {

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// One character's bytes; an invalid byte counts as a character of its own.
size_t char_length(std::string_view s) { return std::max<size_t>(1, base::utf8_sequence_length(s)); }

void lower_ascii_into(std::string_view s, std::string& out) {
  out.assign(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

}  // namespace

// Trimming comes first, so leading spaces do not hide a prefix: "  > open " gives Commands with
// the text "open".
PaletteQuery parse_palette_query(std::string_view typed) {
  const std::string_view t = app::settings::trim_white_space(typed);
  if (t.empty()) return {PaletteMode::Navigate, t};
  if (t[0] == '>') return {PaletteMode::Commands, app::settings::trim_white_space(t.substr(1))};
  if (t[0] == ':') return {PaletteMode::GoToLine, app::settings::trim_white_space(t.substr(1))};
  // A drive letter needs its separator: "C:/" and "C:\" are paths, while "C:" alone is too short
  // and stays Navigate.
  const bool path = t[0] == '/' || t[0] == '~' || t.starts_with("\\\\") ||
                    (t.size() >= 3 && ascii_letter(t[0]) && t[1] == ':' && (t[2] == '/' || t[2] == '\\'));
  return {path ? PaletteMode::Path : PaletteMode::Navigate, t};
}

// Greedy, with each haystack character using up at most one of the query: "ntb" finds n, t and b
// in "new tab", but "aa" does not match "a".
bool fuzzy_match(std::string_view query, std::string_view haystack) {
  size_t q = 0;
  for (size_t h = 0; h < haystack.size() && q < query.size();) {
    // Both lengths are at least 1, so an invalid byte still moves the scan forward and the loop
    // ends.
    const size_t hl = char_length(haystack.substr(h)), ql = char_length(query.substr(q));
    if (haystack.substr(h, hl) == query.substr(q, ql)) q += ql;
    h += hl;
  }
  return q >= query.size();
}

// A stricter test on any field comes before a looser one on the title. For "tab", the title "new
// tab" alone gives TitleSubstring, but with the category "tab" the result is OtherExact.
std::optional<MatchTier> match_command_query(std::string_view q, std::string_view title, std::string_view category,
                                             std::string_view id) {
  using enum MatchTier;
  auto other = [&](auto test) { return test(category) || test(id); };
  if (title == q) return TitleExact;
  if (other([&](std::string_view s) { return s == q; })) return OtherExact;
  if (title.starts_with(q)) return TitlePrefix;
  if (other([&](std::string_view s) { return s.starts_with(q); })) return OtherPrefix;
  if (title.find(q) != std::string_view::npos) return TitleSubstring;
  if (other([&](std::string_view s) { return s.find(q) != std::string_view::npos; })) return OtherSubstring;
  if (fuzzy_match(q, title)) return TitleSubsequence;
  if (other([&](std::string_view s) { return fuzzy_match(q, s); })) return OtherSubsequence;
  return std::nullopt;
}

std::vector<PaletteCommandItem> build_palette_model(const CommandRegistry& registry, const ActionContext& context,
                                                    const KeyBindingOverrides* overrides,
                                                    std::span<const CommandHistoryEntry> history,
                                                    std::string_view query) {
  constexpr size_t kNotRecent = std::numeric_limits<size_t>::max();
  std::string q;
  lower_ascii_into(app::settings::trim_white_space(query), q);
  std::unordered_map<std::string_view, size_t> position;
  position.reserve(history.size());
  // try_emplace keeps the first entry, so a command that occurs twice in the history holds its
  // better position.
  for (size_t i = 0; i < history.size(); ++i) position.try_emplace(history[i].command, i);
  const bool explorer = active_tab_kind(context.root) == TabKind::Explore;

  // Sorted as small keys over the kept items, which then move once.
  struct Key {
    uint8_t group;
    size_t history_position;
    uint8_t tier;
    std::string_view title, id;
    size_t item;
  };
  std::vector<PaletteCommandItem> kept;
  std::vector<Key> keys;
  kept.reserve(registry.size());
  keys.reserve(registry.size());
  std::string title, category, id;
  for (const CommandDescriptor& d : registry.descriptors()) {
    const CommandState state = d.when ? d.when(context) : CommandState::Enabled;
    if (state != CommandState::Enabled && state != CommandState::Disabled) continue;
    // Without a query all commands share this value, so it cannot affect their order.
    uint8_t tier = 4;
    if (!q.empty()) {
      lower_ascii_into(d.title, title);
      lower_ascii_into(d.category, category);
      lower_ascii_into(d.id, id);
      const std::optional<MatchTier> m = match_command_query(q, title, category, id);
      if (!m) continue;
      tier = static_cast<uint8_t>(*m);
    }
    const auto found = position.find(d.id);
    const bool recent = found != position.end();
    uint8_t group;
    // Recent exact and prefix matches lead, so a recent prefix match (tier 2, group 0) comes
    // before an exact match never used (tier 0, group 1). From tier 4 up a match goes last, recent
    // or not.
    if (q.size() < 2) group = recent ? 0 : 1;
    else if (tier >= 4) group = 3;
    else if (recent) group = 0;
    else group = tier <= 1 ? 1 : 2;
    // The effective list without a copy: the user's when the map has one
    // (even empty), else the defaults.
    std::span<const KeyBinding> bindings = d.bindings;
    if (overrides)
      if (auto o = overrides->find(d.id); o != overrides->end()) bindings = o->second;
    // kept.size() is the index the item gets on the next line, so the two pushes must stay in this
    // order. kNotRecent is the largest value, which puts unused commands after recent ones within
    // a group.
    keys.push_back({group, recent ? found->second : kNotRecent, tier, d.title, d.id, kept.size()});
    kept.push_back({d.id, d.title, d.category, d.icon, ui::shown_binding(d.id, bindings, kRunningOs, explorer),
                    recent, state});
  }
  std::ranges::stable_sort(keys, [](const Key& a, const Key& b) {
    return std::tie(a.group, a.history_position, a.tier, a.title, a.id) <
           std::tie(b.group, b.history_position, b.tier, b.title, b.id);
  });
  std::vector<PaletteCommandItem> out;
  out.reserve(keys.size());
  for (const Key& k : keys) out.push_back(std::move(kept[k.item]));
  return out;
}

}  // namespace quibra::ui
