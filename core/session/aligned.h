#pragma once
// The coordinator's aligned roll: built from the session model and edited
// row by row as the model changes, with the index of where each pair's row is.
#include "core/compare/model.h"
#include "core/compare/roll.h"

namespace quibra::core::coordinator::aligned {

// The row record and its roll live with the model, which holds the roll.
using model::Align;
using model::AlignedRoll;
using model::AlignKind;
using model::RollHeights;

}  // namespace quibra::core::coordinator::aligned
