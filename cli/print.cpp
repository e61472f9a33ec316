#include "cli/print.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/invariant.h"
#include "base/pool.h"
#include "base/utf8.h"
#include "core/compare/align.h"
#include "core/compare/filter.h"
#include "core/vfs/local_fs.h"
#include "core/vfs/mount.h"
#include "core/compare/outrider_eager.h"
#include "core/vfs/vfs_path.h"

namespace quibra::cli::print {

namespace model = core::model;
using model::FileAlign;
using model::FolderAlign;
using model::Session;

namespace {

std::string_view label(model::PairStatus status) {
  QUIBRA_INVARIANT(static_cast<uint8_t>(status) <= 4, "pair status in range");
  return model::pair_status_word(status);
}

// Escaping leaves printable ASCII but the backslash as it is, and most names
// are only that: those go straight into the text, without a copy of their own.
bool needs_no_escape(std::string_view name) {
  return base::is_printable_ascii(name) && name.find('\\') == std::string_view::npos;
}

void append_escaped(std::string& out, std::string_view name) {
  if (needs_no_escape(name))
    out += name;
  else
    out += base::escape_controls(name);
}

// Equal names once, different ones joined; a one-sided pairing by its side.
// Appended in place: a large tree has a line per file.
template <class GetName>
void append_name(std::string& out, const auto& sides, GetName name) {
  QUIBRA_INVARIANT(sides[0] || sides[1], "aligns always have at least one side");
  if (sides[0] && sides[1]) {
    const std::string& l = name(0, *sides[0]);
    const std::string& r = name(1, *sides[1]);
    append_escaped(out, l);
    if (l != r) {
      out += " <> ";
      append_escaped(out, r);
    }
    return;
  }
  append_escaped(out, sides[0] ? name(0, *sides[0]) : name(1, *sides[1]));
}

void append_status(std::string& out, model::PairStatus status) {
  out += "  [";
  out += label(status);
  out += "]\n";
}

}  // namespace

namespace {

// Names as their bytes: escaping then shows bytes that are not UTF-8 as they are.
const std::string& folder_name_of(const Session& s, size_t side, model::FolderId f) {
  return s.sides[side].folder(f).name_bytes();
}

void append_folder_line(std::string& out, const Session& s, PairStatuses st, model::FolderAlignId c, size_t depth) {
  out.append(depth * 2, ' ');
  append_name(out, s.folder_align(c).sides,
              [&](size_t side, model::FolderId f) -> const std::string& { return folder_name_of(s, side, f); });
  out += '/';
  append_status(out, st.folders[c.index()]);
}

// A file's line written in one step, as the pieces below would write it,
// when its names need no escaping (false, and nothing written, otherwise):
// appended piece by piece, the lines of a large tree were most of printing it.
bool append_plain_file_line(std::string& out, size_t depth, const std::array<const model::FileStat*, 2>& stats,
                            bool link, model::PairStatus status) {
  const std::string_view first = stats[0] ? stats[0]->name_bytes() : stats[1]->name_bytes();
  const bool joined = stats[0] && stats[1] && stats[0]->name_bytes() != stats[1]->name_bytes();
  const std::string_view second = joined ? std::string_view(stats[1]->name_bytes()) : std::string_view();
  if (!needs_no_escape(first) || !needs_no_escape(second)) return false;
  static constexpr std::string_view kJoin = " <> ", kOpen = "  [", kClose = "]\n";
  const std::string_view word = label(status);
  const size_t indent = depth * 2;
  const size_t len = indent + first.size() + (joined ? kJoin.size() + second.size() : 0) + (link ? 1 : 0) +
                     kOpen.size() + word.size() + kClose.size();
  const size_t at = out.size();
  out.resize_and_overwrite(at + len, [&](char* p, size_t) {
    char* w = p + at;
    auto put = [&](std::string_view t) {
      std::memcpy(w, t.data(), t.size());
      w += t.size();
    };
    std::memset(w, ' ', indent);
    w += indent;
    put(first);
    if (joined) {
      put(kJoin);
      put(second);
    }
    if (link) *w++ = '@';
    put(kOpen);
    put(word);
    put(kClose);
    return at + len;
  });
  return true;
}

// The file lines of one pairing; ghosts stand in at the far end of a move,
// the real pairing is printed instead.
void append_files(std::string& out, const Session& s, PairStatuses st, const FolderAlign& fa, size_t depth,
                  size_t begin = 0, size_t end = SIZE_MAX) {
  end = std::min(end, fa.files.size());
  for (size_t i = begin; i < end; ++i) {
    const model::FileAlignId c = fa.files[i];
    const FileAlign& file = s.file_align(c);
    if (file.ghost) continue;
    // Each side's record is looked up once for its name and its kind.
    std::array<const model::FileStat*, 2> stats{};
    for (size_t side = 0; side < 2; ++side)
      if (file.sides[side]) stats[side] = &s.sides[side].file(*file.sides[side]);
    const bool link = std::any_of(stats.begin(), stats.end(),
                                  [](const model::FileStat* f) { return f && f->link_state == model::LinkState::Link; });
    if (append_plain_file_line(out, depth, stats, link, st.files[c.index()])) continue;
    out.append(depth * 2, ' ');
    append_name(out, file.sides,
                [&](size_t side, model::FileId) -> const std::string& { return stats[side]->name_bytes(); });
    if (link) out += '@';
    append_status(out, st.files[c.index()]);
  }
}

// One stretch of the printed tree, in its order: a folder's own line, all the
// children of a pairing, or only its files.
struct Piece {
  enum class Kind : uint8_t { Line, Children, Files } kind;
  model::FolderAlignId id;
  size_t depth;
  size_t begin = 0;  // of the files, for Files
  size_t end = 0;
};

// Pieces beyond this many are not split further; a large tree then has
// enough of them to keep every core busy. A large folder's files are cut
// into runs of this many.
constexpr size_t kPieces = 256;
constexpr size_t kFilesPiece = 2048;

}  // namespace

void render_folder_children(std::string& out, const Session& s, PairStatuses st, model::FolderAlignId pairing,
                            size_t depth) {
  struct Frame {
    model::FolderAlignId id;
    size_t depth;
    size_t next_folder = 0;
  };
  // Iterative, so deep trees cost no stack.
  std::vector<Frame> stack{{pairing, depth}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    const FolderAlign& fa = s.folder_align(top.id);
    if (top.next_folder == fa.folders.size()) {
      append_files(out, s, st, fa, top.depth);
      stack.pop_back();
      continue;
    }
    model::FolderAlignId c = fa.folders[top.next_folder++];
    if (s.folder_align(c).ghost) continue;
    append_folder_line(out, s, st, c, top.depth);
    size_t d = top.depth + 1;
    stack.push_back(Frame{c, d});  // `top` may dangle from here on
  }
}

std::string render_paired_tree(const Session& s, PairStatuses st) {
  const FolderAlign& root = s.root_align();
  auto root_name = [&](size_t side) -> std::string {
    const auto& sd = s.sides[side];
    return root.sides[side] ? sd.folder(*root.sides[side]).name : sd.folder(sd.root).name;
  };
  std::string out = fmt::format("{}/ <> {}/  [{}]\n", base::escape_controls(root_name(0)),
                                base::escape_controls(root_name(1)), label(st.folders[root.id.index()]));
  // A large tree is cut into pieces in their printed order, written on the
  // pool and joined: a line per file took tens of milliseconds on one thread.
  std::vector<Piece> pieces{{Piece::Kind::Children, root.id, 1}};
  for (bool split = true; split && pieces.size() < kPieces;) {
    split = false;
    std::vector<Piece> next;
    next.reserve(pieces.size() * 2);
    for (const Piece& p : pieces) {
      if (p.kind != Piece::Kind::Children || next.size() >= kPieces) {
        next.push_back(p);
        continue;
      }
      const FolderAlign& fa = s.folder_align(p.id);
      for (model::FolderAlignId c : fa.folders) {
        if (s.folder_align(c).ghost) continue;
        next.push_back({Piece::Kind::Line, c, p.depth});
        next.push_back({Piece::Kind::Children, c, p.depth + 1});
      }
      for (size_t at = 0; at < fa.files.size(); at += kFilesPiece)
        next.push_back({Piece::Kind::Files, p.id, p.depth, at, at + kFilesPiece});
      split = split || !fa.folders.empty();
    }
    pieces = std::move(next);
  }
  std::vector<std::string> texts(pieces.size());
  auto write = [&](size_t i) {
    const Piece& p = pieces[i];
    switch (p.kind) {
      case Piece::Kind::Line: append_folder_line(texts[i], s, st, p.id, p.depth); break;
      case Piece::Kind::Children: render_folder_children(texts[i], s, st, p.id, p.depth); break;
      case Piece::Kind::Files: append_files(texts[i], s, st, s.folder_align(p.id), p.depth, p.begin, p.end); break;
    }
  };
  if (pieces.size() > 1)
    base::Pool::shared().for_each(pieces.size(), write);
  else
    write(0);
  size_t total = out.size();
  for (const std::string& t : texts) total += t.size();
  out.reserve(total);
  for (const std::string& t : texts) out += t;
  return out;
}

}  // namespace quibra::cli::print

