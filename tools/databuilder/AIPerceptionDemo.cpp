/*
 * Writes the demo's sound kinds twice from one table: AddDemoSoundTypes turns each row into a
 * "sound" block of radii, priority and flags, and FillDemoAttentionLogic turns it into a state of
 * the attention machine. The two sides meet by name, since a sound's block and its state both take
 * the row's name. A new kind therefore needs only a new row.
 */
#include "AIPerceptionDemo.h"

#include <cstring>
#include <string>

#include "game/DemoScale.h"

namespace Vesk::demo
{

namespace
{
struct DemoSound
{
    const char* name;
    float radius;
    int32_t priority;
    const char* source; // null: the key is left out
    // Unfilled slots are null. Each string is used as a key name as it stands, and
    // "InformPlayerPosition" must be in the third slot to reach the attention logic.
    const char* flags[3];
    const char* attention; // the attention the logic gives a guard who hears it
};

// The twelve kinds in their kind order.
const DemoSound kDemoSounds[] = {
    {"whistle", 120.0f, 1, "SOURCE_STRANGE_SOUND", {"AlertTrigger"}, "ATTENTION_GUARDER"},
    {"player_movement", 40.0f, 0, nullptr, {"IgnoreBySlipping"}, "ATTENTION_GUARDER"},
    {"body_fall", 80.0f, 2, "SOURCE_STRANGE_SOUND", {}, "ATTENTION_GUARDER"},
    {"hit", 60.0f, 3, "SOURCE_COMBAT_ACTION", {"Combat"}, "ATTENTION_ALARM"},
    {"player_shooting", 400.0f, 5, "SOURCE_COMBAT_ACTION", {"Combat", "UseThreat", "InformPlayerPosition"},
     "ATTENTION_ALARM"},
    {"explosion", 800.0f, 6, "SOURCE_GRENADE_EXPLOSION", {"Combat", "UseThreat", "AlertTrigger"}, "ATTENTION_ALARM"},
    {"item", 60.0f, 1, nullptr, {}, "ATTENTION_GUARDER"},
    {"default", 50.0f, 0, nullptr, {}, "ATTENTION_GUARDER"},
    {"glass", 150.0f, 2, "SOURCE_STRANGE_SOUND", {}, "ATTENTION_GUARDER"},
    {"lamp", 100.0f, 2, "SOURCE_STRANGE_SOUND", {"IndoorOnly"}, "ATTENTION_GUARDER"},
    {"decoy", 200.0f, 1, "SOURCE_STRANGE_SOUND", {}, "ATTENTION_GUARDER"},
    {"boom", 600.0f, 4, "SOURCE_COMBAT_ACTION", {"Combat", "OutdoorOnly"}, "ATTENTION_ALARM"},
};

} // namespace

void AddDemoSoundTypes(VScriptSave::Block& soundTypes)
{
    // The same file as kDemoAttentionLogic, written in the "scripts:" form; change both together.
    soundTypes.NewKey("AttentionLogic")->AddString("scripts:logic\\attention.veskvs");
    for (const DemoSound& sound : kDemoSounds)
    {
        VScriptSave::Block* block = soundTypes.NewBlock("sound", sound.name);
        // The scale applies to the distance only. The variants follow from it: "whistle" has 120,
        // then 60, 180 and 240, each times kDemoScale.
        const float radius = sound.radius * kDemoScale;
        block->NewKey("DefaultRadius")->AddFloat(radius);
        block->NewKey("DefaultRadius_1")->AddFloat(radius * 0.5f);
        block->NewKey("DefaultRadius_2")->AddFloat(radius * 1.5f);
        block->NewKey("DefaultRadius_3")->AddFloat(radius * 2.0f);
        block->NewKey("Priority")->AddInt(sound.priority);
        if (sound.source != nullptr)
            block->NewKey("AttentionSource")->AddString(sound.source);
        for (const char* flag : sound.flags)
            if (flag != nullptr)
                block->NewKey(flag)->AddBool(true);
    }
}

void FillDemoAttentionLogic(VScriptSave::Block& root)
{
    root.NewKey("ClassId")->AddString("CRSM");
    root.NewKey("Name")->AddString("attention");
    root.NewKey("InternalOutputRegCache")->AddBool(true);
    // The attention states are the targets of the transitions below, so the table's attention
    // names must be spelled as here. No sound leads to ATTENTION_RELAX.
    for (const char* state : {"ATTENTION_RELAX", "ATTENTION_GUARDER", "ATTENTION_ALARM"})
        root.NewBlock("State", state);
    for (const DemoSound& sound : kDemoSounds)
    {
        VScriptSave::Block* state = root.NewBlock("State", sound.name);
        // Only the third slot is looked at: true for "player_shooting", false for "explosion",
        // whose third flag is "AlertTrigger".
        const bool inform = sound.flags[2] != nullptr && std::strcmp(sound.flags[2], "InformPlayerPosition") == 0;
        // The target state stands before the colon and the outputs after it, split by semicolons.
        // "item" has no source, so it falls back to the strange sound:
        // "ATTENTION_GUARDER:attention=ATTENTION_GUARDER;attention_source=SOURCE_STRANGE_SOUND;inform_player_position=false".
        const std::string transition = std::string(sound.attention) + ":attention=" + sound.attention +
                                       ";attention_source=" +
                                       (sound.source != nullptr ? sound.source : "SOURCE_STRANGE_SOUND") +
                                       ";inform_player_position=" + (inform ? "true" : "false");
        state->NewBlock("Transition", transition.c_str());
    }
}

} // namespace Vesk::demo
