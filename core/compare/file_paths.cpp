/*
 * Keeps the paths of a scanned side as slices of one byte string: an item holds an offset, a
 * length and the index of its parent folder, and a full path is put together by walking up the
 * parents. Folders go in parents first, since a child refers to its parent by index. Files come
 * one by one through add_file, or in bulk, where extend makes the room and place fills it. Single
 * lookups rebuild one path; table() measures all of them before it copies any.
 */
#include "core/compare/file_paths.h"

#include <algorithm>

#include "base/invariant.h"
#include "base/pool.h"
#include "core/vfs/path_text.h"

namespace quibra::core::scan {

// The root's text is kept whole, so every walk up the parents can end at folder 0.
FilePaths::FilePaths(const vfs::Path& root) { folders_.push_back(append(kWhole, root.native())); }

namespace {

// What the store keeps of an entry: its name, or its whole path where the
// walk gave one.
std::string_view stored_bytes(const vfs::VfsEntry& entry) {
  return entry.path.empty() ? std::string_view(entry.name) : std::string_view(entry.path.native());
}

}  // namespace

void FilePaths::join(std::string& folder, std::string_view name) { vfs::append_name(folder, name); }

FilePaths::Item FilePaths::append(uint32_t folder, std::string_view bytes) {
  // The offset is taken before the bytes go in, and stays right when the string reallocates.
  Item item{.at = names_.size(), .size = static_cast<uint32_t>(bytes.size()), .folder = folder};
  names_ += bytes;
  return item;
}

size_t FilePaths::bytes_of(const vfs::VfsEntry& entry) { return stored_bytes(entry).size(); }

uint32_t FilePaths::add_folder(uint32_t parent, const vfs::VfsEntry& folder) {
  QUIBRA_INVARIANT(parent < folders_.size(), "a folder's parent is added before it");
  // Its own path is rebuilt from its parent's: only files listed without
  // paths are found through their folders, and those folders came so too.
  if (folder.path.empty())
    folders_.push_back(append(parent, folder.name));
  else
    folders_.push_back(append(parent, folder.path.filename().native()));
  return static_cast<uint32_t>(folders_.size() - 1);
}

void FilePaths::add_file(uint32_t folder, const vfs::VfsEntry& file) {
  files_.push_back(append(file.path.empty() ? folder : kWhole, stored_bytes(file)));
}

size_t FilePaths::extend(size_t files, size_t bytes) {
  const size_t at = names_.size();
  // Sized before the threads start: place() then writes only into bytes and items that exist, so
  // nothing moves under another thread. The new items stay empty until placed.
  names_.resize(at + bytes);
  files_.resize(files_.size() + files);
  return at;
}

void FilePaths::place(size_t file, uint32_t folder, size_t at, const vfs::VfsEntry& entry) {
  const bool whole = !entry.path.empty();
  const std::string_view bytes = stored_bytes(entry);
  QUIBRA_INVARIANT(file < files_.size() && at + bytes.size() <= names_.size(), "a placed file has its room");
  std::copy(bytes.begin(), bytes.end(), names_.begin() + static_cast<std::ptrdiff_t>(at));
  files_[file] = Item{.at = at, .size = static_cast<uint32_t>(bytes.size()), .folder = whole ? kWhole : folder};
}

void FilePaths::folder_text(uint32_t folder, std::string& out) const {
  QUIBRA_INVARIANT(folder < folders_.size(), "a folder of the side");
  // The walk goes upwards, so names are gathered backwards and joined in reverse: for folder "a/b"
  // of root "/r" the chain is b, a and the result "/r/a/b". Kept per thread to reuse its memory.
  thread_local std::vector<uint32_t> chain;
  chain.clear();
  while (folders_[folder].folder != kWhole) {
    chain.push_back(folder);
    folder = folders_[folder].folder;
  }
  out.assign(text(folders_[folder]));
  for (size_t i = chain.size(); i-- > 0;) join(out, text(folders_[chain[i]]));
}

std::string FilePaths::file_text(size_t file) const {
  QUIBRA_INVARIANT(file < files_.size(), "a file of the side");
  const Item& item = files_[file];
  if (item.folder == kWhole) return std::string(text(item));
  std::string out;
  folder_text(item.folder, out);
  join(out, text(item));
  return out;
}

vfs::Path FilePaths::operator[](size_t file) const { return vfs::Path(file_text(file)); }

vfs::Path FilePaths::folder_path(uint32_t folder) const {
  std::string out;
  folder_text(folder, out);
  return vfs::Path(std::move(out));
}

PathTable FilePaths::table() const {
  // Each folder's path once, parents before their folders.
  std::vector<std::string> folder_paths(folders_.size());
  // One pass is enough: a parent's index is lower than its child's, so its path is already built
  // here.
  for (size_t f = 0; f < folders_.size(); ++f) {
    const Item& item = folders_[f];
    if (item.folder == kWhole) {
      folder_paths[f].assign(text(item));
      continue;
    }
    folder_paths[f] = folder_paths[item.folder];
    join(folder_paths[f], text(item));
  }
  // Every path's room first, so that pieces fill the store side by side.
  PathTable out;
  out.spans_.resize(files_.size());
  uint64_t total = 0;
  for (size_t i = 0; i < files_.size(); ++i) {
    const Item& item = files_[i];
    uint64_t size = item.size;
    if (item.folder != kWhole) {
      const std::string& folder = folder_paths[item.folder];
      // Counts the separator join is to add: none after an empty folder or one ending in '/'.
      // Folder "/r" with "x" takes 2 + 1 + 1 = 4. The invariant below fails if this count and join
      // disagree.
      size += folder.size() + (!folder.empty() && folder.back() != '/' ? 1 : 0);
    }
    out.spans_[i].size = size;
    total += size;
  }
  char* at = total == 0 ? nullptr : out.room(total);
  for (PathTable::Span& span : out.spans_) {
    if (span.size == 0) continue;
    span.data = at;
    at += span.size;
  }
  constexpr size_t kPiece = 4096;
  // Rounded up, so 5000 files make two pieces, the second holding files 4096 to 4999. Each piece
  // writes only its own spans, which do not overlap, so the threads need no lock.
  base::Pool::shared().for_each((files_.size() + kPiece - 1) / kPiece, [&](size_t k) {
    std::string path;
    for (size_t i = k * kPiece; i < std::min(files_.size(), (k + 1) * kPiece); ++i) {
      const Item& item = files_[i];
      if (item.folder == kWhole) {
        path.assign(text(item));
      } else {
        path = folder_paths[item.folder];
        join(path, text(item));
      }
      const PathTable::Span& span = out.spans_[i];
      QUIBRA_INVARIANT(path.size() == span.size, "a path fills the room measured for it");
      std::copy(path.begin(), path.end(), span.data);
    }
  });
  return out;
}

std::vector<vfs::Path> FilePaths::all() const {
  const PathTable paths = table();
  std::vector<vfs::Path> out;
  out.reserve(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) out.push_back(paths[i]);
  return out;
}

}  // namespace quibra::core::scan
