#include "ui/terminal_view/terminal_art.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quibra::ui {
namespace {

using namespace cell_art;

TEST(TerminalArt, CharacterTable) {
  struct Case {
    char32_t c;
    std::optional<CellArt> want;
  } cases[] = {
      {U'─', Lines{0, 0, 1, 0, 1}},
      {U'┃', Lines{0, 2, 0, 2, 0}},
      {0x251E, Lines{0, 2, 1, 1, 0}},
      {0x2545, Lines{0, 1, 1, 2, 2}},
      {0x2504, Lines{3, 0, 1, 0, 1}},
      {0x250B, Lines{4, 2, 0, 2, 0}},
      {0x254C, Lines{2, 0, 1, 0, 1}},
      {0x2574, Lines{0, 0, 0, 0, 1}},
      {0x257F, Lines{0, 2, 0, 1, 0}},
      {0x256D, Arc{0}},
      {0x2570, Arc{3}},
      {0x2580, Rect{0, 0, 1, 0.5f}},
      {0x2581, Rect{0, 0.875f, 1, 1}},
      {0x2584, Rect{0, 0.5f, 1, 1}},
      {0x2589, Rect{0, 0, 0.875f, 1}},
      {0x258F, Rect{0, 0, 0.125f, 1}},
      {0x2595, Rect{0.875f, 0, 1, 1}},
      {0x2593, Shade{0.75f}},
      {0x2596, Quadrants{false, false, true, false}},
      {0x259A, Quadrants{true, false, false, true}},
      {0x259F, Quadrants{false, true, true, true}},
      {0x28FF, Braille{0xff}},
      {0x2550, Double{{{0, 1, 0, 4}, {0, 3, 0, 4}}}},
      {0x2571, std::nullopt},
      {0x2572, std::nullopt},
      {0x2573, std::nullopt},
      {U'a', std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = terminal_art::cell_art(c.c);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << std::hex << uint32_t(c.c);
    if (got) {
      EXPECT_EQ(*got, *c.want) << std::hex << uint32_t(c.c);
    }
  }
  // Every character of the ranges has a shape, and every double line strokes.
  for (char32_t c = 0x2500; c <= 0x259F; ++c)
    EXPECT_EQ(terminal_art::cell_art(c).has_value(), c < 0x2571 || c > 0x2573) << std::hex << uint32_t(c);
  for (char32_t c = 0x2550; c <= 0x256C; ++c) EXPECT_FALSE(terminal_art::double_segments(c).empty());
  EXPECT_TRUE(terminal_art::double_segments(0x256D).empty());
}

TEST(TerminalArt, StrokeThickness) {
  // Scale 2, line height 17: light 1.0, heavy 2.0.
  ArtCell cell{0, 8, 17};
  auto [light, o1] = terminal_art::art_rects(Lines{0, 0, 1, 0, 1}, cell, 2);
  ASSERT_EQ(light.size(), 2u);
  EXPECT_FLOAT_EQ(light[0].height, 1.0f);
  auto [heavy, o2] = terminal_art::art_rects(Lines{0, 0, 2, 0, 2}, cell, 2);
  EXPECT_FLOAT_EQ(heavy[0].height, 2.0f);
  // The left arm reaches over the centre square to meet the right one.
  EXPECT_FLOAT_EQ(light[0].x, 0);
  EXPECT_FLOAT_EQ(light[0].x + light[0].width, light[1].x + 1.0f);
  EXPECT_FLOAT_EQ(light[1].x + light[1].width, 8);

  // A tiny line still strokes one device pixel.
  for (float scale : {1.f, 2.f, 3.f}) {
    auto [r, o] = terminal_art::art_rects(Lines{0, 1, 0, 1, 0}, ArtCell{0, 3, 4}, scale);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_FLOAT_EQ(r[0].width, 1 / scale) << scale;
  }

  // Mixed weights: U+251E has a heavy arm up and light ones right and down.
  auto [mixed, o3] = terminal_art::art_rects(*terminal_art::cell_art(0x251E), ArtCell{0, 8, 16}, 1);
  ASSERT_EQ(mixed.size(), 3u);  // right, up, down
  EXPECT_FLOAT_EQ(mixed[0].height, 1);
  EXPECT_FLOAT_EQ(mixed[1].width, 2);
  EXPECT_FLOAT_EQ(mixed[1].y, 0);
  EXPECT_FLOAT_EQ(mixed[2].width, 1);
  EXPECT_FLOAT_EQ(mixed[2].y + mixed[2].height, 16);
}

TEST(TerminalArt, Dashes) {
  // Scale 0 leaves the positions as computed.
  auto [r, o] = terminal_art::art_rects(*terminal_art::cell_art(0x2504), ArtCell{0, 13.4f, 16}, 0);
  ASSERT_EQ(r.size(), 3u);
  const float starts[] = {0, 4.4666667f, 8.9333333f};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(r[i].x, starts[i], 1e-4) << i;
    EXPECT_NEAR(r[i].width, 3.3333333f, 1e-4) << i;
  }
  // Snapped on a real screen, in a later column.
  auto [s, o2] = terminal_art::art_rects(*terminal_art::cell_art(0x2506), ArtCell{14, 21, 16}, 2);
  ASSERT_EQ(s.size(), 3u);
  for (const auto& d : s) {
    EXPECT_FLOAT_EQ(d.x, 17.0f);
    EXPECT_FLOAT_EQ(d.y * 2, std::round(d.y * 2));
    EXPECT_FLOAT_EQ((d.y + d.height) * 2, std::round((d.y + d.height) * 2));
  }
}

TEST(TerminalArt, BlocksShadesQuadrantsBraille) {
  ArtCell cell{7.3f, 14.6f, 17};
  auto [full, o1] = terminal_art::art_rects(*terminal_art::cell_art(0x2588), cell, 2);
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(full[0], (ArtRect{7.5f, 0, 7.0f, 17}));
  EXPECT_EQ(o1, 1.f);
  auto [lower, o2] = terminal_art::art_rects(*terminal_art::cell_art(0x2584), cell, 2);
  EXPECT_FLOAT_EQ(lower[0].y, 8.5f);
  EXPECT_FLOAT_EQ(lower[0].height, 8.5f);

  auto [shade, alpha] = terminal_art::art_rects(*terminal_art::cell_art(0x2591), cell, 2);
  ASSERT_EQ(shade.size(), 1u);
  EXPECT_EQ(shade[0], (ArtRect{7.3f, 0, 14.6f - 7.3f, 17}));
  EXPECT_FLOAT_EQ(alpha, 0.25f);

  auto [quads, o3] = terminal_art::art_rects(*terminal_art::cell_art(0x259A), ArtCell{0, 8, 16}, 1);
  EXPECT_EQ(quads, (std::vector<ArtRect>{{0, 0, 4, 8}, {4, 8, 4, 8}}));

  auto [none, o4] = terminal_art::art_rects(*terminal_art::cell_art(0x2800), cell, 2);
  EXPECT_TRUE(none.empty());
  auto [dots, o5] = terminal_art::art_rects(*terminal_art::cell_art(0x28FF), ArtCell{0, 8, 16}, 1);
  ASSERT_EQ(dots.size(), 8u);
  // Dot 1 at the top left, dot 8 at the bottom right, all two pixels square.
  EXPECT_EQ(dots[0], (ArtRect{1, 1, 2, 2}));
  EXPECT_EQ(dots[7], (ArtRect{5, 13, 2, 2}));
  auto [one, o6] = terminal_art::art_rects(*terminal_art::cell_art(0x2840), ArtCell{0, 8, 16}, 1);
  EXPECT_EQ(one, (std::vector<ArtRect>{{1, 13, 2, 2}}));  // dot 7 alone
}

TEST(TerminalArt, DoubleLines) {
  ArtCell cell{0, 9, 16};  // L = 1, the box of 3 at x 3, y 7 (6.5 rounded)
  auto [h, o1] = terminal_art::art_rects(*terminal_art::cell_art(0x2550), cell, 1);
  EXPECT_EQ(h, (std::vector<ArtRect>{{0, 7, 9, 1}, {0, 9, 9, 1}}));
  // ╔: the outer stroke turns at the box's near side, the inner at its far one.
  auto [corner, o2] = terminal_art::art_rects(*terminal_art::cell_art(0x2554), cell, 1);
  EXPECT_EQ(corner, (std::vector<ArtRect>{{3, 7, 6, 1}, {5, 9, 4, 1}, {3, 7, 1, 9}, {5, 9, 1, 7}}));
  // ╒: a single vertical in the gap's place.
  auto [mixed, o3] = terminal_art::art_rects(*terminal_art::cell_art(0x2552), cell, 1);
  EXPECT_EQ(mixed.back(), (ArtRect{4, 7, 1, 9}));
}

// Coverage in sixteenths as one hexadecimal digit per device pixel ("." for
// none, "g" for full), rows top to bottom over the cell.
std::string tc_arc_map(uint8_t corner, ArtCell cell, float scale) {
  int cols = int(std::round((cell.right - cell.left) * scale)), rows = int(std::round(cell.height * scale));
  std::string map(size_t(rows) * size_t(cols + 1), '.');
  for (int r = 0; r < rows; ++r) map[size_t(r) * size_t(cols + 1) + size_t(cols)] = '\n';
  for (auto [rect, coverage] : terminal_art::arc_pixels(corner, cell, scale)) {
    int col = int(std::round((rect.x - cell.left) * scale)), row = int(std::round(rect.y * scale));
    int n = int(std::round(coverage * 16));
    map[size_t(row) * size_t(cols + 1) + size_t(col)] = n == 16 ? 'g' : "0123456789abcdef"[n];
  }
  return map;
}

TEST(TerminalArt, ArcCoverage) {
  // Right and down in an 8 by 16 cell: light strokes one pixel thick on
  // x 4.5 and y 8.5, radius 3.5.
  EXPECT_EQ(tc_arc_map(0, ArtCell{0, 8, 16}, 1),
            "........\n"
            "........\n"
            "........\n"
            "........\n"
            "........\n"
            "........\n"
            "........\n"
            "........\n"
            ".....3bg\n"
            "....3f71\n"
            "....b7..\n"
            "....g1..\n"
            "....g...\n"
            "....g...\n"
            "....g...\n"
            "....g...\n");
  // Left and up, at scale 2, in a later column.
  EXPECT_EQ(tc_arc_map(2, ArtCell{16, 24, 16}, 2),
            ".......gg.......\n"
            ".......gg.......\n"
            ".......gg.......\n"
            ".......gg.......\n"
            ".......gg.......\n"
            ".......gg.......\n"
            ".......gg.......\n"
            ".......gg.......\n"
            ".......gg.......\n"
            "......3ge.......\n"
            "......8ga.......\n"
            ".....1fg4.......\n"
            ".....agc........\n"
            "...1agf3........\n"
            ".38fgf3.........\n"
            "ggggc3..........\n"
            "gea4............\n"
            "................\n"
            "................\n"
            "................\n"
            "................\n"
            "................\n"
            "................\n"
            "................\n"
            "................\n"
            "................\n"
            "................\n"
            "................\n"
            "................\n"
            "................\n"
            "................\n"
            "................\n");
  // Every pixel starts inside the cell and is covered at least a little.
  for (uint8_t corner = 0; corner < 4; ++corner)
    for (auto [r, c] : terminal_art::arc_pixels(corner, ArtCell{10, 17.5f, 15}, 1.5f)) {
      EXPECT_GE(r.x, 10 - 1e-4);
      EXPECT_LT(r.x, 17.5f);
      EXPECT_GE(r.y, 0);
      EXPECT_LT(r.y, 15);
      EXPECT_GT(c, 0);
      EXPECT_LE(c, 1);
    }
}

TEST(TerminalArt, NarrowCornerMeetsAtTheCentre) {
  // A cell narrower than the stroke: radius 0, two straight arms.
  ArtCell cell{0, 2, 40};  // L = 2.5
  auto pixels = terminal_art::arc_pixels(0, cell, 1);
  ASSERT_FALSE(pixels.empty());
  // Nothing above the horizontal arm's band: the arm runs straight down from it.
  float cy = std::round((40 - 7.5f) / 2) + 3.75f;
  for (auto [r, c] : pixels) EXPECT_GE(r.y + r.height, cy - 1.25f);
  bool reaches_bottom = false;
  for (auto [r, c] : pixels) reaches_bottom |= r.y + r.height == 40 && c > 0;
  EXPECT_TRUE(reaches_bottom);
}

}  // namespace
}  // namespace quibra::ui
