#pragma once
// What may be typed into a shell: a path is refused whole when it holds a
// control character or is not valid UTF-8, since a decoded stand-in would
// name another file and a control byte would act on the terminal.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quibra::ui::terminal_targets {

enum class Refusal : uint8_t { ControlCharacters, NotUtf8 };

std::optional<Refusal> refusal(const std::filesystem::path& path);

// The notice of a refused insert or run, the path shown safely.
std::string insert_refused(Refusal why, const std::filesystem::path& path);
// The notice of a refused go-to.
std::string go_to_refused(Refusal why, const std::filesystem::path& folder);

}  // namespace quibra::ui::terminal_targets
