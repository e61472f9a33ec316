// Hosted sessions against a scripted host: what a session sends its host,
// and what it makes of what the host sends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "terminal/session.h"
#include "terminal/session_testing.h"

namespace quibra::terminal {
namespace {

namespace fs = std::filesystem;
using namespace session_testing;
using host::FrameKind;

const host::HostKey kSessionKey{{7, 7, 7, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};

constexpr std::string_view kRequestsPrompt = "\x1b]133;A;quibc=requests\x1b\\$ \x1b]133;B\x1b\\";

host::Hello hello_of(std::uint16_t columns, std::uint16_t lines) {
  return host::Hello{.host_pid = 100, .child_pid = 101, .columns = columns, .lines = lines, .key = kSessionKey};
}

class HostedSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ep = host::endpoint_for("t1");
    ASSERT_TRUE(ep) << ep.error().message;
    endpoint_ = *ep;
  }

  std::unique_ptr<FakeHost> serve(FakeHost::Options o) { return std::make_unique<FakeHost>(endpoint_, std::move(o)); }

  base::IoResult<TerminalSession> attach(std::optional<GridSize> size = GridSize{80, 24, 8, 16},
                                         std::optional<AttachedShell> shell = std::nullopt) {
    return TerminalSession::attach(AttachOptions{.endpoint = endpoint_,
                                                 .shell = std::move(shell),
                                                 .wake = wakes_.wake(),
                                                 .key = kSessionKey,
                                                 .scrollback = 1000,
                                                 .size = size});
  }
  bool until(TerminalSession& s, const std::function<bool()>& done) { return pump(s, wakes_, events_, done); }
  // Everything sent before this point has reached the host.
  void settle(TerminalSession& s, FakeHost& host) {
    const std::string mark = fmt::format("<{}>", ++marks_);
    s.write(mark);
    ASSERT_TRUE(host.wait_for([&](const std::vector<Frame>&) { return host.input().ends_with(mark); }));
  }
  // The input sent since `from` bytes, settled, without the settling marks.
  std::string input_since(TerminalSession& s, FakeHost& host, std::size_t from) {
    settle(s, host);
    std::string in = host.input().substr(from);
    in.resize(in.rfind('<'));
    return in;
  }
  std::vector<FrameKind> kinds_of(const std::vector<Frame>& frames) {
    std::vector<FrameKind> out;
    for (const auto& f : frames)
      if (f.kind != FrameKind::Input) out.push_back(f.kind);
    return out;
  }

  RuntimeFolder runtime_{"hosted"};
  ipc::endpoint::Endpoint endpoint_;
  Wakes wakes_;
  std::vector<TerminalEvent> events_;
  int marks_ = 0;
};

TEST_F(HostedSessionTest, InputReachesTheHostAsTheUserMeantIt) {
  auto host = serve({.hello = hello_of(80, 24)});
  auto s = attach();
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->hosted()->host_pid, 100u);
  EXPECT_EQ(s->child_pid(), 101u);

  const struct {
    const char* name;
    bool bracketed;
    std::function<void(TerminalSession&)> act;
    std::string want;
    std::uint64_t counted;
  } cases[] = {
      {"a paste's line ends", false, [](TerminalSession& s) { s.paste("a\r\nb\nc"); }, "a\rb\rc", 1},
      {"a bracketed paste", true, [](TerminalSession& s) { s.paste("a\r\nb\nc"); }, "\x1b[200~a\rb\rc\x1b[201~", 1},
      {"an end marker inside a paste", true, [](TerminalSession& s) { s.paste("x\x1b[201~y"); },
       "\x1b[200~xy\x1b[201~", 1},
      {"an injected line is not the user's", false, [](TerminalSession& s) { s.inject("git status\n"); },
       "git status\r", 0},
      {"enter", false, [](TerminalSession& s) { s.send_enter(); }, "\r", 0},
      {"each key counts",
       false,
       [](TerminalSession& s) {
         EXPECT_TRUE(s.send_key({.kind = KeyKind::Char, .character = U'q', .text = "q"}));
         EXPECT_TRUE(s.send_key({.kind = KeyKind::Up}));
       },
       "q\x1b[A", 2},
      {"written bytes are not counted", false, [](TerminalSession& s) { s.write("raw\n"); }, "raw\n", 0},
      {"a mouse report while none was asked for",
       false,
       [](TerminalSession& s) {
         EXPECT_FALSE(s.send_mouse(MouseEventKind::Press, 0, {1, 1}, {}));
       },
       "", 0},
  };
  bool bracketed = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bracketed != bracketed) {
      bracketed = c.bracketed;
      host->send(FrameKind::Output, bracketed ? "\x1b[?2004h" : "\x1b[?2004l");
      ASSERT_TRUE(until(*s, [&] { return s->snapshot().bracketed_paste == bracketed; }));
    }
    const std::size_t from = host->input().size();
    const std::uint64_t count = s->input_count();
    c.act(*s);
    EXPECT_EQ(input_since(*s, *host, from), c.want);
    EXPECT_EQ(s->input_count(), count + c.counted);
  }

  host->send(FrameKind::Output, "\x1b[?1000h\x1b[?1006h\x1b[?1h");
  ASSERT_TRUE(until(*s, [&] { return s->mouse_modes().sgr; }));
  EXPECT_TRUE(s->mouse_modes().report_clicks);
  const std::size_t from = host->input().size();
  EXPECT_TRUE(s->send_mouse(MouseEventKind::Press, 0, {2, 4}, {}));
  EXPECT_TRUE(s->send_key({.kind = KeyKind::Up}));
  EXPECT_EQ(input_since(*s, *host, from), "\x1b[<0;5;3M\x1bOA");
}

