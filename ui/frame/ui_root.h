#pragma once
// The root view of one window: its tabs, its per-tab states, the requests
// that commands and listeners leave for the next frame, and the frame
// routine that applies them and composes the window. One class whose
// member functions are defined module by module.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/app_state.h"
#include "app/external_terminal.h"
#include "app/settings_store.h"
#include "app/shells.h"
#include "app/uri.h"
#include "app/workbench_restore.h"
#include "base/channel.h"
#include "base/json.h"
#include "core/compare/filter_config.h"
#include "core/session/cmd.h"
#include "core/text/search_query.h"
#include "core/transfer/job.h"
#include "core/transfer/spec.h"
#include "ipc/protocol.h"
#include "toolkit/application.h"
#include "toolkit/components/command_list.h"
#include "toolkit/components/menu_model.h"
#include "toolkit/components/notifications_view.h"
#include "toolkit/components/popup_menu.h"
#include "toolkit/components/text_input.h"
#include "toolkit/components/value_controls.h"
#include "toolkit/element.h"
#include "toolkit/native/native_services.h"
#include "toolkit/scroll_latch.h"
#include "toolkit/theme/theme.h"
#include "ui/chrome/state.h"
#include "ui/commands/state.h"
#include "ui/compare_tabs/state.h"
#include "ui/compare_view/state.h"
#include "ui/dialogs/state.h"
#include "ui/editing/state.h"
#include "ui/explorer/explorer_drag.h"
#include "ui/explorer/explorer_drop.h"
#include "ui/explorer/explorer_location.h"
#include "ui/explorer/explorer_ops.h"
#include "ui/explorer/state.h"
#include "ui/frame/fetch_log.h"
#include "ui/frame/frame_upkeep.h"
#include "ui/frame/notice.h"
#include "ui/frame/pending_records.h"
#include "ui/frame/reply_wait.h"
#include "ui/frame/request_codes.h"
#include "ui/frame/session_news.h"
#include "ui/places/state.h"
#include "ui/repository/state.h"
#include "ui/settings_view/state.h"
#include "ui/shell/state.h"
#include "ui/tab_strip/state.h"
#include "ui/terminal_view/state.h"
#include "ui/transfers/state.h"
#include "view/absolute_map.h"
#include "view/explorer_place.h"
#include "view/image_view.h"
#include "view/pair_view.h"
#include "view/roll.h"
#include "view/search.h"
#include "view/selection.h"
#include "view/sticky.h"
#include "view/text_cursor/command.h"

namespace quibra::app::layout {
class LayoutStore;
}  // namespace quibra::app::layout
namespace quibra::app {
using layout::LayoutStore;
}  // namespace quibra::app
namespace quibra::app::settings {
struct ClosedTab;
}  // namespace quibra::app::settings
namespace quibra::core::file_undo {
struct FileUndo;
}  // namespace quibra::core::file_undo
namespace quibra::core::coordinator::explorer {
struct ExplorerContentSnapshot;
}  // namespace quibra::core::coordinator::explorer
namespace quibra::core::replace {
struct ReplaceTarget;
}  // namespace quibra::core::replace

// The modules whose types the root view names only in its operations.
namespace quibra::ui {
class AppShell;
class ContentMeasure;
class ExplorerScrolls;
struct HeaderLayoutMetrics;
namespace item_columns {
struct ColumnValues;
}
namespace item_details_ui {
struct DetailsTarget;
}
namespace explorer_view {
struct ProbedExplorerRoot;
struct PanelWindow;
struct ContentFacts;
struct RowFacts;
struct RowLook;
}
namespace theme_picker {
struct ThemeChoice;
}
namespace settings_tab {
struct Wiring;
}
namespace settings_keyboard {
struct Row;
}
}  // namespace quibra::ui
namespace quibra::toolkit {
struct SettingsPage;
}  // namespace quibra::toolkit
namespace quibra::view::explorer {
struct ListingRequest;
struct ListingCarry;
}  // namespace quibra::view::explorer
namespace quibra::ui {
namespace location_menu {
struct Request;
}
class FiltersPanel;
class ProfileEditor;
struct ProfileDivergence;
struct SessionFilter;
class NameMeasure;
class ShapedLineCache;
class TerminalScroll;
class ActionDispatcher;
class CommandHistoryStore;
struct ContentMetrics;
struct EntryRowChrome;
struct ToolbarGroup;
struct ToolbarJump;
namespace toolbar_layout {
enum class JumpPlace : uint8_t;
}
struct EntryRowMetrics;
struct FsAct;
struct FsLine;
struct MenuFacts;
struct MenuLine;
enum class MenuKind : uint8_t;
struct HostEntry;
struct InstanceRequest;
struct KeyBinding;
enum class PaletteMode : uint8_t;
struct PaletteCommandItem;
struct PaletteFile;
struct PaletteSection;
struct SearchableSession;
struct PathRuns;
struct RootMark;
struct TabLook;
struct ScrollChromeOptions;
namespace orientation {
struct Card;
}
namespace slider_panel {
struct SliderMark;
}
struct ScrollMapModel;
struct MenuEntry;
struct MenuTopLevel;
struct ResolvedItem;
struct TitleBarLayout;
struct ToolButtonOptions;
struct ToolbarTooltipSpec;
struct WakeHub;
enum class ActionTriggerSource : uint8_t;
struct DispatchOutcome;
// The same alias as the key bindings module gives.
using KeyBindingOverrides = std::map<std::string, std::vector<KeyBinding>, std::less<>>;
namespace absolute_map {
struct Colours;
}  // namespace absolute_map
namespace aligned_view {
class HalfCommands;
class InlineRangeCache;
struct AlignedFrame;
struct ContentMenuFacts;
struct FoldBandRecord;
struct HalfRows;
struct HeaderFacts;
struct HeaderPlace;
struct ImageOverlay;
struct PairHalfInputs;
struct RegionPlan;
struct RowsContext;
struct RunRow;
enum class WorktreeSide : uint8_t;
}  // namespace aligned_view
namespace compare_tab {
struct SideMarks;
}  // namespace compare_tab
namespace editor_text_input {
struct InputDocument;
}  // namespace editor_text_input
namespace find_bar {
struct Options;
struct Status;
}  // namespace find_bar
namespace find_replace {
struct HeldEdit;
struct ScanOutcome;
struct SideTarget;
}  // namespace find_replace
namespace hex_edit {
struct HexFocusInputs;
struct HexHit;
struct HexPairInputs;
struct LeafHexFile;
struct LeafHit;
}  // namespace hex_edit
namespace image_store {
class ImageStore;
struct StoreContext;
}  // namespace image_store
namespace multi_search {
struct ScanView;
}  // namespace multi_search
namespace scroll_map {
struct Palette;
}  // namespace scroll_map
namespace selection_actions {
struct AlignmentTargets;
struct CompareSelectedRefusal;
struct SelectionTargets;
struct SideItems;
}  // namespace selection_actions
namespace selection_input {
struct StickyInputs;
}  // namespace selection_input
namespace view_transitions {
struct MatchingContent;
}  // namespace view_transitions
}  // namespace quibra::ui

namespace quibra::ui {

// A window's start request.
struct WindowLaunch {
  std::optional<app::QuibraURI> start;
  std::optional<WindowGeometry> geometry;
  bool launch = false;  // the first window of a program start
};

// Where link routing put a link.
struct RouteHere {
  app::TabId tab;
};
struct RouteElsewhere {
  SessionId session = 0;
};
struct RouteFailure {
  std::string text;
};
using RouteOutcome = std::variant<RouteHere, RouteElsewhere, RouteFailure>;

// What a location input's event asks of the location bar.
enum class LocationCall : uint8_t { None, TypedChanged, Cancel, Commit };
enum class LocationInputEvent : uint8_t { Changed, FocusGained, FocusLost, Submit };
LocationCall location_call_for(LocationInputEvent event);

// The overlay slots, lowest first: the order in which they are stacked.
enum class OverlaySlot : uint8_t {
  ThemePicker,
  CommandPalette,
  CloseQuestion,
  BulkCloseQuestion,
  ReplaceDialog,
  FileOperationsMenu,
  ImageDiffMenu,
  SharedLineMenu,
  RepositoryTreeDeleteMenu,
  ExplorerMenu,
  StatusBarMenu,
  BottomPanelMenu,
  TreatAsMenu,
  TabOverflowList,
  SortMenu,
  MatchingMenu,
  TextMenu,
  CliToolDialog,
  FileManagerDialog,
  TransferConfirmation,
  TransfersPopover,
  QuitQuestion,
  RenameDialog,
  UnsavedEditQuestion,
  ProfileNamePrompt,
  RepositoryNamePrompt,
  TerminalNamePrompt,
  RepositoryCleanupDialog,
  FetchLogDialog,
  FeedbackDialog,
  AboutDialog,
  OpenSourceNotices,
};
inline constexpr size_t kOverlaySlots = 32;

// The per-frame model of the tab strip; read by the title bar and the strip.
struct TabFrame {
  // In tab order, each with its caption; a dragged tab shows at its
  // prospective place.
  std::vector<tab_bar::CaptionedTab> pinned;
  std::vector<tab_bar::CaptionedTab> unpinned;
  app::TabId active;
  // The entry drawn dimmed as the drag's slot.
  std::optional<app::TabId> dragged;
  HoverPalette hover;
  // Folder-mark text to its initials.
  std::map<std::string, std::string> initials;
  // A copy of the application's tab drag, whichever window it began in.
  std::optional<TabDrag> drag;
  // The drag's pointer is over this window, at `drag_point`.
  bool drag_over = false;
  toolkit::Point drag_point;
  float scale = 1;
  float viewport_width = 0;
  // What `pinned`, `unpinned` and `initials` were made from: most frames
  // change no tab, and then they are kept.
  std::optional<uint64_t> tabs_revision;
  std::map<app::TabId, std::string> summaries;
};

// The adaptive zoom's last reading; (0, 0, 1, 1, 1) until a real one.
struct AdaptiveZoomReading {
  float columns = 0;
  float rows = 0;
  float column_factor = 1;
  float row_factor = 1;
  float factor = 1;
  bool operator==(const AdaptiveZoomReading&) const = default;
};

// Where the last frame drew the window's tabs, in window coordinates.
struct TabBounds {
  app::TabId tab;
  toolkit::Bounds bounds;
};
struct TabLayout {
  std::vector<TabBounds> pins;  // the pills in the title bar
  std::vector<TabBounds> tabs;  // the strip tabs or side-list rows
  std::optional<toolkit::Bounds> pin_area;
  std::optional<toolkit::Bounds> strip_area;
  bool vertical = false;
};

// What a tab takes along when it moves to another window: its compare state
// and the session id reported for it, so that its session lives on there.
struct TabSession {
  std::optional<CompareTabState> compare;
  std::optional<SessionId> session;
};

// What leaves a window with a tab, by the tab's kind. A compare tab takes
// its live state; the others are opened again in the target window.
struct MovedTab {
  struct Compare {
    // None for a tab that was never drawn: it starts its session where it lands.
    std::unique_ptr<CompareTabState> state;
    std::optional<SessionId> session;
    std::optional<StageRestore> restore;
    std::optional<FollowerEntry> follows;
  };
  // Explorer and repository tabs are opened again from their links, the
  // records their views keep so far.
  struct Explorer {};
  // A repository tab travels as its record; the new window's state keeps
  // its link number.
  struct Repository {
    app::workbench_restore::TabRestore::Repository record;
  };
  struct Settings {};
  std::variant<Compare, Explorer, Repository, Settings> value;
};

// Where a tab dropped on a window's strip lands: before or after that tab,
// or, when `group` is set, at a position in the pinned (true) or unpinned
// tabs, which also holds for an empty group.
struct TabDropSlot {
  bool after = false;
  app::TabId tab;
  std::optional<std::pair<bool, size_t>> group;
};

// Editing is not built yet: these stand in for its operations. Empty ones
// mean that no file is ever unsaved.
struct EditingSlot {
  // The tab's files with unsaved edits, in display order.
  std::function<std::vector<EditorFocus>(app::TabId)> unsaved_files;
  // Saves every unsaved file of the tab; `closing` carries out the pending
  // close or change of comparison afterwards.
  std::function<void(app::TabId, bool closing)> save_all_in_tab;
  // Saves the window's unsaved files; calls `done` with whether every save
  // succeeded.
  std::function<void(std::function<void(bool)> done)> auto_save_all;
  // Puts the files back to what is on disk; their unsaved edits are gone.
  std::function<void(const std::vector<EditorFocus>& files)> discard_files;
  // Saves the files; calls `done` with whether every save succeeded.
  std::function<void(const std::vector<EditorFocus>& files, std::function<void(bool)> done)> save_files;
};

// An explorer panel's entries are not built yet: these stand in for them.
// Empty ones mean that nothing is selected and nothing is unsaved.
struct ExplorerEntriesSlot {
  std::function<std::vector<std::filesystem::path>(app::TabId, uint8_t side)> selected_paths;
  std::function<std::vector<std::pair<core::model::FileId, std::filesystem::path>>(
      app::TabId, uint8_t side, const std::filesystem::path& under)>
      unsaved_under;
  // The inline file of a panel (the focus's side) shown as hex rows.
  std::function<std::optional<hex_edit::LeafHexFile>(const EditorFocus&)> inline_hex;
  // The row focus put on a display row of an inline file, and a display
  // row scrolled into the panel's view.
  std::function<void(const EditorFocus&, uint32_t display_row)> focus_row;
  std::function<void(const EditorFocus&, uint32_t display_row)> reveal_row;
};

// What the terminal's paste and the status bar do not yet read from the
// tabs themselves: stand-ins, empty when there is nothing to do.
struct TerminalSlot {
  // The active terminal: the clipboard pasted at its prompt, and its
  // selected text, if any.
  std::function<void()> paste;
  std::function<std::optional<std::string>()> selection_text;
  // The marks, bells and running command the status bar shows.
  std::function<TerminalGlance()> glance;
};

// How long a quit or a closing window waits for its terminals, in all.
inline constexpr std::chrono::milliseconds kTerminalEndBudget{250};

enum class BulkCloseAnswer : uint8_t { Cancel, Discard, SaveAll };
enum class TransferQuitAnswer : uint8_t { Stop, WhenDone, Keep };

// The files an unsaved-edit question is about, with their count. A drag
// that waits for the answer goes on through `proceed` once they are saved.
struct UnsavedFiles {
  std::vector<EditorFocus> files;
  size_t count = 0;
  std::function<void()> proceed;
};

// The window's popup menus, in the order they are stacked.
enum class PopupMenuSlot : uint8_t {
  FileOperations,
  SharedLine,
  RepositoryTreeDelete,
  Explorer,
  StatusBar,
  BottomPanel,
  TreatAs
};
inline constexpr size_t kPopupMenuSlots = 7;

// The row actions a header row's presses call are not all built yet: these
// stand in for them. Empty ones do nothing (activate_ghost answers false).
struct RowActionSlot {
  std::function<void()> blur_typing_target;
  std::function<void(app::TabId, core::model::AlignId, core::model::SideId, toolkit::Modifiers)> row_clicked;
  std::function<void(app::TabId, core::model::AlignId, core::model::SideId)> row_right_clicked;
  std::function<bool(app::TabId, core::model::AlignId, bool open, std::optional<core::model::SideId>)> activate_ghost;
  std::function<void(app::TabId, core::model::AlignId, std::optional<core::model::SideId>)> reveal_counterpart;
  std::function<void(app::TabId, core::model::AlignId)> open_pair_in_tab;
  std::function<void(toolkit::Point)> open_treat_as_menu;
};

// What a header half's press handlers capture when the row is built.
struct HeaderPress {
  app::TabId tab;
  core::model::AlignId pairing;
  core::model::SideId side;
  std::optional<size_t> sticky_slot;
  std::optional<core::model::AlignId> counterpart;
};

namespace compare_tab {
// Asks every window that shows the session for a new frame.
void notify_session_viewers(const std::weak_ptr<SessionHandle>& handle, toolkit::Application& app);
// A coordinator's wake-up: never waits, and a burst of wakes before the
// interface thread runs is one notification. `bind` names the session once
// its handle exists.
struct Waker {
  std::function<void()> wake;
  std::function<void(std::weak_ptr<SessionHandle>)> bind;
};
Waker make_waker(std::weak_ptr<WakeHub> hub);
}  // namespace compare_tab

// A compare tab's session once it has a result: the snapshot read this
// frame, its model and statuses, and the pairs with unsaved edits.
struct ReadyCompare {
  std::shared_ptr<const core::coordinator::snapshot::SessionSnapshot> snapshot;
  std::shared_ptr<const core::model::Session> session;
  std::shared_ptr<const core::align::SessionStatuses> statuses;
  std::set<core::model::FileAlignId> dirty;
};

// The process-wide flag that lets one window (the first to ask) install
// the file-manager item at launch.
bool take_file_manager_launch_check();

class UiRoot {
 public:
  // Builds the root view of a window and does its start-up work: the first
  // link, the observers, the launch-only checks. Cannot fail.
  static toolkit::Entity<UiRoot> create(toolkit::Entity<AppShell> shell, app::settings_store::SettingsStore settings,
                                        toolkit::Window& window, toolkit::Application& app, WindowLaunch launch,
                                        float base_text_size, float base_mono_size);

  // The frame: applies the requests in their fixed order, then composes
  // the window.
  toolkit::AnyElement render(toolkit::Window& window);

  // --- link routing ---
  RouteOutcome dispatch_incoming_uri(const app::QuibraURI& link);
  RouteOutcome open_uri_anywhere(const app::QuibraURI& link);
  // Here or failure.
  RouteOutcome open_uri_in_tab_from(const app::QuibraURI& link, bool from_record);
  // This window for the workbench record: its tabs but blank and settings ones.
  app::workbench_restore::WindowRestore capture_window_restore() const;
  // Launch restore of the first window: reads and deletes workbench.json.
  void restore_on_launch();
  void restore_offered_workbench();
  // The tabs that could not be restored are logged and counted.
  size_t open_recorded_tabs(const app::workbench_restore::WindowRestore& window, bool announce);
  void report_restore_failures(size_t count);
  // The tab's id for clients, given on first use.
  SessionId session_id_for_tab(app::TabId tab);
  RouteOutcome open_or_reroot_explorer(std::optional<std::filesystem::path> left,
                                       std::optional<std::filesystem::path> right, bool restore);
  RouteOutcome open_repository_uri(const std::filesystem::path& path, const std::optional<std::string>& select);
  void record_history_open(const app::QuibraURI& link);

  // --- requests of other processes and their verdicts ---
  // Carries out one request in this window and answers it.
  void handle_instance_request(InstanceRequest request, toolkit::Window& window);
  // Ends the tab's claim on its session; once no tab of any window shows
  // the session, its waiting clients get the verdict.
  void end_session_for_tab(app::TabId tab, ipc::protocol::Verdict verdict);
  // Takes the tab's compare state and session id out of this window for a
  // move, and marks the tab as moved away: it is neither recorded as closed
  // nor does its session end here.
  TabSession take_tab_session(app::TabId tab);
  // The other half of a move, in the same update: the tab's session goes on
  // in this window.
  void adopt_tab_session(app::TabId tab, TabSession moved);

  // --- how tabs and windows go away ---
  // Closes the window at the end of this update when its last tab was
  // closed; a busy transfer keeps it open and asking.
  void close_if_emptied(toolkit::Window& window);
  // The unsaved-edits question for the tab, in close or retarget mode; none
  // for a tab that is not in this window.
  toolkit::AnyElement close_confirm_dialog(app::TabId tab, bool retarget_mode);
  // The question over the tabs of `bulk_close`; nothing while it is empty.
  toolkit::AnyElement bulk_close_dialog();
  void answer_bulk_close(BulkCloseAnswer answer);
  // The question what to do with running transfers, while
  // transfer_quit_asked is set and a job has not ended; `ended` are the jobs
  // that had ended when it was drawn.
  toolkit::AnyElement transfer_quit_dialog(toolkit::Window& window);
  void answer_transfer_quit(TransferQuitAnswer answer, std::set<core::transfer::JobId> ended);
  // The unsaved-edit questions, built by unsaved_question; the frame shows
  // at most one, the discard question first.
  toolkit::AnyElement discard_dialog();
  toolkit::AnyElement conflict_dialog();
  toolkit::AnyElement unsaved_drag_dialog();
  toolkit::AnyElement unsaved_question(std::string heading, std::string line, std::vector<toolkit::AnyElement> buttons,
                                       std::function<void()> cancel);
  // Asks before the files' unsaved edits are dropped.
  void ask_discard(std::vector<EditorFocus> files);
  // The file's display name; none when the file is not known.
  std::optional<std::string> unsaved_file_name(const EditorFocus& file) const;
  // Opens the menu in its slot, replacing the one there; the slot empties
  // when the menu is dismissed.
  void show_popup_menu(PopupMenuSlot slot, toolkit::PopupMenu menu);
  toolkit::AnyElement popup_menu_overlay(PopupMenuSlot slot, toolkit::Window& window);
  toolkit::AnyElement tab_overflow_overlay(toolkit::Window& window);
  toolkit::AnyElement transfer_popover_overlay(toolkit::Window& window);
  toolkit::AnyElement transfer_dialog_overlay(toolkit::Window& window);
  // The tabs with unsaved files, in tab order.
  std::vector<app::TabId> unsaved_tabs() const;
  // Asks the window's terminals to end and returns at once; `for_good`
  // unless hosted terminals stay for the next start (a quit, the last window).
  void end_terminal_sessions(bool for_good);
  // Waits for the sessions that end_terminal_sessions asked to end.
  bool terminal_ends_have_left(std::chrono::milliseconds budget);
  // The history entries of every tab: recorded (quit, window close) or
  // refreshed with the tabs' views (autosave). The history's owner fills them.
  void record_all_tabs_in_history();
  void refresh_all_tabs_in_history();
  // The tab's files with unsaved edits, by (side, file).
  std::vector<EditorFocus> tab_unsaved_files(app::TabId tab) const;
  // The unsaved files at or under the selected rows of a compare tab, each
  // on its row's side, by (side, file).
  std::vector<EditorFocus> selection_unsaved(app::TabId tab) const;
  // The unsaved files at or under the selected entries of one explorer
  // panel, by file.
  std::vector<EditorFocus> explorer_selection_unsaved(app::TabId tab, uint8_t side) const;
  // Owned by the explorer, neutral until it lands: the paths of a panel's
  // selected entries, and its files with unsaved edits at or under a path.
  std::vector<std::filesystem::path> explorer_selected_paths(app::TabId tab, uint8_t side) const;
  std::vector<std::pair<core::model::FileId, std::filesystem::path>> explorer_unsaved_under(
      app::TabId tab, uint8_t side, const std::filesystem::path& path) const;
  // The unsaved files at or under a host path (every path lies under the
  // empty one) in every window: both panels of every explorer tab and every
  // compare tab on plain local folders.
  // Whatever moves or removes files asks this first.
  std::vector<std::pair<core::model::FileId, std::filesystem::path>> unsaved_under_anywhere(const std::filesystem::path& path) const;
  // Saves every unsaved file of the tab; `closing` closes it (or carries
  // out its pending change of comparison) once all are saved.
  void save_all_in_tab(app::TabId tab, bool closing);
  void save_all_answered(app::TabId tab, bool closing,
                         ReplyOutcome<std::vector<core::coordinator::cmd::SavedFile>> outcome);
  // Whether the file holds unsaved edits; none when its tab's snapshot is
  // not known.
  std::optional<bool> file_unsaved_known(const EditorFocus& file) const;
  bool file_is_unsaved(const EditorFocus& file) const;
  // Unsaved, and its file changed on disk meanwhile.
  bool file_in_disk_conflict(const EditorFocus& file) const;
  // Saves past the conflict question: the user chose to overwrite, or
  // nothing was in conflict.
  void save_file_now(app::TabId tab, uint8_t pane, core::model::FileId file);
  void save_all_now(app::TabId tab, bool closing);
  // Adds the files to the conflict question; `then_close` carries the close
  // (or change of comparison) of a save-all over them.
  void ask_conflict(std::vector<EditorFocus> files, std::optional<app::TabId> then_close);
  void conflict_overwrite();
  void conflict_discard();
  void conflict_cancel();
  // Each file saved in order, a compare tab's and an explorer's.
  void save_files(const std::vector<EditorFocus>& files);
  // The waits of an auto-save: one after another, 60 s each.
  struct SaveWait {
    std::string name;
    base::Receiver<base::IoResult<void>> reply;
  };
  struct SaveWaitOutcome {
    std::string name;
    ReplyOutcome<base::IoResult<void>> outcome;
  };
  void await_saves_in_order(std::vector<SaveWait> waits, std::function<void(std::vector<SaveWaitOutcome>)> done);
  // Records the gone tabs of this frame as one closed group.
  void record_closed_tabs();

