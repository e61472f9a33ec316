/*
 * Works out what the transfer dialog shows and turns its choices into finished plans. Paths and
 * free space are read from the plans, short sentences and titles are built from those paths and
 * the dialog's kind, and confirmed() finally writes the choices into each plan and gives the plans
 * away. The text helpers keep no state, but some look at the disk, so their answer holds only for
 * the moment they are asked. Several of them treat a path without a parent, such as the root, as a
 * case of its own.
 */
#include "ui/transfers/transfer_dialog.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>

#include "ui/compare_view/text_measure.h"
#include "ui/transfers/texts.h"

namespace quibra::ui {

using core::coordinator::plan::JobPlan;
using core::coordinator::plan::PlanCounts;
using core::transfer::CopySpec;
using core::transfer::DeleteSpec;
namespace fs = std::filesystem;

// Judges the whole plan by its first item. Empty means the room is unknown, as for a delete or a
// plan without items, and must not be read as no space.
std::optional<Room> Room::of(const JobPlan& plan) {
  const CopySpec* copy = std::get_if<CopySpec>(&plan.spec);
  if (!copy || copy->items.empty() || !copy->destination) return std::nullopt;
  // The destination may not exist yet: the first folder above it that does
  // holds the bytes.
  fs::path at = copy->items.front().second;
  // For /data/new/a.txt with only /data present, this climbs through /data/new and stops at /data.
  // A root without metadata ends the search, since its parent is itself.
  while (!copy->destination->entry_metadata(at)) {
    if (!at.has_relative_path() || at.parent_path() == at) return std::nullopt;
    at = at.parent_path();
  }
  const std::optional<uint64_t> free = copy->destination->free_space(at);
  if (!free) return std::nullopt;
  Room room{*free, false};
  if (copy->source) {
    const auto from = copy->source->volume(copy->items.front().first);
    // Asks about `at` rather than the destination, which may not exist and so has no volume yet.
    // If either volume is unknown, the two count as different.
    const auto to = copy->destination->volume(at);
    room.same_volume = from && to && *from == *to;
  }
  return room;
}

// The lists pair up by index only while every plan is a copy: a delete adds sources and no
// destinations.
std::pair<std::vector<fs::path>, std::vector<fs::path>> TransferDialog::paths() const {
  std::vector<fs::path> sources, destinations;
  for (const JobPlan& plan : plans) {
    if (const auto* del = std::get_if<DeleteSpec>(&plan.spec)) {
      sources.insert(sources.end(), del->paths.begin(), del->paths.end());
    } else {
      for (const auto& [from, to] : std::get<CopySpec>(plan.spec).items) {
        sources.push_back(from);
        destinations.push_back(to);
      }
    }
  }
  // Before any plan has items, the explorer job's own paths still give the dialog something to
  // show.
  if (sources.empty() && explorer_job) sources = explorer_job->paths;
  return {std::move(sources), std::move(destinations)};
}

// One destination seeds its full path; several seed the folder of the first, so /b/x and /b/y give
// "/b/". The closing slash marks it as a folder to copy into.
std::optional<std::string> TransferDialog::to_seed() const {
  if (explorer_job) return std::nullopt;
  const std::vector<fs::path> destinations = paths().second;
  if (destinations.empty()) return std::nullopt;
  if (destinations.size() == 1) return destinations.front().string();
  const fs::path& first = destinations.front();
  if (!first.has_relative_path() || first.parent_path() == first) return std::nullopt;
  std::string folder = first.parent_path().string();
  // The root already ends in a slash and must not get a second one.
  if (!folder.ends_with('/')) folder += '/';
  return folder;
}

// Moves the plans out, so the dialog must not be used for them afterwards. Order and number of
// plans stay the same.
std::vector<JobPlan> TransferDialog::confirmed() && {
  std::vector<JobPlan> out;
  out.reserve(plans.size());
  for (JobPlan& plan : plans) {
    JobPlan p = discard_unsaved && kind == TransferKind::Deleting ? std::move(plan).discarding_unsaved() : std::move(plan);
    if (auto* copy = std::get_if<CopySpec>(&p.spec)) {
      copy->existing = existing;
      copy->verify = verify;
      // Unset, the planner's fate stands: the Trash where there is one.
      if (copy->mirror && permanently) copy->mirror = true;
    } else if (auto* del = std::get_if<DeleteSpec>(&p.spec); del && permanently) {
      del->permanently = true;
    }
    out.push_back(std::move(p));
  }
  return out;
}

namespace transfer_dialog {

// True only when every destination is known to be unused. An empty list, or one too long to check
// within the limit, answers false rather than guessing.
bool names_free(const std::vector<std::pair<Path, Path>>& pairs) {
  if (pairs.empty() || pairs.size() > kMaxNameChecks) return false;
  for (const auto& [from, to] : pairs) {
    if (core::coordinator::plan::same_path(from, to)) return false;
    // lstat: a link in the way, dangling or not, takes the name.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return false;
    // These two errors prove that nothing has the name. Any other, such as a folder that may not
    // be searched, leaves it unknown and counts as taken.
    if (errno != ENOENT && errno != ENOTDIR) return false;
  }
  return true;
}

std::string untouched_says(const std::vector<Path>& destinations) {
  if (destinations.empty()) return {};
  if (destinations.size() == 1) {
    const Path& to = destinations.front();
    std::error_code ec;
    // Does not follow links, so a link to a folder is described as a file being replaced, not as a
    // folder to merge into.
    const fs::file_status st = fs::symlink_status(to, ec);
    if (!fs::exists(st)) return fmt::format("Copies to {}.", to.string());
    if (fs::is_directory(st)) return fmt::format("Merges into the existing folder {}.", to.string());
    return fmt::format("Replaces the file {}.", to.string());
  }
  const Path& first = destinations.front();
  if (!first.has_relative_path() || first.parent_path() == first) return {};
  return fmt::format("Copies into the folder {}.", first.parent_path().string());
}

namespace {
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement containing `from` is not matched
  // again. `from` must not be empty, or the loop would never end.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}
}  // namespace

// Rewords finished sentences by matching fixed phrases, so "Copies to /a." becomes "Moves to /a.".
// Changing a phrase where it is written means changing it here too, or moves will speak of
// copying.
std::string in_the_jobs_words(std::string_view text, bool moves) {
  std::string s(text);
  if (!moves) return s;
  constexpr std::string_view kCopies = "Copies ";
  if (s.size() >= kCopies.size() && s.starts_with(kCopies)) s = fmt::format("Moves {}", s.substr(kCopies.size()));
  replace_all(s, " and copies into it", " and moves into it");
  replace_all(s, "where to copy to", "where to move to");
  replace_all(s, "cannot be copied into itself", "cannot be moved into itself");
  return s;
}

std::string describe(const std::vector<Path>& paths) {
  if (paths.empty()) return {};
  if (paths.size() == 1) return truncate_middle(paths.front().string(), 44);
  const auto parent_of = [](const Path& p) -> std::optional<Path> {
    if (!p.has_relative_path() || p.parent_path() == p) return std::nullopt;
    return p.parent_path();
  };
  const std::optional<Path> first = parent_of(paths.front());
  // One path elsewhere, or one without a parent, drops the folder: three files in /a/b read "3
  // items in /a/b", otherwise just "3 items".
  const bool one_folder = first && std::ranges::all_of(paths, [&](const Path& p) {
    const std::optional<Path> parent = parent_of(p);
    return parent && core::coordinator::plan::same_path(*parent, *first);
  });
  if (one_folder) return fmt::format("{} items in {}", paths.size(), truncate_middle(first->string(), 32));
  return fmt::format("{} items", paths.size());
}

std::string plural(uint64_t count, std::string_view singular, std::string_view plural_word) {
  if (count == 1) return fmt::format("1 {}", singular);
  return fmt::format("{} {}", transfers::grouped(count), plural_word);
}

std::string_view side_word(core::model::SideId side) { return side.value == 0 ? "Left" : "Right"; }
std::string_view side_word_lower(core::model::SideId side) { return side.value == 0 ? "left" : "right"; }

PlanCounts added_up(const std::vector<JobPlan>& plans) {
  PlanCounts sum;
  // Starts true so that a single incomplete plan turns the sum incomplete. No plans at all add up
  // to zero and complete.
  sum.complete = true;
  for (const JobPlan& p : plans) {
    const PlanCounts& c = p.counts;
    sum.folders += c.folders;
    sum.files += c.files;
    sum.bytes += c.bytes;
    sum.new_ += c.new_;
    sum.replaced += c.replaced;
    sum.newer += c.newer;
    sum.same += c.same;
    sum.extras += c.extras;
    sum.complete = sum.complete && c.complete;
  }
  return sum;
}

Title title_of(const TransferDialog& d) {
  switch (d.kind) {
    case TransferKind::Deleting: return {"Delete", "Delete", true};
    case TransferKind::Syncing:
      if (d.mirror)
        return {fmt::format("Mirror {} to {}", side_word(d.source_side), side_word(d.destination_side)), "Mirror", true};
      return {fmt::format("Update {} from {}", side_word(d.destination_side), side_word(d.source_side)), "Update", false};
    case TransferKind::Copying: break;
  }
  // The order decides: a job that moves is titled as a move even if it is also a paste, and both
  // come before the editable destination.
  if (d.explorer_job && d.explorer_job->moves) return {"Move To…", "Move", false};
  if (d.explorer_job && d.explorer_job->paste) return {"Paste Files", "Paste", false};
  if (d.destination_field) return {"Copy To…", "Copy", false};
  return {fmt::format("Copy to {}", side_word(d.destination_side)), "Copy", false};
}

}  // namespace transfer_dialog
}  // namespace quibra::ui
