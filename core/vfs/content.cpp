#include "core/vfs/content.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/invariant.h"
#include "base/pool.h"
#include "base/utf8.h"
#include "core/vfs/zero_runs.h"

namespace quibra::core::content {
namespace {

// The size of the pieces a large content is promoted in, in parallel.
constexpr size_t kPromotePiece = 4 * 1024 * 1024;

using base::IoErrorKind;
using base::IoResult;

// Closes a descriptor this module opened.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

IoResult<int> open_for_reading(const std::filesystem::path& path) {
  // Non-blocking so that a FIFO put in place of a file cannot hang the reader.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return base::errno_error("cannot open " + path.string());
  return fd;
}

std::chrono::system_clock::time_point time_of(const struct statx_timestamp& t) {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
}

struct FileFacts {
  bool regular = false;
  DiskIdentity identity;
};

IoResult<FileFacts> facts_of(int fd, std::string_view label) {
  struct statx st {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_CTIME, &st) != 0)
    return base::errno_error("cannot read the metadata of " + std::string(label));
  FileFacts facts;
  facts.regular = S_ISREG(st.stx_mode);
  facts.identity.len = st.stx_size;
  // A file system that keeps no time gives none, not an error.
  if (st.stx_mask & STATX_MTIME) facts.identity.modified = time_of(st.stx_mtime);
  if (st.stx_mask & STATX_CTIME) facts.identity.changed = time_of(st.stx_ctime);
  return facts;
}

// pread that retries interruptions; 0 at the end of the file.
IoResult<size_t> read_at(int fd, char* out, size_t n, uint64_t offset, std::string_view label) {
  for (;;) {
    ssize_t got = ::pread(fd, out, n, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return base::errno_error("cannot read " + std::string(label));
  }
}

void append_starts(std::string_view block, uint64_t base, uint64_t limit, std::vector<uint64_t>& starts) {
  const char* p = block.data();
  const char* end = p + block.size();
  while (const void* hit = std::memchr(p, '\n', static_cast<size_t>(end - p))) {
    const char* lf = static_cast<const char*>(hit);
    uint64_t next = base + static_cast<uint64_t>(lf - block.data()) + 1;
    if (next < limit) starts.push_back(next);
    p = lf + 1;
  }
}

}  // namespace

// ---- Maps that survive their file being cut short
//
// Reading a map past the end of a file truncated meanwhile raises SIGBUS.
// Every map is entered in a fixed table; the handler puts a page of zeros in
// place of the missing one, marks the map and lets the read go on. Maps
// beyond the table's size are made as before.

namespace {

struct MapSlot {
  std::atomic<uintptr_t> start{0};
  std::atomic<size_t> len{0};
  std::atomic<bool> cut{false};
};
constexpr int kMapSlots = 4096;
constexpr uintptr_t kClaimed = 1;  // a slot being filled in
MapSlot g_maps[kMapSlots];
struct sigaction g_previous_bus {};
// The holes of each slot's file when it was mapped; never read by the
// handler.
std::mutex g_holes_lock;
std::shared_ptr<const ZeroRuns> g_holes[kMapSlots];

void on_bus(int sig, siginfo_t* info, void* context) {
  auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (MapSlot& slot : g_maps) {
    uintptr_t start = slot.start.load(std::memory_order_acquire);
    if (start <= kClaimed || at < start || at - start >= slot.len.load(std::memory_order_acquire)) continue;
    static const long page = ::sysconf(_SC_PAGESIZE);
    uintptr_t base = at & ~static_cast<uintptr_t>(page - 1);
    if (::mmap(reinterpret_cast<void*>(base), static_cast<size_t>(page), PROT_READ,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
      break;
    slot.cut.store(true, std::memory_order_release);
    return;
  }
  // Not one of ours: as if this handler were not there.
  if (g_previous_bus.sa_flags & SA_SIGINFO) {
    if (g_previous_bus.sa_sigaction != nullptr) return g_previous_bus.sa_sigaction(sig, info, context);
  } else if (g_previous_bus.sa_handler != SIG_DFL && g_previous_bus.sa_handler != SIG_IGN) {
    return g_previous_bus.sa_handler(sig);
  }
  ::signal(SIGBUS, SIG_DFL);
  ::raise(SIGBUS);
}

void install_bus_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_sigaction = on_bus;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGBUS, &sa, &g_previous_bus);
  });
}

int enter_map(void* addr, size_t len) {
  install_bus_handler();
  for (int i = 0; i < kMapSlots; ++i) {
    uintptr_t free = 0;
    if (g_maps[i].start.load(std::memory_order_relaxed) != 0) continue;
    if (!g_maps[i].start.compare_exchange_strong(free, kClaimed, std::memory_order_acq_rel)) continue;
    // The start last: the handler finds a slot by it.
    g_maps[i].len.store(len, std::memory_order_release);
    g_maps[i].cut.store(false, std::memory_order_release);
    g_maps[i].start.store(reinterpret_cast<uintptr_t>(addr), std::memory_order_release);
    return i;
  }
  return -1;
}

}  // namespace

