// The command layer in the headless shell: the groups the shell registers,
// the overrides and the history on disk across shells, and a guest that
// writes neither file.
#include <gmock/gmock.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "base/state_file.h"
#include "ui/shell/shell_testing.h"
#include "ui/commands/command_groups.h"
#include "ui/commands/commands_testing.h"
#include "ui/commands/keybindings_store.h"

namespace quibra::ui {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Two tab commands whose action does nothing but succeed, so a test can press ctrl-t or ctrl-w and
// look only at what the bindings and the history make of it. The first refused registration ends
// the loop and its error is returned.
RegistryResult tab_group(CommandRegistry& r) {
  // Taken by value because the elements of a braced list are const; the copy can then be moved
  // into the registry.
  for (CommandDescriptor d : {
           CommandDescriptor{.id = "tab.new", .bindings = ctrl_or_cmd("t"), .action = testing::succeeds},
           CommandDescriptor{.id = "tab.close", .bindings = ctrl_or_cmd("w"), .action = testing::succeeds},
       })
    if (auto done = r.register_command(std::move(d)); !done) return done;
  return {};
}
// The second registration of the same id is the one meant to be refused; its error is what the
// death test below matches.
RegistryResult twice(CommandRegistry& r) {
  if (auto done = r.register_command({.id = "find.open", .action = testing::succeeds}); !done) return done;
  return r.register_command({.id = "find.open", .action = testing::succeeds});
}

// The shell's groups with some slots filled by the test's.
std::array<CommandGroup, 10> groups_with(std::initializer_list<std::pair<size_t, RegistryResult (*)(CommandRegistry&)>> slots) {
  // Works on a copy, so the shell's own table stays as it is for the next test. Only the register
  // function of a slot is replaced: its sentence stays, which is why slot 5 still reports "find
  // commands should register" when it runs `twice`. Slots are not range-checked and must be below
  // 10.
  std::array<CommandGroup, 10> groups;
  std::ranges::copy(command_groups(), groups.begin());
  for (auto [at, f] : slots) groups[at].register_group = f;
  return groups;
}

// Starts a whole shell over the profile folder `dir`. SetUp does not start it: each test calls
// start() itself, so it can change `groups` first.
class ShellCommands : public testing::ShellTest {
 protected:
  void TearDown() override {
    // As a member of this class, the root would otherwise live until the destructor, which runs
    // after the base class's TearDown.
    root.reset();
    ShellTest::TearDown();
  }
  void start(bool guest = false) {
    // Rewritten on every start, so settings never carry over, while the keybindings and history
    // files beside it do. The unnamed stream closes at the end of the statement, so the bytes are
    // written out before the store loads them.
    std::ofstream(dir / "settings.json") << "{}";
    application.emplace(platform);
    auto path = dir / "settings.json";
    shell = AppShell::install(*application,
                              guest ? app::settings_store::SettingsStore::load_read_only(path)
                                    : app::settings_store::SettingsStore::load_with_path(path),
                              groups);
    root.emplace(open());
    platform.run_until_idle();
  }
  // A fresh application over the same profile folder.
  void restart(bool guest = false) {
    // Taken down in the reverse of the order start() builds them. Otherwise emplacing the new
    // application would destroy the old one while its shell and root still exist.
    root.reset();
    shell.reset();
    application.reset();
    start(guest);
  }
  UiRoot& r() { return root->get(); }
  void press(std::string_view key) {
    platform_window(r()).simulate_keystroke(key);
    platform.run_until_idle();
  }
  std::string last_run() {
    // The newest command is at the front. An empty history gives a marker instead of reading the
    // front of an empty list.
    const auto& entries = shell->get().command_history->entries();
    return entries.empty() ? std::string("<none>") : entries.front().command;
  }
  // Runs the interface thread until `done`; the deadline only guards a hang.
  bool until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The condition is tested before the deadline, so one that already holds returns true without
    // running the loop at all.
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      platform.run_until_idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // start() reads this when it installs the shell, so a change made afterwards has no effect until
  // a restart.
  std::array<CommandGroup, 10> groups = groups_with({{1, tab_group}});
  std::optional<toolkit::Entity<UiRoot>> root;
};

// The other tests replace groups by position, tab at 1 and find at 5, so a changed order would
// make them replace the wrong ones.
TEST(CommandGroups, TheTenGroupsInTheirOrder) {
  std::vector<std::string_view> sentences;
  for (const CommandGroup& g : command_groups()) sentences.push_back(g.sentence);
  EXPECT_THAT(sentences,
              ::testing::ElementsAre("settings commands should register", "tab commands should register",
                                     "editor commands should register", "session commands should register",
                                     "view mode commands should register", "find commands should register",
                                     "selection commands should register", "workbench commands should register",
                                     "terminal commands should register", "repository commands should register"));
}

TEST_F(ShellCommands, AGroupThatFailsToRegisterStopsTheProgramWithItsSentence) {
  // The threadsafe style runs the test binary again for the dying child instead of only forking,
  // so the child does not inherit a process whose other threads are gone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Slot 1 registers and slot 5 fails, so the message has to carry the sentence of the group that
  // failed and not of the first one.
  groups = groups_with({{1, tab_group}, {5, twice}});
  // start() runs only in the child process. Here the root stays empty, and resetting it in
  // TearDown does nothing. The brackets are escaped because the text is matched as a regular
  // expression.
  EXPECT_DEATH(start(), "invariant: find commands should register: DuplicateCommandId\\(\"find.open\"\\)");
}

TEST_F(ShellCommands, AnUnboundCommandStaysUnboundAfterARestart) {
  start();
  press("ctrl-t");
  ASSERT_EQ(last_run(), "tab.new");
  (*r().key_bindings)["tab.new"] = {};
  r().persist_keybinding_overrides();
  auto bytes = base::state_file::read_bytes(dir / "keybindings.json");
  ASSERT_TRUE(bytes);
  // An empty list has to be written out: leaving the command out of the file would bring its
  // default ctrl-t back on the next start.
  EXPECT_THAT(*bytes, HasSubstr("\"command\": \"tab.new\",\n      \"bindings\": []"));

  restart();
  // at() throws if loading dropped the entry, so this tells an override with no keys from no
  // override.
  EXPECT_EQ(shell->get().key_bindings->at("tab.new"), std::vector<KeyBinding>{});
  EXPECT_EQ(shell->get().commands->effective_bindings("tab.new", shell->get().key_bindings.get()),
            std::vector<KeyBinding>{});
  EXPECT_EQ(r().resolve_command_for_keystroke(*toolkit::Keystroke::parse("ctrl-t")), std::nullopt);
  const auto ran = shell->get().command_history->entries().size();
  press("ctrl-t");
  EXPECT_EQ(shell->get().command_history->entries().size(), ran);
  press("ctrl-w");
  EXPECT_EQ(last_run(), "tab.close") << "the other defaults still hold";
}

TEST_F(ShellCommands, TheHistoryFileIsWrittenAtMostOnceASecondAndTheNewestBytesWin) {
  start();
  // Shared and captured by value because the writer stays in the store, which outlives this test's
  // body. Atomic, so it can be counted on one thread and read on another.
  auto writes = std::make_shared<std::atomic<int>>(0);
  shell->get().command_history->set_writer([writes](const fs::path& p, std::string_view bytes) {
    // Counted before the bytes are written, so a raised count does not yet mean a finished file.
    // That is why the second write is awaited below through the file's content.
    ++*writes;
    return base::state_file::write_bytes_atomically(p, bytes);
  });
  const auto use_count = [&]() -> std::optional<uint32_t> {
    // A separate store loaded from the folder, so this sees what is on disk and not the running
    // shell's memory.
    CommandHistoryStore on_disk = CommandHistoryStore::load_with_limit(dir / "settings.json", 100);
    if (on_disk.entries().empty()) return std::nullopt;
    return on_disk.entries().front().use_count;
  };
  // Repeated runs of one command share one entry: 50 runs leave a single tab.new with a use count
  // of 50. The first write goes out at once and the later changes wait together for the second.
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(r().execute_command(ActionTriggerSource::Palette, "tab.new").done());
  EXPECT_EQ(shell->get().command_history->entries().front().use_count, 50u) << "memory is right at once";
  ASSERT_TRUE(until([&] { return *writes == 1; }));
  // The first write's answer comes back; the next waits for its second.
  for (int i = 0; i < 20; ++i) {
    // Twenty rounds of 5 ms give an early second write about 100 ms to show itself.
    platform.run_until_idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(*writes, 1);
  // Moves the platform's clock past the gap instead of waiting for it; the one write now due must
  // hold all 50 runs.
  platform.advance_clock(CommandHistoryStore::kWriteGap);
  ASSERT_TRUE(until([&] { return use_count() == 50u; }));
  EXPECT_EQ(*writes, 2);
  // Within the second after it, a command waits for its write; the quit
  // path writes it at once.
  EXPECT_TRUE(r().execute_command(ActionTriggerSource::Palette, "tab.close").done());
  for (int i = 0; i < 20; ++i) {
    platform.run_until_idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(*writes, 2);
  application->quit();
  // Checked with no waiting, so the write has to be over when quit() returns.
  EXPECT_EQ(*writes, 3);
  EXPECT_EQ(use_count(), 1u) << "tab.close, the newest, first";
}

TEST_F(ShellCommands, AFailedHistoryWriteIsDroppedAndTheNextOneWritesEverything) {
  start();
  auto fail = std::make_shared<std::atomic<bool>>(true);
  auto writes = std::make_shared<std::atomic<int>>(0);
  shell->get().command_history->set_writer([fail, writes](const fs::path& p, std::string_view bytes) {
    ++*writes;
    // Fails without touching the disk, so the missing file below shows that the error did not lose
    // the entry in memory.
    if (*fail) return base::IoResult<void>(base::io_error(base::IoErrorKind::PermissionDenied, "no room"));
    return base::state_file::write_bytes_atomically(p, bytes);
  });
  press("ctrl-t");
  ASSERT_TRUE(until([&] { return *writes == 1; }));
  EXPECT_EQ(last_run(), "tab.new");
  EXPECT_FALSE(fs::exists(dir / "command_history.json"));
  *fail = false;
  platform.advance_clock(CommandHistoryStore::kWriteGap);
  press("ctrl-w");
  ASSERT_TRUE(until([&] { return fs::exists(dir / "command_history.json"); }));
  CommandHistoryStore on_disk = CommandHistoryStore::load_with_limit(dir / "settings.json", 100);
  // Both entries are there: tab.new, whose own write failed, and tab.close, whose write carried
  // the whole history.
  EXPECT_EQ(on_disk.entries().size(), 2u);
}

TEST_F(ShellCommands, AGuestReadsBothFilesAndWritesNeither) {
  // What an earlier run left.
  start();
  (*r().key_bindings)["tab.close"] = {chord("ctrl+q", BindingOs::Linux)};
  r().persist_keybinding_overrides();
  press("ctrl-t");
  // The history is written some time after the key press, so the file is awaited before its bytes
  // are taken for comparison.
  ASSERT_TRUE(until([&] { return fs::exists(dir / "command_history.json"); }));
  const auto keys = base::state_file::read_bytes(dir / "keybindings.json");
  const auto history = base::state_file::read_bytes(dir / "command_history.json");
  // Without this, two failed reads could compare equal at the end and prove nothing.
  ASSERT_TRUE(keys && history);

  restart(/*guest=*/true);
  EXPECT_EQ(shell->get().key_bindings->count("tab.close"), 1u);
  EXPECT_EQ(last_run(), "tab.new");
  press("ctrl-q");
  // Shows two things at once: the guest uses the stored ctrl+q override, and it still records what
  // ran in its own memory.
  EXPECT_EQ(last_run(), "tab.close");
  (*r().key_bindings)["tab.new"] = {};
  r().persist_keybinding_overrides();
  // Ten gaps make any delayed write due, and quitting is the other moment that writes; neither may
  // change the files.
  platform.advance_clock(10 * CommandHistoryStore::kWriteGap);
  application->quit();
  platform.run_until_idle();
  EXPECT_EQ(base::state_file::read_bytes(dir / "keybindings.json"), keys);
  EXPECT_EQ(base::state_file::read_bytes(dir / "command_history.json"), history);

  // A guest's first run leaves no file at all.
  fs::remove(dir / "keybindings.json");
  fs::remove(dir / "command_history.json");
  restart(/*guest=*/true);
  // A command run and a changed binding would each write a file in an ordinary profile, so both
  // are tried here.
  press("ctrl-t");
  (*r().key_bindings)["tab.new"] = {};
  r().persist_keybinding_overrides();
  application->quit();
  platform.run_until_idle();
  EXPECT_FALSE(fs::exists(dir / "keybindings.json"));
  EXPECT_FALSE(fs::exists(dir / "command_history.json"));
}

}  // namespace
}  // namespace quibra::ui
