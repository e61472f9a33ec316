#pragma once
// Paths by index, their bytes side by side in blocks. A table of
// std::filesystem::path keeps each path's list of components beside its
// bytes, several times the bytes themselves on a large side.
//
// An entry's bytes stay where they are for the table's life, moves and swaps
// included: lookups may keep views of them as keys. Setting an entry again
// writes the new bytes after the others; the old ones stay, unread, until
// the table is cleared (a rename or a move on disk leaves its old path).
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/vfs/vfs.h"

namespace quibra::core::scan {

class PathTable {
 public:
  size_t size() const { return spans_.size(); }
  bool empty() const { return spans_.empty(); }

  // Entry `i`'s path, made when asked for. Const, so that an assignment to
  // it, meant for the table, does not compile.
  const vfs::Path operator[](size_t i) const { return vfs::Path(std::string(bytes(i))); }
  // Valid while the table is not cleared or destroyed.
  std::string_view bytes(size_t i) const;

  // Entry `i` becomes `bytes`; the table grows to hold it, with empty paths
  // before it.
  void set(size_t i, std::string_view bytes);
  template <class P>
    requires std::same_as<P, vfs::Path>
  void set(size_t i, const P& path) {
    set(i, std::string_view(path.native()));
  }
  void push_back(std::string_view bytes) { set(size(), bytes); }
  template <class P>
    requires std::same_as<P, vfs::Path>
  void push_back(const P& path) {
    push_back(std::string_view(path.native()));
  }
  void pop_back() { spans_.pop_back(); }
  void clear();

  // Bytes held in blocks, read or not.
  size_t store_bytes() const { return stored_; }

 private:
  friend class FilePaths;
  struct Span {
    char* data = nullptr;  // in blocks_
    uint64_t size = 0;
  };
  // Room for `bytes` more that never moves.
  char* room(size_t bytes);

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // in the last block
  size_t left_ = 0;       // bytes from free_ to the last block's end
  size_t stored_ = 0;
  std::vector<Span> spans_;
};

}  // namespace quibra::core::scan
