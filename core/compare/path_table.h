#pragma once
// Paths by index, their bytes side by side in one store. A table of
// std::filesystem::path keeps each path's list of components beside its
// bytes, several times the bytes themselves on a large side.
#include <concepts>
#include <cstdint>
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
  const vfs::Path back() const { return (*this)[size() - 1]; }
  // Valid until the table next changes.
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
  void pop_back() { resize(size() - 1); }
  // New entries are empty paths.
  void resize(size_t n);
  void reserve(size_t entries, size_t bytes);
  void clear();

  // Bytes of the store that no entry reads (left by entries made longer).
  size_t dead_bytes() const { return dead_; }
  size_t store_bytes() const { return store_.size(); }

 private:
  friend class FilePaths;
  struct Span {
    uint64_t at = 0;
    uint64_t size = 0;
  };
  void compact();

  std::string store_;
  std::vector<Span> spans_;
  size_t dead_ = 0;
};

}  // namespace quibra::core::scan
