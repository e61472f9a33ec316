#pragma once
// The work-tree form of a blob the way `git checkout` writes it, from the
// path's attributes and the repository's settings: `ident` expansion, then
// end-of-line conversion, then the working-tree encoding. Filter drivers are
// never run.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/io_error.h"

namespace quibra::core::vfs::git {

struct AttrValue {
  enum class State : uint8_t { Unspecified, Set, Unset, Value };
  State state = State::Unspecified;
  std::string value;

  bool specified() const { return state != State::Unspecified; }
  bool is(std::string_view v) const { return state == State::Value && value == v; }
};

// In lookup order.
inline constexpr std::array<const char*, 6> kConvertAttributes = {
    "crlf", "ident", "filter", "eol", "text", "working-tree-encoding"};
using ConvertAttrs = std::array<AttrValue, 6>;

struct ConvertConfig {
  enum class AutoCrlf : uint8_t { False, True, Input };
  enum class Eol : uint8_t { Unset, Lf, Crlf };  // core.eol ("native" is LF here)
  AutoCrlf autocrlf = AutoCrlf::False;
  Eol eol = Eol::Unset;
};

// `blob_hex`: the blob's id for `ident`. The encoding failure (an unknown
// encoding or bytes that are not UTF-8) is an error with the encoding's name.
base::IoResult<std::string> to_worktree(std::string data, const ConvertAttrs& attrs, const ConvertConfig& config,
                                        std::string_view blob_hex);

}  // namespace quibra::core::vfs::git