MappedFile::~MappedFile() {
  if (slot_ >= 0) {
    // Before the slot is free again, so the next map's holes stay its own.
    {
      std::lock_guard lock(g_holes_lock);
      g_holes[slot_].reset();
    }
    g_maps[slot_].start.store(0, std::memory_order_release);
  }
  // Unmapping a large file's pages takes milliseconds, and the last holder
  // is often the interface thread letting go of a snapshot.
  base::Pool::shared().spawn([addr = addr_, len = len_] { ::munmap(addr, len); });
}

bool MappedFile::cut_short() const { return slot_ >= 0 && g_maps[slot_].cut.load(std::memory_order_acquire); }

IoResult<std::shared_ptr<const MappedFile>> MappedFile::map(int fd, uint64_t len, std::string_view label) {
  if (len == 0 || len > SIZE_MAX)
    return base::io_error(IoErrorKind::InvalidInput, "cannot map " + std::string(label) + ": length out of range");
  void* addr = ::mmap(nullptr, static_cast<size_t>(len), PROT_READ, MAP_PRIVATE, fd, 0);
  if (addr == MAP_FAILED) return base::errno_error("cannot map " + std::string(label));
  int slot = enter_map(addr, static_cast<size_t>(len));
  if (slot >= 0) {
    if (ZeroRuns holes = file_holes(fd, len); !holes.empty()) {
      std::lock_guard lock(g_holes_lock);
      g_holes[slot] = std::make_shared<const ZeroRuns>(std::move(holes));
    }
  }
  return std::shared_ptr<const MappedFile>(new MappedFile(addr, static_cast<size_t>(len), slot));
}

ZeroRuns zero_runs(const ContentBytes& bytes) {
  if (const SliceBytes* s = bytes.as_slice()) return runs_within(zero_runs(s->base()), s->start(), s->end());
  if (bytes.kind() != ContentBytes::Kind::Mapped) return {};
  // The holder keeps the map, and so its slot, alive while this looks.
  const auto at = reinterpret_cast<uintptr_t>(bytes.as_bytes().data());
  for (int i = 0; i < kMapSlots; ++i) {
    if (g_maps[i].start.load(std::memory_order_acquire) != at) continue;
    std::lock_guard lock(g_holes_lock);
    return g_holes[i] ? *g_holes[i] : ZeroRuns{};
  }
  return {};
}

bool ContentBytes::cut_short() const {
  if (kind_ == Kind::Mapped) return static_cast<const MappedFile*>(owner_.get())->cut_short();
  if (const SliceBytes* s = as_slice()) return s->base().cut_short();
  return false;
}

ContentBytes ContentBytes::owned(std::shared_ptr<const void> owner, std::string_view bytes) {
  if (bytes.empty()) return {};
  ContentBytes b;
  b.kind_ = Kind::Buffer;
  b.view_ = bytes;
  b.owner_ = std::move(owner);
  return b;
}

ContentBytes ContentBytes::buffer(std::string bytes) {
  if (bytes.empty()) return {};
  auto owner = std::make_shared<const std::string>(std::move(bytes));
  ContentBytes b;
  b.kind_ = Kind::Buffer;
  b.view_ = *owner;
  b.owner_ = std::move(owner);
  return b;
}

ContentBytes ContentBytes::mapped(std::shared_ptr<const MappedFile> map) {
  ContentBytes b;
  b.kind_ = Kind::Mapped;
  b.view_ = map->bytes();
  b.owner_ = std::move(map);
  return b;
}

ContentBytes ContentBytes::slice(SliceBytes slice) {
  auto owner = std::make_shared<const SliceBytes>(std::move(slice));
  ContentBytes b;
  b.kind_ = Kind::Slice;
  b.view_ = owner->as_bytes();
  b.owner_ = std::move(owner);
  return b;
}

const SliceBytes* ContentBytes::as_slice() const {
  return kind_ == Kind::Slice ? static_cast<const SliceBytes*>(owner_.get()) : nullptr;
}

std::optional<SliceBytes> SliceBytes::make(ContentBytes base, uint64_t start, uint64_t end) {
  if (start > end || end > base.len()) return std::nullopt;
  return SliceBytes(std::move(base), start, end);
}

