// The state list of a script-task file: the names in the brace list after the marker
// "ScriptJob_States". The file is not otherwise understood; the scan is plain text.
#pragma once

#include <cstddef>

#include "AI/logic/AI_RegCash.h"

namespace Vesk::kavrel::ai
{

// A new state cache (held by the caller) with STATE_IDLE, STATE_FAIL and STATE_EXIT followed by
// the listed names, so the first listed state has register 3; null when the text has no complete
// list or the list is empty.
StateRegCache* ParseScriptStateList(const char* text, size_t size);

} // namespace Vesk::kavrel::ai
