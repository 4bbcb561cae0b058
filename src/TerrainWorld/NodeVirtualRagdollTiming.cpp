/*
 * Start loads the settings; each Advance then derives the blend weight and animation time from the
 * total elapsed time, and remembers the posed weight so the next call can tell whether to skip.
 */
#include "TerrainWorld/NodeVirtualRagdollTiming.h"

#include <cmath>

namespace Vesk
{

void VirtualRagdollTiming::Start(const VirtualRagdollAnimation& animation)
{
    Looping = false;
    PosedWeight = 0.0f;
    CurrentTime = 0.0f;
    StartTime = animation.StartTime;
    EndTime = animation.EndTime;
    LoopStart = animation.LoopStart;
    LoopEnd = animation.LoopEnd;
    Speed = animation.Speed;
    if ((animation.Flags & VirtualRagdollAnimation::F_NOTIFY) != 0)
        NotifyTime = animation.NotifyTime;
    // A speed not above 0 makes Advance leave CurrentTime at StartTime.
    if ((animation.Flags & VirtualRagdollAnimation::F_SPEED) == 0)
        Speed = -1.0f;
    // The span must be positive because Advance uses it as the fmod divisor.
    if (LoopEnd > LoopStart && LoopStart > 0.0f)
        Looping = true;
    BlendTime = animation.BlendTime;
    CurrentTime = StartTime;
}

VirtualRagdollTiming::Frame VirtualRagdollTiming::Advance(float dt, bool force)
{
    Frame frame;
    Elapsed += dt;
    float w = BlendTime > 0.0f ? Elapsed / BlendTime : 1.0f;
    if (!(w <= 1.0f)) // NaN from a damaged record counts as done blending
        w = 1.0f;
    frame.Weight = w;
    frame.Time = CurrentTime;
    if (!force && !Looping && EndTime - CurrentTime < 0.0001f && w > 0.99f && PosedWeight > 0.99f)
        return frame;
    frame.Pose = true;
    PosedWeight = w;
    if (Speed > 0.0f)
    {
        // Time for the first pass: 0 to 2 at speed 2 gives d = 1; looping 0.5 to 1.5, elapsed 1.75
        // gives 0.5 + fmod(1.5, 1) = 1.
        const float d = (EndTime - StartTime) / Speed;
        float t = EndTime;
        if (d > Elapsed)
            t = StartTime + Speed * Elapsed;
        else if (Looping)
            t = LoopStart + std::fmod((Elapsed - d) * Speed, LoopEnd - LoopStart);
        CurrentTime = t;
        frame.Time = t;
    }
    // Stays true on later posed updates too, since nothing here clears NotifyTime.
    frame.Notify = NotifyTime != -1.0f && Elapsed > NotifyTime;
    return frame;
}

} // namespace Vesk
