/*
 * Keeps a folder tree that grows as listings arrive, and holds the user's place in it while
 * folders are read again. pending_requests names the folders to read, prepare_listing filters and
 * sorts a result using only its arguments, and apply_prepared merges it into the tree in slices
 * bounded by a budget. A relisting gives children new ids, so focus, selection, anchor, expansion
 * and open inline files are carried over by name for direct children and by path for deeper
 * entries. Ids index parallel vectors of stats, paths and list states, which have to grow in step.
 * Navigation keeps the focus either on a row or on a line of an inline file.
 */
#include "view/explorer.h"

#include <algorithm>
#include <atomic>

#include "base/invariant.h"
#include "base/utf8.h"
#include "core/compare/scan.h"

namespace quibra::view::explorer {

using core::model::FileStat;
using core::model::FolderStat;
using Kind = ListState::Kind;

namespace {

// Numbers the panels. Requests carry the number out and results bring it back, so a result for
// another panel can be told apart. Relaxed order is enough because only uniqueness matters.
std::atomic<uint64_t> next_serial{1};

FileOrFolderId of(FileId id) { return FileOrFolderId{id}; }
FileOrFolderId of(FolderId id) { return FileOrFolderId{id}; }
const FileId* as_file(const std::optional<FileOrFolderId>& e) { return e ? std::get_if<FileId>(&e->value) : nullptr; }
const FolderId* as_folder(const std::optional<FileOrFolderId>& e) {
  return e ? std::get_if<FolderId>(&e->value) : nullptr;
}

// A path without separators at its end (the file-system root stays "/").
Path without_trailing_separators(Path p) {
  // The loop stops at one character: "/a//" becomes "/a", while "//" becomes "/" and not an empty
  // path.
  std::string s = p.native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return Path(std::move(s));
}

// Whether `s` may have another, shorter spelling: an empty, "." or ".."
// component. Event paths almost never do, and sparing them the normal form
// keeps a storm of events cheap.
bool maybe_unnormal(std::string_view s) {
  // The slash of an absolute path is skipped, or the empty text before it would count as an empty
  // component.
  size_t i = !s.empty() && s[0] == '/' ? 1 : 0;
  // The bound includes s.size(), so a trailing separator is seen too: "/a/" reaches i = 3 and
  // yields an empty last component.
  while (i <= s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string_view::npos) j = s.size();
    const std::string_view c = s.substr(i, j - i);
    if (c.empty() || c == "." || c == "..") return true;
    i = j + 1;
  }
  return false;
}

// The first component of `p` below `base` and whether it is p's last one;
// none when p is not strictly below base. Component by component.
std::optional<std::pair<std::string, bool>> first_below(const Path& p, const Path& base) {
  // For p = "/a/b/c" and base = "/a" the result is ("b", false); for p = "/a/b" it is ("b", true).
  // "/ab" is not below "/a", since whole components are compared.
  auto pi = p.begin();
  for (auto bi = base.begin(); bi != base.end(); ++bi, ++pi)
    if (pi == p.end() || *pi != *bi) return std::nullopt;
  if (pi == p.end()) return std::nullopt;
  std::string first = pi->native();
  ++pi;
  return std::pair{std::move(first), pi == p.end()};
}

}  // namespace

// ---- Construction

ExplorerPanel::ExplorerPanel(Path path, const VfsMetadata& root_metadata, FileFilter panel_filter)
    : root_path(without_trailing_separators(std::move(path))), filter(std::move(panel_filter)),
      quiet_filter(FileFilter::empty()), serial(next_serial.fetch_add(1, std::memory_order_relaxed)) {
  // The file-system root has no file name, so it is shown by its path.
  std::string name = root_path.filename().native();
  if (name.empty()) name = root_path.native();
  // The root takes id 0 and, below, the first slot of each folder vector. Later folders get their
  // id from the size of side.folders, so a vector left out here would be off by one from then on.
  side.folders.push_back(core::scan::folder_stat(FolderId{0}, std::nullopt, base::to_valid_utf8(name), root_metadata));
  side.root = FolderId{0};
  folder_paths.push_back(root_path);
  path_index.emplace(root_path.native(), FolderId{0});
  list_states.push_back(ListState::unlisted());
  listed_stamps.push_back(0);
  folder_quiet.push_back(false);
  sort = SortConfig{};  // ascending, natural numbers, ignoring case, folders first, by name
}

// ---- Look-ups

const std::string& ExplorerPanel::entry_name(FileOrFolderId entry) const {
  if (const auto* f = std::get_if<FileId>(&entry.value)) return side.file(*f).name;
  return side.folder(std::get<FolderId>(entry.value)).name;
}

const Path& ExplorerPanel::entry_path(FileOrFolderId entry) const {
  if (const auto* f = std::get_if<FileId>(&entry.value)) {
    // Records of replaced entries stay in the vectors, so an old id still finds its path here;
    // only an id beyond the end breaks the invariant.
    QUIBRA_INVARIANT(f->index() < file_paths.size(), "file id in range");
    return file_paths[f->index()];
  }
  const FolderId d = std::get<FolderId>(entry.value);
  QUIBRA_INVARIANT(d.index() < folder_paths.size(), "folder id in range");
  return folder_paths[d.index()];
}

// Collects names while climbing the parents and joins them in reverse. The root gives an empty
// string, which entry_at_rel_path maps back to the root.
std::string ExplorerPanel::rel_path(FileOrFolderId entry) const {
  std::vector<const std::string*> names;
  std::optional<FolderId> up;
  if (const auto* f = std::get_if<FileId>(&entry.value)) {
    const FileStat& s = side.file(*f);
    names.push_back(&s.name);
    up = s.parent;
  } else {
    up = std::get<FolderId>(entry.value);
  }
  // A folder without a parent also ends the climb, so a missing link cannot loop or dereference
  // nothing.
  while (up && *up != root) {
    const FolderStat& s = side.folder(*up);
    names.push_back(&s.name);
    up = s.parent;
  }
  std::string out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!out.empty()) out += '/';
    out += **it;
  }
  return out;
}

