/*
 * Finds out which ASCII text a font shapes without any substitution or positioning, so that
 * nominal glyphs and advances suffice. PlainAscii::of records the usable characters, then has
 * Reach walk the GSUB and GPOS lookups and turn their rules into sets of characters. A rule with
 * one place goes into starts_, and longer ones are grouped by their narrowest place. takes() then
 * looks only at which characters occur in a text, not at their order. Doubt leads to refusal: a
 * table that cannot be read or understood leaves a result with no allowed characters.
 */
#include "toolkit/plain_ascii.h"

#include <hb-ot.h>

#include <algorithm>
#include <bit>
#include <initializer_list>

namespace quibra::toolkit {
namespace {

constexpr hb_tag_t kGsub = HB_OT_TAG_GSUB;

// Big-endian reads inside one table; a read past its end marks it bad.
struct Table {
  const uint8_t* p = nullptr;
  size_t n = 0;
  // Mutable so that the const readers can set it. Loops stop on it, and PlainAscii::of gives up
  // once it is set.
  mutable bool bad = false;
  uint16_t u16(size_t at) const {
    if (at + 2 > n) {
      bad = true;
      return 0;
    }
    return uint16_t(p[at] << 8 | p[at + 1]);
  }
  uint32_t u32(size_t at) const { return uint32_t(u16(at)) << 16 | u16(at + 2); }
};

// What the lookups of one table can do to pieces over the allowed characters.
struct Reach {
  // The references point at locals and the result of PlainAscii::of, so a Reach lasts for one
  // table only, while `starts` and `rules` gather over both.
  const Table& t;
  bool is_gsub;
  const std::array<uint32_t, 128>& glyph;
  AsciiSet allowed;
  AsciiSet& starts;
  std::vector<std::vector<AsciiSet>>& rules;
  // Set on a format or lookup type not handled here; like Table::bad, it makes the whole font
  // refused.
  bool unknown = false;

  // The allowed characters whose glyph a coverage table lists.
  AsciiSet coverage(size_t at) const {
    AsciiSet out;
    const uint16_t format = t.u16(at), count = t.u16(at + 2);
    for (unsigned c = 0; c < 128; ++c) {
      if (!allowed.has(c)) continue;
      const uint32_t g = glyph[c];
      bool in = false;
      // Format 1 lists single glyphs; format 2 lists six-byte ranges whose first two values are
      // the first and last glyph, both included.
      if (format == 1) {
        for (uint32_t k = 0; k < count && !in && !t.bad; ++k) in = t.u16(at + 4 + 2 * k) == g;
      } else if (format == 2) {
        for (uint32_t k = 0; k < count && !in && !t.bad; ++k) {
          const size_t r = at + 4 + 6 * k;
          in = t.u16(r) <= g && g <= t.u16(r + 2);
        }
      } else {
        t.bad = true;
      }
      if (in) out.add(c);
    }
    return out;
  }

  // The class of a glyph in a class definition; no table puts every glyph in 0.
  uint16_t class_of(size_t at, uint32_t g) const {
    if (at == 0) return 0;
    const uint16_t format = t.u16(at);
    if (format == 1) {
      const uint16_t start = t.u16(at + 2), count = t.u16(at + 4);
      // An array of classes from `start` on: with start 10 and count 5, glyph 12 reads the third
      // entry, and glyph 15 lies outside and is class 0.
      return g >= start && g < uint32_t(start) + count ? t.u16(at + 6 + 2 * (g - start)) : 0;
    }
    if (format == 2) {
      const uint16_t count = t.u16(at + 2);
      for (uint32_t k = 0; k < count && !t.bad; ++k) {
        const size_t r = at + 4 + 6 * k;
        if (t.u16(r) <= g && g <= t.u16(r + 2)) return t.u16(r + 4);
      }
      return 0;
    }
    t.bad = true;
    return 0;
  }
  // Class 0 needs no special case: it gathers the allowed characters that the table does not name.
  AsciiSet class_set(size_t at, uint16_t cls) const {
    AsciiSet out;
    for (unsigned c = 0; c < 128; ++c)
      if (allowed.has(c) && class_of(at, glyph[c]) == cls) out.add(c);
    return out;
  }
  // Several characters may share one glyph, so this is a set.
  AsciiSet glyph_set(uint16_t g) const {
    AsciiSet out;
    for (unsigned c = 0; c < 128; ++c)
      if (allowed.has(c) && glyph[c] == g) out.add(c);
    return out;
  }

