/*
 * Turns the command line into one Invocation value: help, version, uninstall, a print job, a
 * launch of the app with a target, or a usage error carrying its message. parse works in two
 * stages. A loop over the arguments only records flags, values and paths, then a chain of checks
 * after it decides which combinations are allowed, so the order in which options are typed rarely
 * matters. Values that follow an option are taken by take_text, which moves the loop's index past
 * them. Errors are returned as values, and nothing here prints or exits.
 */
#include "cli/args.h"

#include <charconv>
#include <unistd.h>

#include <fmt/format.h>

#include "base/path.h"
#include "base/utf8.h"

namespace quibra::cli {

// Written by hand, not built from kOptions: an option added to or removed from that table has to
// be changed here too.
const std::string_view kUsage =
    "usage:\n"
    "  quibc [--wait] [<left> <right>]           compare in the desktop app\n"
    "  quibc --repo <path> [--select <ref>]      the Repository tab for that work tree\n"
    "  quibc --pick [<path>...]                  hand the paths to the pick panel\n"
    "  quibc --print [options] <left> <right>    print the paired tree instead\n"
    "  quibc --print --all-moves <left> <right>  \u2026 checking every file for moves,\n"
    "                                            whatever the read budget\n"
    "\n"
    "options:\n"
    "  --uninstall-cli-tools    remove the quibc link this application\n"
    "                           installed, and exit\n"
    "  --wait                   wait until the comparison is closed (needs two paths)\n"
    "  --new-window             open in a new window of the running application\n"
    "  --repo <path>            open the Repository tab for the work tree the path is in\n"
    "  --select <ref>           with --repo: select that branch, tag or revision\n"
    "  --pick                   every path is a pick for the pick panel of the\n"
    "                           running application (a file manager's selection)\n"
    "  --print                  write the paired tree to stdout and exit\n"
    "  -h, --help               show this message\n"
    "  -V, --version            show the version\n"
    "\n"
    "filter options (--print only; the app has a Filters toolbar panel):\n"
    "  --include <glob>         include only matching files (repeatable)\n"
    "  --exclude <glob>         exclude matching files (repeatable; wins over include)\n"
    "  --exclude-folder <glob>  never descend into matching folders (repeatable)\n"
    "  --include-regex <re>     include only files whose relative path matches (repeatable)\n"
    "  --exclude-regex <re>     exclude files whose relative path matches (repeatable)\n"
    "  --max-depth <n>          limit entries to depth n (root children are 1)\n"
    "  --ignore-hidden          exclude hidden files and folders\n"
    "  --ignore-vcs             honor .gitignore / .ignore files\n"
    "  --follow, -L             follow symbolic links (otherwise a link is a row compared by\n"
    "                           its target path, marked @ by --print)\n"
    "  --case-insensitive       match globs and regexes case-insensitively\n"
    "\n"
    "exit codes:\n"
    "  0  launched, or --print completed\n"
    "  1  --wait: the comparison closed with differences\n"
    "  2  usage error\n"
    "  3  runtime failure (missing path, desktop binary not found, scan error)";

// The stem drops the folder and the last extension, so "/usr/bin/quibc" gives "quibc" and
// "quibc-1.2" gives "quibc-1". An empty or non-UTF-8 stem falls back to the fixed name, so the
// result is always valid UTF-8.
std::string program_name(std::string_view argv0) {
  std::string stem = std::filesystem::path(argv0).stem().native();
  if (stem.empty() || !base::is_valid_utf8(stem)) return "quibc";
  return stem;
}

// The error_code overload keeps a failed lookup, such as a working folder that has been deleted,
// from throwing. The caller then gets the relative path ".", so the result is not always absolute.
std::filesystem::path current_folder() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec || cwd.empty()) return ".";
  return cwd;
}

