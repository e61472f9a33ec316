#pragma once
// What changed between two readings of a revision or an archive, and how a
// watch reports it: removals, then creations, then modifications, each only
// below the watched root.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/pool.h"
#include "core/vfs/fs_event.h"
#include "core/vfs/vfs.h"

namespace quibra::core::vfs {

struct ChangeList {
  // Paths are "/" and a key. Created and removed run shallowest first (so a
  // folder comes before what it holds), modified in path order.
  std::vector<std::string> created;
  std::vector<std::string> removed;
  std::vector<std::string> modified;

  bool empty() const { return created.empty() && removed.empty() && modified.empty(); }
  bool operator==(const ChangeList&) const = default;

  // Puts the three lists in their reporting order.
  void order();

  // Sends every path below `root` (component by component; the root itself
  // counts) as removals, creations, modifications, in that order. A send to
  // a receiver that is gone drops that one event. Gives how many were sent.
  std::size_t send(const std::filesystem::path& root, SideId side, const FsEventSender& sender) const;

  // The difference of two key → entry tables whose entries carry a `kind`:
  // `differs(old, new)` decides for two non-folders of one kind.
  template <class Entries, class Differs>
  static ChangeList of_tables(const Entries& old_entries, const Entries& new_entries, Differs differs);
};

// How often a provider's reloads got how far (for tests and debug texts).
struct ReloadCounts {
  uint64_t quick_tests = 0;  // the cheap test ran
  uint64_t resolves = 0;     // a whole reading was built
  uint64_t swaps = 0;        // a new reading was put in place
};

// Path order component by component: "a/b" sorts before "a-b".
bool component_less(std::string_view a, std::string_view b);

// Whether `path` ("/" and a key) lies at or below the root with key `root_key`.
bool under_root(std::string_view path, std::string_view root_key);

template <class Entries, class Differs>
ChangeList ChangeList::of_tables(const Entries& old_entries, const Entries& new_entries, Differs differs) {
  auto path_of = [](const std::string& key) {
    std::string p;
    p.reserve(key.size() + 1);
    p += '/';
    p += key;
    return p;
  };
  // Buckets of the old table in slices across the pool: one lookup per key.
  const std::size_t buckets = old_entries.bucket_count();
  const std::size_t slices = std::min<std::size_t>(64, std::max<std::size_t>(1, buckets / 256));
  std::vector<ChangeList> parts(slices);
  std::vector<std::size_t> matched(slices, 0);
  base::Pool::shared().for_each(slices, [&](std::size_t s) {
    ChangeList& out = parts[s];
    for (std::size_t b = buckets * s / slices; b < buckets * (s + 1) / slices; ++b) {
      for (auto it = old_entries.begin(b); it != old_entries.end(b); ++it) {
        const auto& [key, was] = *it;
        auto now = new_entries.find(key);
        if (now == new_entries.end()) {
          out.removed.push_back(path_of(key));
          continue;
        }
        ++matched[s];
        if (now->second.kind != was.kind) {
          out.removed.push_back(path_of(key));
          out.created.push_back(path_of(key));
        } else if (was.kind != EntryKind::Folder && differs(was, now->second)) {
          out.modified.push_back(path_of(key));
        }
      }
    }
  });
  ChangeList out;
  std::size_t found = 0;
  for (std::size_t s = 0; s < slices; ++s) {
    found += matched[s];
    for (auto list : {&ChangeList::created, &ChangeList::removed, &ChangeList::modified})
      std::move((parts[s].*list).begin(), (parts[s].*list).end(), std::back_inserter(out.*list));
  }
  // Every new key was an old one unless the new table holds more than matched.
  if (found < new_entries.size())
    for (const auto& [key, now] : new_entries)
      if (!old_entries.contains(key)) out.created.push_back(path_of(key));
  out.order();
  return out;
}

}  // namespace quibra::core::vfs