namespace quibra::cli::print {

namespace {

namespace align = core::align;
namespace vfs = core::vfs;

// Regular file, links followed.
bool names_regular_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

// A location read through the providers it needs (disk, git revision, archives).
base::IoResult<vfs::Mounted> mount_location(const std::filesystem::path& text, bool follow_links) {
  return vfs::mount_following(vfs::VfsPath::from_host(text), follow_links);
}

struct Run {
  align::PioneerOutcome outcome;
  uint32_t unread_for_moves = 0;
  bool pairs_not_scored = false;
  // Two files: the siblings left out are no filter of the user's.
  bool file_pair = false;
};

base::IoResult<Run> run_folders(const core::filter::FileFilterConfig& config,
                                std::shared_ptr<const core::filter::FileFilter> filter,
                                const std::filesystem::path& left, const std::filesystem::path& right,
                                bool all_moves) {
  auto l = mount_location(left, config.follow_links);
  if (!l) return std::unexpected(l.error());
  auto r = mount_location(right, config.follow_links);
  if (!r) return std::unexpected(r.error());
  // A print keeps no digests: a sparse pair is judged by comparing it.
  auto outcome =
      align::run_pioneer_paired({l->first, r->first}, l->second, r->second, std::move(filter), true, std::nullopt,
                                base::CancellationToken(), align::PairVerdicts::SparseCompared);
  if (!outcome) return std::unexpected(outcome.error());
  // The root of a revision or an archive has no name of its own: show the location as typed.
  const std::filesystem::path* typed[2] = {&left, &right};
  const vfs::Path* roots[2] = {&l->second, &r->second};
  for (size_t s = 0; s < 2; ++s) {
    if (roots[s]->has_relative_path()) continue;
    std::string text = vfs::lossy_text(typed[s]->native());
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    auto& side = outcome->session.sides[s];
    side.folder(side.root).name = text;
  }
  // Nothing cancels a print; the token only satisfies the passes.
  auto report =
      core::outrider::detect_moves_eager(*outcome, move_settings(config, all_moves), base::CancellationToken());
  return Run{std::move(*outcome), report.unread, report.unscored};
}

// The local disk, except that listing the folder of a named file lists that
// file alone: a two-file comparison never looks at, or warns about, the
// files beside it.
class NamedFileFs final : public vfs::Vfs {
 public:
  NamedFileFs(std::shared_ptr<const vfs::Vfs> disk, std::array<std::filesystem::path, 2> files)
      : disk_(std::move(disk)), files_(std::move(files)) {}

