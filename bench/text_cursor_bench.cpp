// Occurrence search and motions on a 100 MB rope of 500-byte lines: the whole
// 200,000-row search of "select all occurrences", and single motions that
// must cost a seek, never a copy of the text. Keystrokes on a 100 MB rope of
// code-like lines: the command, the rope edit and the new snapshot.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "core/text/snapshot.h"
#include "view/text_cursor/carets.h"
#include "view/text_cursor/command.h"
#include "view/text_cursor/indent.h"
#include "view/text_cursor/lines.h"
#include "view/text_cursor/position.h"

namespace {

using quibra::core::content::ContentSnapshot;
using quibra::core::rope::Point;
using quibra::core::rope::Rope;
namespace text_cursor = quibra::view::text_cursor;

constexpr size_t kRows = 200'000;
constexpr size_t kLineBytes = 500;  // with its LF: 100 MB in all

// Words of letters, blanks between them; "needle" only on the first line and
// on every 1,000th, so the search reads every row but keeps few matches.
const ContentSnapshot& snapshot() {
  static const ContentSnapshot snap = [] {
    std::string s;
    s.reserve(kRows * kLineBytes);
    std::mt19937 rng(42);
    for (size_t row = 0; row < kRows; ++row) {
      std::string line = row % 1000 == 0 ? "needle " : "";
      while (line.size() < kLineBytes - 1) {
        size_t word = 2 + rng() % 9;
        for (size_t i = 0; i < word && line.size() < kLineBytes - 1; ++i) line.push_back('a' + rng() % 26);
        if (line.size() < kLineBytes - 1) line.push_back(' ');
      }
      s += line;
      s.push_back('\n');
    }
    ContentSnapshot out = ContentSnapshot::empty();
    out.repr = Rope::from(s);
    return out;
  }();
  return snap;
}

void BM_SelectAllOccurrences(benchmark::State& state) {
  const ContentSnapshot& snap = snapshot();
  auto sels = text_cursor::selections::Selections::caret({0, 2});
  size_t found = 0;
  for (auto _ : state) {
    auto all = text_cursor::carets::select_all_occurrences(snap, sels);
    found = all ? all->selections.items.size() : 0;
    benchmark::DoNotOptimize(all);
  }
  state.counters["matches"] = static_cast<double>(found);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(snap.len_bytes()));
}
BENCHMARK(BM_SelectAllOccurrences)->Unit(benchmark::kMillisecond);

// Reading the same rows one seek at a time, for the record.
void BM_ReadRowsBySeek(benchmark::State& state) {
  const ContentSnapshot& snap = snapshot();
  for (auto _ : state) {
    size_t bytes = 0;
    for (uint32_t row = 0; row < kRows; ++row) bytes += snap.line_bytes(row).size();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_ReadRowsBySeek)->Unit(benchmark::kMillisecond);

void BM_WordRightMidText(benchmark::State& state) {
  const ContentSnapshot& snap = snapshot();
  std::mt19937 rng(7);
  for (auto _ : state) {
    Point p{static_cast<uint32_t>(rng() % kRows), static_cast<uint32_t>(rng() % kLineBytes)};
    benchmark::DoNotOptimize(text_cursor::position::word_right(snap, p));
  }
}
BENCHMARK(BM_WordRightMidText);

void BM_MoveRightMidText(benchmark::State& state) {
  const ContentSnapshot& snap = snapshot();
  std::mt19937 rng(7);
  for (auto _ : state) {
    Point p{static_cast<uint32_t>(rng() % kRows), static_cast<uint32_t>(rng() % kLineBytes)};
    benchmark::DoNotOptimize(text_cursor::position::move_right(snap, p));
  }
}
BENCHMARK(BM_MoveRightMidText);

// The indentation guess reads its 2,000 sample lines, whatever the size.
void BM_DetectIndent(benchmark::State& state) {
  const ContentSnapshot& snap = snapshot();
  for (auto _ : state) benchmark::DoNotOptimize(text_cursor::indent::detect(snap));
}
BENCHMARK(BM_DetectIndent)->Unit(benchmark::kMicrosecond);

// Line commands on one caret in the middle of the text: each reads its rows
// and the one beside them, never the text.
template <class Op>
void line_command(benchmark::State& state, Op op) {
  const ContentSnapshot& snap = snapshot();
  std::mt19937 rng(11);
  for (auto _ : state) {
    const Point p{static_cast<uint32_t>(kRows / 4 + rng() % (kRows / 2)), 3};
    benchmark::DoNotOptimize(op(snap, text_cursor::selections::Selections::caret(p)));
  }
}
void BM_DeleteLine(benchmark::State& state) { line_command(state, text_cursor::lines::delete_lines); }
void BM_MoveLineDown(benchmark::State& state) {
  line_command(state, [](const auto& snap, const auto& sels) { return text_cursor::lines::move_lines(snap, sels, false); });
}
void BM_JoinLines(benchmark::State& state) { line_command(state, text_cursor::lines::join_lines); }
BENCHMARK(BM_DeleteLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveLineDown)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JoinLines)->Unit(benchmark::kMicrosecond);

