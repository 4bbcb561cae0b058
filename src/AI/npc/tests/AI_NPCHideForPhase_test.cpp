// The hide of the weapon that a queued animation phase asks for: a phase that has not started and
// wants the weapon put away queues the hide, and the hide must reach the Fire part while that
// phase waits; otherwise the two wait for each other and every event queued before stays queued
// (a guard giving a command with a rifle in hand never played his animation and never ran again).
#include <gtest/gtest.h>

#include "AI/actors/AI_BaseNPC.h"
#include "AI/manager/AI_Manager.h"
#include "AI/actors/AI_NPC.h"
#include "AI/foundation/AI_Timer.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"

namespace Vesk::kavrel::ai
{
namespace
{

class PhaseNPC : public NPC
{
public:
    using NPC::NPC;
    void QueuePhase(uint32_t flags)
    {
        AnimationState::AC phase;
        phase.Flags = flags;
        m_AnimationState.AnimationQueue.PushBack(phase);
    }
    void ClearPhases() { m_AnimationState.AnimationQueue.Clear(); }
};

class NPCHideForPhaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetAITime(100.0f);
        rifle.m_WeaponClass = BaseNPC::Fire::WEAPON_CLASS_RIFLE;
        rifle.m_Cartridges = 10;
        actor.m_CurrentWeapon = &rifle;
        actor.m_WeaponSlots[WEAPON_SLOT_SHOULDER] = &rifle;
    }
    void TearDown() override
    {
        actor.m_CurrentWeapon = nullptr;
        actor.m_WeaponSlots[WEAPON_SLOT_SHOULDER] = nullptr;
        SetAITime(0.0f);
    }

    Manager manager;
    BaseCombatActor actor;
    BaseCombatWeapon rifle;
};

TEST_F(NPCHideForPhaseTest, OnlyAWaitingPhaseThatWantsTheWeaponAwayLetsItsHideThrough)
{
    using AC = BaseNPC::AnimationState::AC;
    struct Case
    {
        const char* what;
        uint32_t front;
        bool tried; // the Fire part was asked to hide the weapon
    };
    const Case cases[] = {
        {"a waiting phase that wants the weapon away", AC::F_FORCE_HIDE_WEAPON, true},
        {"a waiting phase that does not care", 0, false},
        {"a playing phase that wants the weapon away", AC::F_FORCE_HIDE_WEAPON | AC::F_PLAYING, false},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        // The rifle in hand again (a hide that went through put it away).
        actor.m_CurrentWeapon = &rifle;
        actor.m_WeaponSlots[WEAPON_SLOT_SHOULDER] = &rifle;
        PhaseNPC npc(&manager, &actor);
        BaseNPC::Fire& fire = npc.GetImpl()->fire;
        fire.ReadState(&actor);
        ASSERT_NE(fire.m_Weapon, nullptr);
        npc.QueuePhase(k.front);
        BaseNPC::BaseActorEvent hide;
        hide.Id = BaseNPC::EVENT_HIDE_WEAPON;
        npc.ProcessEvent(hide);
        EXPECT_EQ(fire.m_RaiseTimer.IsActive(), k.tried);
        npc.ClearPhases();
    }
}

} // namespace
} // namespace Vesk::kavrel::ai
