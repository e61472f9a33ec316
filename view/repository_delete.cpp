/*
 * Keeps the state of a dialog that picks branches, worktrees, remote branches and stashes to
 * delete, and turns it into the flat list of rows to show. The lists are sorted and indexed first;
 * lookups, prefix ranges and the cached lower-case texts rest on that order. Changes to branch or
 * worktree ticks end in settle(), which restores the rules that tie the two together, while remote
 * and stash ticks go straight to raise(). Both move a view counter, and the row lists and the
 * hidden count are rebuilt when that counter differs from the one they were made at. The nested
 * builder filters the lists, groups names into folders by their slashes and emits the rows.
 */
#include "view/repository_delete.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "base/utf8.h"
#include "core/repo/ref_name.h"
#include "core/text/case_map.h"

namespace quibra::view::repository_delete {

namespace fs = std::filesystem;

namespace {

// Group keys begin with a slash. Git allows no branch name that does, so they cannot clash with
// the folder keys of local branches, such as "feature".
constexpr std::string_view kRemotesKey = "/remotes";
// With the closing slash this matches the folders inside the group but not the group's own key;
// is_open(), toggle_collapsed() and toggle_folder() rely on the difference.
constexpr std::string_view kRemotePrefix = "/remotes/";
constexpr std::string_view kNotUtf8 = "the name is not valid UTF-8, so it cannot be typed";
constexpr std::string_view kDash = "the name begins with \"-\", which git would read as an option";
constexpr std::string_view kPlus = "the name begins with \"+\", which git push would read as a forced update";
constexpr std::string_view kGitRefuses = "git refuses the name";
constexpr std::string_view kUntypable = "the path cannot be typed into a terminal";

// Lower-casing is the costly part of matching: plain ASCII takes the short way.
std::string lowered(std::string_view text) {
  // The cast matters where char is signed: a byte such as 0xC3 would be negative there, and would
  // pass the test as ASCII.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  return core::case_map::to_lower_full(text);
}

// The text is searched as it stands, so both sides must have been through lowered() already. An
// empty filter matches everything.
bool found_in(std::string_view filter, std::string_view lower_text) {
  return filter.empty() || lower_text.find(filter) != std::string_view::npos;
}

// A worktree or stash row shows when the filter is in one of its texts; the
// third (its branch) only when it has one.
bool found_in_any(std::string_view filter, const std::array<std::string, 3>& texts, bool third) {
  return found_in(filter, texts[0]) || found_in(filter, texts[1]) || (third && found_in(filter, texts[2]));
}

// The rows of a group or folder that may be ticked, and those of them that are.
template <class Tickable, class Ticked>
std::pair<uint64_t, uint64_t> tally(std::span<const size_t> rows, Tickable tickable, Ticked ticked) {
  // Returns {tickable, ticked}. A ticked row that may not be ticked counts in neither, so the
  // second number never exceeds the first, which tick_of() relies on.
  std::pair<uint64_t, uint64_t> out{0, 0};
  for (size_t i : rows)
    if (tickable(i)) {
      ++out.first;
      out.second += ticked(i) ? 1 : 0;
    }
  return out;
}

// With no slash, find gives npos and substr keeps the whole name: "feature/ui/menu" gives
// "feature", "main" gives "main".
std::string_view top_part(std::string_view name) { return name.substr(0, name.find('/')); }

// Whether the bytes are UTF-8 without control characters (C0, DEL, C1).
bool typable(std::string_view bytes) {
  // The ICU macros work on int32_t offsets, hence the narrowed length.
  int32_t i = 0;
  const auto n = static_cast<int32_t>(bytes.size());
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  while (i < n) {
    UChar32 c = 0;
    // Reads one code point and moves i past it; on a malformed sequence c becomes negative, which
    // the test for c < 0x20 also catches.
    U8_NEXT(s, i, n, c);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;  // a negative c is an invalid sequence
  }
  return true;
}

// Zero is tested first so that a folder with nothing tickable (0 of 0) reads as Unticked and not
// as Ticked. With 3 tickable rows, 3 ticked gives Ticked and 1 gives Partly.
TickState tick_of(uint64_t tickable, uint64_t ticked) {
  if (ticked == 0) return TickState::Unticked;
  return ticked == tickable ? TickState::Ticked : TickState::Partly;
}

// The count is of all rows in the folder, whereas the number of tickable ones is used just for the
// tick state and to tell whether the folder can be ticked at all.
DeleteRow folder_row(std::string key, std::string label, uint32_t depth, uint64_t count, uint64_t tickable,
                     uint64_t ticked, bool open) {
  return DeleteRow{DeleteRow::Folder{tick_of(tickable, ticked), open, tickable > 0, depth, ticked, count,
                                     std::move(key), std::move(label)}};
}

// A path's native bytes need not be UTF-8, so they are made valid before being lower-cased for the
// filter.
std::string path_text(const fs::path& path) { return base::to_valid_utf8(path.native()); }

}  // namespace

// Orders paths component by component, not by their whole text. As text "/a-b" comes before
// "/a/b", because "-" sorts below "/"; here "a" is compared with "a-b", so "/a/b" comes first and
// a directory stays next to what lies in it.
bool PathOrder::operator()(const fs::path& a, const fs::path& b) const {
  auto ai = a.begin();
  auto bi = b.begin();
  const auto ae = a.end();
  const auto be = b.end();
  // Empty components are skipped on both sides, since a trailing slash yields one: "/a/b/" and
  // "/a/b" therefore compare as equal and find the same worktree.
  while (true) {
    while (ai != ae && ai->empty()) ++ai;
    while (bi != be && bi->empty()) ++bi;
    // When a has run out it is less only if b still has components. Two equal paths give false, as
    // a strict ordering must.
    if (ai == ae) return bi != be;
    if (bi == be) return false;
    const int c = ai->native().compare(bi->native());
    if (c != 0) return c < 0;
    ++ai;
    ++bi;
  }
}

// Gone wins over any name given. Otherwise the split is at the first slash, so "origin/feature/x"
// becomes remote "origin" and branch "feature/x"; a full "refs/..." name, or one without a slash,
// names no remote and gives None.
UpstreamMark UpstreamMark::of(std::optional<std::string_view> upstream, bool gone) {
  if (gone) return {Gone{}};
  if (!upstream || upstream->starts_with("refs/")) return {None{}};
  const size_t slash = upstream->find('/');
  if (slash == std::string_view::npos) return {None{}};
  return {Remote{std::string(upstream->substr(0, slash)), std::string(upstream->substr(slash + 1))}};
}

// Returns the reason the branch may not be ticked, or nullopt when there is none. The first reason
// that applies is the one given, and the UTF-8 test comes before the name is handed to the ref
// check.
std::optional<std::string> branch_refusal(std::string_view name) {
  if (!base::is_valid_utf8(name)) return std::string(kNotUtf8);
  if (name.starts_with('-')) return std::string(kDash);
  if (core::repo::ref_name_refusal(std::string("refs/heads/").append(name))) return std::string(kGitRefuses);
  return std::nullopt;
}

// Both parts are tested for a leading dash, but the ref rules are applied to the joined name. The
// plus test comes last because git accepts such a name as a ref; it is only as a push argument
// that the sign takes on a meaning.
std::optional<std::string> remote_branch_refusal(std::string_view remote, std::string_view name) {
  if (!base::is_valid_utf8(remote) || !base::is_valid_utf8(name)) return std::string(kNotUtf8);
  if (remote.starts_with('-') || name.starts_with('-')) return std::string(kDash);
  std::string full = "refs/remotes/";
  full.append(remote).append("/").append(name);
  if (core::repo::ref_name_refusal(full)) return std::string(kGitRefuses);
  if (name.starts_with('+')) return std::string(kPlus);
  return std::nullopt;
}

// Both the path and the name must be free of control characters, so a newline or tab in either one
// refuses the worktree.
std::optional<std::string> worktree_refusal(const fs::path& path, std::string_view name) {
  if (!typable(path.native()) || !typable(name)) return std::string(kUntypable);
  return std::nullopt;
}

// ---- construction -------------------------------------------------------

DeleteDialog DeleteDialog::make(std::vector<DeleteBranch> branches, std::vector<DeleteWorktree> worktrees,
                                const DeleteEntry& entry, bool stash_first) {
  // The order here matters: sort, then index, then tick, then settle. The ticking steps below read
  // branch_ok_ and the sorted list, and settle() needs the worktree maps that index_branches()
  // fills.
  DeleteDialog d;
  // Plain byte order is what branch_prefix_range() searches by, and it puts rows of equal name
  // side by side.
  std::stable_sort(branches.begin(), branches.end(),
                   [](const DeleteBranch& a, const DeleteBranch& b) { return a.name < b.name; });
  d.branches = std::move(branches);
  d.worktrees = std::move(worktrees);
  d.stash_first = stash_first;
  d.index_branches();
  if (std::holds_alternative<DeleteEntry::Suggested>(entry.value)) {
    d.tick_suggested();
  } else if (const auto* folder = std::get_if<DeleteEntry::Folder>(&entry.value)) {
    // The added slash keeps neighbours out: folder "feature" takes "feature/a" but not "feature-x"
    // or "features".
    const auto [b, e] = d.branch_prefix_range(folder->path + "/");
    for (size_t i = b; i < e; ++i)
      if (d.branch_ok_[i]) d.ticked_branches.insert(d.branches[i].name);
    d.collapse_all_but(folder->path);
  } else if (const auto* branch = std::get_if<DeleteEntry::Branch>(&entry.value)) {
    if (const auto row = d.branch_row(branch->name); row && d.branch_ok_[*row]) d.ticked_branches.insert(branch->name);
    d.collapse_all_but(top_part(branch->name));
  }
  // Brings in the worktrees that the ticked branches need and starts the first revision of the
  // ticks.
  d.settle();
  return d;
}

// Rebuilds everything derived from the branches and worktrees. It must run again after either list
// changes, since the maps hold row numbers. Worktrees go first because whether a branch may be
// ticked depends on the worktree that holds it.
void DeleteDialog::index_branches() {
  worktree_by_branch_.clear();
  worktree_by_path_.clear();
  gone_trees_.clear();
  worktree_text_.clear();
  for (size_t w = 0; w < worktrees.size(); ++w) {
    const DeleteWorktree& t = worktrees[w];
    if (t.branch) worktree_by_branch_.emplace(*t.branch, w);  // the first one wins
    worktree_by_path_.emplace(t.path, w);
    // Kept as a list of their own because these worktrees are ticked and unticked as one, in
    // settle() and toggle_worktree().
    if (t.state == WorktreeState::Gone && worktree_tickable(w)) gone_trees_.push_back(w);
    // The texts are lower-cased once here, so typing in the filter costs only searches. The third
    // stays empty without a branch, and found_in_any() is then told to ignore it.
    worktree_text_.push_back({lowered(t.name), lowered(path_text(t.path)), t.branch ? lowered(*t.branch) : ""});
  }
  branch_by_name_.clear();
  branch_ok_.assign(branches.size(), 0);
  branch_text_.clear();
  branch_text_.reserve(branches.size());
  // Lets settle() drop forbidden ticks without walking every branch.
  untickable_names_.clear();
  for (size_t i = 0; i < branches.size(); ++i) {
    const DeleteBranch& b = branches[i];
    branch_by_name_.emplace(b.name, i);
    // The main branch and a branch with a refusal are out from the start; the worktree test that
    // follows can only take the permission away.
    bool ok = !b.is_main && !b.refusal;
    // A branch checked out in a worktree goes only with it: not when that is
    // the main worktree, nor when the worktree may not be ticked.
    if (const auto w = worktree_of(b.name); w && !worktree_tickable(*w)) ok = false;
    branch_ok_[i] = ok;
    if (!ok) untickable_names_.push_back(b.name);
    branch_text_.push_back(lowered(b.name));
  }
  changed();
}

// Needs the rows sorted by remote, so that each remote fills one unbroken range. Rows origin/a,
// origin/b, fork/x sort to fork/x, origin/a, origin/b and give fork [0, 1) and origin [1, 3).
void DeleteDialog::index_remotes() {
  remote_ranges_.clear();
  remote_text_.clear();
  remote_text_.reserve(remote_branches.size());
  for (size_t i = 0; i < remote_branches.size(); ++i) {
    const DeleteRemoteBranch& r = remote_branches[i];
    // Inserts an entry on the first row of a remote; on later rows the existing entry comes back
    // with its begin untouched, and only the end moves on.
    auto [it, fresh] = remote_ranges_.try_emplace(r.remote, RemoteRange{i, i, 0});
    it->second.end = i + 1;
    if (remote_tickable(i)) ++it->second.tickable;
    // The remote is part of the searched text, so a filter such as "origin/fe" finds rows too.
    remote_text_.push_back(lowered(r.remote + "/" + r.name));
  }
  changed();
}

void DeleteDialog::index_stashes() {
  stash_by_id_.clear();
  stash_text_.clear();
  for (size_t i = 0; i < stashes.size(); ++i) {
    const DeleteStash& s = stashes[i];
    stash_by_id_.emplace(s.id, i);
    // The doubled braces are fmt's escape for literal ones: index 2 gives "stash@{2}". This text
    // is already lower case, and stash_row() shows it as the label as well.
    stash_text_.push_back({fmt::format("stash@{{{}}}", s.index), lowered(s.message),
                           s.taken_on ? lowered(*s.taken_on) : ""});
  }
  changed();
}

// Consumes the dialog and returns it with the remote rows in place. Sorting by remote and then by
// name must precede index_remotes(), and remote_row() later does a binary search by name inside
// one remote's range.
DeleteDialog DeleteDialog::with_remote_branches(std::vector<DeleteRemoteBranch> rows) && {
  std::stable_sort(rows.begin(), rows.end(), [](const DeleteRemoteBranch& a, const DeleteRemoteBranch& b) {
    const int c = a.remote.compare(b.remote);
    return c != 0 ? c < 0 : a.name < b.name;
  });
  remote_branches = std::move(rows);
  index_remotes();
  // The group starts closed; the keys below it start closed too, because they count as open only
  // when listed in opened.
  collapsed.insert(std::string(kRemotesKey));
  return std::move(*this);
}

DeleteDialog DeleteDialog::with_stashes(std::vector<DeleteStash> rows) && {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const DeleteStash& a, const DeleteStash& b) { return a.index < b.index; });
  stashes = std::move(rows);
  index_stashes();
  // Like the remotes, this group starts closed, unless a filter or expand_all opens it.
  collapsed.insert("/stashes");
  return std::move(*this);
}

