// File-manager and launcher entries on real home folders: their bytes, the
// shell running the Nautilus script, Thunar's shared file, status, install
// and removal.
#include "app/file_manager.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/vfs/test_temp_dir.h"

// The tests write entries into temporary folders and check them from two sides: as literal bytes
// on disk, and through the module's own readers. Free tests cover single entries and text helpers,
// ThunarFile covers edits of uca.xml, and Entries drives plan_in, install_in, status_in and
// uninstall_in. Those four calls get a hand-built IntegrationEnv, so detection of the real user's
// folders plays no part. Expected results are whole structs compared by value, so the order of
// file lists counts too. The declaration here gives child processes the test's own environment.
extern char** environ;

namespace quibra::app::file_manager {
namespace {

using core::testing::slurp;
using core::testing::TempDir;
using linux::Manager;
using S = FileManagerStatus;

// A program path with every character the three quotings must get right.
const fs::path kOddProgram = "/opt/it's \"a\" $b \\c `d` &<e>/quibc";

// Looks the program up in PATH, waits for it and returns its exit code. A failed spawn or a child
// ended by a signal gives -1, so comparing with 0 covers these cases too.
int run_program(std::vector<std::string> args) {
  std::vector<char*> argv;
  // argv borrows the buffers of args, which is taken by value for this reason. The strings must
  // stay unchanged until the spawn has returned.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// lstat reports on a link itself, not on its target. The mask drops the file type bits and keeps
// the permission, setuid, setgid and sticky bits. For a missing file the zeroed struct gives mode
// 0.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(FileManagerEntries, GoldenFilesReadBackUnchanged) {
  TempDir d;
  const Folders folders{d / "data", d / "config"};
  const std::pair<Manager, std::string> cases[] = {
      {Manager::Nautilus, R"x(#!/bin/sh
# quibra file manager item
exec '/opt/it'\''s "a" $b \c `d` &<e>/quibc' --pick -- "$@"
)x"},
      {Manager::Nemo, R"x([Nemo Action]
# quibra file manager item
Name=Quibra
Comment=Compare the selection in Quibra
Exec='/opt/it'\''s "a" $b \c `d` &<e>/quibc' --pick -- %F
Selection=notnone
Extensions=any;
Quote=double
)x"},
      {Manager::Thunar, R"x(<?xml encoding="UTF-8" version="1.0"?>
<actions>
<action>
	<icon></icon>
	<name>Quibra</name>
	<submenu></submenu>
	<unique-id>quibra-pick</unique-id>
	<command>'/opt/it'\''s "a" $b \c `d` &amp;&lt;e&gt;/quibc' --pick -- %F</command>
	<description>quibra file manager item</description>
	<range></range>
	<patterns>*</patterns>
	<directories/>
	<audio-files/>
	<image-files/>
	<other-files/>
	<text-files/>
	<video-files/>
</action>
</actions>
)x"},
      {Manager::Dolphin, R"x([Desktop Entry]
# quibra file manager item
Type=Service
X-KDE-ServiceTypes=KonqPopupMenu/Plugin
MimeType=all/allfiles;inode/directory;
Actions=quibra;
X-KDE-Priority=TopLevel

[Desktop Action quibra]
Name=Quibra
Exec="/opt/it's \\"a\\" \\$b \\\\c \\`d\\` &<e>/quibc" --pick -- %F
)x"},
      {Manager::Launcher, R"x([Desktop Entry]
# quibra file manager item
Type=Application
Name=Quibra
Comment=Compare folders and files side by side
Exec="/opt/it's \\"a\\" \\$b \\\\c \\`d\\` &<e>/quibc" %F
Terminal=false
Categories=Development;Utility;
MimeType=inode/directory;
)x"},
  };
  for (const auto& [manager, golden] : cases) {
    // No folder is made beforehand, so write must also create the missing parents of the entry.
    const fs::path path = linux::file(manager, folders);
    ASSERT_TRUE(linux::write(path, kOddProgram)) << path;
    EXPECT_EQ(slurp(path), golden) << path;
    EXPECT_EQ(linux::read_launcher(path), (linux::Launcher{linux::Launcher::Runs{kOddProgram}})) << path;
    // The manager follows from the file name alone, which is why the Dolphin and launcher entries
    // need different names although both end in .desktop.
    EXPECT_EQ(linux::of_file(path), manager);
    // The Nautilus script and both .desktop entries must be executable; the Nemo action and
    // Thunar's XML are plain data files.
    EXPECT_EQ(mode_of(path), manager == Manager::Nemo || manager == Manager::Thunar ? 0644u : 0755u) << path;
  }
  // Needs desktop-file-validate in PATH; without it the result is not 0 and the test fails.
  EXPECT_EQ(run_program({"desktop-file-validate", linux::file(Manager::Launcher, folders).string()}), 0);
  // An unknown file name leaves write without a format to choose, so it answers with Failed and
  // the path in the text.
  EXPECT_EQ(linux::write(d / "notes.txt", kOddProgram),
            (Result<void>(std::unexpected(InstallError{InstallError::Failed{(d / "notes.txt").native() +
                                                                             " is not a file manager item"}}))));
}

TEST(FileManagerEntries, UnreadableCommandsAreOursWithoutAProgram) {
  TempDir d;
  // Each text carries our mark, yet its command can't be turned back into a path: a bare word
  // instead of a quoted one, a quote left open at the line's end, or a backslash with nothing
  // after it. In the Nemo case the second Exec line must neither close the open quote nor serve as
  // a substitute. The Thunar action has no description, so its unique-id is enough to make it
  // ours.
  const std::pair<const char*, std::string> cases[] = {
      {"nautilus/scripts/Quibra", "#!/bin/sh\n# quibra file manager item\nexec quibc --pick \"$@\"\n"},
      {"nemo/actions/quibra.nemo_action", "# quibra file manager item\nExec='/a/quibc --pick\nExec='x'\n"},
      {"kio/servicemenus/quibra.desktop", "# quibra file manager item\nExec=\"/a/quibc\\\n"},
      {"kio/servicemenus/quibra.desktop", "# quibra file manager item\nExec=/a/quibc --pick %F\n"},
      {"Thunar/uca.xml", "<actions><action><unique-id>quibra-pick</unique-id><command>quibc</command></action>"},
  };
  for (const auto& [rel, text] : cases)
    EXPECT_EQ(linux::read_launcher(d.write(rel, text)), linux::Launcher{linux::Launcher::Unreadable{}}) << text;
  // Here the command is well quoted but the marker line is absent, and the marker decides
  // ownership before the command matters. A missing file gives the same answer.
  EXPECT_EQ(linux::read_launcher(d.write("nautilus/scripts/Quibra", "#!/bin/sh\nexec '/a/quibc'\n")),
            linux::Launcher{linux::Launcher::NotOurs{}});
  EXPECT_EQ(linux::read_launcher(d / "missing/quibra.desktop"), linux::Launcher{linux::Launcher::NotOurs{}});
}

TEST(FileManagerEntries, NautilusScriptHandsEveryNameOverUnchanged) {
  TempDir d;
  const fs::path record = d / "args";
  const fs::path fake = d.write("bin/it's quibc",
                                "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + record.string() + "'\n");
  ::chmod(fake.c_str(), 0755);
  const fs::path script = d / "data/nautilus/scripts/Quibra";
  ASSERT_TRUE(linux::write(script, fake));
  // "-x" and "--pick" would be taken for options without the "--" in the script. The last name
  // would change if the shell expanded it again, and the \xFF\xFE name is not valid UTF-8.
  const std::vector<std::string> names = {"a b", "it's", "say \"hi\"", "-x", "--pick", "\xFF\xFE raw", "$HOME `id`"};
  std::vector<std::string> argv = {"sh", script.string()};
  argv.insert(argv.end(), names.begin(), names.end());
  ASSERT_EQ(run_program(argv), 0);
  // The NULs are added as characters, because a string literal "\0" would be read as empty and add
  // nothing.
  std::string want = std::string("--pick") + '\0' + "--" + '\0';
  for (const auto& n : names) want += n + '\0';
  EXPECT_EQ(slurp(record), want);
}

class ThunarFile : public ::testing::Test {
 protected:
  TempDir d;
  fs::path path = d / "config/Thunar/uca.xml";
  const fs::path program = "/usr/local/bin/quibc";
  // Returns our action exactly as write produces it now, including the line feed after it, cut
  // from a new file in a folder of its own. Tests can then check the text around the action
  // without repeating its content, which the golden test fixes. Without a span the result is
  // empty.
  std::string block() {
    TempDir t;
    const fs::path fresh = t / "uca.xml";
    EXPECT_TRUE(linux::write(fresh, program));
    const std::string text = slurp(fresh);
    const auto span = thunar_action_span(text);
    return span ? text.substr(span->begin, span->end - span->begin) : "";
  }
};

TEST_F(ThunarFile, OtherActionsAndBytesStay) {
  const std::string mine = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action>\n\t<name>Mine</name>\n"
                           "\t<unique-id>1-2</unique-id>\n</action>\n";
  // An older action of ours, with another command and fewer elements, placed between two foreign
  // ones. It is found by its unique-id, so its outdated content does not matter.
  const std::string old_ours =
      "<action>\n\t<unique-id>quibra-pick</unique-id>\n\t<command>'/old/quibc' --pick %F</command>\n"
      "\t<description>quibra file manager item</description>\n</action>\n";
  const std::string tail = "<action><name>Last</name></action>\n  </actions>\n";
  d.write("config/Thunar/uca.xml", mine + old_ours + tail);
  ::chmod(path.c_str(), 0600);
  ASSERT_TRUE(linux::write(path, program));
  // The old action is cut out where it stood and the new one goes directly before </actions>. The
  // two spaces that indented the closing tag therefore now precede our block.
  EXPECT_EQ(slurp(path), mine + "<action><name>Last</name></action>\n  " + block() + "</actions>\n");
  // An existing file keeps its mode; 0644 applies only to one created anew.
  EXPECT_EQ(mode_of(path), 0600u);

  EXPECT_EQ(linux::remove(path), Result<bool>(true));
  // Taking out the block with its line feed puts the two spaces back before </actions>, so the
  // result is the foreign text byte for byte.
  EXPECT_EQ(slurp(path), mine + tail);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(linux::remove(path), Result<bool>(false));
}

TEST_F(ThunarFile, EmptyListsGetAFreshDocumentDamagedOnesAreRefused) {
  const std::string fresh = "<?xml encoding=\"UTF-8\" version=\"1.0\"?>\n<actions>\n" + block() + "</actions>\n";
  // None of these holds an action worth keeping, so the whole text is replaced, including an
  // existing XML declaration. A self-closing <actions/> counts as an empty list, not as a damaged
  // one.
  for (const char* before : {"", "  \n", "<?xml version=\"1.0\"?>\n<actions/>\n", "<actions/>"}) {
    d.write("config/Thunar/uca.xml", before);
    ASSERT_TRUE(linux::write(path, program)) << before;
    EXPECT_EQ(slurp(path), fresh) << before;
  }
  fs::remove(path);
  ASSERT_TRUE(linux::write(path, program));
  EXPECT_EQ(slurp(path), fresh);

  // The list is opened but not closed, so there is no place to insert before. Rewriting the file
  // would lose the user's action, hence the refusal with the bytes unchanged.
  const std::string damaged = "<?xml version=\"1.0\"?>\n<actions>\n<action><name>Mine</name></action>\n";
  d.write("config/Thunar/uca.xml", damaged);
  EXPECT_EQ(linux::write(path, program),
            (Result<void>(std::unexpected(InstallError{
                InstallError::Failed{path.native() + " has no </actions> list, so it was left as it is"}}))));
  EXPECT_EQ(slurp(path), damaged);
  // The byte FF can't occur in UTF-8. Such a file is reported as Io, unlike the missing end tag,
  // which is Failed.
  d.write("config/Thunar/uca.xml", "<actions>\xFF</actions>");
  const auto not_text = linux::write(path, program);
  ASSERT_FALSE(not_text);
  EXPECT_TRUE(std::holds_alternative<InstallError::Io>(not_text.error().value));
}

// Holds a temporary home and two program files. Members are initialised in declaration order, so d
// must come first and env after the paths it copies. The home folder itself is not created: a test
// makes the folders that let a manager be found.
class Entries : public ::testing::Test {
 public:  // the status table's cases reach into the fixture
  TempDir d;
  fs::path home = d / "home";
  fs::path cli = executable("build/quibc");
  fs::path desktop = executable("build/quibc-desktop");
  IntegrationEnv env{cli, home, false, desktop, std::nullopt, std::nullopt};
  // Must equal what Folders::of gives for env without XDG values, since at() uses this copy while
  // the calls under test work from env.
  Folders folders{home / ".local/share", home / ".config"};

  fs::path executable(const std::string& rel) {
    fs::path p = d.write(rel, "#!/bin/sh\n");
    ::chmod(p.c_str(), 0755);
    return p;
  }
  fs::path at(Manager m) const { return linux::file(m, folders); }
};

TEST_F(Entries, OnlyXfceConfigMeansThunar) {
  // There is no Thunar folder here; the Xfce configuration alone has to be enough.
  d.mkdir("home/.config/xfce4");
  const auto made = plan_in(env);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->files, (std::vector<fs::path>{at(Manager::Thunar), at(Manager::Launcher)}));
  EXPECT_TRUE(made->conflicts.empty());
  EXPECT_EQ(status_in(env), (S{S::NotInstalled{made->files, cli, false}}));
  ASSERT_EQ(install_in(env, false), (Result<Installed>(Installed{made->files})));
  // The two kinds of entry run different programs: the manager's runs quibc, the launcher's the
  // desktop program.
  EXPECT_EQ(status_in(env), (S{S::UpToDate{{{at(Manager::Thunar), cli}, {at(Manager::Launcher), desktop}}, cli, false}}));
  // uca.xml is listed as removed because our action left it, even though the file remains.
  EXPECT_EQ(uninstall_in(env), (Result<Removed>(Removed{made->files})));
  EXPECT_TRUE(fs::exists(at(Manager::Thunar)));  // the shared file stays
  EXPECT_FALSE(fs::exists(at(Manager::Launcher)));
}

// Each case prepares the disk and env through setup; want runs only after that, so it can build
// its paths from the fixture's current state. An ASSERT inside a setup leaves just that lambda,
// and the status check still follows.
TEST_F(Entries, StatusTable) {
  using Setup = std::function<void(Entries&)>;
  struct Case {
    const char* what;
    Setup setup;
    std::function<S(Entries&)> want;
  };
  auto nautilus = [](Entries& e) { e.d.mkdir("home/.local/share/nautilus"); };
  const Case cases[] = {
      {"no manager", [](Entries&) {}, [](Entries&) { return S{S::Unavailable{UnavailableReason::NoFileManager}}; }},
      {"no program",
       [&](Entries& e) {
         nautilus(e);
         e.env.cli.reset();
       },
       [](Entries&) { return S{S::Unavailable{UnavailableReason::NoProgram}}; }},
      {"no home",
       [&](Entries& e) {
         nautilus(e);
         e.env.home.reset();
       },
       [](Entries&) { return S{S::Unavailable{UnavailableReason::NoHome}}; }},
      {"a Quibra script that is not ours",
       [&](Entries& e) {
         nautilus(e);
         e.d.write("home/.local/share/nautilus/scripts/Quibra", "#!/bin/sh\necho mine\n");
       },
       [](Entries& e) { return S{S::NotInstalled{{e.at(Manager::Nautilus), e.at(Manager::Launcher)}, e.cli, false}}; }},
      {"entries of another build",
       [&](Entries& e) {
         nautilus(e);
         ASSERT_TRUE(linux::write(e.at(Manager::Nautilus), "/other/quibc"));
       },
       [](Entries& e) {
         // The launcher was not written, and Stale lists only the entries that were found.
         return S{S::Stale{{{e.at(Manager::Nautilus), fs::path("/other/quibc")}}, e.cli, "/other/quibc", false}};
       }},
      {"a launcher of another desktop program",
       [&](Entries& e) {
         nautilus(e);
         ASSERT_TRUE(install_in(e.env, false));
         ASSERT_TRUE(linux::write(e.at(Manager::Launcher), "/other/quibc-desktop"));
       },
       [](Entries& e) {
         // The launcher is compared with env.desktop, so one differing launcher makes the status
         // Stale although the Nautilus entry is right.
         return S{S::Stale{{{e.at(Manager::Nautilus), e.cli}, {e.at(Manager::Launcher), fs::path("/other/quibc-desktop")}},
                           e.cli, "/other/quibc-desktop", false}};
       }},
      {"an unreadable command",
       [&](Entries& e) {
         nautilus(e);
         e.d.write("home/.local/share/nautilus/scripts/Quibra", "#!/bin/sh\n# quibra file manager item\nexec quibc\n");
       },
       [](Entries& e) { return S{S::Stale{{{e.at(Manager::Nautilus), std::nullopt}}, e.cli, "", false}}; }},
      {"this build's quibc deleted",
       [&](Entries& e) {
         nautilus(e);
         ASSERT_TRUE(install_in(e.env, false));
         fs::remove(e.cli);
       },
       [](Entries& e) {
         // The entries name the right programs, but quibc no longer exists, so it is itself
         // reported as the differing program.
         return S{S::Stale{{{e.at(Manager::Nautilus), e.cli}, {e.at(Manager::Launcher), e.desktop}}, e.cli, e.cli, false}};
       }},
      {"installed",
       [&](Entries& e) {
         nautilus(e);
         ASSERT_TRUE(install_in(e.env, false));
       },
       [](Entries& e) {
         return S{S::UpToDate{{{e.at(Manager::Nautilus), e.cli}, {e.at(Manager::Launcher), e.desktop}}, e.cli, false}};
       }},
  };
  for (const Case& c : cases) {
    Entries& e = *this;
    // Cases share one fixture, so the home folder, env and a deleted quibc are restored before
    // each setup. Otherwise a reset cli or home would carry over into the next case.
    fs::remove_all(home);
    e.env = IntegrationEnv{cli, home, false, desktop, std::nullopt, std::nullopt};
    if (!fs::exists(cli)) cli = executable("build/quibc");
    c.setup(e);
    EXPECT_EQ(status_in(env), c.want(e)) << c.what;
  }
}

TEST_F(Entries, WhatIsNotOursIsLeftOrReplacedOnlyWhenAsked) {
  d.mkdir("home/.config/nautilus");
  const fs::path script = d.write("home/.local/share/nautilus/scripts/Quibra", "#!/bin/sh\necho mine\n");
  // Finding nothing of ours is a success with an empty list, not an error.
  EXPECT_EQ(uninstall_in(env), (Result<Removed>(Removed{})));
  EXPECT_EQ(slurp(script), "#!/bin/sh\necho mine\n");
  const auto made = plan_in(env);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->conflicts, (std::vector<fs::path>{script}));
  EXPECT_EQ(install_in(env, false), (Result<Installed>(std::unexpected(InstallError{
                                        InstallError::Failed{script.native() + " already exists and is not a Quibra item"}}))));
  EXPECT_EQ(slurp(script), "#!/bin/sh\necho mine\n");
  ASSERT_TRUE(install_in(env, true));
  EXPECT_EQ(linux::read_launcher(script), (linux::Launcher{linux::Launcher::Runs{cli}}));
}

TEST_F(Entries, NoManagerRemovesNothing) {
  // Only the launcher's entry can outlive every file manager's folder.
  ASSERT_TRUE(linux::write(at(Manager::Launcher), desktop));
  // Without a file manager, planning is an error while removal succeeds with an empty list and
  // leaves the launcher. A missing home, checked below, is an error for removal as well.
  EXPECT_EQ(plan_in(env), (Result<InstallPlan>(std::unexpected(InstallError{InstallError::NoFileManager{}}))));
  EXPECT_EQ(uninstall_in(env), (Result<Removed>(Removed{})));
  EXPECT_TRUE(fs::exists(at(Manager::Launcher)));
  env.home.reset();
  EXPECT_EQ(uninstall_in(env), (Result<Removed>(std::unexpected(InstallError{InstallError::NoHome{}}))));
}

TEST_F(Entries, XdgFoldersWhenAbsolute) {
  const fs::path data = d / "xdg data";
  const fs::path config = d / "xdg config";
  for (const char* m : {"nautilus", "nemo", "kio"}) fs::create_directories(data / m);
  fs::create_directories(config / "Thunar");
  env.xdg_data = data.string();
  env.xdg_config = config.string();
  const auto done = install_in(env, false);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->files, (std::vector<fs::path>{data / "nautilus/scripts/Quibra", data / "nemo/actions/quibra.nemo_action",
                                                config / "Thunar/uca.xml", data / "kio/servicemenus/quibra.desktop",
                                                data / "applications/quibra-app.desktop"}));
  for (const fs::path& p : done->files) EXPECT_TRUE(fs::is_regular_file(p)) << p;
  // With both XDG folders absolute, nothing may be created under the home folder.
  EXPECT_FALSE(fs::exists(home));

