/*
 * Carries out console commands on the level in m_Level, looking up its player or AI manager afresh
 * on each call. Without a level, or the player or manager a command needs, queries give false or
 * zero and commands do nothing. GetViewPosition prefers the player's model node to the free
 * camera, while each move method acts on just one of them.
 */
#include "Client/app/LevelCommands.h"

#include "Client/app/Level.h"
#include "World/VmfNode.h"
#include "Client/app/LevelCharacters.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

bool LevelCommands::GetViewPosition(Vector3& position)
{
    if (m_Level == nullptr)
        return false;
    if (BaseCombatActor* player = m_Level->GetPlayer())
    {
        position = Characters().ModelNodeOf(*CharacterOf(player)).m_Position;
        return true;
    }
    return m_Level->m_FreeCamera.GetPosition(position);
}

bool LevelCommands::HasPlayer()
{
    return m_Level != nullptr && m_Level->GetPlayer() != nullptr;
}

void LevelCommands::MovePlayer(const Vector3& position)
{
    BaseCombatActor* player = m_Level != nullptr ? m_Level->GetPlayer() : nullptr;
    if (player == nullptr)
        return;
    VmfNode& node = Characters().ModelNodeOf(*CharacterOf(player));
    node.m_Position = position;
    node.UpdateLocalTransform();
    node.TransformChanged(3);
    // Queued unless already: his control may have moved him earlier in this frame.
    node.NotifyUpdate(1);
}

void LevelCommands::MoveFreeCamera(const Vector3& position)
{
    if (m_Level == nullptr)
        return;
    Camera& camera = *m_Level->m_FreeCamera.GetCamera();
    if (camera.m_Position == position)
        return;
    camera.SetPosition(position);
    // A camera that looks at its target turns to it again from the new place, keeping its distance.
    if (camera.m_FreeAxes == 0)
    {
        // With the target at (0, 0, 10) and position (0, 0, 6), the length is 4 and the direction
        // (0, 0, 1). A camera placed on its target keeps its old direction, which avoids dividing
        // by zero.
        const Vector3 toTarget = camera.m_Target - position;
        const float length = toTarget.GetLength();
        if (length > 1e-6f)
            camera.m_Direction = toTarget * (1.0f / length);
    }
}

bool LevelCommands::HasAIManager()
{
    return m_Level != nullptr && m_Level->GetAI() != nullptr;
}

uint32_t LevelCommands::GetCheatFlags()
{
    // Zero also stands for no manager; HasAIManager tells the two apart.
    return HasAIManager() ? m_Level->GetAI()->GetCheatFlags() : 0;
}

void LevelCommands::SetCheatFlags(uint32_t flags)
{
    if (HasAIManager())
        m_Level->GetAI()->SetCheatFlags(flags);
}

void LevelCommands::WaitForAIPass()
{
    if (HasAIManager())
        m_Level->GetAI()->WaitFrame();
}

} // namespace Vesk::kavrel
