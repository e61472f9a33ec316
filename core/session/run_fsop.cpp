// The user's own file operations: renames and new entries asked for in the
// compare view. Checked here, done by a job on the pool, applied to the model
// once the disk has them; the watcher's echoes of them are expected.
#include <fmt/format.h>

#include "base/invariant.h"
#include "base/pool.h"
#include "core/session/run.h"

namespace quibra::core::coordinator::run {

namespace {

// Takes a file operation from the user through three stages. The Coordinator checks it against the
// loaded session and answers a refusal at once; otherwise it notes the paths it is about to touch
// and hands a job to the pool. The job does the disk work and sends the outcome, with the
// operation and its reply, back through the results channel. apply_fs_op_done then brings the
// model in line and answers the asker. The reply moves along with the operation, so each path has
// to send it exactly once, and the disk has the final say on whether a name is free.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

using base::IoErrorKind;
using Op = cmd::FsOperation;

constexpr auto kEchoWindow = std::chrono::seconds(2);
constexpr std::string_view kScanning = "the session is still scanning; try again once it is ready";
constexpr std::string_view kIndexSide = "the index takes content edits; stage new files from the work tree";
constexpr std::string_view kBadFileName = "a file name cannot be empty, \".\", \"..\", or contain a path separator";
constexpr std::string_view kBadName = "a name cannot be empty, \".\", \"..\", or contain a path separator";
constexpr std::string_view kTaken = "that name is already taken in this folder";

// A NUL would end the name at the system call and name another entry.
bool valid_name(std::string_view name) {
  // The explicit length of 3 keeps the NUL in the set; built from the bare literal, the view would
  // end before it and a name holding a NUL would pass. Both slashes are refused on every platform,
  // so "a\b" fails everywhere, while "..." is accepted.
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) ==
                                                             std::string_view::npos;
}

base::IoError taken() { return base::IoError{IoErrorKind::AlreadyExists, std::string(kTaken)}; }

// Never replaces what is there: the system refuses an existing target, so a
// name taken since the checks is never lost. Only a change of letter case of
// the same entry renames plainly; a file system that cannot refuse for a
// folder leaves the probe before the rename as the last resort.
base::IoResult<void> rename_entry(const vfs::Vfs& provider, const Path& from, const Path& to) {
  if (renames_only_the_case(provider, from, to)) return provider.rename(from, to);
  auto done = provider.rename_noreplace(from, to);
  if (done) return done;
  if (done.error().kind == IoErrorKind::AlreadyExists) return std::unexpected(taken());
  // Only Unsupported goes on to the probe. Any other failure is final, since retrying with a plain
  // rename could replace an existing target.
  if (done.error().kind != IoErrorKind::Unsupported) return done;
  auto there = provider.entry_metadata(to);
  if (there) return std::unexpected(taken());
  // Just NotFound counts as proof that the name is free. An error such as denied access leaves
  // that open, so it is returned instead of risking the rename.
  if (there.error().kind != IoErrorKind::NotFound) return std::unexpected(there.error());
  return provider.rename(from, to);
}

// Runs on a pool thread and works from its arguments alone, without touching the Coordinator or
// the model.
base::IoResult<void> run_entry_io(const vfs::Vfs& provider, const FsEntryIo& io) {
  return std::visit(Overloaded{
                        [&](const FsEntryIo::CreateDir& c) { return provider.create_dir(c.path); },
                        [&](const FsEntryIo::CreateFile& c) -> base::IoResult<void> {
                          // A clash gets the same wording as one found in the model; other errors
                          // keep the text from the provider.
                          auto made = provider.create_file(c.path);
                          if (!made && made.error().kind == IoErrorKind::AlreadyExists) return std::unexpected(taken());
                          return made;
                        },
                        [&](const FsEntryIo::Rename& c) { return rename_entry(provider, c.from, c.to); },
                    },
                    io.value);
}

// Gives the error as std::unexpected, which converts to the IoResult<void> that the answer lambdas
// take.
std::unexpected<base::IoError> refusal(std::string_view text) {
  return std::unexpected(base::IoError{IoErrorKind::Other, std::string(text)});
}

}  // namespace

