/*
 * Logs, on every thirtieth frame of an enabled run, the visibility the AI holds for the player
 * beside a vision query made on the spot at the player's node. The active level yields both the AI
 * manager and the player, and the frame passes silently if either is absent. The wait on the
 * manager comes before both readings.
 */
#include "game/tests/showcase/DemoVisibility.h"

#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/perception/AI_VisionAnalyzer.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Core/Log.h"

namespace Vesk::kavrel
{

void DemoVisibility::Frame()
{
    if (!m_Enabled)
        return;
    const uint32_t frame = m_Process.GetFrameCount();
    // Zero passes the remainder test too, so it is ruled out separately: frames 30, 60 and 90 go
    // on.
    if (frame == 0 || frame % kFramesPerStep != 0)
        return;
    Level* level = m_Process.GetActiveLevel();
    ai::Manager* manager = level != nullptr ? dynamic_cast<ai::Manager*>(level->GetAI()) : nullptr;
    BaseCombatActor* player = level != nullptr ? level->GetPlayer() : nullptr;
    ai::VisionAnalyzer* vision = ai::VisionAnalyzer::Of(manager);
    if (manager == nullptr || player == nullptr || player->m_Node == nullptr || vision == nullptr)
        return;
    // The player's records are the AI thread's while it steps.
    manager->WaitFrame();
    const Vector3 at = player->m_Node->GetWorldPosition();
    const float query = vision->ComputeVision(at, ai::VISION_LIGHT | ai::VISION_GRASS, nullptr);
    ai::Player* seen = manager->GetActivePlayer();
    // Runs only without an active player, and stops at the first slot that holds one.
    for (uint32_t i = 0; seen == nullptr && i < ai::MAX_PLAYERS; ++i)
        seen = manager->GetPlayer(i);
    if (seen != nullptr)
        LogPrintf("Vision: the player at (%.1f %.1f %.1f) is seen at %.2f (light and grass there: %.2f)", at.x, at.y,
                  at.z, seen->GetVisibility(), query);
    else
        LogPrintf("Vision: the player at (%.1f %.1f %.1f) has no AI player yet (light and grass there: %.2f)", at.x,
                  at.y, at.z, query);
}

} // namespace Vesk::kavrel
