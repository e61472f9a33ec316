#pragma once
// A compare tab's state and the window's bottom panel.
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app/stage_restore.h"
#include "core/session/handle.h"
#include "toolkit/executor.h"
#include "toolkit/geometry.h"
#include "core/compare/model.h"
#include "core/vfs/vfs_path.h"
#include "ui/compare_view/state.h"
#include "ui/editing/state.h"
#include "view/stage.h"

namespace quibra::app::settings {
struct Layout;

}  // namespace quibra::app::settings

namespace quibra::ui {

using core::coordinator::handle::SessionCmd;
using core::coordinator::handle::StageHint;
using core::coordinator::handle::ViewHintId;
using app::stage_restore::StageRestore;
using core::coordinator::handle::SessionHandle;
using view::stage::Stage;

class SessionModel;

using SpawnPaths = std::array<std::filesystem::path, 2>;

// A place inside a session: a folder below the root ("/"-joined name bytes,
// empty for the root) and optionally an item in it.
struct ViewRoot {
  struct FileItem {
    std::string name;
    bool operator==(const FileItem&) const = default;
  };
  struct FolderItem {
    std::string name;
    bool operator==(const FolderItem&) const = default;
  };
  std::string folder;
  std::variant<std::monostate, FileItem, FolderItem> item;
  bool operator==(const ViewRoot&) const = default;

  // A relative path of plain names; none for any other component.
  static std::optional<ViewRoot> at_path(const std::filesystem::path& relative, bool names_file);
  // The stage's root and its child as names of the left side; none when the
  // stage shows the whole session.
  static std::optional<ViewRoot> capture(const core::model::Session& session,
                                         std::optional<core::model::FolderAlignId> root,
                                         std::optional<core::model::AlignId> child);

  struct NotYet {};
  struct Resolved {
    bool narrower = false;  // false: the whole session
    core::model::FolderAlignId folder{0};
    std::optional<core::model::AlignId> child;
    bool operator==(const Resolved&) const = default;
  };
  using Resolution = std::variant<NotYet, Resolved>;
  // Found again in a session; while the scan runs a missing place is not
  // yet there, after it the nearest existing place stands in.
  Resolution resolve(const core::model::Session& session, bool scan_finished) const;
};

}  // namespace quibra::ui

namespace quibra::ui::session_toolbar {

// The watch state of an explorer panel as the refresh button reports it.
struct WatchStatus {
  enum class Kind : uint8_t { NoRoot, Watching, OverBudget, Installing, NotWatched, Lost };
  Kind kind = Kind::NoRoot;
  std::string reason;  // with Lost
  bool operator==(const WatchStatus&) const = default;
};

}  // namespace quibra::ui::session_toolbar

namespace quibra::ui::compare_tab {

using core::model::SideId;
using core::vfs::VfsPath;

class UnsavedTables;

// A path compared component by component: each segment's kind and text,
// then its path components. Everything at or below a path sorts right after
// it, so "a" and "a-b" are never under each other.
using PathKey = std::vector<std::string>;

// A transfer started from the tab, as the row marks read it. Build it with
// `make` whenever the transfer's status changes.
struct FollowedTransfer {
  app::TabId tab;
  // The side it reads from and the side it writes onto; none for a place
  // outside the comparison.
  std::optional<SideId> from;
  std::optional<SideId> onto;
  // Its sources leave the side they were read from (a move).
  bool removes_sources = false;
  bool running = false;
  // The path being copied now, while it runs.
  std::optional<PathKey> current;
  // Sorted; a source under another source is dropped.
  std::vector<PathKey> sources;
  // Sorted: the paths that were not copied.
  std::vector<PathKey> not_copied;

  static FollowedTransfer make(app::TabId tab, std::optional<SideId> from, std::optional<SideId> onto,
                               bool removes_sources, bool running, std::optional<VfsPath> current,
                               std::span<const VfsPath> sources, std::span<const VfsPath> not_copied);
  // Whether `item` lies at or below one of the sources.
  bool covers(const PathKey& item) const;
  // Whether a path not copied lies at or below `item`.
  bool missed_under(const PathKey& item) const;
};

}  // namespace quibra::ui::compare_tab

