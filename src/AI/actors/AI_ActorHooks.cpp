// The actor's two frame hooks around the AI step (the main-thread update that turns the
// character's changes into condition registers, and the AI-thread task change under the
// actor's locks), the disabled notice, and the actor's log name.
#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/manager/AI_Manager.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/AssertText.h"
#include <thread>

namespace Vesk::kavrel::ai
{

namespace
{
constexpr float TWO_PI = 6.2831853f;

// The busy guard: main-thread readers of the current task and the AI thread's task change never
// overlap. Taken by swapping 0 for 1, giving up the time slice while another holds it.
class BusyGuard
{
public:
    explicit BusyGuard(std::atomic<int32_t>& count) : m_Count(count)
    {
        int32_t expected = 0;
        while (!m_Count.compare_exchange_weak(expected, 1, std::memory_order_acquire))
        {
            expected = 0;
            std::this_thread::yield();
        }
    }
    ~BusyGuard() { m_Count.fetch_sub(1, std::memory_order_release); }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    std::atomic<int32_t>& m_Count;
};
} // namespace

void Actor::StepMain()
{
    if ((m_ObjectFlags & OBJECT_DEAD) != 0)
        return;
    const int32_t roomBefore = m_BaseActorState.RoomId;
    const BaseNPC::Fire& fire = GetFire();
    const void* weaponBefore = fire.m_ActiveWeapon;
    const void* raisedBefore = fire.m_Weapon;

    // What the think step turned and aimed reaches the character first; then the NPC reads the
    // character back (reading first would overwrite the body's turn before it is written).
    WriteActorState();
    ReadActorState();

    if (m_Conditions != nullptr && (fire.m_ActiveWeapon != weaponBefore || fire.m_Weapon != raisedBefore))
    {
        m_Conditions->SetBool("ACTOR_HAS_WEAPON", VESK_INVALID, fire.m_ActiveWeapon != nullptr);
        m_Conditions->SetBool("ACTOR_WEAPON_RAISED", VESK_INVALID, fire.m_Weapon != nullptr);
    }
    const int32_t roomAfter = m_BaseActorState.RoomId;
    // The NPC's frame: its newest actor event or pending policies, its animation state, turn,
    // gait and camera distance.
    BaseNPC::Update();
    if (m_Conditions != nullptr && roomAfter != roomBefore)
        m_Conditions->SetBool("ACTOR_AT_ROOM", VESK_INVALID, roomAfter != -1);

    ActorImpl& impl = GetImplBlock();
    if ((m_BaseActorState.StateWord & AS_IN_WORLD) != 0)
        impl.m_RoomTimer.Start();

    impl.m_TargetAngle = utility::Angle(GetAngle()).Get();
    utility::Angle smoothed(impl.m_SmoothedAngle);
    smoothed.RotateTowards(utility::Angle(impl.m_TargetAngle), TWO_PI * GetAITimeStep());
    impl.m_SmoothedAngle = smoothed.Get();
}

void Actor::OnFiresThisFrame()
{
    if (auto* actors = dynamic_cast<ActorManager*>(GetComponentAt(m_Manager, ActorManager::ClassId)))
        actors->AddFirePrimary(this);
}

void Actor::PostStep()
{
    if ((m_ObjectFlags & OBJECT_DEAD) != 0)
        return;
    // The per-player threat records have decayed in the actor manager's pass just before.
    if (m_TaskSchedule == nullptr)
        return;
    BusyGuard busy(GetImplBlock().m_BusyCount);
    CriticalSectionGuard lock(m_Lock);
    m_TaskSchedule->ChangeTasks();
}

void Actor::SendDisabledEvent()
{
    if ((m_ActorFlags & F_DISABLED_NOTICE) == 0)
        return;
    if (m_Manager != nullptr)
        m_Manager->OnEvent(2, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR, static_cast<Object*>(this)),
                           utility::Variant::MakeDWORD(0));
    m_ActorFlags &= ~F_DISABLED_NOTICE;
}

const char* Actor::GetLogName()
{
    const char* name = m_ClientActor != nullptr ? m_ClientActor->GetName() : nullptr;
    return name != nullptr ? name : "";
}

} // namespace Vesk::kavrel::ai