  // --- operations of the tab strip and compare tabs, whose owners come
  // later; each is the smallest sound form until then ---
  void request_close_tab(app::TabId tab);
  void request_close_tabs(const std::vector<app::TabId>& tabs);
  // Whether a tab other than this one and those `leaving` (in this window)
  // shows the tab's compare session.
  bool session_kept_elsewhere(app::TabId tab, std::span<const app::TabId> leaving) const;
  // Moves the tab into a new window placed by the geometry; a window that
  // cannot be opened leaves the tab where it was.
  void detach_tab_to(app::TabId tab, std::optional<WindowGeometry> geometry);
  // Moves the tab into an open window, next to the slot's tab when given.
  void move_tab_to_window(app::TabId tab, toolkit::WeakEntity<UiRoot> target, std::optional<TabDropSlot> slot);
  // --- tearing a tab off into a window that follows the pointer
  // (tab_tear_off.cpp) ---
  // A drag resumed here tears off again only once it has moved away.
  bool tear_off_allowed(const TabDrag& drag);
  // Right after the drag ended: the tab, or the whole window when it was
  // the only tab, starts following the pointer.
  void tear_off_start(TabDrag drag);
  // The tab docked here goes on as this window's own drag.
  void tear_off_resume(TabDrag drag);
  // The button came up over this window during its resumed drag.
  void tear_off_released(toolkit::Point at) { tab_drag_released(at); }
  // Takes the tab out of this window with everything that belongs to it;
  // none for a tab that is not here, a start tab or an empty explorer tab.
  std::optional<std::pair<app::Tab, MovedTab>> take_tab_for_move(app::TabId tab);
  // Adds a moved tab to this window and returns the tab it shows as.
  app::TabId adopt_tab(app::Tab tab, MovedTab moved);
  // Moves out of this window whose effect has not run yet: the window
  // waits for them before it closes for want of tabs.
  size_t tabs_leaving = 0;
  // Opens the window a detached tab goes to (tests put a failing one).
  std::function<std::optional<toolkit::Entity<UiRoot>>(std::optional<WindowGeometry>)> window_opener;
  // Reopens the newest closed group; "No closed tab to reopen" without one.
  void reopen_closed_tab();
  // Opens each entry here at its recorded place; one warning for all that fail.
  void reopen_closed(std::vector<app::settings::ClosedTab> entries);
  // The tab's menu at `at`, replacing an open line menu; nothing for a tab
  // that is not here.
  void open_tab_menu(app::TabId tab, toolkit::Point at);
  // The menu of the strip's empty space.
  void open_tab_strip_menu(toolkit::Point at);
  // A gone tab's record for the closed-tabs list, with the view state the
  // window still holds for it; none for a tab not worth reopening.
  std::optional<app::workbench_restore::TabRestore> closed_tab_record(const app::Tab& tab) const;
  void record_tab_in_history(app::TabId tab);
  void retarget_by_user(app::TabId tab, const app::QuibraURI& link);
  // With the link's context already resolved: touches no disk.
  void retarget_by_user(app::TabId tab, const app::QuibraURI& link, const app::SessionContext& resolved);

  // --- compare tabs bound to their sessions ---
  // Makes sure the tab has its compare state: joins a running session whose
  // roots hold the tab's paths, in this window or another, else spawns one.
  void ensure_compare_tab(app::TabId tab, const SpawnPaths& paths);
  // Starts one coordinator whose publishes wake the windows that show it.
  std::shared_ptr<SessionHandle> spawn_compare_session(const std::filesystem::path& left,
                                                       const std::filesystem::path& right,
                                                       core::filter::FileFilterConfig filter);
  // The tab's session as a compare view reads it each frame, once the
  // session has a result; none while it scans or after it failed.
  std::optional<ReadyCompare> ready_compare(app::TabId tab) const;
  // Opens the pair a tab's auto-open mark asks for, once its session is
  // ready (a file comparison) or its scan found one differing pair.
  void sync_auto_expand();
  // --- a compare tab's view values ---
  // The profile with that id, else the default one.
  app::settings::Profile profile_of(uint32_t id) const;
  // A new stage with the profile's values and the editor settings'.
  Stage seeded_stage(const app::settings::Profile& profile) const;
  // A new stage with the view values of another tab's stage.
  static Stage inherited_stage(const Stage& source);
  // Tabs whose comparison was reseeded take their profile's values again.
  void sync_reseeded_stages();
  bool view_soft_wrap(app::TabId tab) const;
  // The active compare tab's values for the menus; none for other tabs.
  std::optional<app::settings::TreeLayoutSetting> active_tree_layout() const;
  std::optional<std::pair<app::settings::MatchingItemsDisplaySetting, uint8_t>> active_matching_items() const;
  std::optional<std::pair<app::settings::MatchingDisplaySetting, uint8_t>> active_matching_display() const;
  // The columns new tabs start with: the settings'.
  ViewColumns seeded_columns() const;
  // The tab's columns after the request (0 toggles the size column, 1 the
  // modified one, 2 steps both: both, modified only, none, size only). The
  // settings keep the last choice for new tabs.
  void apply_columns_request(app::TabId tab, uint8_t code = 2);
  // Tells the tab's session what the tab shows, when that changed.
  void push_scheduler_hints(app::TabId tab);
  // Points the tab at another link; its old session ends and the next
  // frame binds it anew. Asks nothing: callers see to unsaved edits.
  void retarget_tab(app::TabId tab, const app::QuibraURI& link);
  void retarget_tab(app::TabId tab, const app::QuibraURI& link, app::SessionContext context);
  // --- repository followers (follower.cpp) ---
  // The repository tab's selection moved: every follower of it follows.
  void repository_selection_changed(app::TabId repository);
  // Hands the link to every follower of the repository tab, in every window.
  void repository_follow_uri(app::TabId repository, const app::QuibraURI& link);
  // Applies the link to this window's follower of the entry: at once when it
  // is the active tab and has no unsaved edits, else when it is next drawn.
  void follower_apply_or_defer(FollowerEntry entry, app::QuibraURI link);
  // Brings the repository tab's follower forward, or opens one.
  void repository_open_follower_on(app::TabId repository,
                                   std::optional<std::pair<std::string, std::string>> sides);
  // The two locations the repository tab's selection compares, if any.
  std::optional<std::pair<std::string, std::string>> repository_comparison_uris(app::TabId repository) const;
  // The tab menu's "Stop Following".
  void stop_following(app::TabId tab);
  // The frame's step for the active tab's deferred follower link.
  void apply_deferred_follower_link(app::TabId tab);
  // Shows once per tab, until its edits are gone, why it does not follow.
  void tell_follow_blocked(app::TabId tab);
  // Compare tabs that follow a repository tab, and the latest link that
  // came for each while it was not shown (or could not follow).
  std::map<app::TabId, FollowerEntry> follower_tabs;
  std::set<app::TabId> follow_blocked_told;
  // The bottom panel's height for a viewport of that height.
  float clamped_panel_height(float viewport_height) const;
  // --- the bottom panel (compare_tabs/workbench.cpp, panel_tabs.cpp) ---
  // The panel's sizes and view into the layout store (written later by it).
  void persist_workbench();
  // Shows the view without opening a closed panel.
  void show_panel_view(PanelView view);
  // Opens on the view, switches to it, or closes a panel showing it.
  void toggle_panel_on(PanelView view);
  void toggle_panel_maximized();
  // The strip's close button: debug recording ends with the panel.
  void close_panel();
  // Each compare session records debug events exactly while the panel
  // shows the Debug view.
  void apply_debug_rule();
  // The Repository tab's detail pane height in pixels.
  float repository_detail_height_px() const;
  // The Repository tab's dividers: tree, detail or detail files.
  toolkit::AnyElement repository_divider(Divider kind);
  // A pointer move of the drag of `kind`; nothing unless that drag runs.
  void workbench_dragged(Divider kind, float x, float y, float window_width);
  // The drag of `kind` starts at the pointer coordinate along its axis.
  void workbench_drag_start(Divider kind, float along);
  // The drag ends: persisted once when one ran.
  void workbench_drag_end();
  // The terminal tab's menu at the pointer; nothing for an index past the tabs.
  void open_panel_tab_menu(size_t index, toolkit::Point position);
  void open_terminal_rename(size_t index);
  // Moves terminal `from` to the gap `slot` (0 before the first, n after
  // the last) and remaps every stored terminal index.
  void move_terminal_tab(size_t from, size_t slot);
  // --- the terminal tabs (terminal_view/terminal_tabs.cpp) ---
  std::string terminal_tab_says(const TerminalTab& tab, const std::optional<std::string>& own_name) const;
  std::vector<std::string> terminal_tab_status_lines(const TerminalTab& tab) const;
  std::vector<std::string> terminal_tab_tooltip(const TerminalTab& tab, const std::string& says) const;
  // "bash", then "bash 2" while another tab carries that label.
  std::string terminal_tab_label(const terminal::ShellChoice& shell) const;
  void open_terminal_tab(terminal::ShellChoice shell);
  // Starts tab `index`'s session off the interface thread; the result lands
  // on the tab with the same id, if it is still there.
  void spawn_tab(size_t index, terminal::GridSize size);
  void respawn_terminal();
  void close_terminal_tab(size_t index);
  void publish_terminal_status(std::optional<toolkit::FocusId> focused);
  // The frame's steps after the sessions' events, in this order.
  void ring_terminal_bell(const std::vector<size_t>& ringing);
  void answer_terminal_status_changes(const std::vector<size_t>& changed);
  void mark_active_terminal_seen();
  void look_at_terminal_programs();
  // The frame's handling of one drain of events, by terminal slot: the
  // clipboard stores, the finished commands with their marks, then the
  // steps above. A program's clipboard read is never answered.
  void take_terminal_events(std::vector<std::pair<size_t, std::vector<terminal::TerminalEvent>>> drained);
  // The bottom panel's upkeep after the polling (frame/panel_upkeep.cpp):
  // the keyboard leaves a terminal not on screen and goes to one asked for.
  void terminal_focus_upkeep();
  // The active terminal's shell folder and the active explorer panel's
  // folder follow each other (terminal_view/terminal_follow.cpp).
  void follow_terminal_folder();
  // Moves the explorer panel to a location: under its root it opens the
  // way there, elsewhere the panel is rooted there.
  void explorer_go_to(app::TabId tab, size_t panel, const std::filesystem::path& folder);
  // Reattaches the recorded terminals of this window's panel at launch.
  void restore_terminals(app::workbench_restore::PanelRestore panel);
  // --- the terminal panel (terminal_view/terminal_panel.cpp) ---
  // The active terminal's grid; it keeps the session's size in step, starts
  // a tab that has no shell yet and applies scroll-bar drags.
  toolkit::AnyElement terminal_panel_view(std::optional<toolkit::FocusId> focused);
  // The `terminal.shell` setting when it names a program, else the system's shell.
  terminal::ShellChoice default_shell_choice() const;
  // --- the terminal's keys (terminal_view/terminal_keys.cpp) ---
  // The grid's key listener: menus, pass-through commands, copy and paste,
  // the context menu, a restart, else the key to the shell.
  void terminal_key_down(const toolkit::KeyDownEvent& event);
  // The grid's context menu at `at` in the window, replacing an open one.
  void open_terminal_context_menu(toolkit::Point at);
  void open_terminal_context_menu_with(toolkit::Point at, bool clipboard_has_text);
  // The gear button's menu of toggles, scroll rows and the settings page.
  void open_gear_menu(toolkit::Point at);
  void show_terminal_menu(toolkit::PopupMenu menu, std::optional<StripMenu> TerminalUiState::*held, toolkit::Point at);
  // A menu row that runs the command as from a menu, with its key hint.
  toolkit::MenuItem terminal_command_row(std::string_view menu, std::string_view command, std::string_view label);
  // Carries out one terminal command's request (the frame's terminal step).
  void apply_terminal_request(TerminalRequest request);
  // Stores the active tab's shell as the default (none: the system's shell).
  void set_default_shell();
  // The shells to start a terminal with, the default checked, at `position`.
  void open_shell_menu(toolkit::Point position);
  // A start's work off the interface thread; tests put a stand-in host here.
  std::function<terminal_view::StartOutcome(terminal_view::StartPlan)> terminal_starter;
  // The same for a reattach.
  std::function<base::IoResult<terminal::TerminalSession>(terminal::AttachOptions)> terminal_attacher;
  // Starts on their way, for tests that wait for them, and the last plan.
  size_t terminal_starts_running = 0;
  std::optional<terminal_view::StartPlan> last_terminal_plan;
  // A start's result applied to the tab with that id; a tab gone meanwhile
  // ends the new session.
  void terminal_start_landed(uint64_t id, terminal_view::StartOutcome outcome, const terminal::HostSpawn& host,
                             std::optional<std::filesystem::path> integration_dir, const terminal::Palette& palette);
  void terminals_reattached(const app::workbench_restore::PanelRestore& panel,
                            std::vector<terminal_view::Reattached>&& attached, const terminal::Palette& palette);
  // The git action runner's step for a closed terminal.
  void repository_terminal_tab_closed(size_t index);
  bool panel_shows_terminals() const;
  // The terminal being renamed, by its id.
  std::optional<uint64_t> terminal_rename_target;
  // --- the folders of restored tabs (root_marks.cpp) ---
  // Probes the folders of those tabs that were restored or are marked,
  // off the interface thread; `announce` raises the notice of missing ones.
  void check_recorded_tabs(const std::vector<app::TabId>& tabs, bool announce);
  // None while the tab is checked or when its folders are all there.
  std::optional<RootMark> root_mark(app::TabId tab) const;
  // In tab order: the checked tabs with at least one missing folder.
  std::vector<app::TabId> tabs_with_missing_folders() const;
  // The view in place of a tab whose folders are being checked or are
  // missing; none when it may show its content.
  std::optional<toolkit::AnyElement> recorded_tab_gate(app::TabId tab);
  // The tab's expanded folders and content anchor, for a later restore.
  std::optional<StageRestore> capture_stage_restore(app::TabId tab) const;
  // The keys of a per-tab map whose tab has left the window, in map order.
  template <class Map>
  std::vector<app::TabId> swept(const Map& map) const {
    std::vector<app::TabId> gone;
    for (const auto& entry : map)
      if (!state.tabs().index_of(entry.first)) gone.push_back(entry.first);
    return gone;
  }

  // The repository panel's caption summary of a repository tab; none while
  // its state is not built.
  std::optional<std::string> repository_caption_summary(app::TabId tab) const;

  // --- the compare view (aligned_view.cpp) ---
  // The active compare tab's body, every frame, for a tab whose state
  // exists and whose session has a result: prepares the view state, then
  // builds the rows and the chrome around them.
  toolkit::AnyElement aligned_compare_view(app::TabId tab, const ReadyCompare& ready, toolkit::Window& window,
                                           float fallback_height);
  // The preparation alone; public for tests and the benchmark.
  aligned_view::AlignedFrame prepare_aligned_frame(app::TabId tab, const ReadyCompare& ready,
                                                   toolkit::Window& window, float fallback_height);
  // The header metrics the commands project with; none without soft wrap.
  std::optional<view::roll::NaturalRowMetrics> aligned_header_metrics_for_layout(app::TabId tab,
                                                                                 toolkit::Window& window) const;
  void aligned_scrolled(app::TabId tab, const toolkit::ScrollWheelEvent& event, float delta_y);
  void aligned_scrolled_x(app::TabId tab, float delta_x);
  void aligned_set_scroll_px(app::TabId tab, double px);
  void aligned_rearm_hover(app::TabId tab);
  void aligned_toggle_pair(app::TabId tab, core::model::FileAlignId pair);
  void aligned_toggle_folder(app::TabId tab, core::model::FolderAlignId folder, const ReadyCompare& ready);
  void aligned_toggle_scope(app::TabId tab, core::model::FileAlignId pair, uint8_t side, uint32_t line,
                            const ReadyCompare& ready);
  // `mode`: 0 down, 1 up, 2 the whole band.
  void aligned_extend_fold(app::TabId tab, core::model::FileAlignId pair, aligned_view::FoldBandRecord band,
                           uint8_t mode, bool retract, const ReadyCompare& ready);
  bool aligned_reveal_fold_piece(app::TabId tab, core::model::FileAlignId pair, uint8_t side, uint32_t piece_key,
                                 const ReadyCompare& ready);
  bool aligned_reveal_fold_window(app::TabId tab, core::model::FileAlignId pair, uint8_t side, uint32_t line,
                                  const ReadyCompare& ready);
  void aligned_reveal_scope(app::TabId tab, core::model::FileAlignId pair, uint8_t side, uint32_t line,
                            double rows_above);
  void aligned_reveal_sticky(app::TabId tab, core::model::AlignId item, size_t depth);
  void aligned_reveal_columns(app::TabId tab, core::model::FileAlignId pair, uint8_t side, uint32_t line,
                              uint32_t start_column, uint32_t end_column, const ReadyCompare& ready);
  void aligned_reveal_matching_run(app::TabId tab, core::model::AlignId run);
  // The header metrics of the frame, which the commands project with too.
  view::roll::NaturalRowMetrics aligned_frame_header_metrics(app::TabId tab, toolkit::Window& window);
  // Kept while the entry font holds.
  std::shared_ptr<const NameMeasure> header_name_measure(toolkit::Window& window);
  std::shared_ptr<const NameMeasure> header_names;
  // What a fold command syncs a pair's view with: a fresh context, else
  // the cached one; none without either.
  std::optional<aligned_view::PairSyncInputs> aligned_pair_inputs(app::TabId tab, core::model::FileAlignId pair,
                                                                  const ReadyCompare& ready);
  // Slots of the body, each filled by its own builder.
  std::vector<toolkit::AnyElement> aligned_rows(app::TabId tab, const aligned_view::AlignedFrame& frame,
                                                const ReadyCompare& ready, toolkit::Window& window);
  std::vector<toolkit::AnyElement> aligned_scroll_map(app::TabId tab, const aligned_view::AlignedFrame& frame,
                                                      toolkit::Window& window);
  std::vector<toolkit::AnyElement> aligned_overview_map(
      app::TabId tab, const std::shared_ptr<const view::absolute_map::AbsoluteMapView>& map,
      const std::array<toolkit::Rgba, 3>& colours, toolkit::Window& window);
  toolkit::AnyElement aligned_h_bar(app::TabId tab, toolkit::Window& window, float scroll_x, float max_scroll_x);
  toolkit::AnyElement aligned_type_find(app::TabId tab, toolkit::Window& window);
  toolkit::AnyElement aligned_find_bar(app::TabId tab, toolkit::Window& window);
  // The open context menu of the body: the editor's when it applies, else
  // a content row's; nothing without a request for this tab.
  toolkit::AnyElement aligned_menu(app::TabId tab, const ReadyCompare& ready, toolkit::Window& window);
  toolkit::AnyElement editor_menu_overlay(app::TabId tab, const ReadyCompare& ready, toolkit::Window& window);
  toolkit::AnyElement content_menu_overlay(app::TabId tab, const ReadyCompare& ready, toolkit::Window& window);
  // Where the editor's context menu was asked for (window coordinates).
  std::optional<toolkit::Point> editor_menu_request;
  // A content row's context menu: where, on which side and of which pair.
  struct ContentMenuRequest {
    toolkit::Point at;
    uint8_t side = 0;
    core::model::FileAlignId pair;
  };
  std::optional<ContentMenuRequest> content_menu_request;
  // What the content menu's rows read, while its request names the pair of
  // the tab's content focus.
  std::optional<aligned_view::ContentMenuFacts> content_menu_facts(app::TabId tab, const ReadyCompare& ready) const;
  // Each clears its request and runs the row: the editor menu's by action
  // code, the content menu's by row id.
  void editor_menu_action(int8_t code);
  void content_menu_action(const std::string& id);
  // The pair and side of the tab's editor focus, found by its file.
  std::optional<std::pair<core::model::FileAlignId, uint8_t>> focus_pair(app::TabId tab, const ReadyCompare& ready) const;
  bool file_is_unsaved(const ReadyCompare& ready, uint8_t side, core::model::FileId file) const;
  // The file of the content menu's side, if the pair has one there.
  std::optional<core::model::FileId> content_menu_file(const ReadyCompare& ready) const;
  // The file menus' view of a pair and their items for one side's file.
  std::optional<std::array<std::optional<core::model::FileId>, 2>> fs_pair_files(app::TabId tab,
                                                                                core::model::FileAlignId pair);
  std::vector<toolkit::MenuItem> fs_menu_items(app::TabId tab, uint8_t side, core::model::FileId file);
  // The tab's two roots as shown, when they are two states of one
  // repository (repository/staging_menu.cpp).
  std::optional<WorktreeComparison> tab_worktree_comparison(app::TabId tab) const;
  // Extends the drag selection to the pointer.
  void aligned_drag_to(app::TabId tab, toolkit::Point pointer);

  // --- header row halves (aligned_view_header.cpp) ---
  // One half of a header row, in its shape: pointer cell, empty side or
  // present item. `side` is 0 or 1.
  toolkit::AnyElement header_half(const aligned_view::HeaderFacts& facts, core::model::SideId side,
                                  toolkit::Window& window);
  // The marks of both sides of the row of `item` (a folder or file
  // pairing), left first; the tab's unsaved tables follow the snapshot's
  // publication.
  std::array<compare_tab::SideMarks, 2> header_marks(app::TabId tab, const ReadyCompare& ready,
                                                      core::model::AlignId item);
  // A left press on a half: the full form on a present item, the short one
  // (focus, selection, sticky reveal) on an empty side or a pointer cell.
  void header_side_pressed(const HeaderPress& press, const toolkit::MouseDownEvent& event, bool full_form,
                           toolkit::Window& window);
  void header_side_right_pressed(const HeaderPress& press, toolkit::Window& window);
  // The small buttons of a half; each stops the press there.
  void header_link_pressed(const HeaderPress& press, toolkit::Window& window);
  void header_ghost_arrow_pressed(const HeaderPress& press, toolkit::Window& window);
  void header_chevron_pressed(const HeaderPress& press, toolkit::Window& window);
  // The treat-as control inside the details lines.
  void header_treat_as_pressed(const HeaderPress& press, toolkit::Point at, toolkit::Window& window);
  // Armed by a plain single press on a header row, read by the drag
  // selection.
  std::optional<PendingRowPress> pending_row_press;
  // The window's transfers followed for their row marks, in list order.
  std::vector<compare_tab::FollowedTransfer> followed_transfers;
  RowActionSlot row_actions;

  // --- row selection by pointer and keys (selection_input.cpp) ---
  void aligned_row_clicked(app::TabId tab, core::model::AlignId item, core::model::SideId side,
                           toolkit::Modifiers modifiers);
  void aligned_row_right_clicked(app::TabId tab, core::model::AlignId item, core::model::SideId side);
  // The window's move and release listeners of a drag selection, for one
  // frame.
  void register_aligned_drag_listeners(toolkit::Window& window);
  // Scrolls the focused row or content line into view below the sticky rows.
  void reveal_focused_row(app::TabId tab);
  // What a reveal below the sticky headers reads; none while they are off
  // or the session has no model.
  std::optional<selection_input::StickyInputs> aligned_sticky_reveal(app::TabId tab);
  // Space, Right and Left on the row focus, Space on a content line; each
  // tells whether it acted.
  bool toggle_focused_row(app::TabId tab);
  bool focus_expand_or_child(app::TabId tab);
  bool focus_collapse_or_parent(app::TabId tab);
  bool unfold_focused_placeholder(app::TabId tab, const view::selection::RowItem& line);
  // A selection request left for the next frame (a command or F2).
  std::optional<uint8_t> pending_selection_request;
  // The single file, else the single non-root folder, of the selection.
  struct RenameTarget {
    uint8_t side = 0;
    bool folder = false;
    uint32_t id = 0;
    std::string name;
    bool operator==(const RenameTarget&) const = default;
  };
  std::optional<RenameTarget> selection_rename_target(app::TabId tab) const;

  // --- the selection's targets and requests (selection_requests.cpp) ---
  // The tab's selected rows with the session of its current snapshot; none
  // while the snapshot holds no session.
  struct SelectionContext {
    std::vector<view::selection::SelectionItem> items;
    std::shared_ptr<const core::model::Session> session;
  };
  std::optional<SelectionContext> selection_context(app::TabId tab) const;
  selection_actions::SelectionTargets selection_targets(app::TabId tab) const;
  // The same-named item on the other side that a rename changes too.
  struct RenameCounterpart {
    uint8_t side = 0;
    bool folder = false;
    uint32_t id = 0;
    bool operator==(const RenameCounterpart&) const = default;
  };
  std::optional<RenameCounterpart> selection_rename_counterpart(app::TabId tab) const;
  // The folder new files, new folders and pasted files go into.
  std::optional<std::pair<core::model::SideId, core::model::FolderId>> selection_new_entry_parent(
      app::TabId tab) const;
  std::expected<selection_actions::CompareTargets, selection_actions::CompareSelectedRefusal>
  compare_selected_targets(app::TabId tab) const;
  selection_actions::AlignmentTargets alignment_targets(app::TabId tab) const;
  // Runs one selection request on the active tab.
  void apply_selection_action_request(uint8_t code);
  // Whether the side takes no edits, and whether it is a repository's
  // staged index, as the session's provider reports it.
  bool side_is_read_only(app::TabId tab, uint8_t side) const;
  bool side_is_index(app::TabId tab, uint8_t side) const;
  // Copy across (any code but 8) or delete (8) the groups' items: refused
  // for a read-only side, planned, then confirmed in the transfer dialog,
  // unless it is one new file with nothing unsaved.
  void request_transfer(app::TabId tab, uint8_t code, std::vector<selection_actions::SideItems> items);
  // Update (or mirror) the other side's root from `direction`'s.
  void request_sync(app::TabId tab, uint8_t direction, bool mirror);
  // A field over the selected item's name; this side only leaves its counterpart.
  void begin_inline_rename(app::TabId tab, bool this_side_only);

  // --- the transfer dialog (ui/transfers/transfer_*.cpp) ---
  // Replaces any dialog open in the window.
  void open_transfer_dialog(TransferDialog dialog);
  // Submits the plans to the engine and follows them with the watch.
  void start_transfers(app::TabId tab, std::vector<core::coordinator::plan::JobPlan> plans);
  // Submits an explorer tab's plans, follows them to their end, records
  // them for undo and selects what landed.
  void start_explorer_jobs(app::TabId tab, std::vector<core::coordinator::plan::JobPlan> plans,
                           std::optional<uint8_t> landing_side);
  // Opens the destination field, seeded, with the keyboard focus.
  void transfer_edit_to();
  // The re-plan for the typed destination, made in the background once per
  // (text, policy, snapshot); none without a field.
  TypedAnswer transfer_typed_plan();
  // The files with unsaved edits the transfer would copy as last saved.
  std::vector<EditorFocus> transfer_unsaved(const TypedAnswer& typed) const;
  // What the save-then-copy task carries from a confirmation.
  struct SaveThenCopy {
    std::vector<SaveWait> waits;
    // Per file in order: the failure of a save that could not be sent, or
    // none for one waited for.
    std::vector<std::optional<std::string>> unsent;
    std::vector<core::coordinator::plan::JobPlan> plans;
    bool explorer_job = false;
    app::TabId tab;
    std::optional<std::string> typed_text;
    core::model::SideId source_side{0};
    std::vector<core::model::FileOrFolderId> items;
    core::transfer::Existing existing = core::transfer::Existing::ReplaceAll;
    bool verify = false;
    std::vector<EditorFocus> files;
  };
  void save_then_copy(SaveThenCopy task);
  // Every wait starts now, under one limit; the outcomes keep the waits' order.
  void await_saves_together(std::vector<SaveWait> waits, std::function<void(std::vector<SaveWaitOutcome>)> done);
  // Starts the copy after the saves, when the window sees the files saved.
  void copy_after_saves(std::shared_ptr<SaveThenCopy> task, int checks_left);
  void copy_saved(SaveThenCopy& task);
  std::optional<TransferDialog> transfer_dialog;
  uint64_t transfer_dialog_serial = 0;
  toolkit::AnyElement transfer_dialog_card(toolkit::Window& window);

