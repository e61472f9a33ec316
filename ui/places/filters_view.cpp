/*
 * Turns a filter configuration into the texts and switches of the editor and back. seed() writes a
 * preset, or a fallback, into the fields, and form_config() parses the fields over a base
 * configuration, stopping at the first one it cannot read. The two mirror each other: exclusive
 * size ends are shown as inclusive ones, and folder-only excludes carry a trailing slash. Text set
 * from code raises no change event, while a user's edit calls the root view's autosave, so code
 * that fills fields has to see to saving itself.
 */
#include "ui/places/filters_view.h"

#include <charconv>
#include <limits>

#include "base/ascii.h"
#include "core/compare/filter.h"
#include "fmt/format.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

using core::filter::DetectMoves;
using core::filter::FileFilterConfig;

// The nameless row is the divider and has to stay at kIgnoreSetSeparator, index 5; a general set
// added before it means changing both. Patterns may recur between sets, as "target/" and "build/"
// do, because append_excludes() skips what is already there. The vectors are built at program
// start, so another file's static initializer must not read the table.
const std::array<IgnoreSet, 21> IGNORE_SETS{{
    {"Version control", {".git/", ".hg/", ".svn/", "CVS/", ".bzr/"}},
    {"macOS", {".DS_Store", "._*", ".Spotlight-V100", ".Trashes", ".AppleDouble"}},
    {"Windows", {"Thumbs.db", "ehthumbs.db", "Desktop.ini", "$RECYCLE.BIN/"}},
    {"Editor & IDE", {".idea/", "*.iml", ".vscode/", "*.swp", "*.swo", "*~"}},
    {"Logs & temp", {"*.log", "*.tmp", "*.bak", "*.orig", "*.rej"}},
    {"", {}},
    {"Node / web", {"node_modules/", "dist/", "build/", ".next/", ".nuxt/", "coverage/", ".turbo/", ".parcel-cache/"}},
    {"Rust", {"target/"}},
    {"Python", {"__pycache__/", "*.pyc", ".venv/", "venv/", ".pytest_cache/", ".mypy_cache/", "*.egg-info/"}},
    {"Java / JVM", {"target/", "build/", ".gradle/", "out/", "*.class"}},
    {".NET", {"bin/", "obj/", "packages/", "*.user"}},
    {"C / C++", {"build/", "cmake-build-*/", "*.o", "*.obj", "*.a", "*.lib", "*.so", "*.dylib"}},
    {"Go", {"vendor/", "bin/"}},
    {"Xcode / iOS", {"DerivedData/", "build/", "Pods/", "*.xcuserstate"}},
    {"Android", {"build/", ".gradle/", "local.properties"}},
    {"Unity", {"Library/", "Temp/", "Obj/", "Build/", "Builds/", "Logs/", "UserSettings/"}},
    {"Unreal", {"Binaries/", "Build/", "DerivedDataCache/", "Intermediate/", "Saved/"}},
    {"PHP / Composer", {"vendor/", "composer.phar"}},
    {"Ruby / Bundler", {".bundle/", "vendor/bundle/", "*.gem"}},
    {"Terraform", {".terraform/", "*.tfstate", "*.tfstate.*", "crash.log"}},
    {"LaTeX", {"*.aux", "*.toc", "*.out", "*.bbl", "*.blg", "*.fls", "*.fdb_latexmk", "*.synctex.gz"}},
}};

namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) {
    if (!out.empty()) out += '\n';
    out += l;
  }
  return out;
}

// A decimal with an optional "+", nothing else; none on overflow.
template <class T>
std::optional<T> unsigned_decimal(std::string_view s) {
  // std::from_chars accepts no "+", so it is taken off here, once: "+3" gives 3, while "+" and
  // "++3" give nothing.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Only digits get this far, so what still fails is a value too large for T, such as
  // 18446744073709551616 for 64 bits.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Lets "target" and "target/" compare as equal. The result views the argument's characters and
// must not outlive them.
std::string_view without_trailing_slashes(std::string_view s) {
  while (s.ends_with('/')) s.remove_suffix(1);
  return s;
}

// A held 0 is written as "0"; only an absent value leaves the field blank.
std::string decimal_or_empty(const auto& value) { return value ? fmt::format("{}", *value) : std::string(); }

}  // namespace

