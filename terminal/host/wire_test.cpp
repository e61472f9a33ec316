/*
 * Checks the protocol byte by byte: framing and its limits, the fixed records, key texts, terminal
 * ids and endpoint names. Writes go to a RecordingSink that keeps their sizes and contents, while
 * reads come from a ScriptedSource that decides where the stream splits, fails or ends; the
 * payload limit test plays the recorded chunks back through the reader. Expected bytes come from
 * header() or from literals rather than from the encoders, so a layout changed alike in encoder
 * and decoder still shows. Deadlines and blocking writes need a real descriptor and use a
 * SocketPair. The endpoint test changes XDG_RUNTIME_DIR for the whole process and then puts it
 * back.
 */
#include "terminal/host/wire.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "base/unique_fd.h"

namespace quibra::terminal::host {
namespace {

using base::IoErrorKind;
using namespace std::chrono_literals;

// The result is a view, so the characters must outlive it. A temporary string as argument is good
// only until the end of the full expression.
std::span<const std::byte> wire_bytes_of(std::string_view s) {
  return std::span(reinterpret_cast<const std::byte*>(s.data()), s.size());
}
std::string text_of(std::span<const std::byte> b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

// Keeps every write: small ones copied, large ones by reference so that a
// 1 GiB payload costs no second gigabyte.
class RecordingSink final : public FrameSink {
 public:
  // A caller need keep its bytes only for the length of the call, so small writes must be copied
  // before they are looked at later. Writes above 1 MiB stay views: their payload has to outlive
  // the sink's chunks and stay unchanged.
  base::IoResult<void> write_all(std::span<const std::byte> bytes) override {
    sizes.push_back(bytes.size());
    if (bytes.size() <= 1 << 20)
      copies.emplace_back(bytes.begin(), bytes.end()), chunks.push_back(copies.back());
    else
      chunks.push_back(bytes);
    return {};
  }
  std::vector<std::size_t> sizes;
  // A deque leaves its elements in place when it grows at the end, so the spans in chunks that
  // point into earlier copies stay valid.
  std::deque<std::vector<std::byte>> copies;
  std::vector<std::span<const std::byte>> chunks;
};

// Hands out its pieces in order, each read at most `step` bytes of one
// piece; an error piece fails that read. Counts what was consumed.
class ScriptedSource final : public FrameSource {
 public:
  // Either bytes or an error; when an error is set, the bytes are not looked at.
  struct Piece {
    std::span<const std::byte> bytes;
    std::optional<base::IoError> error;
  };
  explicit ScriptedSource(std::vector<Piece> pieces, std::size_t step = SIZE_MAX)
      : pieces_(std::move(pieces)), step_(step) {}
  // Keeps its own copy of the bytes.
  static ScriptedSource of(std::string bytes) {
    auto kept = std::make_shared<std::string>(std::move(bytes));
    ScriptedSource source({{wire_bytes_of(*kept), {}}});
    source.kept_ = std::move(kept);
    return source;
  }

  // Ignores the deadline, so no read from a script ever times out. Running out of pieces reads as
  // the end of the stream, and goes on doing so with further calls.
  base::IoResult<std::size_t> read_some(std::span<std::byte> buf, std::optional<Clock::time_point>) override {
    ++reads;
    while (index_ < pieces_.size()) {
      Piece& p = pieces_[index_];
      if (p.error) {
        // Stepping past the error first makes it fail one read only; the next read goes on with
        // the piece behind it, as after an interrupted call.
        ++index_;
        return std::unexpected(*p.error);
      }
      // A used-up or empty piece must be skipped, since returning 0 for it would mean the end of
      // the stream.
      if (p.bytes.empty()) {
        ++index_;
        continue;
      }
      std::size_t n = std::min({buf.size(), p.bytes.size(), step_});
      std::memcpy(buf.data(), p.bytes.data(), n);
      // The piece shrinks in place, so the next read resumes where this one stopped.
      p.bytes = p.bytes.subspan(n);
      consumed += n;
      return n;
    }
    return 0;
  }
  // Bytes handed out so far, which shows whether a reader went past the header or touched the
  // stream at all.
  std::size_t consumed = 0;
  int reads = 0;

 private:
  std::vector<Piece> pieces_;
  std::size_t index_ = 0;
  std::size_t step_;
  std::shared_ptr<std::string> kept_;
};

// The kind byte, then the length with its lowest byte first: header('O', 4097) is 4F 01 10 00 00,
// as 4097 is 0x1001. It does not call frame_header, so comparing with it tests the layout itself.
std::string header(char kind, std::uint32_t length) {
  std::string h(1, kind);
  for (int i = 0; i < 4; ++i) h += static_cast<char>((length >> (8 * i)) & 0xFF);
  return h;
}

// Zero-filled memory that costs nothing until written: a mapping whose
// untouched pages all share the zero page.
class ZeroPages {
 public:
  explicit ZeroPages(std::size_t size) : size_(size) {
    // MAP_NORESERVE asks for no swap space to be set aside, so a mapping of over 1 GiB does not
    // count on that much being free.
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) std::abort();
    data_ = static_cast<std::byte*>(p);
  }
  ~ZeroPages() { ::munmap(data_, size_); }
  // Valid only while this object lives, as the destructor unmaps the memory.
  std::span<std::byte> span() { return {data_, size_}; }

 private:
  std::byte* data_;
  std::size_t size_;
};

TEST(WireTest, SmallPayloadsLeaveInOneWriteLargerOnesInTwo) {
  // Payload size and the sizes of the writes it should cause. At 4096 bytes, kJoinedPayload,
  // header and payload still leave together as 4101; one byte more and the 5 header bytes go
  // alone.
  const std::pair<std::size_t, std::vector<std::size_t>> cases[] = {
      {0, {5}}, {1, {6}}, {4096, {4101}}, {4097, {5, 4097}}, {100000, {5, 100000}}};
  for (const auto& [size, writes] : cases) {
    std::string payload(size, 'p');
    // The pattern repeats every 251 bytes, which does not divide the usual block sizes: offset
    // 4096 holds 80 where offset 0 holds 0, so a block put in the wrong place is noticed.
    for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<char>(i % 251);
    RecordingSink sink;
    ASSERT_TRUE(write_frame(sink, FrameKind::Output, payload));
    EXPECT_EQ(sink.sizes, writes) << size;
    std::string wire;
    for (auto chunk : sink.chunks) wire += text_of(chunk);
    EXPECT_EQ(wire, header('O', static_cast<std::uint32_t>(size)) + payload) << size;
  }
}

TEST(WireTest, ThePayloadLimitIsInclusiveOnBothSides) {
  // One mapping serves both cases: the whole is one byte too long, and its first 2^30 bytes are
  // exactly at the limit.
  ZeroPages pages(kMaxPayload + 1);
  auto over = pages.span();
  auto exact = over.first(kMaxPayload);

  RecordingSink refused;
  auto r = write_frame(refused, FrameKind::Replay, over);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (base::IoError{IoErrorKind::InvalidInput, "frame too long"}));
  // The length must be checked before the header goes out, or the peer would wait for a payload
  // that never comes.
  EXPECT_TRUE(refused.sizes.empty());