// Changing an option withdraws the acknowledgement, as a change of ticks does, but leaves revision
// alone because the ticks themselves stay the same.
void DeleteDialog::set_stash_first(bool on) {
  stash_first = on;
  acknowledged = false;
  changed();
}

void DeleteDialog::set_also_origin(bool on) {
  also_origin = on;
  acknowledged = false;
  changed();
}

// ---- lookups --------------------------------------------------------------

bool DeleteDialog::branch_tickable(size_t row) const { return branch_ok_[row] != 0; }

// The main worktree is never tickable, and neither is one that carries a refusal.
bool DeleteDialog::worktree_tickable(size_t row) const {
  return worktrees[row].state != WorktreeState::Main && !worktrees[row].refusal;
}

bool DeleteDialog::remote_tickable(size_t row) const {
  return !remote_branches[row].is_trunk && !remote_branches[row].refusal;
}

bool DeleteDialog::stash_tickable(size_t row) const { return !stashes[row].refusal; }

// For duplicate names this is the first row, because emplace keeps the entry that was there;
// hidden_ticked() walks on from it.
std::optional<size_t> DeleteDialog::branch_row(std::string_view name) const {
  const auto it = branch_by_name_.find(name);
  if (it == branch_by_name_.end()) return std::nullopt;
  return it->second;
}