void spawn_fs_op_job(vfs::SharedVfs provider, FsEntryIo io, cmd::FsOperation op, cmd::IoReply reply,
                     base::Sender<JobResult> results) {
  // The job's state sits behind one shared pointer, so the closure can be copied even if a part of
  // it, such as the reply, can only be moved.
  auto owned = std::make_shared<std::tuple<vfs::SharedVfs, FsEntryIo, cmd::FsOperation, cmd::IoReply,
                                           base::Sender<JobResult>>>(std::move(provider), std::move(io),
                                                                     std::move(op), std::move(reply),
                                                                     std::move(results));
  base::Pool::shared().spawn([owned] {
    auto& [provider, io, op, reply, results] = *owned;
    // The disk work comes first because the next statement moves op and reply out of the shared
    // state. For the same reason the job can run only once.
    base::IoResult<void> outcome = run_entry_io(*provider, io);
    // The asker waits for its reply: never dropped.
    (void)results.send(JobResult::FsOpDone{std::move(op), std::move(outcome), std::move(reply)});
  });
}

// Returns the reason for a refusal, or nullopt when the side takes new entries and renames.
// Read-only is tested first, so its message wins when both limits apply.
std::optional<base::IoError> Coordinator::check_writable_side(SideId side) const {
  const vfs::VfsCaps caps = providers[side.index()]->caps();
  if (caps.read_only)
    return base::IoError{IoErrorKind::Other, fmt::format("the {} side is read-only", side.value == 0 ? "left" : "right")};
  if (caps.content_edits_only) return base::IoError{IoErrorKind::Other, std::string(kIndexSide)};
  return std::nullopt;
}

// Adds one entry per path, all with the same deadline. Call it before start_fs_op: once the job
// runs, the watcher may report the change before the expectation is in place.
void Coordinator::expect_echoes(SideId side, std::initializer_list<const Path*> paths) {
  const Instant deadline = clock->now() + kEchoWindow;
  for (const Path* p : paths) expected_echoes.push_back(ExpectedEcho{*p, deadline, side});
}

void Coordinator::start_fs_op(SideId side, FsEntryIo io, cmd::FsOperation op, cmd::IoReply reply) {
  // The operation leaves with its side turned into the disk side, while the side parameter stays
  // as the caller gave it and picks the provider below. The two may differ, so one must not stand
  // in for the other.
  std::visit([&](auto& o) { o.side = disk_side_of(o.side); }, op.value);
  // The hook has to run before the spawn, which moves io away.
  if (hooks.fs_op_checked) hooks.fs_op_checked(io);
  spawn_fs_op_job(providers[side.index()], std::move(io), std::move(op), std::move(reply), results_tx);
}

