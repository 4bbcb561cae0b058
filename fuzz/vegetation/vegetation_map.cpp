// The input is a vegetation map file. A map that loads is given stand-in models (one group, a box
// of two units), built into a grid, culled from the middle of the world, queried with a box and
// walked into batches: none of it may read or write out of bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../MemoryFile.h"
#include "../QuietLog.h"
#include "../mesh/MeshFuzz.h"
#include "TerrainWorld/Vegetation.h"
#include "Visibility/Camera.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    // Model names in the map are looked up as the game does (none exist here).
    vfuzz::StartEngine();
    if (size > (1u << 20))
        return 0;
    static const char* kName = "fuzz_vegetation.veg";
    if (!vfuzz::AddMemoryFile(kName, bytes, size))
        return 0;
    auto* veg = new Vesk::Vegetation();
    if (veg->OpenMap(kName))
    {
        for (int32_t i = 0; i < veg->m_NumObjects; ++i)
        {
            Vesk::Vegetation::Object& o = veg->m_Objects[i];
            o.Lods[0].NumGroups = 1;
            o.Lods[0].Copies = 1 + (i % 20);
            o.Lods[0].ModelBox = Vesk::Box3{{-1.0f, 0.0f, -1.0f}, {1.0f, 2.0f, 1.0f}};
            o.Lods[0].HasBox = true;
            o.Lods[0].Groups[0].NumPrimitives = 2;
            o.Lods[0].Groups[0].NumVertices = 4;
            o.NumInstances = 0;
        }
        for (int32_t i = 0; i < veg->m_NumInstances; ++i)
            ++veg->m_Objects[veg->m_Instances[i].ObjectID].NumInstances;
        const Vesk::Vector3 sun(0.3f, -1.0f, 0.2f);
        if (veg->Initialize(1024.0f, 1024.0f, 16, nullptr, &sun, 2))
        {
            Vesk::Vegetation::CullFrame frame;
            veg->BindThreadFrame(0, frame);
            Vesk::Camera camera;
            camera.SetProjection(1.5f, 1.0f, 0.5f, 3000.0f);
            camera.SetPosition({0.0f, 20.0f, -400.0f});
            veg->Cull(camera, 0, nullptr, nullptr, 0, true, true, false, frame);
            veg->SetFrame(frame);
            veg->UpdateWind(0.1f);
            veg->BeginFrameScratch();
            veg->BuildBatches();
            std::vector<Vesk::Vegetation::AlphaBatch> batches;
            veg->BuildAlphaBatches(batches);
            Vesk::Vegetation::Instance* out[96];
            veg->CollectInstancesInBox({{-100.0f, -100.0f, -100.0f}, {100.0f, 100.0f, 100.0f}}, out, 96);
        }
    }
    veg->Release();
    VFS_RemoveMemoryFile(kName, 1);
    return 0;
}