// Lines as bench/text_edits.py writes them: 3 to 9 words of a vocabulary of
// 3,000, indented by 0 to 3 levels, with blank lines and braces among them.
std::string code_line(std::mt19937_64& rng) {
  static const char* const common[] = {"", "}", "    }", "    return 0;", "{"};
  std::uniform_real_distribution<double> unit(0, 1);
  if (unit(rng) < 0.12) return common[rng() % 5];
  std::string line(4 * (rng() % 4), ' ');
  for (size_t k = 3 + rng() % 7; k > 0; --k) {
    line += "w" + std::to_string(rng() % 3000);
    if (k > 1) line.push_back(' ');
  }
  return line;
}

const ContentSnapshot& code_snapshot() {
  static const ContentSnapshot snap = [] {
    std::mt19937_64 rng(17);
    std::string s;
    s.reserve(101'000'000);
    while (s.size() < 100'000'000) {
      s += code_line(rng);
      s.push_back('\n');
    }
    ContentSnapshot out = ContentSnapshot::empty();
    out.repr = Rope::from(s);
    return out;
  }();
  return snap;
}

namespace command = text_cursor::command;
using text_cursor::selections::Selections;

// Caret sets at random rows (and columns inside them), made before timing.
std::vector<Selections> caret_sets(const ContentSnapshot& snap, size_t carets, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Selections> out;
  for (int set = 0; set < 512; ++set) {
    std::vector<text_cursor::selections::GoalPair> list;
    for (size_t k = 0; k < carets; ++k) {
      const uint32_t row = uint32_t(rng() % snap.line_count());
      const uint32_t len = text_cursor::position::line_len(snap, row);
      list.emplace_back(text_cursor::selections::Selection::caret_at({row, uint32_t(rng() % (len + 1))}), std::nullopt);
    }
    out.push_back(Selections::with_goals(std::move(list), 0));
  }
  return out;
}

// One keystroke: the command's outcome, its edits on the rope and the
// snapshot of the new text. Reports the median and the 99th percentile.
void keystroke(benchmark::State& state, const command::EditCommand& cmd, size_t carets) {
  const ContentSnapshot& snap = code_snapshot();
  const Rope& rope = std::get<Rope>(snap.repr);
  const std::vector<Selections> sets = caret_sets(snap, carets, 23);
  std::vector<double> micros;
  size_t i = 0;
  size_t edits = 0;
  for (auto _ : state) {
    const Selections& sels = sets[i++ % sets.size()];
    const auto start = std::chrono::steady_clock::now();
    {
      const command::EditOutcome out = command::apply(snap, sels, cmd, command::AllRows());
      std::vector<quibra::core::rope::Edit> batch;
      batch.reserve(out.edits.size());
      for (const auto& e : out.edits) batch.push_back({e.range.start, e.range.end, e.replacement()});
      Rope next = rope;
      next.edit(batch);
      ContentSnapshot after = ContentSnapshot::empty();
      after.repr = std::move(next);
      after.dirty = true;
      benchmark::DoNotOptimize(after);
      benchmark::DoNotOptimize(out.selections);
      edits += out.edits.size();
    }
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
  state.counters["edits"] = double(edits) / double(std::max<size_t>(1, micros.size()));
}

std::string paste_text() {
  std::mt19937_64 rng(5);
  std::string s;
  while (s.size() < 4096) s += code_line(rng) + "\n";
  s.resize(4096);
  return s;
}

void BM_KeyTypedCharacter(benchmark::State& state) { keystroke(state, command::cmd::Insert{"x"}, 1); }
void BM_KeyBackspace(benchmark::State& state) { keystroke(state, command::cmd::DeleteBackward{}, 1); }
void BM_KeyEnterIndented(benchmark::State& state) { keystroke(state, command::cmd::Newline{}, 1); }
void BM_KeyDown(benchmark::State& state) {
  keystroke(state, command::cmd::Move{false, command::motion::Rows{1}}, 1);
}
void BM_KeyPaste4KiB(benchmark::State& state) {
  static const std::string text = paste_text();
  keystroke(state, command::cmd::Paste{text}, 1);
}
void BM_Key100CaretsTyping(benchmark::State& state) { keystroke(state, command::cmd::Insert{"x"}, 100); }
BENCHMARK(BM_KeyTypedCharacter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyBackspace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyEnterIndented)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyDown)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyPaste4KiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Key100CaretsTyping)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