  std::string debug_text() const override { return "NamedFileFs"; }
  vfs::VfsCaps caps() const override { return disk_->caps(); }
  base::IoResult<vfs::VfsMetadata> metadata(const vfs::Path& p) const override { return disk_->metadata(p); }
  base::IoResult<std::vector<base::IoResult<vfs::VfsEntry>>> read_dir(const vfs::Path& p) const override {
    std::vector<base::IoResult<vfs::VfsEntry>> out;
    bool named = false;
    for (const auto& f : files_) {
      if (folder_of(f) != p || (named && f == files_[0])) continue;
      named = true;
      auto meta = disk_->metadata(f);
      if (!meta) {
        out.push_back(std::unexpected(meta.error()));
        continue;
      }
      out.push_back(vfs::VfsEntry{.name = vfs::lossy_text(f.filename().native()), .path = f, .metadata = *meta});
    }
    if (!named) return disk_->read_dir(p);
    return out;
  }
  std::optional<vfs::Path> canonical(const vfs::Path& p) const override { return disk_->canonical(p); }
  base::IoResult<core::content::FileContentReadonly> open_content(const vfs::Path& p) const override {
    return disk_->open_content(p);
  }
  base::IoResult<vfs::ByteStreamBox> open_read(const vfs::Path& p) const override { return disk_->open_read(p); }
  base::IoResult<vfs::Path> read_link(const vfs::Path& p) const override { return disk_->read_link(p); }
  vfs::WatchGuardBox watch(const vfs::Path&, core::SideId, const core::FsEventSender&) const override {
    return nullptr;
  }
  vfs::WatchGuardBox watch_folder(const vfs::Path&, core::SideId, const core::FsEventSender&) const override {
    return nullptr;
  }
  base::IoResult<void> write_file(const vfs::Path&, const vfs::WriteContent&) const override { return refuse(); }
  base::IoResult<void> copy_file(const vfs::Path&, const vfs::Path&) const override { return refuse(); }
  base::IoResult<void> remove_file(const vfs::Path&) const override { return refuse(); }
  base::IoResult<void> rename(const vfs::Path&, const vfs::Path&) const override { return refuse(); }

  static std::filesystem::path folder_of(const std::filesystem::path& p) {
    auto dir = p.parent_path();
    return dir.empty() ? std::filesystem::path(".") : dir;
  }

