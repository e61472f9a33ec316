#pragma once
// The version of this build, shared by the three programs and the places
// that name it on disk.
#include <string_view>

namespace quibra::base {

inline constexpr std::string_view kVersion = "0.1.77";

// The processor the build is for, as crash reports and feedback name it.
#if defined(__x86_64__)
inline constexpr std::string_view kArchitecture = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kArchitecture = "aarch64";
#elif defined(__riscv) && __riscv_xlen == 64
inline constexpr std::string_view kArchitecture = "riscv64";
#elif defined(__i386__)
inline constexpr std::string_view kArchitecture = "x86";
#else
inline constexpr std::string_view kArchitecture = "unknown";
#endif

}  // namespace quibra::base