  // A rule matches only where each of its places holds one of its set.
  void rule(std::vector<AsciiSet> places) {
    // A place that no allowed character can fill never matches, because takes() refuses text with
    // other characters; the rule is dropped.
    for (const AsciiSet& s : places)
      if (!s.meets(allowed)) return;
    // With one place, a single character is enough to trigger the rule. Longer rules are kept
    // once, since lookups often repeat them.
    if (places.size() == 1) {
      starts.lo |= places[0].lo;
      starts.hi |= places[0].hi;
    } else if (std::find(rules.begin(), rules.end(), places) == rules.end()) {
      rules.push_back(std::move(places));
    }
  }

  // Rule sets indexed by the first place's coverage index or, with
  // `first_classes`, its class (0: no class table, every set kept whole).
  // `places` reads one rule's other places.
  template <typename Places>
  void rule_sets(size_t at, size_t count_at, AsciiSet first, size_t first_classes, Places places) {
    const uint16_t sets = t.u16(count_at);
    for (uint32_t i = 0; i < sets && !t.bad; ++i) {
      const uint16_t set_off = t.u16(count_at + 2 + 2 * i);
      // A zero offset marks a set with no rules.
      if (set_off == 0) continue;
      AsciiSet lead = first;
      if (first_classes) {
        // With classes, set i holds the rules whose first glyph is of class i, so the lead is
        // narrowed to covered characters of that class. Without them the whole coverage stays,
        // which can only refuse more text.
        const AsciiSet in_class = class_set(first_classes, uint16_t(i));
        lead = {first.lo & in_class.lo, first.hi & in_class.hi};
      }
      const size_t set = at + set_off;
      const uint16_t count = t.u16(set);
      for (uint32_t r = 0; r < count && !t.bad; ++r) {
        std::vector<AsciiSet> p{lead};
        places(set + t.u16(set + 2 + 2 * r), p);
        rule(std::move(p));
      }
    }
  }

  // Collects the places a contextual rule needs. The lookups it would apply are not followed: a
  // possible match already counts as a change.
  void context(size_t at) {
    const uint16_t format = t.u16(at);
    if (format == 1 || format == 2) {
      const AsciiSet first = coverage(at + t.u16(at + 2));
      const uint16_t classes_off = format == 2 ? t.u16(at + 4) : 0;
      const size_t classes = classes_off ? at + classes_off : 0;
      // Format 2 has a class table offset before the set count, which moves the count from byte 4
      // to byte 6.
      rule_sets(at, at + (format == 2 ? 6 : 4), first, classes, [&](size_t r, std::vector<AsciiSet>& p) {
        const uint16_t n = t.u16(r);
        for (uint32_t k = 1; k < n && !t.bad; ++k) {
          // The count includes the first place, which the coverage gives, so n = 3 reads two
          // values, at r + 4 and r + 6.
          const uint16_t v = t.u16(r + 4 + 2 * (k - 1));
          p.push_back(format == 2 ? class_set(classes, v) : glyph_set(v));
        }
      });
    } else if (format == 3) {
      const uint16_t n = t.u16(at + 2);
      std::vector<AsciiSet> p;
      for (uint32_t k = 0; k < n && !t.bad; ++k) p.push_back(coverage(at + t.u16(at + 6 + 2 * k)));
      if (!p.empty()) rule(std::move(p));
    } else {
      unknown = true;
    }
  }

  // Like context(), but a rule also names places before and after the input. They join the same
  // list, because all of them must be present for a match.
  void chain(size_t at) {
    const uint16_t format = t.u16(at);
    if (format == 1 || format == 2) {
      const AsciiSet first = coverage(at + t.u16(at + 2));
      size_t cd[3] = {0, 0, 0};  // backtrack, input, lookahead classes
      if (format == 2)
        for (int k = 0; k < 3; ++k)
          if (const uint16_t off = t.u16(at + 4 + 2 * k)) cd[k] = at + off;
      auto place = [&](int which, uint16_t v) { return format == 2 ? class_set(cd[which], v) : glyph_set(v); };
      // Format 2 has three class table offsets after the coverage, so its set count is at byte 10.
      rule_sets(at, at + (format == 2 ? 10 : 4), first, cd[1], [&](size_t r, std::vector<AsciiSet>& p) {
        size_t q = r;
        for (int which = 0; which < 3 && !t.bad; ++which) {
          const uint16_t n = t.u16(q);
          q += 2;
          // The input's count includes its first place.
          const uint32_t listed = which == 1 ? (n ? n - 1u : 0u) : n;
          for (uint32_t k = 0; k < listed; ++k, q += 2) p.push_back(place(which, t.u16(q)));
        }
      });
    } else if (format == 3) {
      std::vector<AsciiSet> p;
      size_t q = at + 2;
      // Here the input's coverages are all listed, the first included, so all three runs are read
      // alike.
      for (int which = 0; which < 3 && !t.bad; ++which) {
        const uint16_t n = t.u16(q);
        q += 2;
        for (uint32_t k = 0; k < n; ++k, q += 2) p.push_back(coverage(at + t.u16(q)));
      }
      if (!p.empty()) rule(std::move(p));
    } else {
      unknown = true;
    }
  }

