/*
 * Forwards provider calls to one LocalFs member and changes a few of them according to public
 * fields that a test sets. Each call reads those fields afresh and runs its hook on the calling
 * thread, before or during the forwarded work, so a hook can alter the disk at an exact point of
 * the copy. Apart from the atomic counter the fields have no locking, so they need to be set
 * before a job starts using the provider. First-bytes hooks work by wrapping the writer or the
 * progress callback, and a corrupted read-back by wrapping the stream.
 */
#pragma once
// The local disk for copy tests, with hooks at the points a copy run passes:
// before a rename into place, after the first bytes of a file, on a read-back,
// and a switch that makes it take whole-file writes only.
#include <atomic>
#include <functional>
#include <mutex>

#include "core/vfs/local_fs.h"

namespace quibra::core::testing {

class HookFs final : public vfs::Vfs {
 public:
  using Path = vfs::Path;
  explicit HookFs(bool follow_links = false) : local_(follow_links) {}

  // Called with (from, to) before a rename or no-replace rename.
  std::function<void(const Path&, const Path&)> before_rename;
  // Called with the path of each new file before it is created.
  std::function<void(const Path&)> before_create;
  // Called once per file written, after its first bytes.
  std::function<void(const Path&)> after_first_bytes;
  // A read-back flips the first byte it returns.
  bool flip_read_back = false;
  // Only whole-file writes: no folders, part files or renames.
  bool whole_writes_only = false;
  // No volumes: a copy goes through the generic read and write.
  bool no_volumes = false;
  // Counts calls to write_file_unsynced alone; write_file leaves it as it is. It is mutable
  // because the provider's methods are const, and atomic so that calls from several threads are
  // all counted.
  mutable std::atomic<int> whole_writes{0};
  // May change a folder's listing, as a provider with odd names would.
  std::function<void(const Path&, std::vector<base::IoResult<vfs::VfsEntry>>&)> on_listing;

  std::string debug_text() const override { return "HookFs"; }
  // Starts from the local disk's abilities and overwrites content_edits_only either way, so what
  // is announced agrees with the calls that whole_writes_only makes fail.
  vfs::VfsCaps caps() const override {
    auto c = local_.caps();
    c.content_edits_only = whole_writes_only;
    return c;
  }
  base::IoResult<vfs::VfsMetadata> metadata(const Path& p) const override { return local_.metadata(p); }
  base::IoResult<vfs::VfsMetadata> entry_metadata(const Path& p) const override { return local_.entry_metadata(p); }
  // The hook gets the listing itself, so it can add, drop or rename entries before the caller sees
  // them. A listing that failed is returned without calling it.
  base::IoResult<std::vector<base::IoResult<vfs::VfsEntry>>> read_dir(const Path& p) const override {
    auto r = local_.read_dir(p);
    if (r && on_listing) on_listing(p, *r);
    return r;
  }
  base::IoResult<content::FileContentReadonly> open_content(const Path& p) const override {
    return local_.open_content(p);
  }
  std::optional<Path> canonical(const Path& p) const override { return local_.canonical(p); }
  base::IoResult<vfs::ByteStreamBox> open_read(const Path& p) const override { return local_.open_read(p); }
  // open_read stays unwrapped, so flip_read_back leaves ordinary reads alone and spoils just the
  // bytes read through this call. An open error is passed on as it is.
  base::IoResult<vfs::ByteStreamBox> open_read_back(const Path& p) const override {
    auto s = local_.open_read_back(p);
    if (!s || !flip_read_back) return s;
    return std::make_unique<Flipping>(std::move(*s));
  }
  base::IoResult<Path> read_link(const Path& p) const override { return local_.read_link(p); }
  base::IoResult<void> create_link(const Path& l, const Path& t) const override { return local_.create_link(l, t); }
  vfs::WatchGuardBox watch(const Path&, SideId, const FsEventSender&) const override { return nullptr; }
  vfs::WatchGuardBox watch_folder(const Path&, SideId, const FsEventSender&) const override { return nullptr; }
  base::IoResult<void> write_file(const Path& p, const vfs::WriteContent& c) const override {
    return local_.write_file(p, c);
  }
  // Counted before the write is tried, so a failed write counts as well.
  base::IoResult<void> write_file_unsynced(const Path& p, const vfs::WriteContent& c) const override {
    ++whole_writes;
    return local_.write_file_unsynced(p, c);
  }
  // The refusal comes first, so before_create does not run for a file that will not be made. The
  // content callback then writes through a Hooked around the real writer; content that never calls
  // write never triggers after_first_bytes.
  base::IoResult<void> write_new_file(const Path& p, const vfs::WriteContent& c, bool sync) const override {
    if (whole_writes_only) return refuse();
    if (before_create) before_create(p);
    return local_.write_new_file(p, [&](vfs::ByteWriter& out) -> base::IoResult<void> {
      Hooked hooked(out, [&] { first_bytes(p); });
      return c(hooked);
    }, sync);
  }
  base::IoResult<bool> copy_new_file(const Path& a, const Path& b, const vfs::CopyProgress& progress,
                                     bool sync) const override {
    // refuse() yields a result without a value, while this method returns one holding a bool, so
    // the error is taken out and wrapped again.
    if (whole_writes_only) return std::unexpected(refuse().error());
    if (before_create) before_create(b);
    bool first = true;
    // There is no writer to wrap here, so the first progress call stands for the first bytes. The
    // hook runs before that call is passed on, so it has already run even if progress then answers
    // that the copy should stop. With three progress calls, the hook runs once and progress three
    // times.
    return local_.copy_new_file(a, b, [&](uint64_t n) {
      if (first) {
        first = false;
        first_bytes(b);
      }
      return progress(n);
    }, sync);
  }
  base::IoResult<void> sync_folder(const Path& p) const override { return local_.sync_folder(p); }
  base::IoResult<void> copy_file(const Path& a, const Path& b) const override { return local_.copy_file(a, b); }
  base::IoResult<void> remove_file(const Path& p) const override { return local_.remove_file(p); }
  // The hook runs while both names are still untouched, so a test can put a file at the target or
  // change the source just before the rename. It returns nothing and so cannot cancel the rename
  // itself.
  base::IoResult<void> rename(const Path& a, const Path& b) const override {
    if (whole_writes_only) return refuse();
    if (before_rename) before_rename(a, b);
    return local_.rename(a, b);
  }
  // Shares before_rename with the replacing form. A hook that creates the target here makes the
  // rename meet an existing name.
  base::IoResult<void> rename_noreplace(const Path& a, const Path& b) const override {
    if (whole_writes_only) return refuse();
    if (before_rename) before_rename(a, b);
    return local_.rename_noreplace(a, b);
  }
  base::IoResult<void> create_dir(const Path& p) const override {
    if (whole_writes_only) return refuse();
    return local_.create_dir(p);
  }
  base::IoResult<void> remove_dir(const Path& p) const override { return local_.remove_dir(p); }
  base::IoResult<void> clone_file(const Path& a, const Path& b) const override { return local_.clone_file(a, b); }
  base::IoResult<void> set_modified(const Path& p, vfs::SystemTime t) const override {
    return local_.set_modified(p, t);
  }
  base::IoResult<void> copy_permissions(const Path& a, const Path& b) const override {
    return local_.copy_permissions(a, b);
  }
  std::optional<vfs::VolumeId> volume(const Path& p) const override {
    if (no_volumes) return std::nullopt;
    return local_.volume(p);
  }
  base::IoResult<std::unique_ptr<vfs::FolderHandle>> open_folder(const Path& p) const override {
    return local_.open_folder(p);
  }
  base::IoResult<std::optional<Path>> trash_to(const Path& p) const override { return local_.trash_to(p); }

