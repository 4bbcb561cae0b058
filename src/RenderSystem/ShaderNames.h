// The names effect text uses for device states, their value words, the built-in constants and
// the shader feature names. The states and values are the device's own codes (one table of them
// in the platform layer, shared with the shader arena); state names and most value words compare
// ignoring ASCII letter case.
#pragma once

#include <cstdint>

namespace Vesk
{

namespace Shader
{

// How a state's values are written.
enum StateKind : uint8_t
{
    STATE_INTEGER = 1,
    STATE_FLOAT = 2,
    STATE_COLOR = 3,
};

struct StateName
{
    const char* Name;
    uint8_t Kind;
    uint32_t State;
};

struct ValueName
{
    const char* Name;
    uint32_t Value;
};

// A built-in constant: its source (a parameter-reference source) and number.
struct ConstantName
{
    const char* Name;
    uint8_t Source;
    uint8_t Number;
};

struct FeatureName
{
    const char* Name;
    uint32_t Bit;
};

// The tables, in their order.
struct NameTable
{
    const void* Rows;
    uint32_t Count;
};
NameTable GetRenderStateNames();       // StateName rows
NameTable GetTextureStageStateNames(); // StateName rows
NameTable GetSamplerStateNames();      // StateName rows
NameTable GetRenderStateValues();      // ValueName rows
NameTable GetTextureStageValues();     // ValueName rows
NameTable GetSamplerValues();          // ValueName rows

// Look-ups by name (ASCII letters without case); null or false when absent.
const StateName* FindRenderStateName(const char* name);
const StateName* FindTextureStageStateName(const char* name);
const StateName* FindSamplerStateName(const char* name);
bool FindRenderStateValue(const char* name, uint32_t& value);
bool FindTextureStageValue(const char* name, uint32_t& value);
bool FindSamplerValue(const char* name, uint32_t& value);
// Look-ups compared exactly.
const ConstantName* FindBuiltinConstant(const char* name);
bool FindPixelFeature(const char* name, uint32_t& bit);
bool FindVertexFeature(const char* name, uint32_t& bit);

// The bucket of a name in the hashed tables: the low four bits of the 8-bit sum, over its
// characters, of the position counted from 1 times the character folded to upper case.
uint32_t NameBucket(const char* name);

} // namespace Shader

} // namespace Vesk
