/*
 * Forwarding hands its calls to a LocalFs that subclasses can reach, so a test overrides just the
 * calls it wants to behave differently. CaseFolding does this for entry_metadata and
 * rename_noreplace: the first finds a name whatever its case, and the second uses that lookup to
 * decide whether the target is taken. Other calls still match names as the disk does.
 */
#pragma once
// Providers over the local disk for undo tests: one whose parts a test may
// change, and one whose name lookups fold letter case.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/text/case_map.h"
#include "core/vfs/local_fs.h"

namespace quibra::core::testing {

using vfs::Path;

// The local disk behind a provider whose parts a test may change.
class Forwarding : public vfs::Vfs {
 public:
  std::string debug_text() const override { return "Forwarding"; }
  vfs::VfsCaps caps() const override { return local_.caps(); }
  base::IoResult<vfs::VfsMetadata> metadata(const Path& p) const override { return local_.metadata(p); }
  base::IoResult<vfs::VfsMetadata> entry_metadata(const Path& p) const override { return local_.entry_metadata(p); }
  base::IoResult<std::vector<base::IoResult<vfs::VfsEntry>>> read_dir(const Path& p) const override { return local_.read_dir(p); }
  base::IoResult<content::FileContentReadonly> open_content(const Path& p) const override { return local_.open_content(p); }
  base::IoResult<vfs::ByteStreamBox> open_read(const Path& p) const override { return local_.open_read(p); }
  base::IoResult<Path> read_link(const Path& p) const override { return local_.read_link(p); }
  vfs::WatchGuardBox watch(const Path&, SideId, const FsEventSender&) const override { return nullptr; }
  vfs::WatchGuardBox watch_folder(const Path&, SideId, const FsEventSender&) const override { return nullptr; }
  // Calls not overridden in this class, such as create_dir or write_new_file, run the versions in
  // vfs::Vfs and not those of the local disk.
  base::IoResult<void> write_file(const Path& p, const vfs::WriteContent& c) const override { return local_.write_file(p, c); }
  base::IoResult<void> copy_file(const Path& a, const Path& b) const override { return local_.copy_file(a, b); }
  base::IoResult<void> remove_file(const Path& p) const override { return local_.remove_file(p); }
  base::IoResult<void> rename(const Path& a, const Path& b) const override { return local_.rename(a, b); }
  base::IoResult<void> rename_noreplace(const Path& a, const Path& b) const override { return local_.rename_noreplace(a, b); }
  base::IoResult<void> remove_dir(const Path& p) const override { return local_.remove_dir(p); }
  base::IoResult<std::optional<Path>> trash_to(const Path& p) const override { return local_.trash_to(p); }
  std::optional<vfs::TrashedPlaces> trashed_since(std::span<const Path> paths, vfs::SystemTime since) const override {
    return local_.trashed_since(paths, since);
  }
  base::IoResult<void> untrash(const Path& a, const Path& b) const override { return local_.untrash(a, b); }

 protected:
  // Protected so that an override can ask the disk for the exact name, past its own folding.
  vfs::LocalFs local_;
};

// Name lookups fold case, as on a file system that ignores it; the kernel
// here offers none to test on.
class CaseFolding final : public Forwarding {
 public:
  // The exact name wins, and only NotFound leads to the search; other errors are returned at once.
  // With "Note.txt" on disk, asking for "NOTE.TXT" misses, then both fold to the same text and the
  // metadata of "Note.txt" is returned.
  base::IoResult<vfs::VfsMetadata> entry_metadata(const Path& p) const override {
    auto m = local_.entry_metadata(p);
    if (m || m.error().kind != base::IoErrorKind::NotFound) return m;
    // If the parent cannot be listed, the caller still gets the first NotFound and not the
    // listing's error.
    auto listing = local_.read_dir(p.parent_path());
    if (!listing) return m;
    // Entries that are errors are skipped. Where several names fold alike, the first in listing
    // order is taken.
    for (const auto& e : *listing)
      if (e && fold(e->path) == fold(p)) return local_.entry_metadata(e->path);
    return m;
  }
  base::IoResult<void> rename_noreplace(const Path& a, const Path& b) const override {
    // The folded lookup makes a target taken even if it differs in case alone. The source is not
    // exempt: renaming "a.txt" to "A.txt" in one folder finds "a.txt" itself and is refused.
    if (entry_metadata(b)) return base::io_error(base::IoErrorKind::AlreadyExists, b.native() + ": file exists");
    return local_.rename_noreplace(a, b);
  }

 private:
  // Folds the last component alone; the folders above it must match in case.
  static std::string fold(const Path& p) { return case_map::to_lower_full(p.filename().native()); }
};

}  // namespace quibra::core::testing
