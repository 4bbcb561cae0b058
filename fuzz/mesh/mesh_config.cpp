// Any bytes after a first byte that picks the reader, as a configuration file: 0 a material
// (loaded and animated), 1 a skeleton set, 2 a skeleton's bone parameters. The skeleton files
// that sets may name are there as memory files, each holding the demo figure.
#include "Animation/Skeleton.h"
#include "Core/VScript.h"
#include "MeshSystem/Material.h"
#include "mesh/MeshDemo.h"

#include "MeshFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    vfuzz::StartEngine();
    if (size < 1)
        return 0;
    static const writers::Bytes figure = writers::SkeletonFile(writers::DemoFigure());
    static vfuzz::FuzzFile* skeletons[] = {
        new vfuzz::FuzzFile("setchain.skel", figure.data(), figure.size()),
        new vfuzz::FuzzFile("setcopy.skel", figure.data(), figure.size()),
        new vfuzz::FuzzFile("setlone.skel", figure.data(), figure.size()),
        new vfuzz::FuzzFile("params.skel", figure.data(), figure.size()),
    };
    (void)skeletons;
    vfuzz::FuzzFile file("fuzz.veskvs", data + 1, size - 1);
    switch (data[0] % 3)
    {
    case 0:
    {
        VScript script;
        if (!script.Load("fuzz.veskvs"))
            return 0;
        const VScriptBlock* root = script.GetRootBlock();
        const VScriptBlock* block = root != nullptr ? root->GetChildBlock("material") : nullptr;
        if (block == nullptr)
            return 0;
        Material material;
        material.Load(block);
        material.BindEffect(0);
        material.CreateTextures();
        uint32_t stamp = 0;
        for (float t : {0.0f, 1.0f, 100.0f, -3.0f})
            material.Animate(t, t * 0.5f, 7, ++stamp);
        material.ReleaseTextures();
        break;
    }
    case 1:
    {
        Skeleton* loaded[4] = {};
        const int32_t n = Skeleton::LoadSkeletonSet("fuzz.veskvs", loaded, 4);
        for (int32_t i = n - 1; i >= 0; --i)
            loaded[i]->Release();
        break;
    }
    default:
    {
        Skeleton* skeleton = Skeleton::LoadSkeleton("params.skel");
        if (skeleton != nullptr)
        {
            skeleton->LoadBoneParameters("fuzz.veskvs");
            skeleton->Release();
        }
        break;
    }
    }
    return 0;
}
