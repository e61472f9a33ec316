#pragma once
// The location dropdown's rows: adding them without repeats, splitting a
// typed location, and reading the typed folder's subfolders.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/places/state.h"

namespace quibra::ui {

// The rows of one frame's dropdown while they are gathered.
struct LocationSuggestions {
  // Every path offered, and those never to be offered.
  std::vector<std::filesystem::path> paths;
  std::vector<SuggestionRow> rows;

  // Adds the row unless its path equals one in `paths` (part by part);
  // true when it was added.
  bool offer(SuggestionSection section, std::string label, std::optional<std::string> parent,
             std::filesystem::path path);
};

namespace location_suggest {

inline constexpr size_t kHereRows = 8;
inline constexpr size_t kRecentRows = 6;
inline constexpr size_t kPlacesRows = 8;
// A listing keeps at most this many names and reads at most this many entries.
inline constexpr size_t kMaxNames = 400;
inline constexpr size_t kMaxEntries = 100'000;
// How many entries a listing reads between two looks at its stop flag.
inline constexpr size_t kStopCheckEvery = 256;

struct CompletionParts {
  std::filesystem::path parent;
  std::string prefix;
  bool operator==(const CompletionParts&) const = default;
};
// The folder to list and the partial name to match: none for an empty text,
// a plain name or a text ending in "..".
std::optional<CompletionParts> completion_parts(std::string_view text);

struct NameAndParent {
  std::string name;
  std::optional<std::string> parent;
  bool operator==(const NameAndParent&) const = default;
};
// A location's label and dimmed parent: split at the last "/" or at a
// revision's ":", an archive's "!/" kept with its name.
NameAndParent name_and_parent(std::string_view text);

struct FolderNames {
  std::vector<std::string> names;
  // Each name lower-cased, in the same order.
  std::vector<std::string> keys;
};
// The subfolders of a host folder (links to folders too), at most kMaxNames
// of them in the system's order, then sorted by their lower-cased names,
// stable. Nothing when it cannot be read, or once `stopped` answers true.
FolderNames list_folders(const std::filesystem::path& parent, const std::function<bool()>& stopped = {});

// Whether a typed folder is a plain host folder, not an archive member or
// a revision: only those are listed. Looks at the disk.
bool listable(const std::filesystem::path& parent);

// The lower-case form that suggestions match on.
std::string folded(std::string_view text);

}  // namespace location_suggest
}  // namespace quibra::ui