namespace {

// Indexes from this many lines up are freed on the pool: the last holder of
// a large file's index is often the interface thread letting go of a
// snapshot, and handing tens of megabytes back to the system takes
// milliseconds.
constexpr size_t kFreeOnPoolLines = size_t{1} << 20;

std::shared_ptr<const std::vector<uint64_t>> shared_starts(std::vector<uint64_t> starts) {
  if (starts.size() < kFreeOnPoolLines) return std::make_shared<const std::vector<uint64_t>>(std::move(starts));
  return std::shared_ptr<const std::vector<uint64_t>>(
      new std::vector<uint64_t>(std::move(starts)),
      [](const std::vector<uint64_t>* v) { base::Pool::shared().spawn([v] { delete v; }); });
}

}  // namespace

LineIndex::LineIndex(std::vector<uint64_t> starts, uint64_t len, bool tab)
    : starts_(shared_starts(std::move(starts))), len_(len), tab_(tab) {
  const std::vector<uint64_t>& s = *starts_;
  for (size_t i = 0; i < s.size(); ++i) longest_ = std::max(longest_, (i + 1 < s.size() ? s[i + 1] : len_) - s[i]);
}

namespace {
bool has_tab(std::string_view bytes) { return std::memchr(bytes.data(), '\t', bytes.size()) != nullptr; }
}  // namespace

LineIndex LineIndex::of_bytes(std::string_view bytes) {
  if (bytes.empty()) return {};
  std::vector<uint64_t> starts{0};
  append_starts(bytes, 0, bytes.size(), starts);
  return LineIndex(std::move(starts), bytes.size(), has_tab(bytes));
}

IoResult<LineIndex> LineIndex::of_fd(int fd, uint64_t len, std::string_view label) {
  if (len == 0) return LineIndex{};
  std::vector<uint64_t> starts;
  std::string block(kIndexBlock, '\0');
  uint64_t total = 0;
  bool tab = false;
  // A hole holds neither line feeds nor tabs: it is passed over unread.
  const ZeroRuns holes = file_holes(fd, len);
  auto hole = holes.begin();
  if (!holes.empty() && holes.front().start == 0) starts.push_back(0);
  // Bytes past `len` would not be indexed, so a file that keeps growing
  // (a busy log) does not keep the pass going.
  while (total < len) {
    while (hole != holes.end() && hole->end <= total) ++hole;
    if (hole != holes.end() && hole->start <= total) {
      total = hole->end;
      continue;
    }
    const size_t want = hole == holes.end() ? block.size() : std::min<uint64_t>(block.size(), hole->start - total);
    auto got = read_at(fd, block.data(), want, total, label);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    if (starts.empty()) starts.push_back(0);
    const std::string_view read(block.data(), *got);
    append_starts(read, total, len, starts);
    tab = tab || has_tab(read);
    total += *got;
  }
  return LineIndex(std::move(starts), std::min(total, len), tab);
}

IoResult<LineIndex> LineIndex::of_file(const std::filesystem::path& path) {
  auto fd = open_for_reading(path);
  if (!fd) return std::unexpected(fd.error());
  FdCloser closer{*fd};
  auto facts = facts_of(*fd, path.string());
  if (!facts) return std::unexpected(facts.error());
  return of_fd(*fd, facts->identity.len, path.string());
}

LineIndex LineIndex::truncated(uint64_t len) const {
  if (len >= len_) return *this;
  if (len == 0) return {};
  std::span<const uint64_t> all = starts();
  auto end = std::lower_bound(all.begin(), all.end(), len);
  // A tab seen past the cut still counts: the flag is only a bound.
  return LineIndex(std::vector<uint64_t>(all.begin(), end), len, tab_);
}

std::string_view message(PromoteError error) {
  switch (error) {
    case PromoteError::Binary: return "content is binary; editing is refused";
    case PromoteError::NotUtf8: return "content is not valid UTF-8; editing is refused";
    case PromoteError::Link:
      return "a symbolic link is shown as the command that would create it; editing is refused";
  }
  return "";
}

std::optional<PromoteError> promotion_refusal(std::string_view bytes, bool link) {
  if (link) return PromoteError::Link;
  if (!bytes.empty() && std::memchr(bytes.data(), 0, bytes.size())) return PromoteError::Binary;
  if (!base::is_valid_utf8(bytes)) return PromoteError::NotUtf8;
  return std::nullopt;
}

std::string shell_word(std::string_view text) {
  auto plain = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("/._-+:=@%,").find(static_cast<char>(c)) != std::string_view::npos;
  };
  if (!text.empty() && std::all_of(text.begin(), text.end(), plain)) return std::string(text);
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

std::string link_body(std::string_view name, std::string_view target) {
  return "# A symbolic link. It could have been created with:\nln -s " + shell_word(base::to_valid_utf8(target)) +
         " " + shell_word(name) + "\n";
}

std::string_view strip_terminator(std::string_view line) {
  if (!line.empty() && line.back() == '\n') {
    line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  } else if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  return line;
}

// Read-only contents.

