// The fire part's per-frame step on its NPC: the weapon events go to the NPC's actor-event
// queue, custom animations and animation events to its animation state.
#include "AI/actors/AI_BaseNPC.h"
#include "AI/npc/AI_BaseNPC_Parts.h"

namespace Vesk::kavrel::ai
{

namespace
{
class NPCFireEvents : public npcparts::IFireNPC
{
public:
    explicit NPCFireEvents(BaseNPC* npc) : m_Npc(npc) {}
    void QueueEvent(int32_t id) override { m_Npc->SendEvent(id); }
    // A command holds the fire back while it waits (its event still queued, or a phase not started)
    // or plays its way into its state; the state itself, once it plays, does not: the custom ready
    // animation plays all the while the NPC shoots from it.
    bool CommandsPending() override
    {
        using AC = BaseNPC::AnimationState::AC;
        const auto& queue = m_Npc->GetAnimationState().AnimationQueue;
        for (uint32_t i = 0; i < queue.Size(); ++i)
            if ((queue[i].Flags & AC::F_PLAYING) == 0 || (queue[i].Flags & AC::F_TRANSITION_IN) != 0)
                return true;
        for (uint32_t i = 0; i < m_Npc->NumActorEvents(); ++i)
        {
            const int32_t id = m_Npc->GetActorEvent(i)->Id;
            if (id == BaseNPC::EVENT_CUSTOM_ANIMATION || id == BaseNPC::EVENT_ANIMATION_COMMAND)
                return true;
        }
        return false;
    }
    void PlayCustomAnimation(const char* command) override { m_Npc->DoCustomAnimation(command); }
    void SendAnimationEvent(const char* name) override { m_Npc->SendAnimationEvent(name); }

private:
    BaseNPC* m_Npc;
};
} // namespace

void BaseNPC::Fire::Update(bool trackTarget, uint32_t)
{
    if (m_NpcState == nullptr)
        return;
    NPCFireEvents events(m_NpcState);
    npcparts::UpdateFire(*this, npcparts::MakeFrame(m_NpcState), events, trackTarget);
}

} // namespace Vesk::kavrel::ai
