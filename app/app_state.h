#pragma once
// The tabs of one window. Interface thread only; no drawing, I/O or locking.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/session.h"
#include "app/uri.h"

namespace quibra::app {

struct TabId {
  uint64_t value = 0;
  auto operator<=>(const TabId&) const = default;
};

struct Tab {
  SessionContext context;
  QuibraURI link;
  TabId id;
  bool pinned = false;

  std::string title() const { return context.tab_title(); }
  // Start, or an explorer link with neither side.
  bool is_empty() const;
};

// What the terminal commands act on in the active tab, each a plain path on
// the local disk or absent: a place in an archive or a revision is none.
struct TerminalTargets {
  // The active side's or panel's folder: a new terminal opens there.
  std::optional<std::filesystem::path> folder;
  std::optional<std::filesystem::path> other_folder;
  // The focused or selected item, and the same row's item on the other side.
  std::optional<std::filesystem::path> path;
  std::optional<std::filesystem::path> other_path;
  // A name to type where the tab offers no file (a branch, tag or commit).
  std::optional<std::string> name;
  // `path` is a regular file with an execute bit.
  bool executable = false;
  bool operator==(const TerminalTargets&) const = default;
};

// The terminal facts the frame published last, for the terminal commands'
// when-tests and tooltips.
struct TerminalStatus {
  TerminalTargets targets;
  // The active tab's flag; true without a tab.
  bool mouse_to_programs = true;
  bool mouse_reporting = false;
  bool panel_shows_terminals = false;
  bool keys_in_terminal = false;
  bool active_busy = false;
  bool any_busy = false;
  bool operator==(const TerminalStatus&) const = default;
};

class TabCollection {
 public:
  TabCollection();

  const std::vector<Tab>& tabs() const { return tabs_; }
  size_t active() const { return active_; }
  const Tab& active_tab() const { return tabs_[active_]; }
  uint64_t next_id() const { return next_id_; }
  size_t pinned_count() const;
  std::optional<size_t> index_of(TabId id) const;
  // Changes whenever a tab is added, removed, moved or handed out for
  // change; unique across collections, so a cache keyed on it never mistakes
  // one window's tabs for another's. The active index is not part of it.
  uint64_t revision() const { return revision_; }

  TabId add(QuibraURI link, SessionContext context);
  bool close(TabId id);
  bool move_to(TabId id, bool pinned, size_t position);

  // Building blocks for AppState.
  TabId insert_after(TabId after, QuibraURI link, SessionContext context);
  void set_active(size_t index) { active_ = index; }
  void drop_idle_empties_keeping(TabId keep);
  Tab* find(TabId id);

 private:
  TabId take_id() { return TabId{next_id_ < UINT64_MAX ? next_id_++ : next_id_}; }
  void check() const;
  void changed();

  std::vector<Tab> tabs_;
  uint64_t next_id_ = 1;
  size_t active_ = 0;
  uint64_t revision_ = 0;
};

class AppState {
 public:
  AppState() = default;

  const TabCollection& tabs() const { return tabs_; }
  bool emptied() const { return emptied_; }
  // The root view reads and clears this, then closes the window.
  bool take_emptied() { return std::exchange(emptied_, false); }
  const TerminalStatus& terminal_status() const { return terminal_status_; }

  TabId add_tab(QuibraURI link, SessionContext context) { return tabs_.add(std::move(link), std::move(context)); }
  TabId open_fresh_explorer_tab();
  TabId add_or_activate_tab(QuibraURI link, SessionContext context);
  TabId insert_tab_after(TabId after, QuibraURI link, SessionContext context) {
    return tabs_.insert_after(after, std::move(link), std::move(context));
  }
  bool activate_tab(TabId id);
  void activate_next_tab();
  void activate_previous_tab();
  bool pick_up_tab(TabId id);
  bool settle_empties();
  bool close_tab(TabId id);
  std::optional<Tab> take_tab(TabId id);
  bool move_tab(TabId id, bool pinned, size_t position) { return tabs_.move_to(id, pinned, position); }
  void set_tab_pinned(TabId id, bool pinned);
  bool set_tab_context(TabId id, QuibraURI link, SessionContext context);
  std::optional<std::pair<QuibraURI, QuibraURI>> swap_compare_tab(TabId id);
  void set_terminal_status(TerminalStatus status) { terminal_status_ = std::move(status); }

 private:
  TabCollection tabs_;
  TerminalStatus terminal_status_;
  bool emptied_ = false;
};

}  // namespace quibra::app
