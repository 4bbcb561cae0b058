// The smart fight's record: after the state task's, one pass with the flags, the fire point, the
// target player, the worker timer and its limit, the last seen point and the three timers. The
// pending worker and the player field copy are not saved: the loaded task queues a new worker
// and asks for new points.
#include <cmath>
#include <cstring>

#include "AI/actors/AI_Actor.h"
#include "AI/navigation/AI_FirePoint.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/tasks/combat/AI_TaskSmartFight.h"

namespace Vesk::kavrel::ai
{

namespace
{
constexpr uint16_t DATA_VERSION = 0x1000;

utility::RawRecord<16> PackPoint(const TaskSmartFight::SeenPoint& point)
{
    utility::RawRecord<16> raw{};
    raw.bytes[0] = point.valid ? 1 : 0;
    std::memcpy(raw.bytes + 4, &point.point.x, 4);
    std::memcpy(raw.bytes + 8, &point.point.y, 4);
    std::memcpy(raw.bytes + 12, &point.point.z, 4);
    return raw;
}

utility::ParamTimer WorkerTimerItem(const utility::LimitedTimer& timer)
{
    utility::ParamTimer item(timer.GetLimit());
    static_cast<utility::Timer&>(item) = static_cast<const utility::Timer&>(timer);
    return item;
}

bool UnpackPoint(const utility::RawRecord<16>& raw, TaskSmartFight::SeenPoint& point)
{
    point.valid = raw.bytes[0] != 0;
    std::memcpy(&point.point.x, raw.bytes + 4, 4);
    std::memcpy(&point.point.y, raw.bytes + 8, 4);
    std::memcpy(&point.point.z, raw.bytes + 12, 4);
    return !point.valid || (std::isfinite(point.point.x) && std::isfinite(point.point.y) && std::isfinite(point.point.z));
}
} // namespace

bool TaskSmartFight::Save(ISave* stream)
{
    if (!StateTask::Save(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    pass.Save(m_TaskFlags);
    FirePoint* point = m_FirePoint;
    pass.Save(utility::FirePointRef{&point});
    // The target player is kept as an object reference, and the worker timer as a timer with
    // its limit as the word after it.
    Object* player = m_TargetPlayer;
    pass.Save(utility::ObjectItem{&player});
    pass.Save(WorkerTimerItem(m_WorkerTimer));
    pass.Save(PackPoint(m_LastSeenPoint));
    pass.Save(m_KneelTimer);
    pass.Save(m_FirePointPause);
    pass.Save(m_EscapePause);
    return !pass.HasError();
}

bool TaskSmartFight::Load(ILoad* stream)
{
    // A state the task does not have is a broken record.
    if (!StateTask::Load(stream) || m_State >= STATE_COUNT)
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;
    uint32_t flags = 0;
    pass.Load(flags);
    FirePoint* point = nullptr;
    utility::FirePointRef pointItem{&point};
    pass.Load(pointItem);
    Object* target = nullptr;
    utility::ObjectItem targetItem{&target};
    pass.Load(targetItem);
    utility::ParamTimer workerTimer;
    pass.Load(workerTimer);
    const float workerLimit = workerTimer.GetParam();
    utility::RawRecord<16> raw{};
    pass.Load(raw);
    utility::Timer kneel;
    utility::LimitedTimer pause;
    utility::LimitedTimer escape;
    pass.Load(kneel);
    pass.Load(pause);
    pass.Load(escape);
    SeenPoint seen;
    // The reference may name any object: only a player is a target.
    Player* player = target != nullptr && target->IsPlayer() ? static_cast<Player*>(target) : nullptr;
    if (pass.HasError() || (target != nullptr && player == nullptr) || !UnpackPoint(raw, seen) ||
        !std::isfinite(workerLimit) ||
        !std::isfinite(pause.GetLimit()) || !std::isfinite(escape.GetLimit()))
        return false;
    m_TaskFlags = flags;
    m_FirePoint = point;
    m_TargetPlayer = player;
    m_WorkerTimer.Disconnect();
    static_cast<utility::Timer&>(m_WorkerTimer) = static_cast<const utility::Timer&>(workerTimer);
    m_WorkerTimer.SetLimit(workerLimit);
    m_LastSeenPoint = seen;
    m_KneelTimer.Disconnect();
    m_KneelTimer = kneel;
    m_FirePointPause.Disconnect();
    m_FirePointPause = pause;
    m_EscapePause.Disconnect();
    m_EscapePause = escape;
    return true;
}

} // namespace Vesk::kavrel::ai
