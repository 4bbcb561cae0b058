// What an actor needs of the sound system to speak: the voice ids every template has, and the
// playing, stopping and owning of its voices. The sound system implements it; an actor finds it
// in the sound system's slot of the manager.
#pragma once

#include <cstdint>

namespace Vesk::kavrel::ai
{

class Actor;
struct VoiceTemplate;

namespace sound
{

// Voice slots of every template; voice ids run below this.
inline constexpr uint32_t VID_LAST = 64;
// The conference voice and the custom voice, present in every template.
inline constexpr uint32_t VID_CONFERENCE = 54;
inline constexpr uint32_t VID_CUSTOM = 55;

class IVoicePlayer
{
public:
    // The template of the name, read on first use; null for an empty or unknown name.
    virtual VoiceTemplate* GetTemplate(const char* name) = 0;
    virtual int32_t FindVoiceId(const char* name) const = 0;
    // Plays a voice of the template for the actor; the effect handle, or -1 when refused.
    virtual int32_t PlayVoice(VoiceTemplate* templ, uint32_t voiceId, Actor* actor, bool forced, Actor* receiver) = 0;
    // Stops a voice: a null owner names the level's custom sound of that id.
    virtual void StopVoice(int32_t handle, Actor* owner) = 0;
    virtual void BindVoiceOwner(int32_t handle, Actor* owner) = 0;
    virtual void SetSampleTypeMask(uint32_t mask) = 0;
    virtual void SetCustomSample(const char* name) = 0;
    virtual bool SetConferenceSample(const char* text) = 0;
    static bool IsCustomVoice(uint32_t voiceId) { return voiceId == VID_CUSTOM; }

protected:
    ~IVoicePlayer() = default;
};

// The game's plain call: the actor says the voice of the voice map's name (to the receiver, or
// to nobody), through his template and the sound system's limits. The handle, or -1.
int32_t SpeakVoice(Actor* actor, const char* voiceName, Actor* receiver = nullptr, bool forced = false);

} // namespace sound

} // namespace Vesk::kavrel::ai
