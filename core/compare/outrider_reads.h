#pragma once
// The reads of move detection: each chosen file is read once into its digest,
// its content analysis and its similarity elements.
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/cancel.h"
#include "core/compare/model.h"
#include "core/compare/outrider.h"
#include "core/compare/vanguard.h"
#include "core/vfs/vfs.h"

namespace quibra::core::outrider {

struct FileReadRequest {
  std::uint8_t side = 0;
  model::FileId file;
  vfs::Path path;
  std::uint64_t size = 0;  // as the scan recorded it
  // The digest the scan already took, given back without hashing again.
  std::optional<model::Digest> digest;
};

struct FileReadsInput {
  std::vector<FileReadRequest> files;
  std::array<std::shared_ptr<const vfs::Vfs>, 2> vfs;
  bool swapped = false;
  // Bytes this batch may read in all; a file that does not fit is left for later.
  std::uint64_t read_budget = std::numeric_limits<std::uint64_t>::max();
};

struct FileRead {
  std::uint8_t side = 0;
  model::FileId file;
  std::optional<model::Digest> digest;
  std::optional<vanguard::FileAnalysis> analysis;
  std::shared_ptr<const Elements> elements;
  std::optional<std::string> message;  // set exactly when the read failed
};

struct FileReadsOutcome {
  std::vector<FileRead> reads;
  std::vector<std::pair<std::uint8_t, model::FileId>> files;
  bool swapped = false;
};

inline constexpr std::uint64_t kWholeReadLimit = 1'048'576;

FileReadsOutcome compute_file_reads(const FileReadsInput& input, const base::CancellationToken& cancel);

// The elements of a content held whole: lines for text, small chunks otherwise.
Elements content_elements(std::string_view content, bool text);

}  // namespace quibra::core::outrider