  // --- the content menu and copying lines (selection_lines.cpp) ---
  // The file the open content menu acts on.
  std::optional<EditorFocus> content_menu_file(app::TabId tab) const;
  // The selected lines of the focused side on the clipboard; whether
  // anything was copied.
  bool copy_content_lines(app::TabId tab);
  // `mode` 0 the changed region at the focus, 1 the selected lines, 2 the
  // lines when more than one is selected, else the region.
  void copy_content_across(app::TabId tab, uint8_t to_side, uint8_t mode);
  void select_content_difference(app::TabId tab);
  void hide_content_lines(app::TabId tab);
  void show_hidden_content_lines(app::TabId tab);
  void enter_edit_mode_at(app::TabId tab, const view::selection::RowItem& line);

  // --- the selection outside the comparison (selection_elsewhere.cpp) ---
  // The selected rows as host paths, left side first, each side in path
  // order; empty unless a side's root is a plain host folder.
  std::vector<HostEntry> selection_host_entries(app::TabId tab) const;
  // Codes 0 to 5 and 18 to 21 of the selection requests.
  void selection_elsewhere(app::TabId tab, uint8_t code);
  // The desktop's own services (the file manager, the default
  // application); none in a program without them.
  std::shared_ptr<toolkit::NativeServices> native_services;
  // Starts an outside application on the paths.
  external_apps::Opener open_external = external_apps::open;
  // Takes the active terminal to the folder (terminal_view/terminal_targets.cpp):
  // through the shell integration, else a cd quoted for its shell, kept
  // while a program runs; a terminal yet to start opens there.
  void terminal_go_to(const std::filesystem::path& folder);
  // Opens the bottom panel on the terminals unless it shows them.
  void show_terminal_panel();
  // What the terminal commands act on in the active tab, by its kind.
  TerminalTargets terminal_targets() const;
  TerminalTargets compare_terminal_targets(app::TabId tab) const;
  TerminalTargets explorer_terminal_targets(app::TabId tab) const;
  // Types an insert at the active terminal's prompt, or keeps it (and its
  // folder) for the terminal about to start.
  void terminal_insert_of(TerminalRequest request, TerminalTargets targets);
  // Types one insert; `fresh` right after the panel started the session.
  void terminal_type_insert(TerminalRequest request, const TerminalTargets& targets, bool fresh);
  // Types the go-to a terminal kept once its shell is back at the prompt.
  void type_pending_go_tos();
  // --- the terminal's mouse, wheel and drops (terminal_view/terminal_mouse.cpp) ---
  // A press over the grid: a report to a program that asked for one, else
  // a selection, or the context menu on the right button.
  void terminal_mouse_down(const toolkit::MouseDownEvent& event);
  // A move or a release anywhere in the window, so that a drag goes on
  // past the grid's edge.
  void terminal_mouse_dragged(const toolkit::MouseMoveEvent& event);
  void terminal_mouse_released(const toolkit::MouseUpEvent& event);
  // A wheel event over the grid; `line_height` in pixels.
  void terminal_wheel(const toolkit::ScrollWheelEvent& event, float line_height);
  // Types the paths at the active terminal's prompt, each quoted for its
  // shell and followed by a space; a path that cannot be typed safely
  // stops the whole drop.
  void terminal_drop_paths(const std::vector<std::filesystem::path>& paths);
  // The warning that a path was not typed into the terminal.
  void notify_terminal_refusal(std::string message);
  // Runs the file in the terminal when it is executable, else opens it
  // with its application; decided off the interface thread
  // (terminal_view/terminal_run.cpp).
  void terminal_run_file(std::filesystem::path path, TerminalTargets targets);

  // --- line menus and place lines (places/line_menu.h, places/place_rows.cpp) ---
  // Opens the lines as the window's one line menu at `point`, in window
  // coordinates, replacing an open one; an empty list opens nothing. A pick
  // runs `on_act` on this root view while it exists.
  template <class Act>
  void open_line_menu(std::vector<Line<Act>> lines, LineHandler<Act> on_act, toolkit::Point point, LineJigId jig_id);
  // Carries out a place line's act on the place `path`.
  void place_act(const std::filesystem::path& path, PlaceAct act);

  // Pastes the clipboard's files into one side of a compare tab, into
  // `target` or where the selection points; always through the dialog.
  bool comparison_paste(app::TabId tab, bool reporting,
                        std::optional<std::pair<core::model::SideId, core::model::FolderId>> target = std::nullopt);
  // Whether the window's undo of a Replace All belongs to the tab.
  bool holds_replace_undo(app::TabId tab) const;
  // Goes to a ghost row's real item, opening it with `open`; whether it
  // acted. `side` is the side given by a pointer press.
  bool activate_ghost(app::TabId tab, core::model::AlignId item, bool open, std::optional<core::model::SideId> side,
                      toolkit::Window& window);
  void reveal_counterpart(app::TabId tab, core::model::AlignId item, std::optional<core::model::SideId> side,
                          toolkit::Window& window);
  // Opens the pairing as a compare tab of its own.
  void aligned_open_pair_in_tab(app::TabId tab, core::model::AlignId item);
  // The Treat As menu of the focused pair, at `at` in the window.
  void open_treat_as_menu(toolkit::Window& window, toolkit::Point at);
  // The Treat As menu of one reading in the window's Treat As slot; the
  // choice goes to `choose` (none: back to detection).
  void open_treat_as_menu_for(const core::vanguard::FileAnalysis& reading,
                              std::shared_ptr<const std::function<void(std::optional<core::vanguard::TreatAs>)>> choose,
                              toolkit::Window& window, toolkit::Point at);
  // How the active compare tab's focused file is read, for the status bar;
  // nothing when the tab has no target.
  toolkit::AnyElement treat_as_segment();
  // Takes the keyboard focus from a terminal.
  void blur_typing_target(toolkit::Window& window);
  // The unsaved mark of one row side, one entry line high.
  toolkit::AnyElement unsaved_row_mark(toolkit::ElementId id, bool inside, float line_height,
                                       toolkit::Window& window) const;
  // --- the compare view's rows and their input ---
  // What every row of this frame shares.
  aligned_view::RowsContext aligned_rows_context(app::TabId tab, const aligned_view::AlignedFrame& frame,
                                                 toolkit::Window& window);
  // The query for the other occurrences of the editor's one-line selection
  // in this tab; none without one.
  std::optional<core::search_query::CompiledQuery> selection_occurrences(app::TabId tab,
                                                                         const aligned_view::AlignedFrame& frame) const;
  toolkit::AnyElement aligned_run_row(app::TabId tab, const aligned_view::RunRow& run, float top, float height,
                                      const aligned_view::RowsContext& cx, toolkit::Window& window);
  toolkit::AnyElement aligned_sticky_overlay(app::TabId tab, const aligned_view::AlignedFrame& frame,
                                             const ReadyCompare& ready, const aligned_view::RowsContext& cx,
                                             toolkit::Window& window);
  // One folder or file row, in the list or as a sticky copy.
  toolkit::AnyElement aligned_header_row(app::TabId tab, const ReadyCompare& ready,
                                         const aligned_view::HeaderPlace& place, const aligned_view::RowsContext& cx,
                                         toolkit::Window& window);
  toolkit::AnyElement header_rename_field(const aligned_view::HeaderFacts& facts, const aligned_view::HeaderPlace& place,
                                          const aligned_view::RowsContext& cx, toolkit::Window& window);
  // What that row works out and lends its halves.
  aligned_view::HeaderFacts aligned_header_facts(app::TabId tab, const ReadyCompare& ready,
                                                        const aligned_view::HeaderPlace& place,
                                                        const aligned_view::RowsContext& cx,
                                                        toolkit::Window& window);
  // The rows of an opened region's slice, and a sticky scope line: filled
  // by the text, hex and image pair builders.
  std::vector<toolkit::AnyElement> aligned_region_rows(app::TabId tab, const aligned_view::RegionPlan& plan,
                                                       const aligned_view::PairRenderContext& context,
                                                       const aligned_view::RowsContext& cx, toolkit::Window& window);
  std::vector<toolkit::AnyElement> aligned_sticky_scope_line(app::TabId tab, const view::sticky::StickyScopeLine& line,
                                                             float y, const aligned_view::AlignedFrame& frame,
                                                             const aligned_view::RowsContext& cx,
                                                             toolkit::Window& window);
  // --- text pair rows (aligned_pair_rows.cpp) ---
  std::vector<toolkit::AnyElement> aligned_text_region_rows(app::TabId tab, const aligned_view::RegionPlan& plan,
                                                            const aligned_view::PairRenderContext& context,
                                                            const aligned_view::RowsContext& cx,
                                                            toolkit::Window& window);
  std::vector<toolkit::AnyElement> aligned_sticky_scope_text(app::TabId tab, const view::sticky::StickyScopeLine& line,
                                                             float y, const aligned_view::AlignedFrame& frame,
                                                             const aligned_view::RowsContext& cx,
                                                             toolkit::Window& window);
  // What every half of one pair's rows reads in this frame.
  aligned_view::PairHalfInputs pair_half_inputs(app::TabId tab, core::model::FileAlignId pair,
                                                const aligned_view::PairRenderContext& context,
                                                const view::pair_view::PairView& view,
                                                const aligned_view::RowsContext& cx, toolkit::Window& window);
  // One display row: both halves around the divider, with the row's
  // presses; a sticky copy takes `sticky_press` instead.
  toolkit::AnyElement aligned_pair_row(const aligned_view::PairHalfInputs& in, aligned_view::HalfRows rows, float y,
                                       app::settings::InlineDiffSetting mode, toolkit::Window& window,
                                       aligned_view::PressHandler sticky_press = {});
  // The buttons of one side of a fold band; `piece` is its first folded
  // line on that side, `flags` its direction flags.
  toolkit::AnyElement fold_extend_block(app::TabId tab, core::model::FileAlignId pair, uint8_t side,
                                        aligned_view::FoldBandRecord band, uint32_t piece, uint16_t flags, float scale,
                                        float row_height, toolkit::Window& window);
  // The side under window x when its slot there is a filler.
  std::optional<uint8_t> aligned_gap_side(app::TabId tab, const view::pair_view::PairRow& slots, float x) const;
  void aligned_text_pressed(app::TabId tab, core::model::FileAlignId pair, const view::pair_view::PairRow& slots,
                            const toolkit::MouseDownEvent& event, toolkit::Window& window);
  void aligned_text_right_pressed(app::TabId tab, core::model::FileAlignId pair, const view::pair_view::PairRow& slots,
                                  const toolkit::MouseDownEvent& event, toolkit::Window& window);
  std::shared_ptr<aligned_view::HalfCommands> pair_row_commands();
  std::shared_ptr<aligned_view::HalfCommands> half_presses;
  // The window's inline changes by pair of lines.
  std::shared_ptr<aligned_view::InlineRangeCache> inline_ranges;
  // --- the scroll map (aligned_scroll_map.cpp) ---
  // The map's data for this frame, its lists kept while their inputs hold.
  ScrollMapModel scroll_map_model(app::TabId tab, const aligned_view::AlignedFrame& frame, const ReadyCompare& ready);
  scroll_map::Palette scroll_map_palette(toolkit::Window& window) const;
  // The strip: a canvas as large as its column.
  toolkit::AnyElement scroll_map(ScrollMapModel model, scroll_map::Palette palette, float unit);
  // The body's wheel, move, release and right-press listeners.
  void aligned_body_input(app::TabId tab, toolkit::Div& body);
  // The overview map's click at a fraction of its height: the file there,
  // uncovered and centred.
  void absolute_map_clicked(app::TabId tab, float fraction);
  // --- the bars, their drags and the overview strip (h_scroll_bar.cpp,
  // v_scroll_bar.cpp, absolute_map.cpp) ---
  // Nothing while there is nothing to scroll sideways.
  std::optional<toolkit::AnyElement> h_scroll_bar(app::TabId tab, uint8_t target, float scroll_px, float max_px);
  // An explorer panel's bar; nothing while its rows fit.
  std::optional<toolkit::AnyElement> v_scroll_bar(app::TabId tab, uint8_t panel, double scroll_px, double range_px);
  // Pointer, thumb and track in px along the track, as painted.
  void hscroll_dragged(app::TabId tab, uint8_t target, float pointer, float thumb, float track);
  void vscroll_dragged(app::TabId tab, uint8_t panel, float pointer, float thumb, float track);
  void scrollmap_dragged(app::TabId tab, uint8_t target, float pointer, float thumb, float track);
  BarDrag& bar_drag(BarKind kind);
  std::array<BarDrag, 3> bar_drags;
  toolkit::AnyElement absolute_map(app::TabId tab, std::shared_ptr<const view::absolute_map::AbsoluteMapView> map,
                                   absolute_map::Colours colours, float unit);
  // --- the session-wide find count (multi_search.cpp) ---
  // One step per frame of the tab: starts, feeds or stops its count.
  void pump_multi_search(app::TabId tab, const core::coordinator::snapshot::SessionSnapshot& snapshot,
                         const ReadyCompare& ready);
  // One later frame, 100 ms on, unless one is already asked for.
  void multi_search_wake();
  void multi_search_stop(app::TabId tab);
  void multi_search_again(app::TabId tab);
  bool multi_search_wake_pending = false;
  // Uncovers the entry and centres it at once; false when it is not among
  // the projected rows.
  bool aligned_jump_to(app::TabId tab, core::model::AlignId entry);
  // Opens the entry's collapsed folders, outermost first, and scrolls it
  // into view.
  void aligned_uncover(app::TabId tab, core::model::AlignId entry);
  // The tab's two root folders in the order shown.
  std::optional<std::array<std::filesystem::path, 2>> compare_tab_roots(app::TabId tab) const;
  // Selects the items carried into compare tabs once their sessions hold
  // them.
  void sync_pending_carries();
  void aligned_dismiss_row(app::TabId tab, core::model::AlignId id);
  // The file-operation menu for the tab's selection, at the pointer.
  void open_fs_menu(app::TabId tab, toolkit::Point at);
  // The menu of the body's empty space.
  void aligned_space_right_clicked(app::TabId tab, toolkit::Point at);

  // --- the file-operation menus (ui/compare_view/fs_*.cpp) ---
  // Built per right click from the selection and the snapshot.
  std::vector<FsLine> fs_selection_lines(app::TabId tab);
  std::vector<FsLine> fs_space_lines(app::TabId tab, uint8_t side);
  // One line per installed outside editor, in their order.
  std::vector<FsLine> editor_rows(const std::function<FsLine(std::string_view name, size_t index)>& make) const;
  // "“name”" cut in the middle to 40 characters; "the compared folder"
  // for the root or what the snapshot does not hold.
  std::string fs_folder_label(app::TabId tab, uint8_t side, core::model::FolderId folder) const;
  // What an operation did, for the log; none without a ready snapshot.
  std::optional<std::string> fs_op_line(app::TabId tab, const core::coordinator::cmd::FsOperation& op) const;
  // Opens the lines as the window's one file-operation menu; none opens
  // nothing.
  void open_fs_lines(app::TabId tab, std::vector<FsLine> lines, toolkit::Point at);
  bool fs_menu_open() const;
  void close_fs_menu();
  void fs_menu_act(app::TabId tab, const FsAct& act);
  enum class FileMenuChoice : uint8_t { Copy, Rename, Delete };
  void request_file_menu_choice(app::TabId tab, uint8_t side, core::model::FileId file, FileMenuChoice choice);
  std::optional<FsMenuOpened> fs_menu;
  // The operations of one tab, each with its own answer; the outcome is
  // one notice, and for a batch done whole its log lines and the entry
  // to select.
  void send_fs_ops(app::TabId tab, std::vector<core::coordinator::cmd::FsOperation> ops,
                   std::optional<NewEntry> entry);
  // False, with `done` never called, when the tab has no session.
  bool send_fs_op(app::TabId tab, core::coordinator::cmd::FsOperation op,
                  std::function<void(std::optional<std::string> error)> done);
  // Renames the item, then its counterpart; the item is renamed back when
  // the counterpart refuses.
  void rename_both_sides(app::TabId tab, core::coordinator::cmd::FsOperation first,
                         core::coordinator::cmd::FsOperation second, core::coordinator::cmd::FsOperation rollback,
                         std::vector<std::string> lines);
  void submit_compare_name(const FsRename& dialog, std::string name);
  // Opens the name dialog for a compare tab's side, refused for a
  // read-only side.
  void open_name_dialog(app::TabId tab, uint8_t side, FsNameKind kind, uint32_t target, std::string initial);
  // The file paths the clipboard held at its latest read.
  std::vector<std::filesystem::path> clipboard_files() const;
  // Owned by the git runner: runs git in the repository; traced until it
  // lands.
  void run_git_in_app(const std::filesystem::path& repository, const std::vector<std::string>& args);
  // --- the in-place rename (ui/compare_view/rename_field.cpp) ---
  std::optional<InlineRename> inline_rename;
  void commit_inline_rename();
  // The field over the row's name while the row is renamed.
  toolkit::AnyElement rename_field_element(const RenameFieldPlace& place, toolkit::Window& window);
  // The hex byte and image pan under the pointer during a drag; none until
  // their owners come. The text position is the editor's, below.
  std::optional<uint64_t> hex_hit_at(toolkit::Point at) const;
  // A left-button move over the compare view or an explorer panel: true
  // when a pan drag moved an image.
  bool image_pan_to(toolkit::Point at);
  // The drags a row began, ended by a left release over the body.
  bool text_drag = false;
  // --- hex pairs (hex_edit_input.cpp) ---
  // The rows of a hex region's slice.
  std::vector<toolkit::AnyElement> aligned_hex_rows(app::TabId tab, const aligned_view::RegionPlan& plan,
                                                    const aligned_view::PairRenderContext& context,
                                                    const aligned_view::RowsContext& cx, toolkit::Window& window);
  // The metrics the hex rows were last drawn with; the hits use the same.
  std::optional<GutterMetrics> hex_metrics;
  std::optional<hex_edit::HexPairInputs> hex_pair_inputs(app::TabId tab, core::model::FileAlignId pair,
                                                         uint8_t side) const;
  std::optional<hex_edit::HexFocusInputs> hex_focus_inputs(const EditorFocus& focus) const;
  // The byte under window x on a display row of the pair's hex rows.
  std::optional<hex_edit::HexHit> hex_byte_at(app::TabId tab, core::model::FileAlignId pair, uint8_t side,
                                              uint32_t row, float x) const;
  // The explorer's form: a character column of a display row of the inline
  // file (counting the rows above its hex rows); kind 2 is no hit.
  hex_edit::LeafHit leaf_hex_byte_at(const EditorFocus& focus, uint32_t display_row, uint64_t column) const;
  void hex_place_caret(const EditorFocus& focus, uint64_t offset, uint8_t column, bool extend);
  void hex_select_group();
  void hex_select_all();
  void hex_reveal_caret();
  // Puts the selected bytes on the clipboard as hex; false when nothing was
  // copied.
  bool hex_copy();
  // The keys of hex edit mode; whether the key was taken.
  bool hex_keystroke(const toolkit::Keystroke& k);
  // Leaves hex edit mode with the caret's row focused.
  void hex_leave_to_row();
  // The editor menu in hex edit mode: copy and select all act, the rest do
  // nothing; false outside the mode.
  bool hex_menu_action(int8_t code);
  // The selected rows of a hex pair's side as text on the clipboard; false
  // for a pair not shown as hex or with no rows to copy.
  bool hex_copy_rows(app::TabId tab, core::model::FileAlignId pair, uint8_t side);
  void hex_row_pressed(app::TabId tab, core::model::FileAlignId pair, uint8_t side, uint32_t row,
                       const toolkit::MouseDownEvent& e, toolkit::Window& window);
  // Content lines pressed where no caret is placed: the row selection, and
  // the content menu.
  void aligned_content_clicked(app::TabId tab, core::model::FileAlignId pair, core::model::SideId side,
                               uint32_t row, toolkit::Modifiers modifiers);
  void aligned_content_right_clicked(app::TabId tab, core::model::FileAlignId pair, core::model::SideId side,
                                     uint32_t row, toolkit::Point at);
  // The pan of a zoomed picture, from its press to the button's release.
  struct ImagePanDrag {
    enum class Target : uint8_t { None, Compare, Explorer };
    Target target = Target::None;
    app::TabId tab;
    uint8_t panel_side = 0;
    uint32_t item = 0;  // the pair, or the explorer entry
    toolkit::Point last;
    toolkit::Size frame;
  };
  ImagePanDrag image_pan;
  // The window's decoded images, heat maps and hex fall-backs.
  std::shared_ptr<image_store::ImageStore> image_store;
  // Where the image diff menu opens; none while it is closed.
  std::optional<toolkit::Point> image_diff_menu_anchor;
  // Image pairs of one frame: decodes started, failed sides turned to hex,
  // heat maps asked for, and what no pair shows let go.
  void aligned_frame_images(app::TabId tab, aligned_view::AlignedFrame& frame, toolkit::Window& window);
  // The text of a side of the pair that did not decode; none while both did.
  std::optional<std::string> image_decode_failure(app::TabId tab, const aligned_view::PairRenderContext& context) const;
  image_store::StoreContext image_store_context();
  // The image block of an opened image pair, and one side's picture.
  std::vector<toolkit::AnyElement> aligned_image_rows(app::TabId tab, const aligned_view::RegionPlan& plan,
                                                      const aligned_view::PairRenderContext& context,
                                                      const aligned_view::RowsContext& cx, toolkit::Window& window);
  toolkit::AnyElement image_picture(app::TabId tab, core::model::FileAlignId pair,
                                    std::optional<core::model::FileId> file, core::rope::FileContentRevision revision,
                                    const view::image_view::ImageView& view, view::image_view::ImageZoom zoom,
                                    const aligned_view::ImageOverlay& overlay, float row_height, uint8_t side,
                                    toolkit::Window& window);
  void set_image_zoom(app::TabId tab, core::model::FileAlignId pair, view::image_view::ImageZoom zoom);
  toolkit::AnyElement image_diff_choices(uint8_t mode, uint8_t side, toolkit::Window& window);
  // Runs a mode row's command as the chooser and the menu do.
  void run_image_diff_command(std::string_view id);
  toolkit::AnyElement image_diff_menu_overlay(toolkit::Window& window);
  // What the seams were asked (tests).
  std::function<void(std::string_view call)> row_seam_trace;
  // Where the pointer last moved over a compare view, and the header row
  // it hovers.
  std::optional<aligned_view::HoverKey> hover_key;
  std::optional<core::model::AlignId> hovered_header;
  // A row or content drag of the selection input, while the button is held.
  std::optional<aligned_view::AlignedDrag> aligned_drag;
  // Whether the focus is in the find bar's query or replace input.
  bool find_focused = false;
  bool replace_focused = false;

  // --- notices and the log ---
  // The polling steps of the frame, in their order, and what they read.
  void sync_session_failures();
  void sync_session_log();
  void sync_watch_log();
  void sync_highlight_notes();
  void sync_session_warnings();
  std::vector<session_news::SessionRecord> session_records() const;
  std::vector<session_news::WatchRecord> explorer_watch_records() const;
  std::vector<session_news::HighlightRecord> highlight_records() const;
  // Starts the tab's comparison again with the same roots, filter,
  // orientation and manual pairings; false (nothing done) while the tab has
  // unsaved edits or no comparison.
  bool refresh_compare_tab(app::TabId tab);
  // Whether any open file of the tab's session has unsaved edits.
  bool tab_is_dirty(app::TabId tab) const;
  // Redraws this window and every other that shows the model.
  void notify_windows_viewing(const std::shared_ptr<SessionModel>& model);
  // Asks to close the tabs whose folders are missing.
  void close_tabs_with_missing_folders();
  // The active tab's subject, and the window's title with the product name.
  std::string window_subject_text() const;
  std::string window_title_text() const;
  // By tab, the binding generation whose failure was announced, and the
  // warnings announced of which generation.
  std::map<app::TabId, uint64_t> said_failures;
  std::map<app::TabId, session_news::SaidWarnings> said_warnings;
  std::map<session_news::WatchKey, session_news::SaidWatch> said_watch;
  std::set<session_news::HighlightKey> said_highlight;
  // Kinds whose toast goes before this frame's new ones.
  std::vector<NoticeKind> withdrawn_notices;
  size_t unseen_notices = 0;
  std::optional<std::string> shown_title;
  toolkit::Notifications notifications;
  // Logs the notice and queues its toast, in the notice window for the
  // application-wide kinds.
  void notify_user(Notice notice);
  void notify_launch_failure(const std::string& text);
  // A line in the application log, without a toast or an unseen count.
  void log_quietly(NoticeLevel level, std::string&& text);
  void log_quietly(NoticeLevel level, std::string_view text);
  void log_quietly(NoticeLevel level, const char* text) { log_quietly(level, std::string_view(text)); }
  // The bottom panel's Log view, its newest entry in sight: nothing is
  // unseen any more. A toast's body and the status bar's count open it.
  void open_app_log();
  // --- the bottom panel's Log view (chrome/log_view.cpp) ---
  // The newest rows of the application log, oldest first.
  LogRows log_view_rows() const;
  // "Copy All": the rows shown, one line each, no newline after the last.
  std::string log_view_copy_payload() const;
  toolkit::AnyElement log_panel_view(float s);
  void open_log_menu(toolkit::Point position);
  toolkit::ScrollHandle log_scroll;
  // The log's running count when the view last looked.
  uint64_t log_seen_total = 0;
  // One shot: the next frame shows the newest row.
  bool log_jump_to_newest = false;
  // --- the bottom panel's Debug view (chrome/debug_view.cpp, debug_session.cpp) ---
  // Brings each live session's scrollback up to date with its recording.
  void accumulate_debug_log();
  // The compare tabs with a session, in tab order, with their titles.
  std::vector<std::pair<app::TabId, std::string>> debug_session_order() const;
  // The Log sub-view's rows, computed again only when what they come from changed.
  std::shared_ptr<const debug_view::VisibleLogRows> visible_log_rows();
  std::string debug_log_copy_payload();
  toolkit::AnyElement debug_panel_view(float s);
  toolkit::AnyElement debug_log_view(float s);
  toolkit::AnyElement debug_realtime_view(float s);
  toolkit::AnyElement debug_session_group(app::TabId tab, const std::string& title,
                                          std::chrono::steady_clock::time_point now, float s);
  // The queue bar of one counter pair.
  toolkit::AnyElement debug_queues_row(uint32_t a, uint32_t b, float s);
  // The tab's own row list; none without a compare-tab state.
  std::optional<toolkit::AnyElement> debug_stage_row(app::TabId tab, float s);
  // The notice buttons' owners elsewhere: applying a downloaded update, and
  // the bottom panel's terminal `index` (an index past the list does nothing).
  void apply_pending_update();
  void show_terminal(size_t index);

