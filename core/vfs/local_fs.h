#pragma once
// The local disk as a provider. Its one setting decides whether symbolic
// links are followed or shown as links.
#include <sys/stat.h>

#include "core/vfs/vfs.h"

namespace quibra::core::vfs {

// From the type bits of a file mode.
EntryKind kind_of_mode(uint32_t mode);

// Sets a file's or folder's modification time; the access time is untouched.
base::IoResult<void> set_modified(const Path& path, SystemTime time);

class LocalFs final : public Vfs {
 public:
  explicit LocalFs(bool follow_links = false) : follow_links_(follow_links) {}

  // A shared provider that shows links as links.
  static SharedVfs arc();

  bool follow_links() const { return follow_links_; }

  // The record of the platform's metadata, links not considered.
  static VfsMetadata convert(EntryKind kind, const struct statx& m, bool through_link);
  // `convert` of the path's own metadata `m`, with links handled by the setting.
  VfsMetadata resolve(EntryKind kind, const struct statx& m, const Path& path) const;

  std::string debug_text() const override;
  VfsCaps caps() const override;

  base::IoResult<VfsMetadata> metadata(const Path& path) const override;
  base::IoResult<VfsMetadata> entry_metadata(const Path& path) const override;
  base::IoResult<std::vector<base::IoResult<VfsEntry>>> read_dir(const Path& path) const override;
  // Opens each folder relative to the start, following no link the listing
  // did not show as followed, and reads wanted small files while listing.
  std::unique_ptr<FolderWalk> walk(const Path& start) const override;
  base::IoResult<content::FileContentReadonly> open_content(const Path& path) const override;
  std::optional<Path> canonical(const Path& path) const override;

  base::IoResult<ByteStreamBox> open_read(const Path& path) const override;
  base::IoResult<ByteStreamBox> open_read_back(const Path& path) const override;
  base::IoResult<Path> read_link(const Path& path) const override;
  base::IoResult<void> create_link(const Path& link, const Path& target) const override;

  WatchGuardBox watch(const Path& root, SideId side, const FsEventSender& sender) const override;
  WatchGuardBox watch_folder(const Path& folder, SideId side, const FsEventSender& sender) const override;

  base::IoResult<void> write_file(const Path& path, const WriteContent& content) const override;
  base::IoResult<void> write_file_unsynced(const Path& path, const WriteContent& content) const override;
  base::IoResult<void> copy_file(const Path& from, const Path& to) const override;
  base::IoResult<void> write_new_file(const Path& path, const WriteContent& content, bool sync) const override;
  base::IoResult<bool> copy_new_file(const Path& from, const Path& to, const CopyProgress& progress,
                                     bool sync) const override;
  base::IoResult<void> sync_folder(const Path& path) const override;
  base::IoResult<void> remove_file(const Path& path) const override;
  base::IoResult<void> rename(const Path& from, const Path& to) const override;
  base::IoResult<void> rename_noreplace(const Path& from, const Path& to) const override;
  base::IoResult<void> create_dir(const Path& path) const override;
  base::IoResult<void> create_file(const Path& path) const override;
  base::IoResult<void> remove_dir(const Path& path) const override;
  base::IoResult<void> copy_file_preserving(const Path& from, const Path& to) const override;
  base::IoResult<void> clone_file(const Path& from, const Path& to) const override;
  base::IoResult<void> set_modified(const Path& path, SystemTime time) const override;
  base::IoResult<void> copy_permissions(const Path& from, const Path& to) const override;
  std::optional<VolumeId> volume(const Path& path) const override;
  base::IoResult<std::unique_ptr<FolderHandle>> open_folder(const Path& path) const override;

  base::IoResult<void> trash(const Path& path) const override;
  base::IoResult<std::optional<Path>> trash_to(const Path& path) const override;
  std::optional<TrashedPlaces> trashed_since(std::span<const Path> paths, SystemTime since) const override;
  base::IoResult<void> untrash(const Path& trashed, const Path& former) const override;

  std::optional<uint64_t> free_space(const Path& path) const override;

 private:
  bool follow_links_;
};

}  // namespace quibra::core::vfs
