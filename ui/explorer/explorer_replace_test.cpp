// Replace All and Replace in an explorer tab, on the real root view over
// temporary folders: files open inline take unsaved edits through the real
// explorer coordinator and save through the local disk, a git revision
// panel stays as it is, and files not open are rewritten by the
// replace-in-files job.
#include <gmock/gmock.h>

#include "core/compare/replace.h"
#include "ui/editing/find_replace.h"
#include "ui/explorer/explorer_find_testing.h"

namespace quibra::ui::testing {
namespace {

using ::testing::HasSubstr;

// The tests load chosen files into the tab's coordinator, set query and replacement through find,
// run a replacement and read its message. They check an open file's text with published and the
// disk with on_disk, because an unsaved replacement shows in the first and not in the second.
class ExplorerReplace : public ExplorerFindFixture {
 protected:
  // A repository with the files committed, in its own folder.
  fs::path committed(const Files& files) {
    const fs::path repo = dir / "repo";
    for (const auto& [name, bytes] : files) write(repo / name, bytes);
    // The -C option points git at the repository without changing the test process's own working
    // directory.
    const std::string git = "git -C '" + repo.string() + "' ";
    // Joined with &&, the chain stops at the first step that fails, so one exit code stands for
    // all three. The -c options give this commit an identity, so it does not depend on the
    // machine's git settings.
    const std::string run = git + "init -q && " + git + "add -A && " + git +
                            "-c user.name=t -c user.email=t@example.com commit -q -m one";
    // This is an EXPECT because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns a path.
    EXPECT_EQ(std::system(run.c_str()), 0);
    return repo;
  }
  std::string replace_all() {
    return told([&] { r().replace_all(tab); });
  }
  // Edits go through the coordinator and may reach the panel only in a later frame, so the text is
  // waited for instead of read once.
  bool published(uint8_t side, const std::string& rel, const std::string& want) {
    return run_until([&] { return text(side, rel) == want; });
  }
};

TEST_F(ExplorerReplace, AReadOnlyRevisionPanelKeepsItsMatchesAndTheOtherFileChanges) {
  const fs::path repo = committed({{"r.txt", "needle and needle\n"}});
  write(dir / "left" / "a.txt", "one needle\n");
  // The @HEAD suffix opens the right root at the committed revision, which makes that side
  // read-only.
  ASSERT_NO_FATAL_FAILURE(open_roots(dir / "left", fs::path(repo.string() + "@HEAD")));
  ASSERT_NO_FATAL_FAILURE(open_inline(0, "a.txt"));
  ASSERT_NO_FATAL_FAILURE(open_inline(1, "r.txt"));
  ASSERT_NO_FATAL_FAILURE(find("needle", "pin"));
  // One match is in a.txt and two are in r.txt. The message must account for all three: one
  // replaced and two left.
  ASSERT_EQ(ex().search.total_hits(), 3u);

  const std::string message = replace_all();
  EXPECT_THAT(message, HasSubstr("in 1 file"));
  EXPECT_THAT(message, HasSubstr("2 matches left on a side that cannot be edited"));
  EXPECT_TRUE(published(0, "a.txt", "one pin\n"));
  EXPECT_TRUE(inline_content(0, id(0, "a.txt"))->dirty);
  EXPECT_EQ(text(1, "r.txt"), "needle and needle\n");
  EXPECT_TRUE(on_disk(dir / "left" / "a.txt", "one needle\n")) << "an unsaved edit";
}

TEST_F(ExplorerReplace, ABinaryFilesMatchesAreCountedAsBinary) {
  std::string blob(64, '\0');
  // Six bytes replace six, so the blob stays 64 bytes long with the word at offsets 10 to 15 and
  // zero bytes on both sides, which make it binary.
  blob.replace(10, 6, "needle");
  ASSERT_NO_FATAL_FAILURE(open_sides({{"a.txt", "needle\n"}, {"blob.bin", blob}}));
  ASSERT_NO_FATAL_FAILURE(open_inline(0, "a.txt"));
  ASSERT_NO_FATAL_FAILURE(open_inline(0, "blob.bin"));
  ASSERT_NO_FATAL_FAILURE(find("needle", "pin"));
  // The blob must be among the searched files first, or the count of binary matches in the message
  // would have nothing to come from.
  ASSERT_TRUE(ex().search.entry(key(0, "blob.bin")));
  const std::string message = replace_all();
  EXPECT_THAT(message, HasSubstr("1 match left in binary or non-UTF-8 files"));
  EXPECT_TRUE(published(0, "a.txt", "pin\n"));
  EXPECT_TRUE(on_disk(dir / "left" / "blob.bin", blob));
}

TEST_F(ExplorerReplace, WithSaveOnFocusLossEveryChangedFileIsSavedAndNoUndoIsOffered) {
  ASSERT_NO_FATAL_FAILURE(open_sides({{"a.txt", "needle\n"}}, Files{{"b.txt", "x needle needle\n"}},
                                     R"({"editor": {"save_on_focus_loss": true}})"));
  ASSERT_NO_FATAL_FAILURE(open_inline(0, "a.txt"));
  ASSERT_NO_FATAL_FAILURE(open_inline(1, "b.txt"));
  ASSERT_NO_FATAL_FAILURE(find("needle", "pin"));
  const std::string message = replace_all();
  EXPECT_THAT(message, HasSubstr("in 2 files"));
  EXPECT_THAT(message, ::testing::EndsWith(". Saved"));
  // The message can come before the writes have landed, so both files are polled on disk. One lies
  // on each side, which shows that saving is not limited to a single panel.
  EXPECT_TRUE(run_until([&] {
    return on_disk(dir / "left" / "a.txt", "pin\n") && on_disk(dir / "right" / "b.txt", "x pin pin\n");
  }));
  EXPECT_FALSE(r().holds_replace_undo(tab));
}

TEST_F(ExplorerReplace, UndoIsOfferedOnlyWhenTheTabHadNoUnsavedEdits) {
  ASSERT_NO_FATAL_FAILURE(open_sides({{"a.txt", "needle\n"}, {"b.txt", "needle b\n"}, {"c.txt", "other\n"}}));
  ASSERT_NO_FATAL_FAILURE(open_inline(0, "a.txt"));
  ASSERT_NO_FATAL_FAILURE(open_inline(0, "b.txt"));
  ASSERT_NO_FATAL_FAILURE(find("needle", "pin"));

  // A clean tab: offered, and the undo takes every file back.
  EXPECT_THAT(replace_all(), HasSubstr("in 2 files"));
  EXPECT_TRUE(r().holds_replace_undo(tab));
  ASSERT_TRUE(published(0, "a.txt", "pin\n"));
  ASSERT_TRUE(published(0, "b.txt", "pin b\n"));
  EXPECT_THAT(told([&] { r().undo_replace_all(true); }), HasSubstr("Undid the replacement in 2 files"));
  // Waiting for the restored text also prepares the second round, which again expects matches in
  // two files.
  EXPECT_TRUE(published(0, "a.txt", "needle\n"));
  EXPECT_TRUE(published(0, "b.txt", "needle b\n"));

  // Unsaved edits elsewhere in the tab first: none offered.
  ASSERT_NO_FATAL_FAILURE(edit_inline(0, id(0, "c.txt")));
  // With bytes still to search, replace_all would only report that it is searching, and the check
  // for the undo would prove nothing.
  ASSERT_TRUE(run_until([&] { return !ex().search.pending_bytes(); }));
  EXPECT_THAT(replace_all(), HasSubstr("in 2 files"));
  // c.txt holds no match and is not among the two files changed, so its unsaved edit alone is what
  // withholds the undo.
  EXPECT_FALSE(r().holds_replace_undo(tab));
}

TEST_F(ExplorerReplace, AReplaceAllWhileTheOpenFilesAreSearchedChangesNothing) {
  std::string text;
  // The text comes to 100 lines of 28 bytes, 2800 in all, so that the small budget given to
  // sync_file leaves part of it unsearched.
  for (int i = 0; i < 100; ++i) text += "some text and a needle here\n";
  ASSERT_NO_FATAL_FAILURE(open_sides({{"a.txt", text}}));
  ASSERT_NO_FATAL_FAILURE(open_inline(0, "a.txt"));
  // The find state set as a frame sets it, and searched only a little way.
  view::search::SearchSpec spec;
  spec.query.text = "needle";
  ex().search.set_spec(spec);
  r().replace_input.set_text("pin");
  // A copy is taken because inline_content returns a pointer into the fixture's current snapshot,
  // which the next call replaces.
  const core::content::ContentSnapshot content = *inline_content(0, id(0, "a.txt"));
  uint64_t budget = 100;
  ex().search.sync_file(key(0, "a.txt"), 0, content, content.revision, false, budget);
  ASSERT_TRUE(ex().search.pending_bytes());
  // Matches are already known at this point, so the refusal below comes from the unfinished search
  // and not from an empty result.
  ASSERT_GT(ex().search.total_hits(), 0u);
  EXPECT_EQ(told([&] { r().replace_all(tab); }), "Still searching the open files: nothing replaced yet");
  EXPECT_FALSE(inline_content(0, id(0, "a.txt"))->dirty);
  EXPECT_FALSE(r().holds_replace_undo(tab));
}

TEST_F(ExplorerReplace, NoReplaceInFilesTargetForAClosedPanelOrUnsavedEdits) {
  ASSERT_NO_FATAL_FAILURE(open_sides({{"a.txt", "needle\n"}, {"dirty.txt", "needle\n"}},
                                     Files{{"b.txt", "needle\n"}}));
  ASSERT_NO_FATAL_FAILURE(edit_inline(0, id(0, "dirty.txt")));
  ASSERT_NO_FATAL_FAILURE(find("needle", "pin"));
  const std::vector<ExplorerFound> found = r().explorer_found(tab);
  // dirty.txt is still found, as its edit only puts text before the match. It has to be dropped
  // later, when the targets are built.
  ASSERT_EQ(found.size(), 3u);
  // Targets are reduced to side and file name, such as "1:b.txt", so the comparison does not
  // depend on the temporary folder.
  const auto paths = [&](const std::vector<core::replace::ReplaceTarget>& targets) {
    std::vector<std::string> out;
    for (const auto& t : targets) out.push_back(std::to_string(t.side) + ":" + t.path.filename().string());
    return out;
  };
  const std::vector<core::replace::ReplaceTarget> all = r().explorer_replace_in_files(tab, found);
  EXPECT_THAT(paths(all), ::testing::UnorderedElementsAre("0:a.txt", "1:b.txt"));
  for (const auto& t : all) {
    // "needle" and its line break make seven bytes.
    EXPECT_EQ(t.size, 7u) << "read through the provider";
    EXPECT_TRUE(t.expected) << "what the search read";
  }
  r().explorer_close_panel(tab, 1);
  // The same found list is passed again, so b.txt drops out because its panel is closed and not
  // because a new search missed it.
  EXPECT_THAT(paths(r().explorer_replace_in_files(tab, found)), ::testing::ElementsAre("0:a.txt"));
}

TEST_F(ExplorerReplace, FilesNotOpenAreRewrittenOnDiskAndOneChangedSinceTheSearchIsLeft) {
  ASSERT_NO_FATAL_FAILURE(
      open_sides({{"a.txt", "a needle\n"}, {"sub/b.txt", "needle needle\n"}, {"changed.txt", "needle\n"}}));
  ASSERT_NO_FATAL_FAILURE(find("needle", "pin"));
  ASSERT_EQ(r().explorer_found(tab).size(), 3u);
  // The new text still contains the query, so a rewrite that ignored the change would show up as
  // "pin, changed since".
  write(dir / "left" / "changed.txt", "needle, changed since\n");
  r().start_direct_write(tab);
  // The job must exist before its end is awaited. Otherwise the wait would succeed at once without
  // anything having run.
  ASSERT_TRUE(r().replace_job);
  ASSERT_TRUE(run_until([&] { return !r().replace_job; }));
  EXPECT_TRUE(on_disk(dir / "left" / "a.txt", "a pin\n"));
  EXPECT_TRUE(on_disk(dir / "left" / "sub" / "b.txt", "pin pin\n"));
  EXPECT_TRUE(on_disk(dir / "left" / "changed.txt", "needle, changed since\n"));
  // The job ends in some later frame, so its message is taken from the end of the log and not from
  // the call that started it.
  const std::string told_last = *r().shell->log.entries().back().text;
  EXPECT_THAT(told_last, HasSubstr("in 2 files"));
  EXPECT_THAT(told_last, HasSubstr("changed.txt"));
}

TEST_F(ExplorerReplace, ReplaceChangesTheCurrentMatchAndMovesToTheNext) {
  ASSERT_NO_FATAL_FAILURE(open_sides({{"a.txt", "needle needle\nneedle\n"}}));
  ASSERT_NO_FATAL_FAILURE(open_inline(0, "a.txt"));
  // The replacement is longer than the query, so the match after it on the same line has to shift.
  ASSERT_NO_FATAL_FAILURE(find("needle", "longer pin"));
  set_current(0, "a.txt", 0, 0);
  r().replace_current();
  EXPECT_TRUE(published(0, "a.txt", "longer pin needle\nneedle\n"));
  EXPECT_EQ(where(), "0:a.txt 0:11") << "the next match moved with the text before it";
}

}  // namespace
}  // namespace quibra::ui::testing
