/*
 * Reads single commits through libgit2 and turns revision text into object ids. The commit and
 * message lookups open a view, ask the library for the parsed commit first, and only on its
 * refusal parse the same object's raw bytes, carrying the first error along in case that fails
 * too. `decode_commit` starts from bytes the caller already holds and follows the library's own
 * rules for brackets and subject. Author, email, subject and message pass through `text_of` on
 * each of these paths.
 */
#include "core/repo/commits.h"

#include <algorithm>
#include <cstdlib>

#include "core/repo/git_util.h"
#include "core/repo/repository.h"

namespace quibra::core::repo {

using base::IoResult;
using namespace detail;

namespace {

// A missing object and one of another kind both fail with the library's text.
IoResult<CommitPtr> find_commit(const RepoView& view, const ObjectId& id) {
  const git_oid oid = to_oid(id);
  git_commit* c = nullptr;
  if (git_commit_lookup(&c, view.get(), &oid) != 0) return std::unexpected(invalid(LibraryFailure::FindObjectOfKind));
  return CommitPtr(c);
}

// The library refuses a whole commit whose committer line it cannot parse,
// where git shows such a commit with the time 0. Such a commit is read from
// its raw bytes instead; `failure` is the library's refusal, kept for a
// commit that is damaged beyond that.
struct RawCommit {
  CommitInfo info;
  std::string message;
};

// Each early return hands back `failure`, so a missing object, one of another kind or a broken
// header reports why the library refused, not why this second attempt ended.
IoResult<RawCommit> parse_raw_commit(const RepoView& view, const ObjectId& id, base::IoError failure) {
  git_odb* odb_raw = nullptr;
  if (git_repository_odb(&odb_raw, view.get()) != 0) return std::unexpected(failure);
  OdbPtr odb(odb_raw);
  const git_oid oid = to_oid(id);
  git_odb_object* object_raw = nullptr;
  if (git_odb_read(&object_raw, odb.get(), &oid) != 0) {
    git_error_clear();
    return std::unexpected(failure);
  }
  Owned<git_odb_object, git_odb_object_free> object(object_raw);
  if (git_odb_object_type(object_raw) != GIT_OBJECT_COMMIT) return std::unexpected(failure);
  std::string_view bytes(static_cast<const char*>(git_odb_object_data(object_raw)), git_odb_object_size(object_raw));
  RawCommit out;
  out.info.id = id;
  bool has_author = false;
  // Each pass cuts one line off the front of `bytes`, so the blank line that ends the headers
  // leaves exactly the message there. Without a blank line the message is empty.
  while (!bytes.empty()) {
    const size_t nl = bytes.find('\n');
    std::string_view line = bytes.substr(0, nl);
    bytes = nl == std::string_view::npos ? std::string_view() : bytes.substr(nl + 1);
    if (line.empty()) break;
    if (line.starts_with("parent ")) {
      git_oid parent;
      // The 7 characters of "parent " and 40 hex digits make 47. The length is tested first
      // because a view has no terminating zero and the parse would run on into the next line.
      if (line.size() < 47 || git_oid_fromstrn(&parent, line.data() + 7, 40) != 0) return std::unexpected(failure);
      out.info.parents.push_back(to_id(parent));
    } else if (line.starts_with("author ")) {
      // "author A B <a> 5" has '<' at 11 and '>' at 13, which gives the name "A B" after trimming
      // and the email "a".
      const size_t lt = line.find('<');
      const size_t gt = line.find('>', lt == std::string_view::npos ? 0 : lt);
      if (lt == std::string_view::npos || gt == std::string_view::npos) return std::unexpected(failure);
      out.info.author = text_of(trim(line.substr(7, lt - 7)));
      out.info.email = text_of(line.substr(lt + 1, gt - lt - 1));
      has_author = true;
    } else if (line.starts_with("committer ")) {
      // The last '>' is taken so that a stray bracket in the name is not mistaken for the start of
      // the time. Without one the time stays 0 and the commit is still read.
      const size_t gt = line.rfind('>');
      if (gt != std::string_view::npos) {
        const std::string rest(line.substr(gt + 1));
        char* end = nullptr;
        const long long t = std::strtoll(rest.c_str(), &end, 10);
        // " 12 +0200" stops at the space and gives 12; " 12x" stops at the x, and text without
        // digits leaves `end` at the start, so both give 0.
        const bool parsed = end != rest.c_str() && (*end == ' ' || *end == '\0');
        out.info.time = parsed ? t : 0;
      }
    }
  }
  git_error_clear();
  if (!has_author) return std::unexpected(failure);
  out.message = text_of(bytes);
  // The subject as git forms it: the first paragraph on one line.
  std::string_view body = bytes;
  while (!body.empty() && body.front() == '\n') body.remove_prefix(1);
  // With no blank line `end` is npos and the whole body is the subject. "a\nb\n\nc" becomes "a b".
  const size_t end = body.find("\n\n");
  std::string subject(body.substr(0, end));
  std::replace(subject.begin(), subject.end(), '\n', ' ');
  out.info.summary = text_of(trim(subject));
  return out;
}

}  // namespace

namespace {

// A fixed set, independent of the locale; std::isspace would be undefined for the negative values
// that bytes of UTF-8 text can have as char.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The subject as the library forms it: leading newlines skipped, the first
// paragraph (ended by a line of nothing but spaces), each run of spaces that
// holds a newline made one space, the trailing run dropped.
std::string library_summary(std::string_view message) {
  message = message.substr(0, message.find('\0'));
  while (!message.empty() && message.front() == '\n') message.remove_prefix(1);
  std::string out;
  size_t space = std::string_view::npos;
  bool space_has_newline = false;
  // "fix a\n  b  \n\nbody" gives "fix a b": the first newline leads to b, so its run shrinks to
  // one space; the second meets another newline and ends the loop while the run before it is still
  // unwritten.
  for (size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (c == '\n') {
      size_t next = i + 1;
      while (next < message.size() && message[next] != '\n' && is_space(message[next])) ++next;
      if (next >= message.size() || message[next] == '\n') break;
    }
    if (is_space(c)) {
      if (space == std::string_view::npos) {
        space = i;
        space_has_newline = false;
      }
      space_has_newline = space_has_newline || c == '\n';
      continue;
    }
    if (space != std::string_view::npos) {
      // A run within one line is copied as it stands, so "a  b" keeps both spaces.
      if (space_has_newline) out += ' ';
      else out.append(message.substr(space, i - space));
      space = std::string_view::npos;
    }
    out += c;
  }
  return out;
}

}  // namespace

std::optional<CommitInfo> decode_commit(const ObjectId& id, std::string_view bytes) {
  CommitInfo out;
  out.id = id;
  bool has_author = false;
  while (!bytes.empty()) {
    const size_t nl = bytes.find('\n');
    std::string_view line = bytes.substr(0, nl);
    bytes = nl == std::string_view::npos ? std::string_view() : bytes.substr(nl + 1);
    if (line.empty()) break;
    if (line.starts_with("parent ")) {
      git_oid parent;
      if (line.size() < 47 || git_oid_fromstrn(&parent, line.data() + 7, 40) != 0) return std::nullopt;
      out.parents.push_back(to_id(parent));
    } else if (line.starts_with("author ") && !has_author) {
      // The library takes the last angle brackets of the line.
      const size_t lt = line.rfind('<');
      const size_t gt = line.rfind('>');
      // The order matters for the unsigned length below: with '>' before '<', `gt - lt - 1` would
      // wrap to a huge count and take in the rest of the line.
      if (lt == std::string_view::npos || gt == std::string_view::npos || gt <= lt) return std::nullopt;
      out.author = text_of(trim(line.substr(7, lt - 7)));
      out.email = text_of(trim(line.substr(lt + 1, gt - lt - 1)));
      has_author = true;
    } else if (line.starts_with("committer ")) {
      const size_t gt = line.rfind('>');
      if (gt == std::string_view::npos) return std::nullopt;
      const std::string rest(trim(line.substr(gt + 1)));
      char* end = nullptr;
      const long long t = std::strtoll(rest.c_str(), &end, 10);
      out.time = end != rest.c_str() && (*end == ' ' || *end == '\0') ? t : 0;
    }
  }
  if (!has_author) return std::nullopt;
  out.summary = text_of(trim(library_summary(bytes)));
  return out;
}

IoResult<CommitInfo> commit_info(const git_commit* commit) {
  CommitInfo out;
  out.id = to_id(*git_commit_id(commit));
  const git_signature* author = git_commit_author(commit);
  if (author == nullptr) return std::unexpected(invalid(LibraryFailure::PeelToCommit));
  out.author = text_of(author->name);
  out.email = text_of(author->email);
  const git_signature* committer = git_commit_committer(commit);
  out.time = committer != nullptr ? committer->when.time : 0;
  // git_commit_summary caches into the commit; the object is ours to use.
  out.summary = text_of(trim(text_of(git_commit_summary(const_cast<git_commit*>(commit)))));
  const unsigned n = git_commit_parentcount(commit);
  out.parents.reserve(n);
  for (unsigned i = 0; i < n; ++i) out.parents.push_back(to_id(*git_commit_parent_id(commit, i)));
  return out;
}

IoResult<CommitInfo> read_commit_info(const RepoView& view, const ObjectId& id) {
  auto c = find_commit(view, id);
  if (c) return commit_info(c->get());
  auto raw = parse_raw_commit(view, id, c.error());
  if (!raw) return std::unexpected(raw.error());
  return std::move(raw->info);
}

IoResult<CommitInfo> Repository::commit(const ObjectId& id) const {
  auto view = this->view();
  if (!view) return std::unexpected(view.error());
  return read_commit_info(*view, id);
}

IoResult<std::string> Repository::message(const ObjectId& id) const {
  auto view = this->view();
  if (!view) return std::unexpected(view.error());
  auto c = find_commit(*view, id);
  if (c) return text_of(git_commit_message_raw(c->get()));
  auto raw = parse_raw_commit(*view, id, c.error());
  if (!raw) return std::unexpected(raw.error());
  return std::move(raw->message);
}

IoResult<ObjectId> Repository::resolve(std::string_view revision) const {
  auto view = this->view();
  if (!view) return std::unexpected(view.error());
  git_object* raw = nullptr;
  if (git_revparse_single(&raw, view->get(), std::string(revision).c_str()) != 0)
    return base::io_error(base::IoErrorKind::InvalidData, library_message());
  ObjectPtr object(raw);
  // An annotated tag may point to another tag, so the loop goes on until something else turns up.
  // That need not be a commit: "HEAD^{tree}" gives the id of a tree.
  while (git_object_type(object.get()) == GIT_OBJECT_TAG) {
    git_object* target = nullptr;
    if (git_tag_target(&target, reinterpret_cast<git_tag*>(object.get())) != 0)
      return std::unexpected(invalid(LibraryFailure::FindObjectOfKind));
    // The tag is freed only now that its target has been fetched from it.
    object.reset(target);
  }
  return to_id(*git_object_id(object.get()));
}

}  // namespace quibra::core::repo