  // One covered glyph with backtrack and lookahead coverages. With neither, the rule has a single
  // place and ends up in `starts`.
  void reverse_chain(size_t at) {
    if (t.u16(at) != 1) {
      unknown = true;
      return;
    }
    std::vector<AsciiSet> p{coverage(at + t.u16(at + 2))};
    size_t q = at + 4;
    for (int which = 0; which < 2 && !t.bad; ++which) {
      const uint16_t n = t.u16(q);
      q += 2;
      for (uint32_t k = 0; k < n; ++k, q += 2) p.push_back(coverage(at + t.u16(q)));
    }
    rule(std::move(p));
  }

  void subtable(uint16_t type, size_t at, bool nested = false) {
    const uint16_t extension = is_gsub ? 7 : 9;
    // An extension subtable holds the real type and a 32-bit offset from its own start. `nested`
    // allows one such step; an extension inside another ends as unknown.
    if (type == extension && !nested) {
      if (t.u16(at) != 1) {
        unknown = true;
        return;
      }
      return subtable(t.u16(at + 2), at + t.u32(at + 4), true);
    }
    // These types keep a coverage offset at byte 2, and a covered character counts as affected on
    // its own. A ligature starting with "f" thus refuses text with an "f" even where no ligature
    // would form.
    const bool starts_at_coverage = is_gsub ? (type >= 1 && type <= 4) : (type >= 1 && type <= 6);
    if (starts_at_coverage) return rule({coverage(at + t.u16(at + 2))});
    if (type == (is_gsub ? 5 : 7)) return context(at);
    if (type == (is_gsub ? 6 : 8)) return chain(at);
    if (is_gsub && type == 8) return reverse_chain(at);
    unknown = true;
  }

