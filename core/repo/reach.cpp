/*
 * Collects the commits reachable from some tips into a hash set, and counts commits that lie on
 * one side of a history but not on the other. Repository::reach fills a Reach from a library walk,
 * and commits_outside later measures a tip against it, while count_only_in_set leaves both sides
 * to the library. A library failure clears the library's error and shows in the result as no set,
 * a count marked stopped_early, or false.
 */
#include "core/repo/reach.h"

#include <algorithm>
#include <deque>

#include "core/repo/git_util.h"
#include "core/repo/repository.h"

namespace quibra::core::repo {

using namespace detail;

namespace {

constexpr ObjectId kZero{};

uint64_t hash_of(const ObjectId& id) {
  uint64_t h;
  std::memcpy(&h, id.data(), sizeof h);
  return h;
}

}  // namespace

// Linear probing: gives the slot that holds the id, or the free slot where it belongs. The mask
// works because grow keeps the size a power of two, and the loop ends because insert keeps at
// least half the slots free. The table must not be empty.
size_t Reach::slot_of(const ObjectId& id) const {
  const size_t mask = slots_.size() - 1;
  size_t i = static_cast<size_t>(hash_of(id)) & mask;
  while (slots_[i] != kZero && slots_[i] != id) i = (i + 1) & mask;
  return i;
}

bool Reach::contains(const ObjectId& id) const {
  if (id == kZero) return has_zero_;
  if (slots_.empty()) return false;
  return slots_[slot_of(id)] == id;
}

bool Reach::insert(const ObjectId& id) {
  if (id == kZero) {
    if (has_zero_) return false;
    has_zero_ = true;
    ++size_;
    return true;
  }
  // At most half full, so probes stay short.
  if ((size_ + 1) * 2 > slots_.size()) grow();
  const size_t i = slot_of(id);
  if (slots_[i] == id) return false;
  slots_[i] = id;
  ++size_;
  return true;
}

// Doubles the table, from 64 slots up: with 32 ids in 64 slots the next insert needs 66 and gets
// 128. The ids are placed again because a wider mask can change their slot.
void Reach::grow() {
  std::vector<ObjectId> old = std::move(slots_);
  slots_.assign(std::max<size_t>(64, old.size() * 2), kZero);
  for (const ObjectId& id : old)
    if (id != kZero) slots_[slot_of(id)] = id;
}

WalkCount count_only_in_set(const RepoView& view, std::span<const ObjectId> include,
                            std::span<const ObjectId> exclude, uint32_t limit) {
  std::vector<ObjectId> starts;
  for (const ObjectId& id : include)
    if (std::find(exclude.begin(), exclude.end(), id) == exclude.end()) starts.push_back(id);
  if (starts.empty()) return {0, false};
  git_revwalk* raw = nullptr;
  if (git_revwalk_new(&raw, view.get()) != 0) {
    git_error_clear();
    return {0, true};
  }
  WalkPtr walk(raw);
  for (const ObjectId& id : starts) {
    const git_oid oid = to_oid(id);
    if (git_revwalk_push(walk.get(), &oid) != 0) {
      git_error_clear();
      return {0, true};
    }
  }
  for (const ObjectId& id : exclude) {
    const git_oid oid = to_oid(id);
    if (git_revwalk_hide(walk.get(), &oid) != 0) {
      git_error_clear();
      return {0, true};
    }
  }
  const uint32_t cap = std::max<uint32_t>(limit, 1);
  uint32_t count = 0;
  git_oid oid;
  for (;;) {
    const int rc = git_revwalk_next(&oid, walk.get());
    if (rc == GIT_ITEROVER) return {count, false};
    if (rc != 0) {
      git_error_clear();
      return {count, true};
    }
    // Reaching the cap counts as stopped early even if nothing was left: 1500 commits with a limit
    // of 1500 give {1500, true}, with 1501 {1500, false}.
    if (++count >= cap) return {count, true};
  }
}

std::optional<Reach> Repository::reach(std::span<const ObjectId> tips, const base::CancellationToken& cancel) const {
  return reach_within(tips, kReachBudget, cancel);
}

// No set rather than a partial one: going over the budget, cancellation and library failures all
// give nullopt. No tips give an empty set without opening a view.
std::optional<Reach> Repository::reach_within(std::span<const ObjectId> tips, uint32_t budget,
                                              const base::CancellationToken& cancel) const {
  Reach out;
  if (tips.empty()) return out;
  auto view = this->view();
  if (!view) return std::nullopt;
  git_revwalk* raw = nullptr;
  if (git_revwalk_new(&raw, view->get()) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  WalkPtr walk(raw);
  for (const ObjectId& id : tips) {
    const git_oid oid = to_oid(id);
    if (git_revwalk_push(walk.get(), &oid) != 0) {
      git_error_clear();
      return std::nullopt;
    }
  }
  git_oid oid;
  for (;;) {
    if (out.size() % 4096 == 0 && cancel.is_cancelled()) return std::nullopt;
    const int rc = git_revwalk_next(&oid, walk.get());
    if (rc == GIT_ITEROVER) return out;
    if (rc != 0) {
      git_error_clear();
      return std::nullopt;
    }
    out.insert(to_id(oid));
    if (out.size() > budget) return std::nullopt;
  }
}

WalkCount Repository::commits_outside(const ObjectId& tip, const Reach& reach, uint32_t limit) const {
  auto view = this->view();
  if (!view) return {0, true};
  const uint32_t cap = std::max<uint32_t>(limit, 1);
  std::deque<ObjectId> queue{tip};
  Reach seen;
  uint32_t count = 0;
  while (!queue.empty()) {
    const ObjectId id = queue.front();
    queue.pop_front();
    // A commit in `reach` ends its path unread, so the count is right only if the set also holds
    // that commit's ancestors, as one from reach() does.
    if (reach.contains(id) || !seen.insert(id)) continue;
    // The commit that would fill the cap is counted without being looked up.
    if (count == cap - 1) return {cap, true};
    const git_oid oid = to_oid(id);
    git_commit* raw = nullptr;
    if (git_commit_lookup(&raw, view->get(), &oid) != 0) {
      git_error_clear();
      return {count, true};
    }
    CommitPtr commit(raw);
    ++count;
    const unsigned n = git_commit_parentcount(raw);
    for (unsigned i = 0; i < n; ++i) queue.push_back(to_id(*git_commit_parent_id(raw, i)));
  }
  return {count, false};
}

bool Repository::git_would_delete(const ObjectId& tip, const std::optional<ObjectId>& upstream,
                                  const std::optional<ObjectId>& head) const {
  const std::optional<ObjectId>& target = upstream ? upstream : head;
  if (!target) return false;
  if (*target == tip) return true;
  auto view = this->view();
  if (!view) return false;
  git_oid base;
  const git_oid a = to_oid(*target);
  const git_oid b = to_oid(tip);
  if (git_merge_base(&base, view->get(), &a, &b) != 0) {
    git_error_clear();
    return false;
  }
  // The tip is contained in the target when it is itself their merge base.
  return to_id(base) == tip;
}

}  // namespace quibra::core::repo