  // --- explorer tabs, as far as the frame needs them ---
  // Creates the tab's explorer state when it has none.
  void ensure_explorer_tab(app::TabId tab, const app::ExplorerContext& target);
  // Gives the other panel the focused panel's root and place.
  void explorer_sync_panels(app::TabId tab);
  // Judges a drop into the panel's folder with the mode and records the
  // target; the drag cursor and the highlight follow the verdict.
  void explorer_drop_set(app::TabId tab, uint8_t side, core::model::FolderId folder, DropMode mode);
  // A panel's scroll positions and wheel, as its bars and its wheel listener
  // move them; each clamps, and asks for a redraw only when the view moved.
  void explorer_set_scroll(app::TabId tab, uint8_t panel, double px);
  void explorer_set_scroll_x_px(app::TabId tab, uint8_t panel, float px);
  void explorer_scrolled(app::TabId tab, uint8_t panel, const toolkit::ScrollWheelEvent& event, float delta_px);
  // A sideways wheel; a positive delta moves the view towards the start.
  void explorer_scrolled_x(app::TabId tab, uint8_t panel, float delta_px);
  // Where a panel's view stands, for the hover tint; none without a panel.
  struct ExplorerScrollPlace {
    app::TabId tab;
    uint8_t side = 0;
    double y = 0;
    float x = 0;
    bool operator==(const ExplorerScrollPlace&) const = default;
  };
  std::optional<ExplorerScrollPlace> explorer_scroll_place(app::TabId tab, uint8_t panel) const;
  // The focused row (or line) into view below the sticky lines.
  void explorer_reveal_selection(app::TabId tab, uint8_t panel);
  // The row of a sticky folder line where that line stood.
  void explorer_reveal_sticky(app::TabId tab, uint8_t panel, uint32_t kind, uint32_t index, uint32_t sticky_index);
  // A text line of an inline file where its sticky scope line stood.
  void explorer_reveal_scope(app::TabId tab, uint8_t panel, core::model::FileId file, uint32_t line, float slot_top);
  // One frame's window of a panel's rows: the panel laid out, scrolled into
  // range and its listings started; the facts of the rows in view.
  explorer_view::PanelWindow explorer_panel_window(app::TabId tab, uint8_t panel,
                                                   std::shared_ptr<const NameMeasure> names,
                                                   const EntryRowChrome& chrome, float fallback_height);
  // --- the explorer on screen (ui/explorer/row.cpp, panel.cpp, view.cpp) ---
  // The row under the pointer, and the panel place the pointer last moved
  // over: a row is tinted only while its panel still stands there.
  struct ExplorerHoveredRow {
    app::TabId tab;
    uint8_t side = 0;
    uint32_t kind = 0;  // 1 folder, 0 file
    uint32_t index = 0;
    bool operator==(const ExplorerHoveredRow&) const = default;
  };
  std::optional<ExplorerHoveredRow> explorer_hovered_row;
  std::optional<ExplorerScrollPlace> explorer_hover_place;
  // The empty side that outside paths are dragged over, if any.
  std::optional<size_t> explorer_empty_drop_over;
  // The find bar of an explorer tab whose find is open, in step with its input.
  std::optional<toolkit::AnyElement> explorer_find_bar(app::TabId tab, toolkit::Window& window);
  // The active explorer tab's body.
  toolkit::AnyElement explorer_view(app::ExplorerContext context, toolkit::Window& window);
  // The tab's search in files for one frame (explorer_search.cpp): starts a
  // walk once its key was quiet for 250 ms, feeds the panels what it found.
  void pump_explorer_multi_search(app::TabId tab);
  // One panel: the empty panel of a side without a root, else its rows.
  toolkit::AnyElement explorer_panel_element(app::TabId tab, uint8_t side, std::shared_ptr<const NameMeasure> names,
                                             const EntryRowChrome& chrome, float fallback_height,
                                             toolkit::Window& window);
  // One row of a panel; a sticky line with `sticky_index`.
  toolkit::AnyElement explorer_row(app::TabId tab, uint8_t side, uint32_t row_number,
                                   const explorer_view::RowFacts& facts, const explorer_view::RowLook& look,
                                   std::optional<uint32_t> sticky_index, toolkit::Window& window);
  // The row's cells and hover buttons at its right end.
  toolkit::AnyElement explorer_row_trailing(app::TabId tab, uint8_t side, uint64_t row_id,
                                            const explorer_view::RowFacts& facts,
                                            const explorer_view::RowLook& look, bool hovered, bool sticky,
                                            toolkit::Window& window);
  // --- item columns and row controls (ui/explorer/item_columns.cpp) ---
  // The size and modified cells of a row, the other side's values when a
  // comparison has them; none when no cell is drawn.
  std::optional<toolkit::AnyElement> item_column_cells(uint8_t side, const item_columns::ColumnValues& own,
                                                       const std::optional<item_columns::ColumnValues>& other,
                                                       float size_width, float modified_width, float spacing,
                                                       float text_size, float row_height,
                                                       toolkit::Window& window) const;
  // Cycles the tab's columns: neither, size, both, modified.
  toolkit::AnyElement columns_chevron_button(toolkit::ElementId id, bool hovered, bool size_shown,
                                             bool modified_shown, app::TabId tab, float height,
                                             toolkit::Window& window);
  toolkit::AnyElement row_hover_buttons(toolkit::AnyElement first, std::optional<toolkit::AnyElement> second,
                                        bool pinned, bool shaded, bool selected, float height, float right_margin,
                                        toolkit::Window& window);
  // The row's own ground behind controls laid over the end of its name.
  toolkit::AnyElement pinned_ground(toolkit::AnyElement content, bool shaded, bool selected, float height,
                                    toolkit::Window& window);
  // --- item details (ui/explorer/item_details_ui.cpp) ---
  using DetailControlHandler =
      std::function<void(view::item_details::DetailControl, toolkit::Point, toolkit::Window&)>;
  // A block's lines under a row, wrapped as the row's name wraps (never
  // without `wrap`), the values that differ tinted in the side's hue.
  toolkit::AnyElement detail_lines_element(const std::vector<view::item_details::DetailLine>& lines, uint8_t side,
                                           uint16_t depth, const HeaderLayoutMetrics* wrap,
                                           toolkit::ElementId box_id, DetailControlHandler on_control,
                                           float row_height, float text_size, toolkit::Window& window);
  // The info button: toggles the row's block, with Alt every row's.
  toolkit::AnyElement details_toggle_button(toolkit::ElementId id, bool hovered, bool open,
                                            const item_details_ui::DetailsTarget& target, float size,
                                            toolkit::Window& window);
  // request_codes::ItemDetails for the active tab; the every-row choice
  // also goes to the settings.
  void apply_item_details_request(uint8_t request);
  bool active_view_details_all() const;
  void aligned_toggle_details(app::TabId tab, core::model::AlignId item, core::model::SideId side);
  void explorer_toggle_details(app::TabId tab, uint8_t side, core::model::FileOrFolderId entry);
  // The explorer's "Treat as" menu for a file at the pointer.
  void open_explorer_treat_as_menu(app::TabId tab, uint8_t side, uint32_t file, toolkit::Point at);
  // Whether the keys go to the explorer's panels (not to a field, the
  // terminal or a dialog).
  bool explorer_has_focus() const;
  // The explorer's border colour of a side: the ring (faded without the
  // keys) for the active side, the plain border otherwise.
  toolkit::Rgba explorer_border_colour(app::TabId tab, uint8_t side) const;
  // A folder row's chevron.
  void explorer_toggle(app::TabId tab, uint8_t side, uint32_t folder);
  // --- the rows' pointer gestures (explorer/input.cpp) ---
  // A left press on a row (kind 1 folder, 0 file), sent on by its modifiers:
  // Ctrl (or Super) toggles and wins over Shift, Shift extends, none selects.
  void explorer_row_press(app::TabId tab, uint8_t side, uint32_t kind, uint32_t index,
                          const toolkit::Modifiers& held, size_t click_count, std::optional<uint32_t> sticky_index);
  // A press without modifiers; on a row of a selection of several, the
  // selection waits for the release.
  void explorer_row_pressed(app::TabId tab, uint8_t side, uint32_t kind, uint32_t index, size_t click_count);
  void explorer_row_key_pressed(app::TabId tab, uint8_t side, uint32_t kind, uint32_t index, PressMode mode);
  // Applies a waiting press when released over its own row.
  void explorer_row_released(app::TabId tab, uint8_t side, uint32_t kind, uint32_t index);
  // Selects the row; a second click opens a folder in place, a file inline
  // or an archive as a folder.
  void explorer_row_clicked(app::TabId tab, uint8_t side, uint32_t kind, uint32_t index, size_t click_count);
  // Adds the row to the selection, deselecting nothing.
  void explorer_row_gesture(app::TabId tab, uint8_t side, uint32_t kind, uint32_t index);
  ExplorerPress explorer_press;
  // --- files opened inline (explorer/content_block.cpp, inline_sync.cpp) ---
  // Opens the file under its row, or closes it and tells the coordinator.
  void explorer_toggle_content(app::TabId tab, uint8_t side, uint32_t file);
  // The coordinator's latest publication copied into the side's open files,
  // before the rows are rebuilt; keeps the tab's find to the open files.
  void explorer_sync_inline_files(app::TabId tab, uint8_t side,
                                  const core::coordinator::explorer::ExplorerContentSnapshot* snapshot,
                                  std::optional<float> panel_width);
  // The part of an inline file that is in view, placed `top` into its row.
  toolkit::AnyElement explorer_content_block(app::TabId tab, uint8_t side, uint64_t row_key,
                                             const explorer_view::ContentFacts& facts, const ContentMetrics& layout,
                                             toolkit::Window& window, float top, float scroll_x);
  std::vector<toolkit::AnyElement> explorer_hex_rows(app::TabId tab, uint8_t side,
                                                     const explorer_view::ContentFacts& facts,
                                                     const ContentMetrics& layout, float gutter_width,
                                                     float scroll_x, float panel_left, toolkit::Window& window);
  toolkit::AnyElement explorer_image_block(app::TabId tab, uint8_t side, const explorer_view::ContentFacts& facts,
                                           const ContentMetrics& layout, toolkit::Window& window);
  void explorer_set_image_zoom(app::TabId tab, uint8_t side, core::model::FileId file,
                               view::image_view::ImageZoom zoom);
  // The editor's menu over an inline file of this panel, while it is open.
  std::optional<toolkit::AnyElement> leaf_menu_overlay(app::TabId tab, uint8_t side, toolkit::Window& window);
  // The pinned copies of the scope lines of the panel's inline files, last
  // to first so that the first is drawn on top.
  std::vector<toolkit::AnyElement> explorer_sticky_scope_row(app::TabId tab, uint8_t side,
                                                             const explorer_view::PanelWindow& win,
                                                             const ContentMetrics& layout, float scroll_x,
                                                             toolkit::Window& window);
  void explorer_row_right_clicked(app::TabId tab, uint8_t side, uint32_t kind, uint32_t index, toolkit::Point at);
  void explorer_space_right_clicked(app::TabId tab, uint8_t side, toolkit::Point at);
  // What the panel highlights as the drop target; none while nothing is
  // dragged, the target is another panel's or the drop would be refused.
  std::optional<DropMark> explorer_drop_mark(app::TabId tab, uint8_t side) const;
  // --- the panels' drag and drop listeners (explorer/drops.cpp) ---
  // The tree of a mounted panel with its row and outside-path listeners.
  toolkit::Div with_explorer_drop_listeners(toolkit::Div tree, app::TabId tab, uint8_t side);
  // A drag's pointer move seen by the tree of the side, wherever it is:
  // inside (right and bottom edges excluded) it targets the panel, outside
  // it clears this panel's target.
  void explorer_tree_drag_move(app::TabId tab, uint8_t side, toolkit::Point at, const toolkit::Bounds& tree,
                               const toolkit::Modifiers& held, toolkit::Window& window);
  // --- explorer drag (explorer/explorer_drag.cpp) ---
  // The row's drag starts: records it and gives the image under the pointer.
  ExplorerDragGhost explorer_drag_ghost(const ExplorerRowDrag& row, float grab_x, float grab_y);
  void explorer_drag_begin(const ExplorerRowDrag& row);
  // Files from another program over a panel of the tab, on every move.
  void explorer_drag_from_outside(app::TabId tab, std::vector<std::filesystem::path> paths);
  void explorer_drag_look_up(uint64_t ticket, std::optional<std::filesystem::path> source,
                             std::array<std::optional<std::filesystem::path>, 2> folders);
  // Each panel's current folder on the local disk, left then right.
  std::array<std::optional<std::filesystem::path>, 2> explorer_host_folders(app::TabId tab);
  // The files handed to the window system when the drag leaves the window.
  std::optional<std::vector<std::pair<std::filesystem::path, bool>>> explorer_drag_going_out();
  // --- explorer drop (explorer/explorer_drop.cpp) ---
  void explorer_drop_over(app::TabId tab, uint8_t side, DropOn on, const toolkit::Modifiers& held);
  void explorer_drop_edge_at(app::TabId tab, uint8_t side, float y, float top, float bottom);
  void explorer_drop_commit();
  // A drag is going on: the window's own, or files from another program.
  bool explorer_drag_active() const;
  // The row under the latest drag move, heard before its tree hears it.
  std::optional<DropRowHint> explorer_drop_row_hint;
  // The paths of the drag from another program, as its entry offered them.
  std::vector<std::filesystem::path> explorer_outside_paths;
  // --- the explorer's key table (explorer/keys.cpp) and the handlers it
  // calls that other parts own (traced stand-ins until they land) ---
  bool explorer_picker_keystroke(app::TabId tab, uint8_t side, const toolkit::Keystroke& k);
  // What an empty side shows by its mode: the root picker, the orientation
  // card or the history (explorer/orientation.cpp).
  toolkit::AnyElement explorer_empty_content(app::TabId tab, uint8_t side, toolkit::Window& window);

  // --- the root picker of an empty side (explorer/picker.cpp) ---
  // Volumes, recent folders and recent comparisons, built afresh.
  std::vector<PickerRow> explorer_picker_rows(toolkit::Window& window);
  // Highlights row `row` and scrolls it into view by the bounds the rows had
  // in the last painted frame.
  void explorer_picker_go(app::TabId tab, size_t side, const std::vector<PickerRow>& rows, size_t row,
                          toolkit::Window& window);
  void explorer_picker_pick(app::TabId tab, size_t side, const PickerTarget& target, toolkit::Window& window);
  toolkit::AnyElement explorer_root_picker(app::TabId tab, uint8_t side, toolkit::Window& window);
  // Reads the volumes in the background unless a read is under way; the
  // picker shows the new list, and matches owed highlights, once it lands.
  void explorer_picker_read_volumes();
  ExplorerPickerVolumes picker_volumes;
  // Drops the open type-to-find, as when a picker row is picked.
  void type_find_close();

  // --- the orientation card and the history of an empty side (explorer/orientation.cpp) ---
  void explorer_set_empty_mode(app::TabId tab, size_t side, EmptyPanelMode mode);
  // The card's "Open the right panel": the left panel's folder and place on
  // the right, or the right side's picker while the left has no panel.
  void explorer_orientation_open_right(app::TabId tab);
  toolkit::AnyElement orientation_card(app::TabId tab, uint8_t side, size_t index, const orientation::Card& card);
  toolkit::AnyElement explorer_orientation(app::TabId tab, uint8_t side, float window_width, toolkit::Window& window);
  toolkit::AnyElement explorer_history_panel(app::TabId tab, uint8_t side, toolkit::Window& window);
  // The button that opens the location-syntax popover; an empty label shows
  // only the info icon.
  toolkit::AnyElement path_hints_popover(toolkit::ElementId id, std::string label);
  std::optional<PathHintsOpen> path_hints_open;

  // --- the location bar (location_bar.cpp) ---
  void location_typed_changed(size_t side);
  void location_cancel(size_t side);
  void location_commit(size_t side);
  void route_location_event(size_t side, LocationInputEvent event);
  // The side's input text, trimmed.
  std::string location_typed(size_t side) const;
  // What a commit of the side takes: the highlighted suggestion, else the
  // typed text with a leading "~" expanded.
  std::string location_effective_typed(size_t side) const;
  void location_refuse(size_t side, const std::string& message);
  // Drops the edit and the location-bar toast; the next frame takes the
  // focus away after a commit.
  void location_end_edit(bool committed);
  // The path dialog for a new root of the side, files for a File mode.
  void location_change(app::TabId tab, size_t side, RootKind mode);
  // `resolved`: the link's context, resolved off the interface thread.
  void compare_location_set_side(app::TabId tab, size_t side, const std::filesystem::path& path,
                                 std::optional<app::SessionContext> resolved = std::nullopt);
  // Retargets, behind the unsaved-edits question when the tab alone holds
  // its edits.
  void request_retarget(app::TabId tab, const app::QuibraURI& link,
                        std::optional<app::SessionContext> resolved = std::nullopt);
  void location_explore(app::TabId tab, std::optional<std::filesystem::path> left,
                        std::optional<std::filesystem::path> right, bool new_tab);
  // Runs `check` on the background executor and hands its outcome to
  // `then` on the interface thread, unless the edit moved on meanwhile.
  void location_probe(app::TabId tab, size_t side, std::filesystem::path path,
                      std::function<LocationProbeOutcome(const std::filesystem::path&)> check,
                      LocationContinuation then);
  void compare_location_commit(app::TabId tab, size_t side, const std::filesystem::path& path,
                               const LocationProbeOutcome& outcome);
  // The kind of a root text as last read; queues a background read.
  RootKind root_kind(const std::string& text);
  RootFacts root_facts;
  std::uint64_t root_fact_reads = 0;
  // Runs on the background thread before each check (tests count and hold).
  std::function<void()> location_probe_hook;
  // The active tab's location row, when it has one; built every frame.
  std::optional<toolkit::AnyElement> render_location_bar(toolkit::Window& window);
  // --- the location menu (places/location_menu.cpp) ---
  // Reads the clipboard first; the menu opens in its answer, at `point`.
  void open_location_menu(location_menu::Request request, toolkit::Point point);
  void show_location_menu(const location_menu::Request& request, toolkit::Point point, bool clipboard_has_path);
  // The path the clipboard holds, or none; answers on the interface thread.
  void clipboard_path(std::function<void(std::optional<std::string>)> then);
  // Opens the side's panel folder in a new explorer tab after this one.
  void explorer_open_in_new_tab(app::TabId tab, size_t side);
  // --- the location suggestions (places/location_suggest.cpp) ---
  // The dropdown's rows for the edited side, from the listing and places in
  // hand; their paths become the edit's suggestions. Never reads the disk.
  std::vector<SuggestionRow> location_suggestions(std::string_view typed, const std::optional<std::string>& root,
                                                  const std::optional<std::string>& other_root, SuggestionTab tab);
  // Reads the volumes and recent folders in the background, once per edit.
  void location_gather_places();
  LocationSuggestSeams location_suggest_seams;
  // Runs on the background thread before each explorer root probe.
  std::function<void()> explorer_probe_hook;
  // The context of the pending retarget, resolved with its commit.
  std::optional<std::pair<app::QuibraURI, app::SessionContext>> pending_retarget_resolved;

  toolkit::Window& window() const { return *window_; }
  toolkit::WindowId window_id() const { return window_id_; }
  void set_window_id(toolkit::WindowId id) { window_id_ = id; }
  // Redraws the window if it is still open.
  void refresh();
  toolkit::WeakEntity<UiRoot> weak_self;

  // --- scroll areas and smooth scrolling ---
  // The platform's clock; every instant of scrolling is read from it.
  ScrollClock::time_point now() const;
  // The chrome a scrollable panel places over its content: a plain box's or
  // a list's handle, or the terminal's scroll state.
  toolkit::AnyElement scroll_chrome_with(const ScrollAreaId& id, toolkit::ScrollHandle handle,
                                         ScrollChromeOptions options);
  toolkit::AnyElement scroll_chrome_with(const ScrollAreaId& id, std::shared_ptr<TerminalScroll> handle,
                                         ScrollChromeOptions options);
  // The area's shared handle, so that its content and chrome scroll as one.
  toolkit::ScrollHandle scroll_handle(const ScrollAreaId& id);
  // Whether the pointer moved over the area since its content last moved.
  bool scroll_hover_live(const ScrollAreaId& id);
  // Moves the area by `delta` px at once and owes it a settle; false when
  // an inner area under the pointer takes it or nothing moved.
  bool scroll_area_follow(const ScrollAreaId& id, std::optional<toolkit::Point> pointer, double delta);
  // The held thumb at `pointer_y` along its track.
  void scroll_area_dragged(const ScrollAreaId& id, float pointer_y, float thumb, float track);
  // Starts the window's one pump when something eases and none runs.
  void ensure_smooth_scroll_pump();
  // One step of every eased scroll; false once none eases.
  bool smooth_scroll_tick(double dt);
  bool smooth_scroll_pump_running = false;
  // --- drop edge auto-scroll (explorer/drop_edge.cpp) ---
  // The edge zone of a panel a drag is in. `speed` says how deep: -1 at the
  // top edge, 1 at the bottom edge, near 0 at the zone's inner boundary.
  struct DropEdge {
    ScrollClock::time_point started;
    // The zone's last scrolling step; none before the first.
    std::optional<ScrollClock::time_point> last_tick;
    app::TabId tab;
    uint8_t side = 0;
    float speed = 0;
  };
  std::optional<DropEdge> explorer_drop_edge;
  // The scrolling task is alive; one per window.
  bool drop_edge_pump_running = false;
  // A step scrolled: the next frame replays the pointer.
  bool drop_edge_replay_owed = false;
  // A panel's vertical offset; none without the tab's state or the panel.
  std::optional<double> explorer_scroll_y(app::TabId tab, uint8_t side) const;
  void ensure_explorer_drop_edge_pump();
  // Called by the frame: an owed replay runs once the frame is laid out, so
  // the drop target under the resting pointer follows the rows.
  void explorer_drop_edge_replay(toolkit::Window& window);
  // An overview map held back by its rebuild interval asks for a frame once
  // the interval is over; one such wake at a time.
  bool map_wake_pending = false;
  // Filled in by the explorer view.
  std::shared_ptr<ExplorerScrolls> explorer_scrolls;
  void install_explorer_scrolls();

  // ===== state, by group =====
  app::AppState state;

  toolkit::Entity<AppShell> shell;
  app::settings_store::SettingsStore settings;
  std::shared_ptr<app::LayoutStore> layout;
  std::shared_ptr<ActionDispatcher> dispatcher;
  std::shared_ptr<KeyBindingOverrides> key_bindings;
  std::shared_ptr<CommandHistoryStore> command_history;

  // The palette's command state comes with the palette.
  toolkit::TextInput palette_query;
  toolkit::TextInput find_input;
  toolkit::TextInput replace_input;
  std::array<toolkit::TextInput, 2> location_inputs;
  toolkit::TextInput log_filter;

  WorkbenchState workbench;
  TerminalUiState terminal_ui;
  DebugUiState debug_ui;

