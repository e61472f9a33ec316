// Creates and renames of a compare tab go to its coordinator, which does
// them on disk and answers once per operation; the window waits for the
// answers on its main loop, never blocking, and then tells the outcome.
#include <fmt/format.h>

#include <array>
#include <memory>

#include "core/vfs/vfs.h"
#include "ui/compare_view/fs_ops.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

using app::TabId;
using core::coordinator::cmd::FsOperation;
using core::coordinator::handle::SessionCmd;
using core::coordinator::handle::TrySent;
namespace fs = std::filesystem;

namespace {

using Reply = base::IoResult<void>;

// Sends creates and renames to the tab's coordinator and turns the answers into notices. Every
// send goes through `send_fs_op`, which hands the outcome to a callback. `send_fs_ops` sends a
// batch at once and reports when the last answer is in, while `rename_both_sides` starts each send
// from the answer before it. The name dialog ends in `send_fs_ops` with one operation. Callbacks
// hold the window weakly, since it may close before they run.
constexpr std::string_view kBusy = "the comparison is busy; try again";
constexpr std::string_view kStopped = "the comparison stopped before it answered";

bool creates(const FsOperation& op) {
  return std::holds_alternative<FsOperation::CreateFolder>(op.value) ||
         std::holds_alternative<FsOperation::CreateFile>(op.value);
}

// Compiles only while every kind of operation has a `side`.
uint8_t side_of(const FsOperation& op) {
  return std::visit([](const auto& o) { return static_cast<uint8_t>(o.side.value); }, op.value);
}

Notice file_notice(TabId tab, std::string message, NoticeLevel level) {
  Notice n = tab_notice(tab, std::move(message), level);
  n.kind = NoticeKind::FileOperation;
  return n;
}

}  // namespace

// Sends one operation; `done` hears none for success, else the error's
// text. Nothing is heard when the tab has no session.
bool UiRoot::send_fs_op(TabId tab, FsOperation op, std::function<void(std::optional<std::string>)> done) {
  auto it = compare_tabs.find(tab);
  // False means that `done` will never be called, so a caller must not count on an answer.
  if (it == compare_tabs.end() || !it->second.handle) return false;
  auto [reply, answer] = base::reply_channel<Reply>();
  TrySent sent = it->second.handle->try_send(SessionCmd{SessionCmd::FsOp{std::move(op), std::move(reply)}});
  // A full or stopped queue calls `done` before this function returns, so callbacks must be ready
  // to run inside the call. The result is still true, because the outcome has been told.
  if (sent.outcome == TrySent::Outcome::Full) {
    done(std::string(kBusy));
    return true;
  }
  if (sent.outcome == TrySent::Outcome::Stopped) {
    done(std::string(kStopped));
    return true;
  }
  toolkit::WeakEntity<UiRoot> self = weak_self;
  await_reply<Reply>(app_->executor(), std::move(answer), std::nullopt,
                     [self, done = std::move(done)](ReplyOutcome<Reply> o) {
                       // A closed window ends the work without a word.
                       if (!self.upgrade()) return;
                       if (o.end != ReplyEnd::Answered || !o.reply) return done(std::string(kStopped));
                       // The outer optional was checked above; this tests the result inside it,
                       // which holds either success or the error.
                       if (!*o.reply) return done(o.reply->error().message);
                       done(std::nullopt);
                     });
  return true;
}

