// The sounds the game reports to the AI, and the sense machine (component 19) as the manager hands
// them to it and asks it of hidden bodies.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_ComponentFactory.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

// A plain sound the game reported: where, how far it carries (> 0) and its sound type index.
struct Sound
{
    Vector3 position{0.0f, 0.0f, 0.0f};
    float fRadius = 0.0f;
    uint32_t type = 0;
};

// A sound with delivery rules.
struct SoundEx : Sound
{
    enum : uint32_t
    {
        F_RESET_QUEUE = 0x1,     // drop the queued sounds of this type first
        F_RATE_LIMITED = 0x2,    // at most one per interval
        F_TASK_ATTENTION = 0x4,  // heard only when the current task's attention is the actor's
        F_WAKE_SLEEPING = 0x8,   // heard by sleeping actors even for types they ignore asleep
        F_DEFAULT_RADIUS = 0x10, // the manager took the type's default radius
    };
    uint32_t flags = 0;
    float interval = 0.0f;
    uint32_t spare = 0;
};

class ISoundEvents
{
public:
    static constexpr uint32_t ClassId = COMPONENT_SENSE_MACHINE;
    // The sound is queued for the actors to hear at the next step.
    virtual void AddSound(const Sound& sound) = 0;
    virtual void AddSoundEx(const SoundEx& sound) = 0;
    // Whether a body at the point lies in a hide-body box.
    virtual bool IsBodyHidden(const Vector3& point) = 0;

protected:
    ~ISoundEvents() = default;
};

} // namespace Vesk::kavrel::ai