// Handles file renames itself and passes the other operations to apply_fs_entry_op. The checks run
// from cheap lookups to the disk path, and each later one relies on the bounds proved before it.
void Coordinator::apply_fs_op(cmd::FsOperation op, cmd::IoReply reply) {
  auto* rename = std::get_if<Op::RenameFile>(&op.value);
  if (rename == nullptr) return apply_fs_entry_op(std::move(op), std::move(reply));
  // Moves the reply out, so it may be called once at most; every use returns straight away.
  auto answer = [&](base::IoResult<void> r) { (void)std::move(reply).send(std::move(r)); };

  const auto* ready = load.ready();
  if (ready == nullptr) return answer(refusal(kScanning));
  const model::Session& session = *ready->session;
  const SideId side = rename->side;
  // The side is tested first so that the short circuit keeps a bad value away from session.side().
  if (side.value > 1 || rename->file.index() >= session.side(side).files.size()) return answer(refusal("unknown file"));
  const size_t si = side.index();
  const FileId file = rename->file;
  if (file.index() >= session.file_align_of[si].size() || !session.file_align_of[si][file.index()])
    return answer(refusal("the file is no longer part of the comparison"));
  if (file.index() >= file_paths[si].size() || file_paths[si][file.index()].empty())
    return answer(refusal("the file has no on-disk path"));
  if (auto refused = check_writable_side(side)) return answer(std::unexpected(*refused));
  const model::FileStat& stat = session.side(side).file(file);
  // An unchanged name succeeds without a job. It is tested before valid_name, so keeping the
  // present name is never refused for its form, but after the side check, so a read-only side
  // still refuses.
  if (rename->new_name == stat.name_bytes()) return answer({});
  if (!valid_name(rename->new_name)) return answer(refusal(kBadFileName));
  QUIBRA_INVARIANT(stat.parent.has_value(), "every file has a parent folder");
  // Looks at the model's files only; a clash with anything else in the folder is left for
  // rename_entry to find on disk.
  for (FileId sibling : session.side(side).folder(*stat.parent).files)
    if (sibling != file && session.side(side).file(sibling).name_bytes() == rename->new_name)
      return answer(refusal("a file with that name already exists in this folder"));
  const Path& old_path = file_paths[si][file.index()];
  // The parent_path() of a root such as "/" is that same root, so the comparison catches a path
  // with nothing above it.
  if (!old_path.has_parent_path() || old_path.parent_path() == old_path)
    return answer(refusal("the file has no parent directory"));
  const Path new_path = old_path.parent_path() / rename->new_name;
  expect_echoes(side, {&old_path, &new_path});
  start_fs_op(side, FsEntryIo{FsEntryIo::Rename{old_path, new_path}}, std::move(op), std::move(reply));
}

void Coordinator::apply_fs_entry_op(cmd::FsOperation op, cmd::IoReply reply) {
  auto answer = [&](base::IoResult<void> r) { (void)std::move(reply).send(std::move(r)); };
  const auto* ready = load.ready();
  if (ready == nullptr) return answer(refusal(kScanning));
  const model::Session& session = *ready->session;

  // Brings the operations to one shape so that the checks below are written once. The name points
  // into op, so op must not be moved until the last use of it.
  struct Asked {
    SideId side;
    FolderId folder;
    const std::string* name;
    bool renaming;
  };
  const Asked asked = std::visit(Overloaded{
                                     [](const Op::CreateFolder& o) { return Asked{o.side, o.parent, &o.name, false}; },
                                     [](const Op::CreateFile& o) { return Asked{o.side, o.parent, &o.name, false}; },
                                     [](const Op::RenameFolder& o) { return Asked{o.side, o.folder, &o.new_name, true}; },
                                     [](const Op::RenameFile& o) { return Asked{o.side, {}, &o.new_name, false}; },
                                 },
                                 op.value);
  const SideId side = asked.side;
  if (side.value > 1 || asked.folder.index() >= session.side(side).folders.size())
    return answer(refusal("unknown folder"));
  const size_t si = side.index();
  const model::SessionSide& sd = session.side(side);
  const bool is_root = asked.folder == sd.root;
  // The root is exempt from the alignment test, so entries can be created directly in the compared
  // folder.
  if (!is_root &&
      (asked.folder.index() >= session.folder_align_of[si].size() || !session.folder_align_of[si][asked.folder.index()]))
    return answer(refusal("the folder is no longer part of the comparison"));
  if (auto refused = check_writable_side(side)) return answer(std::unexpected(*refused));
  const std::string& name = *asked.name;
  if (asked.renaming) {
    if (is_root) return answer(refusal("the compared folder itself cannot be renamed from here"));
    if (name == sd.folder(asked.folder).name_bytes()) return answer({});
  }
  if (!valid_name(name)) return answer(refusal(kBadName));

  // The folder that will hold the new name: the parent for a rename, the folder itself for a
  // creation. With "a/b" and the name "c", a rename targets "a/c" and a creation "a/b/c".
  std::optional<FolderId> home = asked.renaming ? sd.folder(asked.folder).parent : std::optional(asked.folder);
  if (!home) return answer(refusal("the folder has no parent"));
  const model::FolderStat& in = sd.folder(*home);
  // Files and folders share one set of names on disk, so both lists are searched. A renamed folder
  // skips itself.
  for (FileId f : in.files)
    if (sd.file(f).name_bytes() == name) return answer(refusal(kTaken));
  for (FolderId f : in.folders)
    if (!(asked.renaming && f == asked.folder) && sd.folder(f).name_bytes() == name) return answer(refusal(kTaken));

  const Path target = folder_path(session, side, *home) / name;
  FsEntryIo io;
  if (asked.renaming) {
    const Path from = folder_path(session, side, asked.folder);
    expect_echoes(side, {&from, &target});
    io.value = FsEntryIo::Rename{from, target};
  } else {
    expect_echoes(side, {&target});
    if (std::holds_alternative<Op::CreateFolder>(op.value))
      io.value = FsEntryIo::CreateDir{target};
    else
      io.value = FsEntryIo::CreateFile{target};
  }
  start_fs_op(side, std::move(io), std::move(op), std::move(reply));
}

