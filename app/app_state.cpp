/*
 * Keeps the tabs of a window in one vector and finds them by id, since indices shift with each
 * insertion, removal or move. The list is never empty, pinned tabs stand first, and the active
 * index stays in range. Adding, activating and closing end in a sweep that drops empty tabs other
 * than the active one; picking up a tab skips that sweep until the empties are settled. AppState
 * passes its calls on to the collection and also notes when the only tab was closed.
 */
#include "app/app_state.h"

#include <algorithm>
#include <atomic>

#include "base/invariant.h"

namespace quibra::app {
namespace {

QuibraURI empty_link() { return QuibraURI{QuibraURI::Explore{}}; }
SessionContext empty_context() { return SessionContext{ExplorerContext{}}; }

}  // namespace

bool Tab::is_empty() const {
  if (link.is<QuibraURI::Start>()) return true;
  auto e = link.get<QuibraURI::Explore>();
  return e && !e->left && !e->right;
}

TabCollection::TabCollection() {
  tabs_.push_back(Tab{empty_context(), empty_link(), TabId{0}, false});
  changed();
}

void TabCollection::changed() {
  // One static counter serves all collections, so two draws never give the same number. Relaxed
  // order is enough because only uniqueness matters, not the order of other memory.
  static std::atomic<uint64_t> next{1};
  revision_ = next.fetch_add(1, std::memory_order_relaxed);
}

void TabCollection::check() const {
  QUIBRA_INVARIANT(!tabs_.empty(), "a window always has a tab");
  QUIBRA_INVARIANT(active_ < tabs_.size(), "the active tab index is in range");
  QUIBRA_INVARIANT(std::is_partitioned(tabs_.begin(), tabs_.end(), [](const Tab& t) { return t.pinned; }),
                   "pinned tabs come first");
}

size_t TabCollection::pinned_count() const {
  return static_cast<size_t>(std::count_if(tabs_.begin(), tabs_.end(), [](const Tab& t) { return t.pinned; }));
}

std::optional<size_t> TabCollection::index_of(TabId id) const {
  for (size_t i = 0; i < tabs_.size(); ++i)
    if (tabs_[i].id == id) return i;
  return std::nullopt;
}

// The pointer leads into the vector, so it is good only until the next call that adds, removes or
// moves a tab.
Tab* TabCollection::find(TabId id) {
  auto i = index_of(id);
  if (!i) return nullptr;
  changed();  // the caller may change it
  return &tabs_[*i];
}

void TabCollection::drop_idle_empties_keeping(TabId keep) {
  if (std::erase_if(tabs_, [&](const Tab& t) { return t.id != keep && t.is_empty(); })) changed();
  // Erasing shifts indices, so the active one is looked up again by id.
  active_ = index_of(keep).value_or(0);
  check();
}

TabId TabCollection::add(QuibraURI link, SessionContext context) {
  TabId id = take_id();
  tabs_.push_back(Tab{std::move(context), std::move(link), id, false});
  changed();
  active_ = tabs_.size() - 1;
  drop_idle_empties_keeping(id);
  return id;
}

TabId TabCollection::insert_after(TabId after, QuibraURI link, SessionContext context) {
  auto i = index_of(after);
  if (!i) return add(std::move(link), std::move(context));
  TabId id = take_id();
  // Behind the pinned group at the earliest: after the first of two pinned tabs, max(1, 2) gives
  // index 2, which keeps pinned tabs together.
  size_t at = std::max(*i + 1, pinned_count());
  tabs_.insert(tabs_.begin() + static_cast<std::ptrdiff_t>(at), Tab{std::move(context), std::move(link), id, false});
  changed();
  active_ = at;
  drop_idle_empties_keeping(id);
  return id;
}

bool TabCollection::close(TabId id) {
  auto found = index_of(id);
  if (!found) return false;
  size_t i = *found;
  changed();
  // The last tab is reset in place, not erased, because the list may never be empty. A tab that
  // held something gets a new id, so its old id no longer finds the blank one.
  if (tabs_.size() == 1) {
    Tab& only = tabs_[0];
    if (!only.is_empty()) only.id = take_id();
    only.link = empty_link();
    only.context = empty_context();
    only.pinned = false;
    active_ = 0;
    return true;
  }
  size_t j = active_;
  tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(i));
  size_t n = tabs_.size();
  // A tab closed left of the active one shifts it down by one. Closing the active tab leaves the
  // index alone, which now means the right neighbour; only for the last tab does it step back. In
  // A, B, C, closing active C (2) leaves two tabs and selects index 1, B.
  if (i < j) {
    active_ = j - 1;
  } else if (i == j && i >= n) {
    active_ = n - 1;
  }
  drop_idle_empties_keeping(tabs_[active_].id);
  return true;
}

