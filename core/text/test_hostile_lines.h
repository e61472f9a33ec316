#pragma once
// Random and mutated lines for the line-format tests, and the span rules
// every scanner keeps on them.
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/line_format.h"

namespace quibra::core::line_format::hostile {

// Spans sorted, disjoint, non-empty and inside the line.
inline bool spans_sound(std::string_view line, const std::vector<LineSpan>& spans) {
  uint32_t prev = 0;
  for (const auto& sp : spans) {
    if (sp.start >= sp.end || sp.start < prev || sp.end > line.size()) return false;
    prev = sp.end;
  }
  return true;
}

// Calls f(i, line, pick) `count` times: every other line a seed with a few
// bytes inserted, erased or replaced from `alphabet`, the rest random lines
// of up to 40 bytes. `pick(n)` draws from [0, n) on the same generator.
template <class F>
bool for_each_hostile_line(std::span<const std::string> seeds, std::string_view alphabet, int count, uint32_t seed,
                           F&& f) {
  std::mt19937 rng(seed);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  auto any = [&] { return alphabet[pick(alphabet.size())]; };
  std::string line;
  for (int i = 0; i < count; ++i) {
    if (i % 2 == 0) {
      line = seeds[pick(seeds.size())];
      for (int m = int(pick(6)); m >= 0; --m) {
        size_t at = pick(line.size() + 1);
        switch (pick(3)) {
          case 0: line.insert(line.begin() + long(at), any()); break;
          case 1: if (at < line.size()) line.erase(at, 1); break;
          default: if (at < line.size()) line[at] = any(); break;
        }
      }
    } else {
      line.assign(pick(40), ' ');
      for (auto& c : line) c = any();
    }
    if (!f(i, std::string_view(line), pick)) return false;
  }
  return true;
}

}  // namespace quibra::core::line_format::hostile
