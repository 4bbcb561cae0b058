/*
 * Builds the bytes of landscape and camera files in memory; WriteFile alone touches the disk.
 * Values are appended one by one to a byte vector, and Chunk then puts tag and size before the
 * finished payload. Geometry goes from FlatLeaf through LeafNode and InnerNode into a mesh, which
 * TerrainChunk walks twice: Count for the totals in the header, then NodePayload for the nested
 * nodes. Trees are built from the leaves up, because a node's box is computed once, from the
 * levels or children passed in.
 */
#include "landscape/LandscapeWriters.h"

#include <cmath>
#include <cstring>

#include "resvault/AtomicFile.h"

namespace Vesk::landscape
{

namespace
{

// The data must not lie inside out itself, since the resize may move the buffer.
void Put(Bytes& out, const void* data, size_t size)
{
    // An empty vector may hand over a null pointer, which memcpy must not get even for zero bytes.
    if (size == 0)
        return;
    const size_t at = out.size();
    out.resize(at + size);
    std::memcpy(out.data() + at, data, size);
}

// The argument's type decides how many bytes are written, in the machine's byte order, so the
// casts at the calls are part of the file layout.
template <typename T> void PutValue(Bytes& out, T value)
{
    Put(out, &value, sizeof(value));
}

} // namespace

// The size counts the payload without the eight bytes of tag and size: 40 payload bytes make a
// 48-byte chunk.
Bytes Chunk(const char tag[4], const Bytes& payload)
{
    Bytes out;
    Put(out, tag, 4);
    PutValue(out, uint32_t(payload.size()));
    Put(out, payload.data(), payload.size());
    return out;
}

// The field order must match the header TerrainChunk writes. The values go out as given, with no
// check against each other.
Bytes TerrainHeaderChunk(const TerrainHeader& h)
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

// Needs n of at least 1, as it divides by n, and at most 255, so that (n + 1)² vertices fit 16-bit
// indices. The slope works on x itself, not on the distance from x0, so neighbouring leaves with
// equal y and slope meet without a step.
LeafRecord FlatLeaf(float x0, float z0, float x1, float z1, float y, int32_t n, float slope)
{
    LeafRecord leaf;
    for (int32_t j = 0; j <= n; ++j)
        for (int32_t i = 0; i <= n; ++i)
        {
            const float x = x0 + (x1 - x0) * float(i) / float(n);
            const float z = z0 + (z1 - z0) * float(j) / float(n);
            leaf.Positions.insert(leaf.Positions.end(), {x, y + slope * x, z});
        }
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i)
        {
            // With n = 2, j = 1, i = 0 the corners are 3, 4, 6, 7, giving the triangles 3, 6, 4
            // and 4, 6, 7. Both wind the same way.
            const uint16_t a = uint16_t(j * (n + 1) + i), b = uint16_t(a + 1), c = uint16_t(a + n + 1),
                           d = uint16_t(c + 1);
            leaf.Faces.insert(leaf.Faces.end(), {a, c, b, b, c, d});
        }
    leaf.Groups.push_back({0, int32_t(leaf.Faces.size() / 3), 0});
    return leaf;
}

NodeDesc LeafNode(std::vector<LeafRecord> levels)
{
    NodeDesc node;
    // Read before the move below empties the vector. An empty list would give 0, the mark of an
    // inner node.
    node.Kind = int32_t(levels.size());
    node.Levels = std::move(levels);
    for (int32_t k = 0; k < 3; ++k)
    {
        // The box starts inside out, so the first vertex sets both its minimum and its maximum.
        node.Box[k] = 1e30f;
        node.Box[k + 3] = -1e30f;
    }
    for (const LeafRecord& leaf : node.Levels)
        for (size_t v = 0; v + 2 < leaf.Positions.size(); v += 3)
            for (int32_t k = 0; k < 3; ++k)
            {
                node.Box[k] = std::fmin(node.Box[k], leaf.Positions[v + size_t(k)]);
                node.Box[k + 3] = std::fmax(node.Box[k + 3], leaf.Positions[v + size_t(k)]);
            }
    return node;
}

