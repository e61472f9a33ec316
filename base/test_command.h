#pragma once
// For tests that check our results against other programs: run a shell
// command and take its standard output.
#include <cstdio>
#include <string>

namespace quibra::base::testing {

// The command's standard output; empty when it cannot be started.
inline std::string command_output(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

}  // namespace quibra::base::testing
