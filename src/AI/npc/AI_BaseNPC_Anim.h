// The NPC's animation side, shared by its three sources: the animation state (AI_BaseNPC_Anim.cpp),
// the actor events (AI_BaseNPC_AnimEvents.cpp) and the animation commands
// (AI_BaseNPC_AnimCommands.cpp). The steps here need the animation configurator's types, which the
// NPC's own header does not include.
#pragma once

#include "AI/npc/AI_AnimationConfigurator.h"
#include "AI/actors/AI_BaseNPC.h"

namespace Vesk::kavrel::ai
{

class WorldWrapper;

struct BaseNPC::AnimSteps
{
    using AC = AnimationState::AC;
    using Queue = BufArray<AC, 6>;
    using Command = AnimationConfigurator::AnimCommand;
    using Input = AnimationConfigurator::SelectionInput;

    // The level's configurator, or null (with one warning) when the manager has none.
    static AnimationConfigurator* Configurator(const BaseNPC& npc);
    static WorldWrapper* World(const BaseNPC& npc);
    // The custom animation the character plays now, -1 none.
    static int32_t PlayingAnimation(const BaseNPC& npc);
    // Seconds since the front phase started; 0 while none plays.
    static float PhaseElapsed(const BaseNPC& npc);
    // Whether the character takes a custom animation now.
    static bool AcceptsCustomAnimation(const BaseNPC& npc);

    static AnimationObjectRecord RecordOf(const AC& phase);
    // Equal in level object, sound name, effect and light (the chair does not count).
    static bool SameObjects(const AnimationObjectRecord& a, const AnimationObjectRecord& b);
    static void SendRecord(BaseNPC& npc, uint32_t code, const AnimationObjectRecord& record);

    // Starts the front phase on the character; false when the character refuses it this frame.
    static bool StartFrontPhase(BaseNPC& npc, bool phaseEnded, const AnimationObjectRecord& previous);
    // Gives back the custom animation objects (detached first), keeping their physics only when
    // the character is dead and the objects were made with physics.
    static void PutCustomObjectsAway(BaseNPC& npc);

    // The transition builder (also used by the queue's rebuild).
    static void QueueTransitionAnimations(BaseNPC& npc, Queue& queue, const Animation* records, int32_t count,
                                          const Command& command, uint32_t flags);
    static void GetAnimationSelectionState(const BaseNPC& npc, Input& input);

    // The event queue: drops, supersedes and appends; false when the event is refused.
    static bool QueueEvent(BaseNPC& npc, BaseActorEvent& event);
};

} // namespace Vesk::kavrel::ai
