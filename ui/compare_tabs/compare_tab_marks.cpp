#include "ui/compare_tabs/compare_tab_marks.h"

#include <algorithm>

namespace quibra::ui::compare_tab {

namespace {

// Segment kinds start with a byte no path component holds, so a segment
// boundary never compares equal to a name.
void push_components(PathKey& out, std::string_view inner) {
  size_t start = 0;
  while (start <= inner.size()) {
    size_t end = inner.find('/', start);
    if (end == std::string_view::npos) end = inner.size();
    if (end > start) out.emplace_back(inner.substr(start, end - start));
    start = end + 1;
  }
}

void push_host(PathKey& out, const std::filesystem::path& path) {
  for (const std::filesystem::path& part : path) {
    if (part.native().empty()) continue;
    out.push_back(part.native());
  }
}

std::vector<PathKey> sorted_keys(std::span<const VfsPath> paths) {
  std::vector<PathKey> keys;
  keys.reserve(paths.size());
  for (const VfsPath& p : paths) keys.push_back(path_key(p));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

SideId other(SideId side) { return SideId(1 - side.value); }

}  // namespace

PathKey path_key(const VfsPath& path) {
  PathKey out;
  for (const auto& segment : path.segments()) {
    if (const auto* h = segment.as_host()) {
      out.emplace_back("\x01h");
      push_host(out, h->path);
    } else if (const auto* r = segment.as_revision()) {
      out.push_back("\x01r" + r->rev);
      push_components(out, r->path);
    } else if (const auto* a = segment.as_archive()) {
      out.emplace_back("\x01a");
      push_components(out, a->member);
    }
  }
  return out;
}

bool at_or_below(const PathKey& path, const PathKey& base) {
  return base.size() <= path.size() && std::equal(base.begin(), base.end(), path.begin());
}

UnsavedTables UnsavedTables::build(const Session& session,
                                   std::span<const core::coordinator::snapshot::ContentKey> unsaved,
                                   uint64_t publication) {
  UnsavedTables t;
  t.publication_ = publication;
  for (const auto& [side, file] : unsaved) {
    if (side.value > 1) continue;
    const auto& sd = session.side(side);
    if (file.index() >= sd.files.size()) continue;
    t.files_.insert(key(side, file.value));
    // A folder already in the table has its whole chain there.
    for (std::optional<FolderId> up = sd.file(file).parent; up && up->index() < sd.folders.size();
         up = sd.folder(*up).parent)
      if (!t.folders_.insert(key(side, up->value)).second) break;
  }
  return t;
}

UnsavedTables UnsavedTables::of(const Session& session, const core::coordinator::snapshot::SessionSnapshot& snapshot) {
  std::vector<core::coordinator::snapshot::ContentKey> unsaved;
  for (const auto& [k, content] : snapshot.contents)
    if (content.dirty) unsaved.push_back(k);
  return build(session, unsaved, snapshot.generation);
}

bool UnsavedTables::file_unsaved(SideId side, FileId file) const { return files_.contains(key(side, file.value)); }

bool UnsavedTables::folder_holds_unsaved(SideId side, FolderId folder) const {
  return folders_.contains(key(side, folder.value));
}

FollowedTransfer FollowedTransfer::make(app::TabId tab, std::optional<SideId> from, std::optional<SideId> onto,
                                        bool removes_sources, bool running, std::optional<VfsPath> current,
                                        std::span<const VfsPath> sources, std::span<const VfsPath> not_copied) {
  FollowedTransfer t;
  t.tab = tab;
  t.from = from;
  t.onto = onto;
  t.removes_sources = removes_sources;
  t.running = running;
  if (current) t.current = path_key(*current);
  // Sorted, a path under another follows it: keep only the outermost.
  for (PathKey& k : sorted_keys(sources))
    if (t.sources.empty() || !at_or_below(k, t.sources.back())) t.sources.push_back(std::move(k));
  t.not_copied = sorted_keys(not_copied);
  return t;
}

bool FollowedTransfer::covers(const PathKey& item) const {
  // The greatest source not after the item: with nested sources gone, the
  // only one the item can lie under.
  auto it = std::upper_bound(sources.begin(), sources.end(), item);
  return it != sources.begin() && at_or_below(item, *std::prev(it));
}

bool FollowedTransfer::missed_under(const PathKey& item) const {
  // What lies at or below the item sorts right from it on.
  auto it = std::lower_bound(not_copied.begin(), not_copied.end(), item);
  return it != not_copied.end() && at_or_below(*it, item);
}

namespace {

// The names from below the root down to the item; false without an item.
bool item_names(const Session& session, AlignId item, SideId side, std::vector<const std::string*>& out) {
  out.clear();
  const auto& sd = session.side(side);
  auto folder_chain = [&](FolderId folder) {
    const size_t at = out.size();
    for (const auto* f = &sd.folder(folder); f->parent; f = &sd.folder(*f->parent)) out.push_back(&f->name_bytes());
    std::reverse(out.begin() + static_cast<std::ptrdiff_t>(at), out.end());
  };
  if (const auto* folder = std::get_if<core::model::FolderAlignId>(&item.value)) {
    const auto id = session.folder_align(*folder).sides[side.index()];
    if (!id) return false;
    folder_chain(*id);
    return true;
  }
  if (const auto* file = std::get_if<core::model::FileAlignId>(&item.value)) {
    const auto id = session.file_align(*file).sides[side.index()];
    if (!id) return false;
    const auto& stat = sd.file(*id);
    if (stat.parent) folder_chain(*stat.parent);
    out.push_back(&stat.name_bytes());
    return true;
  }
  return false;
}

std::filesystem::path joined(const std::vector<const std::string*>& names) {
  std::filesystem::path out;
  for (const std::string* n : names) out /= *n;
  return out;
}

// `root.join(joined(names))` in one go: with a host path at the end and
// names that are single components, the join only puts one separator
// between each, so the path is written out at once instead of appended to
// component by component. Anything else takes the join itself.
VfsPath full_path_of(const VfsPath& root, const std::vector<const std::string*>& names) {
  const bool plain = !root.empty() && root.segments().back().as_host() &&
                     std::none_of(names.begin(), names.end(), [](const std::string* n) {
                       return n->empty() || n->find('/') != std::string::npos;
                     });
  if (!plain) return root.join(joined(names));
  std::string text = root.segments().back().as_host()->path.native();
  size_t length = text.size();
  for (const std::string* n : names) length += n->size() + 1;
  text.reserve(length);
  for (const std::string* n : names) {
    if (!text.empty() && text.back() != '/') text += '/';
    text += *n;
  }
  // The root's segments but its last, which the new path replaces: copying
  // that one too would copy its components only to drop them.
  std::vector<core::vfs::VfsSegment> segments;
  segments.reserve(root.segments().size());
  segments.insert(segments.end(), root.segments().begin(), root.segments().end() - 1);
  segments.push_back(core::vfs::VfsSegment::host(std::filesystem::path(std::move(text))));
  return VfsPath(std::move(segments));
}

// Byte for byte the same segments: stricter than `==` (which compares host
// paths by components), so a root that passes has the same key.
bool same_bytes(const VfsPath& a, const VfsPath& b) {
  if (a.segments().size() != b.segments().size()) return false;
  for (size_t i = 0; i < a.segments().size(); ++i) {
    const auto& x = a.segments()[i];
    const auto& y = b.segments()[i];
    if (x.value.index() != y.value.index()) return false;
    if (const auto* h = x.as_host()) {
      if (h->path.native() != y.as_host()->path.native()) return false;
    } else if (const auto* r = x.as_revision()) {
      if (r->rev != y.as_revision()->rev || r->path != y.as_revision()->path) return false;
    } else if (x.as_archive()->member != y.as_archive()->member) {
      return false;
    }
  }
  return true;
}

// A root's key, without parsing a joined path, and a row key that starts
// with it. Rows ask with the tab's two roots in turn: both are kept, and a
// row writes only its names over the row key, whose strings keep their room
// from one row to the next.
struct KeptRoot {
  VfsPath root;
  size_t length = 0;  // of the root's key
  PathKey row;
};

KeptRoot& kept_root(const VfsPath& root) {
  thread_local std::array<std::optional<KeptRoot>, 2> kept;
  thread_local size_t next = 0;
  for (auto& k : kept)
    if (k && same_bytes(k->root, root)) return *k;
  std::optional<KeptRoot>& slot = kept[next];
  next = (next + 1) % kept.size();
  PathKey key = path_key(root);
  const size_t length = key.size();
  slot.emplace(KeptRoot{root, length, std::move(key)});
  return *slot;
}

// The root's key followed by the names below it.
const PathKey& key_of(const VfsPath& root, const std::vector<const std::string*>& names) {
  KeptRoot& k = kept_root(root);
  k.row.resize(k.length + names.size());
  for (size_t i = 0; i < names.size(); ++i) k.row[k.length + i].assign(*names[i]);
  return k.row;
}

}  // namespace

std::optional<std::filesystem::path> item_relative_path(const Session& session, AlignId item, SideId side) {
  std::vector<const std::string*> names;
  if (!item_names(session, item, side, names)) return std::nullopt;
  return joined(names);
}

SideMarks header_marks(const MarkSources& sources, AlignId item, SideId side) {
  QUIBRA_INVARIANT(side.value < 2, "a row has two sides");
  QUIBRA_INVARIANT(sources.session != nullptr, "marks read a session");
  const Session& session = *sources.session;
  SideMarks out;

  const bool is_folder = std::holds_alternative<core::model::FolderAlignId>(item.value);
  std::optional<core::model::FileOrFolderId> own;
  if (is_folder) {
    if (auto id = session.folder_align(std::get<core::model::FolderAlignId>(item.value)).sides[side.index()])
      own = core::model::FileOrFolderId{*id};
  } else if (auto id = session.file_align(std::get<core::model::FileAlignId>(item.value)).sides[side.index()]) {
    own = core::model::FileOrFolderId{*id};
  }

  if (own && sources.unsaved) {
    if (const auto* f = std::get_if<FileId>(&own->value)) {
      if (sources.unsaved->file_unsaved(side, *f)) out.unsaved = UnsavedMark::Own;
    } else if (sources.unsaved->folder_holds_unsaved(side, std::get<FolderId>(own->value))) {
      out.unsaved = UnsavedMark::Inside;
    }
  }

  // Keys only when a transfer of this tab could use them. The names and the
  // key are scratch lists kept from row to row.
  const bool followed = std::any_of(sources.transfers.begin(), sources.transfers.end(),
                                    [&](const FollowedTransfer& t) { return t.tab == sources.tab; });
  thread_local std::vector<const std::string*> names;
  const PathKey* key = nullptr;
  bool own_key = false, other_key = false;
  if (own) {
    item_names(session, item, side, names);
    out.full_path = full_path_of(sources.roots[side.index()], names);
    if (followed) {
      key = &key_of(sources.roots[side.index()], names);
      own_key = true;
    }
  } else if (followed && item_names(session, item, other(side), names)) {
    key = &key_of(sources.roots[other(side).index()], names);
    other_key = true;
  }

  for (const FollowedTransfer& t : sources.transfers) {
    if (t.tab != sources.tab) continue;
    if (own_key) {
      if (t.removes_sources && t.from == side && t.covers(*key)) {
        out.row_mark = RowMark::MovingAway;
        break;
      }
    } else if (other_key && t.onto == side && t.from == other(side) && t.covers(*key)) {
      if (t.running) {
        out.row_mark = t.current && at_or_below(*t.current, *key) ? RowMark::Copying : RowMark::Waiting;
        break;
      }
      if (t.missed_under(*key)) {
        out.row_mark = RowMark::NotCopied;
        break;
      }
    }
  }
  return out;
}

}  // namespace quibra::ui::compare_tab
