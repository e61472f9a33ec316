/*
 * Measures which non-ASCII characters fill exactly one cell, and cuts a run's text into pieces
 * placed by column. learn fills the cache from a snapshot and run_pieces reads it, so a misfitting
 * character is cut out once a learn has measured it.
 */
#include "ui/terminal_view/terminal_glyphs.h"

#include <cmath>
#include <cstring>

namespace quibra::ui {

namespace {
// Exact comparison for a cache key: a NaN matches itself, where == would empty the cache at every
// call.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

void GlyphFit::learn(const terminal::TerminalSnapshot& snapshot, const std::string& face_name,
                     toolkit::TextSystem& text, float size, float width) {
  // The bound is checked before measuring, so one snapshot may push the map past it; the next call
  // then starts over.
  if (!face || *face != face_name || !same_bits(font_size, size) || !same_bits(cell_width, width) ||
      fits.size() > kMaxEntries) {
    fits.clear();
    face = face_name;
    font_size = size;
    cell_width = width;
  }
  // Empty outside means not looked up yet, empty inside means the face was not found.
  std::optional<std::optional<toolkit::FontId>> font;  // resolved at the first new character
  for (const auto& row : snapshot.rows)
    for (const auto& run : row.runs)
      for (size_t i = 0; i < run.text.size();) {
        char32_t c = toolkit::decode_utf8(run.text, i);
        if (c <= 0x7f || fits.contains(c)) continue;
        if (!font) {
          auto id = text.font_id(toolkit::Font{.family = face_name});
          font = id ? std::optional(*id) : std::nullopt;
        }
        std::optional<float> advance = *font ? text.advance(**font, size, c) : std::nullopt;
        // A character without an advance is stored as not fitting, so it is not measured again.
        fits.emplace(c, advance && std::abs(*advance - width) < 0.001f);
      }
}

namespace terminal_glyphs {

std::vector<RunPiece> run_pieces(unsigned column, std::string_view text, const GlyphFit& fit,
                                 const ArtLookup& art) {
  std::vector<RunPiece> pieces;
  run_piece::Text pending;
  auto flush = [&] {
    if (!pending.text.empty()) pieces.emplace_back(std::move(pending));
    pending = {};
  };
  // Counts characters, not bytes: in "a中b" from column 4, b lands on column 6.
  unsigned i = 0;
  for (size_t at = 0; at < text.size(); ++i) {
    size_t start = at;
    char32_t c = toolkit::decode_utf8(text, at);
    std::string_view bytes = text.substr(start, at - start);
    if (auto shape = art(c)) {
      flush();
      pieces.emplace_back(run_piece::Art{column + i, std::move(*shape)});
      continue;
    }
    if (c > 0x7f && !fit.fits.empty()) {
      auto known = fit.fits.find(c);
      if (known != fit.fits.end() && !known->second) {
        flush();
        pieces.emplace_back(run_piece::Text{column + i, std::string(bytes)});
        continue;
      }
    }
    if (pending.text.empty()) pending.column = column + i;
    pending.text += bytes;
  }
  flush();
  return pieces;
}

}  // namespace terminal_glyphs

}  // namespace quibra::ui