std::optional<size_t> DeleteDialog::worktree_of(std::string_view branch) const {
  const auto it = worktree_by_branch_.find(branch);
  if (it == worktree_by_branch_.end()) return std::nullopt;
  return it->second;
}

// The pointer is into the worktrees vector and holds until that vector is changed; an unknown path
// gives nullptr.
const DeleteWorktree* DeleteDialog::worktree(const fs::path& path) const {
  const auto it = worktree_by_path_.find(path);
  return it == worktree_by_path_.end() ? nullptr : &worktrees[it->second];
}

// Finds the remote's range first and then searches by name inside it, as the names are in order
// only within one remote. Duplicates give the first row.
std::optional<size_t> DeleteDialog::remote_row(std::string_view remote, std::string_view name) const {
  const auto range = remote_ranges_.find(remote);
  if (range == remote_ranges_.end()) return std::nullopt;
  const auto first = remote_branches.begin() + static_cast<std::ptrdiff_t>(range->second.begin);
  const auto last = remote_branches.begin() + static_cast<std::ptrdiff_t>(range->second.end);
  const auto it = std::lower_bound(first, last, name,
                                   [](const DeleteRemoteBranch& r, std::string_view n) { return r.name < n; });
  // lower_bound stops at the first name not less than the one sought, so it still has to be
  // compared for equality.
  if (it == last || it->name != name) return std::nullopt;
  return static_cast<size_t>(it - remote_branches.begin());
}

// The rows are sorted by their bytes, so the names that begin with a prefix
// lie together.
std::pair<size_t, size_t> DeleteDialog::branch_prefix_range(std::string_view prefix) const {
  // Returns a half-open range. With "feature-x", "feature/a", "feature/b" and "fix", the prefix
  // "feature/" starts at row 1 and ends at 3. An empty prefix takes the whole list, and one that
  // nothing matches gives an empty range.
  const auto first = std::lower_bound(branches.begin(), branches.end(), prefix,
                                      [](const DeleteBranch& b, std::string_view p) { return b.name < p; });
  auto last = first;
  while (last != branches.end() && std::string_view(last->name).starts_with(prefix)) ++last;
  return {static_cast<size_t>(first - branches.begin()), static_cast<size_t>(last - branches.begin())};
}

// The same search kept inside one remote's range; the result is in row numbers of the whole list,
// not counted from the start of the range.
std::pair<size_t, size_t> DeleteDialog::remote_prefix_range(const RemoteRange& range, std::string_view prefix) const {
  const auto begin = remote_branches.begin();
  const auto first = std::lower_bound(begin + static_cast<std::ptrdiff_t>(range.begin),
                                      begin + static_cast<std::ptrdiff_t>(range.end), prefix,
                                      [](const DeleteRemoteBranch& r, std::string_view p) { return r.name < p; });
  auto last = first;
  while (last != begin + static_cast<std::ptrdiff_t>(range.end) && std::string_view(last->name).starts_with(prefix))
    ++last;
  return {static_cast<size_t>(first - begin), static_cast<size_t>(last - begin)};
}

// True when the branch is merged or has a standing recorded. The suggestions, and the ticking of a
// branch along with its worktree, depend on this.
bool DeleteDialog::work_on_main(size_t branch) const {
  return branches[branch].merged || branches[branch].standing.has_value();
}

bool DeleteDialog::is_remote_ticked(std::string_view remote, std::string_view name) const {
  // Looks up by a pair of views, so no strings are built for a call made once per row while the
  // list is drawn up.
  return ticked_remotes.contains(std::pair<std::string_view, std::string_view>(remote, name));
}

// ---- ticks ----------------------------------------------------------------

void DeleteDialog::changed() { ++view_; }

// To be called after any change of ticks: an acknowledgement given for the earlier choice no
// longer holds, and revision tells the new choice from the old one.
void DeleteDialog::raise() {
  acknowledged = false;
  ++revision;
  changed();
}

// Restores the rules between branches and worktrees after any change to their ticks. The order
// counts: forbidden ticks go first, so that the next steps cannot draw in a worktree on account of
// a branch that may not be ticked. Remote and stash ticks are not looked at here.
void DeleteDialog::settle() {
  for (const std::string& name : untickable_names_) ticked_branches.erase(name);
  for (size_t w = 0; w < worktrees.size(); ++w)
    if (!worktree_tickable(w)) ticked_worktrees.erase(worktrees[w].path);
  // A branch goes only together with the worktree that has it checked out. The worktree added here
  // is tickable, since a branch held by one that is not has just lost its tick.
  for (const auto& [name, w] : worktree_by_branch_)
    if (ticked_branches.contains(name)) ticked_worktrees.insert(worktrees[w].path);
  // Gone worktrees are all or none: with three of them, one tick becomes three.
  if (std::any_of(gone_trees_.begin(), gone_trees_.end(),
                  [&](size_t w) { return ticked_worktrees.contains(worktrees[w].path); }))
    for (size_t w : gone_trees_) ticked_worktrees.insert(worktrees[w].path);
  raise();
}

