/*
 * Turns UTF-8 text into positioned glyphs and glyphs into alpha bitmaps: fontconfig picks the
 * faces, HarfBuzz shapes and measures, FreeType rasterizes. A Font resolves to a FontId, an index
 * into the loaded faces; shaping splits each text run by face, moves one pen position along the
 * line and ends by deriving the caret stops that ShapedLine searches. Shaped lines go into a cache
 * keyed by text, size and runs, which end_frame trims, so it has to be called once per frame. One
 * mutex guards the faces and the cache. LineWrapper adds up advances character by character
 * without shaping, so its widths leave out kerning and ligatures.
 */
#include "toolkit/text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "base/invariant.h"
#include "toolkit/plain_ascii.h"

namespace quibra::toolkit {

// Needs i < s.size(). Malformed input yields U+FFFD and moves i by a single byte, so a caller's
// loop always makes progress and picks up again at the next possible lead byte.
char32_t decode_utf8(std::string_view s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  // n is the number of continuation bytes. 0xc0 and 0xc1 could only begin overlong two-byte forms,
  // so they are refused here, which is why the overlong check further down has no case for n == 1.
  int n = (c >= 0xc2 && c <= 0xdf) ? 1 : (c >= 0xe0 && c <= 0xef) ? 2 : (c >= 0xf0 && c <= 0xf4) ? 3 : -1;
  if (n < 0 || i + size_t(n) >= s.size()) {
    ++i;
    return 0xfffd;
  }
  // Keeps the payload bits of the lead byte: the mask is 0x1f, 0x0f or 0x07 for n of 1, 2 or 3.
  // For e2 82 ac, v goes 0x2, 0x82, 0x20ac.
  char32_t v = c & (0x3f >> n);
  for (int k = 1; k <= n; ++k) {
    unsigned char d = byte(i + k);
    if ((d & 0xc0) != 0x80) {
      ++i;
      return 0xfffd;
    }
    v = (v << 6) | (d & 0x3f);
  }
  // Overlong forms, surrogates and values past U+10FFFF are invalid.
  if ((n == 2 && v < 0x800) || (n == 3 && (v < 0x10000 || v > 0x10ffff)) ||
      (v >= 0xd800 && v <= 0xdfff)) {
    ++i;
    return 0xfffd;
  }
  i += n + 1;
  return v;
}

bool is_valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t at = i;
    char32_t c = decode_utf8(s, i);
    // U+FFFD may also be properly encoded in the text. That consumes three bytes, whereas an error
    // consumes one, so length and bytes together tell the two apart.
    if (c == 0xfffd && !(i - at == 3 && s.substr(at, 3) == "\xef\xbf\xbd")) return false;
  }
  return true;
}

// ---- ShapedLine ----

float ShapedLine::x_for_index(size_t index) const {
  // Stops are sorted by byte index. An index inside a cluster takes the x of the next stop: with
  // stops (0, 0), (2, 10), (3, 15), index 1 gives 10. Past the last stop the answer is the line's
  // width.
  auto it = std::lower_bound(stops_.begin(), stops_.end(), index,
                             [](const auto& s, size_t ix) { return s.first < ix; });
  return it == stops_.end() ? width : it->second;
}

std::optional<size_t> ShapedLine::index_for_x(float x) const {
  // Written as a negation so that NaN is refused too. Fewer than two stops means there is no glyph
  // to hit, only the end stop.
  if (!(x >= 0) || x >= width || stops_.size() < 2) return std::nullopt;
  // The end stop is left out of the search because it marks the end of the text, not a glyph.
  // Where several stops share one x, the last of them wins.
  auto it = std::upper_bound(stops_.begin(), stops_.end() - 1, x,
                             [](float v, const auto& s) { return v < s.second; });
  if (it == stops_.begin()) return stops_.front().first;
  return std::prev(it)->first;
}

// Unlike index_for_x this always answers, clamping to the first or last stop. With stops at x 0
// and 10, x = 5 gives the first and x = 6 the second.
size_t ShapedLine::closest_index_for_x(float x) const {
  if (stops_.empty()) return len();
  auto it = std::lower_bound(stops_.begin(), stops_.end(), x,
                             [](const auto& s, float v) { return s.second < v; });
  if (it == stops_.end()) return stops_.back().first;
  if (it == stops_.begin()) return it->first;
  auto prev = std::prev(it);
  // Ties go to the earlier position.
  return (x - prev->second) <= (it->second - x) ? prev->first : it->first;
}

// ---- TextSystem ----

