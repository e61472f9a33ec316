/*
 * Turns an input roll of folder, file and content rows into the roll a view shows, and answers
 * position questions about such rolls. A request either gets the input back unchanged or is walked
 * from the root pair down with an explicit stack, which takes heights from an index of the input
 * and drops, sorts, folds and captions rows on the way. A walk leaves behind a basis, so that one
 * child can later be walked alone and its place found by binary search, which relies on the rows
 * being in the walk's order. Projector runs such walks on the shared pool, one at a time, with
 * state guarded by a single mutex. The look-ups work in two coordinates, the entry index and the
 * height in rows, and scan the roll or use a table by id.
 */
#include "view/aligned.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "base/invariant.h"
#include "base/pool.h"
#include "view/aligned_splice.h"
#include "view/same_entries.h"

namespace quibra::view::aligned {

using core::model::FileAlign;
using core::model::FolderAlign;
using core::model::FolderId;
using core::model::SideId;
using matching_items::ChildRole;

// The input roll indexed for the walk: each pair's input heights and each
// file pair's content rows in input order. The id tables hold slots into
// one list of heights, so a million pairs cost two small tables to clear.
struct RollIndex {
  // Marks an id without an input row. Zero cannot serve, as it is the slot of the first row
  // indexed.
  static constexpr uint32_t kNone = UINT32_MAX;
  std::vector<uint32_t> folders;
  std::vector<uint32_t> files;
  std::vector<RollHeights> rows;
  // Keyed by file pair, although a content row carries a region id; the constructor finds the file
  // through the session.
  std::unordered_map<FileAlignId, std::vector<Align>> content;

  // Both tables are sized from the session, so an id past its end is dropped here and later reads
  // as having no input row. When an id occurs twice among folders or files, the later row's slot
  // replaces the earlier one.
  RollIndex(const AlignedRoll& input, const Session& s)
      : folders(s.folder_aligns.size(), kNone), files(s.file_aligns.size(), kNone) {
    rows.reserve(input.size());
    auto slot = [&](std::vector<uint32_t>& table, const Align& row) {
      if (row.id >= table.size()) return;
      table[row.id] = static_cast<uint32_t>(rows.size());
      rows.push_back(row.heights());
    };
    for (const Align& row : input) {
      switch (row.kind) {
        case AlignKind::Folder:
          slot(folders, row);
          break;
        case AlignKind::File:
          slot(files, row);
          break;
        case AlignKind::Content:
          if (row.id < s.region_aligns.size()) content[s.region_aligns[row.id].file].push_back(row);
          break;
      }
    }
  }

  // The item's input heights; null when it has no input row.
  const RollHeights* heights(AlignId id) const {
    // Tags 0 and 1 are folder and file pairs; any other tag leaves the table null and so has no
    // heights. The pointer returned goes into `rows`, so it is good for as long as the index
    // lives.
    const std::vector<uint32_t>* table = nullptr;
    if (id.tag() == 0) table = &folders;
    if (id.tag() == 1) table = &files;
    if (!table || id.raw() >= table->size() || (*table)[id.raw()] == kNone) return nullptr;
    return &rows[(*table)[id.raw()]];
  }
};

namespace {

// A null set and an empty one both mean that nothing is held, so callers need no test of their
// own.
template <class T>
bool holds(const std::unordered_set<T>* set, const T& v) {
  return set && !set->empty() && set->contains(v);
}
template <class T>
bool non_empty(const T* c) {
  return c && !c->empty();
}

// A content id is in neither variant tested and so is never a ghost.
bool is_ghost(const Session& s, AlignId id) {
  if (const auto* f = std::get_if<FolderAlignId>(&id.value)) return s.folder_align(*f).ghost;
  if (const auto* f = std::get_if<FileAlignId>(&id.value)) return s.file_align(*f).ghost;
  return false;
}

// A file pair's content rows, below its header when it is open: the input's,
// with the heights its view measured where it has them.
void push_regions(const RollIndex& index, const ProjectInputs& in, FileAlignId file, std::vector<Align>& rows) {
  // A null set means that no file pair is restricted; a set that is there, even an empty one,
  // shuts the files it does not name.
  if (in.content_pairs && !in.content_pairs->contains(file)) return;
  auto it = index.content.find(file);
  if (it == index.content.end()) return;
  for (const Align& row : it->second) {
    if (non_empty(in.region_heights)) {
      // Measured heights replace the whole of the input row's heights, class heights and entries
      // included; just the id is carried over.
      if (auto h = in.region_heights->find(RegionAlignId(row.id)); h != in.region_heights->end()) {
        rows.push_back(Align::of(row.align_id(), h->second));
        continue;
      }
    }
    rows.push_back(row);
  }
}

// The pairs from just below `root` down to the item a row stands for (a
// content row stands for its file pair), top first, into `path`; empty when
// the item is not below `root`. A binary search over the rows asks this of
// every probe, so the caller's vector is reused.
void path_below(const Session& s, FolderAlignId root, AlignId item, std::vector<AlignId>& path) {
  // Cleared first, so that each early return below leaves the empty path that means "not below the
  // root".
  path.clear();
  std::optional<FolderAlignId> parent;
  if (const auto* r = std::get_if<RegionAlignId>(&item.value)) {
    if (r->index() >= s.region_aligns.size()) return;
    item = AlignId::file(s.region_aligns[r->index()].file);
  }
  if (const auto* f = std::get_if<FileAlignId>(&item.value)) {
    if (f->index() >= s.file_aligns.size()) return;
    parent = s.file_align(*f).parent;
  } else {
    const auto d = std::get<FolderAlignId>(item.value);
    // The root is not below itself. Its empty path is also what makes depth_below_root return
    // nothing for it.
    if (d.index() >= s.folder_aligns.size() || d == root) return;
    parent = s.folder_align(d).parent;
  }
  path.push_back(item);
  // For a file f in root/A/B this pushes f, B, A and stops at the root; the reverse below makes it
  // A, B, f. The guard ends the climb if parent links ever form a ring, after at most one step
  // more than there are folder pairs.
  for (size_t guard = 0; parent && *parent != root && guard <= s.folder_aligns.size(); ++guard) {
    path.push_back(AlignId::folder(*parent));
    parent = s.folder_align(*parent).parent;
  }
  // The climb ran out of parents or of steps without meeting the root, so what was gathered
  // belongs to another branch.
  if (!parent || *parent != root) {
    path.clear();
    return;
  }
  std::reverse(path.begin(), path.end());
}

std::vector<AlignId> path_below(const Session& s, FolderAlignId root, AlignId item) {
  std::vector<AlignId> path;
  path_below(s, root, item, path);
  return path;
}

// Where a child stands among its parent's stored children: folders first.
size_t stored_place(const Session& s, AlignId child) {
  // Files count on after the folders: with three folders and files f7, f9, the place of f9 is 3 +
  // 1 = 4. The search is linear in the siblings, and a child missing from its parent's list gets
  // the place just past that list.
  if (const auto* f = std::get_if<FileAlignId>(&child.value)) {
    const auto parent = s.file_align(*f).parent;
    if (!parent) return 0;
    const auto& files = s.folder_align(*parent).files;
    return s.folder_align(*parent).folders.size() + size_t(std::find(files.begin(), files.end(), *f) - files.begin());
  }
  const auto d = std::get<FolderAlignId>(child.value);
  const auto parent = s.folder_align(d).parent;
  if (!parent) return 0;
  const auto& folders = s.folder_align(*parent).folders;
  return size_t(std::find(folders.begin(), folders.end(), d) - folders.begin());
}

// Two children of one folder pair in the walk's order: by the sort, and
// where it ties in stored order, which the walk's stable sort keeps.
bool sibling_before(const Session& s, const std::optional<SortConfig>& sort, AlignId a, AlignId b) {
  if (sort) {
    // An equal comparison must not answer here. The binary search in walk_place needs the very
    // order the walk produced, so ties fall through to the stored order.
    const std::strong_ordering c = sort->compare_aligns(s, a, b);
    if (c != 0) return c < 0;
  }
  return stored_place(s, a) < stored_place(s, b);
}

// Each name is followed by a slash, so {"a", "b"} gives "a/b/" and a file name can be appended
// directly. An empty list gives an empty string.
std::string join_path(std::span<const std::string_view> names) {
  std::string out;
  for (auto n : names) {
    out += n;
    out += '/';
  }
  return out;
}

// One walk's working state.
class Emit {
 public:
  // The members are initialised in the order they are declared, and the index and root both read
  // `s_`, so `s_` must stay declared before them. An index from an earlier walk is shared when it
  // covers this same roll and session; otherwise the whole input is read once to build one.
  Emit(const AlignedRoll& input, const ProjectInputs& in)
      : in_(in),
        s_(*in.session),
        input_(input),
        index_(in.basis && in.basis->indexes(input, s_) ? in.basis->index : std::make_shared<const RollIndex>(input, s_)),
        root_(in.root.value_or(s_.root_align().id)) {
    // The plan exists just when matching items are to be folded and the view is not narrowed. With
    // a narrowing there is no plan and `differences_only_` stays false, whatever the mode.
    if (in.matching_mode && *in.matching_mode != MatchingMode::Show && !in.narrowing) {
      // Stands in when no revealed runs are given. Being static, it outlives the plan whether the
      // plan copies it or refers to it.
      static const std::unordered_set<AlignId> no_runs;
      // A pair the user opened keeps its row: a run would swallow its text.
      std::unordered_set<FileAlignId> kept;
      if (in.kept_files) kept = *in.kept_files;
      if (in.content_pairs) kept.insert(in.content_pairs->begin(), in.content_pairs->end());
      plan_.emplace(matching_items::MatchingPlan{
          matching_items::Absorbable(s_, *in.statuses, std::move(kept)),
          in.revealed_runs ? *in.revealed_runs : no_runs, *in.matching_mode, in.matching_context});
      differences_only_ = *in.matching_mode == MatchingMode::DifferencesOnly;
    }
    if (in.header_metrics) budget_ = in.header_metrics->measure_budget;
    const auto& root = s_.folder_align(root_);
    // The climb in chain_above ends at these folders, so captions are relative to the projected
    // root rather than to the top of the side.
    for (uint32_t side = 0; side < 2; ++side) root_folders_[side] = root.sides[side];
  }