  std::map<app::TabId, CompareTabState> compare_tabs;
  std::map<app::TabId, ExplorerTabState> explorer_tabs;
  // Recorded panels waiting for their tab's first frame.
  std::map<app::TabId, PendingExplorerRestore> pending_explorer_restores;
  std::map<app::TabId, RepositoryTabState> repository_tabs;
  // --- repository tabs (repository/) ---
  // Wishes of repository tabs not drawn yet: taken when the state is made.
  std::map<app::TabId, RepositoryRestoreBits> repository_restore_bits;
  std::uint64_t repository_generation_counter = 0;
  bool fetch_ticker_started = false;
  bool age_ticker_started = false;
  RepoHeads repository_heads;
  // Runs on the background thread before each read of a repository tab,
  // with the read's name (tests count and hold).
  std::function<void(std::string_view)> repository_read_hook;
  void install_repository_heads();
  void ensure_repository_tab(app::TabId tab, const std::filesystem::path& path,
                             const std::optional<std::string>& select);
  void repository_opened(app::TabId tab, std::uint64_t generation,
                         base::IoResult<std::shared_ptr<const core::repo::Repository>> opened);
  // The active repository tab's element, with its per-frame upkeep
  // (repository/repository_view.cpp).
  toolkit::AnyElement repository_view(const app::RepositoryContext& context, toolkit::Window& window);
  void ensure_repository_filter_input(app::TabId tab, toolkit::Window& window);
  // A stored detail height becomes a fraction once the area is measured.
  void repository_detail_fraction_once();
  toolkit::AnyElement repository_history_row(app::TabId tab, std::size_t position,
                                             const RepositoryRowGeometry& geometry, toolkit::Window& window);
  // The refs tree (repository/repository_tree.cpp): one row of its list,
  // the cursor's moves and a row's activation; the history's name chips.
  toolkit::AnyElement repository_tree_row(app::TabId tab, std::size_t index, float row_height, float pan,
                                          float right_inset);
  // The list's items: the rows, then a spacer of row height.
  std::vector<toolkit::AnyElement> repository_tree_items(app::TabId tab, std::size_t begin, std::size_t end,
                                                         float row_height, float pan, float right_inset);
  bool repository_tree_go(app::TabId tab, std::size_t index, bool extend, bool select);
  void repository_tree_activate(app::TabId tab, std::size_t index, bool extend);
  toolkit::AnyElement repository_chip(const view::repo::Chip& chip, toolkit::Rgba background, std::uint8_t emphasis,
                                      const RepositoryChipClicks& clicks = RepositoryChipClicks{});
  // The name the history's focus narrows to; empty without one.
  std::string panel_focus_name(app::TabId tab) const;
  // The selection moved in the tree or the history: the detail pane reads
  // it, the follower follows it.
  void repository_selection_moved(app::TabId tab);
  // The history list scrolled to centre a shown position.
  void repository_history_centre(app::TabId tab, std::size_t position);
  // The git action menus (repository/repository_menus.cpp): the target of
  // a tree row, of a chip's part (0 the chip, 1 its remote names) or of a
  // history row, with its application rows; none where there is no target.
  std::optional<RepoMenuTarget> repository_tree_target(app::TabId tab, std::size_t index);
  std::optional<RepoMenuTarget> repository_chip_target(app::TabId tab, std::size_t row, std::size_t chip,
                                                       std::uint8_t part);
  std::optional<RepoMenuTarget> repository_history_target(app::TabId tab, std::size_t row);
  std::vector<RepoAppItem> repository_app_items_for(app::TabId tab, const view::repo_compose::Target& target,
                                                    const std::optional<view::repo::RowId>& row);
  // The menu in the window's one menu slot, replacing what it held.
  void repository_open_menu(app::TabId tab, const view::repo_compose::Target& target, std::vector<RepoAppItem> items,
                            toolkit::Point at);
  void repository_app_act(app::TabId tab, const AppActKind& kind);
  // A chosen menu row: run or only typed, as the click and the setting say.
  void repository_choose_item(app::TabId tab, const view::repo_compose::ComposeItem& item, toolkit::Modifiers held);
  // Types or runs an item that needs nothing more, in a terminal fit for it.
  void repository_compose(app::TabId tab, const view::repo_compose::ComposeItem& item, bool run);
  // The dialog that asks for a new name or a message, and its answer.
  void repository_open_name_dialog(app::TabId tab, const view::repo_compose::ComposeItem& item, bool run);
  void repository_name_value(const name_prompts::RepoNamePrompt& prompt, std::string value);
  std::optional<RepoNameItem> repository_name_item;
  // Repository folders with an in-app git run under way.
  std::set<std::filesystem::path> git_runs;
  void refresh_repositories_holding(const std::filesystem::path& path);
  void repository_tree_delete_menu(app::TabId tab, std::size_t index, toolkit::Point at);
  // The name-column pans (repository/repository_pan_glue.cpp): column 0
  // the refs tree, 1 the history.
  toolkit::AnyElement repository_pan_catcher(app::TabId tab, std::uint8_t column, float line_height);
  void repository_scrolled_x(app::TabId tab, std::uint8_t column, float amount);
  repository_pan::TreeRowMetrics repository_tree_metrics(toolkit::Window& window);
  repository_pan::HistoryRowMetrics repository_history_metrics(toolkit::Window& window);
  std::uint64_t repository_inputs_hash(toolkit::Window& window);
  // Keeps both width caches; the widest tree row and history subject column.
  std::pair<float, float> repository_widths(app::TabId tab, toolkit::Window& window);
  // Rows measured so far: tree, history (tests count them).
  std::array<std::uint64_t, 2> repository_rows_measured{};
  // The commit hover card, the clock and the history's cursor moves
  // (repository/repository_clock.cpp).
  void ensure_age_ticker(toolkit::Window& window);
  // Wall-clock time for the age ticker (tests set their own).
  std::function<std::chrono::system_clock::time_point()> wall_clock = [] { return std::chrono::system_clock::now(); };
  // Frames the ticker asked for (tests count them).
  std::uint64_t age_ticks = 0;
  // The repository path whose fetch log card is open (frame/
  // fetch_log_dialog.cpp); the runs are the shell's, shared by the windows.
  std::optional<std::filesystem::path> fetch_log_for;
  void repository_open_fetch_log(app::TabId tab);
  void close_fetch_log();
  toolkit::AnyElement fetch_log_dialog(toolkit::Window& window);
  bool repository_history_go(app::TabId tab, std::size_t position, bool extend);
  void repository_location_commit(size_t side, const std::filesystem::path& path,
                                  const LocationProbeOutcome& outcome);
  // The hover card's message, read off the interface thread: what arrived
  // for which commit, and the commit whose read runs.
  std::optional<std::pair<core::repo::ObjectId, std::string>> repository_hover_message;
  std::optional<core::repo::ObjectId> repository_hover_reading;
  toolkit::AnyElement repository_commit_hover(const core::repo::CommitInfo& commit,
                                              std::shared_ptr<const core::repo::Repository> repository,
                                              toolkit::Window& window);
  toolkit::AnyElement repository_detail(app::TabId tab, float height, float files_width);
  // The open type-to-find's card for a list, placed over it by the list's
  // view; nothing unless it searches that list.
  std::optional<toolkit::AnyElement> type_find_popup(app::TabId tab, FindTarget target, std::uint8_t side);
  // Opens the selection's comparison as a compare tab; false when it
  // compares nothing.
  bool repository_open_in_new_tab(app::TabId tab);
  // --- the detail pane's files (repository/repository_files.cpp) ---
  // A press on file row `index` of the detail pane; `twice` for the second
  // press of a click sequence, which brings the follower forward.
  void repository_file_clicked(app::TabId tab, std::size_t index, bool twice);
  std::optional<FileSides> repository_file_target(app::TabId tab, const DetailFile& file) const;
  // The git-action menu of a changed file.
  void repository_file_menu(app::TabId tab, const std::filesystem::path& worktree, const std::string& path,
                            bool staged, const std::string& status, toolkit::Point at);
  // --- the jumps between tabs and repositories (repository/repository_jump.cpp) ---
  // The work trees the tab's sides lie in, left first; cached per tab while
  // its two location texts stay.
  std::vector<RepositoryTarget> repository_targets(app::TabId tab);
  std::map<app::TabId, JumpTargets> jump_targets;
  // From a follower to its repository tab, else to the sides' repository,
  // or a menu of the two.
  void show_in_repository(app::TabId tab);
  std::string repository_jump_detail(app::TabId tab);
  TerminalTargets repository_terminal_targets(app::TabId tab) const;
  void repository_open_row_menu(app::TabId tab, std::size_t index, toolkit::Point at);
  // Opens the tab of the work tree the folder lies in; a failure is a notice.
  void open_repository_at(const std::filesystem::path& path, const std::optional<std::string>& select);
  void repository_queue_select(app::TabId tab, std::string text);
  void repository_apply_pending_select(app::TabId tab, std::string text);
  // Whether the history's walk must start again.
  bool repository_apply_select(app::TabId tab, std::string text);
  bool repository_select_resolved(app::TabId tab, const std::string& name, const core::repo::ObjectId& id,
                                  bool focus);
  std::expected<app::TabId, std::string> open_repository_with_restore(const std::filesystem::path& path,
                                                                     const std::optional<std::string>& select,
                                                                     RepositoryRestoreBits bits);
  app::workbench_restore::TabRestore repository_tab_restore(app::TabId tab) const;
  static std::optional<RepositoryTarget> repository_target_of_side(std::string_view text);
  std::map<app::TabId, std::string> repository_caption_summaries() const;
  toolkit::AnyElement git_chip(toolkit::ElementId id, std::string branch, std::filesystem::path folder,
                               float text_size);
  // The background jobs (repository/repository_jobs.cpp).
  void repository_refresh(app::TabId tab);
  void repository_refresh_refs(app::TabId tab);
  void repository_names_arrived(app::TabId tab, std::uint64_t generation,
                                std::expected<RepositoryNamesReading, std::string> reading);
  void repository_status_job(app::TabId tab, std::uint64_t generation, std::filesystem::path path);
  void repository_standings_job(app::TabId tab, std::uint64_t generation);
  void repository_update_detail(app::TabId tab);
  void repository_restart_walker(app::TabId tab);
  void repository_wake(app::TabId tab, std::uint64_t generation);
  void repository_request_more_if_needed(app::TabId tab);
  void repository_take_row(app::TabId tab, const view::repo::RowId& row);
  // The watches that keep a tab current (repository/repository_tree_watch.cpp):
  // the git folder's, with its 100 ms delay, and one per work tree, with a
  // 300 ms delay and a 3 s re-read of what they cannot cover.
  void repository_install_watch(app::TabId tab);
  // One wake-up of the git-folder watch; one delay runs at a time.
  void repository_git_changed(app::TabId tab, std::uint64_t generation);
  void repository_fs_event(app::TabId tab, std::uint64_t generation);
  void repository_sync_tree_watches(app::TabId tab, std::uint64_t generation,
                                    const std::vector<std::filesystem::path>& paths);
  void repository_place_tree_watch(app::TabId tab, std::uint64_t generation, const std::filesystem::path& path);
  // One wake-up of a work tree's watch; one delay per work tree runs at a time.
  void repository_tree_changed(app::TabId tab, std::uint64_t generation, const std::filesystem::path& path);
  void repository_tree_event(app::TabId tab, std::uint64_t generation, const std::filesystem::path& path);
  void repository_arm_tree_poll(app::TabId tab, std::uint64_t generation);
  // The git action runner (repository/repository_compose.cpp): composed
  // lines typed into the bottom panel's terminals and followed to their end.
  RepositoryCommands repository_commands;
  void repository_write_line(app::TabId tab, size_t terminal, const view::repo_compose::ComposeItem& item, bool run,
                             const std::filesystem::path& folder);
  // As above; `fresh` when the terminal was opened for this line.
  void repository_type_line(app::TabId tab, size_t terminal, const view::repo_compose::ComposeItem& item, bool run,
                            const std::filesystem::path& folder, bool fresh);
  void repository_poll_commands();
  // An outcome the shell of terminal `terminal`, session `session`, reported.
  void repository_command_finished(size_t terminal, uint64_t session, const terminal::CommandOutcome& outcome);
  void repository_report_result(const std::filesystem::path& folder, const RunningCommand& running,
                                const std::optional<std::string>& error, bool known = true);
  std::optional<RunningCommand> repository_running_for(app::TabId tab) const;
  // The series runner (repository/repository_series.cpp), by work-tree key.
  // A refused start answers what still runs.
  std::expected<void, std::string> repository_series_start(app::TabId tab,
                                                           std::vector<view::repository_delete::PlanLine> plan);
  void repository_series_advance(const std::filesystem::path& path);
  void repository_series_stop(const std::filesystem::path& path);
  void repository_series_continue(const std::filesystem::path& path);
  bool repository_series_can_continue(const std::filesystem::path& path) const;
  void repository_series_dismiss(const std::filesystem::path& path);
  // The index of the series' terminal tab while it has a session.
  std::optional<size_t> repository_series_terminal(const std::filesystem::path& path) const;
  void repository_series_poll();
  // Ended series go, but for the one the started clean-up shows.
  void repository_series_forget_ended();
  // A series line typed: none without a series, else whether the series
  // had its terminal already.
  std::optional<bool> repository_series_typed(const std::filesystem::path& key, size_t terminal, bool run,
                                              uint64_t input_count);
  // A line ended in the work tree: whether a series took it.
  bool repository_series_line_ended(const std::filesystem::path& key, const RunningCommand& running,
                                    const std::optional<std::string>& error, LineResult result);
  // What still runs in the work tree that keeps a new line or series from
  // starting there: the running line's text, or "an earlier series".
  std::optional<std::string> repository_still_running(const std::filesystem::path& path) const;
  // The terminal tab a line for the tab's repository goes to now, if one
  // exists; `run` when the line is entered, not only typed.
  std::optional<size_t> repository_free_terminal(app::TabId tab, bool run) const;
  // The work tree of the window's started clean-up: its ended series stays
  // until the clean-up's poll takes it.
  std::optional<std::filesystem::path> repository_delete_owner() const;
  void repository_terminal_tab_moved(size_t from, size_t to);
  // Each completed refs read of the tab: the clean-up's re-open waits for it.
  void repository_cleanup_fetch_over(app::TabId tab);
  // --- the clean-up's opening, facts and lost-work count (repository/repository_delete.cpp) ---
  std::optional<RepoDeleteDialog> repository_delete_dialog;
  std::uint64_t repository_delete_generation = 0;
  std::optional<RepoDeleteRequest> repository_delete_request;
  RepoDeleteReload repository_delete_reload = RepoDeleteReload::None;
  // Runs on the background thread before each facts read ("facts") and
  // lost-work count ("count"), with its name (tests count and hold).
  std::function<void(std::string_view)> repository_delete_hook;
  void repository_open_delete_dialog(app::TabId tab, view::repository_delete::DeleteEntry entry,
                                     std::optional<view::repository_delete::Ticks> restore);
  // Refreshes the tab and re-opens once the refreshed refs have been read.
  void repository_delete_reopen_after_refresh(app::TabId tab, view::repository_delete::DeleteEntry entry,
                                              std::optional<view::repository_delete::Ticks> restore);
  void repository_delete_facts_arrived(std::uint64_t generation, bool stash_first,
                                       std::optional<view::repository_delete::DeleteFacts> facts);
  void repository_delete_filter_changed(const std::string& text);
  void repository_delete_fetch();
  // The open request first, then the reload; after the poll, each frame.
  void repository_delete_apply_requests();
  void repository_delete_count_lost();
  // Follows a started clean-up's series: ends the clean-up with one notice
  // once it is over, then sweeps the ended series no clean-up owns.
  void repository_delete_poll();
  // --- the clean-up's start, Back, Cancel and Continue (repository/repository_delete_start.cpp) ---
  // `run`: whether the remote deletion is entered rather than left at the
  // prompt. Every check comes before the first effect.
  void repository_delete_start(bool run);
  // The Delete button: Ctrl or the platform key held turns the
  // `click_runs` setting around.
  void repository_delete_click(toolkit::Modifiers held);
  void repository_delete_back();
  void repository_delete_continue(const std::filesystem::path& path);
  // The kind of shell the clean-up's lines would be typed into now.
  terminal::ShellKind repository_delete_shell_kind() const;
  // Drops the record and what it showed.
  void repository_delete_close();
  // --- the clean-up's tick boxes and name lines (repository/repository_delete_lines.cpp) ---
  toolkit::AnyElement repository_delete_tick(view::repository_delete::TickState state, bool enabled);
  toolkit::AnyElement repository_delete_name_line(const view::repository_delete::DeleteRow& row, std::size_t index,
                                                  NameLineKind kind);
  // A press on a worktree line's "and" group: ticks or unticks its branch.
  void repository_delete_and_pressed(const std::string& branch);
  // --- the clean-up's name column (repository/repository_delete_names.cpp) ---
  // The card's width probe; the widest name is measured here, once per
  // model, scale and faces.
  toolkit::AnyElement repository_delete_width_measure(toolkit::WeakEntity<UiRoot> root,
                                                      const view::repository_delete::DeleteDialog& dialog, float scale);
  // The row list with the overflow sum after it; takes the list's place.
  toolkit::AnyElement repository_delete_names_summed(toolkit::AnyElement list, std::shared_ptr<Measures> measures);
  toolkit::AnyElement repository_delete_names_catcher(std::shared_ptr<toolkit::ScrollLatch> latch, float scale);
  // The name cell of displayed row `index`, whose indent is `indent` units.
  toolkit::AnyElement repository_delete_name_cell(const view::repository_delete::DeleteRow& row, std::size_t index,
                                                  float indent);
  void repository_delete_names_panned(float amount);
  void repository_delete_name_hovered(std::size_t index, bool inside);
  // Texts measured for the name column's widest name (tests and benches).
  std::uint64_t repository_delete_texts_measured = 0;
  // --- the clean-up dialog and its rows (repository/repository_delete_dialog.cpp, _rows.cpp) ---
  // The dialog or the run card on a dimmed backdrop, or the panel; none
  // without a record.
  toolkit::AnyElement repo_delete_dialog_element(toolkit::Window& window);
  void repository_delete_dialog_body(toolkit::Div& card);
  // The displayed rows [begin, end) as the list draws them.
  std::vector<toolkit::AnyElement> repository_delete_rows_in(std::size_t begin, std::size_t end);
  toolkit::AnyElement preset_button(toolkit::ElementId id, std::string label,
                                    void (view::repository_delete::DeleteDialog::*preset)());
  toolkit::AnyElement option_row(std::string label, bool ticked,
                                 void (view::repository_delete::DeleteDialog::*setter)(bool), toolkit::ElementId id,
                                 std::string probe);
  // Every editing listener of the dialog: nothing without a record or once
  // started; else the operation on the model, a new lost-work count and a
  // redraw.
  void repository_delete_edit(const std::function<void(view::repository_delete::DeleteDialog&)>& operation);
  // Whether the window's series map holds a series for the folder.
  bool repository_delete_series_registered(const std::filesystem::path& folder) const;
  // The blocks below the row list (repository/repository_delete_footer.cpp),
  // from this frame's summary and plan; the header's fetch age, none
  // without a remote or a tab.
  void repository_delete_footer(toolkit::Div& card, const view::repository_delete::DeleteSummary& summary,
                                const std::vector<view::repository_delete::PlanLine>& plan);
  std::optional<toolkit::AnyElement> repository_delete_fetch_age();
  // The run card and the panel it shrinks to, with the pieces they share
  // (repository/repository_delete_run.cpp).
  void repository_delete_run_card(toolkit::Div& card);
  toolkit::AnyElement repository_delete_panel();
  view::repository_delete::RunFacts repository_delete_facts(const RepoSeriesRun& run,
                                                            const std::filesystem::path& path) const;
  view::repository_delete::RunRecord repository_delete_run_record() const;
  toolkit::AnyElement repository_delete_mark(bool stuck, view::repository_series::SeriesState state);
  toolkit::AnyElement repository_delete_progress(const view::repository_delete::RunFacts& facts);
  toolkit::AnyElement repository_delete_stop_button(const std::filesystem::path& path, bool stuck,
                                                    view::repository_series::SeriesState state);
  toolkit::AnyElement repository_delete_continue_button(const std::filesystem::path& path,
                                                        const view::repository_delete::RunFacts& facts);
  // Back (while the repository tab is there) and Close.
  std::vector<toolkit::AnyElement> repository_delete_over_buttons();
  void repository_delete_show_terminal();
  void repository_delete_minimise();
  void repository_delete_expand();
  // Fetching on request and on the keep-fetching schedule (repository/
  // repository_fetch.cpp): one run per repository in the whole process.
  void repository_fetch_now(app::TabId tab, bool manual);
  void repository_fetch_with(const std::filesystem::path& key, const std::filesystem::path& path,
                             const std::filesystem::path& git, base::CancellationToken token, bool manual);
  void repository_fetch_done(const std::filesystem::path& key, const std::filesystem::path& path,
                             core::repo::FetchOutcome outcome, bool manual);
  void ensure_fetch_ticker();
  void repository_fetch_tick();
  // The key of the tab's fetch state: its repository's common git folder,
  // the tab's own path before the repository is open.
  std::optional<std::filesystem::path> repository_fetch_key(app::TabId tab) const;
  // The shared fetch state of the tab's repository; none without one yet.
  const RepoFetchState* repository_fetch_state(app::TabId tab) const;
  // The deadline of one fetch run (tests shorten it).
  std::chrono::milliseconds fetch_deadline{std::chrono::seconds(120)};
  void repository_history_clicked(app::TabId tab, std::size_t index, toolkit::Modifiers modifiers);
  void repository_find_reveal(app::TabId tab, std::size_t index);
  // The tab's keys and its refs filter (repository/repository_keys.cpp).
  bool repository_keys_switch_list(app::TabId tab);
  bool repository_keys_history(app::TabId tab, const std::string& key, const toolkit::Modifiers& m);
  void repository_set_filter(app::TabId tab, view::repo::HistoryFilter filter);
  void repository_subscribe_filter_input(app::TabId tab);
  void repository_filter_enter(app::TabId tab);
  // Find in the history (repository/repository_find.cpp); toggle 0 is match
  // case, 1 regular expression, 2 matches only.
  void ensure_repository_find_input(app::TabId tab, toolkit::Window& window);
  void repository_find_sync_query(app::TabId tab);
  void repository_find_close();
  void repository_find_toggle(app::TabId tab, std::uint8_t which);
  toolkit::AnyElement repository_find_bar(app::TabId tab);
  std::map<app::TabId, SettingsTabState> settings_tabs;
  std::set<app::TabId> restored_tabs;
  // Tabs whose folders are being checked or were not all found.
  std::map<app::TabId, TabRoots> root_marks;
  std::shared_ptr<app::root_check::Prober> root_prober = app::root_check::disk_prober();
  std::chrono::milliseconds root_probe_limit = kRootProbeLimit;
  std::uint64_t root_checks = 0;
  // Checks whose answer came back, used or dropped (tests).
  std::uint64_t root_answers = 0;
  // Follower tabs' deferred links, applied when they are next drawn.
  std::map<app::TabId, app::QuibraURI> pending_retargets;
  // Whether the find bar shows its replace row; its owner sets it.
  bool find_replace_row = false;
  // Items named before their view could show them, by the compare tab that
  // shows them; each is tried once per frame.
  std::map<app::TabId, RepositoryReveal> repository_reveals;
  std::map<app::TabId, PendingCarry> pending_carries;
  std::map<app::TabId, NewEntry> new_entries;
  std::optional<ExplorerNewEntry> explorer_new_entry;
  // Remembered views of tabs not drawn yet; a tab's state takes its own.
  std::map<app::TabId, StageRestore> pending_restores;
  // Tabs whose link goes into the history once their session is spawned.
  std::set<app::TabId> tabs_to_record;
  // Commands that did not fit their session's queue; sent at the next frame.
  std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();
  // The session ids reported to other processes for this window's tabs.
  std::map<app::TabId, SessionId> session_ids;

  std::optional<LocationEdit> location_edit;
  // Set when a location was committed: the next frame takes the focus away.
  bool location_committed = false;
  // A follow-up frame the location-edit catcher asked for.
  bool location_follow_up = false;
  // Where a drag over an explorer panel would drop, and the drag itself,
  // kept after it ended until the next one.
  std::optional<ExplorerDropTarget> explorer_drop_target;
  std::optional<ExplorerDrag> explorer_drag;
  uint64_t drag_tickets = 0;
  ExplorerDragGhost explorer_ghost;
  // Tests only: answers volume look-ups in place of the disk.
  std::function<std::optional<core::vfs::VolumeId>(const std::filesystem::path&)> drag_volume_probe;
  // Set by the new-window command; the frame opens the window after the
  // update.
  bool new_window_requested = false;
  bool files_dragged_over = false;
  // The explorer location field outside files are dragged over, if any.
  std::optional<size_t> location_drop_over;
  std::optional<size_t> location_drop_seen;

  // Requests for the frame routine.
  std::optional<QueuedMenuCommand> queued_menu_command;
  // File requests of commands, one-shot: taken when read, whatever the
  // outcome.
  bool save_requested = false;
  bool save_all_requested = false;
  bool discard_all_requested = false;
  bool undo_replace_all_requested = false;
  bool undo_file_operation_requested = false;
  bool refresh_requested = false;
  bool explorer_relist_requested = false;
  bool swap_requested = false;
  // For the active session: 0 stop move detection, 1 check the remaining
  // files, 2 score the remaining pairs; 255 nothing.
  uint8_t move_detection_request = 255;
  // The active tab the frame saw last, and the window's find text, which
  // takes the find text of a compare tab made active.
  std::optional<app::TabId> seen_active_tab;
  std::string find_text;
  // The editor menu item that the last key a view took stands for: the
  // menu's own action for it is dropped once.
  std::optional<std::string> skip_once_menu_command;
  bool transfer_quit_asked = false;
  std::vector<Notice> pending_notices;

  // Tab requests, one-shot; the second frame group takes them.
  std::optional<app::TabId> tab_close_request;
  std::optional<app::TabId> detach_request;
  bool reopen_closed_requested = false;
  bool close_all_requested = false;
  bool tab_menu_requested = false;
  std::shared_ptr<TabLayout> tab_layout = std::make_shared<TabLayout>();
  // The tabs that did not fit the strip in the last frame.
  std::vector<std::pair<app::TabId, std::string>> tab_overflow;
  // The side list's scroll, its height and the tab it last scrolled to.
  toolkit::ScrollHandle side_list_scroll;
  std::optional<float> side_list_height;
  std::optional<app::TabId> side_list_revealed;
  // The tab list as the previous frame's tab step saw it.
  std::vector<app::Tab> previous_tabs;
  uint64_t previous_tabs_revision = 0;
  // This frame's tab model; captions are made anew each frame from the
  // cached caption inputs.
  TabFrame tab_frame_now;
  TabLabels tab_labels;
  // The dragged tab drawn as a picture, with its size, while its slot shows.
  std::optional<std::pair<toolkit::AnyElement, toolkit::Size>> drag_image;
  // Tabs handed to another window since the last frame.
  std::set<app::TabId> moved_away_tabs;
  std::optional<app::TabId> root_checked_tab;