namespace {

// Owns ft and hb, but has no destructor of its own: Impl's destructor releases them, since faces
// must go before the FreeType library does.
struct LoadedFont {
  Font font;
  std::string family;  // as fontconfig names the matched face
  FT_Face ft = nullptr;
  hb_font_t* hb = nullptr;
  std::vector<hb_feature_t> features;
  FontMetrics metrics;
  // Read on the first line shaped in this face.
  std::optional<PlainAscii> plain;
};

std::string lower(std::string_view s) {
  std::string r(s);
  // The cast to unsigned char matters: tolower on a negative char, as bytes of UTF-8 text can be,
  // is undefined.
  for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// These names are aliases that fontconfig maps to some real family, so resolve_family must not
// expect the matched face to carry them.
bool is_generic_family(std::string_view f) {
  std::string l = lower(f);
  return l == "sans-serif" || l == "sans" || l == "serif" || l == "monospace" || l == "mono" ||
         l == "system-ui" || l == "emoji";
}

int fc_slant(FontStyle s) {
  switch (s) {
    case FontStyle::Italic: return FC_SLANT_ITALIC;
    case FontStyle::Oblique: return FC_SLANT_OBLIQUE;
    default: return FC_SLANT_ROMAN;
  }
}

// The fallback list is not part of this key, so fonts that differ only there resolve to the same
// id; face_of appends the list for cached lines.
std::string font_key(const Font& f) {
  std::string k = f.family;
  k += '\x1f';
  // The bytes of the weight: exact, and far cheaper than printing a float.
  k.append(reinterpret_cast<const char*>(&f.weight), sizeof f.weight);
  k += '\x1f';
  k += char('0' + int(f.style));
  for (auto& feat : f.features) {
    k += '\x1f';
    k += feat.tag;
    k += '=';
    k += std::to_string(feat.value);
  }
  return k;
}

// What shaped lines may hold once their frame is over.
constexpr size_t kLineBudget = size_t{8} << 20;

}  // namespace

// Everything here is guarded by mu. Each entry of line_order has exactly one entry in lines, and
// line_bytes is the sum of their bytes; code that adds or drops a line must update all three.
struct TextSystem::Impl {
  // Recursive because shape_line_cached calls shape_line while holding it.
  std::recursive_mutex mu;
  FT_Library ft = nullptr;
  FcConfig* config = nullptr;
  // A FontId is an index here, so faces are only appended. The unique_ptr keeps a LoadedFont at
  // its address when the vector grows, which references held across a load depend on.
  std::vector<std::unique_ptr<LoadedFont>> fonts;
  // Holds two sorts of key: those of font_key for requested fonts, and "file:" keys made by load.
  // Different requests can therefore lead to one loaded face.
  std::unordered_map<std::string, FontId> by_key;
  // By primary face and character. An empty value records that no face was found, so the search is
  // not repeated.
  std::map<std::pair<uint32_t, char32_t>, std::optional<FontId>> fallback_for_char;
  // Shaped lines by a hash of their text, size and runs; each keeps the
  // frame that last asked for it. Lines stay after their frame, up to a
  // budget of memory: rows scrolled back into view, and names that repeat
  // from folder to folder, are found again instead of shaped.
  struct CachedLine {
    std::string text;
    float size = 0;
    std::vector<std::pair<size_t, std::string>> runs;  // length and face
    std::shared_ptr<const ShapedLine> line;
    uint64_t frame = 0;
    // Kept as charged on insertion, so that eviction subtracts the same amount.
    size_t bytes = 0;
    // Lets end_frame go from a list node back to its table entry.
    uint64_t hash = 0;
  };
  // Most recently used first; the table finds them by hash.
  std::list<CachedLine> line_order;
  // A multimap, as different lines may share a hash. The stored iterators stay valid when nodes
  // are spliced or other nodes are erased.
  std::unordered_multimap<uint64_t, std::list<CachedLine>::iterator> lines;
  size_t line_bytes = 0;
  uint64_t frame = 0;
  // Turns off the plain ASCII shortcut, so that every piece goes through HarfBuzz.
  bool shaper_always = false;
  uint64_t plain_pieces = 0;

  // The order counts: the HarfBuzz font holds a reference to the FreeType face, and the faces
  // belong to the library, so the library comes after both.
  ~Impl() {
    for (auto& f : fonts) {
      hb_font_destroy(f->hb);
      FT_Done_Face(f->ft);
    }
    if (ft) FT_Done_FreeType(ft);
    if (config) FcConfigDestroy(config);
  }

  void used(std::list<CachedLine>::iterator line) {
    line->frame = frame;
    // Splicing relinks the node without moving it, so the iterator kept in lines still points at
    // it.
    line_order.splice(line_order.begin(), line_order, line);
  }

  LoadedFont& get(FontId id) {
    QUIBRA_INVARIANT(id.value < fonts.size(), "unknown font id");
    return *fonts[id.value];
  }

