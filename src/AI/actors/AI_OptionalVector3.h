// A point that may be unset: the last known place and facing of an enemy, the NPC's movement
// targets and custom target, a search task's point.
#pragma once

#include "Core/Log.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

// Saved as 16 bytes: the flag as a 32-bit word (padding zero), then the three floats.
struct OptionalVector3
{
    bool bInit = false;
    Vector3 v{0.0f, 0.0f, 0.0f};

    bool IsSet() const { return bInit; }
    // Reading an unset point is reported; the stored vector is returned.
    const Vector3& Get() const
    {
        if (!bInit)
            LogWarning("WARNING: Assertion failed! (bInit != false): an unset point is read");
        return v;
    }
    void Set(const Vector3& value)
    {
        v = value;
        bInit = true;
    }
    void Reset() { bInit = false; }
};

} // namespace Vesk::kavrel::ai
