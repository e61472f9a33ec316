/*
 * Records a finished file operation and later works out whether and how it can be taken back.
 * Recording stamps each item where it now lies; looking compares the stamps with the disk and
 * splits the items into entries that may go back and refusals with a reason. Renamed and trashed
 * items then go back directly through the provider, while moves, copies and new items become a
 * transfer job. Looking changes nothing, so the disk may move on before that last step.
 */
#include "core/transfer/file_undo.h"

#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "base/hash.h"
#include "base/path.h"
#include "base/utf8.h"
#include "core/text/case_map.h"
#include "core/transfer/keep_both.h"

namespace quibra::core::file_undo {

namespace fs = std::filesystem;
using base::IoErrorKind;
using vfs::EntryKind;

namespace {

// Undoing these two sends the item itself to the Trash, so a folder's contents are stamped and
// must still match. The other kinds carry a folder back with whatever it has gained.
bool is_tree_kind(UndoKind kind) { return kind == UndoKind::Copy || kind == UndoKind::Create; }

int64_t nanos(vfs::SystemTime t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

uint64_t entry_hash(std::string_view rel, const vfs::VfsMetadata& m) {
  base::SipHasher13 h;
  h.update_u64_le(rel.size());
  h.update(rel);
  h.update_u64_le(static_cast<uint64_t>(m.kind));
  h.update_u64_le(m.size);
  // The flag keeps an entry without a time apart from one whose time is exactly the epoch; both
  // give 0 below.
  h.update_u64_le(m.modified ? 1 : 0);
  h.update_u64_le(m.modified ? static_cast<uint64_t>(nanos(*m.modified)) : 0);
  return h.finish();
}

bool same_facts(const vfs::VfsMetadata& a, const vfs::VfsMetadata& b) {
  if (a.kind != b.kind || a.size != b.size || a.modified != b.modified) return false;
  return !a.identity || !b.identity || *a.identity == *b.identity;
}

// Within one folder, and equal once both names are lower case.
bool case_only(const Path& now, const Path& before) {
  if (now.parent_path() != before.parent_path()) return false;
  auto lower = [](const Path& p) { return case_map::to_lower_full(base::to_valid_utf8(p.filename().native())); };
  return lower(now) == lower(before);
}

bool holds_unsaved(const std::set<Path>& unsaved, const Path& now) {
  // Paths under `now` sort right after it, component by component.
  auto it = unsaved.lower_bound(now);
  // With to/dirty-sibling and to/dirty/inner/e.txt unsaved, looking for to/dirty lands on the
  // second, since the component dirty sorts before dirty-sibling. As plain strings the sibling
  // would come first, '-' being lower than '/', and the edit would be missed.
  return it != unsaved.end() && base::has_leading_components(*it, now);
}

}  // namespace

std::optional<TreeSummary> tree_summary(const vfs::Vfs& provider, const Path& folder) {
  TreeSummary sum;
  std::vector<std::pair<Path, std::string>> pending{{folder, std::string()}};
  while (!pending.empty()) {
    auto [path, rel] = std::move(pending.back());
    pending.pop_back();
    auto listing = provider.read_dir(path);
    if (!listing) return std::nullopt;
    for (const auto& entry : *listing) {
      // A partial sum could match another partial sum and hide a change, so one unreadable entry
      // voids the whole summary.
      if (!entry) return std::nullopt;
      std::string below = rel.empty() ? entry->path.filename().native() : rel + "/" + entry->path.filename().native();
      const vfs::VfsMetadata& m = entry->metadata;
      ++sum.entries;
      if (m.kind == EntryKind::File) sum.file_bytes += m.size;
      sum.fingerprint += entry_hash(below, m);
      // A linked folder is counted as an entry but not entered, which also keeps link cycles from
      // looping.
      if (m.kind == EntryKind::Folder && !m.through_link) pending.emplace_back(entry->path, std::move(below));
    }
  }
  return sum;
}

std::optional<Stamp> Stamp::of(const vfs::Vfs& provider, const Path& path, bool tree) {
  auto m = provider.entry_metadata(path);
  if (!m) return std::nullopt;
  Stamp stamp{m->modified, m->size, m->kind, std::nullopt};
  if (tree && m->kind == EntryKind::Folder) {
    stamp.tree = tree_summary(provider, path);
    // A missing tree would make look skip the contents check, so the stamp fails instead.
    if (!stamp.tree) return std::nullopt;
  }
  return stamp;
}

std::string refusal_words(Refusal refusal, UndoKind kind) {
  switch (refusal) {
    case Refusal::Gone:
      return kind == UndoKind::Trash ? fmt::format("is no longer in {}", "the Trash") : "is no longer where it was left";
    case Refusal::Changed: return "has changed since";
    case Refusal::NameTaken: return "cannot go back: its old name is taken";
    case Refusal::UnsavedEdits: return "has unsaved changes; save or discard them first";
    case Refusal::NoTrash: return fmt::format("cannot go to {}: there is none here", "the Trash");
  }
  return {};
}

std::string quoted(const Path& path) {
  const Path& shown = path.has_filename() ? path.filename() : path;
  return fmt::format("“{}”", base::to_valid_utf8(shown.native()));
}

std::string refusal_text(const Path& path, Refusal refusal, UndoKind kind) {
  return fmt::format("{} {}", quoted(path), refusal_words(refusal, kind));
}

std::optional<FileUndo> FileUndo::record(UndoKind kind, vfs::SharedVfs now_provider, vfs::SharedVfs before_provider,
                                         const std::vector<std::pair<std::optional<Path>, Path>>& items) {
  if (items.empty()) return std::nullopt;
  FileUndo undo{{}, std::move(now_provider), std::move(before_provider), kind};
  undo.entries.reserve(items.size());
  for (const auto& [before, now] : items) {
    auto stamp = Stamp::of(*undo.now_provider, now, is_tree_kind(kind));
    if (!stamp) return std::nullopt;
    undo.entries.push_back(UndoEntry{now, before, std::move(*stamp)});
  }
  return undo;
}

std::optional<FileUndo> FileUndo::record(UndoKind kind, vfs::SharedVfs now_provider, vfs::SharedVfs before_provider,
                                         std::optional<Path> before, Path now) {
  return record(kind, std::move(now_provider), std::move(before_provider), {{std::move(before), std::move(now)}});
}

UndoLook FileUndo::look(const std::set<Path>& unsaved) const {
  UndoLook out{{}, {}, now_provider, before_provider, kind};
  for (const UndoEntry& entry : entries) {
    auto refuse = [&](Refusal r) {
      // An item in the Trash may carry another name there, so it is reported by its old path.
      out.refusals.emplace_back(kind == UndoKind::Trash && entry.before ? *entry.before : entry.now, r);
    };
    auto now = now_provider->entry_metadata(entry.now);
    if (!now) {
      refuse(Refusal::Gone);
      continue;
    }
    const Stamp& was = entry.stamp;
    bool changed = now->kind != was.kind;
    // A folder's own size and time are left out because they can shift when something is added or
    // removed inside.
    if (!changed && now->kind != EntryKind::Folder) changed = now->size != was.size || now->modified != was.modified;
    // A tree that can no longer be read gives no summary, which differs from the stamped one and
    // so counts as changed.
    if (!changed && now->kind == EntryKind::Folder && was.tree) changed = tree_summary(*now_provider, entry.now) != was.tree;
    if (changed) {
      refuse(Refusal::Changed);
      continue;
    }
    if (holds_unsaved(unsaved, entry.now)) {
      refuse(Refusal::UnsavedEdits);
      continue;
    }
    UndoEntry back = entry;
    if (is_tree_kind(kind)) {
      if (!now_provider->caps().trash) {
        refuse(Refusal::NoTrash);
        continue;
      }
    } else if (entry.before) {
      auto there = before_provider->entry_metadata(*entry.before);
      // Only a place known to be empty is free; an unreadable one is not.
      bool free = !there && there.error().kind == IoErrorKind::NotFound;
      // Where the file system folds case, a.txt renamed to A.txt still answers to a.txt, so the
      // old name looks taken by the item itself. same_facts rules out a second file whose name
      // merely differs in case.
      if (!free && there && kind == UndoKind::Rename && case_only(entry.now, *entry.before) &&
          same_facts(*there, *now)) {
        free = true;
        back.same_at_before = true;
      }
      if (!free) {
        refuse(Refusal::NameTaken);
        continue;
      }
    }
    out.entries.push_back(std::move(back));
  }
  return out;
}

Failures UndoLook::rename_back() const {
  Failures failed;
  if (kind != UndoKind::Rename && kind != UndoKind::Trash) return failed;
  for (const UndoEntry& entry : entries) {
    if (!entry.before) continue;
    if (kind == UndoKind::Trash) {
      if (auto r = now_provider->untrash(entry.now, *entry.before); !r) failed.emplace_back(*entry.before, r.error());
      continue;
    }
    // The no-replace rename would fail on an item that already answers to its old name, so only
    // that case uses the plain one.
    auto r = entry.same_at_before ? now_provider->rename(entry.now, *entry.before)
                                  : now_provider->rename_noreplace(entry.now, *entry.before);
    if (!r) failed.emplace_back(entry.now, r.error());
  }
  return failed;
}

std::optional<transfer::JobSpec> UndoLook::job(std::string label) const {
  if (entries.empty()) return std::nullopt;
  switch (kind) {
    case UndoKind::Move: {
      transfer::CopySpec spec;
      spec.label = std::move(label);
      for (const UndoEntry& e : entries)
        if (e.before) spec.items.emplace_back(e.now, *e.before);
      if (spec.items.empty()) return std::nullopt;
      spec.source = now_provider;
      spec.destination = before_provider;
      spec.force = false;
      spec.is_move = true;
      spec.verify = false;
      spec.mirror = std::nullopt;
      spec.existing = transfer::Existing::KeepExisting;
      return transfer::JobSpec(std::move(spec));
    }
    case UndoKind::Copy:
    case UndoKind::Create: {
      // The final false means not permanently, so the items go to the Trash.
      transfer::DeleteSpec spec{std::move(label), {}, now_provider, {}, false};
      for (const UndoEntry& e : entries) spec.paths.push_back(e.now);
      return transfer::JobSpec(std::move(spec));
    }
    case UndoKind::Rename:
    case UndoKind::Trash: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<transfer::TrashedList> trashed_pairs(const vfs::Vfs& provider, const std::vector<Path>& paths,
                                                   vfs::SystemTime since,
                                                   std::optional<transfer::TrashedList> job_trashed) {
  std::optional<transfer::TrashedList> list = std::move(job_trashed);
  // The job's list wins even when it is empty; the provider is asked only when there is no list.
  if (!list) list = provider.trashed_since(paths, since);
  // Equal counts plus the loop below mean that, for distinct paths, the list holds those paths and
  // no others: three pairs for two paths give none.
  if (!list || list->size() != paths.size()) return std::nullopt;
  transfer::PathSet old_paths;
  for (const auto& [old_path, place] : *list) old_paths.insert(old_path);
  for (const Path& p : paths)
    if (!old_paths.contains(p)) return std::nullopt;
  return list;
}

void UndoList::append(UndoStep step) {
  // Making room first keeps the length within kMaxSteps: with 50 steps held, the oldest goes and
  // the new one makes 50 again.
  if (steps_.size() >= kMaxSteps) steps_.pop_front();
  steps_.push_back(std::move(step));
}

void UndoList::push(FileUndo undo) { append(UndoStep{std::move(undo)}); }

// Such a step takes a place like any other, so pop yields its reason instead of reaching past it
// to an older operation.
void UndoList::push_not_undoable(std::string reason) { append(UndoStep{UndoStep::NotUndoable{std::move(reason)}}); }

std::optional<UndoStep> UndoList::pop() {
  if (steps_.empty()) return std::nullopt;
  UndoStep step = std::move(steps_.back());
  steps_.pop_back();
  return step;
}

}  // namespace quibra::core::file_undo
