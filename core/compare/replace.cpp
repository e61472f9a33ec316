/*
 * Rewrites a list of files with detached worker threads that share one state. ReplaceJob::start()
 * compiles the query, fills the state and starts the workers; each worker claims the next target
 * index, replace_in() checks the file and opens it, and rewrite() streams it line by line into a
 * sink that leads either to the provider's writer or to memory. Results come back as a count or a
 * reason, which work() turns into counters and stored failures that progress() and failures() read
 * while the job runs. The last worker to leave records the end, which is what wait() waits for.
 */
#include "core/compare/replace.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "base/thread_name.h"
#include "base/utf8.h"

namespace quibra::core::replace {

namespace {

constexpr std::string_view kChangedOnDisk = "changed on disk since it was searched";

using Outcome = std::expected<uint64_t, Left>;

std::unexpected<Left> failed(std::string message) { return std::unexpected(Left::failed(std::move(message))); }

inline void relaxed_add(std::atomic<uint64_t>& a, uint64_t n) { a.fetch_add(n, std::memory_order_relaxed); }

// Lines of a stream through a buffer of its own.
class LineReader {
 public:
  explicit LineReader(vfs::ByteStream& in) : in_(in), buf_(kReadBuffer) {}

  // Appends bytes up to and including the next "\n", at most `limit`; none
  // at the end.
  base::IoResult<void> next(std::string& line, size_t limit) {
    // The limit covers what the line held on entry too, so the caller clears it first. A line that
    // spans two buffers is put together over several turns of this loop.
    while (line.size() < limit) {
      if (at_ == end_) {
        if (eof_) return {};
        auto n = in_.read(std::span(buf_.data(), buf_.size()));
        if (!n) return std::unexpected(n.error());
        if (*n == 0) {
          eof_ = true;
          return {};
        }
        at_ = 0;
        end_ = *n;
      }
      const char* from = reinterpret_cast<const char*>(buf_.data()) + at_;
      const size_t want = std::min(end_ - at_, limit - line.size());
      const void* nl = std::memchr(from, '\n', want);
      const size_t take = nl ? size_t(static_cast<const char*>(nl) - from) + 1 : want;
      line.append(from, take);
      at_ += take;
      if (nl) return {};
    }
    return {};
  }

 private:
  vfs::ByteStream& in_;
  std::vector<std::byte> buf_;
  size_t at_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
};

class ProviderSink : public LineSink {
 public:
  explicit ProviderSink(vfs::ByteWriter& out) : out_(out) {}
  base::IoResult<void> write(std::string_view bytes) override { return out_.write(bytes); }