TEST_F(HostedSessionTest, ResizeTellsTheHostOnlyOfAChange) {
  auto host = serve({.hello = hello_of(80, 24)});
  auto s = attach(std::nullopt);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->size(), (GridSize{80, 24, 8, 16}));
  settle(*s, *host);
  EXPECT_TRUE(kinds_of(host->frames()).empty());

  s->resize({80, 24, 8, 16});
  settle(*s, *host);
  EXPECT_TRUE(kinds_of(host->frames()).empty());

  s->resize({80, 24, 8, 18});
  s->resize({100, 30, 8, 18});
  settle(*s, *host);
  std::vector<host::SizeRecord> sizes;
  for (const auto& f : host->frames())
    if (f.kind == FrameKind::Resize) sizes.push_back(*host::SizeRecord::decode(std::as_bytes(std::span(f.payload))));
  const std::vector<host::SizeRecord> want{{80, 24, 8, 18}, {100, 30, 8, 18}};
  EXPECT_EQ(sizes, want);
  EXPECT_EQ(s->snapshot().columns, 100);
  EXPECT_EQ(s->snapshot().lines, 30);
}

TEST_F(HostedSessionTest, AttachingRepaintsAFullScreenProgramOnlyAtTheHostsSize) {
  const struct {
    const char* name;
    std::uint16_t columns, lines;
    std::string replay;
    std::optional<GridSize> size;
    std::vector<FrameKind> want;
    std::uint16_t grid_columns, grid_lines;
  } cases[] = {
      {"same size, alternate screen", 80, 24, "\x1b[?1049hpager", GridSize{80, 24, 8, 16},
       {FrameKind::Resize, FrameKind::Repaint}, 80, 24},
      {"another size, alternate screen", 80, 24, "\x1b[?1049hpager", GridSize{100, 30, 8, 16}, {FrameKind::Resize},
       100, 30},
      {"same size, main screen", 80, 24, "$ ", GridSize{80, 24, 8, 16}, {FrameKind::Resize}, 80, 24},
      {"no size given, alternate screen", 80, 24, "\x1b[?1049hpager", std::nullopt, {FrameKind::Repaint}, 80, 24},
      {"no size given, main screen", 80, 24, "$ ", std::nullopt, {}, 80, 24},
      {"an empty hello", 0, 0, "", std::nullopt, {}, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto host = serve({.hello = hello_of(c.columns, c.lines), .replay = c.replay});
    auto s = attach(c.size);
    ASSERT_TRUE(s) << s.error().message;
    settle(*s, *host);
    EXPECT_EQ(kinds_of(host->frames()), c.want);
    EXPECT_EQ(s->snapshot().columns, c.grid_columns);
    EXPECT_EQ(s->snapshot().lines, c.grid_lines);
  }
}

TEST_F(HostedSessionTest, AReplayIsShownButNeitherAnsweredNorReported) {
  const std::string replay = std::string("old output\r\n\x07\x1b[6n\x1b]7501;?\x1b\\\x1b]52;c;?\x1b\\") +
                             std::string(kRequestsPrompt);
  auto host = serve({.hello = hello_of(80, 24), .replay = replay});
  auto s = attach();
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_TRUE(screen_has(*s, "old output"));
  EXPECT_TRUE(s->poll_events().empty());
  EXPECT_EQ(input_since(*s, *host, 0), "");
  EXPECT_TRUE(s->shell_state().integrated);

  // The same after the replay is answered and reported.
  const std::size_t from = host->input().size();
  host->send(FrameKind::Output, "\x07\x1b[6n");
  // The answer may go out a poll after the bell is seen: polls go on until it does.
  ASSERT_TRUE(until(*s, [&] { return find_event<terminal_event::Bell>(events_) && host->input().ends_with("R"); }));
  EXPECT_EQ(input_since(*s, *host, from), "\x1b[2;3R");
}

TEST_F(HostedSessionTest, PollTurnsHostOutputIntoEventsAndAnswers) {
  auto host = serve({.hello = hello_of(80, 24)});
  auto s = attach();
  ASSERT_TRUE(s) << s.error().message;
  s->palette().colors[Palette::kBackground] = {0x12, 0x34, 0x56};

  host->send(FrameKind::Output,
             "\x1b]2;first\x07\x1b]2;second\x1b\\\x1b]7501;?\x1b\\\x1b]7501;?\x07\x1b]7501;?\x1b\\"
             "\x1b]11;?\x1b\\\x1b[18t\x1b]52;c;aGk=\x1b\\\x1b]52;c;?\x1b\\\x07" "done");
  ASSERT_TRUE(until(*s, [&] { return screen_has(*s, "done") && find_event<terminal_event::Bell>(events_); }))
      << screen_of(*s) << events_.size();

  std::vector<std::optional<std::string>> titles;
  for (const auto& e : events_)
    if (auto* t = std::get_if<terminal_event::Title>(&e)) titles.push_back(t->text);
  EXPECT_EQ(titles, (std::vector<std::optional<std::string>>{"first", "second"}));
  EXPECT_EQ(s->program_title(), "second");
  EXPECT_EQ(s->snapshot().title, "second");
  auto* store = find_event<terminal_event::ClipboardStore>(events_);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->text, "hi");
  auto* load = find_event<terminal_event::ClipboardLoad>(events_);
  ASSERT_TRUE(load);
  EXPECT_EQ(load->reply("hi"), "\x1b]52;c;aGk=\x1b\\");

  const std::string answers = input_since(*s, *host, 0);
  const std::string status = "\x1b]7501;?\x1b\\";
  EXPECT_EQ(answers.substr(0, 3 * status.size()), status + status + status);
  EXPECT_NE(answers.find("\x1b]11;rgb:1212/3434/5656\x1b\\"), std::string::npos) << answers;
  EXPECT_NE(answers.find("\x1b[8;24;80t"), std::string::npos) << answers;
  // Nothing answers the clipboard read on its own.
  EXPECT_EQ(answers.find("\x1b]52"), std::string::npos);

  auto title_events = [&] {
    std::size_t n = 0;
    for (const auto& e : events_) n += std::holds_alternative<terminal_event::Title>(e);
    return n;
  };
  host->send(FrameKind::Output, "\x1b]2;\x1b\\");
  ASSERT_TRUE(until(*s, [&] { return title_events() == 3; }));
  EXPECT_FALSE(s->program_title());
  EXPECT_FALSE(s->snapshot().title);
}