NodeDesc InnerNode(std::vector<NodeDesc> children)
{
    NodeDesc node;
    node.Kind = 0;
    for (int32_t k = 0; k < 3; ++k)
    {
        node.Box[k] = 1e30f;
        node.Box[k + 3] = -1e30f;
    }
    for (const NodeDesc& child : children)
        if (child.Kind != -1)
            for (int32_t k = 0; k < 3; ++k)
            {
                node.Box[k] = std::fmin(node.Box[k], child.Box[k]);
                node.Box[k + 3] = std::fmax(node.Box[k + 3], child.Box[k + 3]);
            }
    node.Children = std::move(children);
    return node;
}

namespace
{

struct Totals
{
    int32_t Nodes = 0, Leafs = 0, Faces = 0, Verts = 0, Groups = 0;
};

// Levels past the given number are left out of the totals, yet NodePayload writes all of them, so
// a leaf must not hold more levels than NumLODs.
void Count(const NodeDesc& node, int32_t levels, Totals& t)
{
    ++t.Nodes;
    if (node.Kind == -1)
        ++t.Leafs;
    if (node.Kind > 0)
    {
        ++t.Leafs;
        for (size_t l = 0; l < node.Levels.size() && int32_t(l) < levels; ++l)
        {
            t.Faces += int32_t(node.Levels[l].Faces.size() / 3);
            t.Verts += int32_t(node.Levels[l].Positions.size() / 3);
            t.Groups += int32_t(node.Levels[l].Groups.size());
        }
    }
    for (const NodeDesc& child : node.Children)
        Count(child, levels, t);
}

// Children are written as whole chunks inside the parent's payload, so a node's size covers its
// entire subtree. An empty leaf is its kind alone, without a box.
Bytes NodePayload(const NodeDesc& node, const TerrainMesh& mesh)
{
    Bytes out;
    PutValue(out, node.Kind);
    if (node.Kind == -1)
        return out;
    Put(out, node.Box, sizeof(node.Box));
    for (const NodeDesc& child : node.Children)
    {
        const Bytes c = Chunk("QNOD", NodePayload(child, mesh));
        out.insert(out.end(), c.begin(), c.end());
    }
    for (const LeafRecord& leaf : node.Levels)
    {
        const int32_t faces = int32_t(leaf.Faces.size() / 3), verts = int32_t(leaf.Positions.size() / 3);
        PutValue(out, int32_t(0));
        PutValue(out, faces);
        PutValue(out, verts);
        PutValue(out, int32_t(leaf.Groups.size()));
        for (const LeafRecord::Group& g : leaf.Groups)
        {
            PutValue(out, g.FirstFace);
            PutValue(out, g.NumFaces);
            PutValue(out, g.Material);
            PutValue(out, uint16_t(0));
        }
        Put(out, leaf.Faces.data(), leaf.Faces.size() * 2);
        // A face takes six bytes, so an odd count is padded to a multiple of four: 3 faces fill 18
        // bytes, then 20.
        if ((faces & 1) != 0)
            PutValue(out, uint16_t(0));
        Put(out, leaf.Positions.data(), leaf.Positions.size() * 4);
        // Normals that don't match the positions in number are replaced as a whole, which keeps
        // the array at three floats per vertex.
        if (leaf.Normals.size() == leaf.Positions.size())
            Put(out, leaf.Normals.data(), leaf.Normals.size() * 4);
        else
            for (int32_t v = 0; v < verts; ++v)
                for (float f : {0.0f, 1.0f, 0.0f})
                    PutValue(out, f);
        for (int32_t v = 0; v < verts; ++v)
            PutValue(out, uint32_t(0xff808080u));
        // Each channel gets the same coordinates: x = 96 over a span of 64 gives 1.5. The span
        // must not be zero.
        for (int32_t c = 0; c < mesh.NumTexChannels; ++c)
            for (int32_t v = 0; v < verts; ++v)
            {
                PutValue(out, leaf.Positions[size_t(v) * 3] / mesh.TextureSpan);
                PutValue(out, leaf.Positions[size_t(v) * 3 + 2] / mesh.TextureSpan);
            }
        // The header carries these same flags, so it tells whether this block is there.
        if ((mesh.Flags & 4) != 0)
            for (int32_t v = 0; v < verts; ++v)
                for (float f : {1.0f, 0.0f, 0.0f, 1.0f})
                    PutValue(out, f);
    }
    return out;
}

// The length includes the closing zero: "Grass" gives 6 and six bytes. An empty name is a bare 0.
void PutName(Bytes& out, const char* name)
{
    const uint32_t length = name[0] != '\0' ? uint32_t(std::strlen(name) + 1) : 0;
    PutValue(out, length);
    Put(out, name, length);
}

} // namespace

