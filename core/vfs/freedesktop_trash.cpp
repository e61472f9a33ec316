/*
 * Finds where deleted files lie in the freedesktop Trash and moves them back. trashed_since
 * compares each path's canonical place with the Trash's records, and entry_of_record turns the
 * chosen record into the path of the trashed item. untrash goes the other way: it works out the
 * record from the item, renames the item without replacing, and only then unlinks the record.
 */
#include "core/vfs/freedesktop_trash.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/rename.h"
#include "base/trash.h"

namespace quibra::core::vfs::freedesktop_trash {

namespace fs = std::filesystem;
using base::IoErrorKind;
using base::IoResult;

namespace {
constexpr std::string_view kSuffix = ".trashinfo";
}

std::optional<fs::path> canonical_place(const fs::path& path) { return base::trash::canonical_place(path); }

std::optional<fs::path> entry_of_record(const fs::path& record) {
  const std::string name = record.filename().native();
  // The name must be longer than the suffix: ".trashinfo" alone would leave an empty item name.
  if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) return std::nullopt;
  fs::path info = record.parent_path();
  if (info.filename() != "info") return std::nullopt;
  fs::path trash = info.parent_path();
  if (trash.empty()) return std::nullopt;
  return trash / "files" / name.substr(0, name.size() - kSuffix.size());
}

std::optional<TrashedPlaces> trashed_since(std::span<const fs::path> paths, SystemTime since) {
  // The cast drops the fraction: a `since` of 1700000000.999 becomes 1700000000, so a deletion
  // stamped in that same second still counts.
  auto since_secs = std::chrono::duration_cast<std::chrono::seconds>(since.time_since_epoch()).count();
  if (since.time_since_epoch().count() < 0) return std::nullopt;
  auto items = base::trash::list_items();
  if (!items) return std::nullopt;
  TrashedPlaces out;
  for (const fs::path& p : paths) {
    auto place = canonical_place(p);
    if (!place) return std::nullopt;
    const base::trash::TrashItem* best = nullptr;
    bool tied = false;
    for (const auto& item : *items) {
      if (item.deleted < since_secs || item.former != *place) continue;
      if (best == nullptr || item.deleted > best->deleted) {
        best = &item;
        // A later deletion clears an earlier tie: stamps 100, 100, 150 choose 150.
        tied = false;
      } else if (item.deleted == best->deleted) {
        tied = true;
      }
    }
    // Two deletions in one second cannot be told apart.
    if (best == nullptr || tied) return std::nullopt;
    auto entry = entry_of_record(best->record);
    if (!entry) return std::nullopt;
    out.emplace_back(p, std::move(*entry));
  }
  return out;
}

IoResult<void> untrash(const fs::path& trashed, const fs::path& former) {
  std::optional<fs::path> record;
  if (fs::path files = trashed.parent_path(); files.filename() == "files") {
    fs::path candidate = files.parent_path() / "info" / (trashed.filename().native() + std::string(kSuffix));
    struct stat st;
    // lstat does not follow links, so only a regular file is taken as the record. An item without
    // one is still put back.
    if (::lstat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) record = std::move(candidate);
  }

  const std::string what = former.native();
  // The rename comes first; if it fails, the record stays and still describes the item in the
  // Trash.
  if (int err = base::rename_noreplace(trashed, former); err != 0) {
    if (err == EOPNOTSUPP)
      return base::io_error(base::IoErrorKind::Unsupported,
                            what + ": the file system cannot put a folder back without replacing");
    return std::unexpected(base::error_from_errno(err, what));
  }

  if (record && ::unlink(record->c_str()) != 0) {
    // The item is back; a stale record only confuses Trash browsers.
    std::string text = base::error_from_errno(errno, "").message.substr(2);
    fmt::print(stderr, "untrash: {} is back, but its Trash record {} stays: {}\n", former.native(), record->native(),
               text);
  }
  return {};
}

}  // namespace quibra::core::vfs::freedesktop_trash