std::optional<FileOrFolderId> ExplorerPanel::entry_at_rel_path(std::string_view text) const {
  if (text.empty()) return of(root);
  FolderId at = root;
  for (;;) {
    const size_t slash = text.find('/');
    // The last component may be a folder or a file; those before it must be folders. A trailing
    // slash leaves empty text here and finds nothing, so "a/" does not name "a".
    if (slash == std::string_view::npos) return text.empty() ? std::nullopt : child_named(at, text);
    const std::string_view name = text.substr(0, slash);
    if (name.empty()) return std::nullopt;
    const FolderStat& s = side.folder(at);
    const auto it = std::find_if(s.folders.begin(), s.folders.end(),
                                 [&](FolderId c) { return side.folder(c).name == name; });
    if (it == s.folders.end()) return std::nullopt;
    at = *it;
    text.remove_prefix(slash + 1);
  }
}

// Folders are searched before files, so a folder wins if both carry the name.
std::optional<FileOrFolderId> ExplorerPanel::child_named(FolderId folder_id, std::string_view name) const {
  const FolderStat& s = side.folder(folder_id);
  for (FolderId c : s.folders)
    if (side.folder(c).name == name) return of(c);
  for (FileId c : s.files)
    if (side.file(c).name == name) return of(c);
  return std::nullopt;
}

std::optional<FolderId> ExplorerPanel::folder_at_path(const Path& path) const {
  // The exact spelling is tried first, so the usual look-up costs one hash or tree search and
  // builds no new path.
  if (auto it = path_index.find(path.native()); it != path_index.end()) return it->second;
  // Another spelling of the same path: doubled or trailing separators, dots.
  if (!maybe_unnormal(path.native())) return std::nullopt;
  const Path normal = without_trailing_separators(path.lexically_normal());
  // Normalizing changed nothing, so the search above has already missed this spelling.
  if (normal.native() == path.native()) return std::nullopt;
  if (auto it = path_index.find(normal.native()); it != path_index.end()) return it->second;
  return std::nullopt;
}

// Tells whether a folder is still part of the tree. A replaced folder keeps its record and its
// parent id, but its parent's child list no longer names it, so each link up to the root is
// checked from the parent's side.
bool ExplorerPanel::attached(FolderId f) const {
  if (f.index() >= side.folders.size()) return false;
  while (f != root) {
    const std::optional<FolderId> parent = side.folder(f).parent;
    if (!parent) return false;
    // A listing gives ids in order, so every child list is sorted by id.
    const auto& list = side.folder(*parent).folders;
    if (!std::binary_search(list.begin(), list.end(), f)) return false;
    f = *parent;
  }
  return true;
}

// ---- Tree queries

bool ExplorerPanel::expandable(FolderId f) const {
  const ListState& st = list_states.at(f.index());
  switch (st.kind) {
    // What such a folder holds is not known yet, so it counts as expandable until a listing shows
    // it to be empty.
    case Kind::Unlisted:
    case Kind::Listing:
      return true;
    case Kind::Listed: {
      const FolderStat& s = side.folder(f);
      return !s.folders.empty() || !s.files.empty();
    }
    case Kind::Failed:
      return false;
  }
  return false;
}

// An entry is quiet by its own mark or by that of a folder above it. The climb stops before cwd,
// so entering a quiet folder does not make all its contents quiet.
bool ExplorerPanel::is_quiet(FileOrFolderId entry) const {
  std::optional<FolderId> up;
  if (const auto* f = std::get_if<FileId>(&entry.value)) {
    if (mark(file_quiet, f->value)) return true;
    up = side.file(*f).parent;
  } else {
    const FolderId d = std::get<FolderId>(entry.value);
    if (mark(folder_quiet, d.value)) return true;
    up = side.folder(d).parent;
  }
  for (; up && *up != cwd; up = side.folder(*up).parent)
    if (mark(folder_quiet, up->value)) return true;
  return false;
}

// ---- Navigation

bool ExplorerPanel::go_up() {
  const std::optional<FolderId> parent = side.folder(cwd).parent;
  if (!parent) return false;
  // Kept because cwd changes below; the folder just left becomes the focused row in its parent.
  const FolderId was = cwd;
  if (parent->index() < side.folders.size() && *parent != cwd) {
    cwd = *parent;
    scroll_anchor.reset();
    scroll_y = 0;
    focus_first_once_listed();
  }
  keep_revealing = false;
  content_focus.reset();  // a row focus and a line focus never stand together
  // Set after the move, so the folder just left ends up focused whatever focus_first_once_listed
  // did before.
  focus = anchor = of(was);
  reset_selection();
  reveal_owed = true;
  return true;
}

bool ExplorerPanel::navigate(const ListMove& move, uint32_t page_rows) {
  return std::visit(
      [&]<class M>(const M& m) -> bool {
        if constexpr (std::is_same_v<M, ListMove::Step>) {
          return step_selection(RowStep::Step, m.n);
        } else if constexpr (std::is_same_v<M, ListMove::Page>) {
          // A page of zero rows counts as one, so the key still moves. The product is taken in 64
          // bits.
          return step_selection(RowStep::Page, int64_t(m.n) * std::max<int64_t>(page_rows, 1));
        } else if constexpr (std::is_same_v<M, ListMove::Home> || std::is_same_v<M, ListMove::End>) {
          // Both calls are made before the `||`; joined in one expression, a true first result
          // would skip the row step.
          const bool left = leave_content_focus();
          const bool stepped = row_step(std::is_same_v<M, ListMove::Home> ? RowStep::First : RowStep::Last, 0);
          return left || stepped;
        } else if constexpr (std::is_same_v<M, ListMove::Left>) {
          return select_collapse_or_parent();
        } else {
          return select_expand_or_child();
        }
      },
      move.value);
}

