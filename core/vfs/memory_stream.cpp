#include "core/vfs/memory_stream.h"

#include <algorithm>
#include <cstring>

namespace quibra::core::vfs {

namespace {

class MemoryStream final : public ByteStream {
 public:
  explicit MemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}
  base::IoResult<size_t> read(std::span<std::byte> buf) override {
    size_t n = std::min(buf.size(), bytes_.size() - pos_);
    std::memcpy(buf.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

}  // namespace

ByteStreamBox memory_stream(std::string bytes) { return std::make_unique<MemoryStream>(std::move(bytes)); }

}  // namespace quibra::core::vfs
