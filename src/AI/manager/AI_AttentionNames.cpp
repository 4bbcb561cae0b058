/*
 * Translates attention levels and sources between numbers and text names. A level is its own index
 * into attention_name, whereas a source has a code that GetAttentionSourceIndex first turns into a
 * table position. The reverse look-ups scan the same name tables, and the sources rely on
 * source_name, source_code and that index function sharing one order.
 */
#include "AI/manager/AI_AttentionNames.h"

#include <cstring>

#include "AI/foundation/ai_common.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

namespace
{
const char* const attention_name[ATTENTION_LAST] = {"ATTENTION_RELAX", "ATTENTION_GUARDER",
                                                    "ATTENTION_ALARM"};
// Row i names the code in row i of source_code. An entry added or moved in one table has to be
// matched in the other, or GetSourceByName returns another source's code.
const char* const source_name[NUM_ATTENTION_SOURCES] = {
    "SOURCE_STRANGE_SOUND",     "SOURCE_COMBAT_ACTION", "SOURCE_ENEMY_INFO", "SOURCE_DEAD_BODY",
    "SOURCE_TACTICAL_NETWORK",  "SOURCE_UNKNOWN",       "SOURCE_REDUCE",     "SOURCE_TASK",
    "SOURCE_GRENADE_EXPLOSION", "SOURCE_DIRTY",         "SOURCE_DIRTY_ONCE", "SOURCE_STRANGE_OBJECT",
    "SOURCE_HIT_DAMAGE"};
const uint32_t source_code[NUM_ATTENTION_SOURCES] = {
    SOURCE_STRANGE_SOUND,     SOURCE_COMBAT_ACTION, SOURCE_ENEMY_INFO, SOURCE_DEAD_BODY,
    SOURCE_TACTICAL_NETWORK,  SOURCE_UNKNOWN,       SOURCE_REDUCE,     SOURCE_TASK,
    SOURCE_GRENADE_EXPLOSION, SOURCE_DIRTY,         SOURCE_DIRTY_ONCE, SOURCE_STRANGE_OBJECT,
    SOURCE_HIT_DAMAGE};
} // namespace

const char* GetAttentionLevelName(uint32_t level)
{
    VESK_ASSERT_TEXT(level < ATTENTION_LAST, "index < _countof(attention_name)");
    // The range is tested again so that the result does not depend on the assertion: a level of
    // ATTENTION_LAST or more gives an empty text instead of a read past the table.
    return level < ATTENTION_LAST ? attention_name[level] : "";
}

const char* GetAttentionSourceName(uint32_t source)
{
    const uint32_t index = GetAttentionSourceIndex(source);
    VESK_ASSERT_TEXT(index < NUM_ATTENTION_SOURCES, "index < _countof(source_name)");
    return index < NUM_ATTENTION_SOURCES ? source_name[index] : "";
}

int32_t GetSourceByName(const char* name)
{
    for (uint32_t i = 0; name != nullptr && i < NUM_ATTENTION_SOURCES; ++i)
        if (std::strcmp(name, source_name[i]) == 0)
            return int32_t(source_code[i]);
    // Also reached for a null name, which the loop condition stops before strcmp could read it.
    return -1;
}

int32_t GetAttentionByName(const char* name)
{
    for (uint32_t i = 0; name != nullptr && i < ATTENTION_LAST; ++i)
        if (std::strcmp(name, attention_name[i]) == 0)
            return int32_t(i);
    return -1;
}

} // namespace Vesk::kavrel::ai