TEST_F(HostedSessionTest, StatusesAreSeenSettledAndReportedWhenBlocked) {
  auto host = serve({.hello = hello_of(80, 24)});
  auto s = attach();
  ASSERT_TRUE(s) << s.error().message;
  host->send(FrameKind::Output, "\x1b]7501;state=done:id=a\x1b\\\x1b]7501;state=working:id=b\x1b\\");
  ASSERT_TRUE(until(*s, [&] { return s->status().has_value() && s->shell_state().shown_status; }));
  EXPECT_TRUE(s->status_seen());
  EXPECT_FALSE(s->status_seen());
  EXPECT_TRUE(s->status_program_left());
  EXPECT_FALSE(s->status());
  EXPECT_FALSE(find_event<terminal_event::StatusBlocked>(events_));

  host->send(FrameKind::Output, "\x1b]7501;state=blocked\x1b\\");
  ASSERT_TRUE(until(*s, [&] { return find_event<terminal_event::StatusBlocked>(events_) != nullptr; }));
  EXPECT_EQ(s->status()->state, StatusState::Blocked);
}

TEST_F(HostedSessionTest, RequestsGoByKeysOnlyAtAPrompt) {
  auto host = serve({.hello = hello_of(80, 24), .replay = std::string(kRequestsPrompt)});
  auto s = attach(GridSize{80, 24, 8, 16},
                  AttachedShell{.id = "t1", .shell = ShellProgram{"bash", {}}, .integration_dir = runtime_.path()});
  ASSERT_TRUE(s) << s.error().message;
  ASSERT_EQ(s->requests().kind, RequestRoute::Kind::Keys);
  EXPECT_TRUE(s->listens_for_requests());

  const fs::path folder = "/srv/a b";
  EXPECT_TRUE(s->change_directory_in_place(folder));
  EXPECT_EQ(input_since(*s, *host, 0), *integration::change_directory_bytes(folder.string()));

  const std::uint64_t inputs = s->input_count();
  const std::size_t from = host->input().size();
  EXPECT_TRUE(s->run_path_in_place(folder, folder / "x.sh"));
  EXPECT_TRUE(s->insert_path_in_place(folder, folder / "x.sh"));
  EXPECT_FALSE(s->run_path_in_place(folder, std::nullopt));
  EXPECT_EQ(s->input_count(), inputs + 1);
  EXPECT_EQ(input_since(*s, *host, from), *integration::run_path_bytes(folder.string(), (folder / "x.sh").string()) +
                                              *integration::insert_path_bytes(folder.string(), (folder / "x.sh").string()));

  // A command runs: the prompt is gone.
  host->send(FrameKind::Output, "\x1b]133;C\x1b\\");
  ASSERT_TRUE(until(*s, [&] { return !s->shell_state().at_prompt; }));
  const std::size_t running = host->input().size();
  EXPECT_FALSE(s->insert_path_in_place(folder, folder / "x.sh"));
  EXPECT_FALSE(s->change_directory_in_place(folder));
  EXPECT_EQ(input_since(*s, *host, running), "");
}

