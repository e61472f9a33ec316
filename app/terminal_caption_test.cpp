/*
 * Checks the caption functions mostly through tables of facts and expected results, walked by one
 * loop per test. The facts are positional aggregates, so reordering the fields of CaptionFacts or
 * StatusFacts changes what the rows mean. Only the home folder test touches process state, the
 * HOME variable, and it puts the old value back at its end.
 */
#include "app/terminal_caption.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quibra::app::terminal_caption {
namespace {

namespace fs = std::filesystem;

// The rows follow the order of precedence: name, then titles while busy or the folder while idle,
// then the label. Each facts list reads label, name, program title, terminal title, folder, home,
// busy.
TEST(TerminalCaption, Caption) {
  struct Case {
    const char* what;
    CaptionFacts facts;
    std::string text;
    CaptionSource source;
  };
  const std::optional<fs::path> home = fs::path("/home/ann");
  const Case cases[] = {
      {"a name wins even while busy", {"zsh", "  build ", "make", "t", fs::path("/x"), home, true}, "build",
       CaptionSource::Name},
      {"a name of spaces is absent", {"zsh", "   ", std::nullopt, std::nullopt, fs::path("/srv/data"), home, false},
       "data", CaptionSource::Folder},
      {"busy: the program title", {"zsh", std::nullopt, " make ", "t", fs::path("/x"), home, true}, "make",
       CaptionSource::Program},
      {"busy: an empty program title gives the terminal title",
       {"zsh", std::nullopt, "", "vim README", fs::path("/x"), home, true}, "vim README", CaptionSource::Title},
      {"busy without titles: the label, not the folder",
       {"zsh", std::nullopt, std::nullopt, " ", fs::path("/x"), home, true}, "zsh", CaptionSource::Label},
      {"idle in the home folder", {"zsh", std::nullopt, "make", std::nullopt, fs::path("/home/ann/"), home, false},
       "~", CaptionSource::Folder},
      {"idle in the root", {"zsh", std::nullopt, std::nullopt, std::nullopt, fs::path("/"), home, false}, "/",
       CaptionSource::Folder},
      {"no folder known", {"Terminal 2", std::nullopt, std::nullopt, std::nullopt, std::nullopt, home, false},
       "Terminal 2", CaptionSource::Label},
      {"the label unchanged", {" odd label ", std::nullopt, std::nullopt, std::nullopt, std::nullopt, home, false},
       " odd label ", CaptionSource::Label},
  };
  for (const auto& c : cases) {
    // Adds the row's description to a failure message, since the loop reports the same source line
    // for all rows.
    SCOPED_TRACE(c.what);
    auto [text, source] = caption(c.facts);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(source, c.source);
  }
}

TEST(TerminalCaption, Folders) {
  const std::optional<fs::path> home = fs::path("/home/ann");
  EXPECT_EQ(folder_path("/home/ann", home), "~");
  EXPECT_EQ(folder_path("/home/ann/src/app", home), "~/src/app");
  // Shares the characters of the home folder but not its last component, so a plain prefix test
  // would wrongly give "~ex".
  EXPECT_EQ(folder_path("/home/annex", home), "/home/annex");
  EXPECT_EQ(folder_path("/etc", home), "/etc");
  EXPECT_EQ(folder_path("/etc", std::nullopt), "/etc");
  EXPECT_EQ(folder_name("/home/ann/src", home), "src");
  EXPECT_EQ(folder_name("/home/ann/src", std::nullopt), "src");
  // Without a known home folder the same path is just its last component, not "~".
  EXPECT_EQ(folder_name("/home/ann", std::nullopt), "ann");
  EXPECT_EQ(folder_name("/", home), "/");
  // A byte that is not valid UTF-8 comes out as U+FFFD, whose encoding is EF BF BD.
  EXPECT_EQ(folder_name("/srv/\xFF", home), "\xEF\xBF\xBD");
}

TEST(TerminalCaption, HomeFolder) {
  const char* saved = std::getenv("HOME");
  // Copied before the first setenv, which may invalidate the pointer that getenv returned.
  std::string keep = saved ? saved : "";
  setenv("HOME", "/home/somebody", 1);
  EXPECT_EQ(home_folder(), fs::path("/home/somebody"));
  // A relative or empty HOME is not trusted: the user database answers.
  setenv("HOME", "relative/dir", 1);
  // The real answer depends on the machine, so it is checked only for being present and absolute.
  // The user running the test therefore needs an entry with a home folder in the user database.
  auto from_db = home_folder();
  ASSERT_TRUE(from_db);
  EXPECT_TRUE(from_db->is_absolute());
  setenv("HOME", "", 1);
  // An empty HOME must take the same route as a relative one, so both answers are equal.
  EXPECT_EQ(home_folder(), from_db);
  // An unset HOME is unset again rather than left empty, which other code could tell apart.
  if (saved) setenv("HOME", keep.c_str(), 1);
  else unsetenv("HOME");
}

// Covers the sentence for each state, when progress is added, and the message limit on both sides.
// In the rows the fields are program, message, state, blocked_on and progress.
TEST(TerminalCaption, StatusLines) {
  struct Case {
    StatusFacts facts;
    std::vector<std::string> want;
  };
  // Exactly at the limit, so this message must come back whole and without an ellipsis.
  const std::string m96(96, 'm');
  std::string m100_utf8;
  // Each round adds one character of two bytes, making 100 characters in 200 bytes. The expected
  // cut is 96 * 2 = 192 bytes, which tells counting characters from counting bytes.
  for (int i = 0; i < 100; ++i) m100_utf8 += "\xC3\xA9";
  const Case cases[] = {
      {{std::nullopt, std::nullopt, StatusState::Working, std::nullopt, 40}, {"The program is working, 40 %"}},
      {{"make", std::nullopt, StatusState::Working, std::nullopt, 40}, {"make is working, 40 %"}},
      {{std::nullopt, std::nullopt, StatusState::Done, std::nullopt, 40}, {"The program is done"}},
      {{"cc", std::nullopt, StatusState::AtRest, std::nullopt, std::nullopt}, {"cc is at rest"}},
      {{"cc", std::nullopt, StatusState::Failed, std::nullopt, 7}, {"cc failed"}},
      {{"cc", std::nullopt, StatusState::Waiting, BlockedOn::Permission, 5}, {"cc is waiting for your permission, 5 %"}},
      {{"cc", std::nullopt, StatusState::Waiting, BlockedOn::Question, std::nullopt}, {"cc is waiting for your answer"}},
      {{"cc", std::nullopt, StatusState::Waiting, BlockedOn::SignIn, std::nullopt}, {"cc is waiting for you to sign in"}},
      {{"cc", std::nullopt, StatusState::Waiting, std::nullopt, std::nullopt}, {"cc is waiting on you"}},
      {{"cc", "", StatusState::Done, std::nullopt, std::nullopt}, {"cc is done"}},
      {{"cc", m96, StatusState::Done, std::nullopt, std::nullopt}, {"cc is done", m96}},
      {{"cc", std::string(100, 'm'), StatusState::Done, std::nullopt, std::nullopt},
       {"cc is done", m96 + "\xE2\x80\xA6"}},
      {{"cc", m100_utf8, StatusState::Done, std::nullopt, std::nullopt},
       {"cc is done", m100_utf8.substr(0, 192) + "\xE2\x80\xA6"}},
  };
  for (const auto& c : cases) EXPECT_EQ(status_lines(c.facts), c.want);
}

TEST(TerminalCaption, BlockedOnWords) {
  EXPECT_EQ(blocked_on_from_word("permission"), BlockedOn::Permission);
  EXPECT_EQ(blocked_on_from_word("question"), BlockedOn::Question);
  EXPECT_EQ(blocked_on_from_word("auth"), BlockedOn::SignIn);
  // The match is exact: a different case, the enumerator's own name or an empty word gives none.
  EXPECT_EQ(blocked_on_from_word("Auth"), std::nullopt);
  EXPECT_EQ(blocked_on_from_word("sign-in"), std::nullopt);
  EXPECT_EQ(blocked_on_from_word(""), std::nullopt);
}

// The rows pin the precedence: Waiting first, then a failed command, then the program's status,
// and busy only when there is no status. The row with busy set and AtRest expects Idle, which
// shows that busy is ignored once a status exists.
TEST(TerminalCaption, TabMark) {
  struct Case {
    bool busy;
    LastCommand last;
    std::optional<StatusState> status;
    TabMark want;
  };
  const Case cases[] = {
      {false, LastCommand::failed(1), StatusState::Waiting, TabMark::Waiting},  // waiting wins
      {true, LastCommand::failed(2), StatusState::Working, TabMark::Failed},    // then a failed command
      {false, LastCommand::none(), std::nullopt, TabMark::Idle},
      {true, LastCommand::none(), std::nullopt, TabMark::Working},
      {false, LastCommand::succeeded(), std::nullopt, TabMark::Done},
      {true, LastCommand::succeeded(), std::nullopt, TabMark::Working},
      {false, LastCommand::none(), StatusState::Working, TabMark::Working},
      {false, LastCommand::none(), StatusState::Failed, TabMark::Failed},
      {false, LastCommand::none(), StatusState::Done, TabMark::Done},
      {true, LastCommand::none(), StatusState::AtRest, TabMark::Idle},
      {false, LastCommand::succeeded(), StatusState::AtRest, TabMark::Done},
      {false, LastCommand::succeeded(), StatusState::Done, TabMark::Done},
      {false, LastCommand::succeeded(), StatusState::Failed, TabMark::Failed},
      {false, LastCommand::succeeded(), StatusState::Working, TabMark::Working},
  };
  for (const auto& c : cases) {
    // The inputs are printed as numbers because the rows have no description; -1 stands for no
    // status.
    EXPECT_EQ(tab_mark(c.busy, c.last, c.status), c.want)
        << c.busy << " " << int(c.last.kind) << " " << (c.status ? int(*c.status) : -1);
  }
}

}  // namespace
}  // namespace quibra::app::terminal_caption
