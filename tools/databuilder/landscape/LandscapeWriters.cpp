#include "landscape/LandscapeWriters.h"

#include <cmath>
#include <cstring>

#include "resvault/AtomicFile.h"

namespace Vesk::landscape
{

namespace
{

void Put(Bytes& out, const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

template <typename T> void PutValue(Bytes& out, T value)
{
    Put(out, &value, sizeof(value));
}

} // namespace

Bytes Chunk(const char tag[4], const Bytes& payload)
{
    Bytes out;
    Put(out, tag, 4);
    PutValue(out, uint32_t(payload.size()));
    Put(out, payload.data(), payload.size());
    return out;
}

Bytes TerrainChunk(const TerrainHeader& h)
{
    Bytes payload;
    PutValue(payload, h.Version);
    PutValue(payload, h.NumNodes);
    PutValue(payload, h.NumLeafs);
    PutValue(payload, h.NumLODs);
    PutValue(payload, h.Flags);
    PutValue(payload, h.NumTexChannels);
    PutValue(payload, h.TotalFaces);
    PutValue(payload, h.TotalVerts);
    PutValue(payload, h.TotalGroups);
    PutValue(payload, h.NumTextures);
    return Chunk("VLND", payload);
}

Bytes HeightMapChunk(const HeightMapData& map)
{
    Bytes payload;
    PutValue(payload, map.Version);
    PutValue(payload, map.Width);
    PutValue(payload, map.Height);
    Put(payload, map.Min, sizeof(map.Min));
    Put(payload, map.Max, sizeof(map.Max));
    Put(payload, map.Heights.data(), map.Heights.size() * sizeof(float));
    return Chunk("HTMP", payload);
}

HeightMapData RollingHeights(uint32_t size, float half)
{
    HeightMapData map;
    map.Width = size;
    map.Height = size;
    map.Min[0] = map.Min[1] = -half;
    map.Max[0] = map.Max[1] = half;
    map.Heights.resize(size_t(size) * size);
    for (uint32_t z = 0; z < size; ++z)
        for (uint32_t x = 0; x < size; ++x)
            map.Heights[size_t(z) * size + x] =
                40.0f * std::sin(float(x) * 0.21f) * std::cos(float(z) * 0.17f) + 10.0f * std::sin(float(x + z) * 0.05f);
    return map;
}

bool WriteFile(const char* path, const Bytes& bytes)
{
    VFS_AtomicFile file;
    if (file.Open(path) != 1)
        return false;
    if (file.Write(bytes.data(), bytes.size()) != 1)
        file.SetFailed();
    return file.Commit() == 1;
}

} // namespace Vesk::landscape
