/*
 * Calls run() within the test process with two temporary files as its output and error streams,
 * then returns the status and what each file holds as strings.
 */
#pragma once
// Runs quibc's entry with its two streams captured.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/entry.h"

namespace quibra::cli::testing {

struct Captured {
  int status;
  std::string out;
  std::string err;
};

inline std::string drain(std::FILE* f) {
  // After run() has written, the position stands at the end; without the rewind the read would
  // find nothing.
  std::rewind(f);
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

inline Captured run_captured(const std::vector<std::string>& args, const std::filesystem::path& cwd = "/w") {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), &std::fclose);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), &std::fclose);
  int status = run("qc", args, cwd, out.get(), err.get());
  return {status, drain(out.get()), drain(err.get())};
}

}  // namespace quibra::cli::testing