 private:
  static base::IoResult<void> refuse() {
    return base::io_error(base::IoErrorKind::Unsupported, "a printed comparison changes nothing");
  }
  std::shared_ptr<const vfs::Vfs> disk_;
  std::array<std::filesystem::path, 2> files_;
};

base::IoResult<Run> run_file_pair(const std::filesystem::path& left, const std::filesystem::path& right) {
  auto parent = [](const std::filesystem::path& p) {
    auto dir = p.parent_path();
    return dir.empty() ? std::filesystem::path(".") : dir;
  };
  std::string ln = left.filename().native(), rn = right.filename().native();
  auto filter = core::filter::FileFilter::compile(core::filter::file_pair_config(ln, rn));
  if (!filter) return base::io_error(base::IoErrorKind::InvalidInput, filter.error().display());
  auto fs = std::make_shared<NamedFileFs>(std::make_shared<vfs::LocalFs>(true), std::array{left, right});
  auto outcome = align::run_pioneer_paired({fs, fs}, parent(left), parent(right),
                                           std::make_shared<const core::filter::FileFilter>(std::move(*filter)),
                                           true, align::RootFilePair{ln, rn}, base::CancellationToken(),
                                           align::PairVerdicts::SparseCompared);
  if (!outcome) return std::unexpected(outcome.error());
  return Run{std::move(*outcome), 0, false, true};
}

std::atomic<bool> keep_until_exit{false};

// Runs kept until the process exits: still reachable, so no leak.
std::vector<Run>& kept_runs() {
  static auto* runs = new std::vector<Run>;
  return *runs;
}

// A large comparison's tables take a while to free on one thread; both
// sides' files and paths go at once.
void release(align::PioneerOutcome& o) {
  base::Pool::shared().for_each(4, [&](size_t k) {
    const size_t side = k / 2;
    if (k % 2 == 0) {
      core::model::SessionSide gone = std::move(o.session.sides[side]);
    } else {
      core::scan::FilePaths gone = std::move(o.paths[side]);
    }
  });
}

}  // namespace

void keep_tables_until_exit() { keep_until_exit.store(true); }

core::outrider::EagerSettings move_settings(const core::filter::FileFilterConfig& config, bool all_moves) {
  core::outrider::EagerSettings moves;
  moves.read_budget = all_moves ? core::outrider::kUnlimited : kMoveReadBudget;
  moves.pair_budget = all_moves ? core::outrider::kUnlimited : kMovePairBudget;
  moves.similarity = std::min<uint32_t>(config.move_similarity.percent, 100) * 10;
  moves.detect = config.detect_moves;
  return moves;
}

Outcome print_paired_tree(const core::filter::FileFilterConfig& config, const std::filesystem::path& left,
                          const std::filesystem::path& right, bool all_moves, std::FILE* out, std::FILE* err) {
  auto compiled = core::filter::FileFilter::compile(config);
  if (!compiled) return FilterFailed{compiled.error().display()};

  auto run = names_regular_file(left) && names_regular_file(right)
                 ? run_file_pair(left, right)
                 : run_folders(config, std::make_shared<const core::filter::FileFilter>(std::move(*compiled)), left,
                               right, all_moves);
  if (!run) return ScanFailed{run.error().message};
  const align::PioneerOutcome& o = run->outcome;

  for (const auto& w : o.errors) fmt::print(err, "warning: {}\n", base::escape_controls(w));
  std::fflush(err);

  // A file that failed to read settles its pair, whatever a compare found.
  align::Settled settled = align::unreadable_settled(o.session, o.unreadable);
  settled.merge(align::compared_settled(o.session, o.compared));
  auto statuses = align::compute_statuses_with_overrides(o.session, settled);
  std::string text = render_paired_tree(o.session, {statuses.folders, statuses.files});
  if (run->unread_for_moves > 0)
    text += fmt::format("{} file(s) not checked for moves (--all-moves reads them)\n", run->unread_for_moves);
  if (run->pairs_not_scored) text += "moves among the unpaired files not scored (--all-moves scores them)\n";
  std::array<uint64_t, 2> filtered{o.files_filtered[0] + o.folders_filtered[0],
                                   o.files_filtered[1] + o.folders_filtered[1]};
  if (uint64_t total = filtered[0] + filtered[1]; total > 0 && !run->file_pair)
    text += fmt::format("{} item(s) filtered ({} left, {} right)\n", total, filtered[0], filtered[1]);
  bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  written = std::fflush(out) == 0 && written;
  int write_errno = errno;
  if (keep_until_exit.load()) {
    static std::mutex kept_mutex;
    std::lock_guard lock(kept_mutex);
    kept_runs().push_back(std::move(*run));
  } else {
    release(run->outcome);
  }
  if (!written) return WriteFailed{fmt::format("cannot write the paired tree: {}", std::strerror(write_errno))};
  return Done{};
}

}  // namespace quibra::cli::print