  // Loads (or finds) the face at path/index with the features of `font`.
  std::optional<FontId> load(const Font& font, const std::string& path, int index,
                             std::string family) {
    // Family, weight and style are blanked so that only file, index and features tell faces apart.
    // Two families that match the same file with equal features share one id, and its font is that
    // of the first request.
    std::string key = "file:" + path + "#" + std::to_string(index) + font_key(Font{
        .family = "", .weight = 0, .style = FontStyle::Normal, .features = font.features});
    if (auto it = by_key.find(key); it != by_key.end()) return it->second;
    FT_Face face = nullptr;
    if (FT_New_Face(ft, path.c_str(), index, &face) != 0) return std::nullopt;
    auto lf = std::make_unique<LoadedFont>();
    lf->font = font;
    lf->family = std::move(family);
    lf->ft = face;
    // HarfBuzz's own OpenType functions, in font units, so widths scale
    // linearly with the size and never depend on hinting.
    hb_face_t* hf = hb_ft_face_create_referenced(face);
    lf->hb = hb_font_create(hf);
    // Drops only the local reference; the font created from the face keeps it alive.
    hb_face_destroy(hf);
    // Faces that are not scalable may report zero units per em, which would make scale divide by
    // zero.
    int upem = face->units_per_EM ? face->units_per_EM : 1000;
    hb_font_set_scale(lf->hb, upem, upem);
    for (auto& f : font.features) {
      hb_feature_t feat;
      std::string text = f.tag + "=" + std::to_string(f.value);
      // A feature HarfBuzz cannot parse is skipped and the face still loads. The text passed has
      // the form "liga=0".
      if (hb_feature_from_string(text.c_str(), int(text.size()), &feat)) lf->features.push_back(feat);
    }
    lf->metrics.units_per_em = float(upem);
    lf->metrics.ascent = face->ascender;
    lf->metrics.descent = face->descender;
    // What the recommended line height leaves beyond ascent and descent, never below zero. Height
    // 1300, ascender 950 and descender -250 leave 100.
    lf->metrics.line_gap = std::max(0, face->height - (face->ascender - face->descender));
    lf->metrics.underline_position = face->underline_position;
    lf->metrics.underline_thickness = face->underline_thickness;
    // Descent is kept at or below zero, whichever sign the font used; shape_line takes the minimum
    // over faces to find the deepest one.
    if (lf->metrics.descent > 0) lf->metrics.descent = -lf->metrics.descent;
    FontId id{uint32_t(fonts.size())};
    fonts.push_back(std::move(lf));
    by_key.emplace(std::move(key), id);
    return id;
  }

  // The face fontconfig matches for a pattern, as (file, index, family).
  struct Match {
    std::string path;
    int index = 0;
    std::vector<std::string> families;
  };
  std::optional<Match> match(FcPattern* p) {
    // Both substitutions have to run before FcFontMatch: the first applies the configured rules
    // and aliases, the second fills in properties still unset.
    FcConfigSubstitute(config, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult r;
    FcPattern* m = FcFontMatch(config, p, &r);
    if (!m) return std::nullopt;
    Match out;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) out.path = (const char*)file;
    if (FcPatternGetInteger(m, FC_INDEX, 0, &index) == FcResultMatch) out.index = index;
    FcChar8* fam = nullptr;
    // A face can list several family names, in different languages for example; all are collected
    // so that a request may match any of them. The strings belong to m, hence the copies before it
    // is destroyed.
    for (int n = 0; FcPatternGetString(m, FC_FAMILY, n, &fam) == FcResultMatch; ++n)
      out.families.emplace_back((const char*)fam);
    FcPatternDestroy(m);
    if (out.path.empty()) return std::nullopt;
    return out;
  }

  // fontconfig answers with the nearest font even when the requested family is not installed. For
  // a specific name the result counts only if the face carries that name, ignoring case; otherwise
  // the caller gets nothing and can try its fallbacks. Empty and generic names accept whatever
  // matched.
  std::optional<FontId> resolve_family(const Font& font, const std::string& family) {
    FcPattern* p = FcPatternCreate();
    std::string fam = family.empty() ? "sans-serif" : family;
    FcPatternAddString(p, FC_FAMILY, (const FcChar8*)fam.c_str());
    FcPatternAddDouble(p, FC_WEIGHT, FcWeightFromOpenTypeDouble(font.weight));
    FcPatternAddInteger(p, FC_SLANT, fc_slant(font.style));
    auto m = match(p);
    FcPatternDestroy(p);
    if (!m) return std::nullopt;
    if (!family.empty() && !is_generic_family(family)) {
      std::string want = lower(family);
      bool ok = std::any_of(m->families.begin(), m->families.end(),
                            [&](const std::string& f) { return lower(f) == want; });
      if (!ok) return std::nullopt;
    }
    return load(font, m->path, m->index, m->families.empty() ? fam : m->families.front());
  }

  // Finds another face for a character the primary lacks: first the font's own fallbacks in order,
  // then whatever fontconfig offers for that character at the same weight and slant.
  std::optional<FontId> fallback(FontId primary, char32_t c) {
    auto key = std::make_pair(primary.value, c);
    if (auto it = fallback_for_char.find(key); it != fallback_for_char.end()) return it->second;
    std::optional<FontId> found;
    const Font& base = get(primary).font;
    for (auto& name : base.fallbacks) {
      Font f = base;
      f.family = name;
      f.fallbacks.clear();
      if (auto id = resolve_cached(f); id && hb_glyph(*id, c)) {
        found = id;
        break;
      }
    }
    if (!found) {
      FcPattern* p = FcPatternCreate();
      FcCharSet* cs = FcCharSetCreate();
      FcCharSetAddChar(cs, c);
      FcPatternAddCharSet(p, FC_CHARSET, cs);
      FcPatternAddDouble(p, FC_WEIGHT, FcWeightFromOpenTypeDouble(base.weight));
      FcPatternAddInteger(p, FC_SLANT, fc_slant(base.style));
      auto m = match(p);
      FcPatternDestroy(p);
      FcCharSetDestroy(cs);
      if (m) {
        Font f = base;
        f.family = m->families.empty() ? "" : m->families.front();
        f.fallbacks.clear();
        // The match is only the closest one and may still lack the character, so the glyph is
        // checked here as well.
        if (auto id = load(f, m->path, m->index, f.family); id && hb_glyph(*id, c)) found = id;
      }
    }
    // Misses are stored too, so a character no face covers costs one search per primary face.
    fallback_for_char.emplace(key, found);
    return found;
  }

