#pragma once

// A copy on the local disk that takes its source's permission bits and a
// given modification time on the open file, after its last byte: no path
// look-ups after the copy, and no moment at which the file holds the bytes
// with the wrong mode.
//
// A copy run holds each destination folder it fills open (HeldFolder): the
// part files it creates, the renames that put them in place and the removals
// that clean up go through the folder's descriptor, so a folder swapped for
// a link meanwhile never takes a write meant for the one the run holds.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "base/unique_fd.h"
#include "core/vfs/vfs.h"

namespace quibra::core::vfs {

struct CopyKeeps {
  bool permissions = false;  // the source's
  std::optional<SystemTime> modified;
  std::optional<mode_t> mode;  // set as given (a written file has no source to take it from)
};

class HeldFolder {
 public:
  // The folder at `path` held open. Below `parent`, it is opened by its name
  // there; otherwise by the whole path (which the user named, links and all).
  // Its own last step is never a link: NotADirectory when anything but a
  // folder is there.
  static base::IoResult<std::shared_ptr<const HeldFolder>> open(const Path& path, const HeldFolder* parent);
  // The folder the user named at `path`, reached as it is now, links and all.
  static base::IoResult<std::shared_ptr<const HeldFolder>> open_named(const Path& path);
  // Makes the folder `path` (below `parent`, by its name there) and holds it.
  static base::IoResult<std::shared_ptr<const HeldFolder>> make(const Path& path, const HeldFolder* parent);

  const Path& path() const { return path_; }
  int fd() const { return fd_.get(); }
  const FileIdentity& identity() const { return identity_; }
  // Whether `entry` names something directly in this folder.
  bool holds(const Path& entry) const { return entry.parent_path() == path_; }

  // The operations below take full paths whose folder is this one, and act
  // on their last names through the descriptor.
  base::IoResult<VfsMetadata> entry_metadata(const Path& entry) const;
  // `from` in this folder, or elsewhere by its whole path (a moved source).
  base::IoResult<void> rename(const Path& from, const Path& to, bool replace) const;
  base::IoResult<void> remove_file(const Path& entry) const;
  base::IoResult<void> create_link(const Path& link, const Path& target) const;
  base::IoResult<void> write_new_file(const Path& entry, const WriteContent& content, bool sync,
                                      const CopyKeeps& keeps) const;
  base::IoResult<void> clone_file(const Path& from, const Path& to) const;
  base::IoResult<ByteStreamBox> open_read_back(const Path& entry) const;
  // Puts the whole file system the folder lies on to storage.
  base::IoResult<void> sync_file_system() const;

  HeldFolder(base::UniqueFd fd, Path path, FileIdentity identity)
      : fd_(std::move(fd)), path_(std::move(path)), identity_(identity) {}

 private:
  base::UniqueFd fd_;
  Path path_;
  FileIdentity identity_;
};

// As LocalFs::copy_new_file, then what `keeps` asks for; created in `into`
// when given (`to` is then one of its entries).
base::IoResult<bool> copy_new_local_file(const Path& from, const Path& to, const CopyProgress& progress, bool sync,
                                         const CopyKeeps& keeps, const HeldFolder* into = nullptr);

// Sets the modification time and the mode of a folder a run made at `path`,
// through the folder itself, and only while it is the one the run made
// (`made`): a link or another folder put in its place is left alone, and the
// call fails with NotADirectory.
base::IoResult<void> finish_made_folder(const Path& path, const FileIdentity& made,
                                        std::optional<SystemTime> modified, std::optional<mode_t> mode);

// The permission bits of a local file, links followed; none when it cannot be looked at.
std::optional<mode_t> local_mode(const Path& path);

}  // namespace quibra::core::vfs
