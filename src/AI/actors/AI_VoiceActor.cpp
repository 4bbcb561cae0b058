// What an actor does to speak: his voice template, playing and stopping voices through the sound
// system's voice player, and the handle of the voice he is saying.
#include "AI/actors/AI_VoicePlayer.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "AI/actors/AI_Actor.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/manager/AI_Manager.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/AssertText.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{
// The slot holds a general component, so the cast asks at run time whether it also implements
// IVoicePlayer. A missing manager, an empty slot or another kind of component all give null, which
// the callers test for.
sound::IVoicePlayer* VoicesOf(Manager* manager)
{
    return manager != nullptr ? dynamic_cast<sound::IVoicePlayer*>(manager->GetComponentSlot(COMPONENT_SOUND_SYSTEM))
                              : nullptr;
}
} // namespace

// An explicit name wins, and null falls back to the name in the client actor's template. With
// neither, the current template stays as it is, whereas a missing sound system clears it.
void Actor::SetupVoiceTemplate(const char* name)
{
    if (name == nullptr)
    {
        const BaseActorTemplate* templ = m_ClientActor != nullptr ? m_ClientActor->GetActorTemplate() : nullptr;
        if (templ == nullptr)
            return;
        name = templ->m_VoiceTemplate.Get();
    }
    sound::IVoicePlayer* sounds = VoicesOf(m_Manager);
    m_VoiceTemplate = sounds != nullptr ? sounds->GetTemplate(name) : nullptr;
}

void Actor::SetVoiceHandle(bool customVoice, int32_t handle)
{
    VESK_ASSERT_TEXT(handle != -1, "handle != VESK_INVALID");
    if (handle == -1)
        return;
    m_VoiceSound = handle;
    // The owner recorded here decides how the voice is stopped later: HandleVoice passes a null
    // owner for a LEVEL voice and this actor for a SELF one.
    m_VoiceOwner = customVoice ? VOICE_OWNER_LEVEL : VOICE_OWNER_SELF;
    if (!customVoice)
        if (sound::IVoicePlayer* sounds = VoicesOf(m_Manager))
            sounds->BindVoiceOwner(handle, this);
}

// A negative id is a stop request. It is handled before the template and one-second checks, so an
// actor without a template can still be silenced; it returns -1 just as a refusal does.
int32_t Actor::HandleVoice(int32_t voiceId, Actor* receiver, const char* argument, bool force)
{
    VESK_ASSERT(voiceId < int32_t(sound::VID_LAST));
    sound::IVoicePlayer* sounds = VoicesOf(m_Manager);
    if (sounds == nullptr || voiceId >= int32_t(sound::VID_LAST))
        return -1;
    if (voiceId < 0)
    {
        // With no handle or no owner there is nothing to stop, but the three fields below are
        // reset either way.
        if (m_VoiceSound != -1 && m_VoiceOwner != VOICE_OWNER_NONE)
            sounds->StopVoice(m_VoiceSound, m_VoiceOwner == VOICE_OWNER_LEVEL ? nullptr : this);
        m_VoiceSound = -1;
        m_VoiceOwner = VOICE_OWNER_NONE;
        m_VoiceId = -1;
        return -1;
    }
    if (m_VoiceTemplate == nullptr)
        return -1;
    // One voice a second unless forced.
    if (!force && m_VoiceTimer.IsActive() && !m_VoiceTimer.IsConnected() && m_VoiceTimer.GetTime() < 1.0f)
        return -1;
    // The sample has to be set before PlayVoice, which does not receive the argument itself. A
    // conference sample that cannot be set is logged, and the voice is still requested.
    if (argument != nullptr)
    {
        if (voiceId == int32_t(sound::VID_CUSTOM))
            sounds->SetCustomSample(argument);
        else if (voiceId == int32_t(sound::VID_CONFERENCE) && !sounds->SetConferenceSample(argument))
            LogWarning("Can't set conference [%s] sample id. Actor: %s", argument, GetLogName());
    }
    const int32_t handle = sounds->PlayVoice(m_VoiceTemplate, uint32_t(voiceId), this, force, receiver);
    // A refused voice leaves the previous handle, id and timer untouched.
    if (handle != -1)
    {
        SetVoiceHandle(sound::IVoicePlayer::IsCustomVoice(uint32_t(voiceId)), handle);
        m_VoiceId = voiceId;
        // The voice timer starts with every voice played, so that the one-second rule above
        // keeps an actor from chattering; left stopped, that rule would never refuse a voice.
        if (m_VoiceTimer.IsConnected())
            m_VoiceTimer.Disconnect();
        m_VoiceTimer.Start();
    }
    return handle;
}

int32_t Actor::HandleVoice(int32_t voiceId, Actor* other, int32_t selector, bool force)
{
    // The conference and custom voices leave the mask alone, as does a negative selector or a stop
    // request.
    if (selector >= 0 && voiceId >= 0 && voiceId != int32_t(sound::VID_CONFERENCE) &&
        voiceId != int32_t(sound::VID_CUSTOM))
        if (sound::IVoicePlayer* sounds = VoicesOf(m_Manager))
            sounds->SetSampleTypeMask(uint32_t(selector));
    return HandleVoice(voiceId, other, static_cast<const char*>(nullptr), force);
}

int32_t Actor::PlayCustomVoice(const char* name)
{
    VESK_ASSERT_TEXT(name != nullptr, "name != NULL");
    if (name == nullptr)
        return -1;
    VESK_ASSERT_TEXT(name[0] != '\0', "strlen(name) > 0");
    if (name[0] == '\0')
        return -1;
    if (name[0] == '@')
    {
        // "@voice" or "@voice:selector": a voice of the template by its name.
        sound::IVoicePlayer* sounds = VoicesOf(m_Manager);
        const char* colon = std::strchr(name + 1, ':');
        // For "@hello:3" this copies "hello", the text between the '@' and the colon; without a
        // colon it takes the rest of the string.
        const std::string voice(name + 1, colon != nullptr ? size_t(colon - (name + 1)) : std::strlen(name + 1));
        const int32_t voiceId = sounds != nullptr ? sounds->FindVoiceId(voice.c_str()) : -1;
        if (voiceId < 0 || voiceId >= int32_t(sound::VID_LAST))
            return -1;
        // No colon, or no digits after it, gives selector 0, which still counts as a selector and
        // sets the mask to 0.
        const int32_t selector = colon != nullptr ? int32_t(std::strtol(colon + 1, nullptr, 10)) : 0;
        return HandleVoice(voiceId, nullptr, selector, false);
    }
    // "%sample": a custom sample; any other text names a conference sample.
    if (name[0] == '%')
        return HandleVoice(int32_t(sound::VID_CUSTOM), nullptr, name + 1, false);
    return HandleVoice(int32_t(sound::VID_CONFERENCE), nullptr, name, false);
}

int32_t sound::SpeakVoice(Actor* actor, const char* voiceName, Actor* receiver, bool forced)
{
    sound::IVoicePlayer* sounds = actor != nullptr ? VoicesOf(actor->GetManager()) : nullptr;
    if (sounds == nullptr || voiceName == nullptr)
        return -1;
    const int32_t voiceId = sounds->FindVoiceId(voiceName);
    // An unknown name must end here, because HandleVoice would take its negative id as a request
    // to stop the current voice.
    return voiceId >= 0 ? actor->HandleVoice(voiceId, receiver, static_cast<const char*>(nullptr), forced) : -1;
}

} // namespace Vesk::kavrel::ai