  // Only successes are remembered; a family that did not resolve is matched again on the next
  // call.
  std::optional<FontId> resolve_cached(const Font& font) {
    std::string key = font_key(font);
    if (auto it = by_key.find(key); it != by_key.end()) return it->second;
    auto id = resolve_family(font, font.family);
    if (id) by_key.emplace(key, *id);
    return id;
  }

  // Glyph 0 is the font's "missing glyph" box, so it counts as having none.
  std::optional<uint32_t> hb_glyph(FontId id, char32_t c) {
    hb_codepoint_t g = 0;
    if (hb_font_get_nominal_glyph(get(id).hb, c, &g) && g != 0) return g;
    return std::nullopt;
  }

  // Pixels per font unit. At size 16 with 2000 units per em this is 0.008, so an advance of 1000
  // units becomes 8.
  float scale(FontId id, float size) { return size / get(id).metrics.units_per_em; }

  const PlainAscii& plain(FontId id) {
    LoadedFont& lf = get(id);
    if (!lf.plain) lf.plain = PlainAscii::of(lf.hb, lf.features);
    return *lf.plain;
  }
};

TextSystem::TextSystem() : impl_(std::make_unique<Impl>()) {

  impl_->config = FcInitLoadConfigAndFonts();
  FT_Init_FreeType(&impl_->ft);
}

TextSystem::~TextSystem() = default;

std::vector<std::string> TextSystem::all_font_names() {
  std::lock_guard lock(impl_->mu);
  FcPattern* p = FcPatternCreate();
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(impl_->config, p, os);
  // A family shows up once for each of its styles; the set removes the repeats and sorts the
  // names.
  std::set<std::string> names;
  for (int i = 0; set && i < set->nfont; ++i) {
    FcChar8* fam = nullptr;
    for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &fam) == FcResultMatch; ++n)
      names.emplace((const char*)fam);
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(os);
  FcPatternDestroy(p);
  return {names.begin(), names.end()};
}

// Tries the family, then the fallbacks in order. Unlike shape_line it does not settle for a
// default sans-serif, so callers learn that nothing they named is installed.
base::IoResult<FontId> TextSystem::font_id(const Font& font) {
  std::lock_guard lock(impl_->mu);
  if (auto id = impl_->resolve_cached(font)) return *id;
  for (auto& name : font.fallbacks) {
    Font f = font;
    f.family = name;
    if (auto id = impl_->resolve_cached(f)) return *id;
  }
  return base::io_error(base::IoErrorKind::NotFound,
                        "no installed font family named \"" + font.family + "\"");
}

// The reference outlives the lock. It stays good because loaded faces keep their address and their
// font is not changed after loading.
const Font& TextSystem::font(FontId id) {
  std::lock_guard lock(impl_->mu);
  return impl_->get(id).font;
}

std::string TextSystem::face_family(FontId id) {
  std::lock_guard lock(impl_->mu);
  return impl_->get(id).family;
}

FontMetrics TextSystem::metrics(FontId id) {
  std::lock_guard lock(impl_->mu);
  return impl_->get(id).metrics;
}

float TextSystem::ascent(FontId id, float size) {
  std::lock_guard lock(impl_->mu);
  return impl_->get(id).metrics.ascent * impl_->scale(id, size);
}

float TextSystem::descent(FontId id, float size) {
  std::lock_guard lock(impl_->mu);
  return impl_->get(id).metrics.descent * impl_->scale(id, size);
}

std::optional<uint32_t> TextSystem::glyph_for_char(FontId id, char32_t c) {
  std::lock_guard lock(impl_->mu);
  return impl_->hb_glyph(id, c);
}

// Looks in this face alone and returns nothing if the glyph is missing; drawn_advance also follows
// fallbacks.
std::optional<float> TextSystem::advance(FontId id, float size, char32_t c) {
  std::lock_guard lock(impl_->mu);
  auto g = impl_->hb_glyph(id, c);
  if (!g) return std::nullopt;
  return float(hb_font_get_glyph_h_advance(impl_->get(id).hb, *g)) * impl_->scale(id, size);
}