  // The header's 16-bit value at byte 8 locates the lookup list; lookup offsets count from the
  // list and subtable offsets from the lookup. The lookup's flags are not read: skipping glyphs
  // changes where a rule matches, not which characters it needs.
  void lookup(unsigned index) {
    const size_t list = t.u16(8);
    if (index >= t.u16(list)) {
      unknown = true;
      return;
    }
    const size_t at = list + t.u16(list + 2 + 2 * index);
    const uint16_t type = t.u16(at), count = t.u16(at + 4);
    for (uint32_t s = 0; s < count && !t.bad && !unknown; ++s) subtable(type, at + t.u16(at + 6 + 2 * s));
  }
};

// HarfBuzz returns an empty blob for a missing table, so the length decides, and the blob is
// released either way.
bool has_table(hb_face_t* face, hb_tag_t tag) {
  hb_blob_t* blob = hb_face_reference_table(face, tag);
  const bool has = hb_blob_get_length(blob) > 0;
  hb_blob_destroy(blob);
  return has;
}

}  // namespace

PlainAscii PlainAscii::of(hb_font_t* font, std::span<const hb_feature_t> features) {
  PlainAscii out;
  hb_face_t* face = hb_font_get_face(font);
  // Legacy kerning, tracking and AAT layout shape outside GSUB and GPOS.
  for (const char* tag : {"kern", "trak", "morx", "mort", "kerx"})
    if (has_table(face, hb_tag_from_string(tag, 4))) return out;
  for (unsigned c = 0x20; c < 0x7f; ++c) {
    hb_codepoint_t g = 0;
    // Glyph 0 stands for a missing character, so text with such a character is refused.
    if (!hb_font_get_nominal_glyph(font, c, &g) || g == 0) continue;
    // Shaping may zero the advance of a mark, so its nominal advance could not be relied on.
    if (hb_ot_layout_get_glyph_class(face, g) == HB_OT_LAYOUT_GLYPH_CLASS_MARK) continue;
    out.allowed_.add(static_cast<unsigned char>(c));
    out.glyph_[c] = g;
    // Taken at the font's present scale, so the result holds only for the font as it is set up
    // now.
    out.advance_[c] = hb_font_get_glyph_h_advance(font, g);
  }
  const AsciiSet allowed = out.allowed_;
  std::vector<std::vector<AsciiSet>> rules;
  // The automatic fractions' features apply only around U+2044, never to an
  // ASCII piece: their lookups are left out. The caller's own features come
  // after, so a fraction feature it turns on stays on.
  std::vector<hb_feature_t> plan_features;
  for (const char* tag : {"frac", "numr", "dnom"})
    plan_features.push_back({hb_tag_from_string(tag, 4), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
  plan_features.insert(plan_features.end(), features.begin(), features.end());
  for (hb_tag_t table : {kGsub, hb_tag_t(HB_OT_TAG_GPOS)}) {
    // The lookups of every plan a printable ASCII piece can get.
    hb_set_t* lookups = hb_set_create();
    // The lookups for all three are merged into one set, because takes() is not told which script
    // a text will be shaped with.
    for (hb_script_t script : {HB_SCRIPT_LATIN, HB_SCRIPT_COMMON, HB_SCRIPT_INVALID}) {
      hb_segment_properties_t props = HB_SEGMENT_PROPERTIES_DEFAULT;
      props.direction = HB_DIRECTION_LTR;
      props.script = script;
      props.language = hb_language_get_default();
      hb_shape_plan_t* plan =
          hb_shape_plan_create_cached(face, &props, plan_features.data(), unsigned(plan_features.size()), nullptr);
      hb_ot_shape_plan_collect_lookups(plan, table, lookups);
      hb_shape_plan_destroy(plan);
    }
    // Table points straight into this blob, so it is released only after the walk.
    hb_blob_t* blob = hb_face_reference_table(face, table);
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    const Table t{reinterpret_cast<const uint8_t*>(data), length};
    Reach reach{t, table == kGsub, out.glyph_, allowed, out.starts_, rules};
    // The invalid value starts the iteration. A font without the table has no lookups, so its
    // empty blob is never read and does not count as bad.
    for (hb_codepoint_t l = HB_SET_VALUE_INVALID; hb_set_next(lookups, &l) && !t.bad && !reach.unknown;)
      reach.lookup(l);
    const bool failed = t.bad || reach.unknown;
    hb_blob_destroy(blob);
    hb_set_destroy(lookups);
    // A fresh object and not `out`, whose allowed characters are already filled in.
    if (failed) return PlainAscii{};
  }
  // The place with the fewest characters becomes the key, as it is the least likely to occur:
  // {a-z},{f} is filed under {f} with {a-z} as the rest. Rules with equal keys share a group, so
  // one test can skip them all.
  for (auto& places : rules) {
    auto narrowest = std::min_element(places.begin(), places.end(), [](const AsciiSet& a, const AsciiSet& b) {
      return std::popcount(a.lo) + std::popcount(a.hi) < std::popcount(b.lo) + std::popcount(b.hi);
    });
    // Copied before the erase, which invalidates the iterator.
    const AsciiSet key = *narrowest;
    places.erase(narrowest);
    auto group = std::find_if(out.groups_.begin(), out.groups_.end(), [&](const Group& g) { return g.key == key; });
    if (group == out.groups_.end()) group = out.groups_.insert(out.groups_.end(), Group{key, {}});
    group->rest.push_back(std::move(places));
  }
  return out;
}

// May refuse text that a rule would not match: for a rule on "a" then "b", "ba" is refused too.
// That costs only a full shaping, while a wrong yes would give wrong glyphs.
bool PlainAscii::takes(std::string_view text) const {
  AsciiSet seen;
  for (const char ch : text) {
    // Through unsigned char, so that UTF-8 bytes come out as 128 or more and are refused before
    // the set is asked.
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 128 || !allowed_.has(c)) return false;
    seen.add(c);
  }
  if (seen.meets(starts_)) return false;
  for (const Group& g : groups_) {
    if (!g.key.meets(seen)) continue;
    for (const auto& places : g.rest)
      if (std::all_of(places.begin(), places.end(), [&](const AsciiSet& s) { return s.meets(seen); })) return false;
  }
  return true;
}

}  // namespace quibra::toolkit
