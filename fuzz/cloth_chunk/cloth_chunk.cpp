// The input is a buffer of chunks read one after another into one cloth. A chunk that is taken
// must leave every index inside the mesh: the triangles' vertices, the adjacency ranges and their
// triangles; the cursor never leaves the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Core/GlobalObject.h"
#include "TerrainWorld/NodeClothController.h"

#include "../QuietLog.h"

namespace
{

using namespace Vesk;

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

class FuzzCloth : public NodeClothController
{
public:
    int32_t GetClothClassID() const override { return 0; }
};

void CheckMesh(const NodeClothController& cloth)
{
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    vfuzz::QuietLog();
    static const bool started = []
    {
        GlobalObjectManager::Build();
        return true;
    }();
    (void)started;
    if (size == 0)
        return 0;
    FuzzCloth cloth;
    const uint8_t* cursor = bytes;
    const uint8_t* end = bytes + size;
    while (cursor < end)
    {
        const uint8_t* before = cursor;
        const bool ok = cloth.LoadFromBuffer(&cursor, size_t(end - cursor));
        Check(cursor >= before && cursor <= end);
        if (ok)
            CheckMesh(cloth);
        if (cursor == before)
            break;
    }
    return 0;
}
