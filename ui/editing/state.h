#pragma once
// The editing room's state: the window's live editor and its carets, the
// pending row press, the searches in all files and the Replace All records.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/external_apps.h"
#include "core/compare/model.h"
#include "core/compare/search_scan.h"
#include "core/session/cmd.h"
#include "core/text/search_query.h"
#include "core/text/snapshot.h"
#include "core/vfs/ids.h"
#include "core/vfs/rope.h"
#include "toolkit/geometry.h"
#include "toolkit/input.h"
#include "view/hex_cursor.h"
#include "view/stage.h"
#include "view/text_cursor/selections.h"

namespace quibra::ui {

namespace sel = view::text_cursor::selections;

// What the editor edits: the tab, the side (an explorer tab's panel) and
// the file within it.
struct EditorFocus {
  app::TabId tab;
  uint8_t side = 0;
  core::model::FileId file;
  bool operator==(const EditorFocus&) const = default;
};

// The content menu of a file opened inline in an explorer panel, while it
// is open: whose it is and where it opened. `menu` tells it from another
// explorer menu in the same popup slot.
struct ExplorerContentMenu {
  EditorFocus target;
  toolkit::Point position;
  const void* menu = nullptr;
  bool operator==(const ExplorerContentMenu&) const = default;
};

// The read-only hex caret of a hex pair's side; its pair is looked up
// from the focus when needed.
struct HexFocus {
  view::hex_cursor::HexCursor cursor;
  EditorFocus focus;
  uint8_t column = 0;  // 0 hex digits, 1 characters
  // A plain press placed it: moves with the button held extend.
  bool dragging = false;
  bool operator==(const HexFocus&) const = default;
};

// What the coordinator said of an edit, filled in on the main loop: the
// generation of the first snapshot that shows its outcome, or that it went
// without an answer (the coordinator stopped).
struct EditHeard {
  std::optional<uint64_t> shown_in;
  bool closed = false;
};

// A request sent and not yet seen published: when, and the revision it
// was computed on. An edit also has the coordinator's answer to wait for.
struct AwaitedPublish {
  std::chrono::steady_clock::time_point sent_at;
  uint8_t side = 0;
  core::rope::FileContentRevision revision;
  core::model::FileId file;
  std::shared_ptr<const EditHeard> heard;
  bool operator==(const AwaitedPublish&) const = default;
};

// The carets of one file at one revision. It names no tab: the history is
// the window's.
struct CaretKey {
  uint8_t side = 0;
  core::model::FileId file;
  core::rope::FileContentRevision revision;
  bool operator==(const CaretKey&) const = default;
};

// The carets to restore when an undo or redo lands on a revision; the
// newest 512 keys, one entry each.
class CaretHistory {
 public:
  static constexpr size_t kCapacity = 512;
  using Entry = std::pair<CaretKey, sel::Selections>;

  // The key becomes the newest entry; a full history drops its oldest.
  void record(const CaretKey& key, sel::Selections selections);
  const sel::Selections* find(const CaretKey& key) const;
  // Every entry of (side, old) moves to the new file id.
  void rekey(uint8_t side, core::model::FileId old_file, core::model::FileId new_file);
  const std::deque<Entry>& entries() const { return entries_; }
  bool operator==(const CaretHistory&) const = default;

 private:
  std::deque<Entry> entries_;  // oldest first
};

struct EditorState {
  std::optional<EditorFocus> text_focus;
  std::optional<HexFocus> hex_focus;
  sel::Selections selections;
  // Keys that came while an edit awaited its publication, oldest first.
  std::vector<toolkit::Keystroke> queued_keys;
  CaretHistory caret_history;
  // The input method's composition in progress.
  std::optional<std::string> marked_text;
  std::optional<AwaitedPublish> awaiting_edit;
  std::optional<AwaitedPublish> awaiting_history;
  bool menu_open = false;
  toolkit::Point menu_position;
  // What a press set for the drag that may follow it.
  sel::DragUnit drag_unit = sel::DragUnit::Character;
  view::text_cursor::PointRange drag_origin;
  bool dragging = false;
  // Edit mode was left while keys waited: the editor resets once they are
  // applied.
  bool leave_when_drained = false;

