/*
 * Keeps two timers, one started by a throw and one that the update stops, and carries both through
 * a save record. Save and Load share one routine, so the timers stand in the same order in both
 * directions. A load that fails part way leaves both timers as they were.
 */
#include "AI/AI_GrenadeAnalyzer.h"

#include "AI/AI_Manager.h"
#include "AI/AI_SerializerEx.h"

namespace Vesk::kavrel::ai
{

void GrenadeAnalyzer::UpdateAsync()
{
    // A timer that is not running is left alone; a running one is stopped only once it also passes
    // the 1.0 test.
    if (m_ThrottleTimer.IsActive() && m_ThrottleTimer.IsLater(1.0f))
        m_ThrottleTimer.Stop();
}

bool GrenadeAnalyzer::Save(ISave* stream)
{
    return Serialize(nullptr, stream);
}

bool GrenadeAnalyzer::Load(ILoad* stream)
{
    return Serialize(stream, nullptr);
}

// The callers pass exactly one stream and null for the other, which picks the direction.
bool GrenadeAnalyzer::Serialize(ILoad* loader, ISave* saver)
{
    utility::SerializerEx pass(m_Manager);
    if (!pass.Begin(loader, saver, SAVE_VERSION, 0))
        return false;
    // The pass works on copies, because a load may fail after it has already overwritten the first
    // timer.
    utility::Timer throwTimer = m_ThrowTimer;
    utility::Timer throttleTimer = m_ThrottleTimer;
    pass.Serialize(throwTimer);
    pass.Serialize(throttleTimer);
    // One check covers both timers; it must come before the copies are written back. When saving,
    // the write-back changes nothing of substance.
    if (pass.HasError())
        return false;
    m_ThrowTimer = throwTimer;
    m_ThrottleTimer = throttleTimer;
    return true;
}

void GrenadeAnalyzer::NotifyThrown(Actor*)
{
    m_ThrowTimer.Start();
}

// The throw decisions: not yet (they come with the next step of this file).
bool GrenadeAnalyzer::CanThrowGrenade(Player*, Actor*, GrenadeThrow*, bool, bool) { return false; }
bool GrenadeAnalyzer::IsInSameOpenArea(Actor*, Object*) { return false; }
bool GrenadeAnalyzer::TryThrowAtTarget(Player*, Actor*, GrenadeThrow*) { return false; }
bool GrenadeAnalyzer::EvaluateThrow(Player*, Actor*, GrenadeThrow*, const Vector3&) { return false; }
bool GrenadeAnalyzer::FindThrow(const Vector3&, const Vector3&, ThrowPoints*, int32_t, int32_t) { return false; }
bool GrenadeAnalyzer::FindPassage(ThrowPassage*, const Vector3&, const Vector3&, int32_t, int32_t) { return false; }
uint32_t GrenadeAnalyzer::FindThrowPositions(const Vector3&, Vector3*, uint32_t, uint32_t, const Vector3*,
                                             const Vector3*, int32_t)
{
    return 0;
}
bool GrenadeAnalyzer::IsThrowPositionValid(const Vector3&, const Vector3&, uint32_t, const Vector3*,
                                           const Vector3*, int32_t)
{
    return false;
}
bool GrenadeAnalyzer::CanLob(const Vector3&, const Vector3&) { return false; }
bool GrenadeAnalyzer::IsLineBlocked(const Vector3&, const Vector3&) { return true; }
bool GrenadeAnalyzer::IsNearTarget(Actor*, Object*) { return true; }
bool GrenadeAnalyzer::IsOpenArea(int32_t, int32_t) { return false; }

} // namespace Vesk::kavrel::ai
