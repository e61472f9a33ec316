#pragma once
// The transfers room's per-window state: the name dialogs' pending edits and
// prompts, and the owners of what they ask for.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "core/session/plan.h"
#include "core/transfer/spec.h"
#include "core/vfs/vfs.h"
#include "toolkit/components/text_input.h"
#include "toolkit/entity.h"
#include "toolkit/executor.h"
#include "ui/editing/state.h"

namespace quibra::ui::name_prompts {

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
  std::function<void(std::string name)> save_profile;
  std::function<void(const RepoNamePrompt& prompt, std::string value)> repository_value;
};

}  // namespace quibra::ui::name_prompts

namespace quibra::ui {

// The cases of the name dialog, in this order: the compare view's on one
// side, then the explorer's.
enum class FsNameKind : uint8_t {
  RenameFile,
  RenameFolder,
  NewFolder,
  NewFile,
  ExplorerRename,
  ExplorerNewFolder,
  ExplorerNewFile,
};

enum class ExplorerNameKind : uint8_t { Rename, NewFolder, NewFile };

// What an explorer name is for: the entry to rename, or the folder that
// receives the new entry, on the panel's provider.
struct ExplorerName {
  app::TabId tab;
  uint8_t side = 0;
  ExplorerNameKind kind = ExplorerNameKind::Rename;
  std::filesystem::path path;
  core::vfs::SharedVfs provider;
};

// The open name dialog.
struct FsRename {
  // The present name of a renamed entry; empty for a new one.
  std::string initial;
  std::optional<ExplorerName> explorer;
  toolkit::TextInput field;
  FsNameKind kind = FsNameKind::RenameFile;
  // The compare view's item to rename (a FileId or a FolderId), or the
  // FolderId that receives the new entry.
  uint32_t target = 0;
  app::TabId tab;
  uint8_t side = 0;
  // The compared folder's label of a new entry, as the card names it.
  std::string folder_label;
  // The last name given could not be used.
  bool refused = false;
};

enum class TransferKind : uint8_t { Copying, Deleting, Syncing };

// Free space where a copy lands.
struct Room {
  uint64_t free = 0;
  bool same_volume = false;
  bool operator==(const Room&) const = default;
  // None for anything but a copy with items, and when neither the
  // destination nor a folder above it answers.
  static std::optional<Room> of(const core::coordinator::plan::JobPlan& plan);
};

// The dialog as the explorer (or a paste) opened it.
struct ExplorerJob {
  std::vector<std::filesystem::path> paths;  // none inside another
  std::vector<EditorFocus> unsaved;
  core::vfs::SharedVfs provider;
  bool moves = false;
  bool paste = false;
};

struct DestinationField {
  toolkit::TextInput input{toolkit::TextInputOptions{.placeholder = "Full path of the destination"}};
  std::vector<toolkit::Subscription> subscriptions;
};

// What a typed destination gives, read off the disk with it.
struct TypedOutcome {
  // None: the text is the seed, and the dialog's own plans stand.
  std::optional<core::coordinator::plan::Answer<core::coordinator::plan::ReadPlan>> result;
  bool names_free = false;
  // The sentence for the dialog's own destinations.
  std::string untouched;
};

// The re-plans of one dialog, one per key, made in the background.
struct TypedPlans {
  // (text, existing, the snapshot's version)
  using Key = std::tuple<std::string, core::transfer::Existing, uint64_t>;
  std::map<Key, std::shared_ptr<const TypedOutcome>> done;
  std::optional<Key> pending;
  std::optional<toolkit::TaskHandle> task;
  std::shared_ptr<const TypedOutcome> last;
};

struct TransferDialog {
  std::vector<core::coordinator::plan::JobPlan> plans;
  std::vector<core::model::FileOrFolderId> items;
  std::optional<ExplorerJob> explorer_job;
  TransferKind kind = TransferKind::Copying;
  bool trash_everywhere = false;
  bool mirror = false;
  bool destination_has_trash = false;
  core::model::SideId destination_side{1};
  std::optional<Room> room;
  app::TabId tab;
  std::optional<DestinationField> destination_field;
  core::model::SideId source_side{0};
  bool permanently = false;
  bool discard_unsaved = false;
  bool save_first = true;
  bool verify = false;
  core::transfer::Existing existing = core::transfer::Existing::ReplaceAll;
  TypedPlans typed;
  // Tells a late background answer whether it is still this dialog's.
  uint64_t serial = 0;

  // (sources, destinations)
  std::pair<std::vector<std::filesystem::path>, std::vector<std::filesystem::path>> paths() const;
  std::optional<std::string> to_seed() const;
  // The plans with the user's choices written in.
  std::vector<core::coordinator::plan::JobPlan> confirmed() &&;
};

// The typed re-plan as a frame sees it: the latest settled outcome (none
// before the first) and whether a newer one is being made.
struct TypedAnswer {
  std::shared_ptr<const TypedOutcome> outcome;
  bool pending = false;
  const core::coordinator::plan::Answer<core::coordinator::plan::ReadPlan>* result() const {
    return outcome && outcome->result ? &*outcome->result : nullptr;
  }
};

}  // namespace quibra::ui
