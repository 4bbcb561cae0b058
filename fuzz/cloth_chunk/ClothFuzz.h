// What the cloth fuzz targets share: the global objects built once (the physics manager's memory,
// the contact pools, the cloth cache), a cloth of the base class, and the rule every taken mesh
// keeps: each index inside the mesh.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "Core/GlobalObject.h"
#include "Core/LoadBuffer.h"
#include "TerrainWorld/NodeClothController.h"

namespace vfuzz
{

inline void Check(bool ok)
{
    if (!ok)
        std::abort();
}

inline void StartCloth()
{
    static const bool started = []
    {
        Vesk::GlobalObjectManager::Build();
        if (!Vesk::LoadBuffer::IsInitialized())
            Vesk::LoadBuffer::Initialize(1u << 22);
        return true;
    }();
    (void)started;
}

class FuzzCloth : public Vesk::NodeClothController
{
public:
    int32_t GetClothClassID() const override { return 0; }
};

inline void CheckMesh(const Vesk::NodeClothController& cloth)
{
    using Vesk::NodeClothController;
    const uint32_t n = cloth.GetNumVertexes(), t = cloth.GetNumTriangles(), i = cloth.GetNumTriangleIndexes();
    const NodeClothController::VertexConfig* begin = cloth.GetConfigs();
    for (uint32_t k = 0; k < t; ++k)
    {
        const NodeClothController::ClothTriangle& tri = cloth.GetTriangles()[k];
        for (const NodeClothController::VertexConfig* c : {tri.P1, tri.P2, tri.P3})
            Check(c >= begin && c < begin + n);
    }
    for (uint32_t v = 0; v < n; ++v)
    {
        const NodeClothController::VertexConfig& c = begin[v];
        if (c.NumTriangles == 0)
            continue;
        Check(c.pTriangles >= cloth.GetTriangleIndexes() &&
              c.pTriangles + c.NumTriangles <= cloth.GetTriangleIndexes() + i);
        for (uint32_t k = 0; k < c.NumTriangles; ++k)
            Check(c.pTriangles[k] < t);
    }
}

} // namespace vfuzz
