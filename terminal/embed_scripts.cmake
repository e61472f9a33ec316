# Writes the source that compiles the shell integration scripts into the
# program: one table of (relative path, text). Run at build time with ROOT
# and OUT; the build reruns it when a script changes.
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/*")
list(SORT files COMPARE STRING)
set(texts "")
set(rows "")
set(index 0)
foreach(rel IN LISTS files)
  file(READ "${ROOT}/${rel}" hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  string(REGEX REPLACE "(..)" "\\\\x\\1" escaped "${hex}")
  string(APPEND texts "constexpr char s${index}[] = \"${escaped}\";\n")
  string(APPEND rows "  {\"${rel}\", {s${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(content "// Generated at build time from the integration scripts; do not edit.
#include \"terminal/integration.h\"

namespace quibra::terminal::integration {
namespace {
${texts}
constexpr ScriptText table[] = {
${rows}};
}  // namespace

std::span<const ScriptText> embedded_scripts() { return table; }
}  // namespace quibra::terminal::integration
")
file(WRITE "${OUT}.tmp" "${content}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