// Moves the focus from the rows to one line of an inline file. The row focus and anchor are
// cleared because the two kinds of focus exclude each other; the line range starts with both ends
// on `line`.
void ExplorerPanel::enter_lines(FileId file_id, uint32_t line) {
  content_focus = ContentFocus{file_id, line, line};
  focus.reset();
  anchor.reset();
  reset_selection();
  keep_revealing = false;
}

// Needs a line focus to be set, as it is dereferenced unchecked. Any wider line range shrinks to
// the one line; false means that nothing changed.
bool ExplorerPanel::set_lines(uint32_t line) {
  if (content_focus->line == line && content_focus->anchor_line == line) return false;
  content_focus->line = content_focus->anchor_line = line;
  return true;
}

// First and Last leave an inline file for the rows. With a line focus, a step walks the lines and
// goes over to the rows at either end, while a page stops at the first or last line. With a row
// focus, a step can enter an inline file from above or below.
bool ExplorerPanel::step_selection(RowStep kind, int64_t n) {
  if (kind == RowStep::First || kind == RowStep::Last) {
    const bool left = leave_content_focus();
    const bool stepped = row_step(kind, n);
    return left || stepped;
  }
  if (content_focus) {
    const uint32_t rows = content_rows(content_focus->file).value_or(0);
    const int64_t t = int64_t(content_focus->line) + n;
    if (kind == RowStep::Page) {
      // Without lines the clamp's upper bound would be -1, below its lower bound, which std::clamp
      // does not allow.
      if (rows == 0) return false;
      return set_lines(uint32_t(std::clamp<int64_t>(t, 0, int64_t(rows) - 1)));
    }
    if (t < 0) return leave_content_focus();
    if (t >= int64_t(rows)) {
      leave_content_focus();
      row_step(RowStep::Step, 1);
      return true;
    }
    return set_lines(uint32_t(t));
  }
  if (kind == RowStep::Page) return row_step(RowStep::Page, n);
  if (const FileId* f = as_file(focus); f && n >= 1) {
    if (content_rows(*f).value_or(0) > 0) {
      enter_lines(*f, 0);
      return true;
    }
  }
  const bool moved = row_step(RowStep::Step, n);
  // A step up that lands on a file with inline lines goes on to its last line, since those lines
  // lie between that row and the one left.
  if (n >= 0 || !moved) return moved;
  if (const FileId* f = as_file(focus)) {
    if (const uint32_t rows = content_rows(*f).value_or(0); rows > 0) enter_lines(*f, rows - 1);
  }
  return true;
}

// The first call opens a collapsed folder and leaves the focus on it; the next moves into it.
// Without a row focus it goes to the first row.
bool ExplorerPanel::select_expand_or_child() {
  if (!focus) {
    const bool left = leave_content_focus();
    const bool stepped = row_step(RowStep::First, 0);
    return left || stepped;
  }
  const FolderId* d = as_folder(focus);
  if (!d) return false;
  // A successful erase means that the folder was collapsed. The generation marks the change in the
  // tree's shape.
  if (collapsed.erase(*d)) {
    ++tree_generation;
    return true;
  }
  const std::optional<uint32_t> row = rows ? rows->row_of(*focus) : std::nullopt;
  if (!row) return false;
  const roll::NaturalRollEntry* below = rows->at_row(uint64_t(*row) + 1);
  // The next row is a child only if it is deeper. After a folder without shown children comes a
  // sibling or a row further out, and the focus stays.
  if (!below || below->depth <= rows->at_row(*row)->depth) return false;
  focus = anchor = below->entry;
  reset_selection();
  keep_revealing = false;
  return true;
}

bool ExplorerPanel::select_collapse_or_parent() {
  if (!focus) return false;
  std::optional<FolderId> parent;
  if (const FolderId* d = as_folder(focus)) {
    const FolderStat& s = side.folder(*d);
    // Only an expanded folder with known children collapses; an empty or unread one passes the
    // focus to its parent at once.
    if (!collapsed.contains(*d) && (!s.folders.empty() || !s.files.empty())) {
      collapsed.insert(*d);
      ++tree_generation;
      return true;
    }
    parent = s.parent;
  } else {
    parent = side.file(std::get<FileId>(focus->value)).parent;
  }
  // When the parent is cwd, the focus goes to the first row instead.
  if (parent && *parent != cwd) {
    focus = anchor = of(*parent);
    reset_selection();
    keep_revealing = false;
    return true;
  }
  return row_step(RowStep::First, 0);
}


// Expands the known folders above `path`, from the nearest upwards, and stops at cwd or at the
// first path that the tree does not know.
void ExplorerPanel::open_way_to(const Path& path) {
  Path at = path.parent_path();
  while (!at.empty()) {
    const std::optional<FolderId> id = folder_at_path(at);
    if (!id || *id == cwd) return;
    if (collapsed.erase(*id)) ++tree_generation;
    Path up = at.parent_path();
    // The parent of "/" is "/" again, so without this test the walk would not end there.
    if (up == at) return;
    at = std::move(up);
  }
}

// ---- Inline files