Bytes TerrainChunk(const TerrainMesh& mesh)
{
    Totals t;
    Count(mesh.Root, mesh.NumLODs, t);
    Bytes payload;
    for (int32_t v : {0x300, t.Nodes, t.Leafs, mesh.NumLODs, int32_t(mesh.Flags), mesh.NumTexChannels, t.Faces,
                      t.Verts, t.Groups, int32_t(mesh.Textures.size())})
        PutValue(payload, v);
    for (const char* name : mesh.Textures)
        PutName(payload, name);
    // Runs over the textures because the header holds just their number; missing normal maps
    // become empty names and surplus ones are dropped.
    for (size_t i = 0; i < mesh.Textures.size(); ++i)
        PutName(payload, i < mesh.NormalMaps.size() ? mesh.NormalMaps[i] : "");
    PutValue(payload, uint32_t(mesh.Materials.size()));
    // Zeros fill the 16-bit fields and the three colour bytes up to four bytes each. With the
    // surface "Grass" a material takes 46 bytes.
    for (const MaterialDesc& m : mesh.Materials)
    {
        PutValue(payload, m.Diffuse);
        PutValue(payload, m.Blend);
        PutValue(payload, uint32_t(0));
        PutName(payload, m.Surface);
        PutValue(payload, m.Flags);
        PutValue(payload, uint16_t(0));
        PutValue(payload, m.Param);
        Put(payload, m.Rgb, 3);
        PutValue(payload, uint8_t(0));
        PutValue(payload, m.Scale);
        PutValue(payload, m.Alpha);
        PutValue(payload, m.ConstId);
        PutValue(payload, uint16_t(0));
    }
    const Bytes root = Chunk("QNOD", NodePayload(mesh.Root, mesh));
    payload.insert(payload.end(), root.begin(), root.end());
    return Chunk("VLND", payload);
}

// Heights must hold Width × Height samples, as the payload gives no separate count.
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

// Heights depend on the sample's indices, not on its place, so a larger half stretches the hills
// without raising them. They stay within 50 of zero.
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
    // A failed write marks the file and still goes on to Commit, whose result is returned.
    if (file.Write(bytes.data(), bytes.size()) != 1)
        file.SetFailed();
    return file.Commit() == 1;
}

Bytes CinematicCameraFile(const CameraFile& camera)
{
    Bytes body;
    PutValue(body, camera.Version);
    PutValue(body, uint8_t(camera.LookAt ? 1 : 0));
    PutValue(body, camera.Fov);
    Put(body, camera.Position, sizeof(camera.Position));
    Put(body, camera.Target, sizeof(camera.Target));
    Put(body, camera.Rotation, sizeof(camera.Rotation));
    for (const std::optional<writers::TrackRecord>& t : camera.Tracks)
    {
        // Absent tracks still write their zero byte, since a track is known by its place among the
        // five. Without tracks the body is 54 bytes.
        PutValue(body, uint8_t(t.has_value() ? 1 : 0));
        if (t.has_value())
        {
            const Bytes record = writers::TrackRecordBytes(*t, true);
            body.insert(body.end(), record.begin(), record.end());
        }
    }
    return Chunk("MACV", body);
}

} // namespace Vesk::landscape
