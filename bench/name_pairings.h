#pragma once
// A session of many file pairings for the name-search benchmarks: both sides
// hold every file in the root folder; one name in 50 is not ASCII, a third of
// the right names end in ".bak", and with `marked` one name in 10,000 starts
// with "quasar-" (100 names in a million).
#include <cstdint>
#include <string>
#include <utility>

#include "core/compare/model.h"

namespace quibra::bench {

inline core::model::Session name_pairings(uint32_t pairings, bool marked = false) {
  namespace model = core::model;
  model::Session s;
  const char* stems[] = {"notes", "Report", "main", "README", "config", "index", "test_util"};
  const char* exts[] = {".txt", ".md", ".cpp", ".json", ""};
  for (int side = 0; side < 2; ++side) {
    model::FolderStat root;
    root.id = model::FolderId(0);
    s.sides[side].folders.push_back(root);
  }
  for (uint32_t i = 0; i < pairings; ++i) {
    std::string name = std::string(stems[i % 7]) + "-" + std::to_string(i) + exts[i % 5];
    if (i % 50 == 0) name = "Überblick-" + std::to_string(i) + ".txt";
    if (marked && i % 10'000 == 7) name = "quasar-" + std::to_string(i) + ".txt";
    for (int side = 0; side < 2; ++side) {
      model::FileStat f;
      f.id = model::FileId(i);
      f.parent = model::FolderId(0);
      f.name = side == 0 ? name : name + (i % 3 == 0 ? ".bak" : "");
      s.sides[side].files.push_back(std::move(f));
    }
    model::FileAlign a;
    a.id = model::FileAlignId(i);
    a.sides = {model::FileId(i), model::FileId(i)};
    a.parent = model::FolderAlignId(0);
    s.file_aligns.push_back(a);
    for (int side = 0; side < 2; ++side) s.file_align_of[side].push_back(a.id);
  }
  return s;
}

}  // namespace quibra::bench
