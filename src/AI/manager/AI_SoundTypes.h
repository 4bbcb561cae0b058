// What the manager and the actors ask of the sound types (the sound type manager implements it, in
// its slot of the manager): the name of a type for the memory's texts, a type's priority for the
// choice of the sound a guard reacts to, a type's description (and the default one, whose radii
// the manager gives a sound reported without its own), and the attention a heard sound gives.
#pragma once

#include <cstdint>

#include "Core/BufString.h"

namespace Vesk::kavrel::ai
{

class Actor;

class ISoundTypes
{
public:
    // Behaviour flags of a description.
    enum Flags : uint32_t
    {
        FLAG_COMBAT = 0x01,
        FLAG_OUTDOOR_ONLY = 0x02,
        FLAG_INDOOR_ONLY = 0x04,
        FLAG_USE_THREAT = 0x08,
        FLAG_IGNORE_BY_SLIPPING = 0x10,
        FLAG_ALERT_TRIGGER = 0x20,
        FLAG_CAN_USE_ALTERNATIVE_THREAT = 0x40,
        FLAG_INFORM_PLAYER_POSITION = 0x80,
    };

    // Attention source codes "AttentionSource" accepts.
    enum Source : uint32_t
    {
        SOURCE_STRANGE_SOUND = 0x20000,
        SOURCE_COMBAT_ACTION = 0x30001,
        SOURCE_GRENADE_EXPLOSION = 0x30008,
    };

    // Attention levels of the logic's "attention" output.
    enum Attention : int32_t
    {
        ATTENTION_NONE = -1,
        ATTENTION_RELAX = 0,
        ATTENTION_GUARDER = 1,
        ATTENTION_ALARM = 2,
    };

    // One sound type. The values given here are the gap filler's (the default description); a
    // loaded block starts from the same values with priority 0 and its own name.
    struct Description
    {
        uint32_t dwAttentionSource = SOURCE_STRANGE_SOUND;
        int32_t iPriority = -1;
        float fPortalDampFactor = 0.5f;
        float fThreatRadiusCoeff = 1.5f;
        uint32_t dwFlags = 0;
        int32_t iStateIndex = -1;
        float fDefaultRadius[4] = {50.0f, 50.0f, 50.0f, 50.0f};
        float fSoundVelocity = 3600.0f;
        BufString<8, 0> name{"undefined"};

        bool Has(uint32_t flag) const { return (dwFlags & flag) != 0; }
    };

    // What the attention logic decided for one guard and one heard sound: the attention level
    // (ATTENTION_NONE when the logic gave none), the attention source code (-1 none) and whether
    // the player's position becomes known.
    struct AttentionResult
    {
        int32_t attention = ATTENTION_NONE;
        int32_t source = -1;
        bool informPlayerPosition = false;
    };

    // The name of a sound type index; "" past the names.
    virtual const char* GetSoundTypeName(uint32_t index) const = 0;
    // The priority of a sound type index; an index without a description ranks as the default
    // description.
    virtual int32_t GetSoundPriority(int32_t index) const = 0;
    // Whether a description was loaded for the index, and the index's description (the default
    // description for an index without one).
    virtual bool HasDescriptionByIndex(uint32_t index) const = 0;
    virtual const Description& GetDescriptionByIndex(uint32_t index) const = 0;
    virtual const Description& GetDefaultDescription() const = 0;
    // Runs the attention logic for one guard and one heard sound. False, and the result left
    // alone, without a logic; false when the logic fails.
    virtual bool EvaluateAttention(Actor* actor, const Description& description, AttentionResult& result) const = 0;

protected:
    ~ISoundTypes() = default;
};

} // namespace Vesk::kavrel::ai