// Unknown and untickable names are ignored without a new revision. Ticking a branch also ticks its
// worktree through settle(), but unticking it leaves that worktree ticked.
void DeleteDialog::toggle_branch(std::string_view name) {
  const auto row = branch_row(name);
  if (!row || !branch_ok_[*row]) return;
  if (const auto it = ticked_branches.find(name); it != ticked_branches.end())
    ticked_branches.erase(it);
  else
    ticked_branches.emplace(name);
  settle();
}

void DeleteDialog::toggle_worktree(const fs::path& path) {
  const auto it = worktree_by_path_.find(path);
  if (it == worktree_by_path_.end() || !worktree_tickable(it->second)) return;
  // The stored path is used from here on, because the one passed in may be spelled differently and
  // still compare as equal, for instance with a trailing slash.
  const DeleteWorktree& t = worktrees[it->second];
  if (ticked_worktrees.contains(t.path)) {
    // Unticking one gone worktree unticks them all: prune forgets them together.
    std::vector<size_t> going{it->second};
    if (t.state == WorktreeState::Gone) going = gone_trees_;
    for (size_t w : going) {
      ticked_worktrees.erase(worktrees[w].path);
      // The branch has to lose its tick as well, or settle() would see it ticked and put the
      // worktree straight back.
      if (worktrees[w].branch) ticked_branches.erase(*worktrees[w].branch);
    }
  } else {
    ticked_worktrees.insert(t.path);
    // The branch comes along only when its work is on main; otherwise the worktree is ticked alone
    // and the branch needs a tick of its own. If the branch is one that may not be ticked,
    // settle() takes it out again.
    if (t.branch)
      if (const auto b = branch_row(*t.branch); b && work_on_main(*b)) ticked_branches.insert(*t.branch);
  }
  settle();
}

void DeleteDialog::toggle_remote(std::string_view remote, std::string_view name) {
  const auto row = remote_row(remote, name);
  if (!row || !remote_tickable(*row)) return;
  const std::pair<std::string_view, std::string_view> key(remote, name);
  if (const auto it = ticked_remotes.find(key); it != ticked_remotes.end()) {
    ticked_remotes.erase(it);
  } else {
    // Ticks belong to one remote at a time, so a tick on another remote starts afresh. Looking at
    // the first entry is enough, because all entries share the same remote.
    if (!ticked_remotes.empty() && ticked_remotes.begin()->first != remote) ticked_remotes.clear();
    ticked_remotes.emplace(std::string(remote), std::string(name));
  }
  raise();
}

// erase returns how many it removed, so a result of zero means the stash was not ticked and now
// has to be.
void DeleteDialog::toggle_stash(const ObjectId& id) {
  const auto it = stash_by_id_.find(id);
  if (it == stash_by_id_.end() || !stash_tickable(it->second)) return;
  if (!ticked_stashes.erase(id)) ticked_stashes.insert(id);
  raise();
}

// Toggles the tickable rows in [begin, end) as one: if all are ticked they are unticked and the
// result is true, otherwise the rest are ticked and the result is false. With keep_others the
// ticks of another remote are not cleared, so the caller must see to it that only one remote is in
// play. The caller also has to call raise().
bool DeleteDialog::tick_remote_candidates(std::string_view remote, size_t begin, size_t end, bool keep_others) {
  std::vector<size_t> candidates;
  for (size_t i = begin; i < end; ++i)
    if (remote_tickable(i)) candidates.push_back(i);
  // all_of is true for an empty list, so emptiness is ruled out separately; otherwise a range with
  // nothing tickable would report that it had been unticked.
  const bool all = !candidates.empty() && std::all_of(candidates.begin(), candidates.end(), [&](size_t i) {
    return is_remote_ticked(remote_branches[i].remote, remote_branches[i].name);
  });
  if (all) {
    for (size_t i : candidates)
      if (const auto it = ticked_remotes.find(
              std::pair<std::string_view, std::string_view>(remote_branches[i].remote, remote_branches[i].name));
          it != ticked_remotes.end())
        ticked_remotes.erase(it);
    return true;
  }
  if (!keep_others && !ticked_remotes.empty() && ticked_remotes.begin()->first != remote) ticked_remotes.clear();
  for (size_t i : candidates) ticked_remotes.emplace(remote_branches[i].remote, remote_branches[i].name);
  return false;
}

// The key decides which rows are meant. "/remotes/origin/feature" is remote "origin" with prefix
// "feature/", "/remotes/origin" has an empty prefix and means the whole remote, "/branches" means
// every local branch, and any other key is a folder of local branches. The filter plays no part,
// so rows it hides are ticked as well.
void DeleteDialog::toggle_folder(std::string_view key) {
  if (key.starts_with(kRemotePrefix)) {
    const std::string_view rest = key.substr(kRemotePrefix.size());
    const size_t slash = rest.find('/');
    // Without a slash the position is npos, and substr then returns all of the rest.
    const std::string_view remote = rest.substr(0, slash);
    const std::string prefix = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash + 1)) + "/";
    const auto range = remote_ranges_.find(remote);
    if (range == remote_ranges_.end()) return;
    const auto [b, e] = remote_prefix_range(range->second, prefix);
    // Leaves early when nothing in the folder may be ticked. Going on would clear the ticks of
    // another remote and put nothing in their place.
    bool any = false;
    for (size_t i = b; i < e && !any; ++i) any = remote_tickable(i);
    if (!any) return;
    tick_remote_candidates(remote, b, e, false);
    raise();
    return;
  }
  size_t b = 0;
  size_t e = branches.size();
  if (key != "/branches") std::tie(b, e) = branch_prefix_range(std::string(key) + "/");
  std::vector<size_t> candidates;
  for (size_t i = b; i < e; ++i)
    if (branch_ok_[i]) candidates.push_back(i);
  // Decided before the loop changes anything: a partly ticked folder is filled up first, and only
  // a fully ticked one is emptied.
  const bool all = !candidates.empty() && std::all_of(candidates.begin(), candidates.end(), [&](size_t i) {
    return ticked_branches.contains(branches[i].name);
  });
  for (size_t i : candidates) {
    if (all)
      ticked_branches.erase(branches[i].name);
    else
      ticked_branches.insert(branches[i].name);
  }
  settle();
}

// Works on one remote, since ticks cannot span two: the one already ticked, or else the one with
// the most to tick. With 5 tickable branches on origin and 2 on fork, the first call ticks
// origin's 5 and the next unticks them.
void DeleteDialog::toggle_remotes_group() {
  const RemoteRange* chosen = nullptr;
  std::string_view remote;
  if (!ticked_remotes.empty()) {
    if (const auto it = remote_ranges_.find(ticked_remotes.begin()->first); it != remote_ranges_.end()) {
      chosen = &it->second;
      // This views the key in the map of ranges, not the one in ticked_remotes, whose entries may
      // be erased in the call below.
      remote = it->first;
    }
  } else {
    // The remote with the most tickable branches; the first by name on a tie.
    for (const auto& [name, range] : remote_ranges_)
      if (range.tickable > 0 && (!chosen || range.tickable > chosen->tickable)) {
        chosen = &range;
        remote = name;
      }
    if (!chosen) return;
  }
  // True means the remote was ticked in full and has been unticked; clearing the set then makes
  // sure that nothing stays behind.
  if (chosen && tick_remote_candidates(remote, chosen->begin, chosen->end, true)) ticked_remotes.clear();
  raise();
}

