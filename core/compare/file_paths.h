#pragma once
// Where each file of a scanned side is, by FileId: its folder and its name,
// the full path built when asked for. A std::filesystem::path per file, with
// its components, took a large side more memory than all its records.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/compare/path_table.h"
#include "core/vfs/vfs.h"

namespace quibra::core::scan {

class FilePaths {
 public:
  FilePaths() = default;
  // Folder 0 is `root`.
  explicit FilePaths(const vfs::Path& root);

  size_t size() const { return files_.size(); }
  bool empty() const { return files_.empty(); }
  size_t folders() const { return folders_.size(); }

  // File `file`'s provider path.
  vfs::Path operator[](size_t file) const;
  vfs::Path folder_path(uint32_t folder) const;
  // Every file's path in FileId order.
  PathTable table() const;
  std::vector<vfs::Path> all() const;

  // The next folder: the entry `folder` of `parent`. Returns its index.
  uint32_t add_folder(uint32_t parent, const vfs::VfsEntry& folder);
  // The next file: the entry `file` of folder `folder`.
  void add_file(uint32_t folder, const vfs::VfsEntry& file);

  // What an entry takes of the names' store.
  static size_t bytes_of(const vfs::VfsEntry& entry);
  // Room for `files` more files taking `bytes` of the store; returns where
  // the first one's bytes go. Each is then put in place by place(), side by
  // side on several threads, at its offset from there.
  size_t extend(size_t files, size_t bytes);
  void place(size_t file, uint32_t folder, size_t at, const vfs::VfsEntry& entry);

  // `name` after `folder`'s path, as a listing names its entries.
  static void join(std::string& folder, std::string_view name);

 private:
  static constexpr uint32_t kWhole = ~uint32_t{0};
  struct Item {
    uint64_t at = 0;  // in names_
    uint32_t size = 0;
    uint32_t folder = kWhole;  // the parent; kWhole: the bytes are the whole path
  };
  std::string_view text(const Item& item) const { return std::string_view(names_).substr(item.at, item.size); }
  void folder_text(uint32_t folder, std::string& out) const;
  std::string file_text(size_t file) const;
  Item append(uint32_t folder, std::string_view bytes);

  std::string names_;
  std::vector<Item> folders_;
  std::vector<Item> files_;
};

}  // namespace quibra::core::scan