  // Moves the rows and the result out of the object, so an Emit is good for one walk.
  Projection run() {
    std::vector<Frame> stack;
    stack.push_back(open(root_, 0));
    walk(std::move(stack));
    out_.roll = AlignedRoll::from_items(std::move(rows_));
    // Keeps what a later splice needs: the input, the session by address, the shared index and the
    // budget as it stands after the walk.
    out_.basis = std::make_shared<const SpliceBasis>(SpliceBasis{input_, &s_, index_, budget_});
    return std::move(out_);
  }

  // The rows of one child of `parent` alone, from the budget given.
  std::optional<Subtree> subtree(FolderAlignId parent, AlignId item, uint16_t depth, uint64_t budget) {
    // In list layout a caption depends on the names gathered on the way down from the root, which
    // a walk starting at one child does not have.
    if (in_.list_layout) return std::nullopt;
    budget_ = budget;
    Subtree out;
    // A child that is left out still gives a result, with no rows; that differs from the nullopt
    // above, which says a splice cannot be made.
    if (!left_out(parent, item)) {
      // A made-up frame of the parent with this one child. The child gets a default role instead
      // of being classified among its siblings, so it is not folded into a run with them; the
      // folders opened below it are classified as usual.
      Frame f;
      f.folder = parent;
      f.depth = depth;
      f.children = {item};
      f.roles.resize(1);
      std::vector<Frame> stack;
      stack.push_back(std::move(f));
      walk(std::move(stack));
    }
    out.rows = std::move(rows_);
    out.runs = std::move(out_.runs);
    out.moved_captions = std::move(out_.moved_captions);
    out.hidden_folders = out_.hidden_folders;
    out.hidden_files = out_.hidden_files;
    out.widest = out_.widest;
    // Handed back so that a caller walking several children can pass the rest of the budget on to
    // the next.
    out.budget_left = budget_;
    return out;
  }

  const RollIndex& index() const { return *index_; }

 private:
  // A folder pair being walked: its children with their roles, the next one
  // to look at, and what the descent into it changed in list layout.
  struct Frame {
    FolderAlignId folder;
    uint16_t depth = 0;
    std::vector<AlignId> children;
    std::vector<ChildRole> roles;
    size_t next = 0;
    // Says that descend_paths added a name to both paths, which close must take off again.
    bool pushed_names = false;
    // The left path as it was before a moved folder put its own origin there; empty when nothing
    // was replaced.
    std::optional<std::vector<std::string_view>> saved_left;
    // Separate from the captions, since a folder with an empty path has none and would otherwise
    // be tried again for each file.
    bool captions_made = false;
    Caption left_caption;
    Caption right_caption;
  };

  // The stack is a vector rather than recursion, so a deep tree does not use up the call stack.
  // Children are handled in order and a folder's frame is finished before its parent goes on,
  // which gives rows in depth-first order with headers before their content.
  void walk(std::vector<Frame> stack) {
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next == f.children.size()) {
        close(f);
        stack.pop_back();
        continue;
      }
      // Advanced before any descent, so that the parent goes on with the next child once the
      // child's frame is popped.
      const size_t i = f.next++;
      const AlignId child = f.children[i];
      ++out_.visited;
      const ChildRole& role = f.roles[i];
      if (role.is_absorbed()) continue;
      // The child that carries the run gives one row for it and is not descended into; absorbed
      // children were passed over above.
      if (const MatchingRun* run = role.run()) {
        push_run(*run);
        continue;
      }
      if (child.tag() == 2) continue;
      if (!in_.list_layout) {
        if (child.tag() == 1) {
          // A header is refused when the input has no row for the item, and then its content must
          // not appear without it.
          if (tree_header(child, f.depth)) regions(std::get<FileAlignId>(child.value));
        } else {
          const auto folder = std::get<FolderAlignId>(child.value);
          // A collapsed folder keeps its own header; just the descent is skipped.
          if (tree_header(child, f.depth) && !holds(in_.collapsed, folder)) {
            const uint16_t depth = f.depth + 1;
            stack.push_back(open(folder, depth));  // f is not used after this
          }
        }
        continue;
      }
      if (child.tag() == 1) {
        list_file(f, std::get<FileAlignId>(child.value));
        continue;
      }
      const auto folder = std::get<FolderAlignId>(child.value);
      // List layout gives folders no header, so the input row is tested here instead. A folder
      // without one is skipped with all that is below it.
      if (!index_->heights(child)) continue;
      Frame next = open(folder, 0);
      // Changes the shared paths before the frame goes on the stack; the matching close puts them
      // back when the frame is popped.
      descend_paths(next, folder);
      stack.push_back(std::move(next));
    }
  }

  Frame open(FolderAlignId folder, uint16_t depth) {
    Frame f;
    f.folder = folder;
    f.depth = depth;
    // Filtered and sorted before the roles are made: classification works on the order shown, and
    // roles[i] must belong to children[i].
    f.children = children_of(folder);
    if (plan_)
      f.roles = plan_->classify(f.children, folder, depth);
    else
      f.roles.resize(f.children.size());
    return f;
  }

  void close(Frame& f) {
    // Undoes descend_paths in reverse. With the left path x, y and a moved folder m that came from
    // p/q, the descent saved x, y and set p, q, m; the pop leaves p, q and the restore below
    // brings back x, y. The right path needs just the pop.
    if (f.pushed_names) {
      paths_[0].pop_back();
      paths_[1].pop_back();
    }
    if (f.saved_left) paths_[0] = std::move(*f.saved_left);
  }

