/*
 * Checks how the terminal, repository, explorer and file operation sections are read, written and
 * used. The cases go from text to struct through read_ok or read_error and back through serialize,
 * comparing exact layouts and exact error messages. One test skips the text and calls the helper
 * methods on structs built by hand. Together they hold the split between the reader, which keeps
 * odd but well-typed values, and the methods, which apply limits at the time of use.
 */
#include "app/settings_sections.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/settings_testing.h"

namespace quibra::app::settings {
namespace {

using testing::expect_round_trip;
using ::testing::HasSubstr;
using testing::read_error;
using testing::read_ok;

TEST(ToolSections, EmptyObjectsGiveTheDefaultsWrittenInTheExactLayout) {
  TerminalSettings terminal = read_ok<TerminalSettings>("{}");
  // Comparing with a fresh struct alone would follow a changed default unnoticed, so the values
  // below are also spelled out.
  EXPECT_EQ(terminal, TerminalSettings{});
  EXPECT_FALSE(terminal.shell.has_value());
  EXPECT_EQ(terminal.scrollback_lines, 10000u);
  EXPECT_EQ(terminal.bell, TerminalBell::Both);
  EXPECT_TRUE(terminal.shell_integration);
  EXPECT_EQ(terminal.colors, TerminalColors::Theme);
  // The whole text is compared, so key order, indentation and the explicit null of an unset shell
  // are part of the format.
  EXPECT_EQ(serialize(terminal), R"({
  "shell": null,
  "scrollback_lines": 10000,
  "option_as_meta": false,
  "copy_on_select": false,
  "bell": "both",
  "shell_integration": true,
  "colors": "theme"
})");

  RepositorySettings repository = read_ok<RepositorySettings>("{}");
  EXPECT_EQ(repository, RepositorySettings{});
  EXPECT_TRUE(repository.click_runs);
  EXPECT_EQ(repository.auto_fetch, 0u);
  EXPECT_EQ(repository.fetch_stale_minutes, 60u);
  EXPECT_EQ(serialize(repository), R"({
  "click_runs": true,
  "auto_fetch": 0,
  "fetch_stale_minutes": 60,
  "git_path": null
})");

  ExplorerSettings explorer = read_ok<ExplorerSettings>("{}");
  EXPECT_EQ(explorer.filter, 1u);
  EXPECT_EQ(serialize(explorer), "{\n  \"filter\": 1\n}");

  FileOperationSettings ops = read_ok<FileOperationSettings>("{}");
  EXPECT_EQ(ops.delete_default, DeleteDefault::Trash);
  EXPECT_EQ(serialize(ops), "{\n  \"delete\": \"trash\"\n}");
}

// Unset and set-but-empty are different stored states, even though chosen_shell() answers both
// with nothing.
TEST(ToolSections, ShellIsUnsetByNullOrAbsenceAndSetByAnyObject) {
  EXPECT_FALSE(read_ok<TerminalSettings>(R"({"shell": null})").shell.has_value());

  TerminalSettings empty = read_ok<TerminalSettings>(R"({"shell": {}})");
  ASSERT_TRUE(empty.shell.has_value());
  EXPECT_EQ(*empty.shell, ShellSetting{});

  TerminalSettings only_program = read_ok<TerminalSettings>(R"({"shell": {"program": "zsh"}})");
  ASSERT_TRUE(only_program.shell.has_value());
  EXPECT_EQ(only_program.shell->program, "zsh");
  EXPECT_TRUE(only_program.shell->args.empty());
  // Missing args come back as an empty array, not null; null would be refused when the file is
  // next read, as RefusedValues shows.
  EXPECT_THAT(serialize(only_program), HasSubstr(R"("shell": {
    "program": "zsh",
    "args": []
  },)"));

  // Blanks survive reading; only chosen_shell() looks past them.
  TerminalSettings blanks = read_ok<TerminalSettings>(R"({"shell": {"program": "   "}})");
  EXPECT_EQ(blanks.shell->program, "   ");

  // The keys are given in the opposite order to the table. Reading accepts that, and writing puts
  // program first again.
  TerminalSettings with_args = read_ok<TerminalSettings>(
      R"({"shell": {"args": ["-l", "-c", "echo \"hi\""], "program": "/bin/bash"}})");
  EXPECT_EQ(with_args.shell->args, (std::vector<std::string>{"-l", "-c", "echo \"hi\""}));
  EXPECT_THAT(serialize(with_args), HasSubstr(R"("shell": {
    "program": "/bin/bash",
    "args": [
      "-l",
      "-c",
      "echo \"hi\""
    ]
  },)"));
  expect_round_trip(with_args);
}