float TextSystem::drawn_advance(FontId id, float size, char32_t c) {
  std::lock_guard lock(impl_->mu);
  FontId use = id;
  auto g = impl_->hb_glyph(id, c);
  if (!g) {
    if (auto fb = impl_->fallback(id, c)) {
      use = *fb;
      g = impl_->hb_glyph(use, c);
    }
  }
  // With no face for the character, the width is that of the primary's missing glyph box, which is
  // also what shape_line draws.
  hb_codepoint_t glyph = g.value_or(0);
  return float(hb_font_get_glyph_h_advance(impl_->get(use).hb, glyph)) * impl_->scale(use, size);
}

namespace {
// Characters that never trigger a fallback: the primary face draws them or
// nothing does.
bool keeps_primary(char32_t c) {
  return c < 0x20 || c == 0x7f || c == 0x200b || c == 0x200c || c == 0x200d || c == 0xfeff;
}
}  // namespace

// The pen x carries on across runs, and glyph indices are byte offsets into the whole text rather
// than into a run.
ShapedLine TextSystem::shape_line(std::string_view text, float size,
                                  std::span<const TextRun> runs) {
  std::lock_guard lock(impl_->mu);
  size_t total = 0;
  for (auto& r : runs) total += r.len;
  QUIBRA_INVARIANT(total == text.size(), "text runs must cover the shaped text exactly");

  ShapedLine line;
  line.text = std::string(text);
  line.font_size = size;
  float x = 0;
  size_t run_start = 0;
  // Made for the first piece that needs the shaper.
  hb_buffer_t* buf = nullptr;
  bool have_metrics = false;

  auto note_metrics = [&](FontId id) {
    float a = impl_->get(id).metrics.ascent * impl_->scale(id, size);
    float d = impl_->get(id).metrics.descent * impl_->scale(id, size);
    if (!have_metrics) {
      line.ascent = a;
      line.descent = d;
      have_metrics = true;
    } else {
      line.ascent = std::max(line.ascent, a);
      line.descent = std::min(line.descent, d);
    }
  };

  for (size_t ri = 0; ri < runs.size(); ++ri) {
    const TextRun& run = runs[ri];
    auto primary_r = impl_->resolve_cached(run.font);
    std::optional<FontId> primary = primary_r;
    if (!primary) {
      for (auto& name : run.font.fallbacks) {
        Font f = run.font;
        f.family = name;
        if ((primary = impl_->resolve_cached(f))) break;
      }
    }
    // An empty family asks for sans-serif and accepts any match, so text is still drawn when none
    // of the named fonts exist.
    if (!primary) {
      Font f = run.font;
      f.family = "";
      primary = impl_->resolve_cached(f);
    }
    // Without any usable face the run gets no glyphs and no width, but its bytes must still be
    // counted or later runs would start at the wrong place.
    if (!primary) {
      run_start += run.len;
      continue;
    }
    // Done before looking at the length, so that an empty line still gets the height of its font.
    note_metrics(*primary);
    size_t end = run_start + run.len;
    if (run.len > 0 && !impl_->shaper_always && impl_->plain(*primary).takes(text.substr(run_start, run.len))) {
      // What the shaper gives for such a piece, without it: one piece in the
      // primary face, each character's glyph at the advances before it.
      const PlainAscii& plain = impl_->plain(*primary);
      ++impl_->plain_pieces;
      const float s = impl_->scale(*primary, size);
      ShapedRun* out = nullptr;
      if (!line.runs.empty() && line.runs.back().font.value == primary->value && line.runs.back().run_index == ri)
        out = &line.runs.back();
      else
        out = &line.runs.emplace_back(ShapedRun{*primary, ri, {}});
      out->glyphs.reserve(out->glyphs.size() + run.len);
      for (size_t k = run_start; k < end; ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        // In this branch each character is one byte, so k is both the character's position and its
        // byte index.
        out->glyphs.push_back(ShapedGlyph{plain.glyph(c), x, 0, k});
        x += float(plain.advance(c)) * s;
      }
      run_start = end;
      continue;
    }
    // Split the run into pieces drawn by one face each.
    size_t i = run_start;
    // If the primary lacks only the snowman in "ab☃c", the pieces are "ab", "☃" and "c", with the
    // middle one in a fallback face.
    while (i < end) {
      size_t seg_start = i;
      size_t probe = i;
      char32_t c = decode_utf8(text, probe);
      auto face_for = [&](char32_t ch) -> FontId {
        if (keeps_primary(ch) || impl_->hb_glyph(*primary, ch)) return *primary;
        if (auto fb = impl_->fallback(*primary, ch)) return *fb;
        return *primary;
      };
      FontId face = face_for(c);
      // The decoder sees the whole text, so a character could reach past a run that ends inside
      // it; the piece is cut at the run's end.
      i = std::min(probe, end);
      while (i < end) {
        size_t next = i;
        char32_t d = decode_utf8(text, next);
        // Marks and joiners stay with what they follow.
        bool joins = (d >= 0x300 && d <= 0x36f) || d == 0x200d || (d >= 0xfe00 && d <= 0xfe0f);
        if (!joins && face_for(d).value != face.value) break;
        i = std::min(next, end);
      }
      if (face.value != primary->value) note_metrics(face);
      LoadedFont& lf = impl_->get(face);
      if (!buf) buf = hb_buffer_create();
      hb_buffer_clear_contents(buf);
      // HarfBuzz gets the whole text with the piece marked inside it. It can then take the
      // neighbouring characters into account, and the clusters it reports are already byte offsets
      // into the line.
      hb_buffer_add_utf8(buf, text.data(), int(text.size()), unsigned(seg_start),
                         int(i - seg_start));
      // Set before guessing, which fills in only what is unset, here script and language. All
      // pieces are thus laid out left to right, as the single advancing pen requires.
      hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
      hb_buffer_guess_segment_properties(buf);
      hb_shape(lf.hb, buf, lf.features.data(), unsigned(lf.features.size()));
      unsigned n = 0;
      hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
      hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
      float s = impl_->scale(face, size);
      // Neighbouring pieces in one face are joined, but only within one TextRun, so that run_index
      // always names a single run.
      ShapedRun* out = nullptr;
      if (!line.runs.empty() && line.runs.back().font.value == face.value &&
          line.runs.back().run_index == ri)
        out = &line.runs.back();
      else
        out = &line.runs.emplace_back(ShapedRun{face, ri, {}});
      // HarfBuzz measures y upwards, hence the flipped sign. Offsets shift only the glyph itself,
      // while advances move the pen.
      for (unsigned g = 0; g < n; ++g) {
        out->glyphs.push_back(ShapedGlyph{info[g].codepoint, x + pos[g].x_offset * s,
                                          -pos[g].y_offset * s, info[g].cluster});
        x += pos[g].x_advance * s;
      }
    }
    run_start = end;
  }
  if (buf) hb_buffer_destroy(buf);
  line.width = x;

  size_t glyphs = 0;
  for (auto& r : line.runs) glyphs += r.glyphs.size();
  line.stops_.reserve(glyphs + 1);
  for (auto& r : line.runs)
    for (auto& g : r.glyphs) line.stops_.emplace_back(g.index, g.x);
  // Left-to-right pieces come in order already; sorting them anyway was a
  // tenth of shaping a plain line.
  if (!std::is_sorted(line.stops_.begin(), line.stops_.end())) std::sort(line.stops_.begin(), line.stops_.end());
  // Leaves one stop per cluster. A ligature for "fi" has a stop at the f only; for a base and its
  // mark sharing an index, the sort put the smaller x first and that one stays.
  line.stops_.erase(std::unique(line.stops_.begin(), line.stops_.end(),
                                [](auto& a, auto& b) { return a.first == b.first; }),
                    line.stops_.end());
  // Keep x ascending even if a mark overhangs its base.
  for (size_t k = 1; k < line.stops_.size(); ++k)
    line.stops_[k].second = std::max(line.stops_[k].second, line.stops_[k - 1].second);
  // The end stop: the end of the text maps to the full width, and index_for_x relies on it being
  // last.
  line.stops_.emplace_back(text.size(), line.width);
  return line;
}

