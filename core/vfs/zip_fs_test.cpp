/*
 * Builds small ZIP archives with Python's zipfile module, some patched afterwards so that their
 * records lie, and checks what ZipFs, the mount functions and the name and time helpers make of
 * them. A script runs in the test's own temporary folder, the fixture opens the resulting file,
 * and assertions look at metadata, listings, contents and exact error texts. Contents are read
 * along two paths, as a stream through read_all and in one piece through content_or_error, since
 * size and CRC-32 checks must hold on both. The later tests add a git repository and reach
 * archives through mount, so that nesting and location parsing are covered as well. The name and
 * time tests need no archive and stand outside the fixture.
 */
#include "core/vfs/zip_fs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/vfs/git_fs.h"
#include "core/vfs/git_test_repo.h"
#include "core/vfs/mount.h"

namespace quibra::core::vfs::zip {
namespace {

using base::IoErrorKind;
using testing::run_in;
using testing::slurp;
using testing::TempDir;
namespace fs = std::filesystem;

// Members named by raw bytes, and a central-directory patch.
constexpr const char* kPrelude = R"(
class Raw(zipfile.ZipInfo):
    __slots__ = ('raw',)
    def __init__(self, raw):
        super().__init__('n')
        self.raw = raw
    def _encodeFilenameFlags(self):
        return self.raw, self.flag_bits
def patch_cd(path, name, field, fmt, value):
    data = bytearray(open(path, 'rb').read())
    at = data.find(b'PK\x01\x02')
    while at >= 0:
        n = struct.unpack_from('<H', data, at + 28)[0]
        if data[at + 46: at + 46 + n] == name:
            struct.pack_into(fmt, data, at + field, value)
        at = data.find(b'PK\x01\x02', at + 4)
    open(path, 'wb').write(bytes(data))
)";

// Runs a Python script in `dir` (zipfile, struct and os are imported).
std::string python(const fs::path& dir, const std::string& script) {
  // The quoted 'PY' delimiter stops the shell from expanding dollars, backticks and backslashes,
  // so the script reaches Python as written here. The prelude goes in ahead of it, which is why
  // scripts can use Raw and patch_cd without defining them.
  return run_in(dir, "python3 - <<'PY'\nimport zipfile, struct, os, io, sys\n" + std::string(kPrelude) + script +
                        "\nPY");
}

// Turns a failure to open and a failure while reading into the same "error: " text, so a test can
// compare one string. Bytes read before a failure are not returned: a CRC mismatch found at the
// end of the stream yields the error alone.
std::string read_all(const Vfs& fs, const Path& p) {
  auto s = fs.open_read(p);
  if (!s) return "error: " + s.error().message;
  auto t = read_to_end(**s);
  return t ? *t : "error: " + t.error().message;
}

// The counterpart of read_all for open_content, which delivers the member as one block of bytes
// instead of a stream. It uses the same "error: " prefix.
std::string content_or_error(const ZipFs& z, const Path& p) {
  auto c = z.open_content(p);
  return c ? std::string(c->bytes.as_bytes()) : "error: " + c.error().message;
}


// GoogleTest constructs a new fixture for each test, so archive names may repeat between tests
// without clashing.
class ZipFsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::isolate_git(); }
  // Reports a failed open without ending the test, because ASSERT macros cannot be used in a
  // function that returns a value. Callers must therefore check for null before they use the
  // result.
  std::shared_ptr<ZipFs> open(const fs::path& p) {
    auto z = ZipFs::open_file(p);
    EXPECT_TRUE(z.has_value()) << (z ? "" : z.error().message);
    return z ? *z : nullptr;
  }
  // Holds the archives and repositories of one test; it has to outlive the providers opened on
  // them, which are locals of the test body.
  TempDir tmp;
};

