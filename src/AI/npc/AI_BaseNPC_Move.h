// What the NPC's movement sources share: the AI distance and the follow point.
#pragma once

#include <cmath>

#include "AI/foundation/AI_Distance.h"
#include "AI/manager/AI_Object.h"
#include "Core/Log.h"
#include "Math/Vector3.h"
#include "Math/Vector4.h"

namespace Vesk::kavrel::ai::npcmove
{

// A broken rule of the movement (an unset point, a missing path, a word out of range): reported
// as a warning, and the caller goes on with its fallback. True when the rule holds.
inline bool Check(bool holds, const char* rule)
{
    if (!holds)
        LogWarning("WARNING: Assertion failed! (%s)", rule);
    return holds;
}

// Tells the room analyzer which NPCs may open locked doors (those with MODE_CAN_OPEN_LOCK_DOOR).
void RegisterLockedDoorRule();

// Horizontal while the heights differ by less than 30, else the full distance.
using ::Vesk::kavrel::ai::AIDistance;

// The offset turned into the frame of an object heading along `heading`, added to its position.
inline Vector3 FollowPoint(const Vector3& position, const Vector3& heading, const Vector3& offset)
{
    Matrix4 frame;
    // An object without a heading faces along +z.
    frame.SetDirection(heading.GetSquaredLength() > 1e-12f ? heading : Vector3(0.0f, 0.0f, 1.0f));
    frame.Transpose3x3();
    return position + frame.TransformVector(offset);
}

} // namespace Vesk::kavrel::ai::npcmove
