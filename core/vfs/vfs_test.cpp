/*
 * Pins what the Vfs base class answers when a provider leaves an operation undefined, how
 * zip::key_of turns paths into archive keys, and how FileIdentity compares and hashes. A minimal
 * provider logs some of its calls, so a default can be seen either to answer by itself, leaving
 * the log empty, or to forward to an operation the provider defines. Refusal texts are written out
 * in full, so rewording one in the base class fails here.
 */
#include "core/vfs/vfs.h"

#include <gtest/gtest.h>

namespace quibra::core::vfs {
namespace {

using base::IoError;
using base::IoErrorKind;
using base::IoResult;

// A provider that defines only what every provider must, and records the
// calls that defaults forward to.
class BareFs final : public Vfs {
 public:
  // Mutable because the operations that append to it are const. The order of the lines matters:
  // the forwarding test compares the whole log.
  mutable std::vector<std::string> calls;

  std::string debug_text() const override { return "BareFs"; }
  VfsCaps caps() const override { return VfsCaps{.read_only = true}; }
  IoResult<VfsMetadata> metadata(const Path& p) const override {
    calls.push_back("metadata " + p.native());
    return VfsMetadata{.size = 7, .kind = EntryKind::File};
  }
  IoResult<std::vector<IoResult<VfsEntry>>> read_dir(const Path&) const override { return {}; }
  IoResult<content::FileContentReadonly> open_content(const Path&) const override {
    return content::FileContentReadonly{};
  }
  IoResult<ByteStreamBox> open_read(const Path& p) const override {
    calls.push_back("open_read " + p.native());
    // The error names the path, so comparing a forwarded call with a direct one also shows that
    // the path arrived unchanged.
    return base::io_error(IoErrorKind::NotFound, "open_read " + p.native());
  }
  IoResult<Path> read_link(const Path&) const override { return Path("t"); }
  WatchGuardBox watch(const Path&, SideId, const FsEventSender&) const override { return nullptr; }
  WatchGuardBox watch_folder(const Path&, SideId, const FsEventSender&) const override { return nullptr; }
  IoResult<void> write_file(const Path& p, const WriteContent&) const override {
    calls.push_back("write_file " + p.native());
    return {};
  }
  IoResult<void> copy_file(const Path&, const Path&) const override { return {}; }
  IoResult<void> remove_file(const Path&) const override { return {}; }
  IoResult<void> rename(const Path& from, const Path& to) const override {
    calls.push_back("rename " + from.native() + " " + to.native());
    // A text that no default uses, which lets the untrash test tell that its error came from this
    // rename and not from a refusal in the base class.
    return base::io_error(IoErrorKind::Unsupported, "/r in the archive is read-only");
  }
};

IoError refusal(const char* message) { return IoError{IoErrorKind::Unsupported, message}; }

TEST(ProviderDefaults, RefuseWithFixedTexts) {
  BareFs fs;
  const Path p("/a"), q("/b");
  const SystemTime t{};
  EXPECT_EQ(fs.create_link(p, q).error(), refusal("the provider cannot create links"));
  EXPECT_EQ(fs.create_dir(p).error(), refusal("the provider cannot create folders"));
  EXPECT_EQ(fs.remove_dir(p).error(), refusal("the provider cannot remove folders"));
  EXPECT_EQ(fs.rename_noreplace(p, q).error(), refusal("the provider cannot rename without replacing"));
  EXPECT_EQ(fs.copy_file_preserving(p, q).error(), refusal("the provider cannot copy files"));
  EXPECT_EQ(fs.copy_file_watched(p, q, [](uint64_t) { return true; }).error(),
            refusal("the provider has no watched copy"));
  EXPECT_EQ(fs.clone_file(p, q).error(), refusal("the provider cannot clone files"));
  EXPECT_EQ(fs.set_modified(p, t).error(), refusal("the provider cannot set modification times"));
  EXPECT_EQ(fs.trash(p).error(), refusal("the provider has no Trash"));
  EXPECT_EQ(fs.trash_to(p).error(), refusal("the provider has no Trash"));
  // Refusals touch nothing.
  EXPECT_TRUE(fs.calls.empty());
}

TEST(ProviderDefaults, AnswerWithoutEffect) {
  BareFs fs;
  const Path paths[] = {"/a"};
  EXPECT_TRUE(fs.copy_permissions("/a", "/b").has_value());
  // These three, and trashed_since, answer nullopt rather than an error: the provider has nothing
  // to say, which a caller must tell apart from a failure.
  EXPECT_EQ(fs.volume("/a"), std::nullopt);
  EXPECT_EQ(fs.free_space("/a"), std::nullopt);
  EXPECT_EQ(fs.canonical("/a"), std::nullopt);
  EXPECT_EQ(fs.trashed_since(paths, SystemTime{}), std::nullopt);
  EXPECT_TRUE(fs.notes().empty());
  EXPECT_TRUE(fs.calls.empty());
}

TEST(ProviderDefaults, ForwardToTheDefinedOperation) {
  BareFs fs;
  EXPECT_EQ(fs.entry_metadata("/m"), fs.metadata("/m"));
  EXPECT_EQ(fs.open_read_back("/f").error(), fs.open_read("/f").error());
  // The writer passed here is not run, since BareFs ignores the content; only the forwarding is
  // tested.
  EXPECT_TRUE(fs.write_file_unsynced("/w", [](ByteWriter&) -> IoResult<void> { return {}; }).has_value());
  // Without a Trash of its own, putting back is a rename and fails as one.
  EXPECT_EQ(fs.untrash("/t", "/f").error(), fs.rename("/t", "/f").error());
  // The compared operations appear twice, once through the default and once directly. Both calls
  // log the same line, so the order in which the macro evaluates its arguments doesn't matter.
  // write_file was called once.
  EXPECT_EQ(fs.calls, (std::vector<std::string>{"metadata /m", "metadata /m", "open_read /f", "open_read /f",
                                                "write_file /w", "rename /t /f", "rename /t /f"}));
}

TEST(KeyOf, MakesKeys) {
  struct Case {
    const char* path;
    const char* key;
  };
  // The root is the empty key, whether spelled "", "/", "." or "./". Letter case and backslashes
  // are kept, and a byte that is not UTF-8 becomes U+FFFD, the three bytes EF BF BD.
  const Case cases[] = {
      {"/a//b/./c/", "a/b/c"}, {"", ""},          {"/", ""},          {".", ""},
      {"./", ""},              {"a", "a"},        {"/A/B.TXT", "A/B.TXT"}, {"a\\b", "a\\b"},
      {"///x///", "x"},        {"./a/./b", "a/b"}, {"a/\xFF", "a/\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    auto key = zip::key_of(c.path);
    ASSERT_TRUE(key.has_value()) << c.path;
    EXPECT_EQ(*key, c.key) << c.path;
  }
}

TEST(KeyOf, RefusesParentComponents) {
  // A parent component is refused wherever it stands, even where resolving it would stay inside:
  // "/a/../b" is an error, not "b".
  for (const char* path : {"..", "/a/../b", "a/..", "../x"}) {
    auto key = zip::key_of(path);
    ASSERT_FALSE(key.has_value()) << path;
    EXPECT_EQ(key.error(), (IoError{IoErrorKind::InvalidInput,
                                    std::string("archive paths cannot contain `..`: ") + path}));
  }
}

TEST(FileIdentity, EqualityAndHashCoverTheVariant) {
  // c holds the numbers of a in swapped order, so a hash that mixed the two symmetrically would
  // give both the same value and fail the last check.
  FileIdentity a{FileIdentity::Inode{1, 2}}, b{FileIdentity::Inode{1, 2}}, c{FileIdentity::Inode{2, 1}};
  FileIdentity o{FileIdentity::Object{}};
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(a, o);
  EXPECT_EQ(std::hash<FileIdentity>{}(a), std::hash<FileIdentity>{}(b));
  EXPECT_NE(std::hash<FileIdentity>{}(a), std::hash<FileIdentity>{}(c));
}

}  // namespace
}  // namespace quibra::core::vfs