  // Marks at both ends show the payload arrived whole and in place.
  exact.front() = std::byte{0xA5};
  exact.back() = std::byte{0x5A};
  RecordingSink sink;
  ASSERT_TRUE(write_frame(sink, FrameKind::Replay, exact));
  ASSERT_EQ(sink.sizes, (std::vector<std::size_t>{5, kMaxPayload}));
  std::vector<ScriptedSource::Piece> pieces;
  // The chunks are still views, the header into sink.copies and the payload into pages, so both
  // have to outlive the source.
  for (auto chunk : sink.chunks) pieces.push_back({chunk, {}});
  ScriptedSource source(std::move(pieces));
  // Unlike the mapping, this buffer ends up as a full gigabyte of written memory.
  std::vector<std::byte> buffer;
  auto kind = read_frame_up_to(source, buffer, kMaxPayload);
  ASSERT_TRUE(kind) << kind.error().message;
  EXPECT_EQ(*kind, FrameKind::Replay);
  ASSERT_EQ(buffer.size(), kMaxPayload);
  EXPECT_EQ(buffer.front(), std::byte{0xA5});
  EXPECT_EQ(buffer.back(), std::byte{0x5A});
}

TEST(WireTest, AnOverlongLengthFailsBeforeAnyPayloadByte) {
  struct Case {
    std::uint32_t length;
    std::uint64_t limit;
  };
  // The second case shows that a caller's larger limit does not lift the 2^30 ceiling, the third
  // takes the largest length the header can hold, and the last shows that a limit of 0 refuses
  // even one byte.
  const Case cases[] = {{1025, 1024}, {(1u << 30) + 1, UINT64_MAX}, {0xFFFFFFFF, kMaxPayload}, {1, 0}};
  for (const auto& c : cases) {
    std::string wire = header('I', c.length) + std::string(64, 'x');
    auto source = ScriptedSource::of(wire);
    // Starting with known bytes and a tight capacity reveals both a cleared buffer and one that
    // was grown before the length was checked.
    std::vector<std::byte> buffer(3, std::byte{7});
    buffer.shrink_to_fit();
    auto r = read_frame_up_to(source, buffer, c.limit);
    ASSERT_FALSE(r) << c.length;
    EXPECT_EQ(r.error(), (base::IoError{IoErrorKind::InvalidData, "frame too long"}));
    // 64 more bytes were ready to read, so exactly 5 means the reader stopped at the header.
    EXPECT_EQ(source.consumed, 5u) << c.length;
    EXPECT_EQ(buffer, std::vector<std::byte>(3, std::byte{7}));
    EXPECT_EQ(buffer.capacity(), 3u);
  }
  // At the limit itself the frame is read.
  auto source = ScriptedSource::of(header('I', 1024) + std::string(1024, 'y'));
  std::vector<std::byte> buffer;
  ASSERT_TRUE(read_frame_up_to(source, buffer, 1024));
  EXPECT_EQ(buffer.size(), 1024u);
}

TEST(WireTest, EachKindCanHaveItsOwnLimit) {
  // The unary plus turns the lambda into the plain function pointer that FrameLimits is.
  auto limit_of = +[](FrameKind kind) -> std::uint64_t { return kind == FrameKind::Output ? 100 : 10; };
  struct Case {
    char kind;
    std::uint32_t length;
    bool read;
  };
  // 'Z' is no listed FrameKind. The reader still passes it to limit_of, which gives it 10, so an
  // unknown kind is bound by a limit too.
  const Case cases[] = {{'O', 100, true}, {'O', 101, false}, {'G', 10, true}, {'G', 11, false}, {'Z', 11, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.kind) + std::to_string(c.length));
    auto source = ScriptedSource::of(header(c.kind, c.length) + std::string(c.length, 'x'));
    std::vector<std::byte> buffer;
    auto r = read_frame_within(source, buffer, limit_of);
    if (c.read) {
      // Two layers: r itself is the success of the read, *r says whether there was a frame.
      ASSERT_TRUE(r && *r);
      EXPECT_EQ(static_cast<char>(**r), c.kind);
      EXPECT_EQ(buffer.size(), c.length);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), (base::IoError{IoErrorKind::InvalidData, "frame too long"}));
      EXPECT_EQ(source.consumed, 5u);
    }
  }
}

