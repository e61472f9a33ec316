# Writes the source that embeds the grammars' published query files and names
# each grammar's language function. Run at build time with MANIFEST and OUT.
cmake_minimum_required(VERSION 3.25)
file(STRINGS "${MANIFEST}" lines)
set(decls "")
set(texts "")
set(rows "")
set(grammar "")
set(index 0)
set(pending "")

macro(close_grammar)
  if(NOT grammar STREQUAL "")
    if(pending STREQUAL "")
      string(APPEND texts "constexpr std::span<const EmbeddedQuery> q_${grammar}{};\n")
    else()
      string(APPEND texts "constexpr EmbeddedQuery q_${grammar}_list[] = {\n${pending}};\n"
                          "constexpr std::span<const EmbeddedQuery> q_${grammar}{q_${grammar}_list};\n")
    endif()
    string(APPEND rows "  {\"${grammar}\", &tree_sitter_${grammar}, q_${grammar}},\n")
  endif()
endmacro()

foreach(line IN LISTS lines)
  string(REPLACE "|" ";" f "${line}")
  list(GET f 0 tag)
  if(tag STREQUAL "grammar")
    close_grammar()
    list(GET f 1 grammar)
    set(pending "")
    string(APPEND decls "const TSLanguage* tree_sitter_${grammar}(void);\n")
  else()
    list(GET f 2 kind)
    list(GET f 3 path)
    file(READ "${path}" body)
    string(FIND "${body}" ")QUERY\"" clash)
    if(NOT clash EQUAL -1)
      message(FATAL_ERROR "${path} contains the raw-string delimiter")
    endif()
    string(APPEND texts "constexpr char t${index}[] = R\"QUERY(${body})QUERY\";\n")
    string(APPEND pending "  {\"${kind}\", {t${index}, sizeof t${index} - 1}},\n")
    math(EXPR index "${index} + 1")
  endif()
endforeach()
close_grammar()

set(content "// Generated at build time from the installed grammar packages; do not edit.
#include \"third_party/grammars.h\"

extern \"C\" {
${decls}}

namespace quibra::third_party {
namespace {
${texts}
constexpr EmbeddedGrammar grammar_table[] = {
${rows}};
}  // namespace

std::span<const EmbeddedGrammar> embedded_grammars() { return grammar_table; }
}  // namespace quibra::third_party
")
# Leave the file untouched when nothing changed, so nothing recompiles.
file(WRITE "${OUT}.tmp" "${content}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