TEST(ToolSections, NumbersAreKeptAsReadOverTheWholeRange) {
  // 655 and 656 lie on either side of the smallest host ring, 1000000 is above
  // kMaxScrollbackLines, and the last is the largest 32-bit value. One more, 4294967296, is
  // refused in RefusedValues.
  const std::uint32_t values[] = {0, 655, 656, 1000000, 4294967295u};
  for (std::uint32_t v : values) {
    auto n = std::to_string(v);
    TerminalSettings t = read_ok<TerminalSettings>("{\"scrollback_lines\": " + n + "}");
    EXPECT_EQ(t.scrollback_lines, v);
    RepositorySettings r = read_ok<RepositorySettings>("{\"auto_fetch\": " + n +
                                                       ", \"fetch_stale_minutes\": " + n + "}");
    EXPECT_EQ(r.auto_fetch, v);
    EXPECT_EQ(r.fetch_stale_minutes, v);
    // An id that names no preset is the reconciliation's business, not the reader's.
    EXPECT_EQ(read_ok<ExplorerSettings>("{\"filter\": " + n + "}").filter, v);
    expect_round_trip(t);
    expect_round_trip(r);
  }
}

// An empty path is a value of its own and must not collapse into null, the unset state.
TEST(ToolSections, GitPathKeepsTheEmptyText) {
  RepositorySettings empty = read_ok<RepositorySettings>(R"({"git_path": ""})");
  EXPECT_EQ(empty.git_path, std::optional<std::string>(""));
  // The newline without a comma shows that git_path is the last member written.
  EXPECT_THAT(serialize(empty), HasSubstr("\"git_path\": \"\"\n"));
  EXPECT_FALSE(read_ok<RepositorySettings>(R"({"git_path": null})").git_path.has_value());
  // Positional initialisation follows the declaration order: click_runs, auto_fetch,
  // fetch_stale_minutes, git_path.
  expect_round_trip(RepositorySettings{false, 15, 0, "/opt/git/bin/git"});
}

TEST(ToolSections, UsesOfTheStoredValues) {
  TerminalSettings t;
  EXPECT_FALSE(t.chosen_shell().has_value());
  // The last program is a tab and a no-break space, so trimming has to cover more than ASCII
  // blanks. The args do not rescue a blank program.
  for (const char* program : {"", "   ", "\t\u00a0"}) {
    t.shell = ShellSetting{program, {"-l"}};
    EXPECT_FALSE(t.chosen_shell().has_value()) << program;
  }
  // Trimming serves only the test for blankness; the program is handed on with its outer blanks.
  t.shell = ShellSetting{" zsh ", {"-l"}};
  EXPECT_EQ(t.chosen_shell(), t.shell);

  struct Ring {
    std::uint32_t lines;
    std::uint32_t kept;
    std::uint64_t bytes;
  };
  // 655 lines need 262000 bytes and are raised to 262144, while 656 need 262400 and pass the
  // minimum. The ring is sized from the stored number, not the kept one: 1000000 lines keep 100000
  // but still give 400000000 bytes. The last row goes beyond 32 bits and so needs the 64-bit
  // product.
  const Ring rings[] = {
      {0, 0, 262144},          {655, 655, 262144},           {656, 656, 262400},
      {10000, 10000, 4000000}, {1000000, 100000, 400000000}, {4294967295u, 100000, 1717986918000}};
  for (const auto& r : rings) {
    t.scrollback_lines = r.lines;
    EXPECT_EQ(t.kept_scrollback_lines(), r.kept) << r.lines;
    EXPECT_EQ(t.host_ring_bytes(), r.bytes) << r.lines;
  }

  RepositorySettings repo;
  // With auto_fetch off (0) or below five minutes the toggle stores 5; a longer interval such as
  // 15 is kept.
  EXPECT_EQ(repo.keep_fetching_minutes(), 5u);
  repo.auto_fetch = 2;
  EXPECT_EQ(repo.keep_fetching_minutes(), 5u);
  repo.auto_fetch = 15;
  EXPECT_EQ(repo.keep_fetching_minutes(), 15u);
  // The default of 60 minutes is 3600 seconds, and the comparison is strict, so staleness starts
  // one second later.
  EXPECT_FALSE(repo.fetch_is_stale(3600));
  EXPECT_TRUE(repo.fetch_is_stale(3601));
  repo.fetch_stale_minutes = 4294967295u;  // no overflow at the top
  // The age equals the limit, 257698037700 seconds. A 32-bit product would wrap to 4294967236 and
  // wrongly report the fetch as stale.
  EXPECT_FALSE(repo.fetch_is_stale(60 * std::uint64_t{4294967295u}));
}