  // The unsaved-edits questions: a tab whose close waits for an answer, a
  // tab about to show another link, and tabs closed together.
  std::optional<app::TabId> close_tab_request;
  std::optional<std::pair<app::TabId, app::QuibraURI>> pending_retarget;
  // A compare tab whose model holds a new session while the bound one has
  // unsaved edits: the rebind waits for the answer.
  std::optional<app::TabId> rebind_question;
  std::optional<std::vector<app::TabId>> bulk_close;
  // Once the bulk close question's tabs are gone, the window closes too.
  bool bulk_close_closes_window = false;
  // The question was asked by a quit: once answered (but Cancel) the quit
  // starts again, so that the next window asks.
  bool bulk_close_continues_quit = false;
  std::optional<UnsavedFiles> pending_discard;
  // Files an explicit save held back because they changed on disk while
  // they had unsaved edits, and what that save was to do once done: close
  // its tab, or carry out the tab's change of comparison.
  struct ConflictQuestion {
    std::vector<EditorFocus> files;
    std::optional<app::TabId> then_close;
    std::optional<app::QuibraURI> retarget;
  };
  std::optional<ConflictQuestion> pending_conflict;
  std::optional<UnsavedFiles> pending_unsaved_drag;
  std::array<std::optional<toolkit::PopupMenu>, kPopupMenuSlots> popup_menus;
  // Where the tab overflow list opened; none while it is closed.
  std::optional<toolkit::Point> tab_overflow_anchor;
  // Whether the open list is the pin area's.
  bool tab_overflow_pins = false;
  EditingSlot editing;
  ExplorerEntriesSlot explorer_entries;
  TerminalSlot terminals;
  // Hears what the seams of unbuilt owners were asked, in order (tests).
  std::function<void(std::string)> seam_trace;

  std::vector<toolkit::Subscription> observers;
  // The placement as the last bounds change recorded it.
  std::optional<WindowGeometry> geometry;

  std::shared_ptr<toolkit::ScrollLatch> scroll_latch = std::make_shared<toolkit::ScrollLatch>();
  toolkit::FocusHandle editor_focus;
  std::shared_ptr<PointerExitCell> pointer_exit_cell = std::make_shared<PointerExitCell>();
  // --- the title bar and its menus ---
  std::shared_ptr<MenuBarWidth> menu_bar_width = std::make_shared<MenuBarWidth>();
  // Between a left press on a move gap and its release or first move.
  bool window_move_armed = false;
  // The open in-window menu, its popup and the token its dismiss handler
  // checks; all three set and cleared together.
  std::optional<MenuKey> menu_bar_open;
  std::optional<toolkit::PopupMenu> menu_bar_popup;
  std::shared_ptr<bool> menu_bar_dismiss;
  // The pinned tabs the title bar could not show, in hidden order.
  std::vector<std::pair<app::TabId, std::string>> pinned_overflow;
  // The status bar's top edge in window coordinates, as the last frame
  // placed it.
  std::shared_ptr<std::optional<float>> status_bar_edge = std::make_shared<std::optional<float>>();
  std::map<app::TabId, StatusSummary> status_summaries;
  FpsMeter fps_meter;
  std::chrono::steady_clock::time_point created = std::chrono::steady_clock::now();
  AdaptiveZoomReading adaptive_zoom;
  // Counts resizes; a settle timer whose count is stale does nothing.
  uint64_t adaptive_generation = 0;
  // Measurements taken, for tests.
  uint64_t adaptive_measurements = 0;
  float base_text_size = 0;
  float base_mono_size = 0;
  // The display's device pixels per logical pixel, as the last frame read
  // it; 0 before the first frame.
  float scale_factor = 0;
  // The window's shaped lines, shared by its text measures.
  std::shared_ptr<ShapedLineCache> shaped_lines;

  // --- kept by the frame's upkeep ---
  // The window's own scroll areas; the frame's upkeep sweeps them.
  ScrollAreasCell scroll_areas;
  // Set by the text input when text was typed; cleared at every frame.
  std::shared_ptr<bool> typed_text = std::make_shared<bool>(false);
  EditorState editor;
  std::optional<ExplorerContentMenu> explorer_content_menu;
  // The compare tab the live editor belongs to.
  std::optional<app::TabId> parked_editor_tab;
  // What the editor edited at the end of the last frame.
  std::optional<EditorFocus> last_edit_focus;
  // Files that lost the editor's focus, waiting for their auto-save.
  std::vector<EditorFocus> auto_save_queue;
  bool fps_detail = false;
  SizeTracker size_tracker;
  std::function<SizeTracker::Clock::time_point()> clock = SizeTracker::Clock::now;
  // Sees every auto-save the frame hands on (tests).
  std::function<void(const std::vector<EditorFocus>& files, bool close_after)> auto_save_trace;

  bool frame_rate_overlay = false;
  // The keyboard owner as this frame found it.
  KeyboardOwnerRecord keyboard_owner_seen;
  OpenDialogs dialogs;
  OpenPanels panels;
  // Focused while a dialog is shown.
  toolkit::FocusHandle dialog_focus;
  toolkit::FocusHandle theme_picker_focus;
  // The feedback dialog's message and e-mail address.
  std::array<toolkit::TextInput, 2> feedback_inputs;
  static constexpr size_t kFeedbackMessage = 0, kFeedbackEmail = 1;
  // The caret's blink: its epoch (a newer one stops an older timer) and phase.
  uint64_t blink_epoch = 0;
  bool caret_visible = true;

  // --- the compare editor: state and edit transport (editor_state.cpp) ---
  // The content the focus edits: the snapshot's entry of its file, while the
  // session is ready and the file's pair is open; an explorer tab's inline
  // file.
  std::optional<core::content::ContentSnapshot> focused_content(const EditorFocus& focus) const;
  std::optional<core::model::FileAlignId> focus_pair(const EditorFocus& focus) const;
  // Computes the command's edits and sends them; true when they went out.
  // A command without edits only moves the carets.
  bool editor_edit(const EditorFocus& focus, const core::content::ContentSnapshot& content,
                   const view::text_cursor::command::EditCommand& command);
  // An outcome computed already, sent as editor_edit sends its own.
  bool editor_send_outcome(const EditorFocus& focus, const core::content::ContentSnapshot& content,
                           view::text_cursor::command::EditOutcome out);
  void send_history(const EditorFocus& focus, bool redo);
  // Whether keys must wait for the last edit's publication; clears a wait
  // that was answered or lapsed.
  bool editor_awaiting_publish(const EditorFocus& focus);
  // Whether a frame now would only draw the text an edit in flight is about
  // to replace. The window then draws at the edit's publication (its wake
  // redraws), at a refusal or a stop (the answer's), or after a short hold.
  bool frame_waits_for_edit();
  // The edit (by when it was sent) whose hold has its closing redraw set.
  std::optional<ScrollClock::time_point> frame_hold_timed;
  // The frame's first editor steps: queued keys dropped without a focus,
  // else fed again once nothing is awaited; then the undo's carets.
  void replay_queued_keys();
  void settle_awaiting_history();
  // Leaves edit mode and selects the caret's line as a content row.
  void exit_edit_mode_to_focus(const EditorFocus& focus);
  // Resets the editor, or, while keys wait, once they are applied.
  void leave_edit_mode();
  // The sessions that were told once that they refused an edit.
  std::vector<std::weak_ptr<SessionHandle>> refused_edit_told;
  // The snapshot pieces a keystroke reads, without the dirty set.
  std::optional<ReadyCompare> editor_ready(app::TabId tab) const;

  // --- the compare editor: carets by pointer, motion, reveal (editor_input.cpp) ---
  struct EditorHit {
    EditorFocus focus;
    view::text_cursor::Point point;
    bool operator==(const EditorHit&) const = default;
  };
  // The text position under the pointer in the focused file (drags).
  std::optional<view::text_cursor::Point> editor_hit_at(toolkit::Point at) const;
  // The hit under x within one display row of a pair (presses).
  std::optional<EditorHit> editor_hit_in_row(app::TabId tab, core::model::FileAlignId pair,
                                             const view::pair_view::PairRow& row, const ReadyCompare& ready,
                                             float x) const;
  uint32_t editor_column_in_slot(std::string_view text, uint32_t start_column, float x) const;
  void editor_place_cursor(const EditorFocus& focus, view::text_cursor::Point p, bool extend);
  void editor_select_word(const EditorFocus& focus, view::text_cursor::Point p);
  void editor_select_line(const EditorFocus& focus, view::text_cursor::Point p);
  void editor_toggle_caret(const EditorFocus& focus, view::text_cursor::Point p);
  void editor_drag_to(view::text_cursor::Point to);
  view::text_cursor::command::EditOutcome editor_move(const EditorFocus& focus,
                                                       const core::content::ContentSnapshot& content,
                                                       const view::text_cursor::command::cmd::Move& motion) const;
  uint32_t editor_page_rows(const EditorFocus& focus) const;
  uint32_t caret_row_across_folds(const EditorFocus& focus, uint32_t from, uint32_t to) const;
  bool reveal_folds_at_carets(const EditorFocus& focus);
  void reveal_caret(const EditorFocus& focus, view::text_cursor::Point p);
  // --- the explorer's inline files (editing/leaf_editor.cpp) ---
  // A target whose tab, panel or inline content is gone makes each of
  // these do nothing (false where they answer).
  std::optional<core::content::ContentSnapshot> leaf_content(const EditorFocus& focus) const;
  // A jump: the panel's offset and its easing's target both move there.
  void leaf_reveal_display_row(const EditorFocus& focus, uint32_t row);
  std::optional<uint32_t> leaf_display_row(const EditorFocus& focus, view::text_cursor::Point p) const;
  void explorer_reveal_columns(app::TabId tab, uint8_t panel, core::model::FileId file, uint32_t line,
                               uint32_t start_column, uint32_t end_column);
  // A press on a line of an inline text file: two clicks edit at the word,
  // presses while editing it place carets, any other press moves the row
  // focus.
  void leaf_row_pressed(const EditorFocus& target, uint32_t line, uint32_t column, uint32_t display_row,
                        int click_count, toolkit::Modifiers modifiers);
  void leaf_drag_to(const EditorFocus& target, uint32_t line, uint32_t column);
  bool leaf_focus_content_row(const EditorFocus& target, uint32_t display_row, bool extend);
  void leaf_leave_content_focus(const EditorFocus& target);
  // Edit mode at the focused row of the panel's inline file.
  bool explorer_enter_edit_at(app::TabId tab, uint8_t panel);
  // The focused rows of the panel's inline file to the clipboard.
  bool explorer_copy_lines(app::TabId tab, uint8_t panel);
  void explorer_content_right_clicked(const EditorFocus& target, uint32_t display_row, toolkit::Point at);
  // The rows of the inline file's content menu, as it opens for `menu`.
  std::vector<toolkit::MenuItem> explorer_content_menu_rows(const ExplorerContentMenu& menu);
  bool explorer_content_menu_open() const;
  void close_explorer_content_menu();
  // Saves every unsaved inline file of the tab; `close` closes it once all are saved.
  void explorer_save_all(app::TabId tab, bool close);
  // The same, files changed on disk included, without asking.
  void explorer_save_all_now(app::TabId tab, bool close);
  // Saves without asking about a change on disk.
  void leaf_save_now(const EditorFocus& key);
  // The inline file shown as hex rows, for the hex caret.
  std::optional<hex_edit::LeafHexFile> leaf_inline_hex(const EditorFocus& focus) const;
  void fill_leaf_entries();
  // --- the compare editor: keys, actions, rewrites, menu (editor_actions.cpp) ---
  // The text branch of handle_editor_keystroke.
  bool editor_text_keystroke(const toolkit::Keystroke& k);
  // A key's edit: a caret in a fold opens it and nothing else happens.
  bool editor_key_edit(const EditorFocus& focus, const core::content::ContentSnapshot& content,
                       const view::text_cursor::command::EditCommand& command);
  void editor_paste_arrived(const EditorFocus& focus, std::string text);
  // A whole-selection rewrite (sorting, case, indentation, line endings)
  // under the size limit; the command registry calls it.
  void editor_rewrite(const EditorFocus& focus, const core::content::ContentSnapshot& content,
                      const view::text_cursor::command::EditCommand& command);
  static constexpr uint64_t kRewriteLimit = uint64_t{32} << 20;
  void editor_open_menu(const EditorFocus& focus, uint32_t row, uint32_t column, float x, float y);
  void save_answered(const std::string& name, ReplyOutcome<base::IoResult<void>> outcome);

  // --- text input and composition (editor_text_input.cpp) ---
  // Cleared at every frame; set while the input anchor registered the
  // editor's text input, so typed characters come through it.
  std::shared_ptr<bool> text_input_active = std::make_shared<bool>(false);
  // The caret rectangle this frame painted, and the one the anchor last
  // reported to the platform.
  BodyBounds input_caret_bounds = std::make_shared<std::optional<toolkit::Bounds>>();
  BodyBounds last_reported_caret = std::make_shared<std::optional<toolkit::Bounds>>();
  std::optional<toolkit::Bounds> input_anchor_bounds;
  bool editor_accepts_text_input() const;
  std::optional<editor_text_input::InputDocument> editor_input_document() const;
  // `used`, when given, is set to the range actually read when it differs.
  std::optional<std::string> text_for_range(toolkit::Utf16Range range, std::optional<toolkit::Utf16Range>* used);
  std::optional<toolkit::Utf16Range> selected_text_range() const;
  std::optional<toolkit::Utf16Range> marked_text_range() const;
  void replace_and_mark_text_in_range(std::optional<toolkit::Utf16Range> range, std::string_view text,
                                      std::optional<toolkit::Utf16Range> selected);
  void unmark_text();
  std::optional<toolkit::Bounds> input_bounds_for_range(toolkit::Utf16Range range) const;
  // Committed text into the keystroke dispatcher.
  void editor_type_text(std::string_view text);

  // Whether this frame draws the editor's caret.
  bool caret_shown = false;
  // --- requests of the settings, selection and repository commands ---
  // Whether the text caret is in the active tab, as the last frame found
  // it; the editing commands run only then.
  bool caret_in_active_tab = false;
  // The text the palette opens with ("", ">" or ":").
  std::optional<std::string> palette_request;
  // --- the command palette, shown while dialogs.command_palette is set ---
  // The prefix a fresh field takes at the next build.
  std::optional<std::string> palette_prefill;
  // The terminal had the keyboard when the palette opened.
  bool palette_terminal_focus = false;
  // The field and its list; `palette_query` is its query input.
  toolkit::CommandList palette_field;
  // The targets of the shown rows, by section and row.
  std::vector<std::vector<PaletteTarget>> palette_targets;
  PaletteFileSearch palette_file_search;
  std::optional<PaletteLineSeek> palette_line_seek;
  // The settings tab, with the id of the page to show ("keyboard") or none.
  std::optional<std::optional<std::string>> pending_settings_page;
  // --- the settings tab (settings_view/settings_tab.cpp) ---
  // Activates the window's settings tab, adding one when there is none, and
  // moves it to `page` unless that is None or already its page.
  app::TabId open_settings_tab(SettingsPage page);
  // The frame's step: the pending request taken and carried out once.
  void apply_settings_request();
  toolkit::AnyElement settings_tab_view(toolkit::Window& window);
  // Makes or refreshes the tab's row of `key` (a TextKey value).
  void sync_text_row(app::TabId tab, uint8_t key, toolkit::Window& window);
  // Where the Shell row's list comes from (tests give their own).
  std::function<std::vector<app::ShellEntry>()> shells_source;
  bool theme_picker_requested = false;
  bool feedback_requested = false;
  bool about_requested = false;
  // The feedback dialog (dialogs/feedback_dialog.cpp); present exactly while
  // it is open. Its fields are `feedback_inputs` (message, then e-mail).
  std::optional<FeedbackDialog> feedback_form;
  std::optional<SavedFeedback> saved_feedback;
  void open_feedback_dialog();
  void submit_feedback();
  void close_feedback_dialog();
  // The outcome of a send, on the interface thread.
  void finish_feedback_send(std::expected<void, app::SendError> outcome);
  toolkit::AnyElement feedback_dialog(toolkit::Window& window);
  // The about card (dialogs/about_dialog.cpp) and the open-source notices
  // (dialogs/licenses_dialog.cpp); their open flags are `dialogs.about` and
  // `dialogs.open_source_notices`.
  AboutSelections about_selections;
  void open_about_dialog();
  void close_about_dialog();
  toolkit::AnyElement about_dialog(toolkit::Window& window);
  NoticeLines notice_lines;
  void open_licenses_dialog(toolkit::Window& window);
  void close_licenses_dialog();
  toolkit::AnyElement licenses_dialog(toolkit::Window& window);
  void build_desktop_info_overlays();
  bool update_check_requested = false;
  bool cli_tools_dialog_requested = false;
  bool cli_tools_removal_requested = false;
  // The command-line tool dialog; present exactly while it is open here.
  std::optional<CliToolsDialog> cli_tools_dialog;
  // The frame's steps: the opening first, then the removal.
  void apply_cli_tools_requests();
  void open_cli_tools_dialog();
  void close_cli_tools_dialog();
  void install_cli_tools();
  void start_cli_tools_uninstall();
  void begin_cli_tools_action();
  // A success text or the service's error.
  void finish_cli_tools_action(std::expected<std::string, app::cli_tools::InstallError> outcome);
  void reload_cli_tools_dialog();
  void refresh_cli_tools_status();
  toolkit::AnyElement cli_tools_dialog_element(float viewport_height);
  toolkit::AnyElement remove_row(const std::filesystem::path& link, bool busy);
  toolkit::AnyElement off_path_fix(const std::filesystem::path& dir);
  toolkit::AnyElement plan_replacement_note(const std::filesystem::path& file);
  void build_installer_dialog_overlays();
  bool file_manager_dialog_requested = false;
  // The file-manager dialog; present exactly while it is open here.
  std::optional<FileManagerDialog> file_manager_dialog;
  void apply_file_manager_requests();
  void open_file_manager_dialog();
  void close_file_manager_dialog();
  void install_file_manager();
  void start_file_manager_uninstall();
  void begin_file_manager_action();
  void finish_file_manager_action(std::expected<std::string, app::file_manager::InstallError> outcome);
  void reload_file_manager_dialog();
  void refresh_file_manager_status();
  // The launch check, once the process-wide flag was taken.
  void auto_install_file_manager_item();
  toolkit::AnyElement file_manager_dialog_element(float viewport_height);
  uint8_t repository_request = 255;  // request_codes::RepositoryRequest
  // The keep-fetching switch (repository/repository_fetch.cpp) and the
  // commit-graph action (repository_menus.cpp).
  void repository_toggle_auto_fetch(app::TabId tab);
  void repository_compose_commit_graph(app::TabId tab, bool run);
  // Compares the explorer tab's two folders, carrying a single selection
  // into the comparison (explorer/explorer_compare_folders.cpp).
  void explorer_compare_folders(app::TabId tab, bool new_tab);
  // The terminal commands' one request (request_codes::terminal_code); the
  // frame takes it, so a second command before it replaces the first.
  uint8_t terminal_request = request_codes::kNone;
  // Opens a folder in an outside terminal program; tests put a stand-in here.
  std::function<base::IoResult<void>(const std::filesystem::path&)> open_external_terminal = app::external_terminal::open;
  // Whether an outside editor is installed; when-tests ask it, so it answers
  // from a cache and never starts a process.
  external_apps::InstalledTest editor_installed = external_apps::is_installed;
  std::array<toolkit::AnyElement, kOverlaySlots> overlays;

  // The launch-only steps ran in this window.
  bool ran_launch_steps = false;
  // Sees every location-input event with the call it made (tests).
  std::function<void(size_t side, LocationCall call)> location_trace;
  // Sees the text that reaches the window's text input (tests).
  std::function<void(std::string_view text)> text_input_trace;

  // The window's effective zoom: the user zoom times the adaptive factor.
  float effective_zoom() const;
  // A change of the window's bounds: measures at once, or `settle_ms` after
  // the last resize of a burst.
  void adaptive_zoom_resized(toolkit::WeakEntity<UiRoot> self);
  // Measures and stores the reading; redraws only when the factor changed.
  void measure_adaptive_zoom();

  // --- menu command and file requests (menu_requests.cpp) ---
  // An editing row of the application menu ("menu.editor.copy"), on
  // whatever holds the text focus.
  void run_editor_menu_command(std::string_view id);
  // Swaps the sides of the active compare tab's session: every window's
  // views of it, then one command to the session.
  void swap_compare_tab();
  // Swaps the sides of every tab of this window bound to the model: links,
  // history entries and caches follow.
  void mirror_swap(const std::shared_ptr<SessionModel>& model);
  // Owned elsewhere, neutral until they land.
  void save_file(app::TabId tab, uint8_t pane, core::model::FileId file);
  // An inline file changed on disk while edited asks first.
  void leaf_save(const EditorFocus& key);
  void undo_replace_all(bool this_tab_only);
  void explorer_refresh(app::TabId tab, size_t panel);
  // --- undo of file operations (transfers/undo_command.cpp) ---
  // Onto the application's one undo list; nothing is redrawn.
  void file_undo_push(core::file_undo::FileUndo undo);
  void file_undo_push_not_undoable(std::string text);
  // Takes the newest step back; false only when the list was empty, which
  // a keystroke leaves unsaid so that the key goes on.
  bool undo_file_operation(bool from_keystroke);
  // --- explorer roots ---
  // A panel's record: its place (or an empty one), sort and show-all.
  std::optional<app::workbench_restore::ExplorerRestore> explorer_restore_of(app::TabId tab, size_t panel,
                                                                           bool with_place) const;
  // Points a side at a new root: probed in the background, installed when
  // still the side's latest. `text` is the root as the user gave it.
  // False, starting nothing, while the side holds unsaved edits: the user is
  // told and asked to discard them.
  bool explorer_set_root(app::TabId tab, size_t panel, core::vfs::VfsPath location, std::filesystem::path text,
                         std::optional<app::workbench_restore::ExplorerRestore> restore);
  // A root given as text by a person or a record.
  bool explorer_set_root(app::TabId tab, size_t panel, const std::filesystem::path& text,
                         std::optional<app::workbench_restore::ExplorerRestore> restore);
  // The explorer's answers to the editing code's questions about its panels.
  void fill_explorer_entries();
  // The side's inline files with unsaved edits, as the coordinator last published them.
  std::vector<EditorFocus> explorer_side_unsaved(app::TabId tab, size_t side) const;
  // With unsaved inline files on the side: warns, raises the discard
  // question and answers true, so the side keeps its panel.
  bool explorer_side_held(app::TabId tab, size_t side);
  // The tab's record for the closed-tabs list, a move and the workbench;
  // `fallback` are the link's roots, for a tab never drawn.
  app::workbench_restore::TabRestore explorer_tab_restore(app::TabId tab,
                                                          std::array<std::optional<std::filesystem::path>, 2> fallback) const;
  // The frame routine's and the clean-up dialog's buttons pass through here.
  toolkit::AnyElement jig_button_probe(toolkit::AnyElement element, std::string_view identifier,
                                       std::string_view label, const base::json::Value& facts);
  void explorer_apply_probe(app::TabId tab, size_t panel, uint64_t generation,
                            std::expected<explorer_view::ProbedExplorerRoot, std::string> probed,
                            std::optional<app::workbench_restore::ExplorerRestore> restore);
  void reroot_explorer(app::TabId tab, std::array<std::optional<std::filesystem::path>, 2> roots);
  // One path goes to the side it fell on; of more, the first two root the left and the right.
  void explorer_drop_paths(app::TabId tab, size_t side, const std::vector<std::filesystem::path>& paths);
  void explorer_sync_tab_context(app::TabId tab);
  // A row's archive file, entered as a folder inside the panel's root.
  void explorer_enter_archive(app::TabId tab, size_t panel, core::model::FileId file);
  void explorer_record_roots(app::TabId tab);
  void explorer_close_panel(app::TabId tab, size_t side);
  void set_explorer_notice(app::TabId tab, std::optional<std::string> notice);
  // Raised for every mounted panel; a panel's listings and watch events carry it.
  uint64_t next_watch_key = 0;
  // Each mounted panel's watch stream until its forwarder takes it, by watch key.
  std::map<uint64_t, base::Receiver<core::FsEvent>> parked_watch_receivers;
  // --- background listing and the coordinator link (ui/explorer/listing.cpp) ---
  // Starts the requests the panel has no task for; a few run at once.
  void spawn_explorer_listing(app::TabId tab, size_t side, std::vector<view::explorer::ListingRequest> requests);
  void explorer_start_listings(app::TabId tab, size_t side);
  // One frame's slice of the landed listings; true while more wait.
  bool explorer_merge_listings(app::TabId tab, size_t side);
  void explorer_listing_merged(app::TabId tab, size_t side, const view::explorer::ListingCarry& carry);
  // The active explorer tab's shown panels: merges, then new requests.
  void poll_explorer_listings();
  // Lists again the listed folders (under `prefix`) whose time changed.
  void explorer_recheck_listed(app::TabId tab, size_t side, uint64_t watch_key,
                               std::optional<std::filesystem::path> prefix);
  std::shared_ptr<core::coordinator::explorer::ExplorerHandle> spawn_explorer_coordinator();
  // Owned by the explorer's watching; does nothing until it lands.
  void reconcile_explorer_watchers(app::TabId tab, size_t side);
  // Runs on the background thread before each listing's read (tests).
  std::function<void(const std::filesystem::path&)> explorer_listing_hook;
  // Cut 0, copy 1, paste 2, select all 3, undo 4, redo 5 on the live editor.
  void editor_action(const EditorFocus& key, uint8_t action, const core::content::ContentSnapshot& content,
                     toolkit::Window& window);
  // 0 stop, 1 check the remaining files, 2 score the remaining pairs.
  void send_outrider_request(app::TabId tab, uint8_t choice);
  void terminal_paste();
  // --- the status bar's seams (status_bar.cpp) ---
  void toggle_terminal_panel();
  // A repository tab's items at the end of the bar's left group.
  std::vector<toolkit::AnyElement> repository_status_items(app::TabId tab);
  // A tab's summary as the bar shows it, walked again only for a new
  // publication of its session.
  std::optional<std::string> status_summary(app::TabId tab, const std::shared_ptr<SessionHandle>& handle,
                                            const core::coordinator::snapshot::SessionSnapshot& snapshot);