TEST(WireTest, AClaimedLengthCostsMemoryOnlyAsBytesArrive) {
  auto source = ScriptedSource::of(header('I', 1u << 30) + std::string(10, 'z'));
  std::vector<std::byte> buffer;
  auto r = read_frame_up_to(source, buffer, kMaxPayload);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, IoErrorKind::UnexpectedEof);
  // Ten bytes arrived of the 2^30 claimed. Growing by kReadChunk needs little more than 64 KiB,
  // and the 1 MiB bound leaves room for the vector's own spare capacity.
  EXPECT_LE(buffer.capacity(), std::size_t{1} << 20);
}

// An end of stream is orderly only between frames. Once the kind byte has been read, a missing
// byte of length or payload means a frame was cut off.
TEST(WireTest, WhereTheStreamEndsDecidesBetweenNoFrameAndAnError) {
  struct Case {
    const char* name;
    std::string wire;
    bool clean;  // no frame rather than an error
  };
  const Case cases[] = {
      {"before a kind byte", "", true},
      {"right after a kind byte", "I", false},
      {"inside the length", "I\x01\x00", false},
      {"inside the payload", header('I', 4) + "ab", false},
  };
  for (const auto& c : cases) {
    auto source = ScriptedSource::of(c.wire);
    std::vector<std::byte> buffer;
    auto r = read_frame_up_to(source, buffer, kMaxPayload);
    if (c.clean) {
      ASSERT_TRUE(r) << c.name;
      EXPECT_EQ(*r, std::nullopt) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().kind, IoErrorKind::UnexpectedEof) << c.name;
    }
  }
}