void UiRoot::send_fs_ops(TabId tab, std::vector<FsOperation> ops, std::optional<NewEntry> entry) {
  if (ops.empty() || !compare_tabs.contains(tab)) return;
  // The first operation sets the wording for the whole batch, so creates and renames should not be
  // mixed.
  const bool create = creates(ops.front());
  const std::string_view word = create ? "Created" : "Renamed";
  const std::string_view failed = create ? "Create failed" : "Rename failed";
  const std::string_view participle = create ? "created" : "renamed";
  std::vector<std::string> lines;
  // Worded before sending, because the loop below moves the operations away and a finished rename
  // changes the names.
  for (const FsOperation& op : ops)
    if (std::optional<std::string> line = fs_op_line(tab, op)) lines.push_back(std::move(*line));

  struct Batch {
    size_t waiting = 0;
    size_t total = 0;
    size_t succeeded = 0;
    std::optional<std::string> first_error;
    std::vector<std::optional<std::string>> errors;
  };
  auto batch = std::make_shared<Batch>();
  // The full count is set before the first send, since a refusal answers at once. With two
  // operations and the first refused, `waiting` drops from 2 to 1 and the summary still waits for
  // the second.
  batch->total = batch->waiting = ops.size();
  batch->errors.resize(ops.size());
  toolkit::WeakEntity<UiRoot> self = weak_self;
  auto finish = [self, tab, batch, word, failed, participle, lines = std::move(lines), entry = std::move(entry)] {
    auto r = self.upgrade();
    if (!r) return;
    UiRoot& root = r->get();
    // Walks the slots in sending order, so the failure named is the first one sent, not the first
    // one answered.
    for (const std::optional<std::string>& e : batch->errors) {
      if (!e) ++batch->succeeded;
      else if (!batch->first_error) batch->first_error = *e;
    }
    const size_t n = batch->total, ok = batch->succeeded;
    Notice notice = file_notice(tab, "", NoticeLevel::Done);
    if (!batch->first_error) {
      // One operation reads "Renamed", three read "Renamed (3 files)".
      notice.message = n == 1 ? std::string(word) : fmt::format("{} ({} files)", word, n);
      for (const std::string& line : lines) root.log_quietly(NoticeLevel::Done, std::string_view(line));
      if (entry) {
        // Copied because the closure's captures are const. The three seconds run from the last
        // answer, not from the request, and a newer entry replaces the tab's earlier one.
        NewEntry e = *entry;
        e.deadline = root.now() + std::chrono::seconds(3);
        root.new_entries[tab] = std::move(e);
      }
      root.refresh();
    } else if (ok > 0) {
      // With one success out of two: "1 of 2 renamed; first failure: …". The log lines and the
      // awaited entry are dropped even though part of the batch succeeded.
      notice.message = fmt::format("{} of {} {}; first failure: {}", ok, n, participle, *batch->first_error);
      notice.level = NoticeLevel::Error;
    } else {
      notice.message = fmt::format("{}: {}", failed, *batch->first_error);
      notice.level = NoticeLevel::Error;
    }
    root.notify_user(std::move(notice));
  };
  // Shared because each operation's callback needs the same closure, and whichever answer comes
  // last runs it.
  auto shared_finish = std::make_shared<decltype(finish)>(std::move(finish));
  for (size_t i = 0; i < ops.size(); ++i) {
    const bool sent = send_fs_op(tab, std::move(ops[i]), [batch, i, shared_finish](std::optional<std::string> error) {
      batch->errors[i] = std::move(error);
      if (--batch->waiting == 0) (*shared_finish)();
    });
    // This operation will never count down, so the summary does not run and the remaining ones are
    // not sent.
    if (!sent) return;
  }
}

// `rollback` must undo `first`, and `second` must be for the other side. The sends are chained, so
// `second` goes out only after `first` has succeeded.
void UiRoot::rename_both_sides(TabId tab, FsOperation first, FsOperation second, FsOperation rollback,
                               std::vector<std::string> lines) {
  toolkit::WeakEntity<UiRoot> self = weak_self;
  const auto side_word = [](uint8_t s) { return s == 0 ? "left" : "right"; };
  // Read here because `second` is moved into the callback below.
  const uint8_t failed_side = side_of(second);
  auto tell = [self, tab](std::string text, NoticeLevel level) {
    if (auto r = self.upgrade()) r->get().notify_user(file_notice(tab, std::move(text), level));
  };
  send_fs_op(tab, std::move(first), [=, second = std::move(second), rollback = std::move(rollback),
                                     lines = std::move(lines)](std::optional<std::string> error) mutable {
    // Nothing has changed on disk yet, so there is nothing to roll back.
    if (error) return tell(fmt::format("Rename failed: {}", *error), NoticeLevel::Error);
    auto r = self.upgrade();
    if (!r) return;
    r->get().send_fs_op(tab, std::move(second), [=, rollback = std::move(rollback)](
                                                    std::optional<std::string> second_error) mutable {
      auto r2 = self.upgrade();
      if (!r2) return;
      if (!second_error) {
        for (const std::string& line : lines) r2->get().log_quietly(NoticeLevel::Done, std::string_view(line));
        return tell("Renamed on both sides", NoticeLevel::Done);
      }
      const std::string why = *second_error;
      r2->get().send_fs_op(tab, std::move(rollback), [=](std::optional<std::string> back_error) {
        if (!back_error)
          return tell(fmt::format("Rename failed on the {} side: {}. Neither side was renamed.", side_word(failed_side),
                                  why),
                      NoticeLevel::Error);
        // Both renames can be left out of step here. If the right side (1) failed, 1 - 1 names the
        // left as the side that keeps its new name.
        tell(fmt::format("Rename failed on the {} side: {}. The {} side keeps its new name: {}", side_word(failed_side),
                         why, side_word(1 - failed_side), *back_error),
             NoticeLevel::Error);
      });
    });
  });
}

