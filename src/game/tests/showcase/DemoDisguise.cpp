// The headless run's disguise (see the header).
#include "game/tests/showcase/DemoDisguise.h"

#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/perception/AI_CamouflageAnalyzer.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/perception/AI_SoundSystem.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "World/INode.h"

namespace Vesk::kavrel
{

// One pass over the manager's actors keeps the nearest that qualifies; of two equally near, the
// earlier one stays. The manager itself must not be null, while a missing actor component just
// gives null.
ai::Actor* DemoNearestGuard(ai::Manager* manager, const Vector3& at,
                            bool (*accept)(const ai::Actor* guard, const void* context), const void* context)
{
    ai::ActorManager* actors = manager->GetComponent<ai::ActorManager>();
    ai::Actor* best = nullptr;
    float bestDistance = 0.0f;
    for (uint32_t i = 0; actors != nullptr && i < actors->NumActors(); ++i)
    {
        ai::Actor* a = actors->GetActor(i);
        if (a == nullptr || a->IsDead() || a->IsDisabled() || a->GetClientActor() == nullptr)
            continue;
        // A guard knocked out, stunned or dead watches nobody.
        const BaseCombatActor* client = a->GetClientActor();
        // The node test matters to callers too: DemoStandByGuard reads the guard's position from
        // it and does nothing without one.
        if (client->HasFlag(BaseActor::F_DEAD) || client->HasFlag2(BaseActor::F2_STUNNED) || client->m_Health == 0 ||
            client->m_Node == nullptr)
            continue;
        // Asked last, so the test only sees guards that are up and have a client actor with a
        // node; context is handed on untouched.
        if (accept != nullptr && !accept(a, context))
            continue;
        const float d = ai::ActorManager::HeightRuleDistance(at, a->GetPositionRef());
        if (best == nullptr || d < bestDistance)
        {
            best = a;
            bestDistance = d;
        }
    }
    return best;
}

// Moves the player along the guard's facing direction and takes the height from the guard, so a
// sloping direction does not lift or sink him. With the guard at z 10 looking along (0, 0, 1) and
// a distance of 5, in sight puts the player at z 15 and out of sight at z 5. Does nothing if
// either of them is missing.
void DemoStandByGuard(Level* level, ai::Actor* guardActor, bool inSight, float distance)
{
    BaseCombatActor* guard = guardActor != nullptr ? guardActor->GetClientActor() : nullptr;
    BaseCombatActor* player = level != nullptr ? level->GetPlayer() : nullptr;
    if (guard == nullptr || guard->m_Node == nullptr || player == nullptr)
        return;
    const Vector3 at = guard->m_Node->GetWorldPosition();
    const Vector3 ahead = guardActor->GetDirection();
    // In sight: before him, facing him; out of sight: behind his back.
    const float side = inSight ? 1.0f : -1.0f;
    const Vector3 to = at + ahead * (side * distance);
    const float yaw = std::atan2(-ahead.x * side, -ahead.z * side);
    player->SetTransform(Vector3(to.x, at.y, to.z), &yaw);
    // Each new spot is logged once (the routines stand the player there for several frames).
    static Vector3 s_Logged(0.0f, -1e9f, 0.0f);
    const Vector3 spot(to.x, at.y, to.z);
    // The player has already been moved; only the log line is skipped. The comparison is with the
    // last logged spot, not the last placement, so small shifts add up until they reach 1 unit.
    // The starting height of -1e9 makes the first placement count as new, and the static is shared
    // by all callers.
    if ((spot - s_Logged).GetLength() < 1.0f)
        return;
    s_Logged = spot;
    LogPrintf("Demo: the player is placed at (%.1f %.1f %.1f) by guard %s at (%.1f %.1f %.1f)", double(to.x),
              double(at.y), double(to.z), guardActor->GetLogName(), double(at.x), double(at.y), double(at.z));
}

// A routine that has not started stays at kStart and can still begin on the next level; one under
// way is ended, because its guard and player belong to the level that goes.
void DemoDisguise::Release()
{
    m_Manager = nullptr;
    m_Analyzer = nullptr;
    m_Guard = nullptr;
    m_Player = nullptr;
    if (m_Step != kStart)
        m_Step = kDone;
    m_Level = nullptr;
}

void DemoDisguise::Stand(bool inSight)
{
    DemoStandByGuard(m_Level, m_Guard, inSight, kFrontDistance);
}

// Runs once per frame of a phase, before the caller raises m_Frames, so a 15-frame phase logs
// progress at 0, 5 and 10. A guard without a record of the player counts as not seeing him. The
// result is the analyzer's own verdict, not a threshold on the progress.
bool DemoDisguise::Watch(const char* phase)
{
    const ai::EnemyInformation* info = m_Guard->GetEnemyInfo(m_Player->GetIndex());
    const bool seesNow = info != nullptr && info->HasFlag(ai::EnemyInformation::F_SEE_NOW);
    m_Seen += seesNow ? 1 : 0;
    bool aggression = false;
    const float progress = m_Analyzer->GetDecamouflageProgress(m_Guard, m_Player, &aggression);
    if (m_Frames % kLogEvery == 0)
    {
        if (info == nullptr)
            LogPrintf("Disguise: %s: guard %s has no record of the player yet (he makes one when he first "
                      "perceives him)",
                      phase, m_Guard->GetLogName());
        else
            LogPrintf("Disguise: %s: guard %s's progress %.2f (sees the player now: %s)", phase,
                      m_Guard->GetLogName(), progress, seesNow ? "yes" : "no");
    }
    return m_Analyzer->IsDecamouflaged(m_Guard, m_Player);
}

void DemoDisguise::Frame(Level* level, bool ready)
{
    if (!m_Enabled || !ready || m_Step == kDone)
        return;
    if (level == nullptr || (m_Level != nullptr && level != m_Level))
    {
        Release();
        // Release leaves a routine at kStart alone, so the step is set here as well to end it for
        // good.
        m_Step = kDone;
        return;
    }
    m_Level = level;
    if (m_Step == kStart)
    {
        m_Manager = dynamic_cast<ai::Manager*>(level->GetAI());
        BaseCombatActor* character = level->GetPlayer();
        m_Analyzer = m_Manager != nullptr ? dynamic_cast<ai::CamouflageAnalyzer*>(
                                                m_Manager->GetComponentSlot(ai::CamouflageAnalyzer::CLASS_ID))
                                          : nullptr;
        m_Player = m_Manager != nullptr && character != nullptr ? m_Manager->FindPlayer(character) : nullptr;
        // A found m_Player implies that character is not null, which is why its node can be read
        // in the last test.
        if (m_Analyzer == nullptr || m_Player == nullptr || character->m_Node == nullptr)
        {
            LogPrintf("Disguise: the level has no camouflage analyzer or AI player; the routine stops");
            m_Step = kDone;
            return;
        }
        // Comes before any guard is looked at, here and on the later frames below; keep it ahead
        // of new reads of the AI's actors.
        m_Manager->WaitFrame();
        m_Guard = DemoNearestGuard(m_Manager, character->m_Node->GetWorldPosition());
        if (m_Guard == nullptr)
        {
            LogPrintf("Disguise: no guard is up to watch the player; the routine stops");
            m_Step = kDone;
            return;
        }
        LogPrintf("Disguise: the player in form %d (\"%s\") stands before guard %s in form %d", m_Player->GetZoneFormId(),
                  m_Player->GetZoneFormName(), m_Guard->GetLogName(), m_Guard->GetForm());
        Stand(true);
        // He crouches before the guard: a guard's clothes do not explain that.
        character->EnterStand(STAND_CROUCH);
        // Watching starts with the next frame, after the player has been placed and told to
        // crouch.
        Next(kWatch);
        m_Seen = 0;
        return;
    }
    m_Manager->WaitFrame();
    if (m_Guard->IsDead() || m_Player->IsDead())
    {
        LogPrintf("Disguise: the guard or the player is gone; the routine stops");
        Release();
        m_Step = kDone;
        return;
    }
    switch (m_Step)
    {
    case kWatch:
        // Being recognised this early ends the whole routine, without the hiding and the second
        // look. m_Seen holds only the frames in which the guard saw him, so it can be lower than
        // the frames spent in the phase.
        if (Watch("in sight"))
        {
            LogPrintf("Disguise: guard %s recognises the player after %d frame(s) in sight", m_Guard->GetLogName(),
                      m_Seen);
            m_Step = kDone;
            return;
        }
        if (++m_Frames >= kWatchFrames)
        {
            LogPrintf("Disguise: the player hides behind guard %s", m_Guard->GetLogName());
            // He is placed once per phase and not moved after it, so a guard who turns round may
            // still see him.
            Stand(false);
            Next(kHide);
        }
        break;
    case kHide:
        // The verdict is ignored here: the phase is there to log the progress while he is hidden,
        // and it runs its full length either way.
        Watch("hidden");
        if (++m_Frames >= kHideFrames)
        {
            LogPrintf("Disguise: the player steps before guard %s again", m_Guard->GetLogName());
            Stand(true);
            Next(kRecognise);
            // Starts the count afresh, so the recognition line tells the frames of this second
            // look alone.
            m_Seen = 0;
        }
        break;
    case kRecognise:
        if (Watch("in sight again"))
        {
            bool aggression = false;
            // Asked again only for the aggression flag, which Watch keeps to itself.
            m_Analyzer->GetDecamouflageProgress(m_Guard, m_Player, &aggression);
            LogPrintf("Disguise: guard %s recognises the player after %d frame(s) in sight (aggressive: %s)",
                      m_Guard->GetLogName(), m_Seen, aggression ? "yes" : "no");
            // He says so (the sound system logs the voice it plays); the exchange with his neighbours
            // tells the second guard on its own timers.
            if (ai::sound::SpeakVoice(m_Guard, "Recognize") < 0)
                LogPrintf("Disguise: guard %s has no voice to say it", m_Guard->GetLogName());
            Next(kDone);
            m_Step = kDone;
            return;
        }
        // Reached only when this frame brought no recognition, so the guard gets 200 full looks
        // before the routine gives up.
        if (++m_Frames >= kRecogniseLimit)
        {
            LogPrintf("Disguise: guard %s did not recognise the player in %d frames; the routine stops",
                      m_Guard->GetLogName(), m_Frames);
            m_Step = kDone;
        }
        break;
    default:
        m_Step = kDone;
        break;
    }
}

} // namespace Vesk::kavrel