TEST(WireTest, APeerThatWentAwayBeforeAFrameGivesNoFrame) {
  struct Case {
    int err;
    bool gone;
  };
  const Case cases[] = {{ECONNRESET, true}, {ECONNABORTED, true}, {EPIPE, true}, {EIO, false}, {EBADF, false}};
  for (const auto& c : cases) {
    // The piece behind the error would be handed out if the reader tried again, so consumed
    // staying at 0 proves that it gave up at the first error.
    ScriptedSource source({{{}, socket_error(c.err, "read from the connection")}, {wire_bytes_of("K\0\0\0\0"), {}}});
    std::vector<std::byte> buffer;
    auto r = read_frame_up_to(source, buffer, kMaxPayload);
    if (c.gone) {
      ASSERT_TRUE(r) << c.err;
      EXPECT_EQ(*r, std::nullopt);
      EXPECT_EQ(source.consumed, 0u);
    } else {
      ASSERT_FALSE(r) << c.err;
      // Errors that do not mean a departed peer must reach the caller with their own kind, not
      // pass for a quiet end.
      EXPECT_EQ(r.error().kind, base::kind_of_errno(c.err));
    }
  }
  // An interrupted read is tried again, before and inside a frame.
  const base::IoError eintr{IoErrorKind::Interrupted, "interrupted"};
  const std::string frame = header('I', 2) + "hi";
  // The cut after three bytes falls inside the length: 'I' 02 00 comes before the interruption and
  // 00 00 'h' 'i' after it, so a retry must keep the part already read.
  ScriptedSource source(
      {{{}, eintr}, {wire_bytes_of(frame).first(3), {}}, {{}, eintr}, {wire_bytes_of(frame).subspan(3), {}}});
  std::vector<std::byte> buffer;
  auto r = read_frame_up_to(source, buffer, kMaxPayload);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, FrameKind::Input);
  EXPECT_EQ(text_of(buffer), "hi");
}

