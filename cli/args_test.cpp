/*
 * Feeds whole command lines to args::parse and compares the resulting Invocation, by value, with
 * one built by hand. Small builders make the expected values, and tables of cases cover accepted
 * lines and refused ones. The parser gets its working folder as an argument, so the tests run
 * without depending on the real one. The remaining tests cover the limit on picked paths, paths
 * that are not UTF-8, take_text, program_name and the shape of the usage text.
 */
#include "cli/args.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quibra::cli {
namespace {

using Args = std::vector<std::string>;
using Path = std::filesystem::path;

// The folder need not exist, since parsing reads no file. It shows up in the results: "a" becomes
// /w/a, while the absolute /x/b stays as it is.
Invocation parse_in(const Args& args, const Path& cwd = "/w") { return args::parse(args, cwd); }

// Gives a marker instead of failing when the line was accepted, so a wrongly accepted case shows
// up as a readable text mismatch.
std::string error_of(const Invocation& inv) {
  auto* e = std::get_if<Invocation::UsageError>(&inv.value);
  return e ? e->message : std::string("<no error>");
}

// The first parameter is just a tag that makes the call read well; a fresh Start is built either
// way. Wait stays false because --wait without paths is refused.
Invocation gui(GuiTarget::Start, bool new_window = false) {
  return {Invocation::Gui{false, new_window, GuiTarget{GuiTarget::Start{}}}};
}
Invocation compare(Path l, Path r, bool wait = false, bool new_window = false) {
  return {Invocation::Gui{wait, new_window, GuiTarget{GuiTarget::Compare{std::move(l), std::move(r)}}}};
}
Invocation repo(Path p, std::optional<std::string> sel, bool new_window = false) {
  // Wait is fixed to false because --repo with --wait is a usage error and can never reach a Gui
  // value.
  return {Invocation::Gui{false, new_window, GuiTarget{GuiTarget::Repo{std::move(p), std::move(sel)}}}};
}
// Both flags are false for the same reason: a pick is refused together with --wait or
// --new-window.
Invocation pick(std::vector<Path> paths) {
  return {Invocation::Gui{false, false, GuiTarget{GuiTarget::Pick{std::move(paths)}}}};
}
// Takes the paths first although Print stores the filter first. They go in unchanged, because this
// form keeps paths as typed.
Invocation print(Path l, Path r, core::filter::FileFilterConfig f = {}, bool all_moves = false) {
  return {Invocation::Print{std::move(f), std::move(l), std::move(r), all_moves}};
}

// The whole Invocation is compared through its defaulted operator==, so a stray flag or a wrong
// alternative fails a case as surely as a wrong path.
struct Case {
  const char* what;
  Args args;
  Invocation want;
};

TEST(ArgsParse, Invocations) {
  core::filter::FileFilterConfig depth3;
  depth3.max_depth = 3;
  // The parser lets 0 through. It is refused later, when the filter is compiled, which the entry
  // test checks.
  core::filter::FileFilterConfig depth0;
  depth0.max_depth = 0;
  core::filter::FileFilterConfig many;
  // Repeated options add up in the order given, even with an --exclude standing between the two
  // --include options.
  many.include = {"*.c", "*.h"};
  many.exclude = {"b*"};
  many.exclude_folders = {"build"};
  many.include_regex = {"^src/"};
  // An option that needs a value takes the next argument whatever it looks like. Were --wait read
  // as an option here, the line would be refused, since --print forbids it.
  many.exclude_regex = {"--wait"};
  many.ignore_hidden = many.ignore_vcs = many.follow_links = many.case_insensitive = true;
  many.max_depth = 7;

  // Scanning stops at --help, --version and --uninstall-cli-tools, so a later --bogus or a --repo
  // without its value goes unnoticed. Paths for the desktop are made absolute and tidied, r/./s
  // giving /w/r/s, whereas --print leaves a/../b alone.
  const Case cases[] = {
      {"nothing opens the start page", {}, gui(GuiTarget::Start{})},
      {"new window alone", {"--new-window"}, gui(GuiTarget::Start{}, true)},
      {"two paths compare", {"a", "/x/b"}, compare("/w/a", "/x/b")},
      {"wait and new window", {"--wait", "a", "b", "--new-window"}, compare("/w/a", "/w/b", true, true)},
      {"after -- options are paths", {"--", "--help", "x"}, compare("/w/--help", "/w/x")},
      {"a single dash is positional", {"-x", "y"}, compare("/w/-x", "/w/y")},
      {"joined short options are positional", {"-hV", "-Lx"}, compare("/w/-hV", "/w/-Lx")},
      {"a lone dash is positional", {"-", "a"}, compare("/w/-", "/w/a")},
      {"all-moves outside print does nothing", {"--all-moves", "a", "b"}, compare("/w/a", "/w/b")},
      {"help ends the scan", {"--help", "--bogus"}, {Invocation::Help{}}},
      {"short help", {"a", "-h"}, {Invocation::Help{}}},
      {"version", {"-V", "--repo"}, {Invocation::Version{}}},
      {"long version", {"--version"}, {Invocation::Version{}}},
      {"uninstall", {"--uninstall-cli-tools", "--wait"}, {Invocation::UninstallCliTools{}}},
      {"repo", {"--repo", "r/./s"}, repo("/w/r/s", std::nullopt)},
      {"repo takes a dashed value", {"--repo", "--wait"}, repo("/w/--wait", std::nullopt)},
      {"later repo and select win", {"--select", "a", "--repo", "x", "--repo", "y", "--select", "main",
                                     "--new-window"},
       repo("/w/y", "main", true)},
      {"pick without paths", {"--pick"}, pick({})},
      {"pick ignores filters, select and all-moves",
       {"--pick", "--ignore-hidden", "--select", "s", "--all-moves", "p"},
       pick({"/w/p"})},
      {"print keeps paths as typed", {"--print", "a/../b", "c"}, print("a/../b", "c")},
      {"print ignores repo and select", {"--print", "--repo", "r", "--select", "s", "a", "b"}, print("a", "b")},
      {"print with all moves", {"--all-moves", "--print", "a", "b"}, print("a", "b", {}, true)},
      {"depth with plus", {"--print", "--max-depth", "+3", "a", "b"}, print("a", "b", depth3)},
      {"depth zero is for the compile to refuse", {"--print", "--max-depth", "0", "a", "b"}, print("a", "b", depth0)},
      {"later depth wins", {"--print", "--max-depth", "9", "--max-depth", "3", "a", "b"}, print("a", "b", depth3)},
      {"every filter option",
       {"--print", "--include", "*.c", "--exclude", "b*", "--include", "*.h", "--exclude-folder", "build",
        "--include-regex", "^src/", "--exclude-regex", "--wait", "--ignore-hidden", "--ignore-vcs", "-L",
        "--case-insensitive", "--max-depth", "7", "l", "r"},
       print("l", "r", many)},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_in(c.args), c.want) << c.what;
}

// The order of arguments matters here too: --bogus before --help is an error, while the accepted
// cases show the reverse giving help.
TEST(ArgsParse, UsageErrors) {
  const std::string dash = "\u2014";
  struct ErrCase {
    Args args;
    std::string message;
  };
  // 18446744073709551616 is 2 to the power of 64, one more than a 64-bit unsigned number holds,
  // and overflow is reported with the same words as text that is no number. An empty value leaves
  // the message ending in a space.
  const ErrCase cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--bogus", "--help"}, "unknown option --bogus"},
      {{"--repo=x"}, "unknown option --repo=x"},
      {{"--repo"}, "--repo needs a value"},
      {{"--print", "a", "b", "--include"}, "--include needs a value"},
      {{"--repo", "\xff"}, "--repo: value is not valid UTF-8"},
      {{"--print", "--max-depth", "-1", "a", "b"}, "--max-depth: not a number: -1"},
      {{"--print", "--max-depth", "18446744073709551616", "a", "b"},
       "--max-depth: not a number: 18446744073709551616"},
      {{"--print", "--max-depth", "", "a", "b"}, "--max-depth: not a number: "},
      {{"--print", "--max-depth", "+", "a", "b"}, "--max-depth: not a number: +"},
      {{"--print", "--max-depth", "3x", "a", "b"}, "--max-depth: not a number: 3x"},
      {{"--ignore-hidden", "a", "b"},
       "--ignore-hidden is only supported with --print; set filters in the app's Filters panel"},
      {{"-L", "--include", "x", "a", "b"}, "-L is only supported with --print; set filters in the app's Filters panel"},
      {{"--pick", "--print"}, "--pick cannot be combined with --print"},
      {{"--pick", "--wait"}, "--pick cannot be combined with --wait " + dash + " a pick opens no session"},
      {{"--pick", "--new-window"}, "--pick cannot be combined with --new-window"},
      {{"--pick", "--repo", "r"}, "--pick cannot be combined with --repo"},
      {{"--print", "--wait", "a", "b"}, "--wait cannot be combined with --print"},
      {{"--print", "--new-window", "a", "b"}, "--new-window cannot be combined with --print"},
      {{"--print", "a"}, "expected exactly two directories"},
      {{"--print", "a", "b", "c"}, "expected exactly two directories"},
      {{"--select", "main"}, "--select needs --repo"},
      {{"--wait"}, "--wait needs two paths " + dash + " there is no session to wait for on the start page"},
      {{"-x"}, "expected two paths, or none to open the start page"},
      {{"a", "b", "c"}, "expected two paths, or none to open the start page"},
      {{"--repo", "r", "--wait"}, "--repo cannot be combined with --wait"},
      {{"--repo", "r", "p"}, "--repo takes no paths beside it"},
  };
  for (const auto& c : cases) {
    // These cases have no description, so the joined arguments serve as the label of a failure.
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(error_of(parse_in(c.args)), c.message) << joined;
  }
}

