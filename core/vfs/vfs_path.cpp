/*
 * Turns location text into a chain of segments, prints a chain back as text, and moves a chain
 * down or up. Reading asks the disk at each step: text without a separator or naming an existing
 * entry stays one host segment, then a revision is tried, then an archive, and if neither fits the
 * host segment is the fallback. Moving works on the text of the last segment alone and never looks
 * at the disk. `join` and `above` change a copy and return it, so the location they are called on
 * stays as it was.
 */
#include "core/vfs/vfs_path.h"

#include <sys/stat.h>

#include "base/utf8.h"

namespace quibra::core::vfs {

namespace fs = std::filesystem;

namespace {

// A path made of exactly these bytes (no conversion on POSIX).
fs::path path_of(std::string_view text) { return fs::path(std::string(text)); }

// Follows symbolic links, so a link to an archive file counts as a regular file and a dangling
// link counts as missing.
bool stat_follow(const std::string& text, struct stat& st) { return ::stat(text.c_str(), &st) == 0; }

bool exists_follow(const std::string& text) {
  struct stat st;
  return stat_follow(text, st);
}

bool is_regular_follow(const std::string& text) {
  struct stat st;
  return stat_follow(text, st) && S_ISREG(st.st_mode);
}

bool is_folder_follow(const std::string& text) {
  struct stat st;
  return stat_follow(text, st) && S_ISDIR(st.st_mode);
}

// A work tree (".git" of any kind inside) or a git folder itself.
bool is_repository(const std::string& prefix) {
  // Any entry named ".git" will do, because a linked work tree has a file there instead of a
  // folder. A lone "HEAD" is not enough for a git folder; "objects" must be there too.
  return exists_follow(prefix + "/.git") ||
         (is_regular_follow(prefix + "/HEAD") && is_folder_follow(prefix + "/objects"));
}

// Every part of `tail` split at "!/", empty parts included.
void append_members(std::vector<VfsSegment>& out, std::string_view tail) {
  // "lib/core.zip!/x.txt" gives two segments, "in.zip!/" gives "in.zip" and an empty one for the
  // inner root, and an empty tail gives one empty segment.
  for (;;) {
    size_t cut = tail.find("!/");
    if (cut == std::string_view::npos) {
      out.push_back(VfsSegment::archive(std::string(tail)));
      return;
    }
    out.push_back(VfsSegment::archive(std::string(tail.substr(0, cut))));
    tail.remove_prefix(cut + 2);
  }
}

std::optional<VfsPath> as_revision(const std::string& text) {
  // Starting at 1 keeps the prefix from being empty, so "@HEAD" is no revision. The leftmost '@'
  // with a repository before it wins: in "us@er/repo@HEAD" the prefix "us" is passed over and
  // "us@er/repo" is taken.
  for (size_t at = text.find('@', 1); at != std::string::npos; at = text.find('@', at + 1)) {
    std::string prefix = text.substr(0, at);
    if (!is_repository(prefix)) continue;
    std::string_view rest = std::string_view(text).substr(at + 1);
    // "!/" before ":", so a ":" inside a member stays the member's.
    std::string_view rev_part = rest;
    // Unset means there was no "!/", while set but empty means the text ended in it: "repo@v1!/"
    // gets an archive root segment and "repo@v1" gets none.
    std::optional<std::string_view> tail;
    if (size_t cut = rest.find("!/"); cut != std::string_view::npos) {
      rev_part = rest.substr(0, cut);
      tail = rest.substr(cut + 2);
    }
    std::string rev, inner;
    // Must come before the general split, which would cut ":src/new.rs" at position 0 and leave
    // the revision empty.
    if (!rev_part.empty() && rev_part.front() == ':') {
      rev = ":";
      inner = rev_part.substr(1);
    } else if (size_t colon = rev_part.find(':'); colon != std::string_view::npos) {
      // Only the first ':' splits, so "HEAD~1:a:b" is revision "HEAD~1" and path "a:b".
      rev = rev_part.substr(0, colon);
      inner = rev_part.substr(colon + 1);
    } else {
      rev = rev_part;
    }
    std::vector<VfsSegment> segs;
    segs.push_back(VfsSegment::host(path_of(prefix)));
    segs.push_back(VfsSegment::revision(std::move(rev), std::move(inner)));
    if (tail) append_members(segs, *tail);
    return VfsPath(std::move(segs));
  }
  return std::nullopt;
}

std::optional<VfsPath> as_archive(const std::string& text) {
  for (size_t bang = text.find("!/", 1); bang != std::string::npos; bang = text.find("!/", bang + 1)) {
    std::string prefix = text.substr(0, bang);
    struct stat st;
    if (!stat_follow(prefix, st)) return std::nullopt;
    // A folder cannot be an archive, so this "!/" belongs to the path and the search moves to the
    // next one.
    if (S_ISDIR(st.st_mode)) continue;
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    std::vector<VfsSegment> segs;
    segs.push_back(VfsSegment::host(path_of(prefix)));
    append_members(segs, std::string_view(text).substr(bang + 2));
    return VfsPath(std::move(segs));
  }
  return std::nullopt;
}

// Parent and last component of a "/"-separated text, by the usual path rules
// (trailing separators ignored; the parent of "/x" is "/"). None for the empty
// text and for the root.
std::optional<std::pair<std::string, std::string>> split_last(std::string_view s) {
  while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);
  if (s.empty() || s == "/") return std::nullopt;
  size_t slash = s.rfind('/');
  // An empty parent means different things to the callers in `above`: the root of a revision or
  // archive, but the top for a relative host path.
  if (slash == std::string_view::npos) return std::pair{std::string(), std::string(s)};
  std::string_view last = s.substr(slash + 1);
  std::string_view parent = s.substr(0, slash);
  while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) parent = "/";
  return std::pair{std::string(parent), std::string(last)};
}

