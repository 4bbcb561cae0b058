// What the state machine fuzz targets share: the memory load stream (its strings read into a
// caller's buffer), a context bound with its blenders running, and a few frames of events.
#pragma once

#include "AI/tests/AI_MemoryStreams.h"
#include "Client/objects/AnimationStateMachine.h"

#include <cstdint>
#include <vector>

namespace vfuzz
{

using RecordLoad = Vesk::kavrel::ai::test::MemoryLoad;

inline void OnEvent(Vesk::AnimationStateMachine::Context*, int32_t, uint32_t, bool, void*) {}

// InitContext has to run first, because the blender count in the loop below is read from the
// context it sets up. Drive expects a context prepared this way.
inline void Bind(Vesk::AnimationStateMachine& machine, Vesk::AnimationStateMachine::Context& context)
{
    machine.InitContext(context, nullptr, false);
    for (int32_t b = 0; b < context.m_AnimatorContext.GetNumBlenders(); ++b)
        context.m_AnimatorContext.GetBlenderContext(b).m_Active = 1;
    context.m_EventCallback = &OnEvent;
}

inline void Drive(Vesk::AnimationStateMachine& machine, Vesk::AnimationStateMachine::Context& context,
                  uint32_t seed)
{
    const int32_t groups = machine.GetNumStateGroups(), states = machine.GetNumStates();
    const int32_t events = machine.GetNumEvents();
    for (int frame = 0; frame < 8; ++frame)
    {
        if (groups > 0 && states > 0)
        {
            // Adding the frame number visits the groups in turn, while shifting the seed by it
            // varies the state: with seed 100 and 7 states, frame 0 asks for state 2 (100 % 7) and
            // frame 1 for state 1 (50 % 7).
            context.SetStateGroup(int32_t((seed + uint32_t(frame)) % uint32_t(groups)), -1);
            context.SetState(int32_t((seed >> frame) % uint32_t(states)), frame % 2 == 0);
        }
        if (events > 0)
        {
            // The sum is unsigned, so a large seed wraps instead of overflowing and the index
            // stays within 0 to events - 1.
            const int32_t e = int32_t((seed * 7u + uint32_t(frame)) % uint32_t(events));
            context.FireEvent(e, uint16_t((seed >> (frame % 4)) & 0xF), 0x41424344u + uint32_t(frame),
                              frame % 3 == 0 ? 1u : 0u);
            (void)context.CanFireEvent(e);
            (void)context.GetEventAnimation(e, frame % 2);
        }
        if (frame == 5)
            context.StopEvents(0.1f, 0xFFFFFFFFu, false);
        if (frame == 6)
            context.ReleaseEventLock(true);
        // The steps cycle through 0.05, 0.45 and 0.85, so short and long updates alternate, 3.2 in
        // total over the eight frames.
        context.m_AnimatorContext.Update(0.05f + 0.4f * float(frame % 3));
    }
    context.DebugPrint();
}

} // namespace vfuzz