void DeleteDialog::toggle_stashes_group() {
  std::vector<size_t> candidates;
  for (size_t i = 0; i < stashes.size(); ++i)
    if (stash_tickable(i)) candidates.push_back(i);
  const bool all = !candidates.empty() && std::all_of(candidates.begin(), candidates.end(), [&](size_t i) {
    return ticked_stashes.contains(stashes[i].id);
  });
  // Cleared in both cases: when all were ticked that is the whole job, and otherwise the set is
  // filled again with every tickable stash.
  ticked_stashes.clear();
  if (!all)
    for (size_t i : candidates) ticked_stashes.insert(stashes[i].id);
  raise();
}

// Ticks or unticks every tickable worktree, with the same treatment of their branches as
// toggle_worktree() gives a single one.
void DeleteDialog::toggle_worktrees_group() {
  std::vector<size_t> candidates;
  for (size_t w = 0; w < worktrees.size(); ++w)
    if (worktree_tickable(w)) candidates.push_back(w);
  const bool all = !candidates.empty() && std::all_of(candidates.begin(), candidates.end(), [&](size_t w) {
    return ticked_worktrees.contains(worktrees[w].path);
  });
  for (size_t w : candidates) {
    const DeleteWorktree& t = worktrees[w];
    if (all) {
      ticked_worktrees.erase(t.path);
      // As with a single worktree, a branch left ticked would make settle() tick its worktree
      // again.
      if (t.branch) ticked_branches.erase(*t.branch);
    } else {
      ticked_worktrees.insert(t.path);
      if (t.branch)
        if (const auto b = branch_row(*t.branch); b && work_on_main(*b)) ticked_branches.insert(*t.branch);
    }
  }
  settle();
}

// Ticks the branches whose work is on main, and all the gone worktrees. It replaces the branch and
// worktree ticks but does not settle them; both callers do that afterwards.
void DeleteDialog::tick_suggested() {
  ticked_branches.clear();
  for (size_t i = 0; i < branches.size(); ++i) {
    if (!branch_ok_[i] || !work_on_main(i)) continue;
    const auto w = worktree_of(branches[i].name);
    // A branch checked out in a worktree that still exists is passed over, because ticking it
    // would take that worktree along.
    if (!w || worktrees[*w].state == WorktreeState::Gone) ticked_branches.insert(branches[i].name);
  }
  ticked_worktrees.clear();
  for (size_t w : gone_trees_) ticked_worktrees.insert(worktrees[w].path);
  changed();
}

// The worktree ticks are cleared after tick_suggested() because that call sets them. settle() then
// brings back the gone worktrees only if one of the ticked branches is checked out in one.
void DeleteDialog::select_merged() {
  tick_suggested();
  ticked_worktrees.clear();
  ticked_remotes.clear();
  ticked_stashes.clear();
  settle();
}

// Whether the work is on main is not asked here, so unmerged branches are ticked too. settle()
// adds the worktree of each such branch, even one that still exists.
void DeleteDialog::select_upstream_gone() {
  ticked_branches.clear();
  for (size_t i = 0; i < branches.size(); ++i)
    if (branch_ok_[i] && std::holds_alternative<UpstreamMark::Gone>(branches[i].upstream.value))
      ticked_branches.insert(branches[i].name);
  ticked_worktrees.clear();
  ticked_remotes.clear();
  ticked_stashes.clear();
  settle();
}

void DeleteDialog::select_none() {
  ticked_branches.clear();
  ticked_worktrees.clear();
  ticked_remotes.clear();
  ticked_stashes.clear();
  settle();
}

// Counts the branches that select_merged() and select_upstream_gone() would tick, in that order.
// The conditions repeat theirs and have to be changed together with them. A branch that meets both
// counts in both.
std::pair<uint64_t, uint64_t> DeleteDialog::select_counts() const {
  uint64_t merged = 0;
  uint64_t gone = 0;
  for (size_t i = 0; i < branches.size(); ++i) {
    if (!branch_ok_[i]) continue;
    if (work_on_main(i)) {
      const auto w = worktree_of(branches[i].name);
      if (!w || worktrees[*w].state == WorktreeState::Gone) ++merged;
    }
    if (std::holds_alternative<UpstreamMark::Gone>(branches[i].upstream.value)) ++gone;
  }
  return {merged, gone};
}

Ticks DeleteDialog::ticks() const { return Ticks{ticked_branches, ticked_worktrees, ticked_remotes, ticked_stashes}; }

// Restores saved ticks against the present lists and drops what is no longer there. Branches and
// worktrees need only exist, since settle() removes the untickable ones; it does not look at
// remote branches and stashes, so those are tested here.
void DeleteDialog::set_ticks(const Ticks& saved) {
  ticked_branches.clear();
  for (const std::string& name : saved.branches)
    if (branch_row(name)) ticked_branches.insert(name);
  ticked_worktrees.clear();
  for (const fs::path& path : saved.worktrees)
    if (const auto it = worktree_by_path_.find(path); it != worktree_by_path_.end())
      ticked_worktrees.insert(worktrees[it->second].path);
  ticked_remotes.clear();
  for (const auto& [remote, name] : saved.remote_branches) {
    // Saved ticks always share one remote; should they not, the first wins.
    if (!ticked_remotes.empty() && ticked_remotes.begin()->first != remote) break;
    if (const auto row = remote_row(remote, name); row && remote_tickable(*row)) ticked_remotes.emplace(remote, name);
  }
  ticked_stashes.clear();
  for (const ObjectId& id : saved.stashes)
    if (const auto it = stash_by_id_.find(id); it != stash_by_id_.end() && stash_tickable(it->second))
      ticked_stashes.insert(id);
  settle();
}

void DeleteDialog::toggle_collapsed(std::string_view key) {
  // The two sets mean opposite things. Folders below "/remotes/" are closed unless listed in
  // opened, everything else is open unless listed in collapsed. "/remotes" itself has no closing
  // slash and so belongs to collapsed.
  NameSet& set = key.starts_with(kRemotePrefix) ? opened : collapsed;
  if (const auto it = set.find(key); it != set.end())
    set.erase(it);
  else
    set.emplace(key);
  changed();
}

// Closes the top folders other than the one the name lies in, as well as the worktrees group. It
// only adds to collapsed, so a folder that was closed before stays closed. For "feature/ui" the
// folder "feature" is left alone and "fix" is closed.
void DeleteDialog::collapse_all_but(std::string_view name) {
  const std::string_view top = top_part(name);
  for (const DeleteBranch& b : branches) {
    const size_t slash = b.name.find('/');
    if (slash == std::string::npos) continue;
    const std::string_view part = std::string_view(b.name).substr(0, slash);
    if (part != top && !collapsed.contains(part)) collapsed.emplace(part);
  }
  collapsed.insert("/worktrees");
  changed();
}