TEST(ArgsParse, PickLimit) {
  Args args{"--pick"};
  std::vector<Path> want;
  // p0 to p63 are 64 paths, exactly the limit, and must come back in the same order. The number is
  // written out, so changing kMaxPickPaths makes this test fail.
  for (int k = 0; k < 64; ++k) {
    args.push_back("p" + std::to_string(k));
    want.push_back("/w/p" + std::to_string(k));
  }
  EXPECT_EQ(parse_in(args), pick(want));
  // The 65th path turns the whole line into an error; the list is not cut short.
  args.push_back("one-too-many");
  EXPECT_EQ(error_of(parse_in(args)), "--pick takes at most 64 paths");
}

// A lone \xe9 byte is not valid UTF-8. Such an argument counts as a path even when it starts with
// two dashes, unlike an option's value, which must be valid text.
TEST(ArgsParse, NonUtf8PathIsPositional) {
  const std::string bad = "caf\xe9";
  EXPECT_EQ(parse_in({bad, "--" + bad}), compare("/w/" + bad, "/w/--" + bad));
}

TEST(ArgsTakeText, ConsumesTheNextArgument) {
  const Args args{"--select", "--wait", "--repo"};
  // The index stands on the option when the call is made and on the consumed value afterwards, not
  // one past it.
  size_t i = 0;
  EXPECT_EQ(args::take_text(args, i, "--select").value(), "--wait");
  EXPECT_EQ(i, 1u);
  // Index 2 is the last argument, so there is nothing left to take.
  i = 2;
  EXPECT_EQ(args::take_text(args, i, "--repo").error().message, "--repo needs a value");
}

// The folder and the last extension are dropped. A path ending in a slash has no file name, so it
// falls back to the default like an empty or undecodable one.
TEST(ProgramName, StemOrDefault) {
  EXPECT_EQ(program_name("/usr/bin/quibc"), "quibc");
  EXPECT_EQ(program_name("./tools/qc.bin"), "qc");
  EXPECT_EQ(program_name(""), "quibc");
  EXPECT_EQ(program_name("/bin/"), "quibc");
  EXPECT_EQ(program_name("/bin/\xff\xfe"), "quibc");
}

// 38 line feeds separate 39 lines. Code that prints the text adds the last line feed itself, so
// one at the end here would show as a blank line.
TEST(Usage, ThirtyNineLinesWithoutFinalNewline) {
  EXPECT_EQ(std::count(kUsage.begin(), kUsage.end(), '\n'), 38);
  EXPECT_NE(kUsage.back(), '\n');
  EXPECT_TRUE(kUsage.starts_with("usage:\n  quibc [--wait]"));
}

}  // namespace
}  // namespace quibra::cli
