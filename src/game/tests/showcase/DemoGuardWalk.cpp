#include "game/tests/showcase/DemoGuardWalk.h"

#include "Client/characters/BaseActor.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Core/Log.h"

namespace Vesk::kavrel
{

namespace
{

constexpr float kQuarterTurn = 1.57079633f;

} // namespace

void DemoGuardWalk::Frame(float dt)
{
    Level* level = ::GetActiveLevel();
    BaseActor* guard = level != nullptr ? level->FindActorById(kDemoGuardId) : nullptr;
    // The walk moves him as his other demo scenes do, his actor or not; a body walks nowhere.
    // A guard outside any world (a level read back from its save) has nowhere to walk.
    if (guard == nullptr || guard->HasFlag(BaseActor::F_DOWN) || dt <= 0.0f ||
        guard->GetModelNode().GetWorld() == nullptr)
        return;
    const Vector3 at = guard->GetModelNode().GetWorldPosition();
    if (guard != m_Guard)
    {
        // Another level's guard: his walk starts anew.
        Release();
        m_Guard = guard;
    }
    if (!m_Started)
    {
        m_Started = true;
        m_Start = m_Last = at;
        m_Steps = guard->m_StepsTaken;
        m_Walking = true;
        guard->m_NextMove = MOVE_FORWARD;
        LogPrintf("Guard: walks a square from (%.2f, %.2f, %.2f)%s", double(at.x), double(at.y), double(at.z),
                  guard->GetModelNode().GetController(0) == &guard->m_MoveController
                      ? ", moved by his controller"
                      : "; his controller does not move him");
        return;
    }
    m_Time += dt;
    if (m_Walking && m_Time >= kLeg)
    {
        // A corner: he stops, turns a quarter with his turn animation and waits.
        m_Time = 0.0f;
        m_Walking = false;
        ++m_Legs;
        guard->m_NextMove = MOVE_IDLE;
        const Vector3 d = at - m_Last;
        LogPrintf("Guard: side %d of his square ends at (%.2f, %.2f, %.2f), %.2f units on, %u step(s)",
                  m_Legs, double(at.x), double(at.y), double(at.z), double(d.GetLength()),
                  unsigned(guard->m_StepsTaken - m_Steps));
        m_Last = at;
        m_Steps = guard->m_StepsTaken;
        guard->PlayTurnEvent(1, 1.0f);
        guard->m_TargetAngle += kQuarterTurn;
        ++m_Turns;
    }
    else if (!m_Walking && m_Time >= kCorner)
    {
        m_Time = 0.0f;
        m_Walking = true;
        guard->m_NextMove = MOVE_FORWARD;
    }
}

void DemoGuardWalk::Release()
{
    if (m_Started)
        LogPrintf("Guard: %d side(s) of his square walked, %d turn(s)", m_Legs, m_Turns);
    m_Started = false;
    m_Walking = false;
    m_Time = 0.0f;
    m_Legs = m_Turns = 0;
    m_Guard = nullptr;
}

} // namespace Vesk::kavrel
