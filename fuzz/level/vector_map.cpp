// Any bytes as a floor's vector-map file: refused, or loaded with every object's vertices and
// indices inside the tables; its grid query and both batches then stay inside them too.
#include "Client/app/LevelVectorMap.h"

#include "../QuietLog.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using Vesk::kavrel::LevelVectorMap;
    vfuzz::QuietLog();
    if (size > (1u << 20))
        return 0;
    LevelVectorMap map;
    if (!map.LoadFromMemory(data, size))
        return 0;
    const LevelVectorMap::Object* first[256];
    const LevelVectorMap::Object* second[256];
    int32_t n1 = 0, n2 = 0;
    const Vesk::Box3 box{map.BoxMin, map.BoxMax};
    map.QueryObjects(box, first, n1, 256, second, n2, 256);
    std::vector<LevelVectorMap::DrawVertex> out;
    LevelVectorMap::BuildTriangles(first, n1, 200, out);
    LevelVectorMap::BuildLines(second, n2, 200, out);
    return 0;
}