namespace args {
namespace {

using Error = Invocation::UsageError;

Invocation usage(std::string message) { return Invocation{Error{std::move(message)}}; }

// Accepts plain decimal digits with at most one leading plus, which from_chars itself would
// refuse: "+5" gives 5, while "", "+", "++5", "-1" and "5x" give nullopt. A number too large for
// 64 bits also gives nullopt, through ec.
std::optional<uint64_t> parse_depth(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The order matters: is_filter_option tests the range from Include to CaseInsensitive, so a new
// filter option belongs between those two and any other option outside them.
enum class Opt {
  Help, Version, Uninstall, Wait, NewWindow, Pick, Print, AllMoves, Repo, Select, Include, Exclude,
  ExcludeFolder, IncludeRegex, ExcludeRegex, MaxDepth, IgnoreHidden, IgnoreVcs, Follow, CaseInsensitive, EndOfOptions,
};

struct OptName {
  std::string_view name;
  Opt opt;
};

// Names are matched whole, so a value must be a separate argument: "--include=*.c" is not found
// here and ends as an unknown option.
constexpr OptName kOptions[] = {
    {"-h", Opt::Help},
    {"--help", Opt::Help},
    {"-V", Opt::Version},
    {"--version", Opt::Version},
    {"--uninstall-cli-tools", Opt::Uninstall},
    {"--wait", Opt::Wait},
    {"--new-window", Opt::NewWindow},
    {"--pick", Opt::Pick},
    {"--print", Opt::Print},
    {"--all-moves", Opt::AllMoves},
    {"--repo", Opt::Repo},
    {"--select", Opt::Select},
    {"--include", Opt::Include},
    {"--exclude", Opt::Exclude},
    {"--exclude-folder", Opt::ExcludeFolder},
    {"--include-regex", Opt::IncludeRegex},
    {"--exclude-regex", Opt::ExcludeRegex},
    {"--max-depth", Opt::MaxDepth},
    {"--ignore-hidden", Opt::IgnoreHidden},
    {"--ignore-vcs", Opt::IgnoreVcs},
    {"--follow", Opt::Follow},
    {"-L", Opt::Follow},
    {"--case-insensitive", Opt::CaseInsensitive},
    {"--", Opt::EndOfOptions},
};

std::optional<Opt> lookup(std::string_view arg) {
  for (const auto& o : kOptions)
    if (o.name == arg) return o.opt;
  return std::nullopt;
}

bool is_filter_option(Opt o) { return o >= Opt::Include && o <= Opt::CaseInsensitive; }

}  // namespace

// On success i is left on the value, and the caller's own ++i then steps past it. The value is
// taken whatever it looks like: in "--include --print" the glob is "--print" and printing is not
// switched on.
std::expected<std::string, Error> take_text(std::span<const std::string> args, size_t& i, std::string_view option) {
  if (i + 1 >= args.size()) return std::unexpected(Error{fmt::format("{} needs a value", option)});
  const std::string& value = args[++i];
  if (!base::is_valid_utf8(value)) return std::unexpected(Error{fmt::format("{}: value is not valid UTF-8", option)});
  return value;
}

Invocation parse(std::span<const std::string> args, const std::filesystem::path& cwd) {
  bool wait = false, new_window = false, pick = false, print = false, all_moves = false;
  std::optional<std::string> repo, select;
  // The first filter option as the user spelled it, for example "-L" and not "--follow", kept for
  // the error message after the loop.
  std::optional<std::string> first_filter;
  core::filter::FileFilterConfig filter;
  std::vector<std::filesystem::path> positionals;
  bool only_positionals = false;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument and a lone "-" count as paths. So does an argument that is not UTF-8,
    // since a Linux file name may hold such bytes; this also keeps them out of the messages
    // formatted below.
    if (only_positionals || arg.size() < 2 || !base::is_valid_utf8(arg)) {
      positionals.emplace_back(arg);
      continue;
    }
    std::optional<Opt> opt = lookup(arg);
    if (!opt) {
      // Only a double dash makes an unknown name an error; something like "-x" is taken as a path.
      if (arg.starts_with("--")) return usage(fmt::format("unknown option {}", arg));
      positionals.emplace_back(arg);
      continue;
    }
    if (is_filter_option(*opt) && !first_filter) first_filter = arg;

    // Both helpers return nullopt on success and a finished usage error otherwise. They move i,
    // but arg stays bound to the option's own element, so messages still name the option.
    auto append_to = [&](std::vector<std::string>& list) -> std::optional<Invocation> {
      auto value = take_text(args, i, arg);
      if (!value) return Invocation{value.error()};
      list.push_back(std::move(*value));
      return std::nullopt;
    };
    // A repeated option replaces the earlier value: "--repo a --repo b" keeps b.
    auto set_text = [&](std::optional<std::string>& slot) -> std::optional<Invocation> {
      auto value = take_text(args, i, arg);
      if (!value) return Invocation{value.error()};
      slot = std::move(*value);
      return std::nullopt;
    };
    std::optional<Invocation> failed;
    switch (*opt) {
      // These three return at once, so whatever follows them is not examined, but an error earlier
      // on the line wins.
      case Opt::Help: return Invocation{Invocation::Help{}};
      case Opt::Version: return Invocation{Invocation::Version{}};
      case Opt::Uninstall: return Invocation{Invocation::UninstallCliTools{}};
      case Opt::Wait: wait = true; break;
      case Opt::NewWindow: new_window = true; break;
      case Opt::Pick: pick = true; break;
      case Opt::Print: print = true; break;
      case Opt::AllMoves: all_moves = true; break;
      case Opt::Repo: failed = set_text(repo); break;
      case Opt::Select: failed = set_text(select); break;
      case Opt::Include: failed = append_to(filter.include); break;
      case Opt::Exclude: failed = append_to(filter.exclude); break;
      case Opt::ExcludeFolder: failed = append_to(filter.exclude_folders); break;
      case Opt::IncludeRegex: failed = append_to(filter.include_regex); break;
      case Opt::ExcludeRegex: failed = append_to(filter.exclude_regex); break;
      case Opt::MaxDepth: {
        auto value = take_text(args, i, arg);
        if (!value) return Invocation{value.error()};
        auto depth = parse_depth(*value);
        if (!depth) return usage(fmt::format("--max-depth: not a number: {}", *value));
        filter.max_depth = *depth;
        break;
      }
      case Opt::IgnoreHidden: filter.ignore_hidden = true; break;
      case Opt::IgnoreVcs: filter.ignore_vcs = true; break;
      case Opt::Follow: filter.follow_links = true; break;
      case Opt::CaseInsensitive: filter.case_insensitive = true; break;
      case Opt::EndOfOptions: only_positionals = true; break;
    }
    if (failed) return std::move(*failed);
  }

