#pragma once
// The transfers room's per-window state: the name dialogs' pending edits and
// prompts, and the owners of what they ask for.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/components/text_input.h"
#include "toolkit/executor.h"

namespace quibra::ui::name_prompts {

// The seven cases of the name dialog.
enum class FsNameKind : uint8_t {
  CompareRename,
  CompareRenameThisSide,
  CompareNewFolder,
  CompareNewFile,
  ExplorerRename,
  ExplorerNewFolder,
  ExplorerNewFile,
};

// The pending operation as its command recorded it.
struct FsNameEdit {
  FsNameKind kind = FsNameKind::CompareRename;
  std::string current_name;  // renames
  uint8_t side = 0;          // compare view: 0 left, 1 right
  // The folder that receives a new entry: the compared folder's label in
  // the compare view, the path in the explorer (none when the panel has
  // no folder).
  std::string folder_label;
  std::optional<std::filesystem::path> folder;
  toolkit::TextInput input;
  // The last name given could not be used.
  bool refused = false;
};

// The repository prompt: a name (one line) for a branch or a tag, or a
// message (several lines).
struct RepoNamePrompt {
  enum class Kind : uint8_t { Name, Message };
  enum class RefKind : uint8_t { Branch, Tag };
  Kind kind = Kind::Name;
  RefKind ref = RefKind::Branch;
  toolkit::TextInput input;
  // The git action it completes: its menu label and argument words.
  std::string label;
  std::vector<std::string> words;
  bool run = false;  // the confirming button runs the line rather than typing it
  // The name git last judged, and its verdict; a check waits for the text
  // to rest, then runs in the background.
  std::optional<std::string> checked;
  bool checked_ok = false;
  std::optional<std::string> pending;
  std::optional<toolkit::TaskHandle> check;
};

// The owners of what the prompts ask for; they come with the file
// operations, the profiles, the git actions and the terminals. Empty ones
// do nothing.
struct NameOwners {
  std::function<void(const FsNameEdit& edit, std::string name)> fs_name;
  std::function<void(std::string name)> save_profile;
  std::function<void(const RepoNamePrompt& prompt, std::string value)> repository_value;
  // An empty caption gives the tab its folder or program again.
  std::function<void(size_t slot, std::optional<std::string> caption)> terminal_caption;
};

}  // namespace quibra::ui::name_prompts