std::vector<std::string> glob_lines(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    // Without a newline `end` is npos: substr() then takes all that is left, and the next line
    // empties the text to end the loop. A "\r" from pasted text goes with the trimming, so "
    // *.rs\n\n\t*.md\r\n" gives "*.rs" and "*.md".
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = base::trim_ascii_space(line);
    if (!line.empty()) out.emplace_back(line);
  }
  return out;
}

FiltersPanel::FiltersPanel(toolkit::WeakEntity<UiRoot> root)
    : name_input({.placeholder = "Preset name"}),
      include_input({.multiline = true, .min_lines = 4, .max_lines = 15,
                     .placeholder = "e.g. *.rs (one glob per line)"}),
      exclude_input({.multiline = true, .min_lines = 4, .max_lines = 15,
                     .placeholder = "e.g. *.log or node_modules (one per line)"}),
      include_regex_input({.multiline = true, .min_lines = 2, .max_lines = 15,
                           .placeholder = "e.g. ^src/.*\\.rs$ (one regex per line)"}),
      exclude_regex_input({.multiline = true, .min_lines = 2, .max_lines = 15,
                           .placeholder = "e.g. \\d{4}\\.log$ (one regex per line)"}),
      max_depth_input({.placeholder = "unlimited"}),
      min_size_input({.placeholder = "e.g. 1k"}),
      max_size_input({.placeholder = "e.g. 10M"}),
      modified_within_input({.placeholder = "days"}),
      not_modified_within_input({.placeholder = "days"}),
      move_similarity_input({.placeholder = "50"}) {
  // Detached: the inputs hold the root view only weakly.
  for (toolkit::TextInput* input : inputs())
    input->on_change([root](const std::string&, toolkit::Window&) {
           // The root holds this panel, so a strong handle in the callback would keep the root
           // alive through its own member. Once the root is gone the change is dropped.
           if (auto r = root.upgrade()) r->get().filters_autosave();
         })
        .detach();
  name_input
      .on_submit([root](toolkit::Window&) {
        auto r = root.upgrade();
        // Enter counts only while the panel is open for a tab to apply to. In the settings there
        // is no such tab, and the name is just text.
        if (r && r->get().panels.filters && r->get().filters_tab && !r->get().filters_in_settings())
          r->get().apply_filters();
      })
      .detach();
}

// The constructor attaches the autosave by walking this list, so a new input has to be added here
// or its edits are not saved.
std::array<toolkit::TextInput*, 11> FiltersPanel::inputs() {
  return {&name_input,         &include_input,     &exclude_input,         &include_regex_input,
          &exclude_regex_input, &max_depth_input,   &min_size_input,        &max_size_input,
          &modified_within_input, &not_modified_within_input, &move_similarity_input};
}

bool FiltersPanel::read_only() const {
  return seeded_preset && app::settings::is_system_filter_preset(*seeded_preset);
}

// Rows run built-ins, divider, user presets, "new". With 7 built-ins and 2 user presets, the user
// presets are rows 8 and 9 and "new" is row 10, which is also the answer for an id the settings no
// longer have.
size_t FiltersPanel::list_row_of(std::optional<uint32_t> preset, const app::settings::Settings& settings) {
  const auto& builtins = app::settings::system_filter_presets();
  const size_t new_row = builtins.size() + 1 + settings.filter_presets.size();
  if (!preset) return new_row;
  if (app::settings::is_system_filter_preset(*preset)) {
    for (size_t i = 0; i < builtins.size(); ++i)
      if (builtins[i].id == *preset) return i;
    return 0;
  }
  for (size_t i = 0; i < settings.filter_presets.size(); ++i)
    if (settings.filter_presets[i].id == *preset) return builtins.size() + 1 + i;
  return new_row;
}

