#include "ui/transfers/file_undo.h"

#include <chrono>
#include <variant>

#include <fmt/format.h>

#include "app/file_manager.h"

namespace quibra::ui::file_undo {

namespace transfer = core::transfer;

namespace {

constexpr std::string_view kTrash = "the Trash";

std::string_view reason_text(NotRecorded::Reason reason) {
  switch (reason) {
    case NotRecorded::Reason::DeletedPermanently: return "the items were deleted permanently";
    case NotRecorded::Reason::Merged: return "it replaced or merged into what was already there";
    case NotRecorded::Reason::Mirror: return "a mirror deletes as it copies";
    case NotRecorded::Reason::Unfinished: return "it did not finish whole";
    case NotRecorded::Reason::InTrash: return "the items are in the Trash, to be put back from there";
  }
  return {};
}

std::unexpected<NotRecorded> refused(NotRecorded::Reason reason) { return std::unexpected(NotRecorded{reason}); }

// Copied, moved or removed anything at all.
bool changed_anything(const transfer::JobSnapshot& s) { return s.landed + s.folders_created + s.removed > 0; }

}  // namespace

std::string NotRecorded::says(std::string_view title) const {
  return fmt::format("“{}” cannot be undone: {}", title, reason_text(reason));
}

Judgement Recordable::of(const transfer::JobSpec& spec) {
  using Reason = NotRecorded::Reason;
  if (const auto* del = std::get_if<transfer::DeleteSpec>(&spec)) {
    if (del->permanently) return refused(Reason::DeletedPermanently);
    if (!del->keep.empty()) return refused(Reason::Unfinished);
    Recordable r;
    for (const Path& p : del->paths) r.pairs.emplace_back(std::nullopt, p);
    r.judged_at = std::chrono::system_clock::now();
    r.source = r.destination = del->provider;
    r.kind = UndoKind::Trash;
    return r;
  }
  const auto& copy = std::get<transfer::CopySpec>(spec);
  if (copy.mirror) return refused(Reason::Mirror);
  for (const auto& [from, to] : copy.items)
    if (copy.destination->entry_metadata(to)) return refused(Reason::Merged);
  Recordable r;
  for (const auto& [from, to] : copy.items)
    r.pairs.emplace_back(copy.is_move ? std::optional<Path>(from) : std::nullopt, to);
  r.judged_at = std::chrono::system_clock::now();
  r.source = copy.source;
  r.destination = copy.destination;
  r.kind = copy.is_move ? UndoKind::Move : UndoKind::Copy;
  return r;
}

std::expected<FileUndo, NotRecorded> Recordable::record(const transfer::JobWatch& watch) && {
  using Reason = NotRecorded::Reason;
  const transfer::JobSnapshot s = watch.snapshot();
  if (s.state != transfer::JobState::Done || s.failed != 0 || s.kept != 0 || s.same != 0)
    return refused(Reason::Unfinished);
  if (kind == UndoKind::Trash) {
    std::vector<Path> paths;
    for (const auto& [before, now] : pairs) paths.push_back(now);
    const auto places = core::file_undo::trashed_pairs(*source, paths, judged_at, watch.trashed());
    if (!places) return refused(Reason::InTrash);
    pairs.clear();
    for (const auto& [old_path, place] : *places) pairs.emplace_back(old_path, place);
  }
  // The entries now lie on the destination's side, their old places on the source's.
  std::optional<FileUndo> step = FileUndo::record(kind, destination, source, pairs);
  if (!step) return refused(Reason::Unfinished);
  return std::move(*step);
}

std::optional<UndoStep> outcome(Judgement judgement, const transfer::JobWatch& watch, std::string_view title) {
  std::optional<NotRecorded> why;
  if (judgement) {
    auto step = std::move(*judgement).record(watch);
    if (step) return UndoStep{std::move(*step)};
    why = step.error();
  } else {
    why = judgement.error();
  }
  if (!changed_anything(watch.snapshot())) return std::nullopt;
  return UndoStep{UndoStep::NotUndoable{why->says(title)}};
}

std::optional<std::string> back_to(const std::vector<UndoEntry>& entries) {
  std::optional<Path> folder;
  for (const UndoEntry& e : entries) {
    if (!e.before || !e.before->has_parent_path()) continue;
    const Path parent = e.before->parent_path();
    if (!folder)
      folder = parent;
    else if (*folder != parent)  // component by component
      return std::nullopt;
  }
  if (!folder) return std::nullopt;
  return app::file_manager::display_path(*folder);
}

std::string job_title(const UndoLook& look) {
  const size_t n = look.entries.size();
  switch (look.kind) {
    case UndoKind::Move:
    case UndoKind::Rename:
      return n == 1 ? std::string("Undo: moving 1 item back") : fmt::format("Undo: moving {} items back", n);
    case UndoKind::Copy:
      return n == 1 ? fmt::format("Undo: moving 1 copy to {}", kTrash)
                    : fmt::format("Undo: moving {} copies to {}", n, kTrash);
    case UndoKind::Create: return fmt::format("Undo: moving what was made to {}", kTrash);
    case UndoKind::Trash: return {};
  }
  return {};
}

std::optional<std::string> said_done(const UndoLook& look, size_t done) {
  if (look.entries.empty() || done == 0) return std::nullopt;
  const bool one = look.entries.size() == 1 && done == 1;
  const UndoEntry& first = look.entries.front();
  switch (look.kind) {
    case UndoKind::Move: {
      const std::string what = one ? quoted(first.now) : fmt::format("{} items", done);
      if (auto folder = back_to(look.entries)) return fmt::format("Moved {} back to {}", what, *folder);
      return fmt::format("Moved {} back to where they were", what);
    }
    case UndoKind::Copy:
      return one ? fmt::format("Moved the copy of {} to {}", quoted(first.now), kTrash)
                 : fmt::format("Moved {} copies to {}", done, kTrash);
    case UndoKind::Rename:
      if (!first.before) return std::nullopt;
      return fmt::format("Renamed {} back to {}", quoted(first.now), quoted(*first.before));
    case UndoKind::Create:
      return one ? fmt::format("Moved the new {} to {}", quoted(first.now), kTrash)
                 : fmt::format("Moved {} new entries to {}", done, kTrash);
    case UndoKind::Trash:
      if (one) {
        if (!first.before) return std::nullopt;
        return fmt::format("Put {} back from {}", quoted(*first.before), kTrash);
      }
      if (auto folder = back_to(look.entries)) return fmt::format("Put {} items back from {}, in {}", done, kTrash, *folder);
      return fmt::format("Put {} items back from {}", done, kTrash);
  }
  return std::nullopt;
}

std::optional<std::string> not_undone(const UndoLook& look, const core::file_undo::Failures& failed,
                                      bool job_unfinished) {
  std::vector<std::string> lines;
  // The look already names a trashed entry by its original place.
  for (const auto& [path, refusal] : look.refusals)
    lines.push_back(core::file_undo::refusal_text(path, refusal, look.kind));
  const bool trash = look.kind == UndoKind::Trash;
  for (const auto& [path, error] : failed)
    lines.push_back(
        fmt::format("{} could not be {}: {}", quoted(path), trash ? "put back" : "renamed back", error.message));
  if (job_unfinished) lines.emplace_back("the job that takes it back did not finish");
  if (lines.empty()) return std::nullopt;
  if (lines.size() == 1) return fmt::format("Not undone: {}", lines.front());
  return fmt::format("Not undone: {}, and {} more", lines.front(), lines.size() - 1);
}

}  // namespace quibra::ui::file_undo
