// The NPC between BaseNPC and the actor: construction and destruction of its movement-template
// state. Not yet: the templates' rules and the NPC's save record come with the movement
// templates.
#include "AI/AI_NPC.h"

#include "AI/AI_UC_Path.h"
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

bool NPC::Save(ISave* stream, IManager* manager)
{
    return BaseNPC::Save(stream, manager);
}

bool NPC::Load(ILoad* stream, IManager* manager)
{
    return BaseNPC::Load(stream, manager);
}

} // namespace Vesk::kavrel::ai