// The pointers are into branches, in its sorted order, and hold until that vector is changed.
std::vector<const DeleteBranch*> DeleteDialog::ticked() const {
  std::vector<const DeleteBranch*> out;
  for (const DeleteBranch& b : branches)
    if (ticked_branches.contains(b.name)) out.push_back(&b);
  return out;
}

std::vector<const DeleteWorktree*> DeleteDialog::ticked_trees() const {
  std::vector<const DeleteWorktree*> out;
  for (const DeleteWorktree& t : worktrees)
    if (ticked_worktrees.contains(t.path)) out.push_back(&t);
  return out;
}

// Returns the names without their remote, which is the first half of any entry in ticked_remotes.
std::vector<std::string> DeleteDialog::ticked_remote_branches() const {
  std::vector<std::string> out;
  if (ticked_remotes.empty()) return out;
  // Every ticked pair is of one remote, whose rows lie together.
  const auto range = remote_ranges_.find(ticked_remotes.begin()->first);
  if (range == remote_ranges_.end()) return out;
  for (size_t i = range->second.begin; i < range->second.end; ++i)
    if (is_remote_ticked(remote_branches[i].remote, remote_branches[i].name)) out.push_back(remote_branches[i].name);
  return out;
}

// The rows come out in rising index order, because with_stashes() sorted them. Git renumbers the
// later entries when a stash is dropped, so the order matters to whoever drops them by index.
std::vector<std::pair<uint64_t, ObjectId>> DeleteDialog::ticked_stash_rows() const {
  std::vector<std::pair<uint64_t, ObjectId>> out;
  for (const DeleteStash& s : stashes)
    if (ticked_stashes.contains(s.id)) out.emplace_back(s.index, s.id);
  return out;
}

// ---- filter and rows -------------------------------------------------------

