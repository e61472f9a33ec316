#pragma once
// Which roots the explorer and the compare view treat as archives.
#include <filesystem>
#include <string_view>
#include <utility>

namespace quibra::app::explorer_roots {

// A file name ending in one of the archive extensions that open as folders
// (zip, jar, war, ear, apk, ipa, whl, crx, odt, ods, odp, epub, docx, xlsx,
// pptx, nupkg), ignoring ASCII case.
bool is_archive_name(std::string_view name);

// When exactly one side is an archive file set against something that is not
// a regular file, that side gets "!/" so the archive opens as a folder.
// Looks at the disk (following links) and never fails.
std::pair<std::filesystem::path, std::filesystem::path> archive_against_folder(std::filesystem::path left,
                                                                              std::filesystem::path right);

}  // namespace quibra::app::explorer_roots
