#pragma once
// Cutting a terminal run into pieces that keep every character on its cell:
// shapes for box-drawing characters, lone glyphs for characters wider or
// narrower than a cell, and plain text for the rest.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "terminal/snapshot.h"
#include "toolkit/text.h"
#include "ui/terminal_view/terminal_art.h"

namespace quibra::ui {

// Which characters beyond ASCII fill exactly one cell in the terminal face.
struct GlyphFit {
  static constexpr size_t kMaxEntries = 4096;

  std::optional<std::string> face;
  float font_size = 0;
  float cell_width = 0;
  std::unordered_map<char32_t, bool> fits;

  // Measures the characters on screen not seen before under this face, size
  // and cell width; another key, or a map grown past its bound, starts over.
  void learn(const terminal::TerminalSnapshot& snapshot, const std::string& face_name,
             toolkit::TextSystem& text, float size, float width);
};

namespace run_piece {
struct Text {
  unsigned column = 0;
  std::string text;
  bool operator==(const Text&) const = default;
};
struct Art {
  unsigned column = 0;
  CellArt art;
  bool operator==(const Art&) const = default;
};
}  // namespace run_piece
using RunPiece = std::variant<run_piece::Text, run_piece::Art>;

namespace terminal_glyphs {

using ArtLookup = std::function<std::optional<CellArt>(char32_t)>;

// The pieces of one run's text from its first column, in column order. A
// character not measured yet counts as fitting.
std::vector<RunPiece> run_pieces(unsigned column, std::string_view text, const GlyphFit& fit,
                                 const ArtLookup& art = terminal_art::cell_art);

}  // namespace terminal_glyphs

}  // namespace quibra::ui