TEST(WireTest, AReusedBufferHoldsExactlyEachFramesPayload) {
  // 70000 is more than one kReadChunk, so the first payload needs several rounds of growth. The
  // empty and the 3-byte frame after it then show that nothing of the longer one remains.
  const std::string wire = header('O', 70000) + std::string(70000, 'a') + header('I', 0) + header('X', 3) + "end";
  // One byte per read: every boundary falls inside some read.
  ScriptedSource source({{wire_bytes_of(wire), {}}}, 1);
  std::vector<std::byte> buffer;
  EXPECT_EQ(read_frame_up_to(source, buffer, kMaxPayload), FrameKind::Output);
  EXPECT_EQ(buffer.size(), 70000u);
  EXPECT_EQ(read_frame_up_to(source, buffer, kMaxPayload), FrameKind::Input);
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(read_frame_up_to(source, buffer, kMaxPayload), FrameKind::Exit);
  EXPECT_EQ(text_of(buffer), "end");
  EXPECT_EQ(read_frame_up_to(source, buffer, kMaxPayload), std::nullopt);
}

// Two connected stream sockets, each closed by its UniqueFd. A SocketStream does not own its
// descriptor, so the pair must outlive the streams on it; resetting one end lets a test play a
// departed peer.
struct SocketPair {
  base::UniqueFd a, b;
  SocketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    a.reset(fds[0]);
    b.reset(fds[1]);
  }
};

TEST(WireTest, FramesCrossARealSocket) {
  SocketPair pair;
  const std::string big(300000, 'q');
  // The writes need their own thread: 300000 bytes may not fit in the socket's buffer, and
  // write_all would then block until somebody reads.
  std::thread writer([&] {
    SocketStream out(pair.a.get());
    EXPECT_TRUE(write_frame(out, FrameKind::Input, ""));
    EXPECT_TRUE(write_frame(out, FrameKind::Output, big));
    EXPECT_TRUE(write_frame(out, FrameKind::Kill, ""));
    // Closing this end gives the reader its end of stream, and so the final nullopt below.
    pair.a.reset();
  });
  SocketStream in(pair.b.get());
  std::vector<std::byte> buffer;
  EXPECT_EQ(read_frame_up_to(in, buffer, kMaxPayload, 10s), FrameKind::Input);
  EXPECT_EQ(read_frame_up_to(in, buffer, kMaxPayload, 10s), FrameKind::Output);
  EXPECT_EQ(text_of(buffer), big);
  EXPECT_EQ(read_frame_up_to(in, buffer, kMaxPayload, 10s), FrameKind::Kill);
  EXPECT_EQ(read_frame_up_to(in, buffer, kMaxPayload, 10s), std::nullopt);
  // The thread uses pair and big by reference, so it has to finish before they go out of scope.
  writer.join();

  // Writing to a peer that has gone fails quietly, without SIGPIPE.
  SocketPair gone;
  gone.b.reset();
  SocketStream out(gone.a.get());
  auto w = write_frame(out, FrameKind::Input, "x");
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().kind, IoErrorKind::BrokenPipe);
}

TEST(WireTest, AFrameThatStallsAfterItsKindByteTimesOut) {
  SocketPair pair;
  // The kind byte and two of the four length bytes. The sending end stays open, so the reader has
  // to wait for the rest instead of meeting the end of the stream.
  ASSERT_EQ(::send(pair.a.get(), "I\x05\x00", 3, 0), 3);
  SocketStream in(pair.b.get());
  std::vector<std::byte> buffer;
  auto r = read_frame_up_to(in, buffer, kMaxPayload, 100ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (base::IoError{IoErrorKind::TimedOut, "frame not complete in time"}));
}

