// Names of the attention levels and sources, and their look-ups (exact, case-sensitive).
#pragma once

#include <cstdint>

namespace Vesk::kavrel::ai
{

const char* GetAttentionLevelName(uint32_t level);
const char* GetAttentionSourceName(uint32_t source);
// The code of the source of that name, or -1.
int32_t GetSourceByName(const char* name);
// 0, 1 or 2 for the level of that name, or -1.
int32_t GetAttentionByName(const char* name);

} // namespace Vesk::kavrel::ai
