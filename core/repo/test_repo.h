#pragma once
// Repositories made with the `git` program for the engine's tests.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/repo/repository.h"
#include "core/vfs/git_test_repo.h"

namespace quibra::core::repo::testing {

using core::testing::git_init;
using core::testing::run_in;
using core::testing::TempDir;

inline ObjectId id_of_hex(std::string_view hex) {
  ObjectId id{};
  for (size_t i = 0; i < id.size() && 2 * i + 1 < hex.size(); ++i)
    id[i] = static_cast<uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
  return id;
}

// What `git rev-parse` says `rev` names.
inline ObjectId rev(const std::filesystem::path& dir, std::string_view what) {
  std::string out = run_in(dir, fmt::format("git rev-parse '{}'", what));
  return id_of_hex(out.substr(0, 40));
}

inline std::string hex(const ObjectId& id) {
  std::string out;
  for (uint8_t b : id) out += fmt::format("{:02x}", b);
  return out;
}

// `n` empty commits on `ref`, each the child of the last, the first a child
// of `parent` (a root when empty); one fast-import run, not n commits.
inline void chain(const TempDir& tmp, const std::filesystem::path& repo, std::string_view ref, uint32_t n,
                  std::string_view parent = "", std::string_view label = "c") {
  std::string stream;
  for (uint32_t i = 0; i < n; ++i) {
    std::string message = fmt::format("{} {}\n", label, i);
    stream += fmt::format("commit {}\ncommitter T <t@example.com> {} +0000\ndata {}\n{}", ref, 1700000000 + i,
                          message.size(), message);
    if (i == 0 && !parent.empty()) stream += fmt::format("from {}\n", parent);
    stream += "\n";
  }
  auto file = tmp.write(fmt::format("stream-{}", std::hash<std::string>{}(std::string(ref) + std::string(label))),
                        stream);
  run_in(repo, fmt::format("git fast-import --quiet --force < '{}'", file.string()));
}

inline std::shared_ptr<const Repository> open_ok(const std::filesystem::path& path) {
  auto r = Repository::open(path);
  EXPECT_TRUE(r.has_value()) << path << ": " << (r ? "" : r.error().message);
  return r ? *r : nullptr;
}

// A repository on main with one commit of file a.
inline std::filesystem::path one_commit(const TempDir& tmp, std::string_view name = "repo") {
  auto repo = git_init(tmp, name);
  run_in(repo, "echo a > a && git add a && git commit -q -m first");
  return repo;
}

}  // namespace quibra::core::repo::testing
