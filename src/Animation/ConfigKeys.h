// Typed reads of configuration keys whose values come from data files: a key of the wrong type
// or with too few values is warned about and ignored, never read as another type.
#pragma once

#include "Core/Log.h"
#include "Core/VScript.h"

#include <cstdint>

namespace Vesk::detail
{

// The value's type, or a number past every type when the key has no value index.
inline uint32_t ValueType(const VScriptKey* key, uint32_t index)
{
    return key != nullptr && index < key->GetNumValues() ? key->GetValues()[index]->Type : 0xFFFFFFFFu;
}

// True when the key's values begin with the types given by the letters ('s' string, 'f' float,
// 't' token, 'i' integer, 'b' boolean, 'w' a word: string or token); otherwise warns, naming
// where the key was read, and returns false.
inline bool KeyHas(const VScriptKey* key, const char* letters, const char* where)
{
    uint32_t i = 0;
    for (; letters[i] != '\0'; ++i)
    {
        const uint32_t type = ValueType(key, i);
        bool ok = false;
        switch (letters[i])
        {
        case 's':
            ok = type == VScriptKey::T_STRING;
            break;
        case 'f':
            ok = type == VScriptKey::T_FLOAT;
            break;
        case 't':
            ok = type == VScriptKey::T_TOKEN;
            break;
        case 'i':
            ok = type == VScriptKey::T_INT;
            break;
        case 'b':
            ok = type == VScriptKey::T_BOOL;
            break;
        case 'w':
            ok = type == VScriptKey::T_STRING || type == VScriptKey::T_TOKEN;
            break;
        default:
            break;
        }
        if (!ok)
        {
            LogPrintf("WARNING: Key <%s> in <%s> does not hold the values it needs; ignored",
                      key != nullptr ? key->GetName() : "", where != nullptr ? where : "");
            return false;
        }
    }
    return true;
}

// The text of the block's key of that name when its first value is a string or a token; null
// when the key is absent, and (with a warning) when it holds something else.
inline const char* WordKey(const VScriptBlock* block, const char* name, const char* where)
{
    const VScriptKey* key = block->GetKey(name);
    if (key == nullptr || !KeyHas(key, "w", where))
        return nullptr;
    return key->GetValues()[0]->Text;
}

} // namespace Vesk::detail
