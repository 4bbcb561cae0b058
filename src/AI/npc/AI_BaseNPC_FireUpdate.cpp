// The fire part's per-frame step on its NPC: the weapon events go to the NPC's actor-event
// queue, custom animations and animation events to its animation state.
#include "AI/npc/AI_BaseNPC.h"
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
    bool CommandsPending() override { return m_Npc->GetAnimationState().AnimationQueue.Size() > 0; }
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