  // The children left out of the walk are dropped before the sort, which
  // is stable and compares two items by their own facts alone: the kept
  // ones come out in the order a sort of all would give them, and a
  // narrowed walk sorts only what it keeps.
  bool left_out(FolderAlignId folder, AlignId c) const {
    // The lone item restricts the root's own children; deeper folders are not touched by it.
    if (folder == root_ && in_.lone && c != *in_.lone) return true;
    if (non_empty(in_.dismissed)) {
      if (in_.dismissed->contains(c)) return true;
      // Dismissing either a moved pair or its ghost takes both out of the view.
      const auto g = s_.ghost_counterpart(c);
      if (g && in_.dismissed->contains(*g)) return true;
    }
    if (in_.narrowing) {
      if (const auto* f = std::get_if<FileAlignId>(&c.value); f && !in_.narrowing->files.contains(*f)) return true;
      if (const auto* f = std::get_if<FolderAlignId>(&c.value); f && !in_.narrowing->folders.contains(*f)) return true;
    }
    return (in_.list_layout || differences_only_) && is_ghost(s_, c);
  }

  std::vector<AlignId> children_of(FolderAlignId folder) {
    const FolderAlign& fa = s_.folder_align(folder);
    // Must be true whenever left_out could drop a child of this folder, so a new reason added
    // there belongs here too. When false, the stored lists are viewed directly and nothing is
    // copied.
    const bool filtered = (folder == root_ && in_.lone) || non_empty(in_.dismissed) || in_.narrowing ||
                          in_.list_layout || differences_only_;
    std::span<const FolderAlignId> folders = fa.folders;
    std::span<const FileAlignId> files = fa.files;
    // The spans may point into these two vectors, so they have to live until the children are put
    // together.
    std::vector<FolderAlignId> kept_folders;
    std::vector<FileAlignId> kept_files;
    if (filtered) {
      for (FolderAlignId c : fa.folders)
        if (!left_out(folder, AlignId::folder(c))) kept_folders.push_back(c);
      for (FileAlignId c : fa.files)
        if (!left_out(folder, AlignId::file(c))) kept_files.push_back(c);
      folders = kept_folders;
      files = kept_files;
    }
    if (in_.sort) return in_.sort->sort_align_children(s_, folders, files, out_.comparisons);
    std::vector<AlignId> children;
    children.reserve(folders.size() + files.size());
    // Folders before files, the order stored_place counts in when two children tie or no sort is
    // set.
    for (FolderAlignId c : folders) children.push_back(AlignId::folder(c));
    for (FileAlignId c : files) children.push_back(AlignId::file(c));
    return children;
  }

  void push_run(const MatchingRun& run) {
    // In these two layouts a run has no row at all; its members are just counted, so the view can
    // tell how much is hidden.
    if (in_.list_layout || differences_only_) {
      out_.hidden_folders += run.folder_count;
      out_.hidden_files += run.file_count;
      return;
    }
    // The run's row takes the id of its first member and the run is filed under that id, so the
    // member's id leads to both. With input rows of 1 and a scale of 1.5 the row is 1.5 high, and
    // no class heights are carried over. A run must have at least one member.
    const AlignId first = run.members.front();
    const RollHeights* input = index_->heights(first);
    RollHeights h;
    h.rows = (input ? input->rows : 1.0) * double(in_.header_scale);
    h.entries = 1;
    rows_.push_back(Align::of(first, h));
    out_.runs.emplace(first, run);
  }

  // The header row of an item laid out as its names (or, with captions,
  // caption and name) at the given depths.
  bool header(AlignId id, std::array<Caption, 2> captions, std::array<uint16_t, 2> depths) {
    // Returning false is how a caller learns to leave out the item's content or children as well.
    const RollHeights* input = index_->heights(id);
    if (!input) return false;
    uint64_t lines = 1;
    if (const NaturalRowMetrics* m = in_.header_metrics) {
      auto names = header_names(s_, id);
      const bool captioned = captions[0] || captions[1];
      if (captioned && is_ghost(s_, id)) {
        // A ghost may lack a name on one side. With captions both sides are laid out, so the
        // missing name is taken from its real pair and its line count is included.
        if (const auto real = s_.ghost_counterpart(id)) {
          const auto other = header_names(s_, *real);
          for (int side = 0; side < 2; ++side)
            if (!names[side]) names[side] = other[side];
        }
      }
      // The left starts at one line and the right at none, so a header is at least one line high
      // even when neither side has a name.
      std::array<uint32_t, 2> counts{1, 0};
      float width = 0;
      std::string label;
      for (int side = 0; side < 2; ++side) {
        if (!names[side]) continue;
        std::string_view text = *names[side];
        if (captions[side] && !captions[side]->empty()) {
          // `text` views `label` from here on, which is why the string is declared outside the
          // loop. Caption and name are measured as one text, since they wrap together.
          label.assign(*captions[side]);
          label += text;
          text = label;
        }
        const auto l = m->header_layout(text, depths[side], budget_);
        counts[side] = std::max<uint32_t>(l.lines, side == 0 ? 1 : 0);
        // The comparison turns a negative or NaN width into zero before it can reach the widest
        // value.
        width = std::max(width, l.width > 0 ? l.width : 0.0f);
      }
      // The sides stand next to each other, so the taller one counts: 2 lines on the left and 3 on
      // the right give 3. Detail lines come below and are added, so one of them makes it 4.
      lines = std::max(counts[0], counts[1]);
      out_.widest = std::max(out_.widest, width);
      if (in_.detail_lines) {
        const DetailLayout d = in_.detail_lines(id, std::max(depths[0], depths[1]), *m, budget_);
        lines += d.lines;
        out_.widest = std::max(out_.widest, d.width);
      }
    }
    // Four lines at a scale of 1.5 give a factor of 6, so an input header of 1 row becomes 6 rows
    // and its class heights grow alike. `entries` is not scaled, because indexes count rows and
    // not their height.
    const double f = double(lines) * double(in_.header_scale);
    rows_.push_back(Align::of(id, RollHeights{input->rows * f, input->changed * f, input->left_only * f,
                                              input->right_only * f, input->entries}));
    return true;
  }

  bool tree_header(AlignId id, uint16_t depth) {
    // A real moved pair shows its origin on the left, without indent, and its name at tree depth
    // on the right; a ghost is the mirror image. The caption pointer being set decides this, even
    // when the text is empty.
    const Caption caption = moved_caption(id);
    if (!caption) return header(id, {}, {depth, depth});
    if (is_ghost(s_, id)) return header(id, {nullptr, caption}, {depth, 0});
    return header(id, {caption, nullptr}, {0, depth});
  }

  // Where a moved item came from (shown on the pair's left) or, for its
  // ghost, where it went (on the ghost's right), as a path from the root.
  Caption moved_caption(AlignId id) {
    // The order goes from cheap to dear: a test on ids, then the captions already made, then the
    // counterpart search.
    if (!may_be_moved(id)) return nullptr;
    if (auto it = out_.moved_captions.find(id); it != out_.moved_captions.end()) return it->second;
    auto chain = away_chain(id);
    // away_chain refuses ghosts, so a ghost gets here without a chain. Its caption is where the
    // real pair's right item now lies.
    if (!chain && is_ghost(s_, id)) {
      if (const auto real = s_.ghost_counterpart(id)) {
        if (const auto right = item_of(*real, 1)) chain = chain_above(1, parent_of(1, *real, *right));
      }
    }
    if (!chain) return nullptr;
    // The chain can be empty, for an item moved from directly below the root. The caption is then
    // an empty string and not null, so the item still counts as moved.
    auto caption = std::make_shared<const std::string>(join_path(*chain));
    out_.moved_captions.emplace(id, caption);
    return caption;
  }

  // False when the item is surely not moved: not a ghost, and either
  // one-sided or with its left item under its own parent pair. Most pairs
  // are, and this spares them the caption cache and the counterpart search.
  bool may_be_moved(AlignId id) const {
    if (id.tag() == 2) return false;
    if (is_ghost(s_, id)) return true;
    const auto left = item_of(id, 0);
    if (!left || !item_of(id, 1)) return false;
    // The left item's parent on its own side is looked up, then the pair that folder belongs to.
    // If that is pair 4 and the item's own pair also sits under 4, it has not moved; under 9 it
    // may have. Whatever cannot be looked up answers true, which costs a search but loses no
    // caption.
    const auto parent = parent_of(0, id, *left);
    if (!parent) return true;
    const auto& index = s_.folder_align_of[0];
    if (parent->index() >= index.size() || !index[parent->index()]) return true;
    const auto own = id.tag() == 0 ? s_.folder_align(std::get<FolderAlignId>(id.value)).parent
                                   : s_.file_align(std::get<FileAlignId>(id.value)).parent;
    return own != index[parent->index()];
  }