ShapedLine TextSystem::layout_line(std::string_view text, float size, const Font& font) {
  TextRun run{.len = text.size(), .font = font};
  return shape_line(text, size, std::span(&run, 1));
}

namespace {

// The face part of a line's key, with its hash. A line's runs mostly take
// one or two faces (plain and italic comments, say), and the lines of a
// frame the same few: the last few are kept on this thread, so that runs
// taking turns between two faces neither build the key nor hash it again.
struct Face {
  // Read before the next call: its slot may then hold another face.
  const std::string* key;
  uint64_t hash;
};

// The slots belong to the thread, so this may run without the system's lock. A miss overwrites the
// slots in turn.
Face face_of(const Font& font) {
  struct Kept {
    Font font;
    std::string key;
    uint64_t hash = 0;
  };
  constexpr size_t kKept = 8;
  thread_local std::array<std::optional<Kept>, kKept> kept;
  thread_local size_t next = 0;
  for (auto& k : kept)
    if (k && k->font == font) return {&k->key, k->hash};
  std::string key = font_key(font);
  for (auto& f : font.fallbacks) {
    key += '\x1d';
    key += f;
  }
  const uint64_t hash = std::hash<std::string>{}(key);
  auto& slot = kept[next];
  next = (next + 1) % kKept;
  slot = Kept{font, std::move(key), hash};
  return {&slot->key, slot->hash};
}

uint64_t line_hash(std::string_view text, float size) {
  uint64_t h = std::hash<std::string_view>{}(text);
  return (h ^ std::bit_cast<uint32_t>(size)) * 0xff51afd7ed558ccdull;
}

// Folds one run into the hash, so the order of runs matters. shape_line_cached and
// layout_line_cached must combine the parts identically, or one would not find the lines stored by
// the other.
uint64_t with_run(uint64_t h, size_t len, Face face) {
  h = (h ^ len) * 0x9e3779b97f4a7c15ull;
  return (h ^ face.hash) * 0xff51afd7ed558ccdull;
}

}  // namespace