std::optional<uint32_t> ExplorerPanel::content_rows(FileId f) const {
  // The text view is asked before the binary one. None means that the file has neither view, which
  // differs from a view with zero rows.
  if (auto it = content_views.find(f); it != content_views.end()) return it->second.row_count();
  if (auto it = binary_views.find(f); it != binary_views.end()) return it->second.display_rows();
  return std::nullopt;
}

bool ExplorerPanel::leave_content_focus() {
  if (!content_focus) return false;
  // The id is copied first, because the reset destroys the focus that holds it.
  const FileId f = content_focus->file;
  content_focus.reset();
  keep_revealing = false;
  focus = anchor = of(f);
  reset_selection();
  return true;
}

// Drops what is kept for an open file under its id. A new map keyed by file id needs a line here
// and in move_inline_state, or its entries stay behind under a dead id.
void ExplorerPanel::close_inline_state(FileId f) {
  open_inline.erase(f);
  content_views.erase(f);
  binary_views.erase(f);
  content_leadings.erase(f);
  analyses.erase(f);
  image_zooms.erase(f);
  if (content_focus && content_focus->file == f) content_focus.reset();
  if (tail_file == f) tail_file.reset();
}

void ExplorerPanel::move_inline_state(FileId from, FileId to) {
  // `from` is not erased here, because apply_prepared has already taken it out of open_inline
  // while detaching.
  open_inline.insert(to);
  const auto move_entry = [&](auto& map) {
    // Extracting the node changes the key without copying or moving the view it holds.
    if (auto node = map.extract(from)) {
      node.key() = to;
      map.insert(std::move(node));
    }
  };
  move_entry(content_views);
  move_entry(binary_views);
  move_entry(content_leadings);
  move_entry(analyses);
  move_entry(image_zooms);
  if (content_focus && content_focus->file == from) content_focus->file = to;
  if (tail_file == from) tail_file = to;
}

// ---- Re-listing

void ExplorerPanel::request_relist(FolderId f) {
  if (f.index() >= list_states.size()) return;
  ListState& st = list_states[f.index()];
  switch (st.kind) {
    case Kind::Listed:
    case Kind::Failed: {
      // Read before the state changes, so that list_state_changed can be told what the folder was.
      const bool was_expandable = expandable(f);
      st = ListState::unlisted();
      // Only folders on show and expanded are queued for reading. The others just lose their
      // listed state.
      if (rows && rows->has_row(of(f)) && !collapsed.contains(f)) unlisted_rows.push_back(f);
      list_state_changed(f, was_expandable);
      break;
    }
    case Kind::Listing:
      // The read under way may miss the change that caused this request, so the folder is noted
      // and goes back to Unlisted when that read is merged.
      relist_after.insert(f);
      break;
    case Kind::Unlisted:
      break;
  }
}

// Asks for every folder in the tree again, using a stack of its own so that a deep tree does not
// use up the call stack. Folders being read are noted for a second read, not asked for twice.
void ExplorerPanel::refresh() {
  std::vector<FolderId> stack{root};
  while (!stack.empty()) {
    const FolderId f = stack.back();
    stack.pop_back();
    request_relist(f);
    const FolderStat& s = side.folder(f);
    stack.insert(stack.end(), s.folders.begin(), s.folders.end());
  }
  messages.clear();
  // The interface builds a new watch; the sweep times stay, so a refresh
  // does not reset the sweeps' rate limit.
  watch = WatchState::complete();
  sweep_reason.reset();
}

// ---- The listing cycle

std::vector<ListingRequest> ExplorerPanel::pending_requests() {
  std::vector<ListingRequest> out;
  // cwd is looked at apart from the rows, so it can be asked for before any rows exist.
  if (list_states[cwd.index()].kind == Kind::Unlisted) {
    // The state changes as the request goes out, so a second call does not ask for the same folder
    // again.
    list_states[cwd.index()] = ListState::listing();
    out.push_back({folder_paths[cwd.index()], cwd, serial});
  }
  if (rows && !unlisted_rows.empty()) {
    // Relists add out of order; requests go in row order, which the rows'
    // orders give without a seek.
    std::vector<std::pair<uint64_t, FolderId>> due;
    for (const FolderId f : unlisted_rows) {
      // The queue may be out of date: a folder may since have been asked for, collapsed or lost
      // its row. Such entries are dropped, since the whole queue is cleared below.
      if (list_states[f.index()].kind != Kind::Unlisted || collapsed.contains(f)) continue;
      if (const std::optional<uint64_t> order = rows->order_of(of(f))) due.emplace_back(*order, f);
    }
    // Sorting also brings a folder queued twice side by side; the second one then finds the state
    // already at Listing.
    std::sort(due.begin(), due.end());
    for (const auto& [order, f] : due) {
      if (list_states[f.index()].kind != Kind::Unlisted) continue;  // named twice
      list_states[f.index()] = ListState::listing();
      listing_rows.push_back(f);
      out.push_back({folder_paths[f.index()], f, serial});
    }
    unlisted_rows.clear();
  }
  return out;
}

