/*
 * Resolves a location to its innermost provider and a path inside it, and splits pairs of files
 * into parent folders and names. The mount functions funnel into mount_with, which walks the
 * segments from the outside in and opens each archive through the place reached before it.
 * SideMounts does this for both sides of a comparison and keeps the outcome. The pair functions
 * parse each side on its own and give nullopt when either does not fit.
 */
#include "core/vfs/mount.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "core/vfs/git_fs.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/zip_fs.h"

namespace quibra::core::vfs {

using base::IoErrorKind;
using base::IoResult;

namespace {

// Roots a segment's path at the top of its provider: "src/a.c" becomes "/src/a.c" and empty text
// becomes "/".
Path inner(std::string_view text) { return Path("/" + std::string(text)); }

}  // namespace

IoResult<Mounted> mount(const VfsPath& location) { return mount_following(location, false); }

IoResult<Mounted> mount_following(const VfsPath& location, bool follow_links) {
  // Each call makes its own local provider; callers that need two locations to share one pass it
  // to mount_with.
  return mount_with(location, std::make_shared<LocalFs>(follow_links));
}

IoResult<Mounted> mount_with(const VfsPath& location, const SharedVfs& host) {
  const auto& segs = location.segments();
  if (segs.empty()) return base::io_error(IoErrorKind::InvalidInput, "empty location");
  const VfsSegment::Host* h = segs.front().as_host();
  if (h == nullptr)
    return base::io_error(IoErrorKind::InvalidInput,
                          fmt::format("{}: a location must start on the host disk", location.to_string()));
  if (segs.size() == 1) return Mounted{host, h->path};
  auto refuse = [&](std::string_view why) {
    return base::io_error(IoErrorKind::InvalidInput, fmt::format("{}: {}", location.to_string(), why));
  };
  constexpr std::string_view kHostInside = "the host disk cannot be mounted inside an archive or a revision";
  constexpr std::string_view kRepoInside = "a repository inside an archive or a revision is not supported";

  // The current place: the host file, a revision with a path, or an archive.
  std::shared_ptr<const git::GitFs> repo;
  // At most one of repo and archive is set between segments, and repo_path counts only while repo
  // is set. With neither set, the place is still the host path.
  Path repo_path;
  std::shared_ptr<const zip::ZipFs> archive;
  auto open_current_archive = [&]() -> IoResult<std::shared_ptr<const zip::ZipFs>> {
    if (archive) return archive;
    if (repo) {
      auto z = zip::ZipFs::open_revision_entry(repo, repo_path);
      if (!z) return std::unexpected(z.error());
      return std::shared_ptr<const zip::ZipFs>(*z);
    }
    auto z = zip::ZipFs::open_file(h->path);
    if (!z) return std::unexpected(z.error());
    return std::shared_ptr<const zip::ZipFs>(*z);
  };
  // For a host file a.zip, then members b.zip and c.txt: the first pass opens a.zip and then b.zip
  // within it as the current archive; the second is last, so it returns that archive with
  // "/c.txt".
  for (size_t i = 1; i < segs.size(); ++i) {
    bool last = i + 1 == segs.size();
    const VfsSegment& seg = segs[i];
    if (seg.as_host() != nullptr) return refuse(kHostInside);
    if (const auto* r = seg.as_revision()) {
      // This lets a revision follow only the host segment, which is why h->path is the right
      // repository to open below.
      if (repo || archive) return refuse(kRepoInside);
      auto g = git::GitFs::open(h->path, r->rev);
      if (!g) return std::unexpected(g.error());
      if (last) return Mounted{*g, inner(r->path)};
      repo = *g;
      repo_path = inner(r->path);
      continue;
    }
    const auto& member = seg.as_archive()->member;
    auto outer = open_current_archive();
    if (!outer) return std::unexpected(outer.error());
    if (last) return Mounted{*outer, inner(member)};
    auto nested = zip::ZipFs::open_entry(*outer, inner(member));
    if (!nested) return std::unexpected(nested.error());
    archive = *nested;
    repo.reset();
  }
  return refuse(kHostInside);  // not reached: the loop returns at the last segment
}

IoResult<SideMounts::Both> SideMounts::get() const {
  // Every path through the lambda that returns sets result_, so the dereference after it is valid.
  // A failure is kept too and is not tried again, and a failed left side leaves the right
  // unmounted.
  std::call_once(once_, [this] {
    SharedVfs host = std::make_shared<LocalFs>(follow_links_);
    // A side on the host disk is mounted without a look; one that is not
    // there fails here, naming its path, before any listing starts.
    auto side = [&](const VfsPath& location) -> IoResult<Mounted> {
      auto m = mount_with(location, host);
      if (m && location.segments().size() == 1)
        if (auto there = m->first->metadata(m->second); !there) return std::unexpected(there.error());
      return m;
    };
    auto left = side(sides_[0]);
    if (!left) {
      result_ = std::unexpected(left.error());
      return;
    }
    auto right = side(sides_[1]);
    if (!right) {
      result_ = std::unexpected(right.error());
      return;
    }
    result_ = Both{{left->first, right->first}, {left->second, right->second}};
  });
  return *result_;
}

namespace {

// Follows links, so a link to a regular file counts; a folder or a missing path does not.
bool is_regular_follow(const Path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct Side {
  Path folder;
  std::string name;
  // True for a file in a revision or an archive, false for one on the host disk.
  bool mounted = false;
};

std::optional<Side> side_of(const Path& given) {
  VfsPath l = VfsPath::from_host(given);
  const auto& segs = l.segments();
  if (segs.size() == 1 && segs[0].as_host() != nullptr) {
    const Path& p = segs[0].as_host()->path;
    // A bare name such as "a.txt" has no parent path, so it gives no side.
    if (!is_regular_follow(p) || !p.has_parent_path() || !p.has_filename()) return std::nullopt;
    return Side{p.parent_path(), lossy_text(p.filename().native()), false};
  }
  if (segs.size() == 2 && segs[0].as_host() != nullptr && segs[1].as_revision() != nullptr) {
    const auto* r = segs[1].as_revision();
    if (!git::names_a_blob(segs[0].as_host()->path, r->rev, Path(r->path))) return std::nullopt;
    auto up = l.above();
    if (!up || !up->second) return std::nullopt;
    return Side{Path(up->first.to_string()), *up->second, true};
  }
  if (segs.empty() || segs.back().as_archive() == nullptr || segs.back().as_archive()->member.empty())
    return std::nullopt;
  // Mounts the whole chain just to learn that the member exists and is a file; the side keeps only
  // text, not the provider.
  auto m = mount(l);
  if (!m) return std::nullopt;
  auto meta = m->first->metadata(m->second);
  if (!meta || meta->kind != EntryKind::File) return std::nullopt;
  auto up = l.above();
  if (!up || !up->second) return std::nullopt;
  return Side{Path(up->first.to_string()), *up->second, true};
}

}  // namespace

std::optional<std::array<std::pair<Path, std::string>, 2>> mounted_file_pair(const Path& left, const Path& right) {
  auto l = side_of(left);
  if (!l) return std::nullopt;
  auto r = side_of(right);
  // Two host files are declined even when both exist. The names may differ, unlike in
  // git_file_pair_parents.
  if (!r || !(l->mounted || r->mounted)) return std::nullopt;
  return std::array<std::pair<Path, std::string>, 2>{std::pair{l->folder, l->name}, std::pair{r->folder, r->name}};
}

namespace {

struct GitSide {
  // Unset for a host file given as a bare name, which makes git_file_pair_parents decline the
  // pair.
  std::optional<std::string> folder;
  std::string name;
  bool in_revision = false;
};

std::optional<GitSide> git_side_of(const Path& given) {
  VfsPath l = VfsPath::from_host(given);
  const auto& segs = l.segments();
  if (segs.size() == 1 && segs[0].as_host() != nullptr) {
    const Path& p = segs[0].as_host()->path;
    if (!is_regular_follow(p)) return std::nullopt;
    GitSide s;
    if (p.has_parent_path()) s.folder = lossy_text(p.parent_path().native());
    s.name = lossy_text(p.filename().native());
    return s;
  }
  if (segs.size() != 2 || segs[0].as_host() == nullptr || segs[1].as_revision() == nullptr) return std::nullopt;
  const Path& repo = segs[0].as_host()->path;
  const auto* r = segs[1].as_revision();
  if (!git::names_a_blob(repo, r->rev, Path(r->path))) return std::nullopt;
  std::string path = r->path;
  // Backslashes become slashes so that the split below sees them as separators: "src\a.c" gives
  // the parent "src" and the name "a.c".
  std::replace(path.begin(), path.end(), '\\', '/');
  Path p(path);
  std::string parent = p.parent_path().native();
  std::string repo_text = lossy_text(repo.native());
  GitSide s;
  s.in_revision = true;
  // A rev of ":" keeps its colon even at the top level: "/r@:" or "/r@:src". Other revs add one
  // only before a parent: "/r@HEAD" or "/r@HEAD:src".
  if (r->rev == ":") s.folder = fmt::format("{}@:{}", repo_text, parent);
  else if (!parent.empty()) s.folder = fmt::format("{}@{}:{}", repo_text, r->rev, parent);
  else s.folder = fmt::format("{}@{}", repo_text, r->rev);
  s.name = lossy_text(p.filename().native());
  return s;
}

}  // namespace

std::optional<std::tuple<std::string, std::string, std::string>> git_file_pair_parents(const Path& left,
                                                                                        const Path& right) {
  auto l = git_side_of(left);
  auto r = git_side_of(right);
  // One name is returned for both sides, so the names must match. "/r@HEAD:src/a.c" against the
  // host file "/w/src/a.c" gives "/r@HEAD:src", "/w/src" and "a.c".
  if (!l || !r || !l->folder || !r->folder || l->name.empty() || l->name != r->name) return std::nullopt;
  if (!l->in_revision && !r->in_revision) return std::nullopt;
  return std::tuple{*l->folder, *r->folder, l->name};
}

}  // namespace quibra::core::vfs
