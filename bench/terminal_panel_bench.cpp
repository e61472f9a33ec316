// A full 250 by 70 terminal of coloured box-drawing, block and Braille
// characters, from its snapshot to the painted rectangles of one frame.
#include <benchmark/benchmark.h>

#include "toolkit/headless.h"
#include "ui/terminal_view/terminal_rows.h"

namespace quibra::ui {
namespace {

constexpr uint16_t kColumns = 250, kLines = 70;

// Encodes one code point as two or three bytes, so `c` must lie between 0x80 and 0xFFFF: 0x2500
// becomes E2 94 80.
std::string utf8_of(char32_t c) {
  std::string s;
  if (c < 0x800) {
    s += char(0xC0 | (c >> 6));
  } else {
    s += char(0xE0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3F));
  }
  s += char(0x80 | (c & 0x3F));
  return s;
}

// Each row a run of eight cells per colour, cycling through lines, double
// lines, corners, blocks, shades and Braille patterns.
terminal::TerminalSnapshot art_screen() {
  static const char32_t kChars[] = {0x2500, 0x2502, 0x250C, 0x253C, 0x254B, 0x2504, 0x2550, 0x256C,
                                    0x256D, 0x2570, 0x2588, 0x2584, 0x258C, 0x2591, 0x2593, 0x259A,
                                    0x2800 + 0x5A, 0x28FF, 0x2847, 0x2560};
  terminal::TerminalSnapshot s;
  s.columns = kColumns;
  s.lines = kLines;
  // Runs on across rows. A row takes 250 characters and 250 % 20 is 10, so odd rows start ten
  // entries into the table, at 0x2588, and even rows at 0x2500.
  size_t n = 0;
  for (uint16_t r = 0; r < kLines; ++r) {
    terminal::SnapshotRow row;
    for (uint16_t c = 0; c < kColumns; c += 8) {
      terminal::CellRun run;
      run.column = c;
      // 250 is no multiple of 8: the 32nd run starts at column 248 and is cut to 2 cells, so the
      // runs cover the row exactly.
      run.width = std::min<uint16_t>(8, kColumns - c);
      for (uint16_t k = 0; k < run.width; ++k) run.text += utf8_of(kChars[n++ % std::size(kChars)]);
      run.fg = terminal::RunColor::ansi(uint8_t(1 + (c / 8) % 14));
      // Every third run gets a background, and adding the row shifts its colour from line to line:
      // the run at column 24 has index 40 in row 0 and 41 in row 1.
      if ((c / 8) % 3 == 0) run.bg = terminal::RunColor::indexed(uint8_t(16 + (c + r) % 200));
      row.runs.push_back(std::move(run));
    }
    s.rows.push_back(std::move(row));
  }
  return s;
}

void BM_TerminalArtFrame(benchmark::State& state) {
  const float scale = float(state.range(0));
  auto snapshot = art_screen();
  auto palette = terminal_colors::palette_of(toolkit::Theme::from_config(*toolkit::default_dark_theme()),
                                             terminal_colors::base_colors(*toolkit::default_dark_theme()));
  // The window's builder holds the snapshot, palette and this by reference, so all three are
  // declared before the window and outlive it.
  GlyphFit glyphs;
  constexpr float kCell = 7.8f, kLine = 17;
  toolkit::HeadlessWindow h(
      [&](toolkit::Window&) {
        return toolkit::into_any(toolkit::div()
                                     .relative()
                                     .size_full()
                                     .font_family("JetBrains Mono")
                                     .text_size(toolkit::px(13))
                                     .children(terminal_view::terminal_rows(snapshot, palette, glyphs, kCell,
                                                                            kLine, scale)));
      },
      {kCell * kColumns, kLine * kLines});
  size_t painted = 0;
  for (auto _ : state) {
    h.platform_window().draw();
    // Overwritten, not summed: the counter reports the scene items of the last frame alone.
    painted = h.scene().items().size();
    benchmark::DoNotOptimize(painted);
  }
  state.counters["painted"] = double(painted);
}
// The argument is the scale handed to the row painter; the window's size stays the same for both.
BENCHMARK(BM_TerminalArtFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quibra::ui

BENCHMARK_MAIN();
