#pragma once
// What a multi-file find left in an explorer panel (the files with hits and
// the folders leading to them), and the hits of a tab's two panels in one
// navigation order.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/compare/model.h"
#include "view/search.h"
#include "view/stage.h"

namespace quibra::view::explorer {

class ExplorerPanel;

using search::FileSearchState;
using search::HitRef;
using search::ListedFile;
using stage::FileHitCount;

// Paths are keyed by their text: the panel joins its paths one name at a
// time, and add_found brings every path it is given into that spelling.
struct Found {
  std::unordered_map<std::string, FileHitCount> files;
  std::unordered_set<std::string> folders;  // between a file with hits and the root, the root included
  // Expanded paths this search added for folders not in the tree yet; taken
  // back out when the results are cleared.
  std::unordered_set<std::string> opened;
  bool operator==(const Found&) const = default;
};

struct FoundFile {
  std::filesystem::path path;
  FileHitCount hits;
  std::optional<core::model::FileId> file;  // the newest record with that path
  bool operator==(const FoundFile&) const = default;
};

// What the last ordered list was built from; kept by the tab beside its
// search state.
struct ExplorerOrderCache {
  struct Key {
    uint64_t search = 0;
    std::array<uint64_t, 2> rows{};    // each panel's rows_generation, 0 when absent
    std::array<uint64_t, 2> panels{};  // each panel's serial, 0 when absent
    bool operator==(const Key&) const = default;
  };
  std::optional<Key> built_for;
};

// The hits of both panels in navigation order, panel 0 first, then by row
// and within the row; hits of files without a row are left out. Rebuilt only
// when the search or either panel's rows changed; the current hit stays on
// itself, else on the nearest hit of its file, else on the first.
const std::vector<HitRef<ListedFile>>& explorer_search_ordered(FileSearchState& state, ExplorerOrderCache& cache,
                                                               std::array<const ExplorerPanel*, 2> panels);

}  // namespace quibra::view::explorer
