// Any bytes as the animation parameter file: read, looked up and cleared.
#include "Client/objects/AnimationParams.h"
#include "Core/LoadBuffer.h"

#include "../mesh/MeshFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    vfuzz::StartEngine();
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1 << 22);
    vfuzz::FuzzFile file("fuzz.veskvs", data, size);
    AnimationParams params;
    if (params.LoadFile("fuzz.veskvs"))
        for (int32_t i = 0; i < params.GetNumAnimations(); ++i)
            (void)params.FindAnimation(params.GetAnimation(i).Name);
    params.ClearAll();
    return 0;
}
