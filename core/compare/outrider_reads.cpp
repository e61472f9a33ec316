#include "core/compare/outrider_reads.h"

#include <fmt/format.h>

#include "base/hash.h"
#include "base/utf8.h"
#include "core/compare/rechunk.h"

namespace quibra::core::outrider {
namespace {

constexpr ChunkParams kSmallChunks{256, 512, 2048};
constexpr ChunkParams kLargeChunks{4096, 8192, 32768};
constexpr std::size_t kReadBuffer = 65536;
constexpr std::size_t kStreamRefill = 32768;

std::string failed(const vfs::Path& path, std::string_view why) {
  return fmt::format("outrider failed to read {}: {}", path.string(), why);
}

std::uint32_t clamp32(std::size_t n) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

struct Reader {
  vfs::ByteStream& stream;
  std::span<std::byte> buffer;
  std::uint64_t limit;  // never more than this many bytes
  std::uint64_t done = 0;

  // Next piece, empty at the end; a file longer than the limit is an error.
  base::IoResult<std::string_view> next(std::size_t want) {
    const std::uint64_t room = limit - done;
    // One byte past the limit tells a file that grew from one that ended.
    const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>({want, buffer.size(), room + 1}));
    auto got = stream.read(buffer.first(ask));
    if (!got) return std::unexpected(got.error());
    if (*got > room) return base::io_error(base::IoErrorKind::InvalidData, "file grew since it was scanned");
    done += *got;
    return std::string_view(reinterpret_cast<const char*>(buffer.data()), *got);
  }
};

}  // namespace

Elements content_elements(std::string_view content, bool text) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> hashes;
  if (text) {
    std::string_view rest = content;
    if (rest.ends_with('\n')) rest.remove_suffix(1);
    while (true) {
      const auto nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      if (line.ends_with('\r')) line.remove_suffix(1);
      hashes.emplace_back(base::element_hash(line), clamp32(line.size() + 1));
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  } else {
    for (const auto& [off, len] : rechunk::cdc_boundaries(content, kSmallChunks)) {
      hashes.emplace_back(base::element_hash(content.substr(off, len)), clamp32(len));
    }
  }
  return Elements::from_hashes(std::move(hashes), text);
}

FileReadsOutcome compute_file_reads(const FileReadsInput& input, const base::CancellationToken& cancel) {
  FileReadsOutcome out;
  out.swapped = input.swapped;
  for (const auto& r : input.files) out.files.emplace_back(r.side, r.file);
  std::vector<std::byte> buffer(kReadBuffer);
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
    Reader reader{**opened, buffer, req.size};
    base::Blake3Hasher hasher;
    const bool hashing = !req.digest.has_value();
    bool cancelled = false;

    if (req.size <= kWholeReadLimit) {
      std::string content;
      content.reserve(req.size);
      std::optional<std::string> error;
      while (true) {
        auto piece = reader.next(kReadBuffer);
        if (!piece) {
          error = piece.error().message;
          break;
        }
        if (cancel.is_cancelled()) {
          cancelled = true;
          break;
        }
        if (piece->empty()) break;
        content.append(*piece);
      }
      if (cancelled) break;
      if (error) {
        read.message = failed(req.path, *error);
        out.reads.push_back(std::move(read));
        continue;
      }
      if (hashing) hasher.update(content);
      auto analysis = vanguard::analyze_content(content, name);
      read.elements = std::make_shared<const Elements>(content_elements(content, analysis.is_text));
      read.analysis = std::move(analysis);
    } else {
      std::string head;
      std::vector<std::pair<std::uint64_t, std::uint32_t>> hashes;
      rechunk::StreamChunker chunker(kLargeChunks, [&](std::string_view chunk, std::uint64_t) {
        if (hashing) hasher.update(chunk);
        if (head.size() < vanguard::kHeadSize) head.append(chunk.substr(0, vanguard::kHeadSize - head.size()));
        hashes.emplace_back(base::element_hash(chunk), clamp32(chunk.size()));
      });
      std::optional<std::string> error;
      while (true) {
        auto piece = reader.next(kStreamRefill);
        if (!piece) {
          error = fmt::format("I/O error: {}", piece.error().message);
          break;
        }
        if (cancel.is_cancelled()) {
          cancelled = true;
          break;
        }
        if (piece->empty()) break;
        chunker.push(*piece);
      }
      if (cancelled || cancel.is_cancelled()) break;
      if (error) {
        read.message = failed(req.path, *error);
        out.reads.push_back(std::move(read));
        continue;
      }
      chunker.finish();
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