TEST(WireTest, KeyTextsParseOnlyInTheirOneForm) {
  const std::string digits = "00112233445566778899aabbccddeeff";
  const HostKey expected{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee,
                          0xff}};
  HostKey plus_a = expected;
  plus_a.bytes[0] = 0x0A;
  struct Case {
    std::string text;
    std::optional<HostKey> key;
  };
  const Case cases[] = {
      {digits, expected},
      {"  " + digits + "\n", expected},
      {"\u00a0" + digits + "\u3000", expected},
      {"00112233445566778899AABBCCDDEEFF", expected},
      {"+a" + digits.substr(2), plus_a},
      {digits.substr(1), std::nullopt},
      {digits + "0", std::nullopt},
      {"-1" + digits.substr(2), std::nullopt},
      {"++" + digits.substr(2), std::nullopt},
      {"0g" + digits.substr(2), std::nullopt},
      {" 0" + digits.substr(2), std::nullopt},
      {digits.substr(0, 16) + " " + digits.substr(17), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto key = HostKey::parse(c.text);
    if (c.key) {
      ASSERT_TRUE(key) << c.text;
      EXPECT_EQ(*key, *c.key) << c.text;
    } else {
      ASSERT_FALSE(key) << c.text;
      EXPECT_EQ(key.error(), (base::IoError{IoErrorKind::InvalidInput, "not a terminal host key"}));
    }
  }
  // Small bytes must keep their leading zero, 0x01 as "01" and 0x0a as "0a", or the text would
  // fall short of 32 digits and no longer parse.
  HostKey small{{0x01, 0x0a, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0xff}};
  EXPECT_EQ(small.to_string(), "010a000000000000000000000000f0ff");
  EXPECT_EQ(HostKey::parse(small.to_string()), small);
}

TEST(WireTest, TerminalIdsAreShortAsciiWords) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"abc_DEF-123", std::nullopt},
      {"0123456789abcdef", std::nullopt},
      {"x", std::nullopt},
      {"abcdefghijklmnopq", R"("abcdefghijklmnopq")"},
      {"a.b", R"("a.b")"},
      {"", R"("")"},
      {"caf\u00e9", "\"caf\u00e9\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"t\tr\rn\n", R"("t\tr\rn\n")"},
      {"\x01\x7f\u202e", R"("\u{1}\u{7f}\u{202e}")"},
  };
  for (const auto& [id, shown] : cases) {
    auto r = check_id(id);
    if (!shown) {
      EXPECT_TRUE(r) << id;
      continue;
    }
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error(), (base::IoError{IoErrorKind::InvalidInput, fmt::format("not a terminal id: {}", *shown)}));
  }
}

TEST(WireTest, EndpointsAreNamedAfterTheTerminal) {
  // The process id in the name keeps test runs at the same time out of each other's directory.
  const std::filesystem::path runtime = std::filesystem::path(::testing::TempDir()) /
                                        fmt::format("quibra-wire-{}", ::getpid());
  std::filesystem::create_directories(runtime);
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  // A copy, because the setenv below may invalidate the pointer that getenv returned.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

  auto ep = endpoint_for("abc_DEF-123");
  ASSERT_TRUE(ep) << ep.error().message;
  EXPECT_EQ(ep->socket_path.filename(), "term-abc_DEF-123.sock");
  EXPECT_EQ(ep->lock_path.filename(), "term-abc_DEF-123.lock");
  EXPECT_EQ(ep->socket_path.parent_path(), runtime / fmt::format("quibra-{}", ::getuid()));
  auto bad = endpoint_for("a.b");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.ends_with("\"a.b\"")) << bad.error().message;

  // A variable that was not set before is removed again; setting it to an empty string would leave
  // the process in a different state.
  if (saved)
    ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
  std::filesystem::remove_all(runtime);
}

TEST(WireTest, HelloLaysOutItsFieldsInOrder) {
  Hello hello;
  // Each byte of the two process ids differs, so a swapped byte order or swapped fields cannot go
  // unnoticed.
  hello.host_pid = 0x01020304;
  hello.child_pid = 0x0A0B0C0D;
  hello.columns = 120;
  hello.lines = 40;
  for (std::size_t i = 0; i < 16; ++i) hello.key.bytes[i] = static_cast<std::uint8_t>(0xF0 + i);
  auto wire = hello.encode();
  const std::vector<int> expected = {0x01, 0x00, 0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0x78, 0x00, 0x28,
                                     0x00, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB,
                                     0xFC, 0xFD, 0xFE, 0xFF};
  std::vector<int> got;
  for (std::byte b : wire) got.push_back(std::to_integer<int>(b));
  EXPECT_EQ(got, expected);
  EXPECT_EQ(Hello::decode(wire), hello);
  EXPECT_EQ(Hello::decode(std::span(wire).first(29)), std::nullopt);
}

