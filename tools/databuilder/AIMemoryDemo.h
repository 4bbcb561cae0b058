// The memory kinds of the demo's "Scripts\ai.veskvs": one "Memory" block per game memory kind
// (the "memory" block), shared by the data builder and the AI's tests.
#pragma once

#include <cstdint>

namespace Vesk::VScriptSave
{
class Block;
}

namespace Vesk::demo
{

// One demo memory kind: its name, the flag word its keys spell, its store time (-1 none) and its
// most objects (-1 no limit).
struct DemoMemoryKind
{
    const char* name;
    uint32_t flags;
    float storeTime;
    int32_t maxObjects;
};

// The 22 kind names of the game's 23 memory kinds ("alert" serves two), in kind order.
const DemoMemoryKind* DemoMemoryKinds(uint32_t* count);

// Fills the "memory" block with a "Memory" block per kind, every flag key written out.
void AddDemoMemoryKinds(VScriptSave::Block& memory);

} // namespace Vesk::demo