void DeleteDialog::set_filter(std::string_view text) {
  // Trims white space in the Unicode sense from both ends, keeps what lies between, and
  // lower-cases the result so that it can be compared with the cached texts. "  Fix " is cut to
  // bytes 2 to 5 and stored as "fix". Ticks and the acknowledgement stay as they are.
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t begin = 0;
  auto end = static_cast<int32_t>(text.size());
  while (begin < end) {
    // The macro moves a copy, so begin goes forward only once the character has proved to be white
    // space. A malformed byte ends the trimming and stays in the filter.
    int32_t at = begin;
    UChar32 c = 0;
    U8_NEXT(s, at, end, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = at;
  }
  while (end > begin) {
    int32_t at = end;
    UChar32 c = 0;
    // Steps back over one whole character without going below begin, so a multi-byte space is
    // removed as a unit.
    U8_PREV(s, begin, at, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = at;
  }
  filter = lowered(text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
  changed();
}

// The filter must be lower case already, while the text is lowered anew on each call. The row
// builder searches the cached texts instead.
bool DeleteDialog::matches(std::string_view filter, std::string_view text) {
  if (filter.empty()) return true;
  return lowered(text).find(filter) != std::string::npos;
}

// The row list of the dialog, or of its copy with nothing filtered or closed.
struct DeleteDialog::Builder {
  // The dialog is held by reference and the filter as a view, so a builder must not outlive the
  // call that makes it.
  const DeleteDialog& d;
  std::string_view filter;
  bool expand = false;

  // While a filter is set every folder counts as open, so matches are not hidden in closed ones;
  // the two sets are kept and apply again once the filter is empty.
  bool is_open(std::string_view key) const {
    if (expand || !filter.empty()) return true;
    if (key.starts_with(kRemotePrefix)) return d.opened.contains(key);
    return !d.collapsed.contains(key);
  }

  auto branch_ok() const {
    return [this](size_t i) { return d.branch_ok_[i] != 0; };
  }
  auto branch_on() const {
    return [this](size_t i) { return d.ticked_branches.contains(d.branches[i].name); };
  }

  // The first case that fits wins: main before merged, merged before landed, and unmerged with its
  // outside count when nothing else applies.
  RowStanding branch_standing(size_t i) const {
    const DeleteBranch& b = d.branches[i];
    if (b.is_main) return {RowStanding::Main{}};
    if (b.merged) return {RowStanding::Merged{}};
    if (b.standing) return {RowStanding::Landed{b.standing->kind, b.standing->approximate}};
    return {RowStanding::Unmerged{b.outside, b.outside_capped}};
  }

  static TreeCondition condition(const DeleteWorktree& t) { return {t.state, t.flag, t.changes}; }

  DeleteRow branch_row(size_t i, uint32_t depth) const {
    const DeleteBranch& b = d.branches[i];
    DeleteRow::Branch row;
    row.ticked = d.ticked_branches.contains(b.name);
    row.untickable = !d.branch_ok_[i];
    row.depth = depth;
    row.tip_time = b.tip_time;
    row.standing = branch_standing(i);
    row.upstream = b.upstream;
    if (const auto w = d.worktree_of(b.name)) row.worktree.emplace(d.worktrees[*w].name, condition(d.worktrees[*w]));
    row.name = b.name;
    const size_t slash = b.name.rfind('/');
    // The leaf is what follows the last slash, "menu" for "feature/ui/menu"; the folders above the
    // row show the rest.
    row.leaf = slash == std::string::npos ? b.name : b.name.substr(slash + 1);
    row.refusal = b.refusal;
    return DeleteRow{std::move(row)};
  }

  DeleteRow worktree_row(size_t w) const {
    const DeleteWorktree& t = d.worktrees[w];
    DeleteRow::Worktree row;
    row.ticked = d.ticked_worktrees.contains(t.path);
    row.untickable = !d.worktree_tickable(w);
    row.detached = t.detached;
    row.state = condition(t);
    // The branch fields are filled only if the branch is in the list; a worktree on an unlisted
    // branch is shown without them.
    if (t.branch)
      if (const auto b = d.branch_row(*t.branch)) {
        row.branch = *t.branch;
        row.branch_standing = branch_standing(*b);
        row.branch_ticked = d.ticked_branches.contains(*t.branch);
      }
    row.path = t.path;
    row.name = t.name;
    for (const TerminalRef& term : t.terminals) row.terminals.push_back(term.label);
    row.head_time = t.head_time;
    row.refusal = t.refusal;
    return DeleteRow{std::move(row)};
  }

  DeleteRow stash_row(size_t i) const {
    const DeleteStash& s = d.stashes[i];
    DeleteRow::Stash row;
    row.ticked = d.ticked_stashes.contains(s.id);
    row.id = s.id;
    row.index = s.index;
    row.time = s.time;
    row.standing = s.standing;
    row.taken_on = s.taken_on;
    // 2 means the branch the stash was taken on is ticked, 0 that it is listed but not ticked, and
    // 1 that it is not in the list.
    if (s.taken_on) row.taken_on_state = d.ticked_branches.contains(*s.taken_on) ? 2 : d.branch_row(*s.taken_on) ? 0 : 1;
    row.label = d.stash_text_[i][0];
    row.message = s.message;
    row.refusal = s.refusal;
    return DeleteRow{std::move(row)};
  }

  DeleteRow remote_leaf(size_t i, std::string_view prefix, uint32_t depth) const {
    const DeleteRemoteBranch& r = d.remote_branches[i];
    DeleteRow::RemoteBranch row;
    row.ticked = d.is_remote_ticked(r.remote, r.name);
    row.untickable = !d.remote_tickable(i);
    row.held_locally = r.held_locally;
    row.depth = depth;
    row.tip_time = r.tip_time;
    row.remote = r.remote;
    row.name = r.name;
    row.full.reserve(r.remote.size() + 1 + r.name.size());
    row.full.append(r.remote).append("/").append(r.name);
    // Every row handed down to this level begins with the prefix, so cutting off its length leaves
    // the last part of the name.
    row.leaf = r.name.substr(prefix.size());
    if (r.is_trunk)
      row.standing = {RowStanding::Main{}};
    else if (r.merged)
      row.standing = {RowStanding::Merged{}};
    else
      row.standing = {RowStanding::Unmerged{r.outside, r.outside_capped}};
    row.refusal = r.refusal;
    return DeleteRow{std::move(row)};
  }

  void remote_folder(std::string key, std::string label, uint32_t depth, std::span<const size_t> rows,
                     std::vector<DeleteRow>& out) const {
    const auto [tickable, ticked] = tally(
        rows, [&](size_t i) { return d.remote_tickable(i); },
        [&](size_t i) { return d.is_remote_ticked(d.remote_branches[i].remote, d.remote_branches[i].name); });
    // Must be read before the next statement moves the key away.
    const bool open = is_open(key);
    out.push_back(folder_row(std::move(key), std::move(label), depth, rows.size(), tickable, ticked, open));
  }

  // Emits one level of a remote's tree: folders first, in name order, then the branches that lie
  // directly at this level. The key names the folder for opening and ticking, while the prefix is
  // the part of the branch names already used up. Folder counts cover just the rows passed in,
  // that is, those the filter left.
  void remote_level(std::string_view key, std::span<const size_t> rows, std::string_view prefix, uint32_t depth,
                    std::vector<DeleteRow>& out) const {
    // The map's keys are views into the branch names, which the dialog keeps for the whole build.
    std::map<std::string_view, std::vector<size_t>> folders;
    std::vector<size_t> leaves;
    for (size_t i : rows) {
      const std::string_view rest = std::string_view(d.remote_branches[i].name).substr(prefix.size());
      const size_t slash = rest.find('/');
      if (slash == std::string_view::npos)
        leaves.push_back(i);
      else
        folders[rest.substr(0, slash)].push_back(i);
    }
    for (const auto& [name, inside] : folders) {
      std::string folder_key = fmt::format("{}/{}", key, name);
      const bool open = is_open(folder_key);
      remote_folder(folder_key, fmt::format("{}/", name), depth, inside, out);
      // One level down, prefix "feature/" and folder "ui" become "feature/ui/". The temporary
      // string lives until the recursive call returns, so a view of it is enough.
      if (open) remote_level(folder_key, inside, fmt::format("{}{}/", prefix, name), depth + 1, out);
    }
    for (size_t i : leaves) out.push_back(remote_leaf(i, prefix, depth));
  }

  void emit(const rows::Node& node, std::string_view path, uint32_t depth, std::vector<DeleteRow>& out) const {
    std::vector<size_t> inside;
    for (const auto& [name, child] : node.children) {
      // At the top the key is the bare folder name, then "feature/ui" and so on, which is the form
      // that toggle_folder() turns into a name prefix.
      std::string key = path.empty() ? name : fmt::format("{}/{}", path, name);
      inside.clear();
      rows::all_leaves(child, inside);
      // The state is taken from all leaves below the folder, not just its direct ones, and is
      // worked out even when the folder is closed.
      const auto [tickable, ticked] = tally(inside, branch_ok(), branch_on());
      const bool open = is_open(key);
      out.push_back(folder_row(key, name + "/", depth, inside.size(), tickable, ticked, open));
      if (open) emit(child, key, depth + 1, out);
    }
    for (size_t i : node.leaves) out.push_back(branch_row(i, depth));
  }

  // Puts the groups out in a fixed order: worktrees, branches, remotes, stashes. A group with no
  // row that passes the filter is left out.
  std::vector<DeleteRow> build() const {
    std::vector<DeleteRow> out;
    // Room for every leaf and a folder in eight: growing a list of large rows
    // costs more than the rows themselves.
    const size_t leaves = d.branches.size() + d.worktrees.size() + d.remote_branches.size() + d.stashes.size();
    // With 80 leaves this makes room for 80 + 10 + 4 = 94 rows; the 4 covers the group rows.
    out.reserve(leaves + leaves / 8 + 4);
    rows::Node root;
    for (size_t i = 0; i < d.branches.size(); ++i) {
      if (!found_in(filter, d.branch_text_[i])) continue;
      rows::Node* node = &root;
      std::string_view name = d.branches[i].name;
      // Each pass takes one part off the front and goes down a node. "feature/ui/menu" passes
      // through "feature" and "ui", and its row number is then stored as a leaf of "ui".
      for (size_t slash = name.find('/'); slash != std::string_view::npos; slash = name.find('/')) {
        const std::string_view part = name.substr(0, slash);
        auto it = node->children.find(part);
        // The part is copied into a string only when the folder is new.
        if (it == node->children.end()) it = node->children.emplace(std::string(part), rows::Node{}).first;
        node = &it->second;
        name.remove_prefix(slash + 1);
      }
      node->leaves.push_back(i);
    }

    std::vector<size_t> trees;
    for (size_t w = 0; w < d.worktrees.size(); ++w)
      if (found_in_any(filter, d.worktree_text_[w], d.worktrees[w].branch.has_value())) trees.push_back(w);
    if (!trees.empty()) {
      const auto [tickable, ticked] = tally(
          trees, [&](size_t w) { return d.worktree_tickable(w); },
          [&](size_t w) { return d.ticked_worktrees.contains(d.worktrees[w].path); });
      const bool open = is_open("/worktrees");
      out.push_back(folder_row("/worktrees", "Worktrees", 0, trees.size(), tickable, ticked, open));
      if (open)
        for (size_t w : trees) out.push_back(worktree_row(w));
    }

    const bool tree_empty = root.leaves.empty() && root.children.empty();
    if (!d.branches.empty() && (filter.empty() || !tree_empty)) {
      // The group row counts every branch, hidden ones too, unlike the folders under it, which
      // count the rows that passed the filter.
      std::vector<size_t> all(d.branches.size());
      std::iota(all.begin(), all.end(), size_t{0});
      const auto [tickable, ticked] = tally(all, branch_ok(), branch_on());
      const bool open = is_open("/branches");
      out.push_back(folder_row("/branches", "Branches", 0, d.branches.size(), tickable, ticked, open));
      if (open) emit(root, "", 1, out);
    }

    std::vector<size_t> remotes;
    for (size_t i = 0; i < d.remote_branches.size(); ++i)
      if (found_in(filter, d.remote_text_[i])) remotes.push_back(i);
    if (!remotes.empty()) {
      // Unlike the other groups, this one is measured against a single remote, because ticks
      // cannot span two. With all 3 tickable branches of origin ticked and none of fork's 2, it
      // shows as Ticked.
      uint64_t ticked = 0;
      bool tickable = false;
      for (size_t i : remotes) {
        tickable = tickable || d.remote_tickable(i);
        if (d.is_remote_ticked(d.remote_branches[i].remote, d.remote_branches[i].name)) ++ticked;
      }
      TickState tick = TickState::Unticked;
      // A shown row being ticked also proves that ticked_remotes is not empty, so its first entry
      // can be read below.
      if (ticked > 0) {
        tick = TickState::Ticked;
        // Against every branch of the ticked remote, hidden ones too.
        if (const auto range = d.remote_ranges_.find(d.ticked_remotes.begin()->first); range != d.remote_ranges_.end())
          for (size_t i = range->second.begin; i < range->second.end; ++i)
            if (d.remote_tickable(i) && !d.is_remote_ticked(d.remote_branches[i].remote, d.remote_branches[i].name)) {
              tick = TickState::Partly;
              break;
            }
      }
      const bool open = is_open(kRemotesKey);
      out.push_back(DeleteRow{DeleteRow::Folder{tick, open, tickable, 0, ticked, remotes.size(),
                                                std::string(kRemotesKey), "Remotes"}});
      if (open) {
        // The filtered rows are still in sorted order, so those of one remote form a run; each
        // pass handles one run and jumps to its end.
        for (size_t at = 0; at < remotes.size();) {
          const std::string& remote = d.remote_branches[remotes[at]].remote;
          size_t end = at;
          while (end < remotes.size() && d.remote_branches[remotes[end]].remote == remote) ++end;
          // A view into the remotes vector, which must not grow while the span is in use.
          const std::span<const size_t> of_remote(remotes.data() + at, end - at);
          std::string key = fmt::format("{}/{}", kRemotesKey, remote);
          const bool remote_open = is_open(key);
          remote_folder(key, remote + "/", 1, of_remote, out);
          if (remote_open) remote_level(key, of_remote, "", 2, out);
          at = end;
        }
      }
    }

    std::vector<size_t> stashes;
    for (size_t i = 0; i < d.stashes.size(); ++i)
      if (found_in_any(filter, d.stash_text_[i], d.stashes[i].taken_on.has_value())) stashes.push_back(i);
    if (!stashes.empty()) {
      const auto [tickable, ticked] = tally(
          stashes, [&](size_t i) { return d.stash_tickable(i); },
          [&](size_t i) { return d.ticked_stashes.contains(d.stashes[i].id); });
      const bool open = is_open("/stashes");
      out.push_back(folder_row("/stashes", "Stashes", 0, stashes.size(), tickable, ticked, open));
      if (open)
        for (size_t i : stashes) out.push_back(stash_row(i));
    }
    return out;
  }
};

void rows::emit(const DeleteDialog& dialog, const Node& node, std::string_view path, uint32_t depth,
                std::vector<DeleteRow>& out) {
  DeleteDialog::Builder{dialog, dialog.filter, dialog.expand_all}.emit(node, path, depth, out);
}

// Appends to out without clearing it, so a caller that reuses the vector has to empty it first, as
// the builder's emit does.
void rows::all_leaves(const Node& node, std::vector<size_t>& out) {
  out.insert(out.end(), node.leaves.begin(), node.leaves.end());
  for (const auto& [name, child] : node.children) all_leaves(child, out);
}

void DeleteDialog::remote_folder(std::string key, std::string label, uint32_t depth, std::span<const size_t> rows,
                                 std::vector<DeleteRow>& out) const {
  Builder{*this, filter, expand_all}.remote_folder(std::move(key), std::move(label), depth, rows, out);
}

void DeleteDialog::remote_level(std::string_view key, std::span<const size_t> rows, std::string_view prefix,
                                uint32_t depth, std::vector<DeleteRow>& out) const {
  Builder{*this, filter, expand_all}.remote_level(key, rows, prefix, depth, out);
}

std::vector<DeleteRow> DeleteDialog::rows_rebuilt(bool all) const {
  // For the full list the filter and the closed folders are ignored; the ticks are the current
  // ones.
  if (all) return Builder{*this, "", true}.build();
  return Builder{*this, filter, expand_all}.build();
}

// Rebuilds the list only when the view counter has moved since the last build. Code that writes a
// field the rows depend on must call changed(), or the old list is returned. The reference is to
// the cached vector, whose contents are replaced at the next rebuild.
const std::vector<DeleteRow>& DeleteDialog::rows() const {
  if (rows_at_ != view_) {
    rows_ = rows_rebuilt(false);
    rows_at_ = view_;
  }
  return rows_;
}

// Has a counter of its own, so asking for one list neither refreshes the other nor marks it as
// current.
const std::vector<DeleteRow>& DeleteDialog::all_rows() const {
  if (all_at_ != view_) {
    all_ = rows_rebuilt(true);
    all_at_ = view_;
  }
  return all_;
}

// Counts the ticked rows that the filter keeps out of sight, using the same texts and tests as the
// row builder. It counts rows rather than names, so two rows of one ticked name count twice.
// Closed folders do not matter here.
uint64_t DeleteDialog::hidden_ticked() const {
  if (filter.empty()) return 0;
  // Cached like the rows: set_filter() and every change of ticks move the counter, so an equal one
  // means the number still holds.
  if (hidden_at_ == view_) return hidden_;
  uint64_t hidden = 0;
  // Rows of one name, or of one pair, lie together in their sorted lists.
  for (const std::string& name : ticked_branches)
    if (auto i = branch_row(name))
      for (; *i < branches.size() && branches[*i].name == name; ++*i) hidden += !found_in(filter, branch_text_[*i]);
  for (size_t w = 0; w < worktrees.size(); ++w) {
    if (!ticked_worktrees.contains(worktrees[w].path)) continue;
    // The third text is searched only if the worktree has a branch, just as when the rows are
    // built; a different test here would make the count disagree with what is shown.
    hidden += !found_in_any(filter, worktree_text_[w], worktrees[w].branch.has_value());
  }
  for (const auto& [remote, name] : ticked_remotes)
    if (auto i = remote_row(remote, name))
      for (; *i < remote_branches.size() && remote_branches[*i].remote == remote && remote_branches[*i].name == name;
           ++*i)
        hidden += !found_in(filter, remote_text_[*i]);
  for (size_t i = 0; i < stashes.size(); ++i) {
    if (!ticked_stashes.contains(stashes[i].id)) continue;
    hidden += !found_in_any(filter, stash_text_[i], stashes[i].taken_on.has_value());
  }
  hidden_ = hidden;
  hidden_at_ = view_;
  return hidden;
}

}  // namespace quibra::view::repository_delete
