#include "ui/places/history_view.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/uri.h"
#include "base/utf8.h"
#include "fmt/format.h"
#include "ui/compare_view/text_measure.h"

namespace quibra::ui::history_view {

using core::model::FileId;
using core::model::FolderId;
using core::model::SessionSide;

namespace {

// The next name of the path, and the rest after its slash.
std::string_view take_name(std::string_view& path) {
  size_t slash = path.find('/');
  std::string_view name = path.substr(0, slash);
  path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  return name;
}

template <class Id, class Stat>
std::optional<Id> child_named(const std::vector<Id>& children, std::string_view name, Stat stat) {
  auto it = std::lower_bound(children.begin(), children.end(), name,
                             [&](Id id, std::string_view n) { return std::string_view(stat(id).name_bytes()) < n; });
  if (it == children.end() || stat(*it).name_bytes() != name) return std::nullopt;
  return *it;
}

}  // namespace

bool plain_rel_path(std::string_view path) {
  while (!path.empty()) {
    std::string_view name = take_name(path);
    if (name.empty() || name == "." || name == "..") return false;
  }
  return true;
}

std::optional<FileOrFolderId> resolve_rel_path(const SessionSide& side, std::string_view path) {
  if (side.folders.size() == 0 || !plain_rel_path(path)) return std::nullopt;
  FolderId at = side.root;
  while (!path.empty()) {
    std::string_view name = take_name(path);
    const auto& folder = side.folder(at);
    if (auto next = child_named(folder.folders, name, [&](FolderId id) -> const auto& { return side.folder(id); })) {
      at = *next;
      continue;
    }
    if (!path.empty()) return std::nullopt;
    if (auto file = child_named(folder.files, name, [&](FileId id) -> const auto& { return side.file(id); }))
      return FileOrFolderId{*file};
    return std::nullopt;
  }
  return FileOrFolderId{at};
}

RestoreTarget restore_target(const app::stage_restore::StageRestore& restore, const core::model::Session& session) {
  if (restore.root_rel_path.empty()) return Found{FolderAlignId(0)};
  if (!plain_rel_path(restore.root_rel_path)) return NeverFound{};
  for (core::model::SideId side : {core::model::kLeft, core::model::SideId(1)}) {
    auto item = resolve_rel_path(session.side(side), restore.root_rel_path);
    const auto* folder = item ? std::get_if<FolderId>(&item->value) : nullptr;
    if (!folder) continue;
    const auto& of = session.folder_align_of[side.index()];
    if (folder->index() < of.size() && of[folder->index()]) return Found{*of[folder->index()]};
  }
  return NotFoundYet{};
}

namespace {

std::string path_text(const std::filesystem::path& p) { return base::to_valid_utf8(p.native()); }

// The last component; a path without one ("/") is named by all of it.
std::string path_name(const std::filesystem::path& p) {
  const std::filesystem::path name = p.filename();
  return name.empty() ? path_text(p) : path_text(name);
}

std::string short_form(const std::filesystem::path& p) { return truncate_middle(path_text(p), 34); }

std::string joined(const std::vector<std::string>& parts, std::string_view by) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += by;
    out += part;
  }
  return out;
}

}  // namespace

std::pair<std::string, std::string> entry_labels(std::string_view link) {
  auto parsed = app::QuibraURI::parse(link);
  if (!parsed) return {std::string(link), {}};
  if (const auto* c = parsed->get<app::QuibraURI::Compare>())
    return {path_name(c->left) + " ↔ " + path_name(c->right),
            fmt::format("{} · {}", short_form(c->left), short_form(c->right))};
  if (const auto* e = parsed->get<app::QuibraURI::Explore>()) {
    std::vector<std::string> names, shorts;
    for (const auto* side : {&e->left, &e->right})
      if (*side) {
        names.push_back(path_name(**side));
        shorts.push_back(short_form(**side));
      }
    if (names.empty()) return {"Explore", {}};
    return {"Explore: " + joined(names, " · "), joined(shorts, " · ")};
  }
  if (const auto* r = parsed->get<app::QuibraURI::Repo>())
    return {"Repository: " + path_name(r->path), short_form(r->path)};
  return {std::string(link), {}};
}

std::string relative_time(uint64_t age_ms) {
  if (age_ms < 60'000) return "just now";
  if (age_ms < 3'600'000) return fmt::format("{} min ago", age_ms / 60'000);
  if (age_ms < 86'400'000) return fmt::format("{} h ago", age_ms / 3'600'000);
  return fmt::format("{} d ago", age_ms / 86'400'000);
}

}  // namespace quibra::ui::history_view
