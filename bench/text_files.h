#pragma once
// A pair of text files for the editor's benchmarks.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace quibra::ui::bench_support {

// Lines like bench/text_edits.py's (0 to 3 indents of four blanks, 3 to 9
// words of a 3,000-word vocabulary, one line in eight blank or a brace)
// until `lines` lines or `bytes` bytes; the right side has 1,000 lines
// replaced at random places. Written to a fresh folder under /tmp, which
// goes with the pair.
struct TextFiles {
  std::filesystem::path dir;
  TextFiles(size_t lines, size_t bytes) {
    char tmpl[] = "/tmp/quibra-editor-pair-XXXXXX";
    dir = ::mkdtemp(tmpl);
    std::mt19937 rng(42);
    const auto line = [&] {
      static constexpr const char* kCommon[] = {"", "}", "    }", "    return 0;", "{"};
      if (rng() % 8 == 0) return std::string(kCommon[rng() % 5]);
      std::string out(4 * (rng() % 4), ' ');
      const uint32_t words = 3 + rng() % 7;
      for (uint32_t w = 0; w < words; ++w) out += (w ? " w" : "w") + std::to_string(rng() % 3000);
      return out;
    };
    std::vector<std::string> left;
    size_t size = 0;
    while (left.size() < lines && size < bytes) {
      left.push_back(line());
      size += left.back().size() + 1;
    }
    std::vector<std::string> right = left;
    for (int i = 0; i < 1000; ++i) right[rng() % right.size()] = line() + " edited";
    for (const auto& [name, text] : {std::pair{"left.txt", &left}, std::pair{"right.txt", &right}}) {
      std::ofstream out(dir / name, std::ios::binary);
      for (const std::string& l : *text) out << l << '\n';
    }
  }
  ~TextFiles() { std::filesystem::remove_all(dir); }
};

}  // namespace quibra::ui::bench_support