// Does the filtering and sorting without touching the panel, so that apply_prepared has only the
// merge left. A failed outcome yields just the serial and the error.
PreparedListing ExplorerPanel::prepare_listing(const Path& root_path, const Path& folder_path, uint64_t serial,
                                               ListingOutcome outcome, const std::unordered_set<std::string>& marked,
                                               const FileFilter& filter, const FileFilter& quiet_filter) {
  PreparedListing out;
  out.serial = serial;
  if (!outcome) {
    out.failure = std::move(outcome.error());
    return out;
  }

  // Where the folder stands below the root.
  std::string rel_prefix;
  // Counts the components below the root: for root "/r" and folder "/r/a/b" the prefix is "a/b",
  // the depth 2, and the children are tested at depth 3.
  uint64_t depth = 0;
  {
    auto fi = folder_path.begin();
    bool prefix = true;
    for (auto ri = root_path.begin(); ri != root_path.end(); ++ri, ++fi) {
      if (fi == folder_path.end() || *fi != *ri) {
        prefix = false;
        break;
      }
    }
    if (prefix) {
      for (; fi != folder_path.end(); ++fi) {
        // A trailing separator makes an empty last component, which must not add to the depth.
        if (fi->empty()) continue;
        if (!rel_prefix.empty()) rel_prefix += '/';
        rel_prefix += fi->native();
        ++depth;
      }
    }
  }
  std::string rel = rel_prefix;
  // Builds each entry's path in one reused buffer: prefix "a/b" and name "c" give "a/b/c". The
  // returned view holds only until the next call, so each loop uses it before going on.
  const auto rel_of = [&](std::string_view name) -> std::string_view {
    rel.resize(rel_prefix.size());
    if (!rel.empty()) rel += '/';
    rel += name;
    return rel;
  };

  // Partition and sort each group by the names' bytes; the entries stay
  // where they are and only their positions are sorted.
  std::vector<base::IoResult<VfsEntry>>& items = *outcome;
  std::vector<uint32_t> file_order, folder_order;
  for (uint32_t i = 0; i < items.size(); ++i) {
    // One unreadable entry costs a message, not the listing.
    if (!items[i]) {
      out.skipped.push_back("skipped an entry in " + folder_path.string() + ": " + items[i].error().message);
      continue;
    }
    (items[i]->metadata.kind == core::vfs::EntryKind::Folder ? folder_order : file_order).push_back(i);
  }
  // Equal names keep their listing order.
  const auto by_name = [&](uint32_t a, uint32_t b) {
    const int c = items[a]->name.compare(items[b]->name);
    // Comparing positions for equal names makes the order total, so std::sort gives the result a
    // stable sort would.
    return c < 0 || (c == 0 && a < b);
  };
  for (auto* order : {&file_order, &folder_order})
    if (!std::is_sorted(order->begin(), order->end(), by_name)) std::sort(order->begin(), order->end(), by_name);

  out.files.reserve(file_order.size());
  for (const uint32_t i : file_order) {
    VfsEntry& e = *items[i];
    const std::string_view r = rel_of(e.name);
    if (filter.file_filtered(r, e.name, e.metadata)) continue;
    // A quiet entry is still listed and only carries the mark; the other filter, above, leaves
    // entries out altogether.
    const bool quiet = (!marked.empty() && marked.contains(e.name)) || quiet_filter.file_filtered(r, e.name, e.metadata);
    out.files.push_back({std::move(e), quiet});
  }
  out.folders.reserve(folder_order.size());
  for (const uint32_t i : folder_order) {
    VfsEntry& e = *items[i];
    // Taken before the filter, so pruned folders count too: step 11 of the merge then does not
    // take what waits below them for gone.
    out.folder_names.insert(e.name);
    const std::string_view r = rel_of(e.name);
    if (filter.folder_pruned(r, e.name, e.metadata, depth + 1)) continue;
    const bool quiet =
        (!marked.empty() && marked.contains(e.name)) || quiet_filter.folder_pruned(r, e.name, e.metadata, depth + 1);
    out.folders.push_back({std::move(e), quiet});
  }
  return out;
}

// Prepares and merges in one call. The result is dereferenced at once, so the default budget has
// to let the merge finish in a single slice.
ListingCarry ExplorerPanel::apply_listing_marked(FolderId F, uint64_t outcome_serial, ListingOutcome outcome,
                                                 const std::unordered_set<std::string>& marked) {
  // Results of another panel or for a detached folder.
  if (outcome_serial != serial || !attached(F)) return {};
  PreparedListing prepared =
      prepare_listing(root_path, folder_paths[F.index()], outcome_serial, std::move(outcome), marked, filter, quiet_filter);
  return *apply_prepared(F, prepared, MergeBudget{});
}