void FiltersPanel::seed(std::optional<uint32_t> preset, const app::settings::Settings& settings,
                        const FileFilterConfig& fallback) {
  // Points into `settings`, and `c` below refers there or to `fallback`, so neither may change
  // until the form is filled.
  const app::settings::FilterPreset* found = preset ? settings.filter_preset(*preset) : nullptr;
  const FileFilterConfig& c = found ? found->config : fallback;
  name_input.set_text(found ? found->name : std::string());
  include_input.set_text(joined(c.include));
  // A folder-only exclude is written with its "/" so that reading the form
  // back keeps it folder-only.
  std::vector<std::string> excludes = c.exclude;
  for (const std::string& folder : c.exclude_folders)
    excludes.push_back(folder.ends_with('/') ? folder : folder + "/");
  exclude_input.set_text(joined(excludes));
  include_regex_input.set_text(joined(c.include_regex));
  exclude_regex_input.set_text(joined(c.exclude_regex));
  max_depth_input.set_text(decimal_or_empty(c.max_depth));
  std::string min_size, max_size;
  if (c.size_range) {
    // The range excludes its end and the field includes it, so 10485761 is shown as 10485760,
    // "10M". The largest 64-bit value stands for no maximum and leaves the field blank, as does a
    // start of 0.
    if (c.size_range->start > 0) min_size = core::filter::format_byte_size(c.size_range->start);
    if (c.size_range->end != std::numeric_limits<uint64_t>::max())
      max_size = core::filter::format_byte_size(c.size_range->end > 0 ? c.size_range->end - 1 : 0);
  }
  min_size_input.set_text(min_size);
  max_size_input.set_text(max_size);
  modified_within_input.set_text(decimal_or_empty(c.modified_within_days));
  not_modified_within_input.set_text(decimal_or_empty(c.modified_older_than_days));
  move_similarity_input.set_text(fmt::format("{}", c.move_similarity.percent));
  ignore_hidden = c.ignore_hidden;
  ignore_vcs = c.ignore_vcs;
  case_insensitive = c.case_insensitive;
  follow_links = c.follow_links;
  detect_moves = c.detect_moves != DetectMoves::Off;
  // Off clears both switches, so a "similar" that was ticked while detection was off is not ticked
  // after a new seed.
  similar_moves = c.detect_moves == DetectMoves::Similar;
  advanced_open = !c.include_regex.empty() || !c.exclude_regex.empty() || c.max_depth || c.size_range ||
                  c.modified_within_days || c.modified_older_than_days;
  list_scroll.scroll_to_item(list_row_of(preset, settings));
  // The id is kept even if no such preset was found; the form then shows the fallback under an
  // empty name but still knows which preset it was opened for.
  seeded_preset = preset;
  error.reset();
}

