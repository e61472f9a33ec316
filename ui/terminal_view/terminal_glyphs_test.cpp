/*
 * Checks the cutting of runs into pieces and the cache of measured characters behind it. The table
 * test fills GlyphFit by hand and needs no font; the fixture tests measure a real face through
 * TextSystem and then follow the cache through changes of size and growth past its bound.
 */
#include "ui/terminal_view/terminal_glyphs.h"

#include <gtest/gtest.h>

namespace quibra::ui {
namespace {

using run_piece::Art;
using run_piece::Text;

// One row with a single run for each text; the other fields keep their defaults, as the measuring
// reads nothing but the text.
terminal::TerminalSnapshot tg_screen(std::vector<std::string> texts) {
  terminal::TerminalSnapshot s;
  for (auto& t : texts) {
    terminal::SnapshotRow row;
    row.runs.push_back({.text = std::move(t)});
    s.rows.push_back(std::move(row));
  }
  return s;
}

// The runs start at column 4, so a piece that lost its offset would show.
TEST(TerminalGlyphs, RunPieces) {
  GlyphFit fit;
  fit.fits = {{U'é', true}, {U'中', false}};
  GlyphFit empty;
  struct Case {
    const char* what;
    std::string text;
    const GlyphFit* fit;
    std::vector<RunPiece> want;
  } cases[] = {
      {"empty", "", &fit, {}},
      {"ascii", "ls -l", &fit, {Text{4, "ls -l"}}},
      {"art between letters", "ab─cd", &fit,
       {Text{4, "ab"}, Art{6, *terminal_art::cell_art(U'─')}, Text{7, "cd"}}},
      {"art at both ends", "█x█", &fit,
       {Art{4, *terminal_art::cell_art(U'█')}, Text{5, "x"}, Art{6, *terminal_art::cell_art(U'█')}}},
      {"known not to fit", "a中b", &fit, {Text{4, "a"}, Text{5, "中"}, Text{6, "b"}}},
      {"two that do not fit", "中中", &fit, {Text{4, "中"}, Text{5, "中"}}},
      {"known to fit", "aéb", &fit, {Text{4, "aéb"}}},
      {"not measured yet", "aΩb", &fit, {Text{4, "aΩb"}}},
      {"empty cache", "a中b", &empty, {Text{4, "a中b"}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(terminal_glyphs::run_pieces(4, c.text, *c.fit), c.want) << c.what;

  // The art look-up is the caller's.
  auto none = [](char32_t) -> std::optional<CellArt> { return std::nullopt; };
  // With no shape found, the line character is treated like any other unmeasured one and stays in
  // the text.
  EXPECT_EQ(terminal_glyphs::run_pieces(0, "a─b", fit, none), (std::vector<RunPiece>{Text{0, "a─b"}}));
}

class TerminalGlyphFit : public ::testing::Test {
 protected:
  toolkit::TextSystem text;
  std::string face = "JetBrains Mono";
  float size = 14;
  float cell = 0;
  void SetUp() override {
    auto id = text.font_id(toolkit::Font{.family = face});
    ASSERT_TRUE(id.has_value());
    // The widths below hold for this face, so a substitute has to fail here.
    ASSERT_EQ(text.face_family(*id), face);
    // The width of M serves as the cell width, as every ASCII letter of a monospaced face has the
    // same advance.
    cell = *text.advance(*id, size, U'M');
  }
};

TEST_F(TerminalGlyphFit, WideCharacterIsCutOutFromTheNextFrame) {
  GlyphFit fit;
  auto screen = tg_screen({"caf\u00e9 \u4e2d!", "plain"});
  // First frame: drawn inside its run, since nothing is known yet.
  EXPECT_EQ(terminal_glyphs::run_pieces(0, screen.rows[0].runs[0].text, fit).size(), 1u);
  fit.learn(screen, face, text, size, cell);
  EXPECT_EQ(fit.fits.size(), 2u);  // no ASCII entered
  EXPECT_TRUE(fit.fits.at(U'é'));
  EXPECT_FALSE(fit.fits.at(U'中'));
  // "café " is five characters though six bytes, so the wide one starts at column 5. It counts as
  // one column itself, which puts the mark at 6.
  EXPECT_EQ(terminal_glyphs::run_pieces(0, screen.rows[0].runs[0].text, fit),
            (std::vector<RunPiece>{Text{0, "café "}, Text{5, "中"}, Text{6, "!"}}));
}

TEST_F(TerminalGlyphFit, KeyChangesAndGrowthEmptyTheCache) {
  GlyphFit fit;
  auto screen = tg_screen({"é"});
  fit.learn(screen, face, text, size, cell);
  ASSERT_TRUE(fit.fits.at(U'é'));

  // Same key: entries stay, even made-up ones.
  fit.fits[U'Ж'] = false;
  fit.learn(screen, face, text, size, cell);
  EXPECT_TRUE(fit.fits.contains(U'Ж'));

  // A new size with the old cell width: re-measured, and no longer fitting.
  fit.learn(screen, face, text, size * 2, cell);
  // Gone because the map was emptied and this character is not on the screen to be measured again.
  EXPECT_FALSE(fit.fits.contains(U'Ж'));
  // At twice the size the advance is about two of the old cells.
  EXPECT_FALSE(fit.fits.at(U'é'));
  EXPECT_EQ(fit.font_size, size * 2);

  // Past its bound the map starts over under the same key.
  for (char32_t c = 0x10000; fit.fits.size() <= GlyphFit::kMaxEntries; ++c) fit.fits[c] = true;
  // The loop stopped at 4097 entries, one past the bound, so the map is emptied and just the
  // character on screen returns.
  fit.learn(screen, face, text, size * 2, cell);
  EXPECT_EQ(fit.fits.size(), 1u);
  // At the bound it stays.
  for (char32_t c = 0x10000; fit.fits.size() < GlyphFit::kMaxEntries; ++c) fit.fits[c] = true;
  // Exactly 4096 entries are allowed, and the character on screen is already among them, so
  // nothing is added or dropped.
  fit.learn(screen, face, text, size * 2, cell);
  EXPECT_EQ(fit.fits.size(), GlyphFit::kMaxEntries);
}

}  // namespace
}  // namespace quibra::ui