// Merges a prepared listing into F. None means that entries are left: call again with the same
// `prepared`, whose `merge` holds the position and the remembered names. The final carry names the
// open files that got a new id or were closed; a dropped or failed result gives an empty one.
std::optional<ListingCarry> ExplorerPanel::apply_prepared(FolderId F, PreparedListing& prepared, MergeBudget budget) {
  // The detach below counts against the slice's time too.
  const Clock::time_point started = budget.time ? Clock::now() : Clock::time_point{};
  PreparedMerge& m = prepared.merge;
  ListingCarry& carry = m.carry;
  // The steps up to 5 run in the first slice only. A second run would detach the children just
  // merged.
  if (!m.started) {
    m.started = true;
    // 1. Results of another panel or for a detached folder.
    if (prepared.serial != serial || !attached(F)) return ListingCarry{};
    const Path& folder_path = folder_paths[F.index()];

    // 2. The whole folder failed: it keeps its old children.
    if (prepared.failure) {
      list_states[F.index()] = ListState::failed(prepared.failure->message);
      messages.push_back("failed to read " + folder_path.string() + ": " + prepared.failure->message);
      listing_changed(F);
      return ListingCarry{};
    }

    // 3. Detach the old children, remembering their state by name and path.
    std::vector<FolderId> old_folders;
    std::vector<FileId> old_files;
    {
      FolderStat& s = side.folder(F);
      // Only the child lists are emptied. The records stay in the vectors, so names and paths can
      // still be read by the old ids.
      old_folders.swap(s.folders);
      old_files.swap(s.files);
    }
    std::vector<FolderId> stack;
    for (const FolderId c : old_folders) {
      const std::string& name = side.folder(c).name;
      // Expanded folders are remembered, not collapsed ones, because new folders start out
      // collapsed.
      if (!collapsed.contains(c)) m.expanded_names.insert(name);
      // Direct children come back in this same listing, so a name is enough and is kept in the
      // merge. Entries further down wait for listings of their own and are kept by path in the
      // panel.
      if (focus == of(c)) m.focus_name = PreparedMerge::Named{true, name};
      if (selection.erase(of(c))) m.selected_folders.insert(name);
      if (anchor == of(c)) {
        m.anchor_name = PreparedMerge::Named{true, name};
        anchor.reset();
      }
      path_index.erase(folder_paths[c.index()].native());
      collapsed.erase_unnoted(c);
      stack.assign(1, c);
      while (!stack.empty()) {
        const FolderId x = stack.back();
        stack.pop_back();
        const FolderStat& xs = side.folder(x);
        // Rows below a detached cwd stay on show: what changes there is told.
        const auto shown = [&](FileOrFolderId e) { return rows && rows->has_row(e); };
        for (const FileId f : xs.files) {
          if (open_inline.erase(f)) {
            // The file's views stay under its old id until a later listing brings the path back or
            // rules it out.
            orphan_open_files[file_paths[f.index()]] = f;
            if (shown(of(f))) row_changed(of(f));
          }
          if (focus == of(f)) {
            pending_focus_path = file_paths[f.index()];
            focus.reset();
          }
          if (selection.erase(of(f))) pending_selected_paths.insert(file_paths[f.index()].native());
          if (anchor == of(f)) {
            pending_anchor_path = file_paths[f.index()];
            anchor.reset();
          }
        }
        for (const FolderId g : xs.folders) {
          const Path& gp = folder_paths[g.index()];
          if (!collapsed.contains(g)) expanded_paths.emplace(gp, true);
          if (shown(of(g)))
            collapsed.erase(g);
          else
            collapsed.erase_unnoted(g);
          if (focus == of(g)) {
            pending_focus_path = gp;
            focus.reset();
          }
          if (selection.erase(of(g))) pending_selected_paths.insert(gp.native());
          if (anchor == of(g)) {
            pending_anchor_path = gp;
            anchor.reset();
          }
          // Without this, folder_at_path would go on returning the id of a folder no longer in the
          // tree.
          path_index.erase(gp.native());
          stack.push_back(g);
        }
      }
    }

    // 4. Details of the old direct children.
    {
      bool removed = false;
      for (const FolderId c : old_folders) removed |= details.toggled.erase(of(c)) > 0;
      for (const FileId f : old_files) removed |= details.toggled.erase(of(f)) > 0;
      // The generation moves only if a toggle was really removed, so a listing without any causes
      // no needless update.
      if (removed) {
        ++details.generation;
        ++row_changes.details;
      }
    }

    // 5. The old child files.
    for (const FileId f : old_files) {
      const std::string& name = side.file(f).name;
      if (focus == of(f)) m.focus_name = PreparedMerge::Named{false, name};
      if (selection.erase(of(f))) m.selected_files.insert(name);
      if (anchor == of(f)) {
        m.anchor_name = PreparedMerge::Named{false, name};
        anchor.reset();
      }
      // Maps the name to the old id, under which the views are still stored, so that a new file of
      // that name can take them over.
      if (open_inline.erase(f)) m.open_names.emplace(name, f);
    }
    // The old id has left the tree; match_focus sets the new one when the name turns up.
    if (m.focus_name) focus.reset();

    for (std::string& message : prepared.skipped) messages.push_back(std::move(message));
    side.files.reserve(side.files.size() + prepared.files.size());
    file_paths.reserve(file_paths.size() + prepared.files.size());
    file_path_index.reserve(file_path_index.size() + prepared.files.size());
    folder_paths.reserve(folder_paths.size() + prepared.folders.size());
    path_index.reserve(path_index.size() + prepared.folders.size());
    side.folder(F).files.reserve(prepared.files.size());
    side.folder(F).folders.reserve(prepared.folders.size());
  }
  // Catches a further call for a failed result or another panel's, which `started` would otherwise
  // let through to the merge.
  if (prepared.failure || prepared.serial != serial) return ListingCarry{};

  // Hands the old entry's focus, selection and anchor to the new one. The name found in this
  // listing goes before a path waiting from an earlier one: a path is used up when it matches, but
  // fills the focus or anchor only if that is still empty.
  const auto match_focus = [&](bool is_folder, const std::string& name, const Path& path, FileOrFolderId id) {
    if (m.focus_name && m.focus_name->is(is_folder, name)) focus = id;
    if (pending_focus_path && pending_focus_path->native() == path.native()) {
      pending_focus_path.reset();
      if (!focus) focus = id;
    }
    const auto& selected = is_folder ? m.selected_folders : m.selected_files;
    if (!selected.empty() && selected.contains(name)) selection.insert(id);
    if (!pending_selected_paths.empty() && pending_selected_paths.erase(path.native())) selection.insert(id);
    if (m.anchor_name && m.anchor_name->is(is_folder, name)) anchor = id;
    if (pending_anchor_path && pending_anchor_path->native() == path.native()) {
      pending_anchor_path.reset();
      if (!anchor) anchor = id;
    }
  };

  // The slice: entries while the budget lasts, at least one. The clock is
  // read every chunk, and the slice ends when one more chunk at twice the
  // pace so far would pass the budget: a chunk that meets fresh memory or a
  // cold cache runs slower than the average, and the slice still ends
  // inside the budget rather than after it.
  constexpr size_t kChunk = 64;
  size_t merged = 0;
  const auto more = [&] {
    // One entry goes through even with no budget left, so repeated calls come to an end.
    if (merged == 0) return true;
    if (merged >= budget.entries) return false;
    if (!budget.time || merged % kChunk != 0) return true;
    const auto spent = Clock::now() - started;
    // With 64 entries merged in 1 ms, the next chunk is reckoned at 2 ms, so the slice goes on
    // only if the budget exceeds 3 ms.
    return spent + 2 * spent * kChunk / merged < *budget.time;
  };

  // 8. Files.
  while (m.next_file < prepared.files.size() && more()) {
    PreparedEntry& pe = prepared.files[m.next_file++];
    ++merged;
    VfsEntry& e = pe.entry;
    // Ids rise with each append, which keeps the child lists sorted for the binary search in
    // `attached`.
    const FileId id{uint32_t(side.files.size())};
    if (file_quiet.size() <= id.index()) file_quiet.resize(id.index() + 1, false);
    file_quiet[id.index()] = pe.quiet;
    side.files.push_back(core::scan::file_stat(id, F, e.name, e.metadata));
    // The index reads the path before the next line moves it away; after that, the copy in
    // file_paths is the one to use.
    file_path_index.insert_or_assign(e.path.native(), id);
    file_paths.push_back(std::move(e.path));
    side.folder(F).files.push_back(id);
    const Path& path = file_paths.back();
    match_focus(false, e.name, path, of(id));

    std::optional<FileId> old;
    if (!m.open_names.empty()) {
      if (auto it = m.open_names.find(e.name); it != m.open_names.end()) {
        old = it->second;
        m.open_names.erase(it);
      }
    }
    if (!orphan_open_files.empty()) {
      if (auto it = orphan_open_files.find(path); it != orphan_open_files.end()) {
        // The file found by name in this folder goes before one that waited by path.
        if (!old) {
          old = it->second;
        } else if (it->second != *old) {
          // Two old records stand for one new one; the newer wins and the
          // other is closed rather than left open under a dead id.
          close_inline_state(it->second);
          carry.closed.push_back(it->second);
        }
        orphan_open_files.erase(it);
      }
    }
    if (old) {
      // The views move to the new id, and the pair tells the caller to do the same with whatever
      // it keeps under the old one.
      move_inline_state(*old, id);
      carry.rekeyed.emplace_back(*old, id);
    }
  }

  // 10. Folders.
  while (m.next_file == prepared.files.size() && m.next_folder < prepared.folders.size() && more()) {
    PreparedEntry& pe = prepared.folders[m.next_folder++];
    ++merged;
    VfsEntry& e = pe.entry;
    const FolderId id{uint32_t(side.folders.size())};
    if (folder_quiet.size() <= id.index()) folder_quiet.resize(id.index() + 1, false);
    folder_quiet[id.index()] = pe.quiet;
    side.folders.push_back(core::scan::folder_stat(id, F, e.name, e.metadata));
    path_index.insert_or_assign(e.path.native(), id);
    list_states.push_back(ListState::unlisted());
    listed_stamps.push_back(0);
    bool expanded = !m.expanded_names.empty() && m.expanded_names.contains(e.name);
    // The erase runs even if the name has already matched, so the waiting path is used up either
    // way.
    if (!expanded_paths.empty()) expanded |= expanded_paths.erase(e.path) > 0;
    // New folders start collapsed unless the old one was expanded, so a fresh subtree does not ask
    // to be read at once.
    if (!expanded) collapsed.insert_unnoted(id);
    side.folder(F).folders.push_back(id);
    folder_paths.push_back(std::move(e.path));
    match_focus(true, e.name, folder_paths.back(), of(id));
  }
  if (m.next_file < prepared.files.size() || m.next_folder < prepared.folders.size()) {
    // The rows splice in what this slice brought.
    ++listing_generation;
    ++row_changes.listings;
    row_changes.folder(F);
    // F's list state is untouched so far, and the names not yet matched wait in the merge for the
    // next slice.
    return std::nullopt;
  }

  const Path& folder_path = folder_paths[F.index()];
  // 9. Open files whose names did not come back.
  {
    std::vector<FileId> gone;
    for (const auto& [name, f] : m.open_names) gone.push_back(f);
    // Closed files are reported by rising id, not in the order the container gives.
    std::sort(gone.begin(), gone.end());
    for (const FileId f : gone) {
      close_inline_state(f);
      carry.closed.push_back(f);
    }
    m.open_names.clear();
  }

  // 11. Waiting paths below F that this listing rules out.
  const auto gone_below = [&](const Path& p) {
    const auto below = first_below(p, folder_path);
    return below && (below->second || !prepared.folder_names.contains(below->first));
  };
  const auto below_range = [&](auto& map) {
    // Paths order by component, so those below F stand together right after F itself. The loops
    // can therefore start here and stop at the first path that is not below F.
    auto it = map.lower_bound(folder_path);
    if (it != map.end() && it->first.native() == folder_path.native()) ++it;
    return it;
  };
  for (auto it = below_range(orphan_open_files); it != orphan_open_files.end() && first_below(it->first, folder_path);) {
    if (gone_below(it->first)) {
      close_inline_state(it->second);
      carry.closed.push_back(it->second);
      it = orphan_open_files.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = below_range(expanded_paths); it != expanded_paths.end() && first_below(it->first, folder_path);)
    it = gone_below(it->first) ? expanded_paths.erase(it) : std::next(it);
  if (pending_focus_path && gone_below(*pending_focus_path)) pending_focus_path.reset();
  if (pending_anchor_path && gone_below(*pending_anchor_path)) pending_anchor_path.reset();
  std::erase_if(pending_selected_paths, [&](const std::string& p) { return gone_below(Path(p)); });

  // 12.
  if (!carry.empty()) {
    // Open files changed their ids or were closed, so whatever is built on them has to be renewed;
    // with an empty carry nothing is.
    ++content_generation;
    ++row_changes.contents;
  }

  // 13.
  if (relist_after.erase(F)) {
    list_states[F.index()] = ListState::unlisted();
  } else {
    list_states[F.index()] = ListState::listed();
  }
  listed_stamps[F.index()] = ++listing_stamp;
  listing_changed(F);

  // 14.
  if (pending_place) resolve_place_under(F);
  if (keep_revealing) reveal_owed = true;

  // 15.
  if (!awaited.empty()) resolve_awaited(F);

  // 16. Focus fallback: folders before files, then the smaller id. A focus
  // that waits for its folder's listing keeps its place.
  if (!focus && !pending_focus_path && !selection.empty()) {
    const auto key = [](const FileOrFolderId& e) {
      const bool is_file = std::holds_alternative<FileId>(e.value);
      const uint32_t id = std::visit([](auto i) { return i.value; }, e.value);
      // False sorts before true, so folder 7 is chosen before file 3.
      return std::pair{is_file, id};
    };
    auto best = selection.begin();
    for (auto it = selection.begin(); it != selection.end(); ++it)
      if (key(*it) < key(*best)) best = it;
    focus = *best;
    // The entry chosen as focus leaves the selection, which holds only the entries besides it.
    selection.erase(best);
  }
  return std::move(carry);
}

// Works in two passes. The first updates each awaited path that lies below F; the second, if
// something was found, focuses the first resolved entry and selects the others.
void ExplorerPanel::resolve_awaited(FolderId F) {
  const Path& folder_path = folder_paths[F.index()];
  const bool listed = list_states[F.index()].kind == Kind::Listed;
  bool found = false;
  for (NewEntry& entry : awaited) {
    if (entry.state != NewEntry::kAwaited && entry.state != NewEntry::kFoundBelowUnlisted) continue;
    const auto below = first_below(entry.path, folder_path);
    if (!below) continue;
    // The path's component gets the same UTF-8 repair as the wanted name below, so that unusual
    // bytes can still match a shown name.
    const std::string name = base::to_valid_utf8(below->first);
    if (below->second) {
      if (child_named(F, name)) {
        found = true;
        entry.state = NewEntry::kFound;
        // Climbs from F to cwd. A folder on the way that is due to be read again will replace the
        // ids below it, so the find is only provisional and the path goes on waiting.
        for (FolderId x = F; x != cwd;) {
          if (list_states[x.index()].kind != Kind::Listed) {
            entry.state = NewEntry::kFoundBelowUnlisted;
            break;
          }
          const std::optional<FolderId> up = side.folder(x).parent;
          if (!up) break;
          x = *up;
        }
      } else if (listed) {
        entry.state = NewEntry::kGone;
      }
      continue;
    }
    const FolderStat& s = side.folder(F);
    const auto it =
        std::find_if(s.folders.begin(), s.folders.end(), [&](FolderId c) { return side.folder(c).name == name; });
    if (it != s.folders.end()) {
      // The path lies deeper, so the next folder towards it is expanded; rows on show and expanded
      // are the ones that get read.
      if (collapsed.erase(*it)) ++tree_generation;
    } else if (listed) {
      entry.state = NewEntry::kGone;
    }
  }
  if (found) {
    std::vector<FileOrFolderId> resolved;
    // Goes over all awaited paths, not just those below F, so entries found by earlier listings
    // are selected again together with the new ones.
    for (const NewEntry& entry : awaited) {
      if (entry.state != NewEntry::kFoundBelowUnlisted && entry.state != NewEntry::kFound) continue;
      const std::optional<FolderId> parent = folder_at_path(entry.path.parent_path());
      if (!parent) continue;
      if (auto e = child_named(*parent, base::to_valid_utf8(entry.path.filename().native()))) resolved.push_back(*e);
    }
    if (!resolved.empty()) {
      content_focus.reset();
      keep_revealing = false;
      // The first entry becomes focus and anchor and is kept out of the selection, even if two
      // paths lead to it.
      focus = anchor = resolved.front();
      reset_selection();
      for (size_t i = 1; i < resolved.size(); ++i)
        if (resolved[i] != resolved.front()) selection.insert(resolved[i]);
    }
    reveal_owed = true;
  }
  // Found entries stay in the list while others still wait, since the pass above needs them; the
  // list is emptied once none waits.
  if (std::none_of(awaited.begin(), awaited.end(), [](const NewEntry& e) {
        return e.state == NewEntry::kAwaited || e.state == NewEntry::kFoundBelowUnlisted;
      }))
    awaited.clear();
}

void ExplorerPanel::select_when_listed(Path path) {
  std::vector<Path> paths;
  paths.push_back(std::move(path));
  select_all_when_listed(std::move(paths));
}

void ExplorerPanel::select_all_when_listed(std::vector<Path> paths) {
  // Runs before the loop below, which moves the paths away.
  for (const Path& p : paths) open_way_to(p);
  // A new request replaces the old one. Nothing is looked up here; resolve_awaited settles the
  // paths as listings are merged.
  awaited.clear();
  for (Path& p : paths) awaited.push_back({std::move(p), NewEntry::kAwaited});
}

bool ExplorerPanel::awaits_new_entry() const {
  return std::any_of(awaited.begin(), awaited.end(), [](const NewEntry& e) {
    // An entry found below a folder that is to be read again still counts as awaited.
    return e.state == NewEntry::kAwaited || e.state == NewEntry::kFoundBelowUnlisted;
  });
}

}  // namespace quibra::view::explorer
