/*
 * Turns mounted volumes and session history into labelled roots, and decides when an archive path
 * is to open as a folder. Volumes and history folders both get their labels from root_entry.
 * host_volumes and recent_folders only fetch the live inputs (home, mount folders, clock) and hand
 * them to host_volumes_in and recent_folders_at, which work on given values. History links are
 * parsed first, and one that does not parse adds nothing. History folders are matched with
 * paths_equal, so two spellings it holds equal count as one.
 */
#include "app/explorer_roots.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include "app/history.h"
#include "app/terminal_caption.h"
#include "app/uri.h"
#include "base/utf8.h"

namespace quibra::app::explorer_roots {
namespace fs = std::filesystem;
namespace {

// stat follows links, and a failure of any kind, such as a missing file, counts as not regular.
bool regular_file_at(const std::filesystem::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool is_archive_name(std::string_view name) {
  static constexpr std::array<std::string_view, 16> kExtensions{
      "zip", "jar", "war", "ear", "apk", "ipa", "whl", "crx", "odt", "ods", "odp", "epub", "docx", "xlsx", "pptx", "nupkg"};
  // Only the part after the last dot counts: "a.zip.bak" is no archive, while ".zip" is one. A
  // name ending in a dot has an empty extension, which matches no entry.
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = name.substr(dot + 1);
  for (std::string_view known : kExtensions) {
    if (known.size() != ext.size()) continue;
    bool same = true;
    for (size_t i = 0; i < ext.size() && same; ++i) {
      char c = ext[i];
      // Lowers ASCII letters by hand, so the result does not depend on the locale.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == known[i];
    }
    if (same) return true;
  }
  return false;
}

std::pair<std::filesystem::path, std::filesystem::path> archive_against_folder(std::filesystem::path left,
                                                                              std::filesystem::path right) {
  // The name is tested first, so the disk is asked only about names that could be archives.
  auto archive_file = [](const std::filesystem::path& p) {
    return is_archive_name(p.filename().native()) && regular_file_at(p);
  };
  const bool left_archive = archive_file(left), right_archive = archive_file(right);
  // Two archive files stay as they are, since each is a regular file to the other. A missing right
  // side is not regular either, so the left archive still gets its suffix.
  if (left_archive && !regular_file_at(right)) {
    // += adds the text without a separator: /d/a.zip becomes /d/a.zip!/, where /= would give
    // /d/a.zip/!/.
    left += "!/";
  } else if (right_archive && !regular_file_at(left)) {
    right += "!/";
  }
  return {std::move(left), std::move(right)};
}

RootEntry root_entry(const fs::path& path) {
  // The last name, a trailing separator aside; "." and ".." name nothing.
  fs::path last;
  // "/a/b/" splits into "/", "a", "b" and an empty part; skipping the empty one leaves "b".
  for (const fs::path& part : path)
    if (!part.empty()) last = part;
  const bool named = !last.empty() && last != "/" && last != "." && last != "..";
  std::string label = named ? base::to_valid_utf8(last.native()) : std::string();
  if (label.empty()) label = base::to_valid_utf8(path.native());
  return RootEntry{std::move(label), path};
}

std::vector<RootEntry> host_volumes() {
  static const std::array<fs::path, 3> kMountFolders{"/media", "/mnt", "/run/media"};
  return host_volumes_in(terminal_caption::home_folder(), kMountFolders);
}

std::vector<RootEntry> host_volumes_in(const std::optional<fs::path>& home, std::span<const fs::path> mount_folders) {
  std::vector<RootEntry> out;
  if (home) out.push_back(RootEntry{"Home", *home});
  out.push_back(RootEntry{"/", "/"});
  for (const fs::path& folder : mount_folders) push_mounts(folder, out, 2);
  return out;
}

void push_mounts(const fs::path& folder, std::vector<RootEntry>& out, int depth) {
  std::error_code ec;
  // A folder that is missing or cannot be read adds nothing, and the caller goes on with the next.
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  std::vector<fs::path> folders;
  // An error partway ends the listing but keeps the folders found so far.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code kind_ec;
    // Follows links, so a link to a folder is kept while a broken link or a plain file is dropped.
    if (it->is_directory(kind_ec) && !kind_ec) folders.push_back(it->path());
  }
  // The directory iterator gives no fixed order.
  std::sort(folders.begin(), folders.end());
  // The last two names of the folder, as parts: "run" then "media".
  std::vector<fs::path> parts;
  for (const fs::path& part : folder)
    if (!part.empty() && part != "/") parts.push_back(part);
  // Looks at the last two names only, so a run/media below any other folder is treated the same.
  // The size check guards the index.
  const bool run_media = parts.size() >= 2 && parts[parts.size() - 2] == "run" && parts.back() == "media";
  for (const fs::path& entry : folders) {
    std::error_code canon_ec;
    const fs::path canonical = fs::canonical(entry, canon_ec);
    // A link to "/" would list the root a second time. An entry that cannot be resolved is kept.
    if (!canon_ec && canonical == "/") continue;
    // The call passes depth 1, so the search ends one level down: /run/media/alice is opened, and
    // its USB folder is added without being opened.
    if (depth > 1 && run_media) {
      push_mounts(entry, out, 1);
    } else {
      out.push_back(root_entry(entry));
    }
  }
}

std::vector<fs::path> entry_roots(std::string_view link) {
  auto uri = QuibraURI::parse(link);
  if (!uri) return {};
  if (const auto* c = uri->get<QuibraURI::Compare>()) return {c->left, c->right};
  if (const auto* e = uri->get<QuibraURI::Explore>()) {
    std::vector<fs::path> out;
    if (e->left) out.push_back(*e->left);
    if (e->right) out.push_back(*e->right);
    return out;
  }
  if (const auto* r = uri->get<QuibraURI::Repo>()) return {r->path};
  return {};
}

std::vector<RootEntry> recent_folders(std::span<const SessionHistoryEntry> history) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 gives a negative count, which is passed on as absent and switches the
  // decay off.
  return recent_folders_at(history, ms < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(ms)));
}