namespace quibra::ui {

// Commands that did not fit their session's queue, in order, each with the
// session it goes to; the window sends them at its next frame.
struct Outbox {
  std::deque<std::pair<std::shared_ptr<SessionHandle>, SessionCmd>> held;
  // Sends now, or holds behind what is already held for that session; false
  // only when the session has stopped (a held command goes out in order).
  bool send(const std::shared_ptr<SessionHandle>& handle, SessionCmd cmd);
  // Sends what fits, in order; a session whose queue is full keeps the rest.
  void flush();
};

// Where the compare view measured the tab's body.
using BodyProbe = aligned_view::ProbeBounds;

// The scroll-bar buckets of the last frame and what they were made from.
struct BucketCache {
  uint64_t projections = 0;
  uint64_t views = 0;
  size_t expanded = 0;
  uint32_t count = 0;
  double length = 0;
  std::shared_ptr<const std::vector<view::aligned::ClassDensity>> buckets;
  // A short roll's rows with class heights, moved by its splices.
  row_buckets::ClassRows class_rows;
};

// For a long-lived process that keeps the memory it frees (the desktop's
// heap setting, base/frame_heap.h): each time a compare tab first shows its
// session's statuses final, what the heaps hold free goes back to the
// system (base::give_back_free_heap). What the scan's listings and jobs and
// the snapshots before it freed would stay resident otherwise.
void give_back_heap_when_settled(bool on);

// What the frame keeps per compare tab to follow its session: a rebind's
// captured place, the snapshot marks it last handled and the per-session
// pair set.
struct CompareFollow {
  // The folder a pending restore anchors on while the scan runs.
  std::optional<core::model::FolderAlignId> provisional_anchor;
  // The snapshot sequences the retired-pair and the collapse steps last
  // ran for.
  uint64_t seen_sequence = 0;
  uint64_t collapse_sequence = 0;
  // The last snapshot seen had its statuses final.
  bool seen_final = false;
  // Set by a rebind: the matching-folder collapse starts from scratch.
  bool seed_collapse = true;
  // A rebind waits while the bound session holds unsaved edits, until the
  // user lets them go.
  bool rebind_discards = false;
  // The user saved them: the rebind follows once the saves are published.
  bool rebind_saving = false;
  // Pairs the tab marked for the current session; cleared by a rebind and
  // by a side swap.
  std::set<core::model::FileAlignId> pair_set;
  // Per-side values that follow the sides when they are swapped.
  std::array<uint32_t, 2> per_side{0, 0};
};

// A find next or previous that moved into a pair whose matches are not
// known yet: it lands on the pair's first (forward) or last match once they
// are.
struct PendingJump {
  bool forward = true;
  core::model::FileAlignId pair;
  bool operator==(const PendingJump&) const = default;
};

// One compare tab bound to its comparison session. Move only; when the last
// state goes, so does its handle and with it the session.
// What a tab's rows were last projected over. A publication comes with every
// progress count and loaded text; only a new model, new statuses or another
// set of unsaved pairs changes the rows. Revisions are unique in the process,
// so a stage handed from one tab to another never takes the other's revision
// for its own; holding the pointers keeps a freed model's address from
// coming back as a "same" one.
struct ProjectionBasis {
  std::shared_ptr<const core::model::Session> session;
  std::shared_ptr<const core::align::SessionStatuses> statuses;
  std::set<core::model::FileAlignId> dirty;
  uint64_t revision = 0;
  // The first revision since the rows' facts last changed: snapshots that
  // only rewrote file facts (sizes, times) keep it (`StageInputs::shape_revision`).
  uint64_t shape = 0;
  // The last revision while nothing changed, else a new one.
  uint64_t revision_for(const std::shared_ptr<const core::model::Session>& session,
                        const std::shared_ptr<const core::align::SessionStatuses>& statuses,
                        const std::set<core::model::FileAlignId>& dirty);
};

struct CompareTabState {
  // The view values' sources, one mark each, in this order.
  enum Mark : size_t { Sort, Layout, MatchingDisplay, MatchingItems, SoftWrap, ImageMode };
  static constexpr uint8_t kFromProfile = 0, kTakenOver = 1, kRemembered = 2, kSetHere = 3;
  enum class AutoExpand : uint8_t { None = 0, WhenReady = 1, WhenScanned = 2 };