 private:
  vfs::ByteWriter& out_;
};

class MemorySink : public LineSink {
 public:
  base::IoResult<void> write(std::string_view bytes) override {
    text.append(bytes);
    return {};
  }
  std::string text;
};

// Where a match may start or end without cutting a character in two.
bool on_boundary(std::string_view text, size_t at) {
  // The end of the text counts as a boundary. In "aé" (61 C3 A9) offset 2 is inside the character
  // and refused, while offsets 1 and 3 are accepted.
  return at >= text.size() || !base::is_utf8_continuation(text[at]);
}

// The content of a line and the length of its terminator: "\n", "\r\n", or a
// final "\r" on a last line.
size_t terminator_of(std::string_view line) {
  // The two-byte ending is tested first; otherwise "\r\n" would count as 1 and the "\r" would stay
  // in the content, where it keeps "$" from matching after the last visible character.
  if (line.ends_with("\r\n")) return 2;
  if (line.ends_with('\n') || line.ends_with('\r')) return 1;
  return 0;
}

// Marks the end of a worker however it ends, so that the last one records
// when the job finished.
struct Leave {
  std::shared_ptr<Shared> s;
  ~Leave() {
    std::lock_guard lock(s->finish_lock);
    const unsigned before = s->workers;
    if (s->workers > 0) --s->workers;
    // The time is set once, so the elapsed time stays frozen afterwards. Setting it under the lock
    // that wait() holds while it tests the value means that no wake-up is lost.
    if (before <= 1 && !s->finished_after) {
      s->finished_after = Shared::Clock::now() - s->started;
      s->done.notify_all();
    }
  }
};

}  // namespace

Outcome Shared::rewrite(vfs::ByteStream& stream, LineSink& writer, const std::optional<Ranges>& ranges,
                        uint64_t& reported) {
  LineReader reader(stream);
  std::string line;
  uint64_t examined = 0;
  uint64_t index = 0;
  size_t range = 0;
  uint64_t count = 0;
  const auto put = [&](std::string_view bytes) -> std::optional<std::unexpected<Left>> {
    if (bytes.empty()) return std::nullopt;
    if (auto w = writer.write(bytes); !w) return failed(w.error().message);
    return std::nullopt;
  };
  for (;; ++index) {
    line.clear();
    // One byte more than the longest line is asked for, so that a line of exactly the limit passes
    // and a longer one shows itself without being read to its end.
    if (auto r = reader.next(line, kLongestLine + 1); !r) return failed(r.error().message);
    if (line.empty()) return count;
    if (line.size() > kLongestLine) return failed("a line too long to be text");
    // Only the first kBinaryProbe bytes of the file are searched for a NUL. With a first line of
    // 9000 bytes, 8192 are looked at and later lines not at all.
    if (examined < kBinaryProbe) {
      const size_t look = size_t(std::min<uint64_t>(line.size(), kBinaryProbe - examined));
      if (std::memchr(line.data(), 0, look)) return std::unexpected(Left{Left::Binary{}});
      examined += look;
    }
    // Counted in both places: the shared total moves while the file is being read, and `reported`
    // tells work() how much of the file is already in it.
    relaxed_add(bytes_done, line.size());
    reported += line.size();
    if (cancel.is_cancelled()) return std::unexpected(Left{Left::Cancelled{}});

    bool eligible = true;
    if (ranges) {
      while (range < ranges->size() && (*ranges)[range].second <= index) ++range;
      eligible = range < ranges->size() && (*ranges)[range].first <= index;
    }
    const std::string_view whole(line);
    const std::string_view content = whole.substr(0, whole.size() - terminator_of(whole));
    const auto matches = eligible ? query.matches_in(content) : std::vector<search_query::MatchRange>{};
    if (matches.empty()) {
      if (auto e = put(whole)) return *e;
      continue;
    }
    // Lines without a match were copied as bytes above, whatever their encoding. A matching line
    // that is not UTF-8 fails the whole file, including replacements made on earlier lines.
    if (!base::is_valid_utf8(content)) return failed("not UTF-8");
    size_t from = 0;
    for (const auto& m : matches) {
      // A match passed over here does not move `from`, so its bytes go out unchanged with the next
      // gap or with the tail.
      if (!on_boundary(content, m.start) || !on_boundary(content, m.end)) continue;
      auto r = query.replacement(content, m.start, m.end, replacement, expand);
      if (!r) continue;
      if (keep_case) *r = search_query::keep_case(content.substr(m.start, m.end - m.start), *r);
      // For "bar foo\r\n" with a match at 4 to 7, this writes "bar ", then the replacement; `from`
      // becomes 7 and the "\r\n" follows after the loop.
      if (auto e = put(content.substr(from, m.start - from))) return *e;
      if (auto e = put(*r)) return *e;
      from = m.end;
      ++count;
    }
    // Taken from the whole line, not from the content, so that the terminator is kept as it was.
    if (auto e = put(whole.substr(from))) return *e;
  }
}

Outcome Shared::replace_in(size_t index, uint64_t& reported) {
  const ReplaceTarget& t = targets[index];
  std::optional<Ranges> ranges;
  // Without a pair, `ranges` stays unset and all lines are eligible. That differs from a list with
  // no ranges in it, which makes none eligible.
  if (t.changed) {
    auto lines = t.changed->changed_lines(t.changed_side, query, cancel);
    if (!lines) {
      if (cancel.is_cancelled()) return std::unexpected(Left{Left::Cancelled{}});
      return failed(lines.error());
    }
    ranges = std::move(*lines);
  }
  const vfs::Vfs& v = *t.vfs;
  // The local provider would write a link's text into the file it points to.
  auto entry = v.entry_metadata(t.path);
  if (!entry) return failed(entry.error().message);
  if (entry->kind == vfs::EntryKind::Link) return failed("a symbolic link is not rewritten");
  auto meta = v.metadata(t.path);
  if (!meta) return failed(meta.error().message);
  // Replacing through a rename would go past the mark the user set.
  if (meta->read_only) return failed("the file is read-only");
  // Taken before the stream is opened, so that a change between here and the end of the rewrite
  // shows up in unchanged().
  const DiskIdentity before = vfs::disk_identity(*meta);
  if (t.expected && !(before == *t.expected)) return failed(std::string(kChangedOnDisk));
  // Whether the file is still what was read, just before it is replaced.
  const auto unchanged = [&] {
    // A file whose metadata can no longer be read counts as changed.
    auto now = v.metadata(t.path);
    return now && vfs::disk_identity(*now) == before;
  };

  if (v.caps().content_edits_only) {
    if (meta->size > kInPlaceLimit) return failed("too large to replace in where it cannot be renamed");
    auto stream = v.open_read(t.path);
    if (!stream) return failed(stream.error().message);
    MemorySink sink;
    Outcome r = rewrite(**stream, sink, ranges, reported);
    // With no replacement the provider's write is never called, so the file keeps its content and
    // times.
    if (!r || *r == 0) return r;
    if (!unchanged()) return failed(std::string(kChangedOnDisk));
    if (auto w = v.write_file(t.path, [&](vfs::ByteWriter& out) { return out.write(std::string_view(sink.text)); });
        !w)
      return failed(w.error().message);
    return r;
  }

  auto stream = v.open_read(t.path);
  if (!stream) return failed(stream.error().message);
  // The provider writes a temporary of its own and renames it over the file
  // only when this routine succeeds; any error here removes it.
  std::optional<Outcome> outcome;
  // The routine can only hand the provider success or an error, so the count or the reason leaves
  // it through `outcome`.
  auto written = v.write_file(t.path, [&](vfs::ByteWriter& out) -> base::IoResult<void> {
    ProviderSink sink(out);
    Outcome r = rewrite(**stream, sink, ranges, reported);
    if (r && *r > 0 && !unchanged()) r = failed(std::string(kChangedOnDisk));
    const bool keep = r && *r > 0;
    outcome = std::move(r);
    // Zero replacements also end in an error here: it makes the provider drop its temporary
    // instead of renaming an identical copy over the file.
    if (!keep) return base::io_error(base::IoErrorKind::Interrupted, "nothing to write");
    return {};
  });
  // Looked at before `written`, which is an error for a file without matches too; the other order
  // would list such a file as a failure.
  if (outcome && (!*outcome || **outcome == 0)) return std::move(*outcome);
  if (!written) return failed(written.error().message);
  if (!outcome) return failed("the provider wrote nothing");
  return std::move(*outcome);
}

void Shared::work() {
  while (!cancel.is_cancelled()) {
    // Each index goes to exactly one worker. Relaxed order is enough because the targets do not
    // change once the workers run.
    const uint64_t i = next.fetch_add(1, std::memory_order_relaxed);
    if (i >= targets.size()) return;
    const ReplaceTarget& t = targets[i];
    {
      std::lock_guard lock(in_flight_lock);
      in_flight.emplace(i, t.path);
    }
    uint64_t reported = 0;
    Outcome r = replace_in(size_t(i), reported);
    {
      std::lock_guard lock(in_flight_lock);
      in_flight.erase(i);
    }
    if (r) {
      if (*r > 0) {
        relaxed_add(t.side == 0 ? replaced_left : replaced_right, *r);
        relaxed_add(files_changed, 1);
      }
    } else if (std::holds_alternative<Left::Cancelled>(r.error().value)) {
      // A stopped file is not counted as done, and its worker takes no further target.
      return;
    } else if (std::holds_alternative<Left::Binary>(r.error().value)) {
      relaxed_add(files_skipped, 1);
    } else {
      relaxed_add(files_failed, 1);
      std::lock_guard lock(failures_lock);
      if (failures.size() < kStoredFailures)
        failures.push_back({t.path, std::move(std::get<Left::Failed>(r.error().value).message)});
    }
    // Adds what was not read, for example all 100 bytes of a file refused before it was opened.
    // When more was read than expected, zero is added, since the subtraction would wrap around.
    relaxed_add(bytes_done, t.size > reported ? t.size - reported : 0);
    relaxed_add(files_done, 1);
  }
}

std::expected<ReplaceJob, std::string> ReplaceJob::start(ReplaceRequest request) {
  if (request.query.mode == search_query::QueryMode::Hex) return std::unexpected("a hex query is not replaced");
  auto compiled = request.query.compile();
  if (!compiled) return std::unexpected(compiled.error());
  // 8 threads for 3 targets give 3 workers, and 0 threads give 1. An empty list still gets one
  // worker, because a worker leaving is what marks the job finished.
  const unsigned workers =
      request.threads == 0 ? 1u
                           : unsigned(std::max<size_t>(1, std::min<size_t>(request.threads, request.targets.size())));
  uint64_t bytes = 0;
  for (const ReplaceTarget& t : request.targets) bytes += t.size;
  auto s = std::make_shared<Shared>(std::move(*compiled), std::move(request.replacement), std::move(request.targets),
                                    request.query.mode == search_query::QueryMode::Regex, request.keep_case);
  s->bytes_total = bytes;
  // Set before the first thread starts; a quick worker would otherwise find the count at zero on
  // leaving and mark the job finished while others still run.
  s->workers = workers;
  for (unsigned i = 0; i < workers; ++i) {
    auto t = base::start_thread("quibc-replace-" + std::to_string(i), [s] {
      Leave leave{s};
      s->work();
    });
    if (t) {
      t->detach();
    } else {
      // Takes the place of the worker that did not start, so the count still reaches zero and
      // wait() returns even if no thread could be started.
      Leave leave{s};  // the job finishes with the workers it has
    }
  }
  return ReplaceJob(std::move(s), workers);
}

ReplaceJob& ReplaceJob::operator=(ReplaceJob&& other) noexcept {
  if (this != &other) {
    // The job held until now has to be stopped before its state is let go; its detached workers
    // would otherwise carry on with no handle to stop them.
    cancel();
    shared_ = std::move(other.shared_);
    workers_ = other.workers_;
  }
  return *this;
}

ReplaceJob::~ReplaceJob() { cancel(); }

void ReplaceJob::cancel() const {
  // A handle that was moved from holds no state, and its destructor still comes through here.
  if (shared_) shared_->cancel.cancel();
}

ReplaceProgress ReplaceJob::progress() const {
  const Shared& s = *shared_;
  std::optional<Shared::Clock::duration> finished;
  {
    std::lock_guard lock(s.finish_lock);
    // Read before the counters: the workers add to them before they take this lock to leave, so
    // once an end is seen here the relaxed loads below give the final numbers.
    finished = s.finished_after;
  }
  ReplaceProgress p;
  p.state = !finished ? ReplaceState::Running
                      : (s.cancel.is_cancelled() ? ReplaceState::Stopped : ReplaceState::Finished);
  p.elapsed = finished ? *finished : Shared::Clock::now() - s.started;
  const auto read = [](const std::atomic<uint64_t>& a) { return a.load(std::memory_order_relaxed); };
  p.files_done = read(s.files_done);
  p.files_total = s.targets.size();
  p.bytes_done = read(s.bytes_done);
  p.bytes_total = s.bytes_total;
  p.replaced_left = read(s.replaced_left);
  p.replaced_right = read(s.replaced_right);
  p.files_changed = read(s.files_changed);
  p.files_skipped = read(s.files_skipped);
  p.files_failed = read(s.files_failed);
  {
    std::lock_guard lock(s.in_flight_lock);
    if (!s.in_flight.empty()) p.current = s.in_flight.begin()->second;
  }
  return p;
}

std::vector<ReplaceFailure> ReplaceJob::failures() const {
  std::lock_guard lock(shared_->failures_lock);
  return shared_->failures;
}

void ReplaceJob::wait() const {
  std::unique_lock lock(shared_->finish_lock);
  shared_->done.wait(lock, [&] { return shared_->finished_after.has_value(); });
}

}  // namespace quibra::core::replace
