#pragma once
// Dockerfile colouring without a grammar: a line scanner that yields the
// kinds a grammar's highlight query would: instructions as keywords, comments,
// strings, variables and $NAME / ${...} expansions, --flag= options, heredoc
// markers and line continuations. Dockerfiles get no scopes.
#include <string_view>

#include "base/cancel.h"
#include "core/text/highlight_tree.h"

namespace quibra::core::highlight {

// At most 200,000 spans; a cut or the token (polled every 4,096 lines) leaves
// a partial result marked incomplete, with the first line not covered.
FileHighlights dockerfile_highlights(std::string_view text, const base::CancellationToken* cancel);

}  // namespace quibra::core::highlight