// The name dialog's compare cases: one operation, and for a create the
// entry to select once the snapshot lists it.
void UiRoot::submit_compare_name(const FsRename& d, std::string name) {
  // Anything above 1 is treated as the right side.
  const core::model::SideId side{d.side > 1 ? 1u : d.side};
  FsOperation op;
  std::optional<NewEntry> entry;
  switch (d.kind) {
    case FsNameKind::RenameFile: op.value = FsOperation::RenameFile{side, core::model::FileId{d.target}, name}; break;
    case FsNameKind::RenameFolder:
      op.value = FsOperation::RenameFolder{side, core::model::FolderId{d.target}, name};
      break;
    case FsNameKind::NewFolder:
    case FsNameKind::NewFile: {
      const bool folder = d.kind == FsNameKind::NewFolder;
      const core::model::FolderId parent{d.target};
      if (folder)
        op.value = FsOperation::CreateFolder{side, parent, name};
      else
        op.value = FsOperation::CreateFile{side, parent, name};
      const std::optional<ReadyCompare> ready = ready_compare(d.tab);
      // The range check guards the path lookup against a parent id the current snapshot does not
      // have. The create is sent either way; without an entry there is just nothing to select
      // afterwards.
      if (ready && parent.index() < ready->session->side(side).folders.size()) {
        NewEntry e;
        // Forward slashes on every platform: "new.txt" in "docs" gives "docs/new.txt". `name` is
        // used again here, so it was copied into the operation.
        e.path = (ready->session->folder_relative_path(side, parent) / name).generic_string();
        e.kind = folder ? EntryKind::Folder : EntryKind::File;
        e.side = static_cast<uint8_t>(side.value);
        e.open_for_typing = !folder;
        entry = std::move(e);
      }
      break;
    }
    default: return;
  }
  send_fs_ops(d.tab, {std::move(op)}, std::move(entry));
}

void UiRoot::open_name_dialog(TabId tab, uint8_t side, FsNameKind kind, uint32_t target, std::string initial) {
  if (side_is_read_only(tab, side)) {
    notify_user(file_notice(tab, fmt::format("The {} side is read-only", side == 0 ? "left" : "right"),
                            NoticeLevel::Warning));
    return;
  }
  FsRename d;
  d.kind = kind;
  d.initial = std::move(initial);
  d.side = side;
  d.tab = tab;
  d.target = target;
  // Indexed by the numeric value of the kind, so the order must follow FsNameKind; kinds beyond
  // the four get no placeholder.
  static constexpr std::array<std::string_view, 4> kPlaceholders{"New file name", "New folder name", "Folder name",
                                                                 "File name"};
  if (size_t(kind) < kPlaceholders.size()) d.field.set_placeholder(std::string(kPlaceholders[size_t(kind)]));
  // Only for creates is the target certain to be a folder id; for a file rename the same number is
  // a file's.
  if (kind == FsNameKind::NewFolder || kind == FsNameKind::NewFile)
    d.folder_label = fs_folder_label(tab, side, core::model::FolderId{target});
  open_fs_name_dialog(std::move(d));
}

}  // namespace quibra::ui
