/*
 * Turns the text of a theme file into ThemeConfig values and resolves a config into the colours
 * and sizes views draw with. parse_theme_set() hands each list entry to read_theme(), which passes
 * a highlight section on to read_highlight(); the first error ends the whole read.
 * Theme::from_config() later walks kColorKeys, parses the config's text for each key and falls
 * back to the built-in config of the same mode. So component colours are parsed only when
 * resolving, while highlight colours are parsed during reading. Resolving relies on the built-in
 * tables holding a valid text for each key.
 */
#include "toolkit/theme/theme.h"

#include <fmt/format.h>

#include "base/json.h"
#include "toolkit/theme/color.h"

namespace quibra::toolkit {

namespace json = base::json;

namespace {

// A name's position here is its index in SyntaxTheme::tokens: "keyword" is 0, "comment" 7,
// "link_uri" 20. Reordering changes which style a token number gets. A new name needs
// kSyntaxTokenCount raised with it: too many names do not compile, too few leave an empty name at
// the end.
constexpr std::array<std::string_view, kSyntaxTokenCount> kTokenNames = {
    "keyword",  "function", "type",  "constructor", "constant", "string",   "number",
    "comment",  "property", "operator", "punctuation", "variable", "attribute", "tag",
    "label",    "embedded", "title", "emphasis",    "emphasis.strong", "link_text", "link_uri"};

// Ties each file key to the field it fills, so from_config() can loop instead of naming fields. A
// new ThemeColors field needs a row here and a text in both light_config() and dark_config(),
// because the fallback lookup expects to find one.
constexpr ColorKey kColorKeys[] = {
    {"background", &ThemeColors::background},
    {"foreground", &ThemeColors::foreground},
    {"border", &ThemeColors::border},
    {"ring", &ThemeColors::ring},
    {"muted.background", &ThemeColors::muted_background},
    {"muted.foreground", &ThemeColors::muted_foreground},
    {"accent.background", &ThemeColors::accent_background},
    {"accent.foreground", &ThemeColors::accent_foreground},
    {"selection.background", &ThemeColors::selection_background},
    {"primary.background", &ThemeColors::primary_background},
    {"primary.foreground", &ThemeColors::primary_foreground},
    {"primary.hover", &ThemeColors::primary_hover},
    {"secondary.background", &ThemeColors::secondary_background},
    {"secondary.foreground", &ThemeColors::secondary_foreground},
    {"secondary.hover", &ThemeColors::secondary_hover},
    {"popover.background", &ThemeColors::popover_background},
    {"popover.foreground", &ThemeColors::popover_foreground},
    {"input.border", &ThemeColors::input_border},
    {"list.hover", &ThemeColors::list_hover},
    {"list.active", &ThemeColors::list_active},
    {"danger.background", &ThemeColors::danger_background},
    {"danger.foreground", &ThemeColors::danger_foreground},
    {"success", &ThemeColors::success},
    {"warning", &ThemeColors::warning},
    {"info", &ThemeColors::info},
    {"link", &ThemeColors::link},
    {"caret", &ThemeColors::caret},
    {"scrollbar.thumb", &ThemeColors::scrollbar_thumb},
    {"switch.background", &ThemeColors::switch_background},
    {"tooltip.background", &ThemeColors::tooltip_background},
    {"tooltip.foreground", &ThemeColors::tooltip_foreground},
};

using Pairs = std::initializer_list<std::pair<const char*, const char*>>;

// Keeps colours as texts, just as a file would give them, so built-in and loaded themes resolve by
// the same path. emplace() keeps the first of two equal keys.
ThemeConfig make_default(std::string name, ThemeMode mode, Pairs colors) {
  ThemeConfig c;
  c.name = std::move(name);
  c.mode = mode;
  for (auto& [k, v] : colors) c.colors.emplace(k, v);
  return c;
}

// Built on the first call and kept for the life of the program, so the returned reference can be
// held.
const ThemeConfig& light_config() {
  // Eight-digit values carry alpha last: "#3b82f640" has alpha 0x40, 64 of 255, about a quarter
  // opaque, so text shows through the selection.
  static const ThemeConfig c = make_default(
      "Default Light", ThemeMode::Light,
      {{"background", "#ffffff"},           {"foreground", "#1f2328"},
       {"border", "#d8dce1"},               {"ring", "#3b82f6"},
       {"muted.background", "#f3f4f6"},     {"muted.foreground", "#6b7280"},
       {"accent.background", "#eef1f5"},    {"accent.foreground", "#1f2328"},
       {"selection.background", "#3b82f640"}, {"primary.background", "#2563eb"},
       {"primary.foreground", "#ffffff"},   {"primary.hover", "#1d4ed8"},
       {"secondary.background", "#f1f3f5"}, {"secondary.foreground", "#1f2328"},
       {"secondary.hover", "#e4e7eb"},      {"popover.background", "#ffffff"},
       {"popover.foreground", "#1f2328"},   {"input.border", "#c9ced6"},
       {"list.hover", "#f0f2f5"},           {"list.active", "#dbe7fd"},
       {"danger.background", "#dc2626"},    {"danger.foreground", "#ffffff"},
       {"success", "#16a34a"},              {"warning", "#d97706"},
       {"info", "#2563eb"},                 {"link", "#2563eb"},
       {"caret", "#1f2328"},                {"scrollbar.thumb", "#00000040"},
       {"switch.background", "#d1d5db"},    {"tooltip.background", "#ffffff"},
       {"tooltip.foreground", "#1f2328"}});
  return c;
}

const ThemeConfig& dark_config() {
  // Must list the same keys as light_config(); a key present in only one of them would break
  // resolving in the other mode.
  static const ThemeConfig c = make_default(
      "Default Dark", ThemeMode::Dark,
      {{"background", "#1b1d21"},           {"foreground", "#e6e8eb"},
       {"border", "#33373d"},               {"ring", "#60a5fa"},
       {"muted.background", "#26292e"},     {"muted.foreground", "#9aa1ab"},
       {"accent.background", "#2b2f35"},    {"accent.foreground", "#e6e8eb"},
       {"selection.background", "#60a5fa4d"}, {"primary.background", "#3b82f6"},
       {"primary.foreground", "#ffffff"},   {"primary.hover", "#2563eb"},
       {"secondary.background", "#2a2d33"}, {"secondary.foreground", "#e6e8eb"},
       {"secondary.hover", "#343840"},      {"popover.background", "#222428"},
       {"popover.foreground", "#e6e8eb"},   {"input.border", "#3d424a"},
       {"list.hover", "#2a2d32"},           {"list.active", "#1e3a5f"},
       {"danger.background", "#ef4444"},    {"danger.foreground", "#ffffff"},
       {"success", "#22c55e"},              {"warning", "#f59e0b"},
       {"info", "#60a5fa"},                 {"link", "#60a5fa"},
       {"caret", "#e6e8eb"},                {"scrollbar.thumb", "#ffffff40"},
       {"switch.background", "#4b5058"},    {"tooltip.background", "#2a2d32"},
       {"tooltip.foreground", "#e6e8eb"}});
  return c;
}

// Takes only texts written in this file: each parse result is dereferenced without a test, so a
// malformed literal here is undefined behaviour, not an error. A misspelt token name is skipped
// and leaves that token without a colour.
SyntaxTheme make_syntax(Pairs colors, const char* bg, const char* fg, const char* err, const char* warn) {
  SyntaxTheme t;
  t.editor_background = *parse_hex_color(bg);
  t.editor_foreground = *parse_hex_color(fg);
  t.error = *parse_hex_color(err);
  t.warning = *parse_hex_color(warn);
  for (auto& [k, v] : colors) {
    auto i = syntax_token_index(k);
    if (i) t.tokens[*i].color = *parse_hex_color(v);
  }
  // These styles are common to both built-in themes. They set only the font fields, so the colours
  // assigned in the loop stay.
  t.tokens[*syntax_token_index("comment")].font_style = FontStyle::Italic;
  t.tokens[*syntax_token_index("emphasis")].font_style = FontStyle::Italic;
  t.tokens[*syntax_token_index("emphasis.strong")].font_weight = 700;
  t.tokens[*syntax_token_index("title")].font_weight = 700;
  return t;
}

std::unexpected<base::IoError> bad(const json::Value& v, std::string_view what) {
  return json::fail_at(v.position(), what);
}

// Has three outcomes: a value that is not a string, such as 12, is an error and fails the file; a
// string that is no hex colour, such as "red", gives an empty optional; "#f00" gives the colour.
base::IoResult<std::optional<Rgba>> read_color_opt(const json::Value& v) {
  auto s = v.as_string();
  if (!s) return std::unexpected(s.error());
  auto c = parse_hex_color(*s);
  // A colour a file gets wrong is left to the default, like a missing one.
  if (!c) return std::optional<Rgba>{};
  return std::optional<Rgba>{*c};
}

base::IoResult<void> read_syntax_style(const json::Value& v, SyntaxStyle& out) {
  // A bare string is short for an object with only "color": "#ff0000" means the same as {"color":
  // "#ff0000"}.
  if (v.kind() == json::Kind::String) {
    auto c = read_color_opt(v);
    if (!c) return std::unexpected(c.error());
    if (*c) out.color = *c;
    return {};
  }
  if (v.kind() != json::Kind::Object) return json::invalid_type(v, "a colour or a style");
  for (auto& m : v.members()) {
    if (m.key == "color" || m.key == "background") {
      auto c = read_color_opt(m.value);
      if (!c) return std::unexpected(c.error());
      if (*c) (m.key == "color" ? out.color : out.background) = *c;
    } else if (m.key == "font_style") {
      // Stricter than colours: an unknown style name is an error that rejects the file, since
      // there is no empty result to fall back on here.
      auto s = m.value.as_string();
      if (!s) return std::unexpected(s.error());
      if (*s == "normal") out.font_style = FontStyle::Normal;
      else if (*s == "italic") out.font_style = FontStyle::Italic;
      else if (*s == "oblique") out.font_style = FontStyle::Oblique;
      else return bad(m.value, fmt::format("unknown font style \"{}\"", *s));
    } else if (m.key == "font_weight") {
      auto w = m.value.as_f32();
      if (!w) return std::unexpected(w.error());
      out.font_weight = *w;
    }
  }
  return {};
}

base::IoResult<SyntaxTheme> read_highlight(const json::Value& v, ThemeMode mode) {
  if (v.kind() != json::Kind::Object) return json::invalid_type(v, "a highlight section");
  // Copies the default of the theme's mode, so parts the section leaves out keep their built-in
  // values and the shared default object is not altered.
  SyntaxTheme t = mode == ThemeMode::Dark ? *SyntaxTheme::default_dark() : *SyntaxTheme::default_light();
  for (auto& m : v.members()) {
    // The four plain colours share one read below. slot stays null for other keys, which are then
    // tried as "syntax" or ignored.
    std::optional<Rgba>* slot = nullptr;
    if (m.key == "editor.background") slot = &t.editor_background;
    else if (m.key == "editor.foreground") slot = &t.editor_foreground;
    else if (m.key == "error") slot = &t.error;
    else if (m.key == "warning") slot = &t.warning;
    if (slot) {
      auto c = read_color_opt(m.value);
      if (!c) return std::unexpected(c.error());
      if (*c) *slot = *c;
    } else if (m.key == "syntax") {
      if (m.value.kind() != json::Kind::Object) return json::invalid_type(m.value, "a map of token styles");
      for (auto& tok : m.value.members()) {
        auto i = syntax_token_index(tok.key);
        if (!i) continue;
        // A token given in the file replaces the default's style whole.
        SyntaxStyle s;
        if (auto r = read_syntax_style(tok.value, s); !r) return std::unexpected(r.error());
        // With "comment": "#888888" the token gets that colour and loses the default's italic,
        // because s started empty.
        t.tokens[*i] = s;
      }
    }
  }
  return t;
}

// Looks members up by key, so their order in the file does not matter, but the mode has to be
// known before the highlight section is read, as it picks the default to build on.
base::IoResult<ThemeConfig> read_theme(const json::Value& v) {
  if (v.kind() != json::Kind::Object) return json::invalid_type(v, "a theme");
  ThemeConfig c;
  const json::Value* name = v.find("name");
  if (!name) return json::missing_field(v, "name");
  auto n = name->as_string();
  if (!n) return std::unexpected(n.error());
  c.name = *n;
  const json::Value* mode = v.find("mode");
  if (!mode) return json::missing_field(v, "mode");
  auto m = mode->as_string();
  if (!m) return std::unexpected(m.error());
  if (*m == "light") c.mode = ThemeMode::Light;
  else if (*m == "dark") c.mode = ThemeMode::Dark;
  else return bad(*mode, fmt::format("unknown mode \"{}\", expected \"light\" or \"dark\"", *m));

  // An absent key leaves the optional empty and counts as success; only a present value of the
  // wrong type fails.
  auto text = [&](const char* key, std::optional<std::string>& out) -> base::IoResult<void> {
    if (const json::Value* f = v.find(key)) {
      auto s = f->as_string();
      if (!s) return std::unexpected(s.error());
      out = *s;
    }
    return {};
  };
  auto number = [&](const char* key, std::optional<float>& out) -> base::IoResult<void> {
    if (const json::Value* f = v.find(key)) {
      auto x = f->as_f32();
      if (!x) return std::unexpected(x.error());
      // Written as a negated comparison so that NaN is refused along with negative numbers. Zero
      // passes: it is a real radius, and from_config() passes over it for font sizes.
      if (!(*x >= 0)) return bad(*f, fmt::format("{} must not be negative", key));
      out = *x;
    }
    return {};
  };
  // All five reads run while the list is built, before the loop looks at the first result. The
  // error reported is the first in list order, not in file order.
  for (auto r : {text("font_family", c.font_family), text("mono_font_family", c.mono_font_family),
                 number("font_size", c.font_size), number("mono_font_size", c.mono_font_size),
                 number("radius", c.radius)})
    if (!r) return std::unexpected(r.error());

  if (const json::Value* colors = v.find("colors")) {
    if (colors->kind() != json::Kind::Object) return json::invalid_type(*colors, "a map of colours");
    for (auto& mem : colors->members()) {
      auto s = mem.value.as_string();
      if (!s) return std::unexpected(s.error());
      // Keys that kColorKeys does not know are stored too and simply never asked for by
      // from_config(). If members() yields a key twice, the later text wins.
      c.colors.insert_or_assign(mem.key, *s);
    }
  }
  if (const json::Value* h = v.find("highlight")) {
    auto t = read_highlight(*h, c.mode);
    if (!t) return std::unexpected(t.error());
    c.highlight = std::move(*t);
  }
  return c;
}

}  // namespace

std::string_view mode_name(ThemeMode mode) { return mode == ThemeMode::Dark ? "dark" : "light"; }

std::span<const std::string_view, kSyntaxTokenCount> syntax_token_names() { return kTokenNames; }

// Matches the whole name exactly, case included: "emphasis.strong" gives 18, "Keyword" gives
// nothing. Callers reading files skip unknown names, while those passing literals dereference the
// result directly.
std::optional<size_t> syntax_token_index(std::string_view name) {
  for (size_t i = 0; i < kTokenNames.size(); ++i)
    if (kTokenNames[i] == name) return i;
  return std::nullopt;
}

// Each call returns the same object, built on first use. It is const because all holders share it;
// for_config() and read_highlight() copy it before changing anything.
std::shared_ptr<const SyntaxTheme> SyntaxTheme::default_light() {
  static const auto t = std::make_shared<const SyntaxTheme>(make_syntax(
      {{"keyword", "#a626a4"}, {"function", "#4078f2"}, {"type", "#c18401"}, {"constructor", "#c18401"},
       {"constant", "#986801"}, {"string", "#50a14f"}, {"number", "#986801"}, {"comment", "#a0a1a7"},
       {"property", "#e45649"}, {"operator", "#0184bc"}, {"punctuation", "#383a42"}, {"variable", "#383a42"},
       {"attribute", "#986801"}, {"tag", "#e45649"}, {"label", "#4078f2"}, {"embedded", "#383a42"},
       {"title", "#e45649"}, {"emphasis", "#a626a4"}, {"emphasis.strong", "#986801"},
       {"link_text", "#4078f2"}, {"link_uri", "#0184bc"}},
      "#ffffff", "#383a42", "#e45649", "#c18401"));
  return t;
}

std::shared_ptr<const SyntaxTheme> SyntaxTheme::default_dark() {
  static const auto t = std::make_shared<const SyntaxTheme>(make_syntax(
      {{"keyword", "#c678dd"}, {"function", "#61afef"}, {"type", "#e5c07b"}, {"constructor", "#e5c07b"},
       {"constant", "#d19a66"}, {"string", "#98c379"}, {"number", "#d19a66"}, {"comment", "#7f848e"},
       {"property", "#e06c75"}, {"operator", "#56b6c2"}, {"punctuation", "#abb2bf"}, {"variable", "#abb2bf"},
       {"attribute", "#d19a66"}, {"tag", "#e06c75"}, {"label", "#61afef"}, {"embedded", "#abb2bf"},
       {"title", "#e06c75"}, {"emphasis", "#c678dd"}, {"emphasis.strong", "#d19a66"},
       {"link_text", "#61afef"}, {"link_uri", "#56b6c2"}},
      "#1b1d21", "#abb2bf", "#e06c75", "#e5c07b"));
  return t;
}

std::shared_ptr<const SyntaxTheme> SyntaxTheme::for_config(const ThemeConfig& config) {
  // read_highlight() has already merged the section with the mode's default, so it is used as it
  // stands, without the text colour changes below.
  if (config.highlight) return std::make_shared<const SyntaxTheme>(*config.highlight);
  SyntaxTheme t = config.mode == ThemeMode::Dark ? *default_dark() : *default_light();
  // Resolves the whole theme to get this one colour, so a missing or unreadable "foreground" falls
  // back exactly as it does for components.
  const Rgba text = Theme::from_config(config).colors.foreground;
  // Only the colour is replaced. In a dark theme with "foreground": "#ffffff", variables turn
  // white while keywords keep "#c678dd".
  for (const char* plain : {"variable", "punctuation", "embedded"}) t.tokens[*syntax_token_index(plain)].color = text;
  t.editor_foreground = text;
  // The default's background belongs to no theme: views keep the theme's.
  t.editor_background.reset();
  return std::make_shared<const SyntaxTheme>(std::move(t));
}

// Null means the config has no such key; the text found may still be no valid colour. The pointer
// refers into the map and lasts only as long as that entry.
const std::string* ThemeConfig::color(std::string_view key) const {
  auto it = colors.find(key);
  return it == colors.end() ? nullptr : &it->second;
}

base::IoResult<ThemeSet> parse_theme_set(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(doc.error());
  if (doc->kind() != json::Kind::Object) return json::invalid_type(*doc, "a theme set");
  ThemeSet set;
  const json::Value* name = doc->find("name");
  if (!name) return json::missing_field(*doc, "name");
  auto n = name->as_string();
  if (!n) return std::unexpected(n.error());
  set.name = *n;
  // Both fields are optional and read alike, so out points at the member of set to fill; a missing
  // key leaves it empty.
  for (auto [key, out] : {std::pair{"author", &set.author}, std::pair{"url", &set.url}}) {
    if (const json::Value* f = doc->find(key)) {
      auto s = f->as_string();
      if (!s) return std::unexpected(s.error());
      *out = *s;
    }
  }
  const json::Value* themes = doc->find("themes");
  if (!themes) return json::missing_field(*doc, "themes");
  auto items = themes->as_array("a list of themes");
  if (!items) return std::unexpected(items.error());
  // One invalid theme drops the whole file, including themes already read. An empty list is valid,
  // and equal names are not checked here.
  for (auto& item : *items) {
    auto t = read_theme(item);
    if (!t) return std::unexpected(t.error());
    set.themes.push_back(std::move(*t));
  }
  return set;
}

std::span<const ColorKey> color_keys() { return kColorKeys; }

const ThemeConfig& Theme::default_config(ThemeMode mode) {
  return mode == ThemeMode::Dark ? dark_config() : light_config();
}

Theme Theme::from_config(const ThemeConfig& config) {
  Theme t;
  t.name = config.name;
  t.mode = config.mode;
  const ThemeConfig& base = default_config(config.mode);
  for (auto& k : kColorKeys) {
    std::optional<Rgba> c;
    if (const std::string* s = config.color(k.key))
      if (auto parsed = parse_hex_color(*s)) c = *parsed;
    // Reached when the key is absent or its text does not parse, so one bad colour costs only
    // itself and the rest of the theme still applies.
    if (!c) c = *parse_hex_color(*base.color(k.key));
    t.colors.*k.member = *c;
  }
  // An empty family or a size of 0 counts as not given and keeps the defaults in Theme. Radius has
  // no such test, as 0 means square corners: font_size 0 with radius 0 resolves to size 16 and
  // radius 0.
  if (config.font_family && !config.font_family->empty()) t.font_family = *config.font_family;
  if (config.mono_font_family && !config.mono_font_family->empty()) t.mono_font_family = *config.mono_font_family;
  if (config.font_size && *config.font_size > 0) t.font_size = *config.font_size;
  if (config.mono_font_size && *config.mono_font_size > 0) t.mono_font_size = *config.mono_font_size;
  if (config.radius) t.radius = *config.radius;
  return t;
}

// Holds a copy of light_config() made once, so repeated calls return the same pointer and callers
// can compare by it.
std::shared_ptr<const ThemeConfig> default_light_theme() {
  static const auto t = std::make_shared<const ThemeConfig>(light_config());
  return t;
}

std::shared_ptr<const ThemeConfig> default_dark_theme() {
  static const auto t = std::make_shared<const ThemeConfig>(dark_config());
  return t;
}

}  // namespace quibra::toolkit
