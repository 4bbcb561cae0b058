// The clock of the virtual ragdoll: how far the stored pose has turned into the animation's, and
// which animation time is posed. NodeVirtualRagdollController poses the skeleton with it; it is
// kept apart so that it is checked on its own.
#pragma once

#include <cstdint>

#include "World/INodeRagdollController.h"

namespace Vesk
{

struct VirtualRagdollTiming
{
    // The event the collision listener gets once the elapsed time passes the notify time.
    static constexpr uint32_t NOTIFY_EVENT = 0x5652474E; // 'VRGN'

    float BlendTime = 0.0f;
    float Elapsed = 0.0f;
    float NotifyTime = -1.0f; // -1: never
    float StartTime = -1.0f;
    float EndTime = -1.0f;
    float LoopStart = -1.0f;
    float LoopEnd = -1.0f;
    float Speed = -1.0f; // the animation plays only when above 0
    float CurrentTime = 0.0f;
    bool Looping = false;
    // The weight of the last pose given. Only once that pose was (nearly) the animation's is there
    // nothing more to pose: a long step that passes the blend's end still gives the full pose.
    float PosedWeight = 0.0f;

    // Takes the character's record. Looping needs loop end > loop start > 0.
    void Start(const VirtualRagdollAnimation& animation);

    // One update. Advances the elapsed time by dt and says whether the skeleton must be posed
    // (false once the blend and the animation are done, unless forced or looping); weight is the
    // share of the animation pose, time the animation time to pose.
    struct Frame
    {
        bool Pose = false;
        float Weight = 1.0f;
        float Time = 0.0f;
        bool Notify = false;
    };
    Frame Advance(float dt, bool force);
};

} // namespace Vesk