  // Relative values are ignored, as the file managers ignore them.
  const Folders relative = Folders::of(home, "xdg data", "config");
  EXPECT_EQ(relative.data, home / ".local/share");
  EXPECT_EQ(relative.config, home / ".config");
  // The absolute folders still hold all four managers, but env now points to relative ones. The
  // lookup falls back to the home folder, where there are none.
  env.xdg_data = "xdg data";
  env.xdg_config = "config";
  EXPECT_EQ(plan_in(env), (Result<InstallPlan>(std::unexpected(InstallError{InstallError::NoFileManager{}}))));
}

TEST_F(Entries, APlantedLinkIsReplacedNotFollowed) {
  d.mkdir("home/.config/nemo");
  const fs::path target = d.write("elsewhere/notes", "keep me\n");
  fs::create_directories(at(Manager::Nemo).parent_path());
  fs::create_symlink(target, at(Manager::Nemo));
  const auto made = plan_in(env);
  ASSERT_TRUE(made);
  // The link leads to a text without our marker, so its path counts as taken by a foreign file.
  EXPECT_EQ(made->conflicts, (std::vector<fs::path>{at(Manager::Nemo)}));
  ASSERT_TRUE(install_in(env, true));
  EXPECT_FALSE(fs::is_symlink(at(Manager::Nemo)));
  EXPECT_EQ(linux::read_launcher(at(Manager::Nemo)), (linux::Launcher{linux::Launcher::Runs{cli}}));
  // The entry takes over the link's name; writing through the link would have overwritten this
  // file.
  EXPECT_EQ(slurp(target), "keep me\n");
  // No temporary is left beside the entries.
  for (const auto& entry : fs::directory_iterator(at(Manager::Nemo).parent_path()))
    EXPECT_EQ(entry.path().filename().native().find(".quibra-"), std::string::npos) << entry.path();
}