// The hash only narrows the search; text, size, run lengths and face keys are compared in full, so
// a collision cannot return the wrong line. The shared pointer keeps a line alive for its holder
// after eviction.
std::shared_ptr<const ShapedLine> TextSystem::shape_line_cached(std::string_view text, float size,
                                                                std::span<const TextRun> runs) {
  uint64_t h = line_hash(text, size);
  for (const TextRun& r : runs) h = with_run(h, r.len, face_of(r.font));
  std::lock_guard lock(impl_->mu);
  auto [from, to] = impl_->lines.equal_range(h);
  for (auto it = from; it != to; ++it) {
    Impl::CachedLine& c = *it->second;
    if (c.text != text || c.size != size || c.runs.size() != runs.size()) continue;
    bool same = true;
    for (size_t i = 0; same && i < runs.size(); ++i)
      same = c.runs[i].first == runs[i].len && c.runs[i].second == *face_of(runs[i].font).key;
    if (!same) continue;
    impl_->used(it->second);
    return c.line;
  }
  Impl::CachedLine c{std::string(text), size, {}, nullptr, impl_->frame, 0, h};
  c.runs.reserve(runs.size());
  // The keys are copied because those face_of points to live in slots that get reused.
  for (const TextRun& r : runs) c.runs.emplace_back(r.len, *face_of(r.font).key);
  auto line = std::make_shared<ShapedLine>(shape_line(text, size, runs));
  // What the entry holds, roughly: its node, both copies of the text, the
  // glyphs and caret stops.
  c.bytes = sizeof(Impl::CachedLine) + 64 + 2 * text.size() + line->stops_.capacity() * sizeof(line->stops_[0]);
  // Capacities rather than sizes are counted for the vectors, since that is the memory actually
  // held.
  for (const auto& [len, face] : c.runs) c.bytes += sizeof(ShapedRun) + face.size();
  for (const ShapedRun& r : line->runs) c.bytes += r.glyphs.capacity() * sizeof(ShapedGlyph);
  c.line = std::move(line);
  impl_->line_bytes += c.bytes;
  impl_->line_order.push_front(std::move(c));
  impl_->lines.emplace(h, impl_->line_order.begin());
  return impl_->line_order.front().line;
}

// Looks up a single-run line without building a TextRun, which would copy the font. On a miss the
// lock is released and shape_line_cached searches again, so a line another thread added meanwhile
// is found and not stored twice.
std::shared_ptr<const ShapedLine> TextSystem::layout_line_cached(std::string_view text, float size,
                                                                 const Font& font) {
  const Face face = face_of(font);
  const uint64_t h = with_run(line_hash(text, size), text.size(), face);
  {
    std::lock_guard lock(impl_->mu);
    auto [from, to] = impl_->lines.equal_range(h);
    for (auto it = from; it != to; ++it) {
      Impl::CachedLine& c = *it->second;
      if (c.text == text && c.size == size && c.runs.size() == 1 && c.runs[0].first == text.size() &&
          c.runs[0].second == *face.key) {
        impl_->used(it->second);
        return c.line;
      }
    }
  }
  TextRun run{.len = text.size(), .font = font};
  return shape_line_cached(text, size, std::span(&run, 1));
}


// The cache is emptied because its lines may have been shaped the other way. Lines already handed
// out live on through their shared pointers.
void TextSystem::shape_everything(bool on) {
  std::lock_guard lock(impl_->mu);
  impl_->shaper_always = on;
  impl_->lines.clear();
  impl_->line_order.clear();
  impl_->line_bytes = 0;
}

uint64_t TextSystem::plain_pieces() {
  std::lock_guard lock(impl_->mu);
  return impl_->plain_pieces;
}

void TextSystem::end_frame() {
  std::lock_guard lock(impl_->mu);
  // The value before the increment: lines used in the frame now ending carry exactly this number.
  const uint64_t now = impl_->frame++;
  // Over the budget, the least recently used lines go, about what this
  // frame added; what this frame used stays for the next, whatever it holds.
  auto& order = impl_->line_order;
  // The list is in order of use, so once the last line belongs to this frame, so do all the
  // others, and the loop stops even if the budget is still exceeded.
  while (impl_->line_bytes > kLineBudget && !order.empty() && order.back().frame != now) {
    const auto last = std::prev(order.end());
    // Several lines can share the hash, so the entry is picked by its iterator. It has to go
    // before the node, whose hash and bytes are still read here.
    auto [from, to] = impl_->lines.equal_range(last->hash);
    for (auto it = from; it != to; ++it)
      if (it->second == last) {
        impl_->lines.erase(it);
        break;
      }
    impl_->line_bytes -= last->bytes;
    order.erase(last);
  }
}

std::unique_ptr<LineWrapper> TextSystem::line_wrapper(FontId id, float size) {
  return std::make_unique<LineWrapper>(*this, id, size);
}

