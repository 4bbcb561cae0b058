// The NPC between BaseNPC and the actor: construction and destruction of its movement-template
// state (the templates' rules and the NPC's save record are in AI_BaseNPC_Templates.cpp).
#include "AI/actors/AI_NPC.h"

#include "AI/actors/AI_UC_Path.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

NPC::NPC(Manager* manager, BaseCombatActor* actor) : BaseNPC(manager, actor)
{
    m_RunFarCheckTimer.SetLimit(2.0f);
}

NPC::~NPC()
{
    if (m_pReservedPath != nullptr)
        IPath::Release(m_pReservedPath);
    m_pReservedPath = nullptr;
}

} // namespace Vesk::kavrel::ai