TEST(WireTest, ForegroundRecordsCarryTheirFlagsAndName) {
  using Front = Foreground::Front;
  struct Case {
    Foreground value;
    std::string wire;
  };
  // The first byte says whether the front is known, the second whether it is the shell, and the
  // name follows without a length. The strings need explicit sizes because a zero byte would end a
  // plain literal.
  const Case cases[] = {
      {{Front::Shell, std::nullopt}, std::string("\x01\x01", 2)},
      {{Front::Other, std::nullopt}, std::string("\x01\x00", 2)},
      {{Front::Other, "vim"}, std::string("\x01\x00vim", 5)},
      {{Front::Undetermined, std::nullopt}, std::string("\x00\x00", 2)},
  };
  for (const auto& c : cases) {
    auto wire = c.value.encode();
    EXPECT_EQ(text_of(wire), c.wire);
    EXPECT_EQ(Foreground::decode(wire), c.value) << c.wire;
  }
  // What a host sends is cleaned on arrival.
  EXPECT_EQ(Foreground::decode(wire_bytes_of(std::string("\x01\x00", 2) + std::string(100, 'n')))->name,
            std::string(64, 'n'));
  EXPECT_EQ(Foreground::decode(wire_bytes_of(std::string("\x01\x00\xff\xfe", 4)))->name, std::nullopt);
  // Valid UTF-8, but control characters only; nothing is left to show, so there is no name rather
  // than an empty one.
  EXPECT_EQ(Foreground::decode(wire_bytes_of(std::string("\x01\x00\x1b\x07", 4)))->name, std::nullopt);
  // The first byte decides: while it is 0, a set shell flag counts for nothing.
  EXPECT_EQ(Foreground::decode(wire_bytes_of(std::string("\x00\x01", 2)))->front, Front::Undetermined);
  EXPECT_EQ(Foreground::decode(wire_bytes_of("\x01")), std::nullopt);
}

TEST(WireTest, SizeAndExitRecords) {
  SizeRecord size{120, 40, 9, 18};
  auto wire = size.encode();
  // Four 16-bit values, lowest byte first: 0x78 is 120, 0x28 is 40, 0x12 is 18.
  EXPECT_EQ(text_of(wire), std::string("\x78\x00\x28\x00\x09\x00\x12\x00", 8));
  std::string longer = text_of(wire) + "xy";
  EXPECT_EQ(SizeRecord::decode(wire_bytes_of(longer)), size);
  EXPECT_EQ(SizeRecord::decode(std::span(wire).first(7)), std::nullopt);

  // A flag byte, then the code as 32 bits with the lowest byte first, so -1 is four FF bytes.
  // Without a code the flag is 0 and the other four bytes are still sent as zeros, which keeps the
  // record at 5 bytes.
  const std::pair<ExitRecord, std::string> exits[] = {
      {ExitRecord{3}, std::string("\x01\x03\x00\x00\x00", 5)},
      {ExitRecord{-1}, std::string("\x01\xff\xff\xff\xff", 5)},
      {ExitRecord{}, std::string("\x00\x00\x00\x00\x00", 5)},
  };
  for (const auto& [record, bytes] : exits) {
    EXPECT_EQ(text_of(record.encode()), bytes);
    EXPECT_EQ(ExitRecord::decode(wire_bytes_of(bytes)), record);
  }
  // The flag promises a code but only three of its bytes are there; decode must refuse that rather
  // than return 3.
  EXPECT_EQ(ExitRecord::decode(wire_bytes_of(std::string("\x01\x03\x00\x00", 4))), std::nullopt);
}

}  // namespace
}  // namespace quibra::terminal::host