std::expected<FileFilterConfig, std::string> FiltersPanel::form_config(const FileFilterConfig& base) const {
  // Starting from the base keeps keys without a field, such as modified_range. Each key that has a
  // field is overwritten or reset, so a cleared field does not bring the base's value back.
  FileFilterConfig c = base;
  c.include = glob_lines(include_input.text());
  c.exclude = glob_lines(exclude_input.text());
  // seed() has written these folders into the Exclude text. If they stayed here too, a folder the
  // user deletes from the text would still be excluded.
  c.exclude_folders.clear();
  c.ignore_hidden = ignore_hidden;
  c.ignore_vcs = ignore_vcs;
  c.case_insensitive = case_insensitive;
  c.follow_links = follow_links;
  c.detect_moves = !detect_moves ? DetectMoves::Off : similar_moves ? DetectMoves::Similar : DetectMoves::Exact;
  c.include_regex = glob_lines(include_regex_input.text());
  c.exclude_regex = glob_lines(exclude_regex_input.text());

  const std::string_view depth = base::trim_ascii_space(max_depth_input.text());
  c.max_depth.reset();
  if (!depth.empty()) {
    // Zero passes as a number; refusing it is left to the compile step.
    c.max_depth = unsigned_decimal<uint64_t>(depth);
    if (!c.max_depth) return std::unexpected("Max depth: not a number: " + core::filter::quoted_text(depth));
  }

  const std::string_view min_text = base::trim_ascii_space(min_size_input.text());
  const std::string_view max_text = base::trim_ascii_space(max_size_input.text());
  c.size_range.reset();
  if (!min_text.empty() || !max_text.empty()) {
    constexpr uint64_t kNoMaximum = std::numeric_limits<uint64_t>::max();
    core::filter::Range<uint64_t> range{0, kNoMaximum};
    if (!min_text.empty()) {
      auto min = core::filter::parse_byte_size(min_text);
      if (!min) return std::unexpected("Min size: " + min.error());
      range.start = *min;
    }
    if (!max_text.empty()) {
      // The inclusive maximum becomes an exclusive end: 10M is 10485760 and ends at 10485761. The
      // largest value is kept as it is, because adding one would wrap to 0.
      auto max = core::filter::parse_byte_size(max_text);
      if (!max) return std::unexpected("Max size: " + max.error());
      // Max size is inclusive.
      range.end = *max == kNoMaximum ? kNoMaximum : *max + 1;
    }
    c.size_range = range;
  }

  // Days are 32 bits wide, so 4294967296 is refused as not a number of days. A blank field resets
  // `out` and is no error.
  auto days = [](const toolkit::TextInput& input, std::string_view label,
                 std::optional<uint32_t>& out) -> std::expected<void, std::string> {
    const std::string_view text = base::trim_ascii_space(input.text());
    out.reset();
    if (text.empty()) return {};
    out = unsigned_decimal<uint32_t>(text);
    if (!out) return std::unexpected(fmt::format("{}: not a number of days: {}", label, core::filter::quoted_text(text)));
    return {};
  };
  if (auto ok = days(modified_within_input, "Modified within", c.modified_within_days); !ok)
    return std::unexpected(ok.error());
  if (auto ok = days(not_modified_within_input, "Not modified within", c.modified_older_than_days); !ok)
    return std::unexpected(ok.error());

  const std::string_view similarity = base::trim_ascii_space(move_similarity_input.text());
  // A blank field means 50, whatever the base had.
  c.move_similarity.percent = 50;
  if (!similarity.empty()) {
    const auto percent = unsigned_decimal<uint32_t>(similarity);
    if (!percent) return std::unexpected("Move similarity: not a percentage: " + core::filter::quoted_text(similarity));
    if (*percent > 100) return std::unexpected("Move similarity: a percentage, 0 to 100");
    c.move_similarity.percent = *percent;
  }
  return c;
}

std::string FiltersPanel::form_name() const { return std::string(base::trim_ascii_space(name_input.text())); }

// Sets texts only, with no change event, so a caller who wants the result stored has to save it.
// The name, the globs and the ignore switches stay.
void FiltersPanel::clear_advanced() {
  for (toolkit::TextInput* input : {&include_regex_input, &exclude_regex_input, &max_depth_input, &min_size_input,
                                    &max_size_input, &modified_within_input, &not_modified_within_input})
    input->set_text("");
  move_similarity_input.set_text("50");
  detect_moves = true;
  similar_moves = true;
}

bool FiltersPanel::append_excludes(std::span<const std::string_view> patterns) {
  std::vector<std::string> entries = glob_lines(exclude_input.text());
  bool added = false;
  for (std::string_view pattern : patterns) {
    // An entry ".git" counts as having ".git/", so the user's wider pattern stays alone. New
    // patterns join `entries` at once, so a repeat within one set is skipped too.
    const std::string_view bare = without_trailing_slashes(pattern);
    bool present = false;
    for (const std::string& e : entries)
      if (without_trailing_slashes(e) == bare) {
        present = true;
        break;
      }
    if (present) continue;
    entries.emplace_back(pattern);
    added = true;
  }
  // Rewriting the field drops blank lines and outer spaces, so it is done only when there is
  // something to add.
  if (added) exclude_input.set_text(joined(entries));
  return added;
}

}  // namespace quibra::ui