  // The primary selection's head.
  view::text_cursor::Point cursor() const;
  void set_caret(uint32_t line, uint32_t column);
  void collapse();
  // A file of the tab listed again under a new id: the records of that
  // file follow it.
  void rekey_file(app::TabId tab, uint8_t side, core::model::FileId old_file, core::model::FileId new_file);
  bool operator==(const EditorState&) const = default;
};

// Where the primary caret's anchor was last laid out; the input method's
// windows are placed by it.
using BodyBounds = std::shared_ptr<std::optional<toolkit::Bounds>>;

// Set while a caret of the live editor sits on the end row of a file pair's
// text.
struct EndRowMark {
  bool set = false;
  uint64_t pair = 0;
  uint8_t pane = 0;
  bool operator==(const EndRowMark&) const = default;
};

// A plain single press on a header row: where it happened and the extent
// dragged over since, empty until the pointer moves with the button held.
struct PendingRowPress {
  toolkit::Point position;
  std::optional<toolkit::Bounds> drag_extent;
  bool operator==(const PendingRowPress&) const = default;
};

// Which selection a held press extends. A content drag keeps to the pair it
// started in.
enum class AlignedDragKind : uint8_t { Rows, Content };

}  // namespace quibra::ui

namespace quibra::ui::external_apps {

// Outside applications, started with an argument vector and never through
// a shell.
struct Opened {
  enum class Kind : uint8_t { Launched, NotInstalled, Failed };
  Kind kind = Kind::NotInstalled;
  std::string error;  // Failed
};

using Opener = std::function<Opened(std::string_view app, const std::vector<std::filesystem::path>& paths)>;
// The editor named ("VS Code", "Cursor", "Zed") started on the paths; any
// other name is not installed.
Opened open(std::string_view app, const std::vector<std::filesystem::path>& paths);

// Whether the editor named ("VS Code", "Cursor", "Zed") is installed.
using InstalledTest = std::function<bool(std::string_view app)>;
bool is_installed(std::string_view app);

}  // namespace quibra::ui::external_apps

namespace quibra::ui {

// The outside editors the program can start, in the order menus list them.
using app::external_apps::Editor;
using app::external_apps::kAllEditors;
// "VS Code", "Cursor", "Zed": in lines, notices and for `external_apps::open`.
std::string_view editor_name(Editor editor);
// "open-in-vscode", …: the id of a line that opens a place in it.
std::string_view editor_line_id(Editor editor);

}  // namespace quibra::ui

namespace quibra::ui::external_apps {

// The editors found installed, in menu order.
std::vector<Editor> installed();

}  // namespace quibra::ui::external_apps

namespace quibra::ui::find_replace {

class ReplaceWork;

// Matches on sides that can be edited (left, right), then on read-only
// sides (left, right).
struct ReplaceHits {
  std::array<uint64_t, 4> counts{};
  uint64_t editable() const { return counts[0] + counts[1]; }
};

// A Replace All waiting for the user, then for its files.
struct ReplaceAllPlan {
  app::TabId tab;
  // Compare tab: the pairs with matches that are not open inline and are
  // not ghosts; opened for the replace and closed again after it.
  std::vector<core::model::FileAlignId> pairs;
  // Explorer tab: the listed found files not open inline, by side.
  std::vector<std::pair<uint8_t, core::model::FileId>> pending;
  ReplaceHits hits;
  uint64_t files = 0;    // with matches on a side that can be edited
  uint64_t unsaved = 0;  // found files with unsaved edits
  uint64_t unlisted = 0;  // explorer: found files in folders not open here
  uint64_t left = 0;      // explorer: still unlisted when the first wait ended
  bool writes_files = false;
  // The answer: set once confirmed; the question shows while it is unset.
  std::optional<std::chrono::steady_clock::time_point> started;
};

struct RunningReplace {
  std::shared_ptr<ReplaceWork> job;
  app::TabId tab;
};

// Why one side of a file pair takes no replacement, in the order the
// counts are told.
enum class Refusal : uint8_t { ReadOnlySide = 0, BinaryOrNotUtf8 = 1, Unreplaceable = 2 };

// Matches left unreplaced, per reason.
struct Skipped {
  std::array<uint64_t, 3> counts{};
  void add(Refusal reason, uint64_t n) { counts[static_cast<size_t>(reason)] += n; }
  uint64_t of(Refusal reason) const { return counts[static_cast<size_t>(reason)]; }
  bool operator==(const Skipped&) const = default;
};

using Edit = core::coordinator::cmd::TextEdit;

// One file of the window's undo of a Replace All.
struct UndoFile {
  std::optional<core::rope::FileContentRevision> held;
  uint8_t side = 0;
  core::rope::FileContentRevision base;
  core::model::FileId file;
  core::content::ContentSnapshot base_content;
  std::shared_ptr<const std::vector<Edit>> edits;
  // The first revision after the base was someone else's: never undone.
  bool foreign = false;
  // The revision whose check runs on the pool.
  std::optional<core::rope::FileContentRevision> checking;
};

struct UndoRecord {
  std::vector<UndoFile> files;
  app::TabId tab;
};

// Edits sent and not yet seen: once they show (or 30 s pass), the tab's
// search in all files is counted again.
struct EditWatch {
  struct Entry {
    uint8_t side = 0;
    core::model::FileId file;
    core::rope::FileContentRevision base;
  };
  std::vector<Entry> entries;
  std::chrono::steady_clock::time_point set;
  app::TabId tab;
};

}  // namespace quibra::ui::find_replace