IoResult<FileContentReadonly> FileContentReadonly::open(const std::filesystem::path& path) {
  auto fd = open_for_reading(path);
  if (!fd) return std::unexpected(fd.error());
  FdCloser closer{*fd};
  return open_fd(*fd, path.string());
}

IoResult<FileContentReadonly> FileContentReadonly::open_fd(int fd, std::string_view label) {
  auto facts = facts_of(fd, label);
  if (!facts) return std::unexpected(facts.error());
  if (!facts->regular)
    return base::io_error(IoErrorKind::InvalidInput, std::string(label) + " is not a regular file");
  FileContentReadonly out;
  out.identity = facts->identity;
  const uint64_t len = facts->identity.len;
  if (len == 0) return out;

  if (len <= kReadWholeLimit) {
    // Starts at the length looked at and grows if the file turns out longer.
    std::string data(static_cast<size_t>(len), '\0');
    uint64_t total = 0;
    for (;;) {
      if (total == data.size()) data.resize(data.size() + std::max<size_t>(data.size() / 2, 4096));
      auto got = read_at(fd, data.data() + total, data.size() - total, total, label);
      if (!got) return std::unexpected(got.error());
      if (*got == 0) break;
      total += *got;
    }
    data.resize(static_cast<size_t>(total));
    out.lines = LineIndex::of_bytes(data);
    out.bytes = ContentBytes::buffer(std::move(data));
    return out;
  }

  auto lines = LineIndex::of_fd(fd, len, label);
  if (!lines) return std::unexpected(lines.error());
  // Map exactly the bytes the index covers, so no line can reach past the map
  // even when the file changed while it was indexed.
  auto now = facts_of(fd, label);
  if (!now) return std::unexpected(now.error());
  LineIndex index = lines->truncated(now->identity.len);
  if (index.len() == 0) return out;
  auto map = MappedFile::map(fd, index.len(), label);
  if (!map) return std::unexpected(map.error());
  out.bytes = ContentBytes::mapped(std::move(*map));
  out.lines = std::move(index);
  return out;
}

FileContentReadonly FileContentReadonly::of_bytes(ContentBytes bytes, std::optional<DiskIdentity> identity) {
  FileContentReadonly out;
  out.lines = LineIndex::of_bytes(bytes.as_bytes());
  out.bytes = std::move(bytes);
  out.identity = identity;
  return out;
}

FileContentReadonly FileContentReadonly::of_link(std::string_view name, std::string_view target,
                                                 DiskIdentity identity) {
  FileContentReadonly out = of_bytes(ContentBytes::buffer(link_body(name, target)), identity);
  out.link = true;
  return out;
}

std::optional<PromoteError> FileContentReadonly::promotion_refusal() const {
  return content::promotion_refusal(bytes.as_bytes(), link);
}

std::expected<Rope, PromoteError> FileContentReadonly::promote() const {
  const std::string_view all = bytes.as_bytes();
  if (link || all.size() <= 2 * kPromotePiece) {
    if (auto refusal = promotion_refusal()) return std::unexpected(*refusal);
    return Rope::from(all);
  }
  // A large file is checked and cut into chunks piece by piece on the pool:
  // the first edit waits for this. Pieces start on character boundaries, so
  // each is valid UTF-8 exactly when the whole is.
  std::vector<size_t> starts;
  for (size_t at = 0; at < all.size();) {
    starts.push_back(at);
    size_t next = std::min(all.size(), at + kPromotePiece);
    while (next < all.size() && (static_cast<unsigned char>(all[next]) & 0xC0) == 0x80) ++next;
    at = next;
  }
  starts.push_back(all.size());
  struct Piece {
    std::optional<PromoteError> refusal;
    rope::ChunkTree tree;
  };
  std::vector<Piece> pieces(starts.size() - 1);
  std::atomic<bool> refused{false};
  base::Pool::shared().for_each(pieces.size(), [&](size_t i) {
    const std::string_view text = all.substr(starts[i], starts[i + 1] - starts[i]);
    Piece& piece = pieces[i];
    // Every piece is checked, so that zeros anywhere rank above bad UTF-8.
    piece.refusal = content::promotion_refusal(text, false);
    if (piece.refusal) refused.store(true, std::memory_order_relaxed);
    if (refused.load(std::memory_order_relaxed)) return;
    rope::RopeBuilder b;
    b.push_str(text);
    piece.tree = std::move(b).finish().chunks();
  });
  if (std::ranges::any_of(pieces, [](const Piece& p) { return p.refusal == PromoteError::Binary; }))
    return std::unexpected(PromoteError::Binary);
  if (std::ranges::any_of(pieces, [](const Piece& p) { return p.refusal.has_value(); }))
    return std::unexpected(PromoteError::NotUtf8);
  rope::RopeBuilder whole;
  for (Piece& piece : pieces) whole.push_tree(std::move(piece.tree));
  return std::move(whole).finish();
}

}  // namespace quibra::core::content
