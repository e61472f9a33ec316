/*
 * Finds a free name for a copy that would otherwise land on something that must stay. in_the_way()
 * judges whether the existing entry blocks the copy; if so, free_copy_path() strips an old suffix
 * and tries numbered names until the provider reports nothing there. name_kept_both() does this
 * for a spec's items as a group, beside_name() for one entry at a time. Both remember promised
 * names in path sets, because the provider cannot reveal a name that is not yet written.
 */
#include "core/transfer/keep_both.h"

#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.h"

namespace quibra::core::transfer {

namespace fs = std::filesystem;
using base::IoErrorKind;
using base::IoResult;

namespace {

// Both parts are views into the caller's text, which must outlive them.
struct Split {
  std::string_view stem;
  std::string_view extension;  // with its dot
};

Split split(std::string_view name, bool folder, CopyNaming::Style style) {
  if (folder) return {name, {}};
  if (style == CopyNaming::ParenCopy) {
    // "backup.tar.gz" splits into "backup" and ".tar.gz". A match at position 0 would leave no
    // stem, so ".tar.gz" falls through to the last dot and gives ".tar" and ".gz".
    if (size_t at = name.rfind(".tar."); at != std::string_view::npos && at != 0)
      return {name.substr(0, at), name.substr(at)};
  }
  // A leading dot starts no extension: ".profile" is all stem.
  if (size_t at = name.rfind('.'); at != std::string_view::npos && at != 0)
    return {name.substr(0, at), name.substr(at)};
  return {name, {}};
}

// The part that copy 1 and numbered copies share, without a closing parenthesis, so original()
// finds both forms with one search.
std::string_view marker(CopyNaming::Style style) {
  switch (style) {
    case CopyNaming::DashCopy: return " - Copy";
    case CopyNaming::SpaceCopy: return " copy";
    case CopyNaming::ParenCopy: return " (Copy";
  }
  return " (Copy";
}

// A copy number as the names write it: digits, no leading zero, never 1.
bool copy_number(std::string_view digits) {
  // name() writes copy 1 without a number and never pads, so "1" and "02" belong to the name
  // itself.
  if (digits.empty() || digits[0] == '0' || digits == "1") return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string name_text(const fs::path& name) { return base::to_valid_utf8(name.native()); }

// Empty, ".", "..", a separator or a NUL would leave the folder or name nothing.
bool usable_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

std::string CopyNaming::name(std::string_view base, uint32_t n, bool folder) const {
  auto [stem, ext] = split(base, folder, style);
  std::string out(stem);
  switch (style) {
    case DashCopy: out += n <= 1 ? std::string(" - Copy") : fmt::format(" - Copy ({})", n); break;
    case SpaceCopy: out += n <= 1 ? std::string(" copy") : fmt::format(" copy {}", n); break;
    case ParenCopy: out += n <= 1 ? std::string(" (Copy)") : fmt::format(" (Copy {})", n); break;
  }
  out += ext;
  return out;
}

// Takes off only what name() could have written. "report (Copy 3).txt" has the stem "report (Copy
// 3)"; without its ")" the marker is found at 6, the rest " 3" is a valid number, and "report.txt"
// comes back.
std::string CopyNaming::original(std::string_view name, bool folder) const {
  auto [stem, ext] = split(name, folder, style);
  if (style == ParenCopy) {
    if (!stem.ends_with(')')) return std::string(name);
    stem.remove_suffix(1);
  }
  const std::string_view mark = marker(style);
  // Searching from the end removes one suffix only: "a (Copy) (Copy)" becomes "a (Copy)". A marker
  // at 0 would leave an empty stem.
  size_t at = stem.rfind(mark);
  if (at == std::string_view::npos || at == 0) return std::string(name);
  std::string_view rest = stem.substr(at + mark.size());
  bool first = rest.empty();
  bool numbered = false;
  if (!first) {
    // Here the number has its own parentheses: a rest of " (2)" has size 4, so one character from
    // position 2 is checked. The size test rules out " ()".
    if (style == DashCopy)
      numbered = rest.starts_with(" (") && rest.ends_with(')') && rest.size() > 3 &&
                 copy_number(rest.substr(2, rest.size() - 3));
    else
      numbered = rest.starts_with(' ') && copy_number(rest.substr(1));
  }
  if (!first && !numbered) return std::string(name);
  std::string out(stem.substr(0, at));
  out += ext;
  return out;
}

namespace keep_both {

IoResult<fs::path> free_copy_path(const vfs::Vfs& provider, const fs::path& wished, bool folder, CopyNaming naming,
                                  const TakenTest& taken) {
  const std::string name = name_text(wished.filename());
  if (!usable_name(name)) return base::io_error(IoErrorKind::InvalidInput, "it has no name");
  const std::string base = naming.original(name, folder);
  const fs::path parent = wished.parent_path();
  for (uint32_t n = 1; n <= kMaxCandidates; ++n) {
    fs::path candidate = parent.empty() ? fs::path(naming.name(base, n, folder)) : parent / naming.name(base, n, folder);
    // Asked before the provider, which saves a lookup for names already promised.
    if (taken && taken(candidate)) continue;
    auto there = provider.entry_metadata(candidate);
    if (there) continue;
    // Only NotFound shows that a name is free, and only at this moment: nothing reserves it on
    // disk. Other errors end the search.
    if (there.error().kind == IoErrorKind::NotFound) return candidate;
    return std::unexpected(there.error());
  }
  return base::io_error(IoErrorKind::Other, fmt::format("no free name for a copy of “{}”", name));
}

bool in_the_way(const vfs::VfsMetadata& source, const vfs::VfsMetadata& destination, const WayContext& context) {
  using vfs::EntryKind;
  // Two folders never block each other, not even at the top.
  if (source.kind == EntryKind::Folder) return destination.kind != EntryKind::Folder;
  if (destination.kind == EntryKind::Folder) return true;
  // At the top even an identical file blocks the copy.
  if (context.top) return true;
  if (source.kind != EntryKind::Link) {
    if (destination.kind == EntryKind::Link) return true;
    // An unknown time cannot show that the files are the same.
    if (!source.modified || !destination.modified) return true;
    auto apart = *source.modified > *destination.modified ? *source.modified - *destination.modified
                                                          : *destination.modified - *source.modified;
    return source.size != destination.size || apart > std::chrono::seconds(2) ||
           (context.differs != nullptr && context.differs->contains(context.source_path)) || context.force;
  }
  // A link matches only a link with the same target; one that cannot be read counts as different,
  // so the existing entry is kept.
  if (destination.kind != EntryKind::Link) return true;
  auto a = context.source.read_link(context.source_path);
  if (!a) return true;
  auto b = context.destination.read_link(context.destination_path);
  if (!b) return true;
  return *a != *b;
}

}  // namespace keep_both

namespace copy {

IoResult<std::optional<fs::path>> beside_name(const CopySpec& spec, const fs::path& source,
                                              const vfs::VfsMetadata& source_metadata, const fs::path& destination,
                                              bool top, const PathSet& taken, PathSet& kept_names) {
  if (spec.existing != Existing::KeepBoth || spec.mirror || spec.destination->caps().content_edits_only)
    return std::nullopt;
  // An entry copied onto itself needs a new name whatever its metadata says, so the lookup is
  // skipped.
  if (source != destination) {
    auto there = spec.destination->entry_metadata(destination);
    if (!there) {
      if (there.error().kind == IoErrorKind::NotFound) return std::nullopt;
      return std::unexpected(there.error());
    }
    keep_both::WayContext context{top, &spec.differs, spec.force, source, destination, *spec.source, *spec.destination};
    if (!keep_both::in_the_way(source_metadata, *there, context)) return std::nullopt;
  }
  auto path = keep_both::free_copy_path(
      *spec.destination, destination, source_metadata.kind == vfs::EntryKind::Folder, CopyNaming{CopyNaming::ParenCopy},
      [&](const fs::path& p) { return taken.contains(p) || kept_names.contains(p); });
  if (!path) return std::unexpected(path.error());
  kept_names.insert(*path);
  return std::optional<fs::path>(std::move(*path));
}

}  // namespace copy

IoResult<void> CopySpec::name_kept_both() {
  if (existing != Existing::KeepBoth || mirror || is_move) return {};
  PathSet destinations;
  // Collected before any naming, so a copy of an early item cannot take the destination of a later
  // one.
  for (const auto& [from, to] : items) destinations.insert(to);
  PathSet handed_out;
  std::vector<std::pair<fs::path, fs::path>> named;
  named.reserve(items.size());
  for (const auto& [from, to] : items) {
    auto meta = source->entry_metadata(from);
    if (!meta) return std::unexpected(meta.error());
    bool rename = from == to;
    if (!rename) {
      auto there = destination->entry_metadata(to);
      if (there) {
        keep_both::WayContext context{true, &differs, force, from, to, *source, *destination};
        rename = keep_both::in_the_way(*meta, *there, context);
      } else if (there.error().kind != IoErrorKind::NotFound) {
        return std::unexpected(there.error());
      }
    }
    if (!rename) {
      named.emplace_back(from, to);
      continue;
    }
    auto path = keep_both::free_copy_path(
        *destination, to, meta->kind == vfs::EntryKind::Folder, CopyNaming{CopyNaming::ParenCopy},
        [&](const fs::path& p) { return destinations.contains(p) || handed_out.contains(p); });
    if (!path) return std::unexpected(path.error());
    handed_out.insert(*path);
    named.emplace_back(from, std::move(*path));
  }
  // Replaced only after every item has succeeded; an early return leaves the spec unchanged.
  items = std::move(named);
  return {};
}

}  // namespace quibra::core::transfer
