/*
 * Builds the demo's "Memory" blocks from two constant tables, one pairing flag keys with bits and
 * one listing the kinds. AddDemoMemoryKinds crosses them: a kind's flag word becomes one boolean
 * key per named bit, followed by the limits it has. DemoMemoryKinds hands out the same kinds
 * table, so its entries and the written blocks stay in step.
 */
#include "AIMemoryDemo.h"

#include "Core/VScriptSave.h"
#include "game/DemoScale.h"

namespace Vesk::demo
{

namespace
{

struct FlagKey
{
    const char* key;
    uint32_t bit;
};

// A bit without an entry here, such as 0x100, would be dropped silently when a kind is written.
const FlagKey kFlagKeys[] = {
    {"HashObjects", 0x1},       {"HasEntity", 0x2},    {"ForgetByTime", 0x4},       {"HasPosition", 0x8},
    {"Synchronize", 0x10},      {"SortEntity", 0x20},  {"EntitySinglethon", 0x40}, {"Singleton", 0x80},
    {"ReplaceUniqueID", 0x200}, {"TimeObjSort", 0x400}, {"HashSort", 0x800},
};

// The keyed bits of the game's kinds (the bits without a key are the game's own).
const DemoMemoryKind kKinds[] = {
    {"entity", 0x0042, -1.0f, -1},
    {"investigated_entity", 0x0022, 60.0f, 8},
    {"custom_actor", 0x0042, -1.0f, -1},
    {"body", 0x0073, -1.0f, -1},
    {"investigated_body", 0x0073, -1.0f, -1},
    {"strange_body", 0x0073, -1.0f, -1},
    {"see_body", 0x0084, 5.0f, -1},
    {"accident_body", 0x0084, 5.0f, -1},
    {"sound", 0x0408, 10.0f, 8},
    {"combat_sound", 0x0408, 15.0f, 8},
    {"alert", 0x0000, 30.0f, -1},
    {"bullet_effect", 0x0408, 10.0f, 4},
    {"investigated_point", 0x0819, 120.0f, 16},
    {"strange_point", 0x0008, 30.0f, 8},
    {"damage", 0x0408, 20.0f, 4},
    {"danger_point", 0x0819, 60.0f, 8},
    {"risk_point", 0x0408, 30.0f, 4},
    {"interesting_point", 0x0408, 20.0f, 8},
    {"suspect_form", 0x0A11, -1.0f, -1},
    {"takedown_block", 0x0080, 2.0f, -1},
    {"hit", 0x0080, 3.0f, -1},
    {"turn_off_light", 0x0088, 60.0f, -1},
};

} // namespace

// The array is static, so the pointer stays valid for the whole run; count may be null.
const DemoMemoryKind* DemoMemoryKinds(uint32_t* count)
{
    if (count != nullptr)
        *count = uint32_t(sizeof(kKinds) / sizeof(kKinds[0]));
    return kKinds;
}

void AddDemoMemoryKinds(VScriptSave::Block& memory)
{
    for (const DemoMemoryKind& kind : kKinds)
    {
        VScriptSave::Block* b = memory.NewBlock("Memory", kind.name);
        // For example 0x0042 writes true for HasEntity and EntitySinglethon and false for the
        // other nine keys.
        for (const FlagKey& f : kFlagKeys)
            b->NewKey(f.key)->AddBool((kind.flags & f.bit) != 0);
        // Only a negative value leaves the key out; 0 would be written as a real time.
        if (kind.storeTime >= 0.0f)
            b->NewKey("DefaultStoreTime")->AddFloat(kind.storeTime);
        if (kind.maxObjects >= 0)
            b->NewKey("MaxObjects")->AddInt(kind.maxObjects);
        // This is the Synchronize bit of kFlagKeys and must match it: "body" (0x0073) gets both
        // keys, "entity" (0x0042) neither.
        if ((kind.flags & 0x10) != 0)
        {
            // The news spreads at 10 a second, as far as 150.
            b->NewKey("SynchronizeSpeed")->AddFloat(10.0f * kDemoScale);
            b->NewKey("SynchronizeRadius")->AddFloat(150.0f * kDemoScale);
        }
    }
}

} // namespace Vesk::demo
