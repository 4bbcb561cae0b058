// What the animator's fuzz targets share: a context bound to an animator with every blender
// active (no model: nothing is applied), driven through a few frames of play and queries.
#pragma once

#include "Animation/VmfAnimator.h"

#include <cstdint>

namespace vfuzz
{

inline void BindActive(Vesk::VmfAnimator& animator, Vesk::VmfAnimator::Context& context)
{
    for (int32_t b = 0; b < animator.GetNumBlenders(); ++b)
        animator.GetBlender(b).m_Active = 1;
    animator.InitializeContext(context, nullptr, false);
}

// Frames of updates with starts, stops and queries on every blender.
inline void Exercise(Vesk::VmfAnimator::Context& context, uint32_t seed)
{
    const Vesk::VmfAnimator* animator = context.GetAnimator();
    const int32_t anims = animator->GetNumAnims();
    for (int frame = 0; frame < 6; ++frame)
    {
        for (int32_t b = 0; b < context.GetNumBlenders() && anims > 0; ++b)
        {
            const int32_t a = int32_t((seed >> (frame % 8)) % uint32_t(anims));
            const int32_t channel = int32_t((seed + uint32_t(b)) % 4);
            if ((seed + uint32_t(frame)) % 3 == 0)
                context.StopChannel(b, 0.05f * float(frame), channel, frame % 2 == 0);
            else
                context.PlayAnimationWithTransition(b, a, 0.1f, int32_t(seed & 3), (a + 1) % anims, 0.2f,
                                                    int32_t(seed >> 2 & 3), channel);
            float time = 0.0f;
            (void)context.GetTopAnimation(b, time);
            (void)context.GetChannelPhase(b, channel, frame % 2 != 0);
            (void)context.GetChannelElapsed(b, channel);
            (void)context.GetRemainingFrames(b, a);
            (void)context.GetCurrentFrame(b);
        }
        context.Update(0.04f + 0.3f * float(frame % 3));
    }
    context.DumpState();
}

} // namespace vfuzz
