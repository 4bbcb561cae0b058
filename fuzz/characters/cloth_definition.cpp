// Any bytes as a cloth definition's tree: every block of it read as a definition, whose sub-steps
// and correction pass then run on a few particles.
#include "Client/characters/ClothAnimator.h"
#include "Core/LoadBuffer.h"
#include "Core/VScript.h"

#include "../mesh/MeshFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    using namespace Vesk::kavrel;
    vfuzz::StartEngine();
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1 << 22);
    vfuzz::FuzzFile file("fuzz.veskvs", data, size);
    VScript script;
    if (!script.Load("fuzz.veskvs"))
        return 0;
    const VScriptBlock* root = script.GetRootBlock();
    for (uint32_t i = 0; root != nullptr && i < root->GetNumBlocks(); ++i)
    {
        ClothAnimatorInit init;
        init.Load(root->GetBlock(int32_t(i)));
        ClothAnimator animator;
        animator.SetFactors(init.GravityFactor, init.MoveWindFactor, init.IdleWind);
        float steps[8];
        (void)animator.SubSteps(init.VertexRadius, steps, 8);
        (void)animator.ComputeWind(init.GravityFactor, Vector3(init.VertexRadius, 0.0f, 0.0f), false);
        Vector3 p[2] = {{init.VertexRadius, 0.0f, 0.0f}, {-init.VertexRadius, 0.0f, 0.0f}};
        const Vector3 rest[2] = {{-1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
        animator.Postprocess(p, rest, nullptr, 2);
    }
    return 0;
}
