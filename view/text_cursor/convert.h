#pragma once
// Whole-text conversions of one side: indentation to spaces or tabs, line
// endings to LF or CRLF, the byte order mark added or removed. At most one
// edit per line; the carets are carried through each line's change. The
// caller refuses texts over its size limit before calling.
#include <cstdint>

#include "core/text/line_convert.h"
#include "view/text_cursor/command.h"

namespace quibra::view::text_cursor::convert {

using ConvertKind = core::line_convert::LineConversion;

command::EditOutcome convert(const ContentSnapshot& snap, const selections::Selections& sels, ConvertKind kind,
                             uint32_t tab_size);

}  // namespace quibra::view::text_cursor::convert