std::vector<RootEntry> recent_folders_at(std::span<const SessionHistoryEntry> history,
                                         std::optional<std::uint64_t> now_ms) {
  struct Tally {
    fs::path folder;
    double score = 0;
    std::uint64_t latest = 0;
  };
  std::vector<Tally> tally;
  for (const SessionHistoryEntry& entry : history) {
    double decay = 1;
    if (now_ms) {
      // An opening later than now gets age 0; the unsigned subtraction would otherwise wrap to a
      // huge age.
      const std::uint64_t age = *now_ms > entry.last_opened_unix_ms ? *now_ms - entry.last_opened_unix_ms : 0;
      // At 60 days the exponent is -2 and the decay 0.25, so 10 opens weigh 2.5.
      decay = std::exp2(static_cast<double>(age) / 86'400'000.0 / -30.0);
    }
    const double weight = decay * static_cast<double>(entry.opens);
    std::vector<fs::path> roots = entry_roots(entry.uri);
    // unique drops only neighbours, which is enough because a link names at most two folders. A
    // folder compared with itself thus counts once.
    roots.erase(std::unique(roots.begin(), roots.end(), [](const fs::path& a, const fs::path& b) { return paths_equal(a, b); }),
                roots.end());
    for (const fs::path& root : roots) {
      auto it = std::find_if(tally.begin(), tally.end(), [&](const Tally& t) { return paths_equal(t.folder, root); });
      if (it == tally.end()) {
        tally.push_back(Tally{root, weight, entry.last_opened_unix_ms});
      } else {
        it->score += weight;
        it->latest = std::max(it->latest, entry.last_opened_unix_ms);
      }
    }
  }
  // strong_order gives doubles a total order, which the sort needs. Being stable, it leaves full
  // ties in the order the history first named them.
  std::stable_sort(tally.begin(), tally.end(), [](const Tally& a, const Tally& b) {
    if (const auto order = std::strong_order(a.score, b.score); order != 0) return order > 0;
    return a.latest > b.latest;
  });
  std::vector<RootEntry> out;
  out.reserve(tally.size());
  for (const Tally& t : tally) out.push_back(root_entry(t.folder));
  return out;
}

std::vector<std::array<RootEntry, 2>> history_pairs(std::span<const SessionHistoryEntry> history) {
  std::vector<std::pair<fs::path, fs::path>> kept;
  std::vector<std::array<RootEntry, 2>> out;
  // Nothing is sorted here: the result follows the history's own order, and the first of several
  // equal pairs is the one kept.
  for (const SessionHistoryEntry& entry : history) {
    auto uri = QuibraURI::parse(entry.uri);
    if (!uri) continue;
    const auto* c = uri->get<QuibraURI::Compare>();
    if (!c) continue;
    const bool repeated = std::any_of(kept.begin(), kept.end(), [&](const auto& k) {
      return paths_equal(k.first, c->left) && paths_equal(k.second, c->right);
    });
    if (repeated) continue;
    kept.emplace_back(c->left, c->right);
    out.push_back({root_entry(c->left), root_entry(c->right)});
  }
  return out;
}

}  // namespace quibra::app::explorer_roots