  // Resolves against the cwd passed in. Only the launches of the app use it; --print hands its
  // paths on as typed.
  auto absolute_all = [&] {
    std::vector<std::filesystem::path> out;
    out.reserve(positionals.size());
    for (const auto& p : positionals) out.push_back(base::absolutize(cwd, p));
    return out;
  };

  // Tested before the other modes, so its messages win when several are mixed. No paths at all is
  // accepted and gives an empty pick.
  if (pick) {
    if (print) return usage("--pick cannot be combined with --print");
    if (wait) return usage("--pick cannot be combined with --wait \u2014 a pick opens no session");
    if (new_window) return usage("--pick cannot be combined with --new-window");
    if (repo) return usage("--pick cannot be combined with --repo");
    if (positionals.size() > kMaxPickPaths) return usage(fmt::format("--pick takes at most {} paths", kMaxPickPaths));
    return Invocation{Invocation::Gui{false, false, GuiTarget{GuiTarget::Pick{absolute_all()}}}};
  }
  // This has to wait until the loop is over, because --print may come after the filter, as in
  // "--include *.c --print a b".
  if (first_filter && !print)
    return usage(
        fmt::format("{} is only supported with --print; set filters in the app's Filters panel", *first_filter));
  if (print) {
    if (wait) return usage("--wait cannot be combined with --print");
    if (new_window) return usage("--new-window cannot be combined with --print");
    if (positionals.size() != 2) return usage("expected exactly two directories");
    return Invocation{Invocation::Print{std::move(filter), positionals[0], positionals[1], all_moves}};
  }
  if (!repo) {
    if (select) return usage("--select needs --repo");
    // Has to precede the start page case below, which would otherwise accept --wait and drop it.
    if (positionals.empty() && wait)
      return usage("--wait needs two paths \u2014 there is no session to wait for on the start page");
    if (positionals.empty()) return Invocation{Invocation::Gui{false, new_window, GuiTarget{GuiTarget::Start{}}}};
    if (positionals.size() != 2) return usage("expected two paths, or none to open the start page");
    // The count was checked just above, so abs[0] and abs[1] exist.
    auto abs = absolute_all();
    return Invocation{Invocation::Gui{wait, new_window, GuiTarget{GuiTarget::Compare{abs[0], abs[1]}}}};
  }
  if (wait) return usage("--repo cannot be combined with --wait");
  if (!positionals.empty()) return usage("--repo takes no paths beside it");
  // select stays empty when --select was not given.
  return Invocation{
      Invocation::Gui{false, new_window, GuiTarget{GuiTarget::Repo{base::absolutize(cwd, *repo), std::move(select)}}}};
}

}  // namespace args
}  // namespace quibra::cli
