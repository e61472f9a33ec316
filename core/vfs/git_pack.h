#pragma once
// Object sizes straight from a repository's pack files: the pack index finds
// the object, its header gives the size, and a delta's size is the second
// number at the start of its data. No delta chain is followed and nothing is
// locked, so listings on many threads do not wait for each other. Anything
// unexpected (an object not in a pack, a damaged index) answers "unknown" and
// the caller asks the library instead.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace quibra::core::content {
class MappedFile;
}

namespace quibra::core::vfs::git {

class PackSizes {
 public:
  // The packs in `objects_dir`/pack as they are now; packs that cannot be
  // used are left out.
  explicit PackSizes(const std::filesystem::path& objects_dir);
  ~PackSizes();
  PackSizes(const PackSizes&) = delete;
  PackSizes& operator=(const PackSizes&) = delete;

  std::optional<uint64_t> size_of(const std::array<uint8_t, 20>& id) const;
  // The same for many objects at once, `out[i]` for `*ids[i]` (left as it is
  // when unknown): their searches run side by side, so that their cache
  // misses overlap instead of following one another.
  void sizes_of(std::span<const std::array<uint8_t, 20>* const> ids, std::span<std::optional<uint64_t>> out) const;
  size_t packs() const { return packs_.size(); }

 private:
  struct Pack {
    std::shared_ptr<const content::MappedFile> index;
    std::shared_ptr<const content::MappedFile> data;
    uint32_t objects = 0;
  };
  std::optional<uint64_t> size_in(const Pack& p, uint32_t at) const;
  std::vector<Pack> packs_;
};

}  // namespace quibra::core::vfs::git