TEST_F(ZipFsTest, ListingsAgreeWithPythonZipfile) {
  python(tmp.path(), R"(
class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
with zipfile.ZipFile('a.zip', 'w') as z:
    z.writestr(zipfile.ZipInfo('stored.txt', (2020, 2, 29, 13, 45, 58)), 'stored bytes\n')
    z.writestr(zipfile.ZipInfo('deflated.txt', (1999, 12, 31, 23, 59, 30)), 'deflate me ' * 500,
               compress_type=zipfile.ZIP_DEFLATED)
    with z.open('zip64.bin', 'w', force_zip64=True) as f: f.write(os.urandom(3000))
    z.writestr('a/b/c.txt', 'deep')
    z.writestr('\u00fcn\u00ef/\u00e7.txt', 'utf8 flagged')
    z.writestr(Raw(b'caf\x82.txt'), 'code page 437')
    z.writestr('dup.txt', 'first')
    z.writestr('dup.txt', 'second')
    l = zipfile.ZipInfo('link'); l.create_system = 3; l.external_attr = 0o120777 << 16
    z.writestr(l, '../target\n')
    z.writestr('empty/', '')
with open('dd.zip', 'wb') as raw:
    with zipfile.ZipFile(Unseekable(raw), 'w', compression=zipfile.ZIP_DEFLATED) as z:
        z.writestr('described.txt', 'with a data descriptor\n' * 20)
for name in ('a.zip', 'dd.zip'):
    with zipfile.ZipFile(name) as z:
        for i in z.infolist():
            print(name, repr(i.filename), i.file_size, i.CRC, '%d-%d-%d-%d-%d-%d' % i.date_time, i.is_dir())
)");
  // The first archive is written to a seekable file. The second goes through Unseekable, which
  // makes zipfile put sizes and CRC-32 behind the data, so its local header cannot supply them and
  // the central directory must.
  auto a = open(tmp / "a.zip");
  auto dd = open(tmp / "dd.zip");
  ASSERT_TRUE(a && dd);
  // What one key must yield on both read paths. The raw byte 0x82 is no valid UTF-8 and its member
  // has no UTF-8 flag, so code page 437 applies: 0x82 is an e with acute accent, stored in the key
  // as C3 A9. Of the two members named dup.txt, the later one counts.
  struct Want {
    std::string key;
    EntryKind kind;
    std::string bytes;
  } wants[] = {
      {"stored.txt", EntryKind::File, "stored bytes\n"},
      {"deflated.txt", EntryKind::File, [] {
         std::string s;
         for (int i = 0; i < 500; ++i) s += "deflate me ";
         return s;
       }()},
      {"a/b/c.txt", EntryKind::File, "deep"},
      {"\xc3\xbcn\xc3\xaf/\xc3\xa7.txt", EntryKind::File, "utf8 flagged"},
      {"caf\xc3\xa9.txt", EntryKind::File, "code page 437"},
      {"dup.txt", EntryKind::File, "second"},
  };
  for (const auto& w : wants) {
    SCOPED_TRACE(w.key);
    auto m = a->metadata("/" + w.key);
    // Ends the whole test, not just this round of the loop, because the lines below dereference
    // the result.
    ASSERT_TRUE(m.has_value()) << m.error().message;
    EXPECT_EQ(m->kind, w.kind);
    EXPECT_EQ(m->size, w.bytes.size());
    EXPECT_EQ(content_or_error(*a, "/" + w.key), w.bytes);
    EXPECT_EQ(read_all(*a, "/" + w.key), w.bytes);
  }
  auto st = a->state();
  // Children are in byte order, so the name starting with 0xC3 comes after "zip64.bin". The folder
  // "a" is listed although no member bears that name, and dup.txt appears once.
  EXPECT_EQ(st->children.at(""), (std::vector<std::string>{"a", "caf\xc3\xa9.txt", "deflated.txt", "dup.txt",
                                                           "empty", "link", "stored.txt", "zip64.bin",
                                                           "\xc3\xbcn\xc3\xaf"}));
  // No member is called a/b/; the folder exists because a/b/c.txt lies below it, and so it has no
  // time of its own.
  EXPECT_EQ(a->metadata("/a/b")->kind, EntryKind::Folder);
  EXPECT_FALSE(a->metadata("/a/b")->modified);
  // The trailing slash alone makes this member a folder. Listing it gives an empty list, not an
  // error.
  EXPECT_TRUE(a->read_dir("/empty")->empty());
  // With force_zip64 the local header carries an extra field that the central record lacks. Taking
  // the start of the data from the central record's lengths would land short of it and break the
  // read.
  EXPECT_EQ(a->metadata("/zip64.bin")->size, 3000u);
  EXPECT_EQ(read_all(*a, "/zip64.bin").size(), 3000u);
  // MS-DOS times carry no zone and are taken as UTC: 1582983958 is 2020-02-29 13:45:58, a leap
  // day, and the next value is 1999-12-31 23:59:30. Both seconds are even, as the format counts in
  // steps of two.
  EXPECT_EQ(a->metadata("/stored.txt")->modified, SystemTime(std::chrono::seconds(1582983958)));
  EXPECT_EQ(a->metadata("/deflated.txt")->modified, SystemTime(std::chrono::seconds(946684770)));

  auto link = a->metadata("/link");
  ASSERT_TRUE(link.has_value());
  // The script sets the Unix mode 0o120777 in the upper 16 bits of the external attributes, and
  // that is what makes the member a link.
  EXPECT_EQ(link->kind, EntryKind::Link);
  // The newline is part of the target and must survive; trimming it would name a different path.
  EXPECT_EQ(link->link_target, Path("../target\n"));
  EXPECT_EQ(*a->read_link("/link"), Path("../target\n"));
  // Reading a link as a stream gives the text that link_body builds from name and target, not the
  // member's bare bytes.
  EXPECT_EQ(read_all(*a, "/link"), content::link_body("link", "../target\n"));
  EXPECT_TRUE(a->open_content("/link")->link);

  // The described line is 23 bytes long and repeated 20 times, so both paths must give 460 bytes.
  EXPECT_EQ(read_all(*dd, "/described.txt").size(), 23u * 20);
  EXPECT_EQ(content_or_error(*dd, "/described.txt").size(), 23u * 20);
}

