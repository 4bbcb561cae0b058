// Any bytes as an animation file: read through the cache, its tracks sampled and released until
// the entry leaves.
#include "Animation/AnimFile.h"

#include "MeshFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    vfuzz::StartEngine();
    vfuzz::FuzzFile file("fuzz.vanm", data, size);
    AnimFile* entry = GetAnimFile("fuzz.vanm");
    if (entry == nullptr)
        return 0;
    AnimationTrack* tracks[3] = {entry->m_PositionTrack, entry->m_RotationTrack, entry->m_ScaleTrack};
    for (AnimationTrack* track : tracks)
    {
        if (track == nullptr)
            continue;
        float f = 0.0f;
        Vector3 v;
        Quaternion q;
        int32_t hint = -1;
        for (float t : {-5.0f, 0.0f, 0.5f, 1.0f, 33.0f, 1e9f})
        {
            hint = track->EvaluateFloat(t, f, hint);
            hint = track->EvaluateVector3(t, v, hint);
            hint = track->EvaluateQuat(t, q, hint);
        }
        track->Release();
    }
    if (GetNumCachedAnimFiles() != 0)
        std::abort(); // the entry leaves with its last track
    return 0;
}
