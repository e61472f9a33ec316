/*
 * Makes source text of a chosen size in many languages from a table of short snippets. A caller
 * picks a snippet by language with sample and passes it to generate, which repeats it with a
 * rising number in place of each "@", so that names differ from copy to copy. JSON and XML also
 * get an opening and a closing part around the copies. The table is constant and generate builds a
 * new string on each call, so equal arguments give equal text.
 */
#pragma once
// Typical code of each language, repeated to any size, for benchmarks that
// parse or edit source text.
#include <cstddef>
#include <string>

#include "core/text/highlight.h"

namespace quibra::bench {

using quibra::core::highlight::Language;
using L = Language;

// The language goes with the text because generate reads it to decide on the wrapping.
struct Sample {
  Language language;
  const char* text;  // "@" is replaced by the repetition number
};

// The first entry is also what sample falls back to, so moving it changes that result. "@" has no
// escape: each one in a text becomes the number. A snippet must also stand being repeated back to
// back, which is why the JSON one ends in a comma and the PHP one closes its own tag.
inline const Sample samples[] = {
    {L::Rust, "/// Sums the weights of entry @.\npub fn weight_@(items: &[Item]) -> u64 {\n    items.iter().filter(|i| i.live).map(|i| i.weight * @).sum()\n}\n\n"},
    {L::Json, "  {\"id\": @, \"name\": \"entry @\", \"tags\": [\"a\", \"b\"], \"live\": true, \"ratio\": 0.5},\n"},
    {L::Javascript, "// Entry @\nexport function weight@(items) {\n  return items.filter((i) => i.live).reduce((s, i) => s + i.weight * @, 0);\n}\n\n"},
    {L::Python, "def weight_@(items):\n    \"\"\"Sums the live weights of entry @.\"\"\"\n    return sum(i.weight * @ for i in items if i.live)\n\n\n"},
    {L::Toml, "[entry_@]\nname = \"entry @\"\nweights = [1, 2, 3]\nlive = true\n\n"},
    {L::Markdown, "## Entry @\n\nSome *emphasis* and `code` with a [link](http://example.com/@).\n\n- one\n- two\n\n"},
    {L::Html, "<div class=\"entry\" id=\"e@\">\n  <p>Entry <b>@</b> with <a href=\"/e/@\">a link</a>.</p>\n</div>\n"},
    {L::C, "/* Entry @ */\nstatic int weight_@(const struct item *items, size_t n) {\n  int s = 0;\n  for (size_t i = 0; i < n; i++) if (items[i].live) s += items[i].weight * @;\n  return s;\n}\n\n"},
    {L::Cpp, "// Entry @\nint Weights::weight_@(const std::vector<Item>& items) const {\n  int s = 0;\n  for (const auto& i : items) if (i.live) s += i.weight * @;\n  return s;\n}\n\n"},
    {L::CSharp, "class Entry@ {\n    // Sums the live weights.\n    public int Weight(List<Item> items) => items.Where(i => i.Live).Sum(i => i.Weight * @);\n}\n\n"},
    {L::Go, "// Weight@ sums the live weights.\nfunc Weight@(items []Item) int {\n\ts := 0\n\tfor _, i := range items {\n\t\tif i.Live {\n\t\t\ts += i.Weight * @\n\t\t}\n\t}\n\treturn s\n}\n\n"},
    {L::Java, "class Entry@ {\n    /** Sums the live weights. */\n    int weight(List<Item> items) {\n        return items.stream().filter(i -> i.live).mapToInt(i -> i.weight * @).sum();\n    }\n}\n\n"},
    {L::Ruby, "# Entry @\ndef weight_@(items)\n  items.select(&:live).sum { |i| i.weight * @ }\nend\n\n"},
    {L::Php, "<?php\n// Entry @\nfunction weight_@(array $items): int {\n    return array_sum(array_map(fn($i) => $i->weight * @, $items));\n}\n?>\n"},
    {L::Typescript, "// Entry @\nexport function weight@(items: Item[]): number {\n  return items.filter((i) => i.live).reduce((s, i) => s + i.weight * @, 0);\n}\n\n"},
    {L::Tsx, "export const Entry@ = ({ items }: Props) => (\n  <ul className=\"entry\">{items.map((i) => <li key={i.id}>{i.weight * @}</li>)}</ul>\n);\n\n"},
    {L::Css, ".entry-@ > .item:hover {\n  color: #33aa@0;\n  margin: 0 4px;\n}\n\n"},
    {L::Bash, "# Entry @\nweight_@() {\n  local s=0\n  for i in \"$@\"; do s=$((s + i * @)); done\n  echo \"$s\"\n}\n\n"},
    {L::Yaml, "entry_@:\n  name: \"entry @\"\n  weights: [1, 2, 3]\n  live: true\n"},
    {L::Xml, "<entry id=\"@\" live=\"true\">\n  <name>entry @</name>\n  <!-- weights -->\n  <weight>@</weight>\n</entry>\n"},
    {L::Lua, "-- Entry @\nlocal function weight_@(items)\n  local s = 0\n  for _, i in ipairs(items) do if i.live then s = s + i.weight * @ end end\n  return s\nend\n\n"},
    {L::Zig, "/// Entry @\nfn weight@(items: []const Item) u64 {\n    var s: u64 = 0;\n    for (items) |i| {\n        if (i.live) s += i.weight * @;\n    }\n    return s;\n}\n\n"},
    {L::Swift, "// Entry @\nfunc weight@(_ items: [Item]) -> Int {\n    return items.filter { $0.live }.reduce(0) { $0 + $1.weight * @ }\n}\n\n"},
    {L::Scala, "// Entry @\ndef weight@(items: Seq[Item]): Int =\n  items.filter(_.live).map(_.weight * @).sum\n\n"},
    {L::Haskell, "-- | Entry @\nweight@ :: [Item] -> Int\nweight@ items = sum [weight i * @ | i <- items, live i]\n\n"},
    {L::Ocaml, "(* Entry @ *)\nlet weight_@ items =\n  List.fold_left (fun s i -> if i.live then s + i.weight * @ else s) 0 items\n\n"},
    {L::Sql, "-- Entry @\nSELECT name, SUM(weight * @) AS total FROM items WHERE live = TRUE AND id > @ GROUP BY name;\n\n"},
    {L::Elixir, "# Entry @\ndef weight_@(items) do\n  items |> Enum.filter(& &1.live) |> Enum.map(& &1.weight * @) |> Enum.sum()\nend\n\n"},
    {L::Kotlin, "// Entry @\nfun weight@(items: List<Item>): Int = items.filter { it.live }.sumOf { it.weight * @ }\n\n"},
};

// About `bytes` of source: the sample repeated with rising numbers, wrapped
// where the language needs one outer element.
inline std::string generate(const Sample& s, size_t bytes) {
  std::string out;
  // The opening counts towards the size asked for; the closing part is added on top.
  if (s.language == L::Json) out = "[\n";
  if (s.language == L::Xml) out = "<?xml version=\"1.0\"?>\n<entries>\n";
  // Whole copies are added until the size is reached, so the result can run over by part of a
  // copy. For 100 bytes of JSON, the opening is 2 bytes and each numbered entry 80, so the size
  // goes 2, 82, 162 and stops; the closing 7 bytes make 169. For 0 bytes no copy is added.
  for (size_t n = 0; out.size() < bytes; ++n) {
    // Converted once per copy, as a snippet uses the number in several places. In copy 12, "entry
    // @" becomes "entry 12".
    std::string number = std::to_string(n);
    for (const char* p = s.text; *p; ++p) {
      if (*p == '@') out += number;
      else out += *p;
    }
  }
  // Each entry ends in a comma, which JSON does not allow before the closing bracket. The empty
  // object follows the last comma, and keeps the array valid with no entries too.
  if (s.language == L::Json) out += "  {}\n]\n";
  if (s.language == L::Xml) out += "</entries>\n";
  return out;
}

// Returns a reference into the table, so it stays valid for the program's life.
inline const Sample& sample(Language language) {
  for (const Sample& s : samples)
    if (s.language == language) return s;
  // A language without an entry gets the Rust sample, so the language field of the result can
  // differ from the one asked for.
  return samples[0];
}

}  // namespace quibra::bench