TEST_F(ZipFsTest, RefusalsAndErrorTexts) {
  python(tmp.path(), R"(
with zipfile.ZipFile('e.zip', 'w') as z:
    z.writestr('secret.txt', 'not really encrypted')
    z.writestr('lzma.txt', 'ten bytes!', compress_type=zipfile.ZIP_LZMA)
    z.writestr('empty-bz.txt', '', compress_type=zipfile.ZIP_BZIP2)
    z.writestr('dir/f.txt', 'f')
patch_cd('e.zip', b'secret.txt', 8, '<H', 1)
)");
  // The script sets bit 0 of the flags, at offset 8 of the central record, which marks the member
  // as encrypted. Its data stays plain, so the refusals below come from the flag and not from a
  // failed read.
  auto z = open(tmp / "e.zip");
  ASSERT_TRUE(z);
  const std::string d = (tmp / "e.zip").string();
  // Encryption blocks the contents but not the listing: the entry and its size of 20 bytes are
  // still available.
  EXPECT_TRUE(z->metadata("/secret.txt").has_value());
  EXPECT_EQ(z->metadata("/secret.txt")->size, 20u);
  // An empty member reads as empty although bzip2 is neither stored nor deflated, whereas the ten
  // bytes of lzma.txt are refused for their method.
  EXPECT_EQ(content_or_error(*z, "/empty-bz.txt"), "");
  // Drops the value and keeps the error, so that calls with different result types fit into one
  // table.
  auto void_of = [](auto r) -> base::IoResult<void> {
    if (r) return {};
    return std::unexpected(r.error());
  };
  // The calls run while the table is being built; the loop only compares their results. Removing a
  // folder and moving to the Trash are not overridden by ZipFs, so those two messages come from
  // the base class and do not name the archive.
  struct Case {
    const char* what;
    base::IoResult<void> result;
    IoErrorKind kind;
    std::string message;
  } cases[] = {
      {"encrypted", void_of(z->open_content("/secret.txt")), IoErrorKind::Unsupported,
       "secret.txt in " + d + " is encrypted"},
      {"encrypted stream", void_of(z->open_read("/secret.txt")), IoErrorKind::Unsupported,
       "secret.txt in " + d + " is encrypted"},
      {"method", void_of(z->open_content("/lzma.txt")), IoErrorKind::Unsupported,
       "lzma.txt in " + d + ": unsupported compression method Lzma"},
      {"root", void_of(z->open_content("/")), IoErrorKind::InvalidInput, d + " is a directory"},
      {"folder", void_of(z->open_read("/dir")), IoErrorKind::InvalidInput, "dir in " + d + " is a directory"},
      {"missing", void_of(z->metadata("/nope")), IoErrorKind::NotFound, "no entry nope in " + d},
      {"not a folder", void_of(z->read_dir("/dir/f.txt")), IoErrorKind::NotADirectory,
       "dir/f.txt in " + d + " is not a directory"},
      {"not a link", void_of(z->read_link("/dir/f.txt")), IoErrorKind::InvalidInput,
       "dir/f.txt in " + d + " is not a link"},
      {"write", z->write_file("/x", {}), IoErrorKind::Unsupported, d + " is an archive; it is read-only"},
      {"rename", z->rename("/dir/f.txt", "/y"), IoErrorKind::Unsupported, d + " is an archive; it is read-only"},
      {"untrash", z->untrash("/a", "/b"), IoErrorKind::Unsupported, d + " is an archive; it is read-only"},
      {"remove dir", z->remove_dir("/dir"), IoErrorKind::Unsupported, "the provider cannot remove folders"},
      {"trash", z->trash("/dir"), IoErrorKind::Unsupported, "the provider has no Trash"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.result.has_value());
    EXPECT_EQ(c.result.error().kind, c.kind);
    EXPECT_EQ(c.result.error().message, c.message);
  }
  EXPECT_EQ(z->caps(), (VfsCaps{.read_only = true, .watchable = true}));  // a host archive has its folder to watch
  // Compares the whole struct, so the root must also come without a modification time or a link
  // target.
  EXPECT_EQ(*z->metadata("/"), (VfsMetadata{.size = 0, .kind = EntryKind::Folder}));
}

