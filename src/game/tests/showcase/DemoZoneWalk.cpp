// The headless run's walk into the guarded zone (see the header).
#include "game/tests/showcase/DemoZoneWalk.h"

#include <algorithm>
#include <cstdint>

#include "AI/actors/AI_Actor.h"
#include "AI/perception/AI_CamouflageAnalyzer.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/perception/AI_WearFormManager.h"
#include "AI/perception/AI_ZoneManager.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "World/INode.h"
#include "databuilder/AIZoneDemo.h"
#include "game/tests/showcase/DemoDisguise.h"

namespace Vesk::kavrel
{

namespace
{

// A guard who has not seen through the player's clothes yet.
bool KnowsNotTheForm(const ai::Actor* guard, const void* player)
{
    // The void pointer has to be an ai::Player: Begin hands m_Player to the guard search, which
    // passes it on to this test. A guard with no information on the player counts as not knowing
    // him.
    const ai::EnemyInformation* info = guard->GetEnemyInfo(static_cast<const ai::Player*>(player)->GetIndex());
    return info == nullptr || !info->HasFlag(ai::EnemyInformation::F_KNOW_FORM);
}

const char* FormName(ai::Manager* manager, int32_t form)
{
    // A missing zone manager, a negative form or a form without a name all give "none", so the
    // result can go straight into a log line.
    auto* zones = dynamic_cast<ai::ZoneManager*>(manager->GetComponentSlot(ai::COMPONENT_ZONE_MANAGER));
    const char* name = zones != nullptr && form >= 0 ? zones->GetFormName(form) : nullptr;
    return name != nullptr ? name : "none";
}

} // namespace

void DemoZoneWalk::Release()
{
    m_Manager = nullptr;
    m_Analyzer = nullptr;
    m_Guard = nullptr;
    m_Player = nullptr;
    // A walk that has not begun stays at kStart and can still take place later; one under way is
    // over. No leave message is sent here, unlike in End.
    if (m_Step != kStart)
        m_Step = kDone;
    m_Level = nullptr;
}

bool DemoZoneWalk::Begin(Level* level)
{
    m_Manager = dynamic_cast<ai::Manager*>(level->GetAI());
    BaseCombatActor* character = level->GetPlayer();
    m_Analyzer = m_Manager != nullptr ? dynamic_cast<ai::CamouflageAnalyzer*>(
                                            m_Manager->GetComponentSlot(ai::CamouflageAnalyzer::CLASS_ID))
                                      : nullptr;
    m_Player = m_Manager != nullptr && character != nullptr ? m_Manager->FindPlayer(character) : nullptr;
    if (m_Analyzer == nullptr || m_Player == nullptr || character->m_Node == nullptr)
    {
        LogPrintf("ZoneWalk: the level has no camouflage analyzer or AI player; the walk stops");
        return false;
    }
    // Waits for the AI's frame before guards are examined, as Frame does before each later step.
    m_Manager->WaitFrame();
    // A guard who does not know the clothes yet is preferred, because the rise of his progress is
    // what the walk shows. Failing that, the nearest guard will do.
    m_Guard = DemoNearestGuard(m_Manager, character->m_Node->GetWorldPosition(), KnowsNotTheForm, m_Player);
    if (m_Guard == nullptr)
    {
        m_Guard = DemoNearestGuard(m_Manager, character->m_Node->GetWorldPosition());
        if (m_Guard != nullptr)
            LogPrintf("ZoneWalk: every guard up knows the player's clothes already; guard %s watches",
                      m_Guard->GetLogName());
    }
    if (m_Guard == nullptr)
    {
        LogPrintf("ZoneWalk: no guard is up at the guard post; the walk stops");
        return false;
    }
    // A stranger in uniform keeps his hands empty and stands up at a guard post: what the guard
    // may see through is his being there.
    const bool armed = character->m_CurrentWeapon != nullptr;
    // Tried only when there is a weapon; the log line tells apart no weapon, one put away and one
    // that stayed in hand.
    const bool holstered = armed && character->HideWeaponNow();
    character->EnterStand(STAND_STAND);
    LogPrintf("ZoneWalk: the player stands up%s",
              !armed ? "" : holstered ? " and puts his weapon away" : " (his weapon stays in hand)");
    // The clothes his character wears now (a guard's, taken from his body) reach the AI as a
    // clothes change does; the wear form manager knows whose they are.
    const uint32_t clothes = character->m_WearFormId;
    // A uniform picked up (not taken from a guard) is known to no actor: the level tells the AI it
    // is the guard's, as for its uniforms.
    const auto* wear =
        dynamic_cast<const ai::WearFormManager*>(m_Manager->GetComponentSlot(ai::COMPONENT_WEAR_FORM_MANAGER));
    const char* guardForm = FormName(m_Manager, m_Guard->GetForm());
    // -1 means that no zone form is known for these clothes. Clothes that already have one are
    // left alone, and a guard without a form has nothing to lend.
    if (wear != nullptr && wear->GetZoneFormId(clothes) == -1 && m_Guard->GetForm() >= 0)
    {
        // The clothes' id itself travels in the pointer argument; it is not an address to follow.
        m_Manager->PostMessage(ai::MSG_REGISTER_WEAR_FORM, reinterpret_cast<BaseEntity*>(uintptr_t(clothes)),
                               guardForm);
        LogPrintf("ZoneWalk: the clothes of wear form %u are a guard's uniform: registered as form \"%s\"", clothes,
                  guardForm);
    }
    // Posted after the registration, so that the clothes are tied to a form before the player is
    // said to wear them. The id again travels as a pointer value.
    m_Manager->PostMessage(ai::MSG_PLAYER_SET_WEAR_FORM, character,
                           reinterpret_cast<const void*>(uintptr_t(clothes)));
    LogPrintf("ZoneWalk: the player's character wears the clothes of wear form %u; guard %s is in form %d (\"%s\")",
              clothes, m_Guard->GetLogName(), m_Guard->GetForm(), FormName(m_Manager, m_Guard->GetForm()));
    return true;
}

void DemoZoneWalk::Stand(bool inSight)
{
    DemoStandByGuard(m_Level, m_Guard, inSight, kFrontDistance);
}

void DemoZoneWalk::Zone(bool enter)
{
    ai::ZoneInfo info;
    info.pZoneName = demo::kDemoGuardedZone;
    info.value = int32_t(StringToFourCC(demo::kDemoGuardedZoneTrigger));
    BaseCombatActor* character = m_Level->GetPlayer();
    // m_InZone changes only when the message is accepted, so End sends a leave only after an entry
    // that was taken.
    if (character != nullptr &&
        m_Manager->PostMessage(enter ? ai::MSG_PLAYER_ENTER_ZONE : ai::MSG_PLAYER_LEAVE_ZONE, character, &info))
        m_InZone = enter;
}

float DemoZoneWalk::Watch(const char* phase)
{
    // No information on the player yet simply means that he is not seen.
    const ai::EnemyInformation* info = m_Guard->GetEnemyInfo(m_Player->GetIndex());
    const bool seesNow = info != nullptr && info->HasFlag(ai::EnemyInformation::F_SEE_NOW);
    const float progress = m_Analyzer->GetDecamouflageProgress(m_Guard, m_Player);
    // Next sets m_Frames to 0, so each phase logs its first frame and then frames 4, 8 and so on.
    if (m_Frames % kLogEvery == 0)
        LogPrintf("ZoneWalk: %s: guard %s's progress %.2f (sees the player now: %s)", phase, m_Guard->GetLogName(),
                  progress, seesNow ? "yes" : "no");
    return progress;
}

void DemoZoneWalk::End()
{
    // The leave message needs the manager and the level, so this has to run before Release drops
    // them. Without an entry only the step changes.
    if (m_InZone && m_Manager != nullptr && m_Level != nullptr)
    {
        Zone(false);
        LogPrintf("ZoneWalk: the player leaves the guarded zone <%s>", demo::kDemoGuardedZone);
    }
    m_Step = kDone;
}

void DemoZoneWalk::Frame(Level* level, bool ready)
{
    if (!m_Enabled || !ready || m_Step == kDone)
        return;
    // The stored guard and player belong to the level the walk began in, so a missing or different
    // level ends the walk before they are touched.
    if (level == nullptr || (m_Level != nullptr && level != m_Level))
    {
        Release();
        // Needed besides Release, which leaves a walk that has not begun at kStart.
        m_Step = kDone;
        return;
    }
    m_Level = level;
    if (m_Step == kStart)
    {
        if (!Begin(level))
        {
            m_Step = kDone;
            return;
        }
        // The entry waits for the next frame; this one only prepares it.
        Next(kEnter);
        return;
    }
    m_Manager->WaitFrame();
    // Checked ahead of every phase, and ended through End so that the zone is left properly.
    if (m_Guard->IsDead() || m_Player->IsDead())
    {
        LogPrintf("ZoneWalk: the guard or the player is gone; the walk stops");
        End();
        return;
    }
    switch (m_Step)
    {
    case kEnter:
        LogPrintf("ZoneWalk: the player, in form %d (\"%s\"), walks into the guarded zone <%s> before guard %s",
                  m_Player->GetZoneFormId(), FormName(m_Manager, m_Player->GetZoneFormId()), demo::kDemoGuardedZone,
                  m_Guard->GetLogName());
        // The player is placed before the guard first, and only then is the AI told that he is in
        // the zone.
        Stand(true);
        Zone(true);
        m_Peak = 0.0f;
        Next(kWatch);
        break;
    case kWatch:
    {
        Stand(true);
        const float progress = Watch("in the zone");
        // The highest progress is kept because the hiding phase measures the fall against it.
        m_Peak = std::max(m_Peak, progress);
        if (m_Analyzer->IsDecamouflaged(m_Guard, m_Player))
        {
            LogPrintf("ZoneWalk: guard %s recognises the player at once in his zone", m_Guard->GetLogName());
            End();
            return;
        }
        // Progress of 0.4 sends the player into hiding at once. Below that the frame is counted,
        // and the 150th moves on anyway, so a guard who never notices cannot hold up the run.
        if (progress >= kHideAt || ++m_Frames >= kPhaseLimit)
        {
            LogPrintf("ZoneWalk: the player hides behind guard %s at progress %.2f", m_Guard->GetLogName(), progress);
            Stand(false);
            Next(kHide);
        }
        break;
    }
    case kHide:
    {
        Stand(false);
        const float progress = Watch("hidden in the zone");
        // On the first hidden frame m_Frames is 0, so progress alone cannot end the phase. After
        // that a peak of 0.44 has to fall to 0.22 or less, or the 150th frame ends the wait.
        if ((m_Frames > 0 && progress <= m_Peak * kFallBackTo) || ++m_Frames >= kPhaseLimit)
        {
            LogPrintf("ZoneWalk: the progress fell back to %.2f of %.2f; the player steps before guard %s again",
                      progress, m_Peak, m_Guard->GetLogName());
            Stand(true);
            // Taken as he steps out, so that the recognition line can give the seconds in sight,
            // not the length of the whole walk.
            m_SinceSight = ai::GetAITime();
            Next(kRecognise);
        }
        else if (m_Frames == 0)
            ++m_Frames;
        break;
    }
    case kRecognise:
        Stand(true);
        Watch("in sight again");
        if (m_Analyzer->IsDecamouflaged(m_Guard, m_Player))
        {
            bool aggression = false;
            // Called for its aggression output only; the progress it returns is not used.
            m_Analyzer->GetDecamouflageProgress(m_Guard, m_Player, &aggression);
            LogPrintf("ZoneWalk: guard %s recognises the player in his zone after %.1f s in sight (aggressive: %s)",
                      m_Guard->GetLogName(), ai::GetAITime() - m_SinceSight, aggression ? "yes" : "no");
            End();
            return;
        }
        // This phase gets twice the usual limit, 300 frames, before the walk gives up.
        if (++m_Frames >= 2 * kPhaseLimit)
        {
            LogPrintf("ZoneWalk: guard %s did not recognise the player in %d frames; the walk stops",
                      m_Guard->GetLogName(), m_Frames);
            End();
        }
        break;
    default:
        End();
        break;
    }
}

} // namespace Vesk::kavrel
