#include "ui/places/path_runs.h"

namespace quibra::ui {

std::string PathRuns::text() const {
  std::string out;
  for (const PathRun& r : runs) out += r.text;
  return out;
}

PathRuns PathRuns::plain(std::string_view path) {
  PathRuns out;
  size_t start = 0;
  while (start < path.size()) {
    size_t next = path.find('/', start + 1);
    if (next == std::string_view::npos) next = path.size();
    out.runs.push_back({std::string(path.substr(start, next - start)), false});
    start = next;
  }
  return out;
}

std::pair<PathRuns, PathRuns> PathRuns::of_pair(std::string_view left, std::string_view right) {
  std::pair<PathRuns, PathRuns> out{plain(left), plain(right)};
  auto& a = out.first.runs;
  auto& b = out.second.runs;
  for (size_t i = 0; i < a.size() && i < b.size() && a[i].text == b[i].text; ++i) a[i].shared = b[i].shared = true;
  return out;
}

}  // namespace quibra::ui
