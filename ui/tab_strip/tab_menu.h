#pragma once
// The menu of one tab (a right press on it, or "tab.show_menu") and of the
// strip's empty space: their lines as line-menu lines, built from what the
// window knows at the opening, so that tests read them without a popup.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app/app_state.h"
#include "toolkit/entity.h"
#include "toolkit/window.h"
#include "ui/places/line_menu.h"
#include "ui/places/state.h"

namespace quibra::ui {

namespace tab_menu {

struct ShowInRepository {};
struct ShowInRepositoryAt {
  size_t index = 0;
};
struct StopFollowing {};
struct OpenUnlinked {};
struct NewTabAfter {};
struct Duplicate {};
struct MoveToNewWindow {};
struct TogglePin {};
struct MoveToWindow {
  toolkit::WeakEntity<UiRoot> root;
};
struct Place {
  uint8_t side = 0;  // 0 left or the work tree, 1 right
  PlaceAct act = PlaceAct::Kind::CopyPath;
};
struct CopyLink {};
struct Close {};
struct CloseOthers {};
struct CloseBefore {};
struct CloseAfter {};
struct ReopenClosed {};
struct CloseMissing {};

using Act = std::variant<ShowInRepository, ShowInRepositoryAt, StopFollowing, OpenUnlinked, NewTabAfter, Duplicate,
                         MoveToNewWindow, TogglePin, MoveToWindow, Place, CopyLink, Close, CloseOthers, CloseBefore,
                         CloseAfter, ReopenClosed, CloseMissing>;

// The tab's two places: a comparison's sides, an explorer's set sides, a
// repository's folder first; none for any other tab.
std::array<std::optional<std::filesystem::path>, 2> tab_paths(const app::Tab& tab);
// Start, or an explore link with neither side.
bool is_blank(const app::Tab& tab);
// Not blank, and a comparison, an explorer or a repository.
bool has_context(const app::Tab& tab);

// ("to the Left", "to the Right"), or ("Above", "Below") for the side list.
std::pair<std::string_view, std::string_view> side_words(bool side_list);

// Everything the lines depend on, read once at the opening.
struct Facts {
  app::Tab tab;
  bool follower = false;
  bool side_list = false;
  // The other open windows in the application's order, with their titles.
  std::vector<std::pair<toolkit::WeakEntity<UiRoot>, std::string>> other_windows;
  // Labels of the tab's repository targets.
  std::vector<std::string> targets;
  std::vector<Editor> editors;
  bool other_unpinned = false;
  bool unpinned_before = false;
  bool unpinned_after = false;
  bool missing_folders = false;
  bool closed_entries = false;
};

std::vector<Line<Act>> lines(const Facts& facts);

// Shows the place in the desktop's file manager: its parent folder goes to
// xdg-open as the only argument, without a shell, and is not waited for.
void reveal(const std::filesystem::path& path);
// The program reveal starts; tests put a recording script in its place.
inline std::string reveal_program = "xdg-open";

// Escape closes the window's file-operation menu, overflow list or a
// transfers popover with a job, and goes no further when one was open.
// Installed once per application; the subscription goes into `hooks`.
void install_menu_keys(toolkit::Application& app, std::vector<toolkit::Subscription>& hooks);

}  // namespace tab_menu

namespace tab_strip_menu {

struct Command {
  std::string id;
};
struct ReopenAt {
  size_t index = 0;
};
struct CloseMissing {};
using Act = std::variant<Command, ReopenAt, CloseMissing>;

struct Facts {
  // Labels of the newest closed entries, newest first, at most 10.
  std::vector<std::string> closed;
  bool closed_entries = false;
  bool closable = false;  // a tab neither pinned nor blank
  bool missing_folders = false;
  bool vertical_tabs = false;
};

std::vector<Line<Act>> lines(const Facts& facts);

}  // namespace tab_strip_menu

}  // namespace quibra::ui