std::optional<RasterGlyph> TextSystem::rasterize_glyph(const GlyphRasterKey& key) {
  std::lock_guard lock(impl_->mu);
  LoadedFont& lf = impl_->get(key.font);
  FT_Face face = lf.ft;
  // FreeType takes sizes in 64ths of a point, and at 72 dpi a point is a pixel: 13.5 becomes 864.
  // This changes state on the shared face, so the lock is needed; shaping is unaffected as it
  // works in font units.
  if (FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(key.device_size * 64)), 72, 72) != 0)
    return std::nullopt;
  if (FT_Load_Glyph(face, key.glyph, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) != 0)
    return std::nullopt;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    // Moves the outline right by a fraction of a pixel, in 64ths, before rendering. With four
    // variants, subpixel_x = 1 would be 16, a quarter pixel.
    FT_Outline_Translate(&slot->outline, key.subpixel_x * 64 / kSubpixelVariants, 0);
  }
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return std::nullopt;
  const FT_Bitmap& bm = slot->bitmap;
  RasterGlyph out;
  out.left = slot->bitmap_left;
  out.top = slot->bitmap_top;
  out.width = int(bm.width);
  out.height = int(bm.rows);
  out.alpha.resize(size_t(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    // FreeType may pad its rows, so pitch can differ from width; alpha is packed, which is why
    // rows are copied one by one.
    const unsigned char* row = bm.buffer + y * bm.pitch;
    if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
      std::copy(row, row + out.width, out.alpha.begin() + size_t(y) * out.width);
    } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
      // One bit per pixel, highest bit first: pixel 10 is in byte 1 under mask 0x20. Bits widen to
      // 0 or 255 to match the gray format.
      for (int xx = 0; xx < out.width; ++xx)
        out.alpha[size_t(y) * out.width + xx] = (row[xx >> 3] & (0x80 >> (xx & 7))) ? 255 : 0;
    }
  }
  return out;
}

// ---- LineWrapper ----

LineWrapper::LineWrapper(TextSystem& system, FontId font, float size)
    : system_(system), font_(font), size_(size) {
  // A negative entry means not measured yet; advance fills it on first use.
  for (auto& a : ascii_) a = -1;
}

// A tab is measured as one space. Only ASCII widths are remembered; other characters ask the
// system each time.
float LineWrapper::advance(char32_t c) {
  if (c < 128) {
    if (ascii_[c] < 0) ascii_[c] = c == '\t' ? system_.drawn_advance(font_, size_, ' ')
                                             : system_.drawn_advance(font_, size_, c);
    return ascii_[c];
  }
  return system_.drawn_advance(font_, size_, c);
}

float LineWrapper::width_of(std::string_view text) {
  float w = 0;
  for (size_t i = 0; i < text.size();) w += advance(decode_utf8(text, i));
  return w;
}

// Returns the byte offsets where rows after the first begin. With every character 1 wide and width
// 4, "ab cdefgh" gives 3 and 7: "cdefgh" moves to a new row whole, then is split because it does
// not fit there either.
std::vector<size_t> LineWrapper::wrap_line(std::string_view text, float width) {
  QUIBRA_INVARIANT(!busy_, "a line wrapper serves one wrap at a time");
  busy_ = true;
  std::vector<size_t> out;
  // A width of zero or less, or NaN, gives no breaks.
  if (width > 0) {
    size_t row_start = 0;
    float row_width = 0;
    size_t last_break = 0;  // where a word after spaces begins, in this row
    bool prev_space = false;
    for (size_t i = 0; i < text.size();) {
      size_t at = i;
      char32_t c = decode_utf8(text, i);
      float w = advance(c);
      bool space = c == ' ' || c == '\t' || c == 0x3000;
      if (space) {
        // Spaces may hang past the edge; they never start a row.
        row_width += w;
        prev_space = true;
        continue;
      }
      if (prev_space && at > row_start) {
        last_break = at;
      }
      prev_space = false;
      // Requiring at > row_start puts at least one character on each row, so even a character
      // wider than the row cannot stall the loop.
      if (row_width + w > width && at > row_start) {
        if (last_break > row_start) {
          // Rescan the carried word: it may itself be wider than a row.
          row_start = last_break;
          out.push_back(row_start);
          i = row_start;
          row_width = 0;
          continue;
        } else {
          row_start = at;
          row_width = w;
        }
        out.push_back(row_start);
        last_break = row_start;
      } else {
        row_width += w;
      }
    }
  }
  busy_ = false;
  return out;
}

// Returns a byte length that ends between decoded characters, so a valid multibyte character is
// not cut.
size_t LineWrapper::fitting_prefix(std::string_view text, float width) {
  float w = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t next = i;
    float a = advance(decode_utf8(text, next));
    if (w + a > width) break;
    w += a;
    i = next;
  }
  return i;
}

std::string LineWrapper::truncate_end(std::string_view text, float width) {
  if (width_of(text) <= width) return std::string(text);
  float ell = advance(U'\u2026');
  // If not even the ellipsis fits, the result is empty.
  if (ell > width) return {};
  // Room for the ellipsis is set aside first. With every character 1 wide, "abc def" at width 5
  // fits "abc ", loses the trailing space and becomes "abc…".
  size_t n = fitting_prefix(text, width - ell);
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string(text.substr(0, n)) + "\u2026";
}

}  // namespace quibra::toolkit
