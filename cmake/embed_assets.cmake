# Writes the source that compiles every file below ROOT into the program: one
# table of (path, bytes), sorted byte-wise by path. Run at build time with
# ROOT and OUT, and with INCLUDE (the header declaring the row type), NAMESPACE,
# TYPE (an aggregate of two string views) and FUNCTION (the span it returns);
# the build reruns it when any file of ROOT changes.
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
  # Every byte as an escape: an escape never runs into the next one, since
  # each is followed by a backslash or the closing quote.
  string(REGEX REPLACE "(..)" "\\\\x\\1" escaped "${hex}")
  string(APPEND texts "constexpr char f${index}[] = \"${escaped}\";\n")
  string(APPEND rows "  {\"${rel}\", {f${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(content "// Generated at build time from a folder of files; do not edit.
#include <span>

#include \"${INCLUDE}\"

namespace ${NAMESPACE} {
namespace {
${texts}
constexpr ${TYPE} table[] = {
${rows}};
}  // namespace

std::span<const ${TYPE}> ${FUNCTION}() { return table; }
}  // namespace ${NAMESPACE}
")
# Leave the file untouched when nothing changed, so nothing recompiles.
file(WRITE "${OUT}.tmp" "${content}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