// Members whose records lie: the reads fail with an error, never with
// wrong bytes passed off as good, and never by exhausting memory.
TEST_F(ZipFsTest, CorruptMembersFailCleanly) {
  // Offsets 16, 20 and 24 of a central record hold CRC-32, compressed size and size. The size
  // 0xFFFFFFF0 stays below 0xFFFFFFFF, which would announce a ZIP64 field instead. In garbage.zip
  // the one-letter name ends the local header at byte 31, so overwriting bytes 40 to 139 damages
  // compressed data and leaves the headers whole.
  python(tmp.path(), R"(
def make(name, member, data, method):
    with zipfile.ZipFile(name, 'w') as z: z.writestr(member, data, compress_type=method)
make('crc-d.zip', 'm', 'hello world ' * 100, zipfile.ZIP_DEFLATED); patch_cd('crc-d.zip', b'm', 16, '<I', 12345)
make('crc-s.zip', 'm', 'hello world', zipfile.ZIP_STORED); patch_cd('crc-s.zip', b'm', 16, '<I', 12345)
make('short.zip', 'm', 'hello world ' * 100, zipfile.ZIP_DEFLATED); patch_cd('short.zip', b'm', 24, '<I', 2400)
make('bomb.zip', 'm', '\0' * 1000000, zipfile.ZIP_DEFLATED); patch_cd('bomb.zip', b'm', 24, '<I', 1000)
make('huge.zip', 'm', 'x' * 100, zipfile.ZIP_DEFLATED); patch_cd('huge.zip', b'm', 24, '<I', 0xFFFFFFF0)
make('past.zip', 'm', 'x' * 100, zipfile.ZIP_DEFLATED); patch_cd('past.zip', b'm', 20, '<I', 0x7FFFFFFF)
make('garbage.zip', 'm', os.urandom(2000).hex(), zipfile.ZIP_DEFLATED)
data = bytearray(open('garbage.zip', 'rb').read()); data[40:140] = os.urandom(100); open('garbage.zip', 'wb').write(data)
make('local.zip', 'm', 'x', zipfile.ZIP_STORED)
data = bytearray(open('local.zip', 'rb').read()); data[0:4] = b'PK\x09\x09'; open('local.zip', 'wb').write(data)
)");
  // The two wrong sizes fail at different points. short.zip declares 2400 bytes for a real 1200,
  // which deflate could reach, so it fails when the data runs out. huge.zip declares almost 4 GiB
  // for a handful of compressed bytes, which even a ratio of 1032 to 1 cannot produce.
  struct Case {
    const char* file;
    std::string message;  // contains
  } cases[] = {
      {"crc-d.zip", "Invalid checksum"},
      {"crc-s.zip", "Invalid checksum"},
      {"short.zip", "ends before its declared size"},
      {"bomb.zip", "expands beyond its declared size"},
      {"huge.zip", "cannot expand to its declared size"},
      {"past.zip", "entry data lies outside the archive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto z = open(tmp / c.file);
    // Opening succeeds despite the false record, since these lies come to light when the member is
    // read.
    ASSERT_TRUE(z);
    auto whole = z->open_content("/m");
    ASSERT_FALSE(whole.has_value());
    EXPECT_EQ(whole.error().kind, IoErrorKind::InvalidData);
    EXPECT_THAT(whole.error().message, ::testing::HasSubstr(c.message));
    EXPECT_THAT(read_all(*z, "/m"), ::testing::AllOf(::testing::StartsWith("error: "), ::testing::HasSubstr(c.message)));
  }
  // The loop looks for a part of the text; this pins the whole message, which names neither member
  // nor archive.
  EXPECT_EQ(ZipFs::open_file(tmp / "crc-s.zip").value()->open_content("/m").error().message, "Invalid checksum");
  auto garbage = open(tmp / "garbage.zip");
  ASSERT_TRUE(garbage);
  // The overwritten bytes are random, so inflating may fail in various ways or end in a wrong
  // CRC-32. That is why no particular message is expected.
  EXPECT_FALSE(garbage->open_content("/m").has_value());
  EXPECT_THAT(read_all(*garbage, "/m"), ::testing::StartsWith("error: "));

  // A damaged local header signature already fails the opening, unlike the lies above, because the
  // start of each member's data is looked up through that header.
  auto local = ZipFs::open_file(tmp / "local.zip");
  ASSERT_FALSE(local.has_value());
  EXPECT_EQ(local.error().kind, IoErrorKind::InvalidData);
  EXPECT_THAT(local.error().message, ::testing::StartsWith((tmp / "local.zip").string() + ": invalid Zip archive: "));
  tmp.write("not.zip", "just text");
  EXPECT_EQ(ZipFs::open_file(tmp / "not.zip").error().message,
            (tmp / "not.zip").string() + ": invalid Zip archive: could not find central directory end");
}

TEST_F(ZipFsTest, UnsafeNamesGetNoKey) {
  python(tmp.path(), R"(
with zipfile.ZipFile('n.zip', 'w') as z:
    for name in ('../evil', '/abs/x', './dot/y', 'x/../y', 'C:\\drive.txt', 'back\\slash'):
        z.writestr(Raw(name.encode()), name)
    z.writestr(Raw(b'nul\0name'), 'nul')
)");
  auto z = open(tmp / "n.zip");
  ASSERT_TRUE(z);
  auto st = z->state();
  std::vector<std::string> keys;
  // Leaves out folders such as "abs" and "dot", which exist because members lie below them. The
  // map has no order, hence the sort that follows.
  for (auto& [k, e] : st->entries)
    if (e.kind != EntryKind::Folder) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  // Raw names that are valid UTF-8 keep a backslash as part of the name.
  EXPECT_EQ(keys, (std::vector<std::string>{"C:\\drive.txt", "abs/x", "back\\slash", "dot/y"}));
  // Seven members make four keys and three dropped ones: "../evil", "x/../y" and the name with a
  // NUL. Here "x/../y" is dropped, not shortened to "y", although enclosed_name alone would
  // resolve such a name.
  EXPECT_EQ(st->dropped.size(), 3u);
  // The three dropped members are gathered into a single note.
  EXPECT_EQ(z->notes().size(), 1u);
  // Goes over all entries, folders included, so a ".." cannot slip in through an implied parent
  // either.
  for (const auto& [k, _] : st->entries) EXPECT_EQ(k.find(".."), std::string::npos) << k;
}

// Tests the helper alone, where a backslash does separate parts, unlike in the archive test above.
// In "a/../../b" the first ".." takes back "a" and the second climbs above the top, so there is no
// name. The NUL case gives its length of 3, as the string would otherwise end after "a". An empty
// name stays an empty name and is not refused.
TEST(ZipNames, EnclosedNames) {
  struct Case {
    std::string name;
    std::optional<std::string> enclosed;
  } cases[] = {
      {"a/b", "a/b"},        {"/a/b", "a/b"},      {"./a//b/", "a/b"}, {"a\\b", "a/b"},
      {"C:\\x\\y", "x/y"},   {"a/../b", "b"},      {"../a", {}},       {"a/../../b", {}},
      {std::string("a\0b", 3), {}}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(enclosed_name(c.name), c.enclosed) << c.name;
}

TEST(ZipNames, DosTimes) {
  // Packs the year since 1980 into the upper seven bits, then four bits of month and five of day:
  // 2000-02-29 becomes 20 << 9 | 2 << 5 | 29, which is 10333.
  auto date = [](unsigned y, unsigned m, unsigned d) { return static_cast<uint16_t>((y - 1980) << 9 | m << 5 | d); };
  // The last argument counts steps of two seconds, so 29 stands for 58 s.
  auto time = [](unsigned h, unsigned m, unsigned s2) { return static_cast<uint16_t>(h << 11 | m << 5 | s2); };
  auto secs = [](std::optional<SystemTime> t) -> std::optional<int64_t> {
    if (!t) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(t->time_since_epoch()).count();
  };
  // A date of zero means month 0 and day 0, which do not exist, so a member without a date gets
  // none instead of a day near 1980.
  EXPECT_EQ(secs(dos_time(0, 0)), std::nullopt);
  EXPECT_EQ(secs(dos_time(date(1980, 1, 1), 0)), 315532800);
  // The last moment the format can hold, 2107-12-31 23:59:58. Its count of seconds exceeds 32
  // bits, so a narrower type on the way would wrap.
  EXPECT_EQ(secs(dos_time(date(2107, 12, 31), time(23, 59, 29))), 4354819198);
  EXPECT_EQ(secs(dos_time(date(2000, 2, 29), time(0, 0, 30))), 951782458);  // a count of 30 is 58 s
  // 2100 is divisible by 100 but not by 400 and so has no February 29, while 2000 above has one.
  EXPECT_EQ(secs(dos_time(date(2100, 2, 29), 0)), std::nullopt);
  EXPECT_EQ(secs(dos_time(date(2001, 4, 31), 0)), std::nullopt);
  // The bit fields have room for values no clock shows: hour 24, minute 60 and a count of 31,
  // which would be 62 s. They must give no time instead of rolling over into the next unit.
  EXPECT_EQ(secs(dos_time(date(2001, 4, 1), time(24, 0, 0))), std::nullopt);
  EXPECT_EQ(secs(dos_time(date(2001, 4, 1), time(1, 60, 0))), std::nullopt);
  EXPECT_EQ(secs(dos_time(date(2001, 4, 1), time(1, 1, 31))), std::nullopt);
  EXPECT_EQ(secs(dos_time(date(2001, 13, 1), 0)), std::nullopt);
}

TEST_F(ZipFsTest, ModesDecideLinksAndFolders) {
  python(tmp.path(), R"(
with zipfile.ZipFile('m.zip', 'w') as z:
    def add(name, system, attr, data='x'):
        i = zipfile.ZipInfo(name); i.create_system = system; i.external_attr = attr
        z.writestr(i, data)
    add('l', 3, 0o120777 << 16)
    add('l2/', 3, 0o120777 << 16, '')
    add('dosdir', 0, 0x10)
    add('fifo', 3, 0o170644 << 16)
    add('plain', 3, 0o100644 << 16)
)");
  auto z = open(tmp / "m.zip");
  ASSERT_TRUE(z);
  EXPECT_EQ(z->metadata("/l")->kind, EntryKind::Link);
  // The trailing slash outweighs the link mode.
  EXPECT_EQ(z->metadata("/l2")->kind, EntryKind::Folder);
  // The MS-DOS directory attribute 0x10 does not make a folder when the name lacks the trailing
  // slash.
  EXPECT_EQ(z->metadata("/dosdir")->kind, EntryKind::File);
  // The mode 0o170644 has all four type bits set, among them both bits of a link's 0o120000, and
  // that suffices for a link. The regular file's 0o100644 has just one of the two.
  EXPECT_EQ(z->metadata("/fifo")->kind, EntryKind::Link);
  EXPECT_EQ(z->metadata("/plain")->kind, EntryKind::File);
}

TEST_F(ZipFsTest, LaterMemberWinsAndFoldersImply) {
  python(tmp.path(), R"(
with zipfile.ZipFile('o.zip', 'w') as z:
    z.writestr('a/b/c.txt', 'c')
    z.writestr(zipfile.ZipInfo('a/', (2001, 1, 1, 0, 0, 0)), '')
    z.writestr('f', 'file')
    z.writestr('f/g', 'below a file')
    z.writestr('d/', '')
    z.writestr('d', 'now a file')
)");
  auto z = open(tmp / "o.zip");
  ASSERT_TRUE(z);
  // The folder was first implied by a/b/c.txt; the explicit member "a/" that follows supplies its
  // time.
  EXPECT_TRUE(z->metadata("/a")->modified);
  EXPECT_FALSE(z->metadata("/a/b")->modified);
  // A member below a file does not turn the file into a folder: "f" keeps its kind, yet "f/g" can
  // be read and is listed among the children of "f".
  EXPECT_EQ(z->metadata("/f")->kind, EntryKind::File);
  EXPECT_EQ(content_or_error(*z, "/f/g"), "below a file");
  EXPECT_EQ(z->state()->children.at("f"), std::vector<std::string>{"g"});
  // The file "d" comes after the folder "d/" and takes its place.
  EXPECT_EQ(content_or_error(*z, "/d"), "now a file");
}

TEST_F(ZipFsTest, NestedArchivesInsideARevisionReadByteExact) {
  auto repo = testing::git_init(tmp);
  python(repo, R"(
inner = io.BytesIO()
with zipfile.ZipFile(inner, 'w', compression=zipfile.ZIP_DEFLATED) as z:
    z.writestr('c.txt', bytes(range(256)) * 40)
with zipfile.ZipFile('a.zip', 'w') as z:
    z.writestr('b.zip', inner.getvalue(), compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('stored.zip', inner.getvalue())
)");
  // Deleting the archive from the working tree leaves the commit as its one source, so a read that
  // fell back to the disk would fail.
  run_in(repo, "git add a.zip && git commit -q -m zip && rm a.zip");
  std::string expected;
  for (int i = 0; i < 40; ++i)
    for (int b = 0; b < 256; ++b) expected += static_cast<char>(b);
  // The same inner archive is held once deflated and once stored, so it is reached both by
  // inflating the parent's member and from bytes the parent holds as they are.
  for (const char* inner : {"b.zip", "stored.zip"}) {
    SCOPED_TRACE(inner);
    std::string text = fmt::format("{}@HEAD:a.zip!/{}!/c.txt", repo.string(), inner);
    auto location = VfsPath::from_host(text);
    ASSERT_EQ(location.segments().size(), 4u);
    auto m = mount(location);
    ASSERT_TRUE(m.has_value()) << m.error().message;
    EXPECT_EQ(m->second, Path("/c.txt"));
    EXPECT_EQ(read_all(*m->first, m->second), expected);
    // The pointer does not own the provider; the mount result m keeps it alive until the end of
    // the round.
    auto* z = dynamic_cast<const ZipFs*>(m->first.get());
    ASSERT_TRUE(z);
    // The display joins the archive to the revision with "!/", although the location was written
    // with a colon.
    EXPECT_EQ(z->display(), fmt::format("{}@HEAD!/a.zip!/{}", repo.string(), inner));
    EXPECT_EQ(std::string(z->open_content("/c.txt")->bytes.as_bytes()), expected);
  }
}

TEST_F(ZipFsTest, MountErrorsAndSideMounts) {
  auto repo = testing::git_init(tmp);
  tmp.write("repo/f.txt", "f");
  run_in(repo, "git add f.txt && git commit -q -m f");
  const std::string r = repo.string();
  struct Case {
    VfsPath location;
    std::string message;
  } cases[] = {
      {VfsPath(), "empty location"},
      {VfsPath({VfsSegment::revision("HEAD", "")}), "@HEAD: a location must start on the host disk"},
      {VfsPath({VfsSegment::host(repo), VfsSegment::revision("HEAD", ""), VfsSegment::revision("HEAD", "")}),
       r + "@HEAD@HEAD: a repository inside an archive or a revision is not supported"},
      {VfsPath({VfsSegment::host(repo), VfsSegment::host("/x")}),
       r + "/x: the host disk cannot be mounted inside an archive or a revision"},
  };
  for (const auto& c : cases) {
    auto m = mount(c.location);
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().kind, IoErrorKind::InvalidInput);
    EXPECT_EQ(m.error().message, c.message);
  }
  // The second "@" belongs to the revision text.
  auto odd = mount(VfsPath::from_host(r + "@HEAD@x"));
  ASSERT_FALSE(odd.has_value());
  // Compares the beginning only, which shows that "HEAD@x" was taken as one revision and leaves
  // the rest of the message open.
  EXPECT_THAT(odd.error().message, ::testing::StartsWith(r + "@HEAD@x: cannot resolve revision"));

  SideMounts sides(VfsPath::local(tmp.path()), VfsPath::from_host(r + "@HEAD"), false);
  auto both = sides.get();
  ASSERT_TRUE(both.has_value()) << both.error().message;
  EXPECT_EQ(both->paths[0], tmp.path());
  EXPECT_EQ(both->paths[1], Path("/"));
  // Asking again must hand out the same provider object, not an equal new one.
  EXPECT_EQ(sides.get()->providers[1], both->providers[1]);
  SideMounts broken(VfsPath::local(tmp.path()), VfsPath::from_host(r + "@nope"), false);
  auto first = broken.get();
  ASSERT_FALSE(first.has_value());
  // A failed mount gives an equal error when asked for again.
  EXPECT_EQ(broken.get().error(), first.error());
}

TEST_F(ZipFsTest, FilePairsAsFolderPairs) {
  auto repo = testing::git_init(tmp);
  tmp.write("repo/dir/f.txt", "f");
  run_in(repo, "git add dir/f.txt && git commit -q -m f");
  python(tmp.path(), "with zipfile.ZipFile('a.zip', 'w') as z: z.writestr('x.txt', 'x')");
  auto host = tmp.write("x.txt", "host");
  const std::string r = repo.string();
  // Two plain host files need no mounting, so there is no pair.
  EXPECT_FALSE(mounted_file_pair(host, host));
  auto pair = mounted_file_pair(host, tmp / "a.zip!/x.txt");
  ASSERT_TRUE(pair);
  // Each side becomes its parent folder plus the file's name; for the archive member the parent is
  // the archive's root, written with a closing "!/".
  EXPECT_EQ((*pair)[0], (std::pair<Path, std::string>{tmp.path(), "x.txt"}));
  EXPECT_EQ((*pair)[1], (std::pair<Path, std::string>{Path((tmp / "a.zip").string() + "!/"), "x.txt"}));

  auto git_pair = git_file_pair_parents(repo / "dir" / "f.txt", Path(r + "@HEAD:dir/f.txt"));
  ASSERT_TRUE(git_pair);
  // Both sides share the name f.txt, so it is returned once, after the two parent folders. The
  // revision side keeps its "@HEAD:" prefix.
  EXPECT_EQ(*git_pair, std::make_tuple((repo / "dir").string(), r + "@HEAD:dir", std::string("f.txt")));
  auto staged = git_file_pair_parents(Path(r + "@:dir/f.txt"), Path(r + "@HEAD:dir/f.txt"));
  ASSERT_TRUE(staged);
  EXPECT_EQ(std::get<0>(*staged), r + "@:dir");
  // Neither path names a revision, so there is no git pair, even though the second file lies in a
  // repository.
  EXPECT_FALSE(git_file_pair_parents(host, repo / "dir" / "f.txt"));
}

}  // namespace
}  // namespace quibra::core::vfs::zip