  // The folders above a moved item's left item; none for ghosts, unmoved
  // items and items without a left side.
  std::optional<std::vector<std::string_view>> away_chain(AlignId id) {
    if (id.tag() == 2 || is_ghost(s_, id)) return std::nullopt;
    const auto left = item_of(id, 0);
    // Without a ghost counterpart a pair does not count as moved, even if may_be_moved let it
    // through.
    if (!left || !s_.ghost_counterpart(id)) return std::nullopt;
    return chain_above(0, parent_of(0, id, *left));
  }

  // The raw id of the item on one side of a pair.
  std::optional<uint32_t> item_of(AlignId id, int side) const {
    if (const auto* f = std::get_if<FolderAlignId>(&id.value)) {
      const auto& item = s_.folder_align(*f).sides[side];
      return item ? std::optional<uint32_t>(item->value) : std::nullopt;
    }
    if (const auto* f = std::get_if<FileAlignId>(&id.value)) {
      const auto& item = s_.file_align(*f).sides[side];
      return item ? std::optional<uint32_t>(item->value) : std::nullopt;
    }
    return std::nullopt;
  }

  std::optional<FolderId> parent_of(int side, AlignId pair, uint32_t item) const {
    const auto& t = s_.side(SideId(uint32_t(side)));
    if (pair.tag() == 0) return t.folder(FolderId(item)).parent;
    return t.file(core::model::FileId(item)).parent;
  }

  // Folder names from just below the projection root (or the side's top)
  // down to `start`.
  std::vector<std::string_view> chain_above(int side, std::optional<FolderId> start) const {
    std::vector<std::string_view> names;
    const auto& t = s_.side(SideId(uint32_t(side)));
    auto at = start;
    // The stopping folder is not included: from src/a/b with src as root this gathers b, a and
    // returns a, b. When this side has no root folder the climb runs to the side's top. The names
    // are views into the session, which must outlive them.
    while (at && at != root_folders_[side] && *at != t.root) {
      const auto& folder = t.folder(*at);
      names.push_back(folder.name);
      at = folder.parent;
    }
    std::reverse(names.begin(), names.end());
    return names;
  }

  void descend_paths(Frame& f, FolderAlignId folder) {
    const AlignId id = AlignId::folder(folder);
    if (auto chain = away_chain(id)) {
      // Copied before it is replaced, so that siblings walked after this folder find the path they
      // started with.
      f.saved_left = paths_[0];
      paths_[0] = std::move(*chain);
    }
    const auto names = header_names(s_, id);
    // A folder missing on one side takes the name of the other. Both paths thus gain one name on
    // each descent, which is what lets close pop both without a test.
    for (int side = 0; side < 2; ++side) paths_[side].push_back(names[side] ? *names[side] : names[1 - side].value_or(""));
    f.pushed_names = true;
  }

  void list_file(Frame& f, FileAlignId file) {
    // Made at the first file, so a folder without files of its own builds no strings. The later
    // files of the folder share the same captions.
    if (!f.captions_made) {
      f.captions_made = true;
      if (!paths_[0].empty()) {
        f.left_caption = std::make_shared<const std::string>(join_path(paths_[0]));
        out_.left_paths.emplace(f.folder, f.left_caption);
        // The right path is stored just when it differs, as below a moved or renamed folder.
        // Otherwise the left caption serves both sides.
        if (paths_[0] != paths_[1]) {
          f.right_caption = std::make_shared<const std::string>(join_path(paths_[1]));
          out_.right_paths.emplace(f.folder, f.right_caption);
        }
      }
    }
    const AlignId id = AlignId::file(file);
    std::array<Caption, 2> captions{f.left_caption, f.right_caption ? f.right_caption : f.left_caption};
    // For a file that itself moved, its own origin replaces the folder's path on the left.
    if (Caption moved = moved_caption(id)) captions[0] = moved;
    if (header(id, captions, {0, 0})) regions(file);
  }

  void regions(FileAlignId file) { push_regions(*index_, in_, file, rows_); }

  // Held by reference, so the inputs must outlive this object.
  const ProjectInputs& in_;
  const Session& s_;
  AlignedRoll input_;
  std::shared_ptr<const RollIndex> index_;
  FolderAlignId root_;
  std::array<std::optional<FolderId>, 2> root_folders_;
  std::optional<matching_items::MatchingPlan> plan_;
  bool differences_only_ = false;
  uint64_t budget_ = 0;
  // The folder names above the files being listed, one list for each side, used in list layout.
  // They are views of names held by the session.
  std::array<std::vector<std::string_view>, 2> paths_;
  std::vector<Align> rows_;
  Projection out_;
};

double total_rows(const AlignedRoll& roll) { return roll.summary().rows; }

double clamp_position(double y, double total) {
  // Written as a negation so that NaN lands at zero along with negative values. The upper bound
  // stays just under the total: at a total of 10, a y of 12 becomes 9.999, so a seek finds the
  // last row and not the end.
  if (!(y > 0)) return 0;
  return std::min(y, std::max(total - 0.001, 0.0));
}

double clamp_to_total(double y, double total) {
  // Unlike clamp_position this allows the total itself, because a sum of heights up to the very
  // end has to include the last row.
  const double hi = std::max(total, 0.0);
  if (!(y > 0)) return 0;
  return std::min(y, hi);
}

void check_height(const Align& row) { QUIBRA_INVARIANT(row.rows >= 0, "a row's height is not negative"); }

// The cursor on the row holding row index `index`, or at the end.
AlignedRoll::Cursor seek_index(const AlignedRoll& roll, uint32_t index) {
  // The right bias makes an index on the border between two rows land on the row that starts
  // there, not the one that ends there.
  auto c = roll.cursor();
  c.seek(RollHeights::by_entries, index, base::Bias::Right);
  return c;
}

// Linear walk by id; the index of the first row carrying it.
std::optional<uint32_t> scan_index(const AlignedRoll& roll, AlignId id) {
  // The id's tag is taken as the row kind, so the two numberings must stay in step.
  const auto tag = static_cast<AlignKind>(id.tag());
  const uint32_t raw = id.raw();
  uint64_t at = 0;
  for (const Align& row : roll) {
    if (row.kind == tag && row.id == raw) return uint32_t(at);
    // Advances by entries and not by one, so the result is in the same coordinate seek_index
    // expects.
    at += row.entries;
  }
  return std::nullopt;
}

std::optional<std::pair<double, double>> span_at(const AlignedRoll& roll, std::optional<uint32_t> index) {
  if (!index) return std::nullopt;
  auto c = seek_index(roll, *index);
  if (c.at_end()) return std::nullopt;
  check_height(*c.item());
  const double top = c.start().rows;
  return std::pair{top, top + c.item()->rows};
}

std::optional<double> anchored(const AlignedRoll& roll, std::optional<std::pair<double, double>> span,
                               double offset) {
  if (!span) return std::nullopt;
  // A NaN offset means the top of the row. The sum is then held inside the roll: a top of 40 and
  // an offset of 7 in a roll of 45 give 45.
  const double y = span->first + (std::isnan(offset) ? 0.0 : offset);
  return std::clamp(y, 0.0, std::max(total_rows(roll), 0.0));
}

}  // namespace

// ---- Projection

OnlyFiles OnlyFiles::of(const Session& session, std::span<const FileAlignId> pairs) {
  OnlyFiles out;
  for (FileAlignId f : pairs) {
    out.files.insert(f);
    // A folder that was already inserted has its ancestors in the set too, so the climb can stop
    // there. Files sharing a folder therefore pay for the common path once.
    auto parent = session.file_align(f).parent;
    while (parent && out.folders.insert(*parent)) parent = session.folder_align(*parent).parent;
  }
  return out;
}