TEST(FileManagerText, ErrorTextsAndQuotings) {
  const std::pair<InstallError, std::string> errors[] = {
      {{InstallError::NoProgram{}}, "no quibc executable beside this build"},
      {{InstallError::NoHome{}}, "no home directory to install into"},
      {{InstallError::NoFileManager{}}, "no supported file manager was found (Nautilus, Nemo, Thunar, Dolphin)"},
      {{InstallError::Io{"/h/x", base::IoError{base::IoErrorKind::PermissionDenied, "permission denied"}}},
       "/h/x: permission denied"},
      {{InstallError::Failed{"as it is"}}, "as it is"},
  };
  for (const auto& [e, text] : errors) EXPECT_EQ(e.text(), text);
  EXPECT_EQ(thunar_without_action("a<action>x</action>b"), "a<action>x</action>b");
  // The cut must start at the <action> nearest before our id, not at the first one in the text,
  // and takes the line feed after </action> with it. So z directly follows the first action's
  // line.
  EXPECT_EQ(thunar_without_action("<action>1</action>\n<action>\n<unique-id>quibra-pick</unique-id>\n</action>\nz"),
            "<action>1</action>\nz");
  // The whole file name has to match; starting with "Quibra" is not enough.
  EXPECT_EQ(linux::of_file("/x/Quibra2"), std::nullopt);
}

}  // namespace
}  // namespace quibra::app::file_manager
