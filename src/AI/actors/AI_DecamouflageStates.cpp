// The actor's decamouflage states: one per player it has learned of (at most five), made in the
// AI dynamic memory and dropped, from the camouflage analyzer too, when the actor goes.
#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorServices.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/actors/AI_DecamouflageState.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

DecamouflageState* Actor::GetDecamouflageState(Player* player)
{
    for (int32_t i = 0; i < m_NumDecamouflageState; ++i)
        if (m_DecamouflageStates[i] != nullptr && m_DecamouflageStates[i]->pPlayer == player)
            return m_DecamouflageStates[i];
    return nullptr;
}

DecamouflageState* Actor::AddDecamouflageState(Player* player)
{
    VESK_ASSERT_TEXT(player != nullptr, "player != NULL");
    if (player == nullptr)
        return nullptr;
    if (DecamouflageState* existing = GetDecamouflageState(player))
        return existing;
    if (m_NumDecamouflageState >= int32_t(NUM_DECAMOUFLAGE_STATES))
        return nullptr;
    auto* state = utility::new_dynamic<DecamouflageState>();
    if (state == nullptr)
        return nullptr;
    state->pActor = this;
    state->pPlayer = player;
    m_DecamouflageStates[m_NumDecamouflageState++] = state;
    return state;
}

void Actor::ReleaseDecamouflageStates()
{
    if (m_NumDecamouflageState == 0)
        return;
    // The analyzer must not keep a state of an actor that goes.
    IComponent* analyzer = m_Manager != nullptr ? m_Manager->GetComponentSlot(IActorCamouflage::ClassId) : nullptr;
    if (dynamic_cast<IActorCamouflage*>(analyzer) != nullptr)
        analyzer->OnEvent(AI_EVENT_ACTOR_KILLED,
                          utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR, static_cast<Object*>(this)),
                          utility::Variant::MakeDWORD(0));
    for (int32_t i = 0; i < m_NumDecamouflageState; ++i)
    {
        utility::delete_dynamic(m_DecamouflageStates[i]);
        m_DecamouflageStates[i] = nullptr;
    }
    m_NumDecamouflageState = 0;
}

} // namespace Vesk::kavrel::ai