// Every swap exchanges sides 0 and 1, so only the parity counts: at generation 3 side 0 becomes 1,
// at generation 2 it stays 0. The side must already be 0 or 1.
cmd::FsOperation map_fs_op(uint64_t swap_generation, cmd::FsOperation op) {
  if (swap_generation % 2 == 1) std::visit([](auto& o) { o.side = SideId(1 - o.side.value); }, op.value);
  return op;
}

Applied Coordinator::apply_fs_op_done(cmd::FsOperation op, base::IoResult<void> outcome, cmd::IoReply reply) {
  // On failure the model stays as it was and the asker gets the error.
  if (!outcome) {
    (void)std::move(reply).send(std::move(outcome));
    return Applied::Unchanged;
  }
  // The session may have stopped being ready while the job ran. The model update is then skipped,
  // yet the reply still reports success because the disk has the change.
  if (load.ready()) {
    std::visit(Overloaded{
                   [&](const Op::RenameFile& o) {
                     const size_t si = o.side.index();
                     // The ids were checked before the job began, and the model may have changed
                     // since, so they are tested again. Returning here leaves only the lambda; the
                     // success reply is still sent.
                     if (o.side.value > 1 || o.file.index() >= file_paths[si].size()) return;
                     const Path& path = file_paths[si][o.file.index()];
                     if (path.empty() || !path.has_parent_path()) return;
                     // Built from the path the model holds now, not from the one the job used.
                     const Path renamed = path.parent_path() / o.new_name;
                     if (splice_file_renamed(o.side, o.file, o.new_name, renamed)) recompute_statuses_and_retint();
                   },
                   [&](const Op::RenameFolder& o) {
                     const size_t si = o.side.index();
                     if (o.side.value > 1 || o.folder.index() >= folder_paths[si].size()) return;
                     const Path& path = folder_paths[si][o.folder.index()];
                     if (path.empty() || !path.has_parent_path()) return;
                     const Path renamed = path.parent_path() / o.new_name;
                     if (splice_folder_renamed(o.side, o.folder, o.new_name, renamed)) recompute_statuses_and_retint();
                   },
                   [&](const auto& o) {
                     // Serves both kinds of creation, which each carry a parent and a name.
                     const size_t si = o.side.index();
                     if (o.side.value > 1 || o.parent.index() >= folder_paths[si].size()) return;
                     const Path& parent = folder_paths[si][o.parent.index()];
                     if (parent.empty()) return;
                     ModifiedList modified;
                     if (resolve_created(o.side, parent / o.name, modified)) recompute_statuses_and_retint();
                   },
               },
               op.value);
  }
  (void)std::move(reply).send({});
  return Applied::Changed;
}

}  // namespace quibra::core::coordinator::run
