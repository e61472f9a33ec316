/*
 * Reads a repository's references into one snapshot: remotes, remote branches, tags, local
 * branches with their upstream and merge state, the main branch and the stashes. Repository::refs
 * does this in a fixed order, because upstreams are resolved through the remotes and remote branch
 * ids gathered before them, and merge states need the main branch chosen first. Single references
 * that cannot be read are left out, while a failure to open the view, start a listing or find HEAD
 * fails the snapshot. The RefSnapshot methods then answer from the collected data without touching
 * the repository.
 */
#include "core/repo/refs.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include <fmt/format.h>

#include "core/repo/git_util.h"
#include "core/repo/repository.h"
#include "core/repo/standings.h"

namespace quibra::core::repo {

namespace fs = std::filesystem;
using base::IoResult;
using namespace detail;

// Names outside refs/heads/ are kept whole.
std::string short_branch(std::string_view name) {
  constexpr std::string_view kHeads = "refs/heads/";
  if (name.size() >= kHeads.size() && name.starts_with(kHeads)) name.remove_prefix(kHeads.size());
  return text_of(name);
}

// Seven hex digits: four bytes give eight and the last is dropped, so an id starting ab cd ef 01
// becomes "abcdef0".
std::string short_hash(const ObjectId& id) {
  std::string out;
  for (size_t i = 0; i < 4; ++i) out += fmt::format("{:02x}", id[i]);
  out.pop_back();
  return out;
}

// Pairs the name of the reference passed in, not of the one it resolves to, with the id of the
// object behind it, seen through any annotated tags. Gives nothing for a symbolic reference
// without a target or an object that cannot be read, and the callers here then skip the reference.
std::optional<std::pair<std::string, ObjectId>> peeled_id(git_reference* reference) {
  std::string name = text_of(git_reference_name(reference));
  git_reference* resolved_raw = nullptr;
  if (git_reference_resolve(&resolved_raw, reference) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  RefPtr resolved(resolved_raw);
  // Packed tags carry their peeled id; otherwise only the object's header is
  // read, since most references name commits and need no peeling.
  if (const git_oid* peeled = git_reference_target_peel(resolved.get())) return std::pair(name, to_id(*peeled));
  const git_oid* target = git_reference_target(resolved.get());
  if (target == nullptr) return std::nullopt;
  git_odb* odb_raw = nullptr;
  if (git_repository_odb(&odb_raw, git_reference_owner(resolved.get())) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  OdbPtr odb(odb_raw);
  size_t size = 0;
  git_object_t type = GIT_OBJECT_INVALID;
  if (git_odb_read_header(&size, &type, odb.get(), target) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  if (type != GIT_OBJECT_TAG) return std::pair(name, to_id(*target));
  git_object* object = nullptr;
  // GIT_OBJECT_ANY peels until the object is no longer a tag, so a tag of a tag is followed to its
  // end.
  if (git_reference_peel(&object, resolved.get(), GIT_OBJECT_ANY) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  ObjectPtr owned(object);
  return std::pair(name, to_id(*git_object_id(object)));
}

namespace {

// Ahead and behind counts stop here.
constexpr uint32_t kCountLimit = 1000;

// The references under a prefix, sorted by full name.
IoResult<std::vector<RefPtr>> list_references(git_repository* repo, const char* glob) {
  git_reference_iterator* raw = nullptr;
  if (git_reference_iterator_glob_new(&raw, repo, glob) != 0)
    return std::unexpected(invalid(LibraryFailure::ListReferences));
  RefIterPtr it(raw);
  std::vector<RefPtr> out;
  for (;;) {
    git_reference* ref = nullptr;
    const int rc = git_reference_next(&ref, it.get());
    if (rc == GIT_ITEROVER) break;
    if (rc != 0) {
      // An entry the listing cannot read is left out; one that stops the
      // listing ends it.
      git_error_clear();
      if (rc == GIT_ENOTFOUND || rc == GIT_EINVALIDSPEC) continue;
      break;
    }
    out.emplace_back(ref);
  }
  // Sorted by raw bytes, so the order does not depend on the locale or on how the references are
  // stored.
  std::sort(out.begin(), out.end(), [](const RefPtr& a, const RefPtr& b) {
    return std::strcmp(git_reference_name(a.get()), git_reference_name(b.get())) < 0;
  });
  return out;
}

bool is_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

std::optional<ObjectId> parse_hex_id(std::string_view s) {
  if (s.size() != 40 || !is_hex(s)) return std::nullopt;
  git_oid oid;
  if (git_oid_fromstrn(&oid, s.data(), 40) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  return to_id(oid);
}

// One line of a reflog, taken or refused the way git reads it, so that
// the numbers given here are the n of stash@{n} that git understands.
std::optional<Stash> parse_reflog_line(std::string_view line) {
  // 83 is two ids of 40 digits, the space after each and one byte more, so the fixed offsets below
  // stay inside the line. A last line without its newline is refused here.
  if (line.size() < 83 || line.back() != '\n') return std::nullopt;
  auto old_id = parse_hex_id(line.substr(0, 40));
  if (!old_id || line[40] != ' ') return std::nullopt;
  auto new_id = parse_hex_id(line.substr(41, 40));
  if (!new_id || line[81] != ' ') return std::nullopt;
  std::string_view rest = line.substr(82);
  const size_t email_end = rest.find('>');
  if (email_end == std::string_view::npos || email_end + 1 >= rest.size() || rest[email_end + 1] != ' ')
    return std::nullopt;
  // A copy, because strtoull needs a terminating null that a view into the log does not have.
  std::string number(rest.substr(email_end + 2));
  char* after = nullptr;
  const unsigned long long timestamp = std::strtoull(number.c_str(), &after, 10);
  // strtoull also gives 0 when it finds no digits, so this refuses a missing time as well as a
  // zero one.
  if (timestamp == 0 || after == nullptr) return std::nullopt;
  std::string_view tail = std::string_view(number).substr(static_cast<size_t>(after - number.c_str()));
  // The tail looks like " +0100\tmessage\n": a space, a sign and four digits make the six
  // characters skipped below. The zone is checked but not kept.
  if (tail.size() < 6 || tail[0] != ' ' || (tail[1] != '+' && tail[1] != '-') ||
      !std::isdigit(static_cast<unsigned char>(tail[2])) || !std::isdigit(static_cast<unsigned char>(tail[3])) ||
      !std::isdigit(static_cast<unsigned char>(tail[4])) || !std::isdigit(static_cast<unsigned char>(tail[5])))
    return std::nullopt;
  std::string_view message = tail.substr(6);
  if (!message.empty() && message.front() == '\t') message.remove_prefix(1);
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  Stash out;
  out.message = text_of(message);
  out.time = static_cast<int64_t>(timestamp);
  out.id = *new_id;
  return out;
}

std::optional<std::string> config_string(git_config* config, const std::string& key) {
  git_config_entry* entry = nullptr;
  if (git_config_get_entry(&entry, config, key.c_str()) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  std::optional<std::string> out;
  // A key written without a value has a null one and counts as unset. The text is copied before
  // the entry is freed.
  if (entry->value != nullptr) out = entry->value;
  git_config_entry_free(entry);
  return out;
}

// The remote-tracking reference a branch fetches from, worked out as the
// library does it for one branch, but from one configuration snapshot and
// remotes looked up once (the library takes a snapshot per branch).
std::optional<std::string> upstream_name(git_config* config,
                                         const std::unordered_map<std::string, RemotePtr>& remotes,
                                         std::string_view full_name) {
  if (config == nullptr) return std::nullopt;
  // Skips "refs/heads/", 11 characters, which the caller has checked for.
  const std::string branch(full_name.substr(11));
  auto remote = config_string(config, fmt::format("branch.{}.remote", branch));
  auto merge = config_string(config, fmt::format("branch.{}.merge", branch));
  if (!remote || !merge || remote->empty() || merge->empty()) return std::nullopt;
  // A remote of "." stands for this repository, so the merge name is already the full reference
  // and no refspec applies.
  if (*remote == ".") return merge;
  auto found = remotes.find(*remote);
  if (found == remotes.end()) return std::nullopt;
  git_remote* r = found->second.get();
  const size_t n = git_remote_refspec_count(r);
  for (size_t i = 0; i < n; ++i) {
    const git_refspec* spec = git_remote_get_refspec(r, i);
    if (git_refspec_direction(spec) != GIT_DIRECTION_FETCH || !git_refspec_src_matches(spec, merge->c_str())) continue;
    git_buf buf = GIT_BUF_INIT;
    std::optional<std::string> out;
    if (git_refspec_transform(&buf, spec, merge->c_str()) == 0) out = std::string(buf.ptr, buf.size);
    git_buf_dispose(&buf);
    git_error_clear();
    return out;
  }
  return std::nullopt;
}

}  // namespace

// Lists the stashes newest first, from the reflog of refs/stash. The reference must exist: a log
// left behind without it gives no stashes.
std::vector<Stash> stashes(const RepoView& view) {
  git_reference* raw = nullptr;
  if (git_reference_lookup(&raw, view.get(), "refs/stash") != 0) {
    git_error_clear();
    return {};
  }
  git_reference_free(raw);
  // Read by hand: the library refuses a whole reflog for one damaged line,
  // where git skips the line and numbers the rest.
  constexpr size_t kLogCap = size_t{64} << 20;  // more than any stash list
  auto log = read_regular(folder_path(git_repository_commondir(view.get())) / "logs" / "refs" / "stash", kLogCap);
  if (!log) return {};
  std::vector<std::string_view> lines;
  std::string_view text = *log;
  for (size_t start = 0; start < text.size();) {
    const size_t nl = text.find('\n', start);
    // The newline stays part of the line, since parse_reflog_line requires it.
    const size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  std::vector<Stash> out;
  uint32_t n = 0;
  // Reflogs grow at the end, so reading backwards gives the newest stash index 0. Refused lines
  // take no number: of three lines with a damaged middle one, the last gets 0 and the first gets
  // 1.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    auto stash = parse_reflog_line(*it);
    if (!stash) continue;
    stash->index = n++;
    out.push_back(std::move(*stash));
  }
  return out;
}

IoResult<RefSnapshot> Repository::refs(const base::CancellationToken& cancel) const {
  auto view = this->view();
  if (!view) return std::unexpected(view.error());
  git_repository* repo = view->get();
  git_refdb* refdb = nullptr;
  // Opened only to fail early when the reference database cannot be had; the handle itself is not
  // used.
  if (git_repository_refdb(&refdb, repo) != 0) return base::io_error(base::IoErrorKind::InvalidData, library_message());
  git_refdb_free(refdb);
  RefSnapshot out;

  // Each remote is looked up once: the upstreams below need their refspecs.
  std::unordered_map<std::string, RemotePtr> remotes;
  git_strarray names{};
  // A failed listing leaves the remotes empty and is no error for the snapshot.
  if (git_remote_list(&names, repo) == 0) {
    std::vector<std::string> sorted(names.strings, names.strings + names.count);
    git_strarray_dispose(&names);
    // The order matters beyond display: the search for the main branch below tries the remotes'
    // HEADs in this order.
    std::sort(sorted.begin(), sorted.end());
    for (const std::string& name : sorted) {
      git_remote* raw = nullptr;
      if (git_remote_lookup(&raw, repo, name.c_str()) != 0) {
        git_error_clear();
        continue;
      }
      out.remotes.emplace_back(text_of(name), text_of(git_remote_url(raw)));
      remotes.emplace(name, RemotePtr(raw));
    }
  }
  git_error_clear();

  // Remote branches, and the lookup the upstreams are found in.
  std::unordered_map<std::string, ObjectId> remote_ids;
  constexpr std::string_view kRemotes = "refs/remotes/";
  {
    auto refs = list_references(repo, "refs/remotes/*");
    if (!refs) return std::unexpected(refs.error());
    for (RefPtr& ref : *refs) {
      if (cancel.is_cancelled()) return std::unexpected(cancelled());
      const std::string_view full = git_reference_name(ref.get());
      // 18 is the length of "refs/remotes/" plus "/HEAD". Without the check "refs/remotes/HEAD",
      // 17 long, would match both ends through a shared slash and the length computed below would
      // wrap around.
      if (full.size() >= 18 && full.ends_with("/HEAD") && full.starts_with(kRemotes)) {
        if (git_reference_type(ref.get()) == GIT_REFERENCE_SYMBOLIC) {
          // For refs/remotes/origin/HEAD this takes 24 - 13 - 5 = 6 characters, "origin". A target
          // of refs/remotes/origin/main is then recorded as the pair origin, main.
          const std::string_view remote = full.substr(kRemotes.size(), full.size() - kRemotes.size() - 5);
          const std::string_view target = git_reference_symbolic_target(ref.get());
          const std::string prefix = fmt::format("{}{}/", kRemotes, remote);
          if (target.starts_with(prefix))
            out.remote_heads.emplace_back(text_of(remote), text_of(target.substr(prefix.size())));
        }
        // A remote's HEAD is not listed as a branch, whether symbolic or not.
        continue;
      }
      auto peeled = peeled_id(ref.get());
      if (!peeled || !full.starts_with(kRemotes)) continue;
      const std::string_view rest = full.substr(kRemotes.size());
      // Splits at the first slash: origin/feature/x becomes remote "origin" and branch
      // "feature/x".
      const size_t slash = rest.find('/');
      if (slash == std::string_view::npos) continue;
      // Keyed by the raw name rather than the cleaned text, because the upstream names looked up
      // later are raw too.
      remote_ids[std::string(rest)] = peeled->second;
      out.remote_branches.push_back(
          RemoteBranch{text_of(rest.substr(0, slash)), text_of(rest.substr(slash + 1)), peeled->second});
    }
  }

  {
    auto refs = list_references(repo, "refs/tags/*");
    if (!refs) return std::unexpected(refs.error());
    out.tags.reserve(refs->size());
    for (RefPtr& ref : *refs) {
      auto peeled = peeled_id(ref.get());
      const std::string_view full = git_reference_name(ref.get());
      if (!peeled || full.size() < 10 || !full.starts_with("refs/tags/")) continue;
      out.tags.push_back(Tag{text_of(full.substr(10)), peeled->second});
    }
  }

  // Local branches, each with the id its upstream points at, when known.
  struct Local {
    Branch branch;
    std::optional<ObjectId> upstream_id;
  };
  std::vector<Local> locals;
  {
    git_config* config_raw = nullptr;
    // Without a snapshot the config stays null, and upstream_name then finds no upstream for any
    // branch.
    if (git_repository_config_snapshot(&config_raw, repo) != 0) git_error_clear();
    ConfigPtr config(config_raw);
    auto refs = list_references(repo, "refs/heads/*");
    if (!refs) return std::unexpected(refs.error());
    locals.reserve(refs->size());
    for (RefPtr& ref : *refs) {
      auto peeled = peeled_id(ref.get());
      const char* full = git_reference_name(ref.get());
      if (!peeled || std::strlen(full) < 11 || !std::string_view(full).starts_with("refs/heads/")) continue;
      Local local{Branch{short_branch(full), peeled->second, std::nullopt, false}, std::nullopt};
      if (auto upstream = upstream_name(config.get(), remotes, full)) {
        std::string_view name = *upstream;
        if (name.starts_with(kRemotes)) name.remove_prefix(kRemotes.size());
        local.branch.upstream = Upstream{text_of(name)};
        if (auto found = remote_ids.find(std::string(name)); found != remote_ids.end())
          local.upstream_id = found->second;
      }
      locals.push_back(std::move(local));
    }
  }
  // Stable, so branches whose names become equal once made valid UTF-8 keep the order of their raw
  // names.
  std::stable_sort(locals.begin(), locals.end(),
                   [](const Local& a, const Local& b) { return a.branch.name < b.branch.name; });

  std::optional<std::string> checked_out_branch;
  {
    git_reference* raw = nullptr;
    // HEAD is looked up without being resolved, so a branch with no commits yet still gives its
    // name. A detached HEAD leaves checked_out_branch empty.
    if (git_reference_lookup(&raw, repo, "HEAD") != 0) return std::unexpected(invalid(LibraryFailure::FindReference));
    RefPtr head(raw);
    if (git_reference_type(raw) == GIT_REFERENCE_SYMBOLIC) {
      const std::string_view target = git_reference_symbolic_target(raw);
      if (target.starts_with("refs/heads/")) checked_out_branch = short_branch(target);
    }
  }

  // Returns a pointer into `locals`, which must not grow or be reordered while the result is in
  // use.
  auto local_named = [&](std::string_view name) -> const Local* {
    for (const Local& l : locals)
      if (l.branch.name == name) return &l;
    return nullptr;
  };
  // Main is the local branch "main", else "master", else one named by a remote's HEAD, else the
  // checked out one. Only that last choice is flagged as guessed.
  const Local* main = local_named("main");
  if (main == nullptr) main = local_named("master");
  for (size_t r = 0; main == nullptr && r < out.remotes.size(); ++r) {
    for (const auto& [remote, branch] : out.remote_heads) {
      if (remote != out.remotes[r].first) continue;
      if ((main = local_named(branch)) != nullptr) break;
    }
  }
  if (main == nullptr && checked_out_branch) {
    main = local_named(*checked_out_branch);
    out.main_guessed = main != nullptr;
  }
  // Copied out here because the final loop moves the branches, the main one included, out of
  // `locals`.
  std::optional<ObjectId> main_id;
  if (main != nullptr) {
    out.main = main->branch.name;
    main_id = main->branch.id;
  }

  // Which branch tips main contains, from one walk of main's history that
  // stops once every tip is found: a merge base per branch read that history
  // again for each one. The walk is bounded by the branch count, so a long
  // history with a few unmerged branches costs little more than before;
  // tips it did not reach in budget fall back to the merge base.
  std::unordered_map<ObjectId, bool, ObjectIdHash> in_main;
  bool main_walked = false;
  if (main_id) {
    // Branches that share a tip share an entry, so `found` below counts distinct tips. Tips equal
    // to main's need no walk and are settled in the final loop.
    for (const Local& l : locals)
      if (l.branch.name != *out.main && l.branch.id != *main_id) in_main.try_emplace(l.branch.id, false);
    if (!in_main.empty()) {
      // Three distinct tips, for example, allow 10'600 commits, unless kReachBudget is lower.
      const uint64_t budget = std::min<uint64_t>(Repository::kReachBudget, 10'000 + 200 * uint64_t(in_main.size()));
      git_revwalk* walk_raw = nullptr;
      const git_oid start = to_oid(*main_id);
      if (git_revwalk_new(&walk_raw, repo) == 0) {
        WalkPtr walk(walk_raw);
        if (git_revwalk_push(walk.get(), &start) == 0) {
          size_t found = 0;
          git_oid oid;
          for (uint64_t seen = 0;; ++seen) {
            if (seen % 4096 == 0 && cancel.is_cancelled()) return std::unexpected(cancelled());
            if (seen >= budget) break;
            const int rc = git_revwalk_next(&oid, walk.get());
            // All of main's history has been read, so a tip still marked false is certainly not in
            // it. Leaving through the budget or an error proves nothing of the kind, and
            // main_walked stays false.
            if (rc == GIT_ITEROVER) {
              main_walked = true;
              break;
            }
            if (rc != 0) break;
            if (auto it = in_main.find(to_id(oid)); it != in_main.end() && !it->second) {
              it->second = true;
              if (++found == in_main.size()) {
                main_walked = true;
                break;
              }
            }
          }
        }
      }
      git_error_clear();
    }
  }

  for (Local& local : locals) {
    if (cancel.is_cancelled()) return std::unexpected(cancelled());
    Branch& branch = local.branch;
    if (branch.upstream) {
      Upstream& up = *branch.upstream;
      if (local.upstream_id) {
        const ObjectId mine[] = {branch.id};
        const ObjectId theirs[] = {*local.upstream_id};
        // Two walks with the sides swapped: commits on the branch alone, then commits on the
        // upstream alone. A count cut short by the limit or by an error marks the pair as capped.
        const WalkCount ahead = count_only_in_set(*view, mine, theirs, kCountLimit);
        const WalkCount behind = count_only_in_set(*view, theirs, mine, kCountLimit);
        up.ahead = ahead.count;
        up.behind = behind.count;
        up.capped = ahead.stopped_early || behind.stopped_early;
      } else {
        up.gone = true;
      }
    }
    if (main_id && branch.name != *out.main) {
      if (branch.id == *main_id) {
        branch.merged = true;
      } else if (auto it = in_main.find(branch.id); it != in_main.end() && (it->second || main_walked)) {
        branch.merged = it->second;
      } else {
        git_oid base;
        const git_oid a = to_oid(*main_id);
        const git_oid b = to_oid(branch.id);
        // Main contains the branch when their merge base is the branch's own tip. Unrelated
        // histories and library errors count as not merged.
        branch.merged = git_merge_base(&base, repo, &a, &b) == 0 && to_id(base) == branch.id;
        git_error_clear();
      }
    }
    out.branches.push_back(std::move(branch));
  }
  out.stashes = repo::stashes(*view);
  return out;
}

// When a name is used more than once, branches win over tags and tags over remote branches. A
// remote branch is matched as remote, slash and name without building the string: the lengths must
// add up, as 6 + 1 + 5 = 12 for "origin/topic".
std::optional<ObjectId> RefSnapshot::target_of(std::string_view name) const {
  for (const Branch& b : branches)
    if (b.name == name) return b.id;
  for (const Tag& t : tags)
    if (t.name == name) return t.id;
  for (const RemoteBranch& r : remote_branches)
    if (name.size() == r.remote.size() + 1 + r.name.size() && name.starts_with(r.remote) &&
        name[r.remote.size()] == '/' && name.ends_with(r.name))
      return r.id;
  return std::nullopt;
}

// Finds the upstream by its displayed name, remote branches first. A branch without an upstream,
// or with one marked gone, has no target.
std::optional<ObjectId> RefSnapshot::upstream_target(const Branch& branch) const {
  if (!branch.upstream || branch.upstream->gone) return std::nullopt;
  const std::string& name = branch.upstream->name;
  for (const RemoteBranch& r : remote_branches)
    if (name.size() == r.remote.size() + 1 + r.name.size() && name.starts_with(r.remote) &&
        name[r.remote.size()] == '/' && name.ends_with(r.name))
      return r.id;
  std::string_view local = name;
  if (local.starts_with("refs/heads/")) local.remove_prefix(11);
  for (const Branch& b : branches)
    if (b.name == local) return b.id;
  return std::nullopt;
}

// The first appearance of an id fixes its place, so branch tips come before those of remote
// branches, tags and stashes, and an id shared by several appears once.
std::vector<ObjectId> RefSnapshot::all_tips() const {
  std::vector<ObjectId> out;
  Reach seen;
  auto add = [&](const ObjectId& id) {
    if (seen.insert(id)) out.push_back(id);
  };
  for (const Branch& b : branches) add(b.id);
  for (const RemoteBranch& r : remote_branches) add(r.id);
  for (const Tag& t : tags) add(t.id);
  for (const Stash& s : stashes) add(s.id);
  return out;
}

// Names up to two trunk branches of a remote, without the remote's prefix. The first comes from
// its recorded HEAD, or failing that from a remote branch named like the local main, "main" or
// "master". The second is what the local main tracks there, if different: with HEAD at main and
// the local main tracking origin/develop, origin gives "main" and "develop".
std::vector<std::string> RefSnapshot::remote_trunks(std::string_view remote) const {
  auto has_branch = [&](std::string_view name) {
    return std::any_of(remote_branches.begin(), remote_branches.end(),
                       [&](const RemoteBranch& r) { return r.remote == remote && r.name == name; });
  };
  std::vector<std::string> out;
  auto head = std::find_if(remote_heads.begin(), remote_heads.end(), [&](const auto& h) { return h.first == remote; });
  if (head != remote_heads.end()) {
    out.push_back(head->second);
    if (!main) return out;
  } else if (main && has_branch(*main)) {
    out.push_back(*main);
  } else if (has_branch("main")) {
    out.push_back("main");
  } else if (has_branch("master")) {
    out.push_back("master");
  } else if (!main) {
    return out;
  }
  if (main) {
    for (const Branch& b : branches) {
      if (b.name != *main || !b.upstream) continue;
      const std::string& up = b.upstream->name;
      // The slash check keeps remote "origin" from matching an upstream on "origin2", and the
      // length check ensures a nonempty branch name remains.
      if (up.size() > remote.size() + 1 && up.starts_with(remote) && up[remote.size()] == '/') {
        std::string rest = up.substr(remote.size() + 1);
        if (out.empty() || out.front() != rest) out.push_back(std::move(rest));
      }
      break;
    }
  }
  return out;
}

}  // namespace quibra::core::repo
