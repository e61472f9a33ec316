// The debug log's line for each command and job result.
#include <fmt/format.h>

#include "core/session/run.h"

namespace quibra::core::coordinator::run {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

std::string_view ok(bool good) { return good ? "ok" : "failed"; }

std::string treat_as_text(const std::optional<vanguard::TreatAs>& t) {
  if (!t) return "None";
  return fmt::format("Some(TreatAs {{ kind: {}, detail: {} }})", t->kind, t->detail);
}

std::string_view lift_text(model::OutriderLift lift) {
  return lift == model::OutriderLift::ReadBudget ? "ReadBudget" : "PairLimit";
}

std::string command_text(const SessionCmd& cmd, const EventLabels& l) {
  using C = SessionCmd;
  auto file = [&](std::string_view name, SideId side, FileId f) {
    return fmt::format("{}: {} (side {})", name, l.file(side, f), side.value);
  };
  return std::visit(
      Overloaded{
          [&](const C::OpenFile& c) { return file("OpenFile", c.side, c.file); },
          [&](const C::CloseFile& c) { return file("CloseFile", c.side, c.file); },
          [&](const C::Edit& c) {
            uint64_t inserted = 0;
            for (const auto& e : c.edits) inserted += e.text ? e.text->size() : 0;
            return fmt::format("Edit: {} (side {}), {} edit(s), {} byte(s) inserted", l.file(c.side, c.file),
                               c.side.value, c.edits.size(), inserted);
          },
          [&](const C::Undo& c) { return file("Undo", c.side, c.file); },
          [&](const C::Redo& c) { return file("Redo", c.side, c.file); },
          [&](const C::Discard& c) { return file("Discard", c.side, c.file); },
          [&](const C::Save& c) { return file("Save", c.side, c.file); },
          [&](const C::AutoSave& c) { return file("AutoSave", c.side, c.file); },
          [&](const C::SaveAll&) { return std::string("SaveAll"); },
          [&](const C::FsOp& c) {
            using F = cmd::FsOperation;
            return std::visit(
                Overloaded{
                    [&](const F::RenameFile& o) {
                      return fmt::format("FsOp RenameFile: {} → {} (side {})", l.file(o.side, o.file), o.new_name,
                                         o.side.value);
                    },
                    [&](const F::CreateFolder& o) {
                      return fmt::format("FsOp CreateFolder: {} (side {})", o.name, o.side.value);
                    },
                    [&](const F::CreateFile& o) {
                      return fmt::format("FsOp CreateFile: {} (side {})", o.name, o.side.value);
                    },
                    [&](const F::RenameFolder& o) {
                      return fmt::format("FsOp RenameFolder: → {} (side {})", o.new_name, o.side.value);
                    },
                },
                c.op.value);
          },
          [&](const C::SwapSides&) { return std::string("SwapSides"); },
          [&](const C::TreatAs& c) {
            return fmt::format("TreatAs {}: {}", l.file(c.side, c.file), treat_as_text(c.treat_as));
          },
          [&](const C::Align& c) { return fmt::format("Align: {} ↔ {}", c.left.debug(), c.right.debug()); },
          [&](const C::Unalign& c) { return fmt::format("Unalign: {}", c.align.debug()); },
          [&](const C::SeedOverrides& c) { return fmt::format("SeedOverrides: {} manual pair(s)", c.seeds.size()); },
          [&](const C::OutriderStop&) { return std::string("OutriderStop"); },
          [&](const C::OutriderContinue& c) { return fmt::format("OutriderContinue: {}", lift_text(c.lift)); },
          [&](const C::TransferStarted& c) {
            return fmt::format("TransferStarted: #{}, {} claim(s)", c.job, c.claims.size());
          },
          [&](const C::TransferReport& c) {
            return fmt::format("TransferReport: #{}, {} change(s){}", c.job, c.report.changes.size(),
                               c.report.last ? ", the last" : "");
          },
          [&](const C::Shutdown&) { return std::string("Shutdown"); },
      },
      cmd.value);
}

std::string job_text(const JobResult& result, const EventLabels& l) {
  using J = JobResult;
  auto side_of = [&](SideId disk) { return model_side(disk, l.swap_generation); };
  auto file = [&](std::string_view what, SideId disk, FileId f) {
    SideId side = side_of(disk);
    return fmt::format("{}: {} (side {})", what, l.file(side, f), side.value);
  };
  auto file_ok = [&](std::string_view what, SideId disk, FileId f, bool good) {
    return fmt::format("{} — {}", file(what, disk, f), ok(good));
  };
  return std::visit(
      Overloaded{
          [&](const J::Pioneer& r) {
            if (r.result) return std::string("pioneer done: scan + pairing complete");
            return fmt::format("pioneer done: failed: {}", r.result.error().message);
          },
          [&](const J::Listing& r) {
            uint64_t entries = 0;
            for (const auto& b : r.result->results)
              if (b) entries += b->used;
            return fmt::format("listing job #{} done: {} folder(s), {} entries", r.result->request.job,
                               r.result->results.size(), entries);
          },
          [&](const J::Opened& r) { return file_ok("content opened", r.side, r.file, r.result.has_value()); },
          [&](const J::Vanguard& r) { return fmt::format("vanguard done: {}", l.pair(r.patch->pair)); },
          [&](const J::Analysed& r) { return file("analysis done", r.side, r.file); },
          [&](const J::Saved& r) { return file_ok("save done", r.side, r.file, r.result.has_value()); },
          [&](const J::SavedAll& r) { return fmt::format("save-all done: {} file(s)", r.outcomes.size()); },
          [&](const J::Rearguard& r) {
            return fmt::format("rearguard done: {} of {} pair(s)", r.outcome.outcomes.size(), r.outcome.ids.size());
          },
          [&](const J::Outrider& r) {
            return fmt::format("Outrider round {}: {} pair(s){}", r.outcome.round, r.outcome.overrides.size(),
                               r.outcome.pair_limit_hit ? ", unscored" : "");
          },
          [&](const J::OutriderReads& r) {
            return fmt::format("Outrider reads: {} of {} file(s)", r.outcome.reads.size(), r.outcome.files.size());
          },
          [&](const J::Phalanx& r) {
            return fmt::format("phalanx window done: {} align #{}", l.pair(r.patch->pair), r.patch->region_align.value);
          },
          [&](const J::Remapped& r) { return file_ok("remap done", r.side, r.file, r.result.has_value()); },
          [&](const J::Highlighted& r) { return file("highlight done", r.side, r.file); },
          [&](const J::FsOpDone& r) {
            return fmt::format("fs-op done: {} — {}", r.op.debug(), ok(r.result.has_value()));
          },
          [&](const J::WatcherInstalled&) { return std::string("watcher installed"); },
      },
      result.value);
}

}  // namespace

std::optional<std::string> event_debug_text(const Event& event, const EventLabels& labels) {
  if (const auto* c = std::get_if<Event::Cmd>(&event.value)) return command_text(c->cmd, labels);
  if (const auto* j = std::get_if<Event::Job>(&event.value)) return job_text(j->result, labels);
  return std::nullopt;
}

}  // namespace quibra::core::coordinator::run
