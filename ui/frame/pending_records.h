#pragma once
// Records of actions that name an item a view cannot show yet: a file
// revealed from a repository tab, an item carried into a comparison, a new
// file or folder to select and open for typing. The frame tries each once
// per frame. Paths are relative to the comparison root, names joined by
// "/", and are found by walking the sides' name-sorted children.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/uri.h"
#include "core/compare/model.h"

namespace quibra::ui {

struct RepositoryReveal {
  app::QuibraURI link;
  std::string path;
};

struct PendingCarry {
  app::QuibraURI link;
  std::string path;
  uint8_t side = 0;  // the preferred one: 0 left, 1 right
};

enum class EntryKind : uint8_t { File, Folder };

struct NewEntry {
  enum class Stage : uint8_t { Fresh, Watching };
  Stage stage = Stage::Fresh;
  uint64_t sequence = 0;
  std::string path;
  EntryKind kind = EntryKind::File;
  uint8_t side = 0;
  std::chrono::steady_clock::time_point deadline;
  std::optional<core::model::AlignId> found;
  bool open_for_typing = false;
};

struct ExplorerNewEntry {
  std::string path;
  std::chrono::steady_clock::time_point deadline;
  app::TabId tab;
  uint8_t panel = 0;
};

namespace new_entry {
// The created item's pairing once the session lists it on the entry's side
// with the entry's kind.
std::optional<core::model::AlignId> new_entry_align(const core::model::Session& session, const NewEntry& entry);
}  // namespace new_entry

namespace repository_files {
std::optional<core::model::FileAlignId> file_pair_at(const core::model::Session& session, std::string_view path);
}  // namespace repository_files

}  // namespace quibra::ui
