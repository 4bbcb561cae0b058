// Any bytes as a skeleton file: loaded by name, then posed plainly, with hints and blended, so
// that every bone, parent and curve it names is walked.
#include "Animation/Skeleton.h"

#include "MeshFuzz.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    vfuzz::StartEngine();
    vfuzz::FuzzFile file("fuzz.skel", data, size);
    Skeleton* skeleton = Skeleton::LoadSkeleton("fuzz.skel");
    if (skeleton == nullptr)
        return 0;
    SkeletonContext context;
    if (context.Initialize(skeleton))
    {
        std::vector<uint16_t> hints(size_t(skeleton->CountCurves()) + 1, 0xFFFF);
        for (float t : {-1.0f, 0.0f, 3.5f, 12.0f, 1e9f})
        {
            context.Animate(t);
            context.AnimateWithHints(t, hints.data());
        }
        context.ResetBlend();
        context.AnimateBlended(2.0f, 1.0f);
        context.AnimateBlended(7.0f, 3.0f);
        context.UpdateFromCurrentPose();
    }
    context.ReleaseContext();
    skeleton->Release();
    return 0;
}
