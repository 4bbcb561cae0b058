// The std physics controller's save record: the tag 'NPSC', version 256, then its state as
// little-endian 32-bit words in a fixed order. Triggers, blockers, the notify client, the node
// and the collision objects are not saved.
#include <cstring>

#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "World/NodePhysicsController.h"

namespace Vesk
{

// The saved fields after the tag and version, in record order (pointer, 32-bit words); one list
// serves both directions.
template <class F> void NodePhysicsController::VisitSavedFields(F&& f)
{
    f(&m_Motion, 3), f(&m_RotationDelta, 3), f(&m_CarryVelocity, 3), f(&m_FrameMotion, 3);
    f(&m_StepHeight, 1), f(&m_SlopeLimit, 1), f(&m_StandSlopeLimit, 1), f(&m_CollectMask, 1);
    f(&m_FallAccel, 1), f(&m_FallFactorMax, 1), f(&m_FallFactorStart, 1), f(&m_FallFactor, 1);
    f(&m_DynamicPosition, 3), f(&m_Shift, 3), f(&m_StepState, 1), f(&m_NewPosition, 3), f(&m_NewRotation, 4);
    f(&m_IdleSteps, 1), f(&m_StuckTime, 1), f(&m_Flags, 1);
    f(&m_Extents, 3), f(&m_ShapeOffset, 3), f(&m_CenterOffset, 3);
    f(&m_ImpulseVelocity, 3), f(&m_ImpulseDuration, 1), f(&m_ImpulseElapsed, 1);
    f(&m_ControlWeight, 1), f(&m_ExTestSphereOffset, 1), f(&m_ExTestSphereRadius, 1);
    f(&m_PendingExtents, 3), f(&m_PendingRadius, 1), f(&m_PendingOffset, 3), f(&m_DynamicOffset, 3);
    f(&m_TriggerMask, 1), f(&m_Cylinder.Radius, 1), f(&m_Cylinder.Length, 1);
    f(&m_DynamicTransform, 16), f(&m_SavedMatrix, 16);
}

bool NodePhysicsController::Save(ISave& save)
{
    save.WriteDword(SAVE_TAG);
    save.WriteDword(SAVE_VERSION);
    VisitSavedFields([&](void* data, uint32_t words) { save.WriteInts(static_cast<uint32_t*>(data), words); });
    return !save.GetError(nullptr);
}

bool NodePhysicsController::Load(ILoad& load)
{
    uint32_t tag = 0, version = 0;
    if (!load.ReadDword(tag) || !load.ReadDword(version) || tag != SAVE_TAG || version != SAVE_VERSION)
        return false;
    // The whole record is read before anything changes.
    uint32_t record[(SAVE_SIZE - 8) / 4];
    for (uint32_t& word : record)
        if (!load.ReadDword(word))
            return false;
    if (load.GetError(nullptr))
        return false;
    const uint32_t* p = record;
    VisitSavedFields([&](void* data, uint32_t words) {
        std::memcpy(data, p, words * 4);
        p += words;
    });
    if (m_Flags & NodePhysicsFlags::PendingShape)
        ApplyPendingSize();
    return true;
}

} // namespace Vesk
