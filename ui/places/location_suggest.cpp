// What the location dropdown offers while a root is typed: the typed
// folder's subfolders, listed off the interface thread once per parent, the
// recent folders, the other side's root and the volumes.
#include "ui/places/location_suggest.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <numeric>
#include <utility>

#include "app/history.h"
#include "app/settings_presets.h"
#include "app/uri.h"
#include "base/utf8.h"
#include "core/vfs/vfs_path.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/shell.h"

namespace quibra::ui {

namespace fs = std::filesystem;
using app::paths_equal;

// The first offer of a path wins, so the order of the calls decides which section shows a folder
// that belongs to several. A path pushed straight into `paths` blocks later offers without having
// a row.
bool LocationSuggestions::offer(SuggestionSection section, std::string label, std::optional<std::string> parent,
                                fs::path path) {
  for (const fs::path& p : paths)
    if (paths_equal(p, path)) return false;
  // Copied here because the row below takes the path by move.
  paths.push_back(path);
  rows.push_back(SuggestionRow{std::move(label), std::move(path), std::move(parent), section});
  return true;
}

namespace location_suggest {

// Works on the text alone and never touches the disk. "/a/pr" gives "/a" and "pr"; "/a/" gives the
// folder as typed with an empty prefix, which every name matches.
std::optional<CompletionParts> completion_parts(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.ends_with('/') || text.ends_with('\\')) return CompletionParts{fs::path(text), {}};
  const fs::path typed(text);
  fs::path parent = typed.parent_path();
  const fs::path name = typed.filename();
  // A bare "src" has no parent to list, and ".." names a folder rather than the start of a name.
  if (parent.empty() || name.empty() || name == "..") return std::nullopt;
  return CompletionParts{std::move(parent), base::to_valid_utf8(name.native())};
}

// Cuts at the later of two places, the last "/" and the revision's ":". "/r/repo@main:docs" is cut
// at the colon into "docs" and "/r/repo@main"; "/x/app.zip!/" has its "!/" set aside, is cut into
// "app.zip" and "/x", then gets "!/" back on the name.
NameAndParent name_and_parent(std::string_view text) {
  std::string_view work = text;
  const bool archive = work.ends_with("!/");
  if (archive) work.remove_suffix(2);
  const size_t slash = work.rfind('/');
  size_t colon = std::string_view::npos;
  // Goes through the colons from right to left and takes the first with an "@" somewhere before
  // it. The test for `at > 0` also keeps `at - 1` from wrapping round to npos, which would start
  // the search over from the end.
  for (size_t at = work.rfind(':'); at != std::string_view::npos && at > 0; at = work.rfind(':', at - 1)) {
    if (work.substr(0, at).find('@') != std::string_view::npos) {
      colon = at;
      break;
    }
  }
  size_t split = slash;
  if (colon != std::string_view::npos && (split == std::string_view::npos || colon > split)) split = colon;
  // With no separator, or nothing after it as in "/a/b/", the whole text is the label. It is taken
  // from `text`, not `work`, so that an archive's "!/" is still there.
  if (split == std::string_view::npos || split + 1 >= work.size()) return NameAndParent{std::string(text), std::nullopt};
  std::string name(work.substr(split + 1));
  if (archive) name += "!/";
  // The parent loses its separator except where it carries meaning: "/src" has the parent "/", not
  // an empty one, and "/x/app.zip!/lib" has "/x/app.zip!/". `split == 0` comes first so that
  // `work[split - 1]` is not read before the start.
  const bool keep_separator = split == 0 || work[split - 1] == '!';
  return NameAndParent{std::move(name), std::string(work.substr(0, keep_separator ? split + 1 : split))};
}

// Both sides of a comparison must pass through here: the listing's keys and the typed prefix, the
// recent paths and the needle.
std::string folded(std::string_view text) { return app::settings::name_sort_key(text); }

bool listable(const fs::path& parent) {
  const core::vfs::VfsPath location = core::vfs::VfsPath::from_host(parent);
  return location.segments().size() == 1 && location.segments()[0].as_host();
}

// Reads first, folds each name once, then sorts indices, so that names and keys end up in the same
// order. Runs on a background thread when called from location_typed_changed.
FolderNames list_folders(const fs::path& parent, const std::function<bool()>& stopped) {
  FolderNames out;
  DIR* dir = ::opendir(parent.c_str());
  if (!dir) return out;
  // The descriptor belongs to `dir`; closedir closes it too.
  const int fd = ::dirfd(dir);
  std::vector<std::string> names;
  size_t read = 0;
  // Two limits, because files count as entries read but not as names: a folder holding nothing but
  // files would never reach the first.
  while (names.size() < kMaxNames && read < kMaxEntries) {
    // `read` is 0 on the first pass, so the question comes before any entry is read, then after
    // 256, 512 and so on.
    if (stopped && read % kStopCheckEvery == 0 && stopped()) {
      ::closedir(dir);
      // `out` is still empty here, as it is filled only after the sort; a stopped listing never
      // gives a partial result.
      return out;
    }
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    ++read;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool folder = entry->d_type == DT_DIR;
    // Only a link or an entry of unknown type costs a stat; it follows links.
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      // A link whose target is gone fails the stat and counts as no folder.
      struct stat st {};
      folder = ::fstatat(fd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    // A name that is not UTF-8 is dropped rather than repaired: rows build their path from the
    // name, and a repaired one would no longer lead to the folder.
    if (folder && base::is_valid_utf8(name)) names.emplace_back(name);
  }
  ::closedir(dir);

  std::vector<std::string> keys;
  keys.reserve(names.size());
  for (const std::string& n : names) keys.push_back(folded(n));
  std::vector<size_t> order(names.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Sorting indices leaves both vectors in place until the order is known. Names with equal keys,
  // such as "Dir" and "dir", stay in the order they were read.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  out.names.reserve(order.size());
  out.keys.reserve(order.size());
  for (size_t i : order) {
    out.names.push_back(std::move(names[i]));
    out.keys.push_back(std::move(keys[i]));
  }
  return out;
}

}  // namespace location_suggest

using namespace location_suggest;

// Sorts a text change into four cases: no folder to list, the folder in hand, the folder already
// on its way, or a new request. Only the last starts background work, so typing on within one
// folder reads it once.
void UiRoot::location_typed_changed(size_t side) {
  const std::string text = location_typed(side);
  if (!location_edit || location_edit->side != side) return;
  LocationEdit& edit = *location_edit;
  if (text == edit.typed) return;
  edit.typed = text;
  // The highlight is an index into the rows of the old text; kept, it would let Enter take a row
  // the user no longer sees.
  edit.highlight.reset();

  const std::optional<CompletionParts> parts = completion_parts(text);
  if (!parts) {
    // A plain name keeps the listing in hand; one still on its way is
    // dropped only when there is one in hand.
    if (edit.listing_pending && edit.listing) {
      edit.listing_pending.reset();
      // The edit holds the only lasting strong reference to the mark. Dropping it makes `wanted`
      // expire, which stops the reading at its next look and has its result refused.
      edit.listing_mark.reset();
    }
    return refresh();
  }
  if (edit.listing && paths_equal(edit.listing->first, parts->parent)) {
    // Back to the folder in hand: a listing of another folder on its way
    // would only replace it.
    edit.listing_pending.reset();
    edit.listing_mark.reset();
    return refresh();
  }
  if (edit.listing_pending && paths_equal(*edit.listing_pending, parts->parent)) return refresh();

  edit.listing_pending = parts->parent;
  // The value is never read. The mark's lifetime says whether the listing is still wanted, and its
  // address tells one request from another.
  auto mark = std::make_shared<const bool>(true);
  // Replacing the mark also cancels an earlier request. The old listing stays in hand meanwhile,
  // but location_suggestions shows it only for its own folder.
  edit.listing_mark = mark;
  refresh();

  struct Result {
    bool read = false;
    FolderNames folders;
  };
  const std::weak_ptr<const bool> wanted = mark;
  const app::TabId tab = edit.tab;
  app_->executor()
      .background<Result>(
          [parent = parts->parent, wanted, hook = location_suggest_seams.before_listing](const base::CancellationToken&) {
            Result result;
            // Archive members and revisions get no rows, and no folder is
            // read for them; a host folder with "@" or "!/" in its name is.
            if (wanted.expired() || !listable(parent)) return result;
            // Called only for folders about to be read, so a hook sees neither archives nor
            // requests already left.
            if (hook) hook(parent);
            result.read = true;
            result.folders = list_folders(parent, [&] { return wanted.expired(); });
            return result;
          },
          [self = weak_self, tab, side, parent = parts->parent, wanted](Result result) {
            auto root = self.upgrade();
            if (!root) return;
            // Called before the checks below, so results that are then dropped are reported too.
            if (const auto& seen = root->get().location_suggest_seams.listing_arrived) seen(parent);
            std::optional<LocationEdit>& e = root->get().location_edit;
            if (!e || e->tab != tab || e->side != side) return;
            // Only the listing still asked for lands; an older one that
            // arrives late is dropped.
            const auto mark = wanted.lock();
            // The path alone is not enough: after asking for a, b and a again, the first result
            // for a has the right path but an expired mark.
            if (!mark || mark != e->listing_mark || !e->listing_pending || !paths_equal(*e->listing_pending, parent))
              return;
            e->listing_pending.reset();
            e->listing_mark.reset();
            // An empty result lands as well, so typing on inside an archive member starts no
            // second request.
            e->listing.emplace(parent, std::move(result.folders.names));
            e->listing_keys = std::move(result.folders.keys);
            root->get().refresh();
          })
      .detach();
}

// Runs once per edit: the mark stays set after the result has landed, so later calls return at
// once.
void UiRoot::location_gather_places() {
  if (!location_edit || location_edit->places_mark) return;
  auto mark = std::make_shared<const bool>(true);
  location_edit->places_mark = mark;
  // A copy, so that the history may change meanwhile; that change shows at
  // the next edit.
  std::vector<app::history::SessionHistoryEntry> history;
  if (const auto& store = shell.get().history) history = store->entries();
  app_->executor()
      .background<LocationPlaces>(
          [history = std::move(history), volumes = location_suggest_seams.volumes,
           now = location_suggest_seams.now_ms](const base::CancellationToken&) {
            LocationPlaces places;
            places.volumes = volumes ? volumes() : app::explorer_roots::host_volumes();
            places.recent = now ? app::explorer_roots::recent_folders_at(history, now())
                                : app::explorer_roots::recent_folders(history);
            // Kept index for index with `recent`, and folded here so that filtering costs a frame
            // only a search.
            places.recent_folded.reserve(places.recent.size());
            for (const app::RootEntry& e : places.recent)
              places.recent_folded.push_back(folded(base::to_valid_utf8(e.path.native())));
            return places;
          },
          [self = weak_self, wanted = std::weak_ptr<const bool>(mark)](LocationPlaces places) {
            auto root = self.upgrade();
            if (!root) return;
            std::optional<LocationEdit>& e = root->get().location_edit;
            const auto mark = wanted.lock();
            if (!e || !mark || mark != e->places_mark) return;
            e->places = std::move(places);
            root->get().refresh();
          })
      .detach();
}

// Gathers Here, Recent and Places in that order, and leaves the matching paths in
// `edit.suggestions`. The first call only starts the gathering of places; recent folders and
// volumes appear once that has landed.
std::vector<SuggestionRow> UiRoot::location_suggestions(std::string_view typed, const std::optional<std::string>& root,
                                                        const std::optional<std::string>& other_root,
                                                        SuggestionTab tab) {
  LocationSuggestions s;
  if (!location_edit) return {};
  location_gather_places();
  LocationEdit& edit = *location_edit;

  // Here: the typed folder's subfolders that begin with the partial name.
  if (const auto parts = completion_parts(typed); parts && edit.listing &&
                                                  paths_equal(edit.listing->first, parts->parent)) {
    const std::string partial = folded(parts->prefix);
    const bool hidden = parts->prefix.starts_with('.');
    const std::vector<std::string>& names = edit.listing->second;
    // A listing put in place by hand may come without its keys.
    const bool keyed = edit.listing_keys.size() == names.size();
    size_t matched = 0;
    for (size_t i = 0; i < names.size() && matched < kHereRows; ++i) {
      if (names[i].starts_with('.') && !hidden) continue;
      const bool match = keyed ? edit.listing_keys[i].starts_with(partial) : folded(names[i]).starts_with(partial);
      if (!match) continue;
      ++matched;
      // Joined to the parent as typed, so "src/li" offers the relative "src/lib".
      s.offer(SuggestionSection::Here, names[i], std::nullopt, parts->parent / names[i]);
    }
  }
  // The current root may be a child of the typed folder, never a place.
  if (root) s.paths.emplace_back(*root);

  if (edit.places) {
    const LocationPlaces& places = *edit.places;
    // Recent: filtered by the typed text unless it is empty or the root.
    const bool filter = !typed.empty() && !(root && typed == *root);
    const std::string needle = filter ? folded(typed) : std::string();
    const std::optional<fs::path> other = other_root ? std::optional<fs::path>(*other_root) : std::nullopt;
    size_t added = 0;
    for (size_t i = 0; i < places.recent.size() && added < kRecentRows; ++i) {
      const fs::path& folder = places.recent[i].path;
      // Left for its own row under Places. Offered here first, that row would be refused as a
      // repeat.
      if (other && paths_equal(folder, *other)) continue;
      // Matches anywhere in the path, unlike the names above, which must begin with the partial
      // name.
      if (filter && places.recent_folded[i].find(needle) == std::string::npos) continue;
      auto [name, parent] = name_and_parent(base::to_valid_utf8(folder.native()));
      // A refused repeat adds 0 and so uses up none of the six rows.
      added += s.offer(SuggestionSection::Recent, std::move(name), std::move(parent), folder);
    }
  }

  size_t places_added = 0;
  if (other_root)
    places_added += s.offer(SuggestionSection::Places, tab == SuggestionTab::Explorer ? "The other panel" : "The other side",
                            *other_root, fs::path(*other_root));
  if (edit.places)
    for (const app::RootEntry& v : edit.places->volumes) {
      // The other side's row counts towards the eight, leaving seven for volumes.
      if (places_added >= kPlacesRows) break;
      places_added += s.offer(SuggestionSection::Places, v.label, base::to_valid_utf8(v.path.native()), v.path);
    }

  edit.suggestions.clear();
  // Index for index with the rows returned, so that a highlight picks the same path in both.
  for (const SuggestionRow& row : s.rows) edit.suggestions.push_back(row.path);
  if (edit.highlight && *edit.highlight >= s.rows.size()) edit.highlight.reset();
  return std::move(s.rows);
}

}  // namespace quibra::ui