namespace quibra::ui::multi_search {

class PlannedOwners;

// What a count was started for. "Matches only" is left out: it narrows the
// rows, not the count.
struct MultiSearchKey {
  std::optional<uint8_t> side;  // none: both
  std::string text;
  bool match_case = false;
  bool whole_word = false;
  core::search_query::QueryMode kind = core::search_query::QueryMode::Text;
  bool differences_only = false;
  uint64_t swaps = 0;
  core::model::FolderAlignId root;
  bool operator==(const MultiSearchKey&) const = default;
};

// A key waiting for its 250 ms, with the instant it was first seen.
struct PendingKey {
  MultiSearchKey key;
  std::chrono::steady_clock::time_point since;
};

// The files with hits in display order, with each file's place in it, so
// that finding a file costs one look-up.
template <class K>
struct FileOrder {
  std::vector<K> files;
  std::unordered_map<K, size_t> rank;
  std::optional<size_t> index_of(const K& key) const {
    const auto it = rank.find(key);
    if (it == rank.end()) return std::nullopt;
    return it->second;
  }
  static FileOrder of(std::vector<K> files);
};

// The order above kept for one state of the hit map and one projection.
struct FoundOrderCache {
  std::shared_ptr<const view::stage::FileHits> hits;  // held, so the pointer is an identity
  uint64_t generation = 0;  // the stage's hits generation: the map grows in place
  uint64_t projections = 0;
  FileOrder<core::model::FileAlignId> order;
  uint64_t builds = 0;
  const FileOrder<core::model::FileAlignId>& get(
      const std::shared_ptr<const view::stage::FileHits>& hits, uint64_t generation, uint64_t projections,
      const std::function<std::vector<core::model::FileAlignId>()>& found,
      const std::function<std::optional<double>(core::model::FileAlignId)>& position);
};

// Where the explorer walks one panel: from its current folder, its root
// measuring the paths the filter sees; `show_all` walks without the filter.
struct PanelPlace {
  std::filesystem::path root;
  std::filesystem::path folder;
  bool show_all = false;
  bool operator==(const PanelPlace&) const = default;
};
struct PanelWalk {
  uint32_t panel = 0;
  PanelPlace place;
  bool operator==(const PanelWalk&) const = default;
};

// One running or finished count. Dropping it cancels its scan.
struct MultiSearch {
  MultiSearchKey key;
  std::shared_ptr<PlannedOwners> owners;
  core::search_scan::SearchScan scan;
  // Shared with the stage, which is told of each change.
  std::shared_ptr<view::stage::FileHits> hits;
  size_t cursor = 0;  // results taken so far
  uint64_t serial = 0;  // the tab's count of started scans when this one started
  std::vector<core::search_scan::FileHits> batch;  // the frame's new results, its room kept
};

}  // namespace quibra::ui::multi_search

namespace quibra::ui::selection_actions {

using core::model::FileOrFolderId;

// Left target, then right: both files or both folders.
using CompareTargets = std::pair<FileOrFolderId, FileOrFolderId>;

}  // namespace quibra::ui::selection_actions
