// Any bytes as a model file, configuration tail included: read from memory through a render
// server on the headless device with several load flags, then bound to an instance, posed, its
// face materials, collision set and bounding box made, and batched when it is static.
#include "Core/LoadBuffer.h"
#include "MeshSystem/BatchedVmf.h"
#include "MeshSystem/VmfModelContext.h"
#include "MeshSystem/VmfModelRef.h"
#include "mesh/MeshDemo.h"

#include "../HeadlessServer.h"
#include "MeshFuzz.h"

namespace
{

Vesk::RenderServer* Server()
{
    static Vesk::RenderServer* server = []
    {
        Vesk::RenderServer* s = vfuzz::MakeHeadlessServer("FuzzModel");
        Vesk::LoadBuffer::Initialize(1 << 22);
        return s;
    }();
    return server;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    if (size > (1u << 20))
        return 0;
    vfuzz::StartEngine();
    Server();
    // The skeletons the test models name, each the demo figure or a chain.
    static const writers::Bytes figure = writers::SkeletonFile(writers::DemoFigure());
    static vfuzz::FuzzFile* skeletons[] = {
        new vfuzz::FuzzFile("skel\\chain30.skel", figure.data(), figure.size()),
        new vfuzz::FuzzFile("skel\\figure.skel", figure.data(), figure.size()),
    };
    (void)skeletons;
    const uint32_t flagSets[] = {0, MESHLOAD_MEMORY,
                                 MESHLOAD_KEEP_FACES | MESHLOAD_KEEP_POSITIONS | MESHLOAD_KEEP_NORMALS |
                                     MESHLOAD_KEEP_TEXCOORDS | MESHLOAD_KEEP_SKIN | MESHLOAD_TANGENTS};
    for (const uint32_t flags : flagSets)
    {
        VmfModelRef* model = VmfModelRef::LoadFromMemory(nullptr, data, size, flags);
        if (model == nullptr)
            continue;
        model->CreateFaceMaterialIDs();
        if (flags & MESHLOAD_KEEP_FACES)
            model->CreateCollisionSet(model->GetNumCollisionSets());
        float box[6];
        model->GetBoundingBox(1.5f, box, nullptr);
        model->PrepareSkins();
        if (flags & MESHLOAD_KEEP_FACES)
        {
            // The batch takes a reference of its own on the model.
            model->AddRef();
            BatchedVmf* batch = new BatchedVmf(model);
            batch->CreateBatchBuffers(3);
            batch->Release();
        }
        VmfModelContext context; // takes the model's reference
        if (context.Bind(model, 0))
        {
            context.SetSkin(1, VmfModelContext::SKIN_ACQUIRE);
            for (float t : {0.0f, 2.5f, 1e6f})
            {
                context.Animate(t);
                context.UpdateTransforms(Matrix4::IDENTITY);
            }
        }
    }
    return 0;
}