std::array<std::optional<std::string_view>, 2> header_names(const Session& session, AlignId id) {
  // A side without an item stays empty, and a content id leaves both empty. The names are views
  // into the session.
  std::array<std::optional<std::string_view>, 2> out;
  for (uint32_t side = 0; side < 2; ++side) {
    const auto& t = session.side(SideId(side));
    if (const auto* f = std::get_if<FolderAlignId>(&id.value)) {
      if (const auto& item = session.folder_align(*f).sides[side]) out[side] = t.folder(*item).name;
    } else if (const auto* f = std::get_if<FileAlignId>(&id.value)) {
      if (const auto& item = session.file_align(*f).sides[side]) out[side] = t.file(*item).name;
    }
  }
  return out;
}

// True when no input asks for a change, so the input roll can be shown as it is. An input that can
// alter rows must be tested here, or it would be ignored on this path. Detail lines need no test,
// since they are read just where header metrics are set, and those are tested.
bool is_fast_path(const ProjectInputs& in) {
  const bool matching = in.matching_mode && *in.matching_mode != MatchingMode::Show;
  if (matching && !in.narrowing) return false;
  if (in.lone) return false;
  if (in.root && *in.root != in.session->root_align().id) return false;
  if (non_empty(in.dismissed) || non_empty(in.collapsed) || non_empty(in.region_heights)) return false;
  if (in.header_metrics || in.narrowing || in.content_pairs) return false;
  if (in.header_scale != 1.0f || in.list_layout) return false;
  if (in.sort && *in.sort != SortConfig::plain()) return false;
  return true;
}

namespace {

bool same_rolls(const AlignedRoll& a, const AlignedRoll& b) {
  // Rolls with a common root are equal without a look at their rows. After the size test below,
  // one end check serves both cursors.
  if (a.same_root(b)) return true;
  if (a.size() != b.size()) return false;
  auto x = a.cursor(), y = b.cursor();
  for (; !x.at_end(); x.next(), y.next())
    if (!(*x.item() == *y.item())) return false;
  return true;
}

}  // namespace

// Goes from cheap to dear: address, flags, tables, and the rolls last. Of folder and file stats
// just the parent and the two names are compared, so sessions that differ in other facts of an
// item still have the same shape.
bool same_shape(const Session& a, const Session& b) {
  if (&a == &b) return true;
  if (a.swapped != b.swapped || a.roots_identical != b.roots_identical) return false;
  for (size_t side = 0; side < 2; ++side) {
    const auto& x = a.sides[side];
    const auto& y = b.sides[side];
    if (x.root != y.root) return false;
    if (!same_entries(x.folders, y.folders, [](const core::model::FolderStat& p, const core::model::FolderStat& q) {
          return p.parent == q.parent && p.name == q.name && p.raw_name == q.raw_name;
        }))
      return false;
    if (!same_entries(x.files, y.files, [](const core::model::FileStat& p, const core::model::FileStat& q) {
          return p.parent == q.parent && p.name == q.name && p.raw_name == q.raw_name;
        }))
      return false;
    if (!same_entries(a.folder_align_of[side], b.folder_align_of[side]) ||
        !same_entries(a.file_align_of[side], b.file_align_of[side]))
      return false;
  }
  if (!same_entries(a.folder_aligns, b.folder_aligns, [](const FolderAlign& p, const FolderAlign& q) {
        return p.id == q.id && p.sides == q.sides && p.parent == q.parent && p.folders == q.folders &&
               p.files == q.files && p.ghost == q.ghost;
      }))
    return false;
  if (!same_entries(a.file_aligns, b.file_aligns, [](const FileAlign& p, const FileAlign& q) {
        return p.id == q.id && p.sides == q.sides && p.parent == q.parent && p.regions == q.regions &&
               p.ghost == q.ghost;
      }))
    return false;
  if (!same_entries(a.region_aligns, b.region_aligns,
                    [](const core::model::RegionAlign& p, const core::model::RegionAlign& q) {
                      return p.sides == q.sides && p.kind == q.kind && p.file == q.file;
                    }))
    return false;
  return a.overrides.list() == b.overrides.list() && same_rolls(a.roll, b.roll);
}

bool same_statuses(const SessionStatuses& a, const SessionStatuses& b) {
  if (&a == &b) return true;
  using core::align::FolderSummary;
  // Compares counter by counter, so a counter added to the summary has to be added here before a
  // change in it is noticed.
  const auto same_counts = [](const FolderSummary& p, const FolderSummary& q) {
    return p.folders == q.folders && p.files == q.files && p.identical == q.identical && p.different == q.different &&
           p.left_only == q.left_only && p.right_only == q.right_only && p.left_only_folders == q.left_only_folders &&
           p.right_only_folders == q.right_only_folders && p.moved == q.moved && p.moved_folders == q.moved_folders &&
           p.incomplete == q.incomplete;
  };
  return same_entries(a.folders, b.folders) && same_entries(a.files, b.files) && same_entries(a.pending, b.pending) &&
         same_entries(a.summaries, b.summaries, same_counts);
}

Projection project(const AlignedRoll& input, const ProjectInputs& in) {
  QUIBRA_INVARIANT(in.session && in.statuses, "a projection reads a session and its statuses");
  // Sets the roll alone: no splice basis is made here, while project_walk makes one even for
  // inputs that would pass this test.
  if (is_fast_path(in)) {
    Projection out;
    out.roll = input;
    return out;
  }
  return Emit(input, in).run();
}

Projection project_walk(const AlignedRoll& input, const ProjectInputs& in) {
  QUIBRA_INVARIANT(in.session && in.statuses, "a projection reads a session and its statuses");
  return Emit(input, in).run();
}

// ---- Splices

bool SpliceBasis::indexes(const AlignedRoll& roll, const Session& s) const {
  // The session is compared by address, so the table sizes are checked as well: a session that
  // gained pairs in place would have ids the index knows nothing of.
  return index && session == &s && input.same_root(roll) && index->folders.size() == s.folder_aligns.size() &&
         index->files.size() == s.file_aligns.size();
}

std::vector<Align> content_rows(const SpliceBasis& basis, const ProjectInputs& in, FileAlignId pair) {
  std::vector<Align> rows;
  // A basis without an index gives no rows, just as a pair that is not open does.
  if (basis.index) push_regions(*basis.index, in, pair, rows);
  return rows;
}

std::optional<Subtree> project_subtree(const SpliceBasis& basis, const ProjectInputs& in, FolderAlignId parent,
                                       AlignId item, uint16_t depth, uint64_t budget) {
  QUIBRA_INVARIANT(in.session && in.statuses, "a projection reads a session and its statuses");
  // The roll is compared with itself here, so what this really tests is that the basis has an
  // index and that it was made for this session at its present size.
  if (!basis.indexes(basis.input, *in.session)) return std::nullopt;
  ProjectInputs with = in;
  // Makes the Emit below share the existing index instead of reading the whole input again for one
  // child.
  with.basis = std::make_shared<const SpliceBasis>(basis);
  return Emit(basis.input, with).subtree(parent, item, depth, budget);
}

std::optional<uint16_t> depth_below_root(const Session& session, FolderAlignId root, AlignId item) {
  const std::vector<AlignId> path = path_below(session, root, item);
  if (path.empty()) return std::nullopt;
  // A path of A, B, f gives a depth of 2, and a direct child of the root gives 0.
  return uint16_t(path.size() - 1);
}

