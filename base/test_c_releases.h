#pragma once
// For tests that need two releases of a large C file with many changes:
// functions changed, dropped, added and moved, thousands of lines apart.
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace quibra::base::testing {

// The old and the new release, `functions` functions long, drawn from `rng`
// (which goes on from where the pair left it).
inline std::pair<std::string, std::string> c_releases(std::mt19937& rng, int functions) {
  const auto below = [&](uint32_t n) { return uint32_t(rng() % n); };
  std::vector<std::string> old_fns, new_fns;
  for (int f = 0; f < functions; ++f) {
    std::string body = "static int fn_" + std::to_string(f) + "(struct diff_options *o, int n)\n{\n";
    for (uint32_t l = 0, n = 3 + below(30); l < n; ++l)
      body += "\tif (o->flags & " + std::to_string(below(64)) + ")\n\t\tn += fn_helper(o, " + std::to_string(l) + ");\n";
    body += "\treturn n;\n}\n\n";
    old_fns.push_back(body);
    std::string changed = body;
    if (below(3) == 0)
      for (int k = 0; k < 3; ++k) {
        const size_t at = changed.find('\n', below(uint32_t(changed.size())));
        if (at != std::string::npos) changed.insert(at + 1, "\t/* changed */ n -= " + std::to_string(k) + ";\n");
      }
    if (below(8) != 0) new_fns.push_back(changed);
    if (below(10) == 0) new_fns.push_back("static void added_" + std::to_string(f) + "(void)\n{\n\treturn;\n}\n\n");
  }
  for (int k = 0; k < functions / 10; ++k)
    std::swap(new_fns[below(uint32_t(new_fns.size()))], new_fns[below(uint32_t(new_fns.size()))]);
  std::string left = "#include \"diff.h\"\n\n", right = left;
  for (const std::string& f : old_fns) left += f;
  for (const std::string& f : new_fns) right += f;
  return {left, right};
}

}  // namespace quibra::base::testing