  // The carets parked while another tab is active, and the end-row mark.
  EditorState parked_editor;
  EndRowMark end_row_mark;
  // The find bar over the tab's view, and the tab's own find text.
  bool find_bar_open = false;
  // Set by the bar's first opening here, which takes the remembered toggles.
  bool find_toggles_seeded = false;
  std::string find_text;
  std::optional<PendingJump> pending_jump;
  // A difference jump that opened a pair: it lands on the pair's first (or
  // last) difference once its rows are there.
  std::optional<PendingJump> pending_difference_jump;
  Stage stage;
  std::optional<ViewRoot> view_root;
  std::string link_text;
  // The remembered view the frame applies once, taken when the state is built.
  std::optional<StageRestore> stage_restore;
  std::shared_ptr<SessionHandle> handle;
  std::shared_ptr<SessionModel> model;
  std::shared_ptr<std::optional<BodyProbe>> body_probe = std::make_shared<std::optional<BodyProbe>>();
  uint64_t generation_seen = 0;
  uint64_t reseed_seen = 0;
  ProjectionBasis projection_basis;
  ViewHintId hint_id = 0;
  std::array<float, 2> side_widths{400, 400};
  uint64_t swap_seen = 0;
  float viewport_height = 600;
  bool show_size_column = false;
  bool show_modified_column = false;
  std::array<uint8_t, 6> view_value_marks{};
  AutoExpand auto_expand = AutoExpand::None;
  // The list's smooth scroll in rows: shown now, eased towards the target.
  double scroll_shown = 0;
  double scroll_target = 0;
  bool scroll_animating = false;
  // The snapshot generation the rows were last projected from; none before
  // the first projection.
  std::optional<uint64_t> roll_generation;
  // The hint stored last, so that an unchanged frame stores none.
  std::optional<StageHint> last_hint;
  // Where the clean-up's close-file commands go when the queue is full.
  std::weak_ptr<Outbox> outbox;
  CompareFollow follow;
  // --- the compare view's ---
  float max_scroll_x = 0;
  // The last context built for each open pair.
  std::map<core::model::FileAlignId, aligned_view::PairRenderContext> context_cache;
  // The views being followed on the pool; the pair shows its last context
  // until its job hands the view back.
  std::map<core::model::FileAlignId, toolkit::TaskHandle> follow_jobs;
  std::optional<aligned_view::DifferenceFocus> difference_focus;
  BucketCache buckets;
  // The scroll map's find ticks and severity stripes.
  ScrollMapCaches scroll_map;
  // The find count over every file of the comparison, and a newer key
  // waiting to replace it.
  std::optional<multi_search::MultiSearch> multi_search;
  std::optional<multi_search::PendingKey> scan_pending;
  uint64_t scans_started = 0;
  // The found files in display order, for stepping from file to file.
  multi_search::FoundOrderCache found_order;
  // The header rows' unsaved marks, of the publication they were made for.
  std::shared_ptr<const compare_tab::UnsavedTables> unsaved_tables;
  // Whether the last frame showed a pair whose difference ran out of time,
  // and the revisions each such pair was last reported at.
  bool approximate_visible = false;
  std::map<core::model::FileAlignId, std::array<uint64_t, 2>> approximate_reported;

  CompareTabState() = default;
  // A state for the model's session, with a new hint id.
  static CompareTabState create(std::shared_ptr<SessionModel> model, Stage stage, std::string link_text,
                                std::optional<StageRestore> restore, bool size_column, bool modified_column);
  CompareTabState(CompareTabState&&) noexcept = default;
  CompareTabState& operator=(CompareTabState&& other) noexcept;
  CompareTabState(const CompareTabState&) = delete;
  CompareTabState& operator=(const CompareTabState&) = delete;
  // The clean-up: the tab's hint leaves the session, and when other tabs
  // still share it, the pairs only this tab had open are closed.
  ~CompareTabState();

 private:
  void clean_up();
};

// A new view hint id, unique in the process.
ViewHintId next_view_hint_id();

// What the bottom panel shows.
enum class PanelView : uint8_t { Log, Debug, Terminal };

// The five sizes the user drags, as `WorkbenchState::dragging` names them.
enum class Divider : uint8_t {
  Panel = 0,
  TabSidebar = 1,
  RepositoryTree = 2,
  RepositoryDetail = 3,
  RepositoryDetailFiles = 4,
  None = 255,
};

// The bottom panel of a window: whether it is open, what it shows, how much
// of the body it takes and whether it fills the main column; and the other
// dragged sizes of the window with the drag in progress.
struct WorkbenchState {
  bool open = false;
  bool maximized = false;
  PanelView view = PanelView::Log;
  // The panel's share of the available height, 0 to 0.8; without it the
  // older pixel height holds, until the first measured frame converts it.
  std::optional<float> panel_fraction;
  float panel_height = 240;
  // Unscaled widths and heights, as the layout keeps them.
  float tab_sidebar_width = 240;
  float repository_tree_width = 272;
  float repository_detail_files_width = 360;
  float repository_detail_height = 132;
  std::optional<float> repository_detail_fraction;

  Divider dragging = Divider::None;
  bool drag_active = false;
  float drag_start_pointer = 0;
  float drag_start_size = 0;
  // A press on the strip's empty part that may become a resize.
  std::optional<float> strip_press;
  // Where the latest press on a strip control landed.
  std::shared_ptr<std::optional<toolkit::Point>> control_press =
      std::make_shared<std::optional<toolkit::Point>>();

  // Measured by their painters, 0 until then: the body's top (the content
  // area's), the status bar's top, the panel's own height and the
  // repository view's.
  std::shared_ptr<float> body_top = std::make_shared<float>(0);
  std::shared_ptr<float> status_top = std::make_shared<float>(0);
  std::shared_ptr<float> panel_measured_height = std::make_shared<float>(0);
  std::shared_ptr<float> repository_view_height = std::make_shared<float>(0);

  // While maximized: the tab that was active and the overlay bits seen.
  std::optional<std::pair<app::TabId, uint8_t>> maximize_watch;

  // The panel as the layout records it, every size in its range; it opens
  // closed and not maximised.
  static WorkbenchState from_layout(const app::settings::Layout& layout);
};

}  // namespace quibra::ui