namespace {

// The first index of `roll` whose row is not `before`, which holds for a
// leading stretch of the rows. A scan's finds mostly go in near the end of
// the rows, so the bounds are found from the last row back, the step
// doubling, before they are halved.
template <class Before>
uint64_t partition_point(const AlignedRoll& roll, const Before& before) {
  // With 100 rows and the answer 97, the probes go to 99 and 97, which are not before, and then to
  // 93, which is. The halving then runs over 94 to 97, with probes at 95 and 96. If no row is
  // before, `hi` reaches zero and the result is 0.
  uint64_t lo = 0, hi = roll.size();
  for (uint64_t step = 1; hi > 0; step *= 2) {
    const uint64_t probe = hi > step ? hi - step : 0;
    if (before(*roll.at(probe))) {
      lo = probe + 1;
      break;
    }
    hi = probe;
  }
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (before(*roll.at(mid)))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// The rows are in the walk's order: a row comes before an item's subtree
// when it stands for one of the item's ancestors or the item itself, or
// when its branch sorts first where the two paths part; with `through`, a
// row inside the subtree counts as before it too.
uint64_t walk_place(const AlignedRoll& roll, const ProjectInputs& in, AlignId item, bool through) {
  QUIBRA_INVARIANT(in.session, "a splice reads a session");
  const Session& s = *in.session;
  const FolderAlignId root = in.root.value_or(s.root_align().id);
  // Worked out once, while the path of each probed row is written into the reused vector below.
  const std::vector<AlignId> target = path_below(s, root, item);
  std::vector<AlignId> path;
  return partition_point(roll, [&](const Align& row) {
    path_below(s, root, row.align_id(), path);
    // Counts the steps both paths share. For the target A, B, f, a row for A/B shares its whole
    // path and is an ancestor; a row for A/B/g parts at g against f, and one for A/C at C against
    // B.
    size_t k = 0;
    while (k < path.size() && k < target.size() && path[k] == target[k]) ++k;
    // Also true for a row that is not below the root, whose path is empty. A content row has the
    // path of its file, so the content of the target file counts as before it.
    if (k == path.size()) return true;
    if (k == target.size()) return through;
    return sibling_before(s, in.sort, path[k], target[k]);
  });
}

}  // namespace

// For a folder that has a header this is the place just after it: in the rows A, A/f, A/g, B the
// result for A is 1. For an item without rows it is where they would go.
uint64_t insertion_index(const AlignedRoll& roll, const ProjectInputs& in, AlignId item) {
  return walk_place(roll, in, item, false);
}

// In the rows A, A/f, A/g, B the result for A is 3, so the rows from insertion_index up to here
// are what lies below the header. The two are equal when nothing does.
uint64_t subtree_end(const AlignedRoll& roll, const ProjectInputs& in, AlignId item) {
  return walk_place(roll, in, item, true);
}

// ---- Projector

ProjectInputs ProjectRequest::inputs() const {
  // Most of what is filled in points into this request, which must therefore outlive the inputs.
  // An unset optional becomes null, while the plain sets are passed even when empty, so readers
  // have to treat empty as absent.
  ProjectInputs in;
  in.session = session.get();
  in.statuses = statuses.get();
  in.root = root;
  in.lone = lone;
  in.kept_files = &kept_files;
  in.revealed_runs = &revealed_runs;
  in.matching_mode = matching_mode;
  in.matching_context = matching_context;
  in.collapsed = &collapsed;
  in.region_heights = &region_heights;
  in.dismissed = &dismissed;
  in.header_metrics = header_metrics ? &*header_metrics : nullptr;
  in.narrowing = narrowing ? &*narrowing : nullptr;
  in.sort = sort;
  in.content_pairs = content_pairs ? &*content_pairs : nullptr;
  in.detail_lines = detail_lines;
  in.header_scale = header_scale;
  in.list_layout = list_layout;
  return in;
}

// Owned jointly by the Projector and the job in the pool. The mutex guards the fields; `ready` is
// set before any job can exist and is copied under the lock.
struct Projector::State {
  std::mutex mu;
  std::condition_variable idle;
  // True from the request that starts a job until that job finds nothing waiting, so there is at
  // most one job at a time.
  bool running = false;
  bool closed = false;
  uint64_t newest = 0;  // generation of the newest result set
  // A single slot: a newer request replaces one that has not started, which is then never walked.
  std::shared_ptr<const ProjectRequest> waiting;
  std::optional<FinishedProjection> finished;
  std::function<void()> ready;
};

Projector::Projector(std::function<void()> ready) : state_(std::make_shared<State>()) {
  state_->ready = std::move(ready);
}

Projector::~Projector() {
  std::unique_lock lock(state_->mu);
  // Closing stops the running job from storing its result or calling `ready` if it has not got
  // that far, and clearing the slot makes it end after the present walk. As the wait is for that
  // job, `ready` itself must not destroy the projector.
  state_->closed = true;
  state_->waiting.reset();
  // The running job may still call `ready`, which may reach the owner.
  state_->idle.wait(lock, [&] { return !state_->running; });
}

void Projector::request(std::shared_ptr<const ProjectRequest> r) {
  QUIBRA_INVARIANT(r && r->session && r->statuses, "a projection request has a session and statuses");
  const ProjectInputs in = r->inputs();
  // Answered at once on the caller's thread. The result is there to take when this returns, and
  // `ready` is not called for it.
  if (is_fast_path(in)) {
    auto done = std::make_shared<Projection>();
    done->roll = r->input;
    std::lock_guard lock(state_->mu);
    state_->waiting.reset();  // older than this one
    state_->finished = FinishedProjection{r->generation, std::move(done)};
    // Keeps an older walk from replacing this result: if generation 5 is still running when 6 is
    // set here, 5 finds the newest at 6 and is dropped.
    state_->newest = std::max(state_->newest, r->generation);
    return;
  }
  {
    std::lock_guard lock(state_->mu);
    // Tested and set under one lock, so two requests at the same moment cannot both start a job.
    if (state_->running) {
      state_->waiting = std::move(r);
      return;
    }
    state_->running = true;
  }
  // The job holds the state and the request by shared pointers, so both stay alive for as long as
  // it runs.
  base::Pool::shared().spawn([state = state_, r = std::move(r)]() mutable { run(std::move(state), std::move(r)); });
}

void Projector::run(std::shared_ptr<State> state, std::shared_ptr<const ProjectRequest> r) {
  while (r) {
    // Walked without the lock, so that requests and takes need not wait for a long projection.
    auto done = std::make_shared<const Projection>(project(r->input, r->inputs()));
    std::function<void()> ready;
    {
      std::lock_guard lock(state->mu);
      // A result for a newer request (a fast path) may have been set meanwhile.
      if (!state->closed && r->generation >= state->newest) {
        state->finished = FinishedProjection{r->generation, std::move(done)};
        state->newest = r->generation;
        // Copied here and called after the lock is released, since the callback may well call take
        // or request, which lock the same mutex.
        ready = state->ready;
      }
    }
    if (ready) ready();
    // Picking up the next request and clearing `running` happen under one lock. A request thus
    // either is seen here or finds no job running and starts one; it cannot be left waiting. As
    // this comes after the callback, the projector counts as busy while `ready` runs.
    std::lock_guard lock(state->mu);
    r = std::exchange(state->waiting, nullptr);
    if (!r) {
      state->running = false;
      state->idle.notify_all();
    }
  }
}

std::optional<FinishedProjection> Projector::take() {
  std::lock_guard lock(state_->mu);
  // Leaves the slot empty, so a result is handed out once and a second call gives nothing until
  // another finishes.
  return std::exchange(state_->finished, std::nullopt);
}

void Projector::wait_idle() {
  std::unique_lock lock(state_->mu);
  // Returns when the job has also dealt with whatever was waiting, so it must not be called from
  // `ready`, where the job would wait for itself.
  state_->idle.wait(lock, [&] { return !state_->running; });
}

bool Projector::busy() const {
  std::lock_guard lock(state_->mu);
  return state_->running || state_->waiting;
}

// ---- Look-ups

bool is_content(const Align& row) { return row.kind == AlignKind::Content; }

IndexById IndexById::of(const AlignedRoll& roll) {
  IndexById out;
  uint64_t at = 0;
  for (const Align& row : roll) {
    check_height(row);
    auto& v = out.by_tag_[static_cast<size_t>(row.kind)];
    // Grows by half as much again as the table has, so rising ids do not resize it each time: 100
    // slots and id 100 give 101 + 50 = 151.
    if (row.id >= v.size()) v.resize(size_t(row.id) + 1 + v.size() / 2, kNone);
    // The first row carrying an id wins, the same answer scan_index gives.
    if (v[row.id] == kNone) v[row.id] = uint32_t(at);
    at += row.entries;
  }
  return out;
}

// Brings the table up to date when the two rolls are alike before row `from`. The work is in
// proportion to the rows from there on, in the old roll and the new one.
void IndexById::reindex(const AlignedRoll& was, const AlignedRoll& now, uint64_t from) {
  auto c = was.cursor();
  c.seek_index(from);
  // An id first seen before the rows that changed keeps its place.
  const uint64_t first = c.start().entries;
  for (; !c.at_end(); c.next()) {
    const Align& row = *c.item();
    auto& v = by_tag_[static_cast<size_t>(row.kind)];
    // Old entries go first, so that ids no longer in the roll are forgotten and moved ones count
    // as unseen in the pass below.
    if (row.id < v.size() && v[row.id] != kNone && v[row.id] >= first) v[row.id] = kNone;
  }
  auto d = now.cursor();
  d.seek_index(from);
  QUIBRA_INVARIANT(d.start().entries == first, "rolls the same before the rows reindexed");
  uint64_t at = first;
  for (; !d.at_end(); d.next()) {
    const Align& row = *d.item();
    check_height(row);
    auto& v = by_tag_[static_cast<size_t>(row.kind)];
    if (row.id >= v.size()) v.resize(size_t(row.id) + 1 + v.size() / 2, kNone);
    if (v[row.id] == kNone) v[row.id] = uint32_t(at);
    at += row.entries;
  }
}

std::optional<uint32_t> IndexById::find(AlignId id) const {
  const auto& v = by_tag_[id.tag()];
  const uint32_t raw = id.raw();
  if (raw >= v.size() || v[raw] == kNone) return std::nullopt;
  return v[raw];
}

// Updates the table for rows replaced at entry index `at`, in a fixed order: forget the removed,
// shift what follows, then add the new. Adding before the shift would move new rows that lie past
// the removed stretch a second time.
void IndexById::splice(uint32_t at, std::span<const Align> removed, std::span<const Align> inserted) {
  int64_t gone = 0, added = 0;
  for (const Align& row : removed) {
    auto& v = by_tag_[static_cast<size_t>(row.kind)];
    if (row.id < v.size()) v[row.id] = kNone;
    gone += row.entries;
  }
  for (const Align& row : inserted) added += row.entries;
  const int64_t delta = added - gone;
  // The first index after the removed rows, in the old numbering. Replacing two entries at 5 with
  // three gives 7 and a delta of 1, so a row at 7 moves to 8 and the new ones take 5, 6 and 7.
  const uint64_t after = uint64_t(at) + uint64_t(gone);
  // A swap of equal length moves nothing, which spares the sweep over the tables of all kinds.
  if (delta != 0)
    for (auto& v : by_tag_)
      for (uint32_t& x : v)
        if (x != kNone && x >= after) x = uint32_t(int64_t(x) + delta);
  uint64_t place = at;
  for (const Align& row : inserted) {
    check_height(row);
    auto& v = by_tag_[static_cast<size_t>(row.kind)];
    if (row.id >= v.size()) v.resize(size_t(row.id) + 1 + v.size() / 2, kNone);
    if (v[row.id] == kNone) v[row.id] = uint32_t(place);
    place += row.entries;
  }
}

std::optional<uint32_t> index_of(const AlignedRoll& roll, AlignId id) { return scan_index(roll, id); }
std::optional<uint32_t> index_of(const IndexById& index, AlignId id) { return index.find(id); }

std::optional<std::pair<double, double>> locate_span(const AlignedRoll& roll, AlignId id) {
  return span_at(roll, scan_index(roll, id));
}
std::optional<std::pair<double, double>> locate_span(const AlignedRoll& roll, const IndexById& index, AlignId id) {
  return span_at(roll, index.find(id));
}
std::optional<double> locate(const AlignedRoll& roll, AlignId id) {
  if (auto s = locate_span(roll, id)) return s->first;
  return std::nullopt;
}
std::optional<double> locate(const AlignedRoll& roll, const IndexById& index, AlignId id) {
  if (auto s = locate_span(roll, index, id)) return s->first;
  return std::nullopt;
}

std::optional<std::pair<uint32_t, double>> entry_at_row(const AlignedRoll& roll, double y) {
  if (roll.empty()) return std::nullopt;
  auto c = roll.cursor();
  // With rows 2, 3 and 1 high, a y of 4 gives the second row with its top at 2. A y of 9 is held
  // at 5.999 and gives the third, with its top at 5.
  c.seek(RollHeights::by_rows, clamp_position(y, total_rows(roll)), base::Bias::Right);
  if (c.at_end()) return std::nullopt;
  check_height(*c.item());
  return std::pair{c.start().entries, c.start().rows};
}

std::optional<Align> entry_at_index(const AlignedRoll& roll, uint32_t index) {
  auto c = seek_index(roll, index);
  if (c.at_end()) return std::nullopt;
  return *c.item();
}

std::optional<double> top_of_index(const AlignedRoll& roll, uint32_t index) {
  auto c = seek_index(roll, index);
  if (c.at_end()) return std::nullopt;
  return c.start().rows;
}

std::vector<PositionedAlign> entries_in_range(const AlignedRoll& roll, double start, double end) {
  std::vector<PositionedAlign> out;
  // Also catches NaN bounds, for which the comparison is false.
  if (!(start < end) || roll.empty()) return out;
  auto c = roll.cursor();
  // A row that ends exactly at `start` is passed over, and one that starts at `end` is not
  // reached: with rows 2, 3 and 1 high, the range 2 to 5 gives the second row alone. A row cut by
  // `start` is included, with its true top.
  c.seek(RollHeights::by_rows, std::max(start, 0.0), base::Bias::Right);
  for (; !c.at_end() && c.start().rows < end; c.next()) {
    check_height(*c.item());
    out.push_back(PositionedAlign{*c.item(), c.start().rows});
  }
  return out;
}

std::optional<uint32_t> step_header(const AlignedRoll& roll, uint32_t index, int step) {
  QUIBRA_INVARIANT(step == 1 || step == -1, "a header step is +1 or -1");
  const uint64_t count = roll.summary().entries;
  if (step > 0) {
    // Widened to 64 bits before the addition, so the largest index cannot wrap round to zero.
    if (uint64_t(index) + 1 >= count) return std::nullopt;
    auto c = seek_index(roll, index + 1);
    for (; !c.at_end(); c.next())
      if (!is_content(*c.item())) return c.start().entries;
    return std::nullopt;
  }
  // An index past the end starts from the last entry. The counter is signed, so that stepping
  // above the first row ends the loop.
  for (int64_t k = int64_t(std::min<uint64_t>(index, count)) - 1; k >= 0;) {
    auto c = seek_index(roll, uint32_t(k));
    if (c.at_end()) return std::nullopt;
    if (!is_content(*c.item())) return c.start().entries;
    // Goes to the entry before this row's start, so a row that spans several entries is left in
    // one step. From the last of header, content, content, header this looks at 2, 1 and 0 and
    // returns 0.
    k = int64_t(c.start().entries) - 1;
  }
  return std::nullopt;
}

std::optional<uint32_t> header_near_row(const AlignedRoll& roll, double y) {
  const auto at = entry_at_row(roll, y);
  if (!at) return std::nullopt;
  // The index has just come from a row of this roll, so there is a row to read. In a content row
  // the header below is preferred, and the one above serves when none follows.
  if (!is_content(*entry_at_index(roll, at->first))) return at->first;
  if (auto below = step_header(roll, at->first, 1)) return below;
  return step_header(roll, at->first, -1);
}

std::vector<AlignId> header_ids_between(const AlignedRoll& roll, uint32_t a, uint32_t b) {
  std::vector<AlignId> out;
  // The two ends may come in either order, and both are included.
  const uint32_t lo = std::min(a, b), hi = std::max(a, b);
  for (auto c = seek_index(roll, lo); !c.at_end() && c.start().entries <= hi; c.next())
    if (!is_content(*c.item())) out.push_back(c.item()->align_id());
  return out;
}

std::optional<AlignId> next_surviving_row(const AlignedRoll& roll, std::span<const AlignId> removed) {
  if (removed.empty()) return std::nullopt;
  const std::unordered_set<AlignId> gone(removed.begin(), removed.end());
  std::vector<AlignId> headers;
  std::optional<size_t> last;
  for (const Align& row : roll) {
    if (is_content(row)) continue;
    const AlignId id = row.align_id();
    // Ends up at the last removed header, so the one following it, if there is one, survives. With
    // A, B, C, D and B, C removed the answer is D; with C, D removed nothing follows and the walk
    // back finds B.
    if (gone.contains(id)) last = headers.size();
    headers.push_back(id);
  }
  // None of the removed ids has a header in this roll, so there is no place to search from.
  if (!last) return std::nullopt;
  for (size_t k = *last + 1; k < headers.size(); ++k)
    if (!gone.contains(headers[k])) return headers[k];
  for (size_t k = *last; k-- > 0;)
    if (!gone.contains(headers[k])) return headers[k];
  return std::nullopt;
}

std::optional<RowAnchor> capture_anchor(const AlignedRoll& roll, double y) {
  const auto at = entry_at_row(roll, y);
  if (!at) return std::nullopt;
  const auto row = entry_at_index(roll, at->first);
  // The offset is taken from the y given, not the clamped one, so it may be negative or exceed the
  // row's height. It is held inside the roll when the anchor is restored.
  return RowAnchor{row->align_id(), (std::isnan(y) ? 0.0 : y) - at->second};
}

std::optional<double> restore_anchor(const AlignedRoll& roll, const RowAnchor& anchor) {
  return anchored(roll, locate_span(roll, anchor.id), anchor.offset);
}
std::optional<double> restore_anchor(const AlignedRoll& roll, const IndexById& index, const RowAnchor& anchor) {
  return anchored(roll, locate_span(roll, index, anchor.id), anchor.offset);
}

std::optional<double> restore_anchor_nearest(const AlignedRoll& roll, const AlignedRoll* old_roll,
                                             const Session& session, const RowAnchor& anchor) {
  // Tries in turn the anchor's own row, the first row inside an anchored folder, and the nearest
  // neighbour in the old rows that is still present. The last two return the row's top, since an
  // offset into another row would mean nothing.
  if (auto y = restore_anchor(roll, anchor)) return y;
  // No row survives (a narrowing before its first hit): nothing to look for
  // in the old rows, which may be a million.
  if (roll.size() == 0) return std::nullopt;
  if (const auto* folder = std::get_if<FolderAlignId>(&anchor.id.value)) {
    // Whether each folder pair lies inside the anchor's: 0 unknown, 1 no, 2 yes.
    std::vector<uint8_t> inside(session.folder_aligns.size(), 0);
    auto folder_inside = [&](FolderAlignId f) {
      std::vector<FolderAlignId> path;
      std::optional<FolderAlignId> at = f;
      uint8_t answer = 1;
      while (at) {
        if (*at == *folder) {
          answer = 2;
          break;
        }
        // A folder with a known answer ends the climb, and the answer is then written to the whole
        // path. Folders are thus climbed through once however many rows ask.
        if (inside[at->index()]) {
          answer = inside[at->index()];
          break;
        }
        path.push_back(*at);
        at = session.folder_align(*at).parent;
      }
      for (FolderAlignId p : path) inside[p.index()] = answer;
      return answer == 2;
    };
    auto file_inside = [&](FileAlignId f) {
      const auto parent = session.file_align(f).parent;
      return parent && folder_inside(*parent);
    };
    std::optional<uint32_t> found;
    uint64_t at = 0;
    for (const Align& row : roll) {
      bool hit = false;
      switch (row.kind) {
        case AlignKind::Folder:
          hit = folder_inside(FolderAlignId(row.id));
          break;
        case AlignKind::File:
          hit = file_inside(FileAlignId(row.id));
          break;
        case AlignKind::Content:
          // A content row counts by the folder of its file, so a file's content can be the hit
          // when it is the first such row.
          hit = row.id < session.region_aligns.size() && file_inside(session.region_aligns[row.id].file);
          break;
      }
      if (hit) {
        found = uint32_t(at);
        break;
      }
      at += row.entries;
    }
    if (found) return anchored(roll, span_at(roll, found), 0);
  }
  // Without the old rows there is no telling which rows lay near the anchor.
  if (!old_roll) return std::nullopt;
  std::vector<AlignId> old_ids;
  std::optional<size_t> place;
  for (const Align& row : *old_roll) {
    const AlignId id = row.align_id();
    if (!place && id == anchor.id) place = old_ids.size();
    old_ids.push_back(id);
  }
  if (!place) return std::nullopt;
  std::unordered_set<AlignId> present;
  for (const Align& row : roll) present.insert(row.align_id());
  std::optional<AlignId> pick;
  // Rows after the anchor are tried before those above it: with old rows A, B, C, D, an anchor on
  // B and A, D left, the pick is D.
  for (size_t k = *place + 1; k < old_ids.size() && !pick; ++k)
    if (present.contains(old_ids[k])) pick = old_ids[k];
  for (size_t k = *place; k-- > 0 && !pick;)
    if (present.contains(old_ids[k])) pick = old_ids[k];
  if (!pick) return std::nullopt;
  return anchored(roll, locate_span(roll, *pick), 0);
}

namespace {

// The class heights above `at`, from a cursor at or before its row.
RollHeights heights_above(AlignedRoll::Cursor& c, const RegionChangeSource& source, double at) {
  c.seek(RollHeights::by_rows, at, base::Bias::Right);
  // The sums of the rows wholly above. The part of the row that `at` cuts is added to the class
  // heights alone, so `rows` stays at that row's top.
  RollHeights out = c.start();
  if (c.at_end()) return out;
  const Align& row = *c.item();
  check_height(row);
  if (!(row.changed > 0)) return out;
  const double offset = std::clamp(at - c.start().rows, 0.0, row.rows);
  if (is_content(row) && source) {
    // The source can tell where in the region the changes lie. When it gives nothing, the row is
    // treated like a header and shared out evenly.
    if (auto part = source(RegionAlignId(row.id), 0.0, offset)) {
      out.changed += part->changed;
      out.left_only += part->left_only;
      out.right_only += part->right_only;
      return out;
    }
  }
  // A row 4 high with 2 changed, cut at 1, adds a quarter of its changes, 0.5. The lower bound of
  // 1 on the divisor keeps a row without height from dividing by zero.
  const double share = offset / std::max(row.rows, 1.0);
  out.changed += row.changed * share;
  out.left_only += row.left_only * share;
  out.right_only += row.right_only * share;
  return out;
}

}  // namespace

RollHeights class_heights_up_to(const AlignedRoll& roll, const RegionChangeSource& source, double y) {
  auto c = roll.cursor();
  return heights_above(c, source, clamp_to_total(y, total_rows(roll)));
}

// `changed` takes in the one-sided rows, so they are subtracted to leave those changed on both
// sides. In a bucket 10 high, 6 changed with 2 left only and 1 right only gives 0.3, 0.2 and 0.1.
// `b` must not be zero.
ClassDensity density_between(const RollHeights& above, const RollHeights& below, double b) {
  const double dc = (below.changed - above.changed) / b;
  const double dl = (below.left_only - above.left_only) / b;
  const double right = std::clamp((below.right_only - above.right_only) / b, 0.0, 1.0);
  return ClassDensity{float(std::clamp(dc - dl - right, 0.0, 1.0)), float(std::clamp(dl, 0.0, 1.0)), float(right)};
}

std::vector<ClassDensity> placed_buckets(const AlignedRoll& roll, uint32_t n, const RegionChangeSource& source,
                                         double span) {
  std::vector<ClassDensity> out(n);
  const double total = total_rows(roll);
  // Returns before the division below, so neither zero buckets nor an empty roll reaches it.
  if (n == 0 || !(total > 0)) return out;
  // A span longer than the roll leaves the buckets past its end empty: a total of 50 over a span
  // of 100 with 10 buckets makes each 10 high, and from the sixth on both bounds sit at 50. A
  // shorter or NaN span falls back to the total.
  const double b = (span > total ? span : total) / n;
  RollHeights prev;
  // The bounds only grow: one cursor moves forward over them, where a seek
  // from the top for each cost a frame after each re-projection.
  auto c = roll.cursor();
  for (uint32_t i = 1; i <= n; ++i) {
    const RollHeights h = heights_above(c, source, clamp_to_total(std::min(b * i, total), total));
    out[i - 1] = density_between(prev, h, b);
    // The lower bound of one bucket is the upper bound of the next, so the heights at each bound
    // are worked out once.
    prev = h;
  }
  return out;
}

}  // namespace quibra::view::aligned