  // --- the in-window menu bar (menu_bar.cpp) ---
  std::optional<ResolvedItem> resolve_entry(const MenuEntry& entry);
  std::vector<ResolvedItem> resolve_entries(std::span<const MenuEntry> entries);
  std::vector<ResolvedItem> resolve_compact_menu();
  void open_resolved_popup(MenuKey key, std::vector<ResolvedItem> items);
  void close_menu_bar();
  toolkit::AnyElement hanging_popup(toolkit::PopupMenu& popup);
  toolkit::AnyElement menu_bar_top_level(size_t index);
  toolkit::AnyElement compact_menu_button();
  // The toolbar's overflow button over the entry list the toolbar keeps.
  toolkit::AnyElement toolbar_menu_button(std::shared_ptr<std::vector<MenuEntry>> entries, MenuKey key);
  // A chosen row of an in-window menu.
  void run_menu_row(const ResolvedItem& item);

  // --- command tool buttons (tool_button.cpp) ---
  // The button that runs `command`; nothing for an unknown or hidden
  // command or an icon without asset.
  std::optional<toolkit::AnyElement> command_tool_button(toolkit::Window& window, toolkit::ElementId id,
                                                         std::string_view command, const ToolButtonOptions& options);
  // The command's tooltip title with the key shown for it on this system;
  // nothing for an unknown command.
  std::optional<ToolbarTooltipSpec> toolbar_command_tooltip(std::string_view command);

  // --- the toolbar (toolbar.cpp, toolbar_jump.cpp) ---
  // The active tab's groups, empty ones left out; `height` is the window's,
  // for the filter popover.
  std::vector<ToolbarGroup> toolbar_groups(float height);
  // The active tab's jumps, and their buttons in `place`: a jump whose
  // command is unknown, hidden or without icon has none.
  std::vector<ToolbarJump> toolbar_jumps();
  std::vector<toolkit::AnyElement> toolbar_jump_buttons(const std::vector<ToolbarJump>& jumps,
                                                        toolbar_layout::JumpPlace place);
  // The repository view's answers to the toolbar (repository/
  // repository_toolbar.cpp); no interval until its owner lands.
  RepositoryToolbarState repository_toolbar_state(app::TabId tab) const;
  std::optional<std::string> repository_focus_target(app::TabId tab) const;
  // The name the history is focused on, and its first-parent flag.
  std::optional<std::string> repository_focus_name(app::TabId tab) const;
  bool repository_first_parent_only(app::TabId tab) const;
  uint32_t repository_fetch_interval(const std::filesystem::path& repository) const;
  // The toolbar's button to the tab's repository, bound to `command`; none
  // when there is nowhere to jump (repository/repository_jump.cpp).
  std::optional<ToolbarJump> repository_jump(app::TabId tab, std::string_view command);
  // Whether the explorer's focused panel shows everything, past the filter;
  // the explorer's show-all answers it once built.
  bool explorer_shows_everything(app::TabId tab) const;

  // --- tab links (links.cpp) ---
  std::map<app::TabId, TabLinks> tab_links;
  void link_pair(app::TabId explorer, app::TabId comparison);
  // Shows `link` for the explorer tab: in the comparison it opened before,
  // else in a tab it opens and links. The error is the opening's failure.
  std::expected<void, std::string> jump_to_comparison(app::TabId explorer, const app::QuibraURI& link, bool new_tab);
  // Drops the links of tabs that left this window; once per frame.
  void sweep_links();

  // --- root commands ---
  // Runs the command through the window's dispatcher; after a success the
  // theme follows the user zoom and every window redraws.
  DispatchOutcome execute_command(ActionTriggerSource source, std::string_view id);
  // The window's paste: the item's text replaces the selection.
  void paste(const toolkit::ClipboardItem& item);
  // Inserts text through the window's text input; no range: the selection.
  void replace_text_in_range(std::optional<toolkit::Utf16Range> range, std::string_view text);
  void persist_keybinding_overrides();
  // Sets the user zoom and the theme's two text sizes from `font.scale`;
  // true only when a text size changed.
  bool assert_theme_font_scale();

  // The frame's first group; public for its benchmark.
  void frame_upkeep();
  // The frame's compare-tab steps in their order, without the groups
  // between them; for the benchmark.
  void follow_compare_tabs();
  // Puts the live editor back into the compare tab it belongs to.
  void park_editor();
  // --- keys ---
  // Routes a keystroke that the toolkit dispatched: to the keyboard's
  // owner, then to its bound command.
  KeystrokeRoute route_keystroke(const toolkit::KeystrokeEvent& e);
  // The command bound to a keystroke, if any; `among` narrows the search to
  // the commands that pass it.
  std::optional<std::string> resolve_command_for_keystroke(
      const toolkit::Keystroke& k, const std::function<bool(std::string_view)>& among = {}) const;
  // Stands in for the key handlers of parts not built yet, by the handler's
  // name ("editor", "type_find", "selection", "explorer", "repository",
  // "file_undo", "repository_find", "shortcut"); true takes the key (tests).
  std::function<bool(std::string_view handler, const toolkit::Keystroke& k)> keystroke_stand_in;
  // The theme picker (open while `panels.theme_picker`): the keyboard goes
  // to its own handle on the next frame; the mode whose themes it lists;
  // the entry under preview, an index into the list of the moment.
  bool theme_picker_focus_pending = false;
  toolkit::ThemeMode theme_picker_mode = toolkit::ThemeMode::Light;
  std::optional<size_t> theme_picker_selection;
  toolkit::Dropdown theme_picker_sort;

  // Settings files: replaced from a folder exported before (both files are
  // checked before anything changes, a refusal is told), copied into one
  // (a failure is told), and the stored theme and font scale applied with
  // every window repainted.
  void import_settings_from(const std::filesystem::path& folder);
  void export_settings_to(const std::filesystem::path& folder);
  void reapply_persisted_appearance();
  // Every setting to its default and every window's comparisons to their
  // profiles; those left alone for unsaved edits are told once, here.
  void reset_all_settings();
  // This window's comparisons back to their profiles; how many were left
  // alone for unsaved edits.
  size_t reset_views_to_profiles();
  // The settings tab's keyboard page, and its rows for the page's search
  // text in the palette's order.
  toolkit::SettingsPage keyboard_page(const settings_tab::Wiring& wiring);
  std::vector<settings_keyboard::Row> keyboard_rows();

  // --- the handlers that keys are offered to; true: the key was taken ---
  bool record_shortcut_keystroke(const toolkit::Keystroke& k);
  bool handle_editor_keystroke(const toolkit::Keystroke& k);
  bool handle_type_find_keystroke(const toolkit::Keystroke& k);
  bool handle_selection_keystroke(const toolkit::Keystroke& k);
  bool handle_explorer_keystroke(const toolkit::Keystroke& k);
  bool handle_repository_keystroke(const toolkit::Keystroke& k);
  bool handle_file_undo_keystroke(const toolkit::Keystroke& k);
  bool handle_repository_find_keystroke(const toolkit::Keystroke& k, bool focused);
  // --- view-option and editing requests (view_option_requests.cpp) ---
  // Left by the view and editing commands for the next frame; each is taken
  // when read. A byte request is none at 255, the layout at 2.
  uint8_t matching_content_request = 255;  // 0 show, 1 collapse, 2 more, 3 less, 4 menu
  uint8_t editing_command = 255;           // 0-19
  uint8_t highlight_request = 255;         // 0-2 set, 3 cycle, 4 toggle colour
  bool text_menu_requested = false;
  bool text_menu_dismissed = false;
  bool treat_as_menu_requested = false;
  uint8_t matching_items_request = 255;  // 0 show, 1 collapse, 2 differences only, 3 more, 4 less, 5 menu
  uint8_t fold_request = 255;            // 0 fold at the caret, 1 unfold there, 2 fold all, 3 unfold all
  uint8_t image_diff_request = 255;      // 0 cycle, 1 off, 2 heat map, 3 onion skin
  bool soft_wrap_requested = false;
  uint8_t columns_request = 255;  // 0 size, 1 modified, 2 cycle
  bool view_reset_requested = false;
  uint8_t layout_request = 2;  // request_codes::LayoutChoice
  // Written every frame for the menus' check marks: whether the live editor
  // edits a file of the active tab, its soft wrap (0 off, 1 on, 2 neither a
  // compare nor an explorer tab) and its columns (none for other tabs).
  bool editor_on_active_tab = false;
  uint8_t active_wrap_state = 2;
  std::optional<ViewColumns> active_columns_state;
  // The steps, each on the active tab.
  void set_matching_content(uint8_t request);
  void apply_editing_command(uint8_t code);
  void apply_highlight_request(uint8_t request);
  void apply_matching_items_request(uint8_t request);
  void apply_fold_request(uint8_t request);
  void apply_image_diff_request(uint8_t request);
  void apply_soft_wrap_toggle();
  void apply_view_reset();
  void apply_layout_request(uint8_t layout);
  // The matching-content choice in force: the active compare tab's, else the
  // default profile's with the settings' line count.
  view_transitions::MatchingContent current_matching_content() const;
  // A case change (0 upper, 1 lower) or a line sort (2 ascending, 3
  // descending) over the editor's selections; true when edits went out.
  bool editor_rewrite(const EditorFocus& focus, const core::content::ContentSnapshot& content, uint8_t kind);
  // --- the session toolbar's matching popover (matching_menu.cpp) ---
  // `items`: the matching-items axis, else matching content.
  Kept current_value(bool items) const;
  void set_matching_value(bool items, Kept kept);
  void toggle_matching_menu(bool items);
  // Closes the popover and puts its opening value back on the tab it opened
  // for, if that is still active; false when none was open.
  bool cancel_matching_menu();
  void sync_matching_menu_slider();
  void matching_slider_changed(double position);
  void matching_mark_pressed(Kept kept);
  std::optional<toolkit::AnyElement> session_toolbar_matching_button(bool items);
  toolkit::AnyElement matching_menu_panel(toolkit::Window& window);
  toolkit::AnyElement matching_menu_overlay(toolkit::Window& window);
  std::optional<MatchingMenu> matching_menu;
  toolkit::Point matching_button_anchor;

  // --- the Text popover (text_menu.cpp) ---
  void toggle_text_menu();
  bool cancel_text_menu();
  // Moves the Text popover's zoom slider to a zoom set elsewhere.
  void sync_zoom_slider();
  // --- the user zoom (shell/zoom_menu.cpp) ---
  // Whole percents within [0.5, 2], stored when its percent differs from
  // the one in force; every window redraws.
  void set_zoom(float zoom);
  // The text menu's slider at the zoom in force, with its subscription.
  std::pair<toolkit::Slider, toolkit::Subscription> new_zoom_slider();
  void text_zoom_slider_changed(double position);
  // The "100%" mark over `slider`.
  std::vector<slider_panel::SliderMark> zoom_marks(toolkit::Slider& slider, float zoom_factor);
  // Runs a popover row's command; false when it did not run.
  bool run_popover_command(std::string_view command);
  toolkit::AnyElement text_menu_section(std::string title, std::vector<toolkit::AnyElement> children, float scale);
  toolkit::AnyElement text_menu_note(std::string text, float scale);
  toolkit::AnyElement text_menu_switch(toolkit::ElementId id, std::string label, std::string command, bool checked,
                                       float scale);
  toolkit::AnyElement text_menu_row(toolkit::ElementId id, std::string label, std::vector<TextMenuChoice> choices,
                                    float scale);
  std::optional<toolkit::AnyElement> text_menu_zoom_probe();
  toolkit::AnyElement text_menu_panel(toolkit::Window& window);
  toolkit::AnyElement text_menu_overlay(toolkit::Window& window);
  std::optional<TextMenu> text_menu;
  toolkit::Point text_button_anchor;

  // --- workbench, profile, jump and find requests (workbench_requests.cpp) ---
  uint8_t item_details_request = 255;  // request_codes::ItemDetails
  bool new_explorer_tab_requested = false;
  bool open_repository_requested = false;
  bool restore_requested = false;
  // (kind, value): request_codes::SortKind with its value.
  std::optional<std::pair<uint8_t, uint8_t>> sort_request;
  bool filter_menu_requested = false;
  bool profile_save_requested = false;
  bool profile_reset_requested = false;
  bool profile_menu_requested = false;
  uint8_t difference_jump = 2;       // request_codes::DifferenceJump
  uint8_t explorer_op_request = 255;  // request_codes::ExplorerOp
  // Left by commands for frame steps still to come: the bottom panel's
  // toggles, the aligned mode, the explorer's show-everything switch and
  // the session jump.
  bool panel_toggle_requested = false;
  bool log_panel_toggle_requested = false;
  bool debug_panel_toggle_requested = false;
  bool panel_maximize_requested = false;
  bool aligned_mode_requested = false;
  bool explorer_show_all_requested = false;
  std::optional<request_codes::SessionJump> session_jump_request;
  bool close_window_requested = false;
  // The sort menu while it is open: its tab and where it hangs; the session
  // toolbar's sort button records where it was last pressed.
  struct SortMenu {
    app::TabId tab;
    toolkit::Point anchor;
  };
  std::optional<SortMenu> sort_menu;
  toolkit::Point sort_button_anchor;
  // --- the session toolbar's sort and refresh buttons (session_toolbar_buttons.cpp) ---
  std::optional<toolkit::AnyElement> session_toolbar_sort_button();
  std::optional<toolkit::AnyElement> session_toolbar_refresh_button();
  toolkit::AnyElement sort_menu_item(std::string command, std::string label, bool checked);
  toolkit::AnyElement sort_menu_overlay(toolkit::Window& window);
  // The watch state of the explorer's focused panel, as the refresh button
  // tells it.
  session_toolbar::WatchStatus explorer_watch_status(app::TabId tab) const;
  // The three toolbar popovers, into their overlay slots.
  void build_toolbar_menu_overlays();
  // The tab the filters panel was opened for, while it is open.
  std::optional<app::TabId> filters_tab;
  // The profile popover, the session toolbar's or the settings view's: a
  // window shows at most one.
  bool profile_popover_open = false;
  void open_repository_dialog();
  void apply_sort_request(uint8_t kind, uint8_t value);

  // --- the filters panel (places/filters_actions.cpp, places/filters_panel.cpp) ---
  // The form; `panels.filters` says whether it is open.
  std::shared_ptr<FiltersPanel> filters;
  // The filter of the active compare tab's comparison, else the explorer's
  // or the default profile's preset; and its preset when it still exists.
  SessionFilter filter_in_force() const;
  std::optional<uint32_t> filter_preset_in_force() const;
  bool filters_in_settings() const;
  void filters_open();
  void filters_close();
  void filters_seed(std::optional<uint32_t> preset);
  // The form read and compiled; a failure is reported.
  std::optional<core::filter::FileFilterConfig> filters_validated_form();
  void filters_autosave();
  void apply_filters();
  void filters_apply_preset(uint32_t id);
  void filters_put_in_force(core::filter::FileFilterConfig config, std::optional<uint32_t> preset);
  // False, with the failure told, while the active tab has unsaved edits.
  bool filters_dirty_gate();
  void filters_clone();
  void filters_delete();
  // 0 to the top, 1 up, 2 down, 255 sort by name.
  void filters_reorder(uint32_t id, uint8_t action);
  void filters_fail(std::string message);
  // The check boxes in their order: hidden, VCS, links, moves, similar, case.
  void filters_set_switch(size_t which, bool on);
  void filters_toggle_advanced();
  void filters_add_ignore_set(size_t row);
  void filters_toggle_editing();
  // Owned by the explorer: its panels listed again under the explorer's
  // filter; traced until it lands.
  void explorer_reapply_filter();
  // The trigger with the popover under it while the panel is open for the
  // active tab; the lists fit in `available_height`.
  toolkit::AnyElement filters_popover(toolkit::ElementId id, toolkit::AnyElement trigger, float available_height);
  toolkit::AnyElement filters_panel(float available_height);
  void filters_open_reorder_menu(uint32_t id, size_t index, size_t count, toolkit::Point position);
  toolkit::AnyElement filters_ignore_sets_menu();
  toolkit::AnyElement filters_ignore_sets_list();
  void apply_difference_jump(bool forward);
  // --- the explorer's operations on the focused panel (explorer/explorer_ops.cpp) ---
  // A request code, then the operation itself; nothing on a tab that is not
  // an explorer tab or a side without a panel.
  void explorer_op(uint8_t code);
  void explorer_op(ExplorerOp op);
  // A refusal of an explorer or file operation, as a warning notice.
  void explorer_warn(std::string_view text);
  void explorer_warn(std::string text);
  // A new explorer tab after this one, the side at `folder`, the other side kept.
  void explorer_open_in_new_tab(app::TabId tab, size_t side, core::model::FolderId folder);
  // The transfer dialog over a typed destination, its whole text selected.
  void open_paths_dialog(app::TabId tab, size_t side, core::vfs::SharedVfs provider,
                         std::vector<std::filesystem::path> sources, bool move, std::string destination);
  // The name dialog for a rename or a new entry of a panel.
  void explorer_open_name(app::TabId tab, size_t side, ExplorerNameKind kind, std::string initial,
                          std::filesystem::path path, core::vfs::SharedVfs provider);
  // Checks the typed name, then creates or renames in the background; never
  // replaces what is there.
  void submit_explorer_name(const FsRename& dialog, std::string name);
  // Tests only: runs in the background between the check and the rename or
  // create, with the new path.
  std::function<void(const std::filesystem::path&)> explorer_name_race_hook;
  // --- paste from the clipboard (explorer/explorer_paste.cpp) ---
  // Into the active explorer tab's focused panel; false when there is no
  // such panel or the clipboard holds no files, so that a key goes on.
  bool explorer_paste(bool reporting);
  // Asks the clipboard again and keeps its files for the callers that cannot
  // wait; `then` gets the new answer.
  void read_clipboard_files(std::function<void(const std::vector<std::filesystem::path>&)> then = {});
  void install_clipboard_observer(toolkit::WeakEntity<UiRoot> self);
  // The files of the latest clipboard read.
  std::vector<std::filesystem::path> clipboard_file_list;
  // The paste's work once the clipboard was read again.
  void explorer_paste_files(app::TabId tab, uint8_t side, bool reporting, std::vector<std::filesystem::path> files);
  void comparison_paste_files(app::TabId tab, uint8_t side, std::string destination,
                              std::vector<std::filesystem::path> files, bool reporting);
  // --- the explorer context menu (explorer/explorer_menu.cpp) ---
  // None when the tab has no explorer state or the side no shown panel.
  std::optional<MenuFacts> explorer_menu_facts(app::TabId tab, uint8_t side, MenuKind kind, uint32_t id);
  void explorer_menu_keys(const std::vector<MenuLine>& lines,
                          std::map<std::string_view, toolkit::Keystroke, std::less<>>& map);
  void open_explorer_menu(app::TabId tab, uint8_t side, MenuKind kind, uint32_t id, toolkit::Point at);
  void explorer_show_menu();
  // Where the open explorer menu was opened, for a line that opens another
  // popup in its place.
  std::optional<toolkit::Point> explorer_menu_at;
  // --- compares from the explorer (explorer/compare_offer.cpp) ---
  // What the explorer's compare would compare now; none when nothing fits.
  std::optional<CompareOffer> explorer_compare_offer(app::TabId tab) const;
  // The side's one selected folder against the other panel's folder.
  void explorer_compare_with_folder(app::TabId tab, uint8_t side);
  // --- type-to-find over a side's rows, or its root picker's (explorer/type_find.cpp) ---
  // True when a row was found and moved to.
  bool explorer_type_find(app::TabId tab, uint8_t side, std::string_view query, FindStep step,
                          toolkit::Window& window);
  // The window's type-to-find: the open query and one search of its list
  // (explorer/type_find_keys.cpp); the compare and repository lists'
  // searches (explorer/type_find_lists.cpp).
  std::optional<TypeFind> open_type_find;
  bool type_find_run(app::TabId tab, FindTarget target, uint8_t side, std::string_view query, FindStep step);
  bool compare_type_find(app::TabId tab, std::string_view query, FindStep step);
  bool repository_type_find(app::TabId tab, FindTarget target, std::string_view query, FindStep step);
  // --- where explorer copies and moves land (explorer/landing.cpp) ---
  // Opens the way to the landed entries in the panels that show their
  // folder; the landings are kept until the jobs end.
  std::vector<Landing> explorer_landing_open(app::TabId tab, std::span<const core::transfer::JobSpec> jobs,
                                             std::optional<uint8_t> preferred);
  // Once the jobs ended: selects the landed entries where the user left the
  // selection as it was.
  void explorer_landing_select(const std::vector<Landing>& landings,
                               const std::vector<std::filesystem::path>& landed);
  void explorer_to_picker(app::TabId tab, size_t side, std::optional<std::filesystem::path> root_text);
  void explorer_row_clicked_twice(app::TabId tab, size_t side, core::model::FileOrFolderId entry);

  // --- the explorer's location bar and navigation (explorer/explorer_location.cpp) ---
  ExplorerLocationBar explorer_location_bar(app::TabId tab) const;
  // A panel's watches: in whole-tree mode one recursive watch of the root and
  // one of each folder reached through a link; the thread that carries the
  // events to the interface (once a panel); and one event, by panel key.
  void reconcile_explorer_root_watch(app::TabId tab, size_t side);
  void reconcile_explorer_link_watches(app::TabId tab, size_t side);
  void spawn_explorer_watch_forwarder(app::TabId tab, size_t side);
  void explorer_fs_event(app::TabId tab, size_t side, uint64_t key, const core::FsEvent& event);
  // The answer to a typed location's probe, while its edit is still open.
  void explorer_location_commit(app::TabId tab, size_t side, const std::filesystem::path& typed,
                                const LocationProbeOutcome& outcome);
  // One level up; false when the side has no panel.
  bool explorer_up(app::TabId tab, size_t side);
  void explorer_reroot_side(app::TabId tab, size_t side, const std::filesystem::path& text);
  std::optional<std::string_view> explorer_compare_blocked(app::TabId tab) const;

  // --- comparison profiles (places/profile_view.cpp, profile_menu.cpp,
  // profile_editor.cpp) ---
  ProfileDivergence profile_divergence_of(const CompareTabState& s) const;
  // The tab's live values as members; an ad hoc filter is stored first as
  // the preset "{name} filter". None without compare state or when the
  // preset could not be stored.
  std::optional<app::settings::ProfileMembers> live_profile_members(app::TabId tab, std::string_view name);
  // Gives the tab's comparison the profile's filter and, through the reseed
  // count, its view values in every window. False, with nothing changed,
  // when a new filter could not run (unsaved edits are told).
  bool reseed_comparison(app::TabId tab, const std::shared_ptr<SessionModel>& model, uint32_t profile_id);
  // The button with its popover; none unless the active tab compares.
  std::optional<toolkit::AnyElement> session_toolbar_profile_button();
  toolkit::AnyElement profile_menu_panel();
  void profile_popover_changed(bool open);
  // Applies the profile to the active compare tab and remembers it.
  void apply_profile_pick(uint32_t id);
  // The default profile, or a follower tab's.
  void remember_profile(uint32_t id, bool follower);
  void apply_profile_save_request();
  void apply_profile_reset_request();
  // The prompt for a new profile's name, "{base} copy" in it, for the tab.
  void open_profile_save_as(app::TabId tab, std::string_view base_name);
  void store_profile_save_as(std::string name);
  std::optional<app::TabId> profile_save_as_tab;
  std::shared_ptr<toolkit::Bounds> profile_trigger_bounds = std::make_shared<toolkit::Bounds>();
  // The editor in the profile popover.
  std::shared_ptr<ProfileEditor> profile_editor;
  std::optional<uint32_t> profile_editor_bound() const;
  void profile_editor_seed(std::optional<uint32_t> selection);
  void profile_autosave();
  void profile_editor_edit(const std::function<void(app::settings::ProfileMembers&)>& change);
  void profile_editor_clone();
  void profile_editor_delete();
  void profile_editor_pick(uint32_t id);
  void profile_editor_toggle();
  toolkit::AnyElement profile_editor_panel();
  // The settings view's default-profile popover opened or closed.
  void profile_default_popover_changed(bool open);
  // --- Replace All over files: the job, the watch and their dialogs
  // (replace_overlays.cpp) ---
  // The Replace All that waits for its answer, the running replace-in-files
  // job, and the edits sent whose publication is awaited.
  std::optional<find_replace::ReplaceAllPlan> replace_all_plan;
  std::optional<find_replace::RunningReplace> replace_job;
  std::optional<find_replace::EditWatch> edit_watch;
  // The job's end told as a notice; the watch ends once its edits show or
  // after 30 s. Each drops the tab's search results in all files.
  void poll_replace_job();
  void watch_sent_edits();
  void drop_search_in_all_files(app::TabId tab);
  // The revision (and content) the tab's latest snapshot hosts for the
  // file; none when it is not hosted.
  std::optional<core::rope::FileContentRevision> held_revision(app::TabId tab, uint8_t side,
                                                               core::model::FileId file) const;
  std::optional<core::content::ContentSnapshot> hosted_content(app::TabId tab, uint8_t side,
                                                               core::model::FileId file) const;

