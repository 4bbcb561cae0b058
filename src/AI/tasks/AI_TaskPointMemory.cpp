/*
 * Tasks use these free functions to read and update what an actor remembers and to turn that into
 * a turn or a path request. They keep no state of their own: results live in the actor's memory,
 * its policy status or the task passed in. Memory kinds are first translated to a register through
 * the actor's own memory manager, and a missing actor, memory or register ends the lookup quietly.
 */
#include "AI/tasks/AI_TaskPointMemory.h"

#include <algorithm>
#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/actors/AI_KavrelMemory.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/tasks/AI_TaskPath.h"

namespace Vesk::kavrel::ai::pointmemory
{

namespace
{
constexpr float MIN_HEADING_LENGTH = 0.000001f;
// The channel word of an investigated point left by these tasks.
constexpr uint32_t INVESTIGATED_CHANNEL = 1;

// Yields VESK_INVALID for a null memory or manager, so callers need only test the result.
uint32_t RegisterOf(const BaseMemory* memory, uint32_t kind)
{
    const MemoryKinds* kinds = memory != nullptr ? memory->GetMemoryManager() : nullptr;
    return kinds != nullptr ? kinds->GetGameRegister(kind) : VESK_INVALID;
}
} // namespace

const MemoryObject* First(const Actor* actor, uint32_t kind)
{
    const BaseMemory* memory = actor != nullptr ? actor->GetMemory() : nullptr;
    const uint32_t reg = RegisterOf(memory, kind);
    // The left test must come first: a null memory always gives VESK_INVALID, which keeps the
    // right one from dereferencing it.
    if (reg == VESK_INVALID || !memory->HasRegister(reg))
        return nullptr;
    const BaseMemory::ObjectArray& objects = memory->GetRegister(reg);
    return objects.Empty() ? nullptr : objects[0];
}

const Vector3* InterestingPoint(const Actor* actor)
{
    // The cast also gives null when the actor's memory is of another class.
    const auto* memory = actor != nullptr ? dynamic_cast<const KavrelMemory*>(actor->GetMemory()) : nullptr;
    return memory != nullptr ? memory->GetInterestingPoint() : nullptr;
}

void MarkInvestigated(Actor* actor, float keepSeconds)
{
    BaseMemory* memory = actor != nullptr ? actor->GetMemory() : nullptr;
    if (memory == nullptr)
        return;
    // Must precede the removal below: once the points are forgotten, there is none left to look
    // up.
    if (const Vector3* point = InterestingPoint(actor))
    {
        BaseMemory::ObjectData investigated;
        investigated.m_Positions.PushBack(*point);
        investigated.m_Params.PushBack(INVESTIGATED_CHANNEL);
        memory->Store(MEMORY_INVESTIGATED_POINT, &investigated, BaseMemory::STORE_SILENT, keepSeconds);
    }
    const uint32_t reg = RegisterOf(memory, MEMORY_INTERESTING_POINT);
    if (reg != VESK_INVALID && memory->HasRegister(reg))
    {
        const BaseMemory::ObjectQuery everything;
        memory->Remove(reg, &everything);
    }
}

utility::Angle HeadingTo(const Vector3& from, const Vector3& to)
{
    const float x = to.x - from.x;
    const float z = to.z - from.z;
    // Height is ignored: from (1, 5, 1) to (4, 9, 5) gives x = 3, z = 4, length 5 and direction
    // (0.6, 0, 0.8). For coinciding points the floor turns 0 / 0 into 0.
    const float length = std::max(std::sqrt(x * x + z * z), MIN_HEADING_LENGTH);
    return utility::Angle(Vector3(x / length, 0.0f, z / length));
}

void TurnTo(Actor* actor, const utility::Angle& heading)
{
    if (actor == nullptr)
        return;
    BaseNPC::PolicyStatus turn;
    turn.dwStatusKind = BaseNPC::STATUS_STAND;
    turn.SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
    turn.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_ROTATION);
    turn.fBodyAngle = heading.Get();
    actor->SetPolicyStatus(turn);
}

bool RunAwayTo(IPathTask& task, NavigateService* navigate, const QueryResult& result, float scatter)
{
    // The tactical service's answer reaches the task through the actor as its result record.
    const auto& answer = reinterpret_cast<const TacticalService::Result&>(result);
    if (!answer.found)
        return false;
    Vector3 target = answer.point;
    if (navigate != nullptr)
    {
        Vector3 offset(0.0f, 0.0f, 0.0f);
        navigate->GetRandomPointNearWayPoint(offset, target, scatter, nullptr);
        target = target + offset;
    }
    // The manager's result is dropped: true means a point was found, not that a path was.
    task.FindPath(target, 0, nullptr);
    return true;
}

} // namespace Vesk::kavrel::ai::pointmemory
