#include "core/compare/outrider_reads.h"

#include <fmt/format.h>

#include <memory>
#include <span>

#include "base/hash.h"
#include "base/utf8.h"
#include "core/compare/rechunk.h"

namespace quibra::core::outrider {
namespace {

constexpr ChunkParams kSmallChunks{256, 512, 2048};
constexpr ChunkParams kLargeChunks{4096, 8192, 32768};
// Large refills keep the chunker's moves of its unfinished chunk rare.
constexpr std::size_t kStreamRefill = 262144;

std::string failed(const vfs::Path& path, std::string_view why) {
  return fmt::format("outrider failed to read {}: {}", path.string(), why);
}

std::uint32_t clamp32(std::size_t n) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

struct Reader {
  vfs::ByteStream& stream;
  std::uint64_t limit;  // never more than this many bytes
  std::uint64_t done = 0;

  // Reads into `into`; 0 at the end. A file longer than the limit is an error.
  base::IoResult<std::size_t> next(std::span<char> into) {
    const std::uint64_t room = limit - done;
    // One byte past the limit tells a file that grew from one that ended.
    const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), room + 1));
    auto got = stream.read(std::as_writable_bytes(into.first(ask)));
    if (!got) return std::unexpected(got.error());
    if (*got > room) return base::io_error(base::IoErrorKind::InvalidData, "file grew since it was scanned");
    done += *got;
    return *got;
  }
};

// One buffer for the whole contents of a batch's files, one after the other:
// each file is read straight into it, and it is allocated once, not per file.
class WholeBuffer {
 public:
  std::span<char> at_least(std::size_t n) {
    if (n > size_) {
      size_ = std::max(n, size_ * 2);
      bytes_ = std::make_unique_for_overwrite<char[]>(size_);
    }
    return {bytes_.get(), n};
  }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
};

// Element hashes of pieces collected first: hashed in one call, they can
// share the vector lanes.
class PieceHashes {
 public:
  void add(std::string_view piece, std::uint32_t length) {
    pieces_.push_back(piece);
    lengths_.push_back(length);
  }
  // Hashes what was added into `out`; the pieces may go away after.
  void flush(std::vector<std::pair<std::uint64_t, std::uint32_t>>& out) {
    hashes_.resize(pieces_.size());
    base::element_hashes(pieces_, hashes_);
    for (std::size_t i = 0; i < pieces_.size(); ++i) out.emplace_back(hashes_[i], lengths_[i]);
    pieces_.clear();
    lengths_.clear();
  }

 private:
  std::vector<std::string_view> pieces_;
  std::vector<std::uint32_t> lengths_;
  std::vector<std::uint64_t> hashes_;
};

}  // namespace

Elements content_elements(std::string_view content, bool text) {
  PieceHashes pieces;
  if (text) {
    std::string_view rest = content;
    if (rest.ends_with('\n')) rest.remove_suffix(1);
    while (true) {
      const auto nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      if (line.ends_with('\r')) line.remove_suffix(1);
      pieces.add(line, clamp32(line.size() + 1));
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  } else {
    for (const auto& [off, len] : rechunk::cdc_boundaries(content, kSmallChunks)) {
      pieces.add(content.substr(off, len), clamp32(len));
    }
  }
  std::vector<std::pair<std::uint64_t, std::uint32_t>> hashes;
  pieces.flush(hashes);
  return Elements::from_hashes(std::move(hashes), text);
}

FileReadsOutcome compute_file_reads(const FileReadsInput& input, const base::CancellationToken& cancel) {
  FileReadsOutcome out;
  out.swapped = input.swapped;
  for (const auto& r : input.files) out.files.emplace_back(r.side, r.file);
  WholeBuffer whole;
  std::uint64_t budget = input.read_budget;

  for (const auto& req : input.files) {
    if (cancel.is_cancelled()) break;
    if (req.size > budget) break;
    budget -= req.size;
    FileRead read{req.side, req.file, {}, {}, {}, {}};
    const std::string name = base::to_valid_utf8(req.path.filename().string());
    const auto& provider = input.vfs[req.side];
    auto opened = provider ? provider->open_read(req.path)
                           : base::io_error(base::IoErrorKind::Other, "no file provider");
    if (!opened) {
      read.message = failed(req.path, opened.error().message);
      out.reads.push_back(std::move(read));
      continue;
    }
    Reader reader{**opened, req.size};
    base::Blake3Hasher hasher;
    const bool hashing = !req.digest.has_value();
    bool cancelled = false;

    if (req.size <= kWholeReadLimit) {
      // Room for one byte more than recorded, so that a file that grew shows.
      const std::span<char> buffer = whole.at_least(static_cast<std::size_t>(req.size) + 1);
      std::optional<std::string> error;
      while (true) {
        auto got = reader.next(buffer.subspan(static_cast<std::size_t>(reader.done)));
        if (!got) {
          error = got.error().message;
          break;
        }
        if (cancel.is_cancelled()) {
          cancelled = true;
          break;
        }
        if (*got == 0) break;
      }
      if (cancelled) break;
      if (error) {
        read.message = failed(req.path, *error);
        out.reads.push_back(std::move(read));
        continue;
      }
      const std::string_view content(buffer.data(), static_cast<std::size_t>(reader.done));
      if (hashing) hasher.update(content);
      auto analysis = vanguard::analyze_content(content, name);
      read.elements = std::make_shared<const Elements>(content_elements(content, analysis.is_text));
      read.analysis = std::move(analysis);
    } else {
      std::string head;
      std::vector<std::pair<std::uint64_t, std::uint32_t>> hashes;
      // The chunks of one refill stay in the chunker's buffer until the next.
      PieceHashes chunks;
      rechunk::StreamChunker chunker(kLargeChunks, [&](std::string_view chunk, std::uint64_t) {
        if (hashing) hasher.update(chunk);
        if (head.size() < vanguard::kHeadSize) head.append(chunk.substr(0, vanguard::kHeadSize - head.size()));
        chunks.add(chunk, clamp32(chunk.size()));
      });
      std::optional<std::string> error;
      while (true) {
        auto got = reader.next(chunker.room(kStreamRefill));
        if (!got) {
          error = fmt::format("I/O error: {}", got.error().message);
          break;
        }
        if (cancel.is_cancelled()) {
          cancelled = true;
          break;
        }
        if (*got == 0) break;
        chunker.commit(*got);
        chunks.flush(hashes);
      }
      if (cancelled || cancel.is_cancelled()) break;
      if (error) {
        read.message = failed(req.path, *error);
        out.reads.push_back(std::move(read));
        continue;
      }
      chunker.finish();
      chunks.flush(hashes);
      auto analysis = vanguard::analyze_content(head, name);
      read.elements = std::make_shared<const Elements>(Elements::from_hashes(std::move(hashes), analysis.is_text));
      read.analysis = std::move(analysis);
    }
    read.digest = hashing ? hasher.finalize() : *req.digest;
    out.reads.push_back(std::move(read));
  }
  return out;
}

}  // namespace quibra::core::outrider