TEST_F(HostedSessionTest, FishRequestsAreFilesAnnouncedByKeys) {
  const fs::path integration = runtime_.path() / "integration";
  const fs::path dir = integration / "requests" / "t1";
  fs::create_directories(dir);
  std::ofstream(dir / "000000000006.req") << "";
  auto host = serve({.hello = hello_of(80, 24), .replay = std::string(kRequestsPrompt)});
  auto s = attach(GridSize{80, 24, 8, 16},
                  AttachedShell{.id = "t1", .shell = ShellProgram{"fish", {}}, .integration_dir = integration});
  ASSERT_TRUE(s) << s.error().message;
  ASSERT_EQ(s->requests().kind, RequestRoute::Kind::Files);
  EXPECT_EQ(s->shell_kind(), ShellKind::Fish);

  const std::uint64_t inputs = s->input_count();
  EXPECT_TRUE(s->run_path_in_place("/srv", fs::path("/srv/x.sh")));
  EXPECT_TRUE(fs::exists(dir / "000000000007.req"));
  EXPECT_FALSE(fs::exists(dir / "000000000007.part"));
  struct stat st{};
  ASSERT_EQ(::stat((dir / "000000000007.req").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(dir / "000000000007.req");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, *integration::request_file_text(RequestKind::Run, "/srv", "/srv/x.sh"));
  EXPECT_TRUE(s->change_directory_in_place("/tmp"));
  EXPECT_TRUE(fs::exists(dir / "000000000008.req"));
  EXPECT_EQ(input_since(*s, *host, 0), "\x1b[57770u\x1b[57770u");
  EXPECT_EQ(s->input_count(), inputs + 1);

  // A name already taken fails the request and types nothing.
  fs::create_directory(dir / "000000000009.req");
  const std::size_t from = host->input().size();
  EXPECT_FALSE(s->change_directory_in_place("/tmp"));
  EXPECT_FALSE(fs::exists(dir / "000000000009.part"));
  // So does a folder swapped for a link.
  fs::rename(dir, integration / "requests" / "moved");
  fs::create_directory_symlink(integration / "requests" / "moved", dir);
  EXPECT_FALSE(s->change_directory_in_place("/tmp"));
  EXPECT_FALSE(fs::exists(integration / "requests" / "moved" / "000000000010.part"));
  EXPECT_EQ(input_since(*s, *host, from), "");
}

TEST_F(HostedSessionTest, TheNextRequestNumberFollowsTheFolder) {
  const fs::path integration = runtime_.path() / "integration";
  const fs::path dir = integration / "requests" / "t1";
  fs::create_directories(dir);
  EXPECT_EQ(next_request_number(dir), std::nullopt);
  for (const char* name : {"3.req", "7.part", "x.req", "12", "+9.part", "-20.req", "5x.req"}) std::ofstream(dir / name) << "";
  EXPECT_EQ(next_request_number(dir), 9u);
  EXPECT_EQ(next_request_number(integration / "missing"), std::nullopt);

  const AttachedShell fish{.id = "t1", .shell = ShellProgram{"fish", {}}, .integration_dir = integration};
  auto fish_missing = fish;
  fish_missing.id = "t2";
  const struct {
    const char* name;
    AttachedShell shell;
    RequestRoute::Kind route;
  } cases[] = {
      {"a fish folder", fish, RequestRoute::Kind::Files},
      {"no fish folder", fish_missing, RequestRoute::Kind::None},
      {"no integration", {.id = "t1", .shell = ShellProgram{"fish", {}}}, RequestRoute::Kind::None},
      {"an unknown shell", {.id = "t1", .shell = ShellProgram{"tcsh", {}}, .integration_dir = integration},
       RequestRoute::Kind::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto host = serve({.hello = hello_of(80, 24), .replay = std::string(kRequestsPrompt)});
    auto s = attach(GridSize{80, 24, 8, 16}, c.shell);
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->requests().kind, c.route);
    if (c.route == RequestRoute::Kind::Files) {
      EXPECT_TRUE(s->change_directory_in_place("/tmp"));
      EXPECT_TRUE(fs::exists(dir / "000000000010.req"));
    }
  }
}

// The idle question waits briefly for the host: an answer in time is the
// answer; a late one is none, and until the question is due anew no second
// question is asked or waited on.
TEST_F(HostedSessionTest, IdleQuestionsWaitBrieflyForTheHost) {
  struct Case {
    std::chrono::milliseconds delay;
    std::optional<bool> first;
  };
  for (const Case c : {Case{std::chrono::milliseconds(30), false}, Case{std::chrono::milliseconds(400), std::nullopt}}) {
    SCOPED_TRACE(c.delay.count());
    auto host = serve({.hello = hello_of(80, 24),
                       .foreground_delay = c.delay,
                       .foreground = {.front = host::Foreground::Front::Other, .name = "vim"}});
    auto s = attach();
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->is_idle(), c.first);
    if (!c.first) EXPECT_EQ(s->foreground_process(), std::nullopt);
    std::optional<bool> idle;
    ASSERT_TRUE(wakes_.until([&] {
      idle = s->is_idle();
      return idle.has_value();
    }));
    EXPECT_EQ(idle, false);
    EXPECT_EQ(s->foreground_process(), "vim");
    std::size_t questions = 0;
    for (const auto& f : host->frames()) questions += f.kind == FrameKind::Foreground;
    EXPECT_LE(questions, c.first ? 1u : 3u);
  }
}