TEST(ToolSections, RefusedValues) {
  struct Case {
    std::string_view section;  // which reader
    std::string_view text;
    std::string_view error;
  };
  // Columns count from 1 and point at the start of the offending value: in `{"shell": "bash"}` the
  // opening quote of "bash" is column 11. A repeated key is reported at its second appearance
  // instead, even when both values agree. Null is refused for members that are not optional. Two
  // accepted names are joined with "or", longer lists start with "one of".
  const Case cases[] = {
      {"terminal", R"({"shell": "bash"})",
       R"(invalid type: string "bash", expected struct ShellSetting at line 1 column 11)"},
      {"terminal", R"({"shell": {"program": null}})",
       R"(invalid type: null, expected a string at line 1 column 23)"},
      {"terminal", R"({"shell": {"args": "-l"}})",
       R"(invalid type: string "-l", expected a sequence at line 1 column 20)"},
      {"terminal", R"({"shell": {"args": ["-l", 3]}})",
       R"(invalid type: integer `3`, expected a string at line 1 column 27)"},
      {"terminal", R"({"shell": {"args": null}})",
       R"(invalid type: null, expected a sequence at line 1 column 20)"},
      {"terminal", R"({"bell": "Both"})",
       R"(unknown variant `Both`, expected one of `sound`, `flash`, `both`, `off` at line 1 column 10)"},
      {"terminal", R"({"bell": null})",
       R"(invalid type: null, expected variant identifier at line 1 column 10)"},
      {"terminal", R"({"colors": "system"})",
       R"(unknown variant `system`, expected one of `theme`, `dark`, `light` at line 1 column 12)"},
      {"terminal", R"({"scrollback_lines": -1})",
       R"(invalid value: integer `-1`, expected u32 at line 1 column 22)"},
      {"terminal", R"({"scrollback_lines": 4294967296})",
       R"(invalid value: integer `4294967296`, expected u32 at line 1 column 22)"},
      {"terminal", R"({"scrollback_lines": 10000.0})",
       R"(invalid type: floating point `10000.0`, expected u32 at line 1 column 22)"},
      {"terminal", R"({"scrollback_lines": null})",
       R"(invalid type: null, expected u32 at line 1 column 22)"},
      {"terminal", R"({"copy_on_select": null})",
       R"(invalid type: null, expected a boolean at line 1 column 20)"},
      {"terminal", R"({"bell": "off", "bell": "off"})",
       R"(duplicate field `bell` at line 1 column 17)"},
      {"repository", R"({"git_path": 1})",
       R"(invalid type: integer `1`, expected a string at line 1 column 14)"},
      {"repository", R"({"click_runs": null})",
       R"(invalid type: null, expected a boolean at line 1 column 16)"},
      {"repository", R"({"auto_fetch": 1.5})",
       R"(invalid type: floating point `1.5`, expected u32 at line 1 column 16)"},
      {"explorer", R"({"filter": null})",
       R"(invalid type: null, expected u32 at line 1 column 12)"},
      {"explorer", R"({"filter": "4"})",
       R"(invalid type: string "4", expected u32 at line 1 column 12)"},
      {"file_operations", R"({"delete": "permanent"})",
       R"(unknown variant `permanent`, expected `trash` or `permanently` at line 1 column 12)"},
      {"file_operations", R"({"delete": "Trash"})",
       R"(unknown variant `Trash`, expected `trash` or `permanently` at line 1 column 12)"},
  };
  for (const auto& c : cases) {
    // A section name that matches no branch leaves the error empty, which fails the comparison
    // because each case expects a message.
    std::string error;
    if (c.section == "terminal") error = read_error<TerminalSettings>(c.text);
    if (c.section == "repository") error = read_error<RepositorySettings>(c.text);
    if (c.section == "explorer") error = read_error<ExplorerSettings>(c.text);
    if (c.section == "file_operations") error = read_error<FileOperationSettings>(c.text);
    EXPECT_EQ(error, c.error) << c.section << " " << c.text;
  }
}

TEST(ToolSections, UnknownKeysAreSkippedAndDroppedOnWrite) {
  // The key font appears twice with different types, yet is not a duplicate error: repeats are
  // refused only for known fields. The nested value has to be skipped as a whole for
  // copy_on_select to be read after it.
  TerminalSettings t = read_ok<TerminalSettings>(
      R"({"font": {"family": "Mono", "size": [12]}, "copy_on_select": true, "font": null})");
  EXPECT_TRUE(t.copy_on_select);
  EXPECT_THAT(serialize(t), ::testing::Not(HasSubstr("font")));
  // A section may also be an array whose elements fill the fields in table order; here the first
  // element is `delete`.
  EXPECT_EQ(read_ok<FileOperationSettings>(R"(["permanently"])").delete_default,
            DeleteDefault::Permanently);
}

TEST(ToolSections, EveryMemberRoundTrips) {
  // Each member is moved off its default, since a member lost on the way would otherwise read back
  // as its default and still compare equal.
  TerminalSettings t;
  // The backslash and the accented letter exercise escaping and non-ASCII text.
  t.shell = ShellSetting{"fish", {"--login", "-C", "set x \\ \u00e9"}};
  t.scrollback_lines = 0;
  t.option_as_meta = true;
  t.copy_on_select = true;
  t.bell = TerminalBell::Off;
  t.shell_integration = false;
  t.colors = TerminalColors::Light;
  expect_round_trip(t);
  for (TerminalBell bell : {TerminalBell::Sound, TerminalBell::Flash, TerminalBell::Both}) {
    t.bell = bell;
    expect_round_trip(t);
  }
  t.colors = TerminalColors::Dark;
  // A present shell with empty members must return as present, not as null.
  t.shell = ShellSetting{};
  expect_round_trip(t);
  expect_round_trip(ExplorerSettings{4242});
  expect_round_trip(FileOperationSettings{DeleteDefault::Permanently});
}

}  // namespace
}  // namespace quibra::app::settings