 private:
  // The one error for every call that whole_writes_only turns off: new files, copies to new files,
  // both renames and folder creation.
  static base::IoResult<void> refuse() {
    return base::io_error(base::IoErrorKind::Unsupported, "whole-file writes only");
  }
  // Calling an empty std::function throws, so an unset hook is skipped here.
  void first_bytes(const Path& p) const {
    if (after_first_bytes) after_first_bytes(p);
  }
  // Keeps only a reference to the real writer, which must outlive it.
  class Hooked final : public vfs::ByteWriter {
   public:
    Hooked(vfs::ByteWriter& out, std::function<void()> hook) : out_(out), hook_(std::move(hook)) {}
    base::IoResult<void> write(std::span<const std::byte> bytes) override {
      auto r = out_.write(bytes);
      // The hook is emptied before it is called, so it runs once however many writes follow, even
      // if it leads to another write. It runs after the bytes were handed on, and the write's own
      // result is returned either way.
      if (hook_) std::exchange(hook_, nullptr)();
      return r;
    }
    using vfs::ByteWriter::write;

   private:
    vfs::ByteWriter& out_;
    std::function<void()> hook_;
  };
  class Flipping final : public vfs::ByteStream {
   public:
    explicit Flipping(vfs::ByteStreamBox inner) : inner_(std::move(inner)) {}
    base::IoResult<size_t> read(std::span<std::byte> buf) override {
      auto n = inner_->read(buf);
      // A failed or empty read leaves nothing to flip and keeps the flip for the next read.
      // Flipping the lowest bit turns 0x41 into 0x40 and leaves the length alone, so a size check
      // cannot notice it. An empty file comes back unchanged.
      if (n && *n > 0 && !flipped_) {
        buf[0] ^= std::byte{1};
        flipped_ = true;
      }
      return n;
    }

   private:
    vfs::ByteStreamBox inner_;
    bool flipped_ = false;
  };

  vfs::LocalFs local_;
};

}  // namespace quibra::core::testing
