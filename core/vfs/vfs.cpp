/*
 * Supplies what a provider gets for operations it does not define, plus helpers for streams, entry
 * keys and file identities. The defaults come in three sorts: some refuse with an Unsupported
 * error, some report that a fact is unknown or that there is nothing to do, and some pass the call
 * to a related operation. Those last ones are virtual calls, so a provider that overrides the
 * basic operation changes the derived one too. Archive and revision keys are built from path text
 * without touching any storage.
 */
#include "core/vfs/vfs.h"

#include "core/vfs/vfs_path.h"

namespace quibra::core::vfs {

using base::IoErrorKind;
using base::IoResult;

namespace {
// Returns the bare error rather than a result, so that it converts to an IoResult of whatever type
// the caller returns.
std::unexpected<base::IoError> refused(std::string_view message) {
  return base::io_error(IoErrorKind::Unsupported, std::string(message));
}
}  // namespace

std::string_view entry_kind_name(EntryKind kind) {
  switch (kind) {
    case EntryKind::File: return "file";
    case EntryKind::Folder: return "folder";
    case EntryKind::Link: return "link";
    case EntryKind::Other: return "other";
  }
  // Reached only by a value outside the enumeration.
  return "other";
}

// Short reads are fine, since just the bytes reported are appended and a count of 0 ends the loop.
// An error discards what was read before it.
IoResult<std::string> read_to_end(ByteStream& stream) {
  std::string out;
  std::array<std::byte, 65536> buf;
  for (;;) {
    auto n = stream.read(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    out.append(reinterpret_cast<const char*>(buf.data()), *n);
  }
}

std::vector<std::string> Vfs::notes() const { return {}; }

namespace {
// Lists by full path each time and ignores the relative path, the link flag and the visitor, so a
// visitor is handed no files here. It keeps a reference to the provider, which must outlive the
// walk.
class PathWalk final : public FolderWalk {
 public:
  explicit PathWalk(const Vfs& vfs) : vfs_(vfs) {}
  IoResult<std::vector<IoResult<VfsEntry>>> read_dir(const Path& path, std::string_view, bool,
                                                     ListingVisitor*) override {
    return vfs_.read_dir(path);
  }

 private:
  const Vfs& vfs_;
};
}  // namespace

// False tells the caller that nothing was run and that it must do the listings itself.
bool FolderWalk::for_each_listing(size_t, const std::function<void(size_t)>&) { return false; }

std::unique_ptr<FolderWalk> Vfs::walk(const Path&) const { return std::make_unique<PathWalk>(*this); }

IoResult<VfsMetadata> Vfs::entry_metadata(const Path& path) const { return metadata(path); }

std::optional<Path> Vfs::canonical(const Path&) const { return std::nullopt; }

IoResult<ByteStreamBox> Vfs::open_read_back(const Path& path) const { return open_read(path); }

IoResult<void> Vfs::create_link(const Path&, const Path&) const {
  return refused("the provider cannot create links");
}

// Syncing anyway is slower but keeps every promise of the unsynced form.
IoResult<void> Vfs::write_file_unsynced(const Path& path, const WriteContent& content) const {
  return write_file(path, content);
}

IoResult<void> Vfs::write_new_file(const Path&, const WriteContent&, bool) const {
  return refused("the provider cannot create new files");
}

IoResult<bool> Vfs::copy_new_file(const Path&, const Path&, const CopyProgress&, bool) const {
  return refused("the provider cannot create new files");
}

// Success, not a refusal, so that callers can sync after each change without asking what the
// provider supports.
IoResult<void> Vfs::sync_folder(const Path&) const { return {}; }

IoResult<void> Vfs::rename_noreplace(const Path&, const Path&) const {
  return refused("the provider cannot rename without replacing");
}

IoResult<void> Vfs::create_dir(const Path&) const { return refused("the provider cannot create folders"); }

// The routine writes nothing, which leaves an empty file. A provider that defines write_new_file
// therefore gets this too; otherwise its refusal comes back.
IoResult<void> Vfs::create_file(const Path& path) const {
  return write_new_file(path, [](ByteWriter&) -> IoResult<void> { return {}; }, true);
}

IoResult<void> Vfs::remove_dir(const Path&) const { return refused("the provider cannot remove folders"); }

IoResult<void> Vfs::copy_file_preserving(const Path&, const Path&) const {
  return refused("the provider cannot copy files");
}

IoResult<bool> Vfs::copy_file_watched(const Path&, const Path&, const CopyProgress&) const {
  return refused("the provider has no watched copy");
}

IoResult<void> Vfs::clone_file(const Path&, const Path&) const { return refused("the provider cannot clone files"); }

IoResult<void> Vfs::set_modified(const Path&, SystemTime) const {
  return refused("the provider cannot set modification times");
}

IoResult<void> Vfs::copy_permissions(const Path&, const Path&) const { return {}; }

std::optional<VolumeId> Vfs::volume(const Path&) const { return std::nullopt; }

IoResult<void> Vfs::trash(const Path&) const { return refused("the provider has no Trash"); }

IoResult<std::optional<Path>> Vfs::trash_to(const Path&) const { return refused("the provider has no Trash"); }

std::optional<TrashedPlaces> Vfs::trashed_since(std::span<const Path>, SystemTime) const { return std::nullopt; }

// A plain rename, so what happens when something already exists at the former place is decided by
// the provider's rename.
IoResult<void> Vfs::untrash(const Path& trashed, const Path& former) const { return rename(trashed, former); }

std::optional<uint64_t> Vfs::free_space(const Path&) const { return std::nullopt; }

IoResult<std::unique_ptr<FolderHandle>> Vfs::open_folder(const Path&) const {
  return base::io_error(base::IoErrorKind::Unsupported, "the provider cannot open folders");
}

}  // namespace quibra::core::vfs

namespace quibra::core::vfs::zip {

// Gives "a/b" for "/a//./b/", and "" for both "/" and an empty path.
base::IoResult<std::string> key_of(const std::filesystem::path& path) {
  // Split by hand: walking the path's components costs an object each, and
  // keys are made for every entry listed.
  const std::string& text = path.native();
  std::string key;
  key.reserve(text.size());
  // Without a further slash the name runs to the end and start becomes size + 1, which ends the
  // loop. An empty text still gets one round, with an empty name.
  for (size_t start = 0; start <= text.size();) {
    size_t slash = text.find('/', start);
    if (slash == std::string::npos) slash = text.size();
    std::string_view name(text.data() + start, slash - start);
    start = slash + 1;
    // Root, "." and the empty name a trailing separator leaves add nothing.
    if (name.empty() || name == ".") continue;
    // Refused rather than resolved, so a key cannot climb out of the folder it was built from.
    if (name == "..")
      return base::io_error(base::IoErrorKind::InvalidInput, "archive paths cannot contain `..`: " + lossy_text(text));
    // The separator goes before each name but the first, so none leads or trails.
    if (!key.empty()) key += '/';
    key += lossy_text(name);
  }
  return key;
}

}  // namespace quibra::core::vfs::zip

size_t std::hash<quibra::core::vfs::FileIdentity>::operator()(
    const quibra::core::vfs::FileIdentity& id) const noexcept {
  using quibra::core::vfs::FileIdentity;
  // Starting from the alternative's index lets an inode and an object differ from the outset.
  size_t h = id.value.index();
  // Each step depends on the hash so far, so order matters: device 1 with inode 2 is mixed
  // differently from device 2 with inode 1.
  auto mix = [&h](uint64_t v) { h ^= std::hash<uint64_t>{}(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  if (auto* i = std::get_if<FileIdentity::Inode>(&id.value)) {
    mix(i->device);
    mix(i->inode);
  } else {
    // Takes in the same bytes that equality compares, so equal identities hash alike.
    for (uint8_t b : std::get<FileIdentity::Object>(id.value).prefix) mix(b);
  }
  return h;
}