bool TabCollection::move_to(TabId id, bool pinned, size_t position) {
  auto found = index_of(id);
  if (!found) return false;
  size_t index = *found;
  changed();
  TabId active_id = tabs_[active_].id;
  const size_t pinned_before = pinned_count();
  Tab tab = std::move(tabs_[index]);
  size_t group_start = tab.pinned ? 0 : pinned_before;
  size_t k = index - group_start;
  // The position is a slot in the group counted with the tab still in it. In A, B, C, D, moving A
  // (k = 0) to slot 2 becomes slot 1 of B, C, D, giving B, A, C, D. Since k < position, this never
  // goes below zero.
  if (tab.pinned == pinned && k < position) --position;
  tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(index));
  size_t pinned_now = pinned_count();
  size_t start = pinned ? 0 : pinned_now;
  size_t size = pinned ? pinned_now : tabs_.size() - pinned_now;
  tab.pinned = pinned;
  // A position past the end of the group, such as 99, lands at its end.
  tabs_.insert(tabs_.begin() + static_cast<std::ptrdiff_t>(start + std::min(position, size)), std::move(tab));
  active_ = *index_of(active_id);
  check();
  return true;
}

TabId AppState::open_fresh_explorer_tab() { return tabs_.add(empty_link(), empty_context()); }

TabId AppState::add_or_activate_tab(QuibraURI link, SessionContext context) {
  for (size_t i = 0; i < tabs_.tabs().size(); ++i) {
    if (tabs_.tabs()[i].link == link) {
      TabId id = tabs_.tabs()[i].id;
      tabs_.set_active(i);
      tabs_.find(id)->context = std::move(context);
      // The sweep comes last because it can move the tab, after which `i` would be out of date.
      tabs_.drop_idle_empties_keeping(id);
      return id;
    }
  }
  return tabs_.add(std::move(link), std::move(context));
}

bool AppState::activate_tab(TabId id) {
  auto i = tabs_.index_of(id);
  if (!i) return false;
  tabs_.set_active(*i);
  tabs_.drop_idle_empties_keeping(id);
  return true;
}

void AppState::activate_next_tab() {
  size_t n = tabs_.tabs().size();
  if (n == 0) return;
  size_t next = (tabs_.active() + 1) % n;
  tabs_.set_active(next);
  // The id is passed by value, so it survives the erase. With A, an active empty tab and B, next
  // is 2; the sweep drops the empty tab and B ends up active at 1.
  tabs_.drop_idle_empties_keeping(tabs_.tabs()[next].id);
}

void AppState::activate_previous_tab() {
  size_t n = tabs_.tabs().size();
  if (n == 0) return;
  size_t prev = tabs_.active() == 0 ? n - 1 : tabs_.active() - 1;
  tabs_.set_active(prev);
  tabs_.drop_idle_empties_keeping(tabs_.tabs()[prev].id);
}

bool AppState::pick_up_tab(TabId id) {
  auto i = tabs_.index_of(id);
  if (!i) return false;
  tabs_.set_active(*i);
  return true;
}

bool AppState::settle_empties() {
  size_t before = tabs_.tabs().size();
  tabs_.drop_idle_empties_keeping(tabs_.active_tab().id);
  return tabs_.tabs().size() != before;
}

bool AppState::close_tab(TabId id) {
  // Read before closing: afterwards the size is 1 both for a reset tab and for one left of two.
  bool only = tabs_.tabs().size() == 1;
  if (!tabs_.close(id)) return false;
  if (only) emptied_ = true;
  return true;
}

std::optional<Tab> AppState::take_tab(TabId id) {
  auto i = tabs_.index_of(id);
  if (!i || tabs_.tabs()[*i].is_empty()) return std::nullopt;
  // Copied first, because closing erases or resets the stored tab.
  Tab copy = tabs_.tabs()[*i];
  bool only = tabs_.tabs().size() == 1;
  tabs_.close(id);
  if (only) emptied_ = true;
  return copy;
}

void AppState::set_tab_pinned(TabId id, bool pinned) {
  if (!tabs_.index_of(id)) return;
  // Pinning goes to the end of the pinned group, unpinning to the front of the unpinned one.
  // Pinning P again in P, Q asks for slot 2, which shrinks to 1 and gives Q, P.
  tabs_.move_to(id, pinned, pinned ? tabs_.pinned_count() : 0);
}

bool AppState::set_tab_context(TabId id, QuibraURI link, SessionContext context) {
  Tab* tab = tabs_.find(id);
  if (!tab) return false;
  tab->link = std::move(link);
  tab->context = std::move(context);
  return true;
}

std::optional<std::pair<QuibraURI, QuibraURI>> AppState::swap_compare_tab(TabId id) {
  Tab* tab = tabs_.find(id);
  if (!tab) return std::nullopt;
  auto c = tab->link.get<QuibraURI::Compare>();
  if (!c) return std::nullopt;
  QuibraURI old_link = tab->link;
  QuibraURI new_link{QuibraURI::Compare{c->right, c->left}};
  tab->link = new_link;
  tab->context = SessionContext::from_uri(new_link);
  return std::pair{std::move(old_link), std::move(new_link)};
}

}  // namespace quibra::app