TEST_F(HostedSessionTest, AHostThatGoesAwayEndsTheShell) {
  auto host = serve({.hello = hello_of(80, 24)});
  auto s = attach();
  ASSERT_TRUE(s) << s.error().message;
  host->hang_up();
  ASSERT_TRUE(until(*s, [&] { return find_event<terminal_event::Exited>(events_); }));
  EXPECT_EQ(find_event<terminal_event::Exited>(events_)->code, std::nullopt);
  EXPECT_EQ(s->exit().kind, ShellExit::Kind::NoStatus);
}

TEST_F(HostedSessionTest, AnExitFrameCarriesTheCode) {
  auto host = serve({.hello = hello_of(80, 24)});
  auto s = attach();
  ASSERT_TRUE(s) << s.error().message;
  host->send(FrameKind::Exit, bytes_text(host::ExitRecord{4}.encode()));
  ASSERT_TRUE(until(*s, [&] { return find_event<terminal_event::Exited>(events_); }));
  EXPECT_EQ(find_event<terminal_event::Exited>(events_)->code, 4);
}

TEST_F(HostedSessionTest, EndingKillsAndDroppingDetaches) {
  const fs::path integration = runtime_.path() / "integration";
  const fs::path dir = integration / "requests" / "t1";
  const AttachedShell fish{.id = "t1", .shell = ShellProgram{"fish", {}}, .integration_dir = integration};
  const struct {
    const char* name;
    bool end;
    FrameKind last;
    bool folder_kept;
  } cases[] = {
      {"dropped while the shell runs", false, FrameKind::Detach, true},
      {"ended, then dropped", true, FrameKind::Kill, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(dir);
    auto host = serve({.hello = hello_of(80, 24)});
    {
      auto s = attach(GridSize{80, 24, 8, 16}, fish);
      ASSERT_TRUE(s) << s.error().message;
      if (c.end) {
        s->end();
        EXPECT_TRUE(s->was_ended());
        EXPECT_TRUE(s->end_has_left(std::chrono::seconds(20)));
      }
    }
    ASSERT_TRUE(host->wait_for([](const std::vector<Frame>& f) {
      return !f.empty() && (f.back().kind == FrameKind::Kill || f.back().kind == FrameKind::Detach);
    }));
    EXPECT_EQ(host->frames().back().kind, c.last);
    EXPECT_EQ(fs::exists(dir), c.folder_kept);
  }
}

}  // namespace
}  // namespace quibra::terminal
