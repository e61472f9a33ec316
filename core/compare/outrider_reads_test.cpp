/*
 * Checks that a batch of reads turns real files on disk into digests, analyses and similarity
 * elements, and that those elements lead to the moves git finds. Most tests write temporary files,
 * build requests whose recorded size may differ from the disk, run the whole batch in one call and
 * compare its results with hashes or elements computed directly from the bytes. Sizes on both
 * sides of kWholeReadLimit are used, because the two sizes take different read paths. The last
 * test feeds the results on into the move search and holds them against git's rename list.
 */
#include "core/compare/outrider_reads.h"

#include <gtest/gtest.h>

#include "base/test_command.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "base/hash.h"
#include "core/vfs/local_fs.h"
#include "core/compare/test_session.h"
#include "core/vfs/test_temp_dir.h"

namespace quibra::core::outrider {
namespace {

using testing::TempDir;

// Undoes the merging of equal elements: an entry with count 3 comes out as three equal pairs. The
// order stays that of the entries, by hash and then by length, so two flat lists are equal exactly
// when the elements are.
std::vector<std::pair<std::uint64_t, std::uint32_t>> flat(const Elements& e) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> out;
  for (const auto& x : e.entries) {
    for (std::uint32_t k = 0; k < x.count; ++k) out.emplace_back(x.hash, x.length);
  }
  return out;
}

TEST(FileReads, LineElements) {
  const auto h = [](std::string_view s) { return base::element_hash(s); };
  // A line's length is its size without the line ending, plus one. "a\r\nb\n" therefore gives 2 +
  // 2 = 4 although it has 5 bytes, and a last line without a newline counts the same as one with
  // it. Empty content is still one empty line, of length 1.
  struct Case {
    std::string content;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> want;
    std::uint64_t total;
  };
  // Entries are ordered by hash, and which of "a" and "b" hashes lower is not known here, so the
  // expected list is sorted the same way.
  auto sorted = [](auto v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  const Case cases[] = {
      {"", {{h(""), 1}}, 1},
      {"a\r\nb\n", sorted(std::vector<std::pair<std::uint64_t, std::uint32_t>>{{h("a"), 2}, {h("b"), 2}}), 4},
      {"a\r\nb", sorted(std::vector<std::pair<std::uint64_t, std::uint32_t>>{{h("a"), 2}, {h("b"), 2}}), 4},
      {"x\nx\nx\n", {{h("x"), 2}, {h("x"), 2}, {h("x"), 2}}, 6},
  };
  for (const auto& c : cases) {
    const auto e = content_elements(c.content, true);
    EXPECT_EQ(flat(e), c.want) << ::testing::PrintToString(c.content);
    EXPECT_EQ(e.total, c.total);
  }
  // Equal lines share one entry with a count of 3, which flat() hides from the comparison above.
  EXPECT_EQ(content_elements("x\nx\nx\n", true).entries.size(), 1u);
}

TEST(FileReads, BinaryChunksStayWithinBounds) {
  // A fixed seed keeps the bytes, and so the chunk borders, the same on every run.
  std::mt19937_64 rng(1);
  std::string data(10'000, '\0');
  for (auto& c : data) c = static_cast<char>(rng());
  const auto e = content_elements(data, false);
  // The chunks cover the content without gap or overlap, so their lengths add up to its size.
  EXPECT_EQ(e.total, 10'000u);
  EXPECT_FALSE(e.text);
  for (const auto& x : e.entries) EXPECT_LE(x.length, 2048u);
}

// Puts the files of a test into a temporary directory and makes requests for them. The directory
// belongs to the fixture, so the fixture has to outlive the reads.
struct Fixture {
  TempDir dir;
  std::array<std::shared_ptr<const vfs::Vfs>, 2> fs{std::make_shared<vfs::LocalFs>(), std::make_shared<vfs::LocalFs>()};
  // A given `size` stands for what the scan recorded, which lets a test pretend that the file grew
  // or shrank afterwards. Without it the true size is used. The digest stays unset, so the read
  // has to hash.
  FileReadRequest request(std::string_view name, std::string_view bytes, std::optional<std::uint64_t> size = {}) {
    const auto path = dir.write(name, bytes);
    return FileReadRequest{0, model::FileId(next++), path, size.value_or(bytes.size())};
  }
  // Rises with each request, so that the file ids within one fixture differ.
  std::uint32_t next = 0;
};

TEST(FileReads, DigestAnalysisAndElementsInOneRead) {
  Fixture f;
  // One byte over the limit is enough to take the streamed path.
  const std::string big(kWholeReadLimit + 1, 'q');
  FileReadsInput in;
  in.vfs = f.fs;
  in.swapped = true;
  in.files = {f.request("empty", ""), f.request("t.txt", "a\r\nb\n"), f.request("whole", std::string(kWholeReadLimit, 'z')),
              f.request("big", big)};
  // Nothing exists at this path. The failure must end up in this read's message and not disturb
  // the four before it.
  in.files.push_back(FileReadRequest{0, model::FileId(9), f.dir / "missing", 4});
  const auto out = compute_file_reads(in, base::CancellationToken());
  ASSERT_EQ(out.reads.size(), 5u);
  EXPECT_TRUE(out.swapped);
  EXPECT_EQ(out.reads[0].digest, base::blake3(std::string_view()));
  // An empty file counts as text.
  EXPECT_TRUE(out.reads[0].analysis->is_text);
  EXPECT_EQ(out.reads[1].elements->total, 4u);
  // Exactly 1 MiB is read whole (one line element); one byte more is streamed in chunks.
  EXPECT_EQ(out.reads[2].elements->entries.size(), 1u);
  // The content has no newline, so it is a single line of 1,048,576 bytes, and the one added for
  // the line ending makes 1,048,577.
  EXPECT_EQ(out.reads[2].elements->entries[0].length, kWholeReadLimit + 1);
  EXPECT_EQ(out.reads[3].digest, base::blake3(big));
  EXPECT_EQ(out.reads[3].elements->total, big.size());
  // Streamed files get chunks as elements whatever their content is. The text flag still comes
  // from the analysis of the head, so this file is text without having line elements.
  EXPECT_TRUE(out.reads[3].elements->text);
  EXPECT_LE(out.reads[3].elements->entries.front().length, 32768u);
  ASSERT_TRUE(out.reads[4].message);
  EXPECT_TRUE(out.reads[4].message->starts_with("outrider failed to read " + (f.dir / "missing").string() + ": "));
  EXPECT_FALSE(out.reads[4].elements);
}

TEST(FileReads, NeverReadsPastTheRecordedSizeOrTheBudget) {
  Fixture f;
  FileReadsInput in;
  in.vfs = f.fs;
  // Grew from 3 to 11 bytes since the scan: refused, not hashed to some later end.
  in.files = {f.request("grew", "grown bytes", 3), f.request("shrank", "ab", 5), f.request("a", "1234"),
              f.request("b", "12345")};
  // The budget is charged with recorded sizes, not with the bytes actually read: 3 + 5 + 4 leaves
  // 4 of the 16, and "b" needs 5. The failed read and the shrunken file are charged in full too.
  in.read_budget = 3 + 5 + 4 + 4;
  const auto out = compute_file_reads(in, base::CancellationToken());
  ASSERT_EQ(out.reads.size(), 3u);  // the last one does not fit the budget
  // Every request is listed here, read or not, so a caller can tell which ones are left over.
  EXPECT_EQ(out.files.size(), 4u);
  ASSERT_TRUE(out.reads[0].message);
  EXPECT_NE(out.reads[0].message->find("grew"), std::string::npos);
  // A file shorter than recorded is no error. The digest is that of the bytes that were there.
  EXPECT_EQ(out.reads[1].digest, base::blake3(std::string_view("ab")));
  EXPECT_EQ(out.reads[2].digest, base::blake3(std::string_view("1234")));
}

// A digest the scan already took comes back as it was, not hashed again,
// and the elements are those of a read that hashes.
TEST(FileReads, KnownDigestIsKeptAndElementsStayTheSame) {
  Fixture f;
  model::Digest known{};
  // An arbitrary value that is not the files' real digest, so a digest computed anyway would show.
  known.fill(0x5a);
  FileReadsInput plain;
  plain.vfs = f.fs;
  // One file below and one above the whole-read limit, since each path decides on its own whether
  // to hash.
  plain.files = {f.request("t.txt", "one\ntwo\n"), f.request("big", std::string(kWholeReadLimit + 7, 'b'))};
  FileReadsInput given = plain;
  for (auto& r : given.files) r.digest = known;
  const auto hashed = compute_file_reads(plain, base::CancellationToken());
  const auto kept = compute_file_reads(given, base::CancellationToken());
  ASSERT_EQ(hashed.reads.size(), 2u);
  ASSERT_EQ(kept.reads.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(kept.reads[i].digest, known) << i;
    // Makes sure the made-up digest differs from the real one; otherwise the check before it would
    // prove nothing.
    EXPECT_NE(hashed.reads[i].digest, known) << i;
    ASSERT_TRUE(kept.reads[i].elements && hashed.reads[i].elements) << i;
    EXPECT_EQ(flat(*kept.reads[i].elements), flat(*hashed.reads[i].elements)) << i;
    EXPECT_EQ(kept.reads[i].analysis->is_text, hashed.reads[i].analysis->is_text) << i;
  }
}

// One buffer serves a whole batch: each file must come out as if read alone,
// with nothing of a longer file before it, and a file that grew is still
// refused when the buffer has room for more.
TEST(FileReads, EachFileOfABatchReadsAsIfAlone) {
  Fixture f;
  std::mt19937_64 rng(3);
  std::string noise(300'000, '\0');
  for (auto& c : noise) c = static_cast<char>(rng());
  std::string text;
  while (text.size() < 700'000) text += "a line of some length " + std::to_string(text.size()) + "\n";
  FileReadsInput in;
  in.vfs = f.fs;
  // The order matters: the long text makes the buffer large, and the shorter files after it are
  // read into the same memory. The doubled text is over the limit and streams, so a buffered read
  // also follows a streamed one.
  in.files = {f.request("long.txt", text),         f.request("short.txt", "one\ntwo"),
              f.request("noise", noise),            f.request("grew", "grown bytes", 3),
              f.request("bits", noise.substr(0, 999)), f.request("big", text + text),
              f.request("last.txt", "x\n")};
  const auto batch = compute_file_reads(in, base::CancellationToken());
  ASSERT_EQ(batch.reads.size(), in.files.size());
  for (std::size_t i = 0; i < in.files.size(); ++i) {
    // Copying the whole input keeps the file systems and the budget equal, so that only the
    // company of the other files differs.
    FileReadsInput one = in;
    one.files = {in.files[i]};
    const auto alone = compute_file_reads(one, base::CancellationToken());
    ASSERT_EQ(alone.reads.size(), 1u);
    const FileRead& a = alone.reads[0];
    const FileRead& b = batch.reads[i];
    SCOPED_TRACE(in.files[i].path.filename().string());
    EXPECT_EQ(a.message, b.message);
    EXPECT_EQ(a.digest, b.digest);
    // Both reads must succeed or both fail; a failed one has no elements left to compare.
    ASSERT_EQ(bool(a.elements), bool(b.elements));
    if (!a.elements) continue;
    EXPECT_EQ(flat(*a.elements), flat(*b.elements));
    EXPECT_EQ(a.elements->total, b.elements->total);
    EXPECT_EQ(a.elements->text, b.elements->text);
  }
  // And as the content's own elements say.
  EXPECT_EQ(flat(*batch.reads[1].elements), flat(content_elements("one\ntwo", true)));
  EXPECT_EQ(flat(*batch.reads[2].elements), flat(content_elements(noise, false)));
  EXPECT_EQ(flat(*batch.reads[4].elements), flat(content_elements(noise.substr(0, 999), false)));
  EXPECT_EQ(flat(*batch.reads[6].elements), flat(content_elements("x\n", true)));
  ASSERT_TRUE(batch.reads[3].message);
  EXPECT_NE(batch.reads[3].message->find("grew"), std::string::npos);
  EXPECT_EQ(batch.reads[5].digest, base::blake3(text + text));
}

TEST(FileReads, CancelledBatchListsEveryRequest) {
  Fixture f;
  FileReadsInput in;
  in.vfs = f.fs;
  for (int k = 0; k < 5; ++k) in.files.push_back(f.request("f" + std::to_string(k), "x"));
  // Cancelled before the call, so the check ahead of the first file already stops the loop. The
  // list of requests is filled before that loop and is therefore complete.
  base::CancellationToken token;
  token.cancel();
  const auto out = compute_file_reads(in, token);
  EXPECT_TRUE(out.reads.empty());
  EXPECT_EQ(out.files.size(), 5u);
}

// ---- Against git's rename detection on the same two trees.

std::string run(const std::string& command) { return base::testing::command_output(command); }

TEST(MovesAgainstGit, FindsEveryRenameGitReports) {
  if (run("git --version 2>/dev/null").empty()) GTEST_SKIP() << "git is not installed";
  TempDir dir;
  std::mt19937_64 rng(77);
  // Random numbers in the lines make it unlikely that two unrelated files share whole lines.
  auto text = [&](int lines) {
    std::string s;
    for (int k = 0; k < lines; ++k) s += "line " + std::to_string(rng() % 1'000'000) + " of some source text\n";
    return s;
  };
  testing::SessionBuilder b;
  // Writes the file for git and registers the same path and size in the session, so both sides of
  // the comparison judge the same trees.
  auto add = [&](int side, const std::string& rel, const std::string& bytes) {
    dir.write((side == 0 ? "L/" : "R/") + rel, bytes);
    b.file(side, rel, bytes.size());
  };
  // The four cases get 15 files each, so 30 files are renamed or moved with small edits.
  for (int k = 0; k < 60; ++k) {
    const std::string body = text(20 + static_cast<int>(rng() % 60));
    const std::string name = "pkg" + std::to_string(k % 5) + "/file" + std::to_string(k) + ".txt";
    add(0, name, body);
    switch (k % 4) {
      case 0:  // unchanged
        add(1, name, body);
        break;
      case 1:  // renamed in place, one line edited
        add(1, "pkg" + std::to_string(k % 5) + "/renamed" + std::to_string(k) + ".txt", body + "an added line\n");
        break;
      case 2: {  // moved elsewhere, a few lines replaced
        std::string edited = body;
        edited.replace(0, edited.find('\n'), "a new first line");
        add(1, "moved/deep/file" + std::to_string(k) + ".txt", edited + text(2));
        break;
      }
      default:  // deleted; something unrelated appears
        add(1, "new/other" + std::to_string(k) + ".txt", text(30));
    }
  }
  const auto session = std::make_shared<const model::Session>(b.build());

  const auto git = run("cd '" + dir.path().string() +
                       "' && git -c core.quotepath=off diff --no-index -M50% --name-status L R 2>/dev/null");
  std::set<std::pair<std::string, std::string>> git_renames;
  std::istringstream lines(git);
  for (std::string line; std::getline(lines, line);) {
    // Rename lines start with R and a score, then the old and the new path, separated by tabs.
    // Other statuses are of no interest here.
    if (!line.starts_with("R")) continue;
    std::istringstream f(line);
    std::string status, from, to;
    std::getline(f, status, '\t');
    std::getline(f, from, '\t');
    std::getline(f, to, '\t');
    // Drops the leading "L/" or "R/", which leaves paths relative to each side's root as the
    // session has them.
    git_renames.emplace(from.substr(2), to.substr(2));
  }
  // Keeps the final loop from passing on an empty or nearly empty list.
  ASSERT_GE(git_renames.size(), 25u);

  FileReadsInput reads;
  reads.vfs = {std::make_shared<vfs::LocalFs>(), std::make_shared<vfs::LocalFs>()};
  for (std::uint8_t s = 0; s < 2; ++s) {
    for (const auto& c : orphan_file_candidates(*session, s)) {
      const auto rel = session->folder_relative_path(model::SideId(s), *session->sides[s].files[c.file.index()].parent) /
                       session->sides[s].files[c.file.index()].name;
      reads.files.push_back(FileReadRequest{s, c.file, dir.path() / (s == 0 ? "L" : "R") / rel, c.size});
    }
  }
  const auto done = compute_file_reads(reads, base::CancellationToken());
  auto elements = std::make_shared<ElementsMap>();
  // The shared session is const, so the digests go into a copy of it. Without them in the session,
  // the move search could not pair files by digest.
  auto with_digests = std::make_shared<model::Session>(*session);
  for (const auto& r : done.reads) {
    ASSERT_FALSE(r.message) << *r.message;
    (*elements)[{r.side, r.file}] = r.elements;
    with_digests->sides[r.side].files.mut(r.file.index()).digest = r.digest;
  }
  FileMovesInput in;
  in.session = with_digests;
  in.declined = std::make_shared<DeclinedSet>();
  in.elements = elements;
  // In thousandths, the same threshold as git's 50%.
  in.similarity = 500;
  const auto out = compute_file_moves(in, base::CancellationToken());
  std::set<std::pair<std::string, std::string>> ours;
  for (const auto& o : out.overrides) {
    std::array<std::string, 2> path;
    for (int s = 0; s < 2; ++s) {
      path[s] = (session->folder_relative_path(model::SideId(s), o.places[s].folder) / o.places[s].name).string();
    }
    ours.emplace(path[0], path[1]);
  }
  // Checked in one direction only: moves found beyond those git reports are allowed.
  for (const auto& r : git_renames) EXPECT_TRUE(ours.contains(r)) << r.first << " -> " << r.second;
}

}  // namespace
}  // namespace quibra::core::outrider
