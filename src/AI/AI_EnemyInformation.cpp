// The record an actor keeps of one player: only its construction and destruction so far. Its
// states, reactions, forms and save record come with the actor's enemy player: not yet (no actor
// makes a record before then).
#include "AI/AI_EnemyInformation.h"

#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

EnemyInformation::EnemyInformation(Actor* parent, Player* player) : m_pParent(parent), m_Player(player) {}

EnemyInformation::~EnemyInformation() = default;

bool EnemyInformation::Save(ISave*)
{
    LogWarning("WARNING: Enemy records are not saved yet");
    return false;
}

bool EnemyInformation::Load(ILoad*)
{
    LogWarning("WARNING: Enemy records are not loaded yet");
    return false;
}

} // namespace Vesk::kavrel::ai
