/*
 * Serves bytes held in memory as a forward-only stream: read copies from a cursor until nothing is
 * left, and both factories build the same class, the string one wrapping its text first.
 */
#include "core/vfs/memory_stream.h"

#include <algorithm>
#include <cstring>

namespace quibra::core::vfs {

namespace {

class MemoryStream final : public ByteStream {
 public:
  explicit MemoryStream(content::ContentBytes bytes) : bytes_(std::move(bytes)) {}
  base::IoResult<size_t> read(std::span<std::byte> buf) override {
    std::string_view b = bytes_.as_bytes();
    size_t n = std::min(buf.size(), b.size() - pos_);
    if (n == 0) return n;  // empty bytes have no data pointer
    std::memcpy(buf.data(), b.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  content::ContentBytes bytes_;
  // Never passes the size of the bytes, so the subtraction in read cannot wrap.
  size_t pos_ = 0;
};

}  // namespace

ByteStreamBox memory_stream(std::string bytes) {
  return std::make_unique<MemoryStream>(content::ContentBytes::buffer(std::move(bytes)));
}

ByteStreamBox memory_stream(content::ContentBytes bytes) { return std::make_unique<MemoryStream>(std::move(bytes)); }

}  // namespace quibra::core::vfs
