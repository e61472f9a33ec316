/*
 * Checks digests and hashes against values from outside the code: published BLAKE3 and FNV-1a
 * values, b3sum run on files, and Python's hash of bytes. Elsewhere two routes through the code
 * are compared, such as streamed with one-shot, pool-hashed with serial, and side by side with one
 * at a time. Inputs come from fixed patterns or generators with a fixed start, so a failure
 * repeats with the same bytes. Tests that need b3sum or python3 are skipped where the program is
 * absent.
 */
#include "base/hash.h"
#include "base/blake3_tree.h"

#include <gtest/gtest.h>

#include <random>

#include "base/test_command.h"
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <span>
#include <sstream>
#include <vector>

namespace quibra::base {
namespace {

namespace fs = std::filesystem;

// The period 251 shares no factor with the block and chunk sizes, so blocks that were repeated or
// swapped would show: byte 1024 is 1024 % 251 = 20 where byte 0 is 0.
std::string pattern251(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

std::string run(const std::string& command) { return base::testing::command_output(command); }

bool have(const char* program) { return run(std::string("command -v ") + program).size() > 0; }

// The folder goes in the destructor, so an ASSERT that leaves a test early still cleans up.
// mkdtemp fills in the X's within templ, and the name is copied to path before templ goes away.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "quibra-hash-XXXXXX").string();
    path = mkdtemp(templ.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

TEST(Blake3, PublishedVectors) {
  // The first 32 bytes of the official vectors' "hash" outputs; the input is
  // the bytes i % 251.
  struct Case {
    std::size_t len;
    std::string_view hex;
  };
  const Case cases[] = {
      {0, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"},
      {1, "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213"},
      {1023, "10108970eeda3eb932baac1428c7a2163b0e924c9a9e25b35bba72b28f70bd11"},
      {1024, "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7"},
      {1025, "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444"},
      {2048, "e776b6028c7cd22a4d0ba182a8bf62205d2ef576467e838ed6f2529b85fba24a"},
      {2049, "5f4d72f40d7a5f82b15ca2b2e44b1de3c2ef86c426c95c1af0b6879522563030"},
      {3072, "b98cb0ff3623be03326b373de6b9095218513e64f1ee2edd2525c7ad1e5cffd2"},
      {3073, "7124b49501012f81cc7f11ca069ec9226cecb8a2c850cfe644e327d22d3e1cd3"},
      {4096, "015094013f57a5277b59d8475c0501042c0b642e531b0a1c8f58d2163229e969"},
      {4097, "9b4052b38f1c5fc8b1f9ff7ac7b27cd242487b3d890d15c96a1c25b8aa0fb995"},
      {5120, "9cadc15fed8b5d854562b26a9536d9707cadeda9b143978f319ab34230535833"},
      {5121, "628bd2cb2004694adaab7bbd778a25df25c47b9d4155a55f8fbd79f2fe154cff"},
      {6144, "3e2e5b74e048f3add6d21faab3f83aa44d3b2278afb83b80b3c35164ebeca205"},
      {6145, "f1323a8631446cc50536a9f705ee5cb619424d46887f3c376c695b70e0f0507f"},
      {7168, "61da957ec2499a95d6b8023e2b0e604ec7f6b50e80a9678b89d2628e99ada77a"},
      {7169, "a003fc7a51754a9b3c7fae0367ab3d782dccf28855a03d435f8cfe74605e7817"},
      {8192, "aae792484c8efe4f19e2ca7d371d8c467ffb10748d8a5a1ae579948f718a2a63"},
      {8193, "bab6c09cb8ce8cf459261398d2e7aef35700bf488116ceb94a36d0f5f1b7bc3b"},
      {16384, "f875d6646de28985646f34ee13be9a576fd515f76b5b0a26bb324735041ddde4"},
      {31744, "62b6960e1a44bcc1eb1a611a8d6235b6b4b78f32e7abc4fb4c6cdcce94895c47"},
      {102400, "bc3e3d41a1146b069abffad3c0d44860cf664390afce4d9661f7902e7943e085"},
  };
  for (const auto& c : cases) {
    std::string input = pattern251(c.len);
    EXPECT_EQ(to_hex(blake3(input)), c.hex) << c.len;
    // Fed in uneven pieces that straddle block (64) and chunk (1024) edges.
    Blake3Hasher h;
    // Steps run 1, 4, 13, 40, 121, 364, 1093, so pieces end at 1, 5, 18, 58, 179, 543 and 1636:
    // the fifth crosses the block edges at 64 and 128, the seventh the chunk edge at 1024. An
    // input of length 0 skips the loop and checks finalize with nothing fed.
    std::size_t at = 0, step = 1;
    while (at < input.size()) {
      std::size_t n = std::min(step, input.size() - at);
      h.update(std::string_view(input).substr(at, n));
      at += n;
      step = step * 3 + 1;
    }
    EXPECT_EQ(to_hex(h.finalize()), c.hex) << c.len << " streamed";
  }
}

// Subtrees hashed on the pool give the serial digest, however the input is
// split between calls: whole and odd subtree counts, a misaligned start
// (which must not take the parallel path), and a stack of earlier subtrees
// still to be merged when the next call comes.
TEST(Blake3, ParallelSubtreesGiveTheSerialDigest) {
  constexpr std::size_t S = Blake3TreeHasher::kSubtree;
  struct Case {
    std::vector<std::size_t> pieces;  // one update_parallel each; 0 stands for one byte fed serially
    std::string_view what;
  };
  const Case cases[] = {
      {{2 * S}, "two subtrees exactly"},
      {{2 * S + 1}, "a byte past two"},
      {{3 * S - 1}, "a byte short of three"},
      {{7 * S + 1023}, "seven and most of a chunk"},
      {{S, S, S}, "one at a time (serial each)"},
      {{3 * S, 5 * S + 7}, "three, then five more with a tail"},
      {{2 * S, 2 * S, 4 * S}, "merges that close across calls"},
      {{0, 4 * S}, "one byte ahead: never aligned"},
      {{1000, 3 * S, 2 * S + 24}, "a misaligned start"},
  };
  for (const auto& c : cases) {
    std::size_t total = 0;
    // A 0 counts as one byte here and in the slices below: {0, 4 * S} makes 4 * S + 1 bytes.
    for (std::size_t n : c.pieces) total += n == 0 ? 1 : n;
    std::string input = pattern251(total);
    Blake3TreeHasher h;
    std::size_t at = 0;
    // The pieces are consecutive slices of one input, so the one-shot digest of the whole is the
    // answer however it is split.
    for (std::size_t n : c.pieces) {
      auto piece = std::as_bytes(std::span(input.data() + at, n == 0 ? 1 : n));
      if (n == 0)
        h.update(piece);
      else
        h.update_parallel(piece);
      at += piece.size();
    }
    EXPECT_EQ(to_hex(h.finalize()), to_hex(blake3(input))) << c.what;
  }
}

// Zeros fed by count give the digest of the same zeros fed as bytes: after
// aligned subtrees, after a misaligned start (serial all the way), and with
// tails inside a subtree and a chunk.
TEST(Blake3, ZerosByCountGiveTheDigestOfTheirBytes) {
  constexpr std::size_t S = Blake3TreeHasher::kSubtree;
  struct Case {
    std::size_t data;   // pattern bytes first, through update_parallel
    std::size_t zeros;  // then this many zeros, through update_zeros
    std::string_view what;
  };
  const Case cases[] = {
      {0, 0, "nothing"},
      {0, 1, "one zero"},
      {0, 2 * S, "two subtrees"},
      {0, 9 * S + 77, "nine subtrees and a tail"},
      {2 * S, 5 * S + 1025, "after two subtrees of data"},
      {1000, 4 * S, "after a misaligned start"},
      {3 * S + 5, 3 * S, "after data that ends inside a subtree"},
  };
  for (const auto& c : cases) {
    // The expected digest is taken over the zeros written out as bytes; the hasher gets only the
    // first c.data bytes and then a count.
    std::string input = pattern251(c.data) + std::string(c.zeros, '\0');
    Blake3TreeHasher h;
    h.update_parallel(std::as_bytes(std::span(input.data(), c.data)));
    h.update_zeros(c.zeros);
    EXPECT_EQ(to_hex(h.finalize()), to_hex(blake3(input))) << c.what;
  }
}

TEST(Blake3, FileDigestsMatchB3sumAcrossBoundaries) {
  if (!have("b3sum")) GTEST_SKIP() << "b3sum is not installed";
  TempDir dir;
  // Block, chunk and 128 KiB read edges, and sizes past several reads.
  const std::size_t sizes[] = {0,      1,      63,     64,     65,     1023,    1024,   1025,
                               2047,   2048,   2049,   65536,  131071, 131072,  131073, 262144,
                               262145, 300000, 1048576 + 7};
  // A xorshift generator: its start must not be zero, or it would yield zeros for good. The state
  // carries on from file to file, so the contents differ.
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  std::string command = "b3sum --no-names";
  for (std::size_t n : sizes) {
    std::string data(n, '\0');
    for (auto& c : data) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      c = static_cast<char>(x);
    }
    std::ofstream(dir.path / std::to_string(n), std::ios::binary).write(data.data(), std::streamsize(n));
    command += " " + (dir.path / std::to_string(n)).string();
  }
  // b3sum prints one bare digest per line in argument order, which is why the loop below walks the
  // same sizes array.
  std::istringstream expected(run(command));
  for (std::size_t n : sizes) {
    std::string line;
    ASSERT_TRUE(std::getline(expected, line)) << n;
    // blake3_fd reads up to 131072 bytes at a time: 131071 can fit in one read, 131073 needs a
    // second for its last byte, and 1048583 is eight full reads and 7 bytes.
    auto digest = blake3_file(dir.path / std::to_string(n));
    ASSERT_TRUE(digest) << digest.error().message;
    EXPECT_EQ(to_hex(*digest), line) << n;
  }
}

TEST(Blake3, FileReadsRefuseWhatIsNotARegularFile) {
  TempDir dir;
  auto missing = blake3_file(dir.path / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
  EXPECT_EQ(missing.error().message, (dir.path / "missing").string() + ": no such file or directory");

  // A folder opens read-only without error, so the refusal comes from the file type check that
  // follows.
  auto folder = blake3_file(dir.path);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message, dir.path.string() + ": not a regular file");

  // A FIFO without a writer would block a plain open and read forever.
  ASSERT_EQ(mkfifo((dir.path / "fifo").c_str(), 0600), 0);
  // Should the open ever wait for a writer, this call would hang instead of failing.
  auto fifo = blake3_file(dir.path / "fifo");
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().kind, IoErrorKind::InvalidInput);

  std::ofstream(dir.path / "f") << "data";
  CancellationToken token;
  // Cancelled before the call: the token is checked ahead of the first read, so even this
  // four-byte file ends as Interrupted.
  token.cancel();
  auto cancelled = blake3_file(dir.path / "f", &token);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, IoErrorKind::Interrupted);
  EXPECT_EQ(to_hex(*blake3_file(dir.path / "f")), to_hex(blake3("data")));
}

TEST(Blake3, HexTextAndComparison) {
  Blake3Digest d = blake3("x");
  std::string hex = to_hex(d);
  EXPECT_EQ(hex.size(), 64u);
  EXPECT_EQ(digest_from_hex(hex), d);
  std::string upper = hex;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(digest_from_hex(upper), d);
  // 63 and 65 characters are refused by length; the "g" text has the right length and fails as a
  // digit.
  EXPECT_EQ(digest_from_hex(hex.substr(1)), std::nullopt);
  EXPECT_EQ(digest_from_hex(hex + "0"), std::nullopt);
  EXPECT_EQ(digest_from_hex("g" + hex.substr(1)), std::nullopt);

  EXPECT_TRUE(digests_equal(d, d));
  for (std::size_t i : {0u, 8u, 17u, 31u}) {  // in each of the four words
    Blake3Digest e = d;
    // A single flipped bit has to survive the folding of the four words into one.
    e[i] ^= 0x80;
    EXPECT_FALSE(digests_equal(d, e)) << i;
  }
}

TEST(Fnv1a64, PublishedValuesAndStreaming) {
  EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a_64("foobar"), 0x85944171f73967e8ull);
  Fnv1a64 h;
  h.update("foo");
  h.update("");
  h.update("bar");
  EXPECT_EQ(h.value(), fnv1a_64("foobar"));
}

TEST(SipHash13, MatchesIndependentValues) {
  // Computed with Python 3.11, whose hash(bytes) under PYTHONHASHSEED=0 is
  // SipHash-1-3 with the zero key: hash(b) for the plain hash, and
  // hash(len(b).to_bytes(8, "little") + b) for the element hash.
  struct Case {
    std::string_view bytes;
    std::uint64_t plain, element;
  };
  // The cases hold views, so this string must outlive them. Its 64 bytes make eight whole words
  // with an empty tail.
  static const std::string k64 = [] {
    std::string s;
    for (int i = 0; i < 64; ++i) s.push_back(static_cast<char>(i));
    return s;
  }();
  const Case cases[] = {
      {"", 0, 0xbd60acb658c79e45ULL},
      {"a", 0x407448d2b89b1813ULL, 0xbeb9a6bbf61b58b4ULL},
      {"b", 0x8b22cf2602fb60ceULL, 0x0f28da6d4173e512ULL},
      {"x", 0xd141bba7fdc215a3ULL, 0x52622147992ab4acULL},
      {"abc", 0xc03bc3a0042630f2ULL, 0x4aa3e4b34416e6c9ULL},
      {"1234567", 0xa33d651594fdae81ULL, 0x9d551ee2b62a3dfaULL},
      {"12345678", 0x3489982430560a87ULL, 0x000582b7c2cbc5dfULL},
      {"123456789", 0x0fbc0f0007965fcfULL, 0x44f92e2b7477e615ULL},
      {"hello, world", 0xd792fbf81ec197f9ULL, 0x3c1078b65b8830c3ULL},
      {k64, 0x75e05fd5bbc870c6ULL, 0x47ee413eb5b62e62ULL},
      {"\xC3\xA9\xE2\x86\x94\xF0\x9F\x98\x80", 0xb808d6aa289f942cULL, 0xbc9ffdf30264e0f6ULL},
  };
  for (const auto& c : cases) {
    // Python returns 0 for empty bytes without running SipHash, so that 0 is no value to compare.
    // The element hash of empty input still covers the eight length bytes and is checked.
    if (!c.bytes.empty()) {
      EXPECT_EQ(siphash13(c.bytes), c.plain) << c.bytes;
    }
    EXPECT_EQ(element_hash(c.bytes), c.element) << c.bytes;
  }
}

TEST(SipHash13, StreamingEqualsOneShotAtEverySplit) {
  std::string s = pattern251(40);
  const std::uint64_t whole = siphash13(s, 1, 2);
  for (std::size_t a = 0; a <= s.size(); ++a) {
    // For a = 3 and b = 9 the first piece leaves 3 pending bytes; the second tops them up to a
    // word with 5 and leaves 1; the third adds 7 to that and brings three whole words. That makes
    // five words, as in the one-shot run.
    for (std::size_t b = a; b <= s.size(); b += 3) {
      SipHasher13 h(1, 2);
      h.update(std::string_view(s).substr(0, a));
      h.update(std::string_view(s).substr(a, b - a));
      h.update(std::string_view(s).substr(b));
      ASSERT_EQ(h.finish(), whole) << a << " " << b;
    }
  }
}

// The one-call element hash against the streaming hasher fed the same way.
TEST(SipHash13, ElementHashIsTheStreamedLengthThenBytes) {
  const std::string s = pattern251(100);
  for (std::size_t n = 0; n <= s.size(); ++n) {
    SipHasher13 h;
    // The length fills exactly one word, so the bytes after it start on a word edge, as in
    // element_hash, and the total comes to n + 8 in both.
    h.update_u64_le(n);
    h.update(std::string_view(s).substr(0, n));
    ASSERT_EQ(element_hash(std::string_view(s).substr(0, n)), h.finish()) << n;
  }
}

// Pieces hashed side by side give what each gives alone, whatever the mix of
// lengths: lanes finish at different words and take the next piece.
TEST(SipHash13, ElementHashesEqualOneAtATime) {
  const std::string s = pattern251(40'000);
  std::mt19937_64 rng(9);
  const std::vector<std::size_t> lengths_of[] = {
      {}, {5}, {0, 0, 0, 0, 0}, {7, 8, 9, 15, 16, 17, 0, 1, 64, 3},
      {8192, 4096, 17, 32768, 8, 0, 12'000, 4100, 9000, 1, 2, 3, 4}};
  std::vector<std::vector<std::size_t>> cases(std::begin(lengths_of), std::end(lengths_of));
  std::vector<std::size_t> mixed;
  // A hundred lengths range up to 9,999 and the others stay below 90, so the average should lie
  // near 1,700, well over the 256 bytes from which element_hashes takes the vector path where the
  // processor has it. The lists of five and ten pieces above go through the plain loop.
  for (int i = 0; i < 300; ++i) mixed.push_back(rng() % (i % 3 == 0 ? 10'000 : 90));
  cases.push_back(mixed);
  for (const auto& lengths : cases) {
    std::vector<std::string_view> pieces;
    for (std::size_t n : lengths) {
      // The longest piece, 32,768 bytes, still fits in the 40,000; the + 1 makes the last possible
      // start reachable and keeps the divisor above zero.
      const std::size_t at = rng() % (s.size() - n + 1);
      pieces.push_back(std::string_view(s).substr(at, n));
    }
    std::vector<std::uint64_t> got(pieces.size());
    element_hashes(pieces, got);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      ASSERT_EQ(got[i], element_hash(pieces[i])) << "piece " << i << " of " << pieces.size() << ", "
                                                  << pieces[i].size() << " bytes";
    }
  }
}

TEST(SipHash13, ElementHashAgreesWithPythonForEveryTailLength) {
  if (!have("python3")) GTEST_SKIP() << "python3 is not installed";
  // struct.pack("<Q", n) gives the length as eight little-endian bytes, and the mask turns
  // Python's signed hash into the unsigned value read below.
  std::string out = run(
      "PYTHONHASHSEED=0 python3 -c 'import struct\n"
      "for n in range(70):\n"
      "  b = bytes((i * 31 + 7) % 256 for i in range(n))\n"
      "  print(hash(struct.pack(\"<Q\", n) + b) & (2**64 - 1))'");
  std::istringstream lines(out);
  for (std::size_t n = 0; n < 70; ++n) {
    std::uint64_t want = 0;
    ASSERT_TRUE(lines >> want) << n;
    std::string b(n, '\0');
    // Must stay the same formula as in the script: i = 9 gives 286 % 256 = 30.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<char>((i * 31 + 7) % 256);
    std::uint64_t got = element_hash(b);
    // Python maps a hash of -1 to -2; that one value cannot be compared.
    if (want == 0xFFFFFFFFFFFFFFFEULL) continue;
    EXPECT_EQ(got, want) << n;
  }
}

}  // namespace
}  // namespace quibra::base
