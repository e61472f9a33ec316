/*
 * Cuts a pair of paths into shared head, differing middle and shared tail, shortens the head to a
 * character limit, and tells what kind of root a text names. PathRuns::plain splits one text,
 * of_pair compares two such splits part by part, and texts turns one side back into strings for
 * display. Empty parts survive the split, which is what lets text() rebuild the input exactly.
 * RootKind::of stands apart from that flow and may ask the disk.
 */
#include "ui/places/path_runs.h"

#include <filesystem>

#include "core/vfs/vfs_path.h"

namespace quibra::ui {

namespace {

// Returns at least one part: an empty text gives one empty part, and "a/" gives "a" and an empty
// part.
std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t next = text.find(sep, start);
    if (next == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, next - start));
    start = next + 1;
  }
}

std::string join(const std::vector<std::string>& parts, size_t from, char sep) {
  std::string out;
  for (size_t i = from; i < parts.size(); ++i) {
    if (i > from) out += sep;
    out += parts[i];
  }
  return out;
}

// Unicode scalar values: every byte that does not continue a sequence.
size_t chars(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

char path_separator(std::string_view text) {
  return text.find('\\') != std::string_view::npos && text.find('/') == std::string_view::npos ? '\\' : '/';
}

std::string PathRuns::text() const {
  std::vector<std::string> all = head;
  all.insert(all.end(), middle.begin(), middle.end());
  all.insert(all.end(), tail.begin(), tail.end());
  return join(all, 0, sep);
}

PathRuns PathRuns::plain(std::string_view path) {
  PathRuns out;
  out.sep = path_separator(path);
  out.head = split(path, out.sep);
  return out;
}

// plain leaves everything in the head; the parts are moved out and `cut` refills the three runs,
// while each side keeps the separator plain chose for it.
std::pair<PathRuns, PathRuns> PathRuns::of_pair(std::string_view left, std::string_view right) {
  PathRuns l = plain(left);
  PathRuns r = plain(right);
  std::vector<std::string> a = std::move(l.head);
  std::vector<std::string> b = std::move(r.head);
  const size_t shorter = std::min(a.size(), b.size());
  size_t h = 0;
  while (h < shorter && a[h] == b[h]) ++h;
  // The tail may use only what the head left of the shorter side. For /a/b/b against /a/b the head
  // takes all three parts of the shorter one, so t stays 0 and no part is counted twice.
  size_t t = 0;
  while (t < shorter - h && a[a.size() - 1 - t] == b[b.size() - 1 - t]) ++t;
  auto cut = [h, t](std::vector<std::string>& parts, PathRuns& into) {
    into.head.assign(parts.begin(), parts.begin() + long(h));
    into.middle.assign(parts.begin() + long(h), parts.end() - long(t));
    into.tail.assign(parts.end() - long(t), parts.end());
  };
  cut(a, l);
  cut(b, r);
  return {std::move(l), std::move(r)};
}

PathRuns::Texts PathRuns::texts(const PathRuns& runs, size_t max_chars) {
  Texts out;
  out.middle = join(runs.middle, 0, runs.sep);
  out.tail = join(runs.tail, 0, runs.sep);
  // The head gets a separator only when another run follows it, so a path that is all head, such
  // as /a/b, ends without one.
  const bool head_sep = runs.middle.empty() ? !runs.head.empty() && !runs.tail.empty() : !runs.head.empty();
  if (!runs.middle.empty() && !runs.tail.empty()) out.middle += runs.sep;
  const size_t rest = chars(out.middle) + chars(out.tail);
  // k is the number of leading head parts dropped. For /home/ann/projects/alpha/src at 20, middle
  // and tail take 9; the totals are 28, 29, 24 and then 20 at k = 3, which gives "…/projects/".
  // The step to k = 1 adds a character because "…" replaces an empty part.
  for (size_t k = 0;; ++k) {
    if (k == 0)
      out.head = join(runs.head, 0, runs.sep);
    else if (k >= runs.head.size())
      out.head = "\u2026";
    else
      out.head = std::string("\u2026") + runs.sep + join(runs.head, k, runs.sep);
    if (head_sep) out.head += runs.sep;
    // The second condition ends the loop once no head part is left, even if the result is still
    // longer than max_chars.
    if (chars(out.head) + rest <= max_chars || k >= runs.head.size()) return out;
  }
}

RootKind RootKind::of(std::string_view text) {
  const core::vfs::VfsPath chain = core::vfs::VfsPath::from_host(std::filesystem::path(text));
  if (!chain.empty()) {
    // The last segment alone decides, whatever the ones before it are.
    const core::vfs::VfsSegment& last = chain.segments().back();
    if (last.as_revision()) return Revision;
    if (last.as_archive()) return Archive;
  }
  std::error_code ec;
  // With an error_code a missing or unreadable path does not throw; the answer is false and the
  // kind becomes Folder.
  return std::filesystem::is_regular_file(std::filesystem::path(text), ec) ? File : Folder;
}

std::string_view RootKind::icon() const {
  switch (kind_) {
    case Folder: return "icons/folder.svg";
    case File: return "icons/file.svg";
    case Archive: return "icons/file-archive.svg";
    case Revision: return "icons/git-branch.svg";
  }
  return "icons/folder.svg";
}

}  // namespace quibra::ui
