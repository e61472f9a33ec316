/*
 * Builds a ZIP archive in memory and returns its bytes as a string. Each added member appends a
 * local header and its data at once and leaves a record behind; finishing writes the central
 * directory from those records and then the end record. Because the directory comes from the
 * records alone, a repeated record can give the same data a second name. Sizes and offsets are
 * 32-bit and counts 16-bit, with no ZIP64 records, so archives must stay within those limits.
 */
#pragma once
// ZIP archives written byte by byte for tests, so that a test can make any
// archive a hostile tool could: odd names, lying sizes, shared data.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quibra::core::testing {

struct ZipItem {
  std::string name;
  std::string data;
  bool deflate = false;
  uint32_t unix_mode = 0;  // 0: none recorded; 0120777 for a link
};

inline std::string raw_deflate(std::string_view data) {
  z_stream z{};
  // Negative window bits give a bare deflate stream without the zlib header and checksum, which is
  // what a ZIP member holds.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // With room for the worst case, a single call with Z_FINISH completes the stream; the string is
  // then cut to the length produced.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

class ZipWriter {
 public:
  // Adds a member with its own local header and data; gives its index.
  size_t add(const ZipItem& item) {
    std::string stored = item.deflate ? raw_deflate(item.data) : item.data;
    // The checksum covers the data before compression, as ZIP requires.
    uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(item.data.data()),
                                               static_cast<uInt>(item.data.size())));
    // The offset is taken before anything is appended, so it points at this member's local header.
    Record r{item.name, static_cast<uint32_t>(bytes_.size()), crc, static_cast<uint32_t>(stored.size()),
             static_cast<uint32_t>(item.data.size()), static_cast<uint16_t>(item.deflate ? 8 : 0), item.unix_mode};
    put32(bytes_, 0x04034b50);
    put16(bytes_, 20);
    // Flag bit 11 marks the name as UTF-8; the central record must carry the same flag.
    put16(bytes_, 0x800);
    put16(bytes_, r.method);
    put16(bytes_, 0);
    // The DOS date 1980-01-01, fixed so that the same items give the same bytes.
    put16(bytes_, 0x21);
    put32(bytes_, r.crc);
    put32(bytes_, r.compressed);
    put32(bytes_, r.size);
    put16(bytes_, static_cast<uint16_t>(r.name.size()));
    put16(bytes_, 0);
    bytes_ += r.name;
    bytes_ += stored;
    records_.push_back(r);
    return records_.size() - 1;
  }
  // One more central-directory record for the data of member `index`.
  void repeat(size_t index, std::string name) {
    // Offset, checksum and sizes are copied, and the local header keeps the first name. The index
    // is not checked and must come from an earlier add.
    Record r = records_[index];
    r.name = std::move(name);
    records_.push_back(r);
  }
  std::string finish() const {
    std::string out = bytes_;
    uint32_t cd_start = static_cast<uint32_t>(out.size());
    for (const Record& r : records_) {
      put32(out, 0x02014b50);
      // The high byte 3 names Unix as the maker, which tells readers to take the mode from the
      // upper half of the external attributes: 0120777 is stored there as 0xA1FF0000.
      put16(out, r.unix_mode != 0 ? 0x031E : 20);
      put16(out, 20);
      put16(out, 0x800);
      put16(out, r.method);
      put16(out, 0);
      put16(out, 0x21);
      put32(out, r.crc);
      put32(out, r.compressed);
      put32(out, r.size);
      put16(out, static_cast<uint16_t>(r.name.size()));
      put16(out, 0);
      put16(out, 0);
      put16(out, 0);
      put16(out, 0);
      put32(out, r.unix_mode << 16);
      put32(out, r.offset);
      out += r.name;
    }
    // Measured before the end record is appended, which is not part of the directory.
    uint32_t cd_size = static_cast<uint32_t>(out.size()) - cd_start;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint16_t>(records_.size()));
    put16(out, static_cast<uint16_t>(records_.size()));
    put32(out, cd_size);
    put32(out, cd_start);
    put16(out, 0);
    return out;
  }

 private:
  struct Record {
    std::string name;
    uint32_t offset, crc, compressed, size;
    uint16_t method;
    uint32_t unix_mode;
  };
  static void put16(std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
  }
  // Low half first, as ZIP is little-endian: 0x04034b50 becomes the bytes 50 4b 03 04.
  static void put32(std::string& s, uint32_t v) {
    put16(s, static_cast<uint16_t>(v & 0xFFFF));
    put16(s, static_cast<uint16_t>(v >> 16));
  }
  std::string bytes_;
  std::vector<Record> records_;
};

inline std::string make_zip(const std::vector<ZipItem>& items) {
  ZipWriter w;
  for (const auto& i : items) w.add(i);
  return w.finish();
}

}  // namespace quibra::core::testing
