#pragma once
// What quibc does with its command line, streams passed in so it can be tested.
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace quibra::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitDifferences = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitFailure = 3;

// `args` are the arguments after the program's own; gives the exit status.
int run(std::string_view program, std::span<const std::string> args, const std::filesystem::path& cwd,
        std::FILE* out = stdout, std::FILE* err = stderr);

}  // namespace quibra::cli
