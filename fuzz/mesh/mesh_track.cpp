// Any bytes as a track record, read from memory (bounded by the input) and from a stream, and
// sampled across and beyond its keys with hints.
#include "Animation/AnimationTrack.h"

#include "MeshFuzz.h"

namespace
{

void Sample(const Vesk::AnimationTrack& track)
{
    float f = 0.0f;
    Vesk::Vector3 v;
    Vesk::Quaternion q;
    int32_t hint = -1;
    for (float t : {-100.0f, -0.5f, 0.0f, 0.25f, 1.0f, 2.5f, 7.0f, 64.0f, 1e9f, 3.0f})
    {
        hint = track.EvaluateFloat(t, f, hint);
        hint = track.EvaluateVector3(t, v, hint);
        hint = track.EvaluateQuat(t, q, hint);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    vfuzz::StartEngine();
    {
        AnimationTrack track;
        const uint8_t* end = track.LoadFromMemory(data, data + size);
        if (end != nullptr && (end < data || end > data + size))
            std::abort();
        Sample(track);
    }
    vfuzz::FuzzFile file("fuzz.track", data, size);
    if (IFileStream* stream = VFS_OpenFile("fuzz.track", VFS_OPEN_EXISTING))
    {
        AnimationTrack track;
        track.Load(stream);
        VFS_CloseFile(stream);
        Sample(track);
    }
    return 0;
}
