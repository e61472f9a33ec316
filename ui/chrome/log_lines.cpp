/*
 * Turns links, durations, transfer jobs, launch facts and session files into text for the log. The
 * functions keep no state and write nothing themselves: each returns its text to the caller. Job
 * and launch lines share the helpers for counting, for shortening lists and for showing paths, so
 * a long selection stays on one readable line.
 */
#include "ui/chrome/log_lines.h"

#include <algorithm>
#include <cmath>

#include "base/url.h"
#include "base/utf8.h"
#include "fmt/format.h"

namespace quibra::ui::log_lines {

namespace fs = std::filesystem;

namespace {

constexpr size_t kListed = 5;

// A native path may hold bytes that are not UTF-8; they are made valid here before they reach a
// line.
std::string shown(const fs::path& p) { return base::to_valid_utf8(p.native()); }

std::string counted(size_t n, const char* one, const char* many) {
  return n == 1 ? fmt::format("1 {}", one) : fmt::format("{} {}", n, many);
}

// The first five entries, then "and {} more", joined with `separator`.
template <class T, class Show>
std::string first_five(const std::vector<T>& items, const char* separator, Show show) {
  std::vector<std::string> parts;
  for (size_t i = 0; i < items.size() && i < kListed; ++i) parts.push_back(show(items[i]));
  // Seven entries give five and "and 2 more". The remainder goes in as one more part, so it gets
  // the same separator.
  if (items.size() > kListed) parts.push_back(fmt::format("and {} more", items.size() - kListed));
  return fmt::format("{}", fmt::join(parts, separator));
}

}  // namespace

std::string uri_line(const app::QuibraURI& link) {
  // The link's query is form-encoded: a space is printed as "+", and a "+"
  // of a path as "%2B", so the line reads the paths as the user named them.
  std::string text = link.to_uri_string();
  // The order matters: "a+b%2Bc" becomes "a b%2Bc" and then "a b+c". Decoding first would turn the
  // real plus into a space as well. The UTF-8 repair comes last because decoding can produce any
  // byte.
  std::ranges::replace(text, '+', ' ');
  return base::to_valid_utf8(base::url::percent_decode(text));
}

// Negative durations count as zero. Below ten seconds one decimal is kept, and from a minute on
// the rounded total is split, so 119.6 gives 120 and "2 min 0 s", never 60 seconds beside a
// minute.
std::string took(std::chrono::duration<double> elapsed) {
  const double t = std::max(0.0, elapsed.count());
  if (t < 10) return fmt::format("{:.1f} s", t);
  const long long r = std::llround(t);
  if (t < 60) return fmt::format("{} s", r);
  return fmt::format("{} min {} s", r / 60, r % 60);
}

// A path that ends in a separator, or is only a root, has no filename and is shown whole.
std::string names(const std::vector<fs::path>& paths) {
  return first_five(paths, ", ", [](const fs::path& p) { return p.has_filename() ? shown(p.filename()) : shown(p); });
}

// Finds the one folder that directly holds all the paths, not their deepest shared ancestor:
// "/a/b/x" and "/a/c/y" give nothing. An empty list gives nothing either.
std::optional<fs::path> common_parent(const std::vector<fs::path>& paths) {
  if (paths.empty()) return std::nullopt;
  // A doubled separator is no extra part: "/a//b" and "/a/b" are one folder.
  auto parent_of = [](const fs::path& p) -> std::optional<fs::path> {
    // "/" is its own parent path, so the first test is needed to refuse it; a bare "x" fails the
    // second.
    if (!p.has_relative_path() || !p.has_parent_path()) return std::nullopt;
    return p.parent_path();
  };
  const std::optional<fs::path> first = parent_of(paths.front());
  if (!first) return std::nullopt;
  for (const fs::path& p : paths) {
    const std::optional<fs::path> parent = parent_of(p);
    if (!parent || !std::ranges::equal(*parent, *first)) return std::nullopt;
  }
  return first;
}

std::string job_started(const core::transfer::JobSpec& job) {
  if (const auto* copy = std::get_if<core::transfer::CopySpec>(&job)) {
    // Mirror is tested first, so a job with both flags set is called a mirror.
    const char* verb = copy->mirror ? "Mirror" : copy->is_move ? "Move" : "Copy";
    const std::string count = counted(copy->items.size(), "item", "items");
    std::vector<fs::path> sources, destinations;
    for (const auto& [from, to] : copy->items) {
      sources.push_back(from);
      destinations.push_back(to);
    }
    // The short form needs a common folder on both sides: /a/x to /b/x and /a/y to /b/y read "2
    // items from /a to /b (x, y)". Otherwise the pairs are written out in full, again at most
    // five.
    const auto from = common_parent(sources), to = common_parent(destinations);
    if (from && to)
      return fmt::format("{} started: {} from {} to {} ({})", verb, count, shown(*from), shown(*to), names(sources));
    return fmt::format("{} started: {}: {}", verb, count, first_five(copy->items, "; ", [](const auto& pair) {
                         return fmt::format("{} → {}", shown(pair.first), shown(pair.second));
                       }));
  }
  // Anything that is not a copy must be a delete: std::get throws if the variant holds another
  // type.
  const auto& del = std::get<core::transfer::DeleteSpec>(job);
  const std::string where = del.permanently ? "for good" : fmt::format("to {}", "the Trash");
  const std::string count = counted(del.paths.size(), "item", "items");
  if (const auto in = common_parent(del.paths))
    return fmt::format("Delete started, {}: {} in {} ({})", where, count, shown(*in), names(del.paths));
  return fmt::format("Delete started, {}: {}: {}", where, count, first_five(del.paths, "; ", shown));
}

std::array<std::string, 3> launch_header(const Launch& launch) {
  std::string started = fmt::format("Started: {}", launch.build_line);
  if (launch.debug_build) started += ", a debug build";
  if (launch.restarted_after_update) started += ", restarted after an update";
  if (launch.guest) started += ", as a guest: another copy is running and did not answer";
  // A start link wins over start paths; the paths are named only without one.
  std::string request = launch.start_link_line ? fmt::format("Launched for {}", *launch.start_link_line)
                        : !launch.start_paths.empty()
                            ? fmt::format("Launched with {}: {}", counted(launch.start_paths.size(), "file", "files"),
                                          names(launch.start_paths))
                            : std::string("Launched with nothing to open");
  return {std::move(started), std::move(request), fmt::format("Profile: {}", launch.profile)};
}

std::string session_file_path(const core::model::Session& session, core::model::SideId side,
                              core::model::FileId file) {
  // The model's lookups hold the side and the id to their ranges.
  const core::model::FileStat& f = session.side(side).file(file);
  // Without a parent there is no folder path to ask the session for, so the name stands alone.
  if (!f.parent) return f.name;
  return base::to_valid_utf8((session.folder_relative_path(side, *f.parent) / f.name).native());
}

}  // namespace quibra::ui::log_lines