void join_inner(std::string& text, const fs::path& relative) {
  for (const fs::path& part : relative) {
    const std::string& native = part.native();
    if (native.empty()) continue;  // a trailing separator
    // The check on the last character avoids a doubled separator: "dir/" and "z" give "dir/z". A
    // ".." part is added as plain text and not resolved.
    if (!text.empty() && text.back() != '/') text += '/';
    text += native == "/" ? std::string("/") : lossy_text(native);
  }
}

}  // namespace

std::string lossy_text(std::string_view s) { return base::to_valid_utf8(s); }

std::string clipped_text(std::string_view name) {
  constexpr size_t kShown = 120;
  // The limit counts bytes, and so does the length in the message, which is that of the whole
  // name.
  if (name.size() <= kShown) return std::string(name);
  return fmt::format("{}… ({} bytes)", name.substr(0, base::utf8_floor(name, kShown)), name.size());
}

VfsPath VfsPath::local(fs::path path) { return VfsPath({VfsSegment::host(std::move(path))}); }

VfsPath VfsPath::from_host(const fs::path& path) {
  // This copy serves for searching and splitting. The fallbacks below hand over `path` itself, so
  // a host segment keeps bytes that are not valid UTF-8.
  std::string text = lossy_text(path.native());
  if (text.find('@') == std::string::npos && text.find("!/") == std::string::npos) return local(path);
  // An existing entry is itself, whatever its name holds.
  if (exists_follow(path.native())) return local(path);
  // Where both readings fit, the revision wins: with a repository "repo" beside a file
  // "repo@HEAD", "repo@HEAD!/x" means member "x" in revision "HEAD".
  if (text.find('@') != std::string::npos) {
    if (auto r = as_revision(text)) return *std::move(r);
  }
  if (auto a = as_archive(text)) return *std::move(a);
  return local(path);
}

std::string VfsPath::to_string() const {
  std::string out;
  for (const VfsSegment& seg : segments_) {
    if (auto* h = seg.as_host()) {
      out += lossy_text(h->path.native());
    } else if (auto* r = seg.as_revision()) {
      out += '@';
      out += r->rev;
      if (!r->path.empty()) {
        // The index revision is itself ":", so adding another would print "@::src". With an empty
        // path no colon is added, and "repo@HEAD:" prints back as "repo@HEAD".
        if (r->rev != ":") out += ':';
        out += r->path;
      }
    } else if (auto* a = seg.as_archive()) {
      out += "!/";
      out += a->member;
    }
  }
  return out;
}

VfsPath VfsPath::join(const fs::path& relative) const {
  if (segments_.empty()) return local(relative);
  VfsPath out = *this;
  auto& last = out.segments_.back().value;
  if (auto* h = std::get_if<VfsSegment::Host>(&last)) {
    for (const fs::path& part : relative) {
      // "b/" iterates as "b" and an empty part; appending the empty one would leave a trailing
      // separator on the host path.
      if (part.native().empty()) continue;
      if (part.native() == "/") {
        h->path = "/";
      } else {
        h->path /= part;
      }
    }
  } else if (auto* r = std::get_if<VfsSegment::Revision>(&last)) {
    join_inner(r->path, relative);
  } else if (auto* a = std::get_if<VfsSegment::Archive>(&last)) {
    join_inner(a->member, relative);
  }
  return out;
}

std::optional<std::pair<VfsPath, std::optional<std::string>>> VfsPath::above() const {
  VfsPath out = *this;
  auto& segs = out.segments_;
  // An archive's root stands for the archive file itself.
  while (!segs.empty()) {
    // For "a.zip!/in.zip!/" this drops the empty last segment, and the split below then works on
    // "in.zip".
    auto* a = segs.back().as_archive();
    if (a == nullptr || !a->member.empty()) break;
    segs.pop_back();
  }
  if (segs.empty()) return std::nullopt;
  auto& last = segs.back().value;
  if (auto* a = std::get_if<VfsSegment::Archive>(&last)) {
    auto split = split_last(a->member);
    if (!split) return std::nullopt;
    // `split` owns its strings, so the member they came from can be overwritten. `a` points into
    // `out`, so this has to happen before `out` is moved. For member "x" the parent is empty,
    // which is the archive's root.
    a->member = split->first;
    return std::pair{std::move(out), std::optional<std::string>(std::move(split->second))};
  }
  if (auto* r = std::get_if<VfsSegment::Revision>(&last)) {
    if (r->path.empty()) {
      // Leaving a revision's root leads to the repository itself. No name goes with it, as a
      // revision is not an entry in that folder.
      segs.pop_back();
      if (segs.empty()) return std::nullopt;
      return std::pair{std::move(out), std::optional<std::string>()};
    }
    auto split = split_last(r->path);
    if (!split) {  // a path of separators only: its root
      r->path.clear();
      return std::pair{std::move(out), std::optional<std::string>()};
    }
    r->path = split->first;
    return std::pair{std::move(out), std::optional<std::string>(std::move(split->second))};
  }
  auto& h = std::get<VfsSegment::Host>(last);
  auto split = split_last(h.path.native());
  if (!split || split->first.empty()) return std::nullopt;
  std::optional<std::string> name;
  // ".." names no entry that a view could select, so "/a/.." goes up to "/a" without a name.
  if (split->second != "..") name = lossy_text(split->second);
  h.path = path_of(split->first);
  return std::pair{std::move(out), std::move(name)};
}

}  // namespace quibra::core::vfs
