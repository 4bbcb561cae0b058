#include "AIVoiceDemo.h"

#include "Core/VScriptSave.h"

namespace Vesk::demo
{

namespace
{

const char* const kVoiceNames[] = {
    "Idle",          "Attention",     "Alarm",        "SeePlayer",  "InformSeePlayer", "InformMissedPlayer",
    "InformPlayerPosition", "Search", "LostPlayer",   "Body",       "Hit",             "Grenade",
    "Decamouflage",  "LearnForm",     "Recognize",    "StopPlayer",
};

// A sample of the guards' talk: the effect with its audio file.
VScriptSave::Block* Sample(VScriptSave::Block* voice, const char* id)
{
    return voice->NewBlock("Sample", id);
}

} // namespace

const char* const* DemoVoiceNames(uint32_t* count)
{
    if (count != nullptr)
        *count = uint32_t(sizeof(kVoiceNames) / sizeof(kVoiceNames[0]));
    return kVoiceNames;
}

void AddDemoVoices(VScriptSave::Block& sounds)
{
    VScriptSave::Block* map = sounds.NewBlock("VoiceMap");
    for (const char* name : kVoiceNames)
        map->NewBlock("ID", name);

    VScriptSave::Block* guard = sounds.NewBlock("Template", kDemoVoiceTemplate);
    // The guard sees through a disguise: one of two lines, never the same twice running.
    VScriptSave::Block* recognize = guard->NewBlock("Voice", "Recognize");
    recognize->NewKey("DontRepeat")->AddBool(true);
    recognize->NewKey("Priority")->AddInt(2);
    recognize->NewKey("GlobalInterval")->AddFloat(0.5f);
    Sample(recognize, "GuardTalk:0");
    Sample(recognize, "GuardTalk:1");

    // Telling another guard about the player.
    VScriptSave::Block* see = guard->NewBlock("Voice", "InformSeePlayer");
    see->NewKey("LocalInterval")->AddFloat(3.0f);
    Sample(see, "GuardTalk:2");
    VScriptSave::Block* missed = guard->NewBlock("Voice", "InformMissedPlayer");
    Sample(missed, "GuardTalk:1");
    VScriptSave::Block* position = guard->NewBlock("Voice", "InformPlayerPosition");
    Sample(position, "GuardTalk:0");
    VScriptSave::Block* form = guard->NewBlock("Voice", "LearnForm");
    Sample(form, "GuardTalk:2")->NewKey("KnowPlayer")->AddBool(true);

    // The alarm: louder lines while the guard holds a weapon.
    VScriptSave::Block* alarm = guard->NewBlock("Voice", "Alarm");
    alarm->NewKey("Priority")->AddInt(3);
    alarm->NewKey("ScaledProbability")->AddBool(true);
    VScriptSave::Block* armed = Sample(alarm, "GuardTalk:2");
    armed->NewKey("HasWeapon")->AddBool(true);
    armed->NewKey("Probability")->AddFloat(0.7f);
    Sample(alarm, "GuardTalk:0")->NewKey("Probability")->AddFloat(0.3f);
}

} // namespace Vesk::demo