  // --- Replace in open files and its undo (replace_open.cpp) ---
  // One side of a pair resolved for replacing, or why it cannot be; the
  // promotion check (a whole read of the content) only when asked.
  std::expected<find_replace::SideTarget, find_replace::Refusal> replace_target(
      app::TabId tab, const ReadyCompare& ready, core::model::FileAlignId pair, uint8_t side,
      bool check_promotion = true) const;
  void replace_current_in(app::TabId tab);
  // `collapse_after`: pairs opened for it, closed again once its edits are
  // sent (at once when nothing is scanned); `left_out`: pairs counted in
  // `files_left`, not replaced in even where partly searched.
  void replace_all_now(app::TabId tab, uint64_t files_left, std::vector<core::model::FileAlignId> collapse_after = {},
                       const std::set<core::model::FileAlignId>& left_out = {});
  bool start_replace_scan(app::TabId tab, uint64_t files_left, std::vector<core::model::FileAlignId>& collapse_after,
                          const std::set<core::model::FileAlignId>& left_out);
  void collapse_replaced(app::TabId tab, const std::vector<core::model::FileAlignId>& pairs);
  // Rewrites the tab's files with matches on disk, those with unsaved edits
  // left out.
  void start_direct_write(app::TabId tab);
  // Sends the scanned edits of a Replace All and tells what came of it.
  void replace_all_scanned(app::TabId tab, find_replace::ScanOutcome outcome);
  // Without `undoable` nothing is kept for an undo and none is offered.
  void replaced_all(app::TabId tab, bool replaced, std::string message, std::vector<find_replace::HeldEdit> held,
                    bool offer_save_all, bool undoable = true);
  // Learns the revisions the last Replace All's edits made.
  void pump_replace_undo();
  // Replace presses that came while the tab's last replace awaited its
  // publication: one applied per frame once it shows (or a second passed).
  void pump_replace_presses();
  bool replace_awaits_publish();
  // The background scan of a Replace All per tab, with what its end needs.
  struct ReplaceScan {
    toolkit::TaskHandle task;
    find_replace::Skipped skipped;
    uint64_t files_left = 0;
    bool had_unsaved = false;
    std::vector<core::model::FileAlignId> collapse;
  };
  std::map<app::TabId, ReplaceScan> replace_scans;
  struct ReplaceAwait {
    app::TabId tab;
    uint8_t side = 0;
    core::model::FileId file;
    core::rope::FileContentRevision revision;
    ScrollClock::time_point sent_at;
    // The match the replace made current, at its columns in the new text.
    std::optional<view::search::HitRef<core::model::FileAlignId>> next;
  };
  std::optional<ReplaceAwait> replace_await;
  std::optional<app::TabId> replace_presses_tab;
  uint32_t replace_presses = 0;
  std::optional<find_replace::UndoRecord> replace_undo;
  // The progress dialog of a running job, else the question of a waiting
  // plan, else nothing.
  toolkit::AnyElement replace_dialog();

  // --- the name dialogs (name_dialogs.cpp) ---
  std::optional<FsRename> fs_name_edit;
  // The profile's save-as and the terminal's caption, present while open;
  // the terminal prompt renames the bottom panel's tab in that slot.
  std::optional<toolkit::TextInput> profile_name_input;
  std::optional<toolkit::TextInput> terminal_rename_input;
  std::optional<name_prompts::RepoNamePrompt> repo_name_prompt;
  name_prompts::NameOwners name_owners;
  // Each opens its dialog with the keyboard in its input.
  void open_fs_name_dialog(FsRename dialog);
  void open_profile_name_prompt();
  void open_repo_name_prompt(name_prompts::RepoNamePrompt prompt);
  toolkit::AnyElement fs_rename_dialog();
  toolkit::AnyElement profile_save_as_dialog();
  toolkit::AnyElement repo_name_dialog_element();
  toolkit::AnyElement terminal_rename_dialog();
  void cancel_fs_name();
  void cancel_profile_save_as();
  // Whether the repository prompt's value may be used now; starts git's
  // check of a name once the text has rested.
  bool repo_name_usable();
  // The same judged at once, git included: the gate of a submit.
  bool repo_name_passes_now();
  // Drops a dialog whose key closed it through the modal chain.
  void settle_name_dialogs();
  // The input to focus with the next frame.
  std::optional<toolkit::TextInput> prompt_focus_request;

  // --- the find bars, the location fields and the repository tab's fields ---
  // Whether the active tab's compare state, else its explorer state, has its
  // find bar open.
  bool find_bar_open() const;
  // Hides the replace row, closes the active tab's bar and drops its current hit.
  void find_close();
  void find_navigate(app::TabId tab, int direction);
  void replace_current();
  void replace_all(app::TabId tab);
  // Opens the tab's bar: the first opening in a tab takes the remembered
  // toggles; a needle goes into the find input with the next frame.
  void find_open(app::TabId tab, std::optional<std::string> needle);
  // The editor's primary selection when it makes a needle.
  std::optional<std::string> selection_needle() const;
  // Changes the tab's search and keeps the remembered toggles in step.
  using FindSpecSetter = std::function<void(view::search::SearchSpec& spec, std::optional<uint8_t> editor_side)>;
  void find_update_spec(app::TabId tab, const FindSpecSetter& setter);
  // Carries out a find request on the active tab: 0 open, 1 open with the
  // replace row, 2 toggle, 3 next, 4 previous, 5 use selection.
  void apply_find_request(uint8_t code);
  // Left by the find commands; 255 is none.
  uint8_t find_request = 255;
  // The indicator of the search in all files with its panel, and the
  // panel's state.
  toolkit::AnyElement find_scan_indicator(toolkit::Window& window, const multi_search::ScanView& scan);
  toolkit::AnyElement find_scan_panel(toolkit::Window& window, const multi_search::ScanView& scan);
  bool find_scan_panel_open = false;
  std::optional<ScrollClock::time_point> find_scan_panel_closed_at;
  // The side menu under "find-scope", while it is open.
  std::optional<toolkit::PopupMenu> find_scope_menu;
  void open_find_scope_menu(app::TabId tab, toolkit::Window& window);
  // --- find and replace in the explorer's inline files (explorer/explorer_find.cpp,
  // explorer/explorer_replace.cpp) ---
  // Next (+1) or previous (-1) match over both panels in display order; a
  // step into a file whose matches are not known opens it and lands there
  // once they are.
  void explorer_find_navigate(app::TabId tab, int step);
  void explorer_find_reveal(app::TabId tab, const view::search::HitRef<view::search::ListedFile>& hit);
  // The line in the middle of the panel, at once.
  void explorer_reveal_point(app::TabId tab, uint8_t side, core::model::FileId file, uint32_t line, uint32_t column);
  // The panel jumps to `y` and becomes the active side.
  void explorer_jump_to(app::TabId tab, uint8_t side, double y);
  // A pending landing met: the file's matches are all known.
  void explorer_find_land(app::TabId tab);
  // The bar's input: a text handed over, and the keyboard focus.
  void explorer_find_set_text(std::string text);
  void explorer_find_focus_input(toolkit::Window& window);
  std::vector<ExplorerFound> explorer_found(app::TabId tab) const;
  bool explorer_leaf_open(app::TabId tab, uint8_t side, core::model::FileId file) const;
  // The found files with a file id that are not open inline, in order.
  std::vector<std::pair<uint8_t, core::model::FileId>> explorer_replace_all(app::TabId tab,
                                                                           const std::vector<ExplorerFound>& found) const;
  std::vector<std::pair<uint8_t, core::model::FileId>> explorer_pump_replace_all(
      app::TabId tab, const std::vector<ExplorerFound>& found) const;
  std::expected<core::content::ContentSnapshot, find_replace::Refusal> explorer_replace_target(
      app::TabId tab, uint8_t side, core::model::FileId file) const;
  std::vector<core::replace::ReplaceTarget> explorer_replace_in_files(app::TabId tab,
                                                                      std::vector<ExplorerFound> found) const;
  void explorer_replace_all_now(app::TabId tab, uint64_t files_left);
  // The explorer's halves of Replace All, Replace and the undo.
  void explorer_replace_all_asked(app::TabId tab);
  void explorer_replace_all_confirmed(app::TabId tab);
  void explorer_pump_replace_all_plan(app::TabId tab);
  void explorer_write_files(app::TabId tab);
  void explorer_replace_current(app::TabId tab);
  // Mounted, and not the hidden side.
  bool explorer_panel_shown(app::TabId tab, uint8_t side) const;
  // The repository tab's.
  void repository_find_step(app::TabId tab, int step);
  void repository_find_open_input(app::TabId tab);
  // Advances the tab's running replace-in-files job and finishes it.
  void pump_replace_all(app::TabId tab);
  // Brings a hit into view: its folders opened, its lines unfolded, its row
  // in the middle of the body at once, its columns shown.
  void find_reveal(app::TabId tab, const view::search::HitRef<core::model::FileAlignId>& hit);
  void find_reveal(app::TabId tab, const view::search::HitRef<core::model::FileAlignId>& hit,
                   const ReadyCompare& ready);
  // The active tab's bar with its status, the search it shows and what the
  // view offers in it.
  toolkit::AnyElement find_bar_element(toolkit::Window& window, const find_bar::Status& status,
                                       const view::search::SearchSpec& spec, const find_bar::Options& options);
  // Left by the find commands for the next frame that draws the bar: a text
  // for the find input, and whether the input takes the keyboard focus.
  std::optional<std::string> pending_find_text;
  bool find_focus_request = false;
  bool repository_find_open() const;
  void repository_filter_escape();
  // Leaves any location field at once, a refused one too.
  void location_escape();
  // --- the dialogs' answers by key ---
  void replace_job_stop();
  void replace_all_confirmed();
  void cancel_inline_rename();
  void transfer_dialog_cancel();
  void transfer_dialog_confirm();
  void confirm_discard();
  void unsaved_drag_save();
  void submit_fs_name();
  void submit_profile_save_as();
  void repository_delete_cancel();
  void repository_cancel_name_dialog();
  void repository_submit_name_dialog();
  void cancel_terminal_rename();
  void submit_terminal_rename();
  // --- the command palette ---
  // Takes the palette request: opens the palette, or gives an open one the
  // new prefix.
  void open_palette_request();
  toolkit::AnyElement command_palette_dialog(toolkit::Window& window);
  // The command model for the text after ">", without the two commands
  // that open the palette.
  std::vector<PaletteCommandItem> command_palette_items(std::string_view text);
  // Open tabs, the active comparison's files, closed tabs and history.
  std::vector<PaletteSection> go_to_sections(std::string_view query);
  void run_palette_target(const PaletteTarget& target);
  // --- the palette's file search and go-to-line (palette_files, palette_line) ---
  // What the tab's comparison offers for a name search; none for other
  // tabs and before the comparison has loaded.
  std::optional<SearchableSession> searchable_session(app::TabId tab) const;
  // Starts, keeps or stops the name search for the query; true while one runs.
  bool sync_palette_file_search(PaletteMode mode, std::string_view text);
  std::vector<PaletteFile> palette_files(const SearchableSession& searchable,
                                         const std::vector<core::model::FileAlignId>& pairs) const;
  // The active tab's file section: titled, with the found files' rows.
  PaletteSection file_section();
  void reveal_file_pair(app::TabId tab, core::model::FileAlignId pair);
  // The one go-to-line row for the text after ":".
  PaletteSection line_section(std::string_view text);
  void run_compare_line(const palette_target::CompareLine& line);
  void run_explorer_line(const palette_target::ExplorerLine& line);
  PaletteSection explorer_line_section(app::TabId tab, std::string_view text);
  // Finishes or drops the pending seek; `from_frame` asks for another frame
  // while it waits.
  void settle_palette_line_seek(bool from_frame);
  // Escape: back to the bare prefix, or closed when nothing follows it.
  void palette_escape(toolkit::Window& window);
  // Closed without running a row: a terminal that had the keyboard gets it back.
  void close_palette();
  // Until the tab strip's owner lands.
  void reopen_closed_tab_at(size_t index);
  // --- the session history (places/history_view.cpp, places/history_menu.cpp) ---
  // Opens the entry's link anywhere and hands its remembered view to the
  // tab that shows it here; a failure is logged and shown above the list.
  void restore_history_entry(const std::string& link);
  void forget_history_open(const std::string& link);
  void remove_history_entry(const std::string& link);
  void clear_session_history();
  // "Recent sessions" with a row per entry; `hover_live` is the host
  // scroll area's.
  toolkit::AnyElement session_history_list(bool hover_live, toolkit::Window& window);
  // The entry's line menu at `point`, in window coordinates.
  void open_history_menu(const std::string& link, toolkit::Point point);
  // The blank tab: its message over the history list.
  toolkit::AnyElement blank_tab_view(std::string message, toolkit::Window& window);
  // --- the theme picker ---
  // Opens the picker (or, when open, lists the saved theme's mode afresh);
  // a theme under preview stays active.
  void open_theme_picker();
  // Moves the selection by whole entries (dx) and rows (dy) and previews it.
  void move_theme_picker_selection(int dx, int dy, int columns);
  // Applies and saves the selected entry; the picker stays open.
  void commit_theme_picker_selection();
  // Brings the saved theme back and closes the picker.
  void close_theme_picker();
  // Makes the definition the active theme of every window.
  void apply_theme_config(std::shared_ptr<const toolkit::ThemeConfig> definition);
  // Resolves, applies and saves the resolved theme's name.
  void apply_theme_by_name(std::string_view name);
  // Resolves and applies without saving; nothing when already active.
  void preview_theme_by_name(std::string_view name);
  void restore_selected_theme();
  // The picker's frame steps (focus, a selection past the list's end), then
  // its overlay; nothing while closed.
  toolkit::AnyElement theme_picker_dialog(toolkit::Window& window);
  toolkit::AnyElement theme_picker_sort_dropdown(toolkit::Window& window, app::settings::ThemeSort sort, float z);
  toolkit::AnyElement theme_picker_choice_list(toolkit::Window& window,
                                               const std::vector<theme_picker::ThemeChoice>& choices, int columns,
                                               float z, float height);
  toolkit::AnyElement theme_choice_item(toolkit::Window& window, const theme_picker::ThemeChoice& choice,
                                        size_t index, float z, std::string_view saved);

  // Which part of the window receives typed keys now.
  KeyboardOwnerRecord keyboard_owner() const;
  // Whether a dialog that takes the whole window is open.
  bool modal_dialog_open() const;
  // Whether one of the menus that hold the auto-save is open.
  bool auto_save_menu_open() const;
  // Restarts the caret's blink with the caret shown.
  void reset_caret_blink();
  // Saves every unsaved file of this window's compare tabs; `finished`
  // hears whether every unsaved file of the window was saved.
  void auto_save_all(std::function<void(bool)> finished = {});
  // Saves the files; closes their tabs afterwards when asked. `finished`
  // hears whether all of them were saved, once the last answer is in.
  void auto_save(std::vector<EditorFocus> files, bool close_after, std::function<void(bool)> finished = {});

  // --- typography: every call reads the settings afresh ---
  std::string content_monospace_face() const;
  std::string entry_font_family() const;
  // Content rows: (monospace, face).
  std::pair<bool, std::string> content_font() const;
  float line_box(std::string_view face, float size, float leading) const;
  float entry_row_height() const;
  EntryRowChrome entry_row_chrome(const NameMeasure& measure, app::TabId tab) const;
  EntryRowMetrics entry_row_metrics(app::TabId tab, toolkit::Window& window) const;
  float content_row_height() const;
  ContentMetrics content_metrics(toolkit::Window& window) const;
  // Whether the tab shows the size and the modified column: its own choice,
  // else the settings'.
  ViewColumns view_columns(app::TabId tab) const;

  // --- names and their marks ---
  // The name as text; with whitespace shown, hidden characters as chips.
  toolkit::AnyElement name_ink(std::string_view name, float font_size, toolkit::Window& window) const;
  // The marks over one line of a name that starts `segment_offset` bytes
  // into it; nothing for a name without revealable characters.
  std::vector<toolkit::AnyElement> name_marker_overlays_in(std::string_view name, std::string_view segment,
                                                           size_t segment_offset, const NameMeasure& measure,
                                                           float line_height, toolkit::Window& window) const;

 private:
  friend class toolkit::App;
  UiRoot(toolkit::Entity<AppShell> s, app::settings_store::SettingsStore st) : shell(std::move(s)), settings(std::move(st)) {}

  std::optional<KeystrokeRoute> route_dialog_keystroke(const toolkit::Keystroke& k);
  std::optional<KeystrokeRoute> route_find_bar_keystroke(const toolkit::Keystroke& k, const KeyboardOwnerRecord& owner,
                                                         bool& tab_enter_allowed);
  // The key taken by a view's handler: it runs no binding.
  KeystrokeRoute taken_by_view(const toolkit::Keystroke& k);
  bool stand_in_takes(std::string_view handler, const toolkit::Keystroke& k);

  toolkit::AnyElement scroll_chrome(const ScrollAreaId& id, std::shared_ptr<ScrollBarHandle> handle,
                                    ScrollChromeOptions options);
  void schedule_smooth_scroll_pump(toolkit::WeakEntity<UiRoot> self);
  void schedule_scroll_follow(toolkit::WeakEntity<UiRoot> self);

  // --- construction steps ---
  void subscribe_location_inputs(toolkit::WeakEntity<UiRoot> self);
  void install_observers(toolkit::WeakEntity<UiRoot> self);
  void install_window_geometry_observer(toolkit::WeakEntity<UiRoot> self);
  void install_keyboard_shortcut_observer(toolkit::WeakEntity<UiRoot> self);
  void install_focus_loss_observer(toolkit::WeakEntity<UiRoot> self);
  void install_theme_font_guard(toolkit::WeakEntity<UiRoot> self);
  void install_settings_observer(toolkit::WeakEntity<UiRoot> self);
  void install_adaptive_zoom(toolkit::WeakEntity<UiRoot> self);
  void install_app_menus();
  void install_window_close_observer();
  // The should-close hook: whether the window may close now.
  bool window_should_close(toolkit::Window& window);
  // Ends every session claim of the window's tabs, as a closing window does.
  void end_sessions_of_window();
  void trace_seam(std::string call);
  bool try_join(app::TabId tab, const SpawnPaths& paths);
  bool join_session(app::TabId tab, const SpawnPaths& paths, const CompareTabState& sibling,
                    const std::filesystem::path& relative, std::optional<app::TabId> sibling_here);
  void spawn_for_tab(app::TabId tab, const SpawnPaths& paths);
  const Stage* active_compare_stage() const;
  std::optional<StageRestore> take_pending_restore(app::TabId tab);
  // The tabs ensure_compare_tab is working on now.
  std::set<app::TabId> ensuring;
  void install_daily_update_check();
  void run_launch_steps();

  // --- the frame's groups, in their order ---
  void apply_tab_requests();
  void apply_menu_and_file_requests();
  void apply_view_option_requests();
  void apply_workbench_requests();
  void apply_editor_input();
  void rebind_compare_tabs();
  // One tab's move to its model's new session.
  void rebind_compare_tab(app::TabId tab, CompareTabState& s);
  // The compare tab's per-frame preparation and view.
  toolkit::AnyElement compare_tab_view(const app::Tab& tab, const app::CompareSessionContext& paths);
  void apply_pending_reveals();
  // Each tells whether the record stays for a later frame.
  bool try_repository_reveal(app::TabId tab, const RepositoryReveal& record);
  bool try_new_entry(app::TabId tab, NewEntry& entry);
  bool try_explorer_new_entry(const ExplorerNewEntry& record);
  // Opens the item's collapsed folders and scrolls it into view; makes it
  // the only selection on `side` when asked.
  void uncover_item(CompareTabState& s, const core::model::Session& session, core::model::AlignId item);
  // A single caret at the start of the content, in edit mode.
  void place_caret_at_start(app::TabId tab, core::model::SideId side, core::model::FileId file);
  void matching_collapse_and_parity();
  void apply_window_requests();
  void apply_terminal_requests();
  void apply_repository_requests();
  void apply_location_request();
  void poll_terminals();
  void poll_repository_commands();
  void poll_repository_cleanup();
  void bottom_panel_upkeep();
  void session_notices_and_log();
  void toasts_and_title();
  void build_dialog_overlays();
  void build_replace_overlays();
  void build_menu_and_prompt_overlays();
  void frame_focus_upkeep();
  toolkit::AnyElement compose(toolkit::Window& window);
  // The root element's modifier listener and drop target.
  toolkit::Div with_root_listeners(toolkit::Div root);
  void modifiers_changed(const toolkit::Modifiers& held, toolkit::Window& w);
  void offer_in_pick_window(std::vector<std::filesystem::path> paths);
  // A press on the location-edit catcher.
  void catcher_pressed(toolkit::Window& w);

  // --- regions of the window ---
  toolkit::AnyElement panel();
  toolkit::AnyElement panel_strip(float scale);
  // The strip's terminal tabs in their landing order, the drop target of a dragged one.
  toolkit::AnyElement panel_tabs(float scale);
  toolkit::AnyElement panel_resize_handle(float scale);
  // The press, move and release listeners of one divider for this frame.
  void register_resize_listeners(Divider kind, toolkit::Bounds bounds, toolkit::Window& window);
  toolkit::AnyElement strip_listeners();
  // The maximized panel's watch and the panel requests of commands.
  void apply_panel_requests();
  void maximize_watch_upkeep();
  float panel_press_size();
  toolkit::AnyElement editor_input_anchor();
  toolkit::AnyElement title_bar(const TabFrame& frame);
  // --- the title bar's pieces (title_bar.cpp) ---
  toolkit::AnyElement title_bar_pins(const TabFrame& frame, const TitleBarLayout& layout, float scale);
  toolkit::AnyElement title_bar_palette(const TitleBarLayout& layout, float scale);
  toolkit::AnyElement window_move_gap(size_t index, bool window_menu);
  toolkit::AnyElement window_controls(toolkit::Window& window, float height);
  toolkit::AnyElement tab_bar(const TabFrame& frame);
  toolkit::AnyElement tab_sidebar(const TabFrame& frame);
  float side_list_width() const;
  toolkit::AnyElement tab_element(const app::Tab& tab, const LabelLines& lines, const TabLook& look,
                                  const app::tab_caption::CaptionInput& hover_input, const HoverPalette& palette);
  TabLook tab_look(const tab_bar::CaptionedTab& tab, float width, TabFit fit, bool side_list,
                   const TabFrame& frame) const;
  // A shown tab; the drag's slot also leaves its picture in `drag_image`.
  toolkit::AnyElement tab_in_strip(const tab_bar::CaptionedTab& tab, const LabelLines& lines, const TabLook& look,
                                   const TabFrame& frame);
  // Whether the tab takes part in one of the window's tab links.
  bool tab_is_linked(app::TabId tab) const;
  // --- the tab drag (tab_drag.cpp) ---
  // A left press on a tab, a side-list row or a pill, where a drag may begin.
  void tab_drag_pressed(app::TabId tab, toolkit::Point at);
  // The application's drag when it began in this window.
  std::optional<TabDrag> tab_drag() const;
  void set_tab_drag(std::optional<TabDrag> drag);
  void tab_drag_moved(toolkit::Point at);
  void tab_drag_released(toolkit::Point at);
  // Recomputes the window under the pointer, the drop target and whether a
  // release detaches.
  void tab_drag_track(TabDrag& drag);
  // Where in this window a drag's tab lands for a pointer at `at`; `tab` is
  // the entry the layout leaves out.
  std::optional<DropTarget> tab_drop_target(app::TabId tab, const TabDrag& drag, toolkit::Point at);
  void tab_drag_end(const TabDrag& drag);
  void repaint_other_windows(std::initializer_list<std::optional<toolkit::WindowId>> windows);
  // --- pinned tabs' pills (tab_pins.cpp) ---
  // The pills of the shown pinned tabs; a dragged one also leaves its
  // picture in `drag_image`.
  std::vector<toolkit::AnyElement> title_bar_pills(std::span<const size_t> shown, const PillSpecs& specs,
                                                   const TabFrame& frame, float scale);
  toolkit::AnyElement pin_element(size_t position, const tab_bar::CaptionedTab& tab, const PillSpec& spec,
                                  bool active, std::optional<app::TabId> dragged, float scale, bool image);
  // --- the tab strip's pieces ---
  toolkit::AnyElement tab_drag_listeners();
  toolkit::AnyElement tab_frame_drag_layers(const TabFrame& frame);
  toolkit::AnyElement tab_layout_probe();
  toolkit::AnyElement tab_sidebar_resize_listeners();
  toolkit::AnyElement new_tab_button();
  // The strip's or the pin area's overflow button, `count` shown beside it.
  toolkit::AnyElement tab_overflow_button(bool pins, size_t count, float scale);
  // 0 horizontal, 1 vertical.
  toolkit::AnyElement tab_strip_space(int orientation, float scale);
  toolkit::AnyElement toolbar(float width, float height);
  // The location bar's side element, and an explorer side as a drop target.
  // `trailing`: a side's own buttons, after the change button.
  toolkit::AnyElement location_side(app::TabId tab, size_t side, const PathRuns& runs, toolkit::TextInput& input,
                                    const std::optional<std::string>& other_root, float width,
                                    std::vector<toolkit::AnyElement> trailing = {});
  toolkit::AnyElement location_side_drop_target(app::TabId tab, toolkit::AnyElement side, size_t index);
  // The edit's suggestions under the input, and a row's location committed at
  // once, without Enter.
  toolkit::AnyElement location_dropdown(size_t side, const std::vector<SuggestionRow>& rows,
                                        std::optional<size_t> highlight, toolkit::Window& window);
  void location_pick(size_t side, const std::filesystem::path& path);
  toolkit::AnyElement active_tab_view();
  toolkit::AnyElement status_bar();
  const TabFrame& tab_frame(toolkit::Window& window);

  toolkit::Window* window_ = nullptr;
  toolkit::Application* app_ = nullptr;
  toolkit::WindowId window_id_ = 0;
};

}  // namespace quibra::ui
