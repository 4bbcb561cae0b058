// The model file writer.
#include "ModelWriters.h"

#include "Core/VScriptSave.h"

#include <algorithm>

namespace Vesk::writers
{

namespace
{

// Builds a whole model file in memory from a ModelDesc. ModelFile drives it: each mesh becomes a
// node through NodeBody, which appends geometry from MeshSubChunks and tracks from
// AnimationChunks, and the collision, occluder and box chunks follow. Every chunk body is
// collected in its own ByteWriter first, because its size is written ahead of it. The
// configuration tree goes after the main chunk by way of ModelTail. AppendBox and
// CollisionMeshBytes stand apart from this path: one fills a mesh description with box geometry,
// the other encodes a collision mesh as bytes.
void Floats(ByteWriter& w, const float* v, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        w.F32(v[i]);
}

// The length includes the terminating NUL: "abc" is written as 4 and four bytes, an empty text as
// 1 and a single zero.
void SizedText(ByteWriter& w, const std::string& text)
{
    w.I32(int32_t(text.size() + 1));
    w.Text(text);
}

// The vertex and face chunks are written even when empty, the others when they have data. The
// vertex, normal, tangent and face arrays carry no counts here; NodeBody writes the vertex and
// face counts ahead of them.
Bytes MeshSubChunks(const ModelMeshDesc& m)
{
    ByteWriter out;
    {
        ByteWriter c;
        c.U32(0);
        for (const auto& v : m.vertices)
            Floats(c, v.data(), 3);
        out.Chunk("VRTS", c.Get());
    }
    {
        ByteWriter c;
        for (const auto& f : m.faces)
            for (uint16_t i : f)
                c.U16(i);
        out.Chunk("FACE", c.Get());
    }
    if (!m.normals.empty())
    {
        ByteWriter c;
        for (const auto& n : m.normals)
            Floats(c, n.data(), 3);
        out.Chunk("NRML", c.Get());
    }
    if (!m.tangents.empty())
    {
        ByteWriter c;
        for (const auto& t : m.tangents)
            Floats(c, t.data(), 4);
        out.Chunk("TANG", c.Get());
    }
    for (size_t ch = 0; ch < m.channels.size(); ++ch)
    {
        ByteWriter c;
        c.I32(int32_t(ch));
        for (const auto& uv : m.channels[ch])
            Floats(c, uv.data(), 2);
        out.Chunk("TCNL", c.Get());
    }
    if (!m.skeleton.empty())
    {
        ByteWriter c;
        c.Text(m.skeleton);
        c.I32(m.bonesPerVertex);
        // Each vertex gets exactly bonesPerVertex entries of 6 bytes, since nothing marks where
        // one vertex ends. Missing entries are filled with bone 0 at weight 0 and surplus ones are
        // dropped: with two bones per vertex, a vertex of one weight still takes 12 bytes.
        for (const auto& entries : m.weights)
            for (int32_t b = 0; b < m.bonesPerVertex; ++b)
            {
                const auto e = b < int32_t(entries.size()) ? entries[size_t(b)] : std::pair<uint16_t, float>{0, 0.0f};
                c.U16(e.first);
                c.F32(e.second);
            }
        out.Chunk("VSKN", c.Get());
    }
    if (!m.paletteCounts.empty())
    {
        ByteWriter c;
        c.U32(m.paletteSize);
        // One word per vertex whatever the length of paletteWords: a short list is filled up with
        // zeros, a long one cut off.
        for (size_t v = 0; v < m.vertices.size(); ++v)
            c.U32(v < m.paletteWords.size() ? m.paletteWords[v] : 0);
        // Both counts precede both arrays, ids first in each pair.
        c.I32(int32_t(m.paletteIds.size()));
        c.I32(int32_t(m.paletteCounts.size()));
        for (uint16_t id : m.paletteIds)
            c.U16(id);
        for (int32_t n : m.paletteCounts)
            c.I32(n);
        out.Chunk("BNPL", c.Get());
    }
    if (!m.groups.empty())
    {
        ByteWriter c;
        c.I32(int32_t(m.groups.size()));
        for (const ModelGroupDesc& g : m.groups)
        {
            c.U16(g.material);
            c.I32(g.vertices);
            c.I32(g.faces);
            Floats(c, g.centre.data(), 3);
        }
        out.Chunk("MGRP", c.Get());
    }
    return out.Get();
}

// Embedded tracks and the name of an animation file are independent: a node may have either, both
// or neither.
Bytes AnimationChunks(const ModelMeshDesc& m)
{
    ByteWriter out;
    if (!m.tracks.empty())
    {
        ByteWriter c;
        for (const AnimTrackChunk& t : m.tracks)
            c.Chunk(t.tag.c_str(), t.body);
        out.Chunk("ANIM", c.Get());
    }
    if (!m.animationFile.empty())
    {
        ByteWriter c;
        SizedText(c, m.animationFile);
        out.Chunk("LANM", c.Get());
    }
    return out.Get();
}

} // namespace

Bytes CollisionMeshBytes(const std::vector<std::array<float, 3>>& vertices,
                         const std::vector<std::array<uint16_t, 3>>& faces, int32_t materialId)
{
    ByteWriter w;
    // Own vertices, own faces, no tree: one face alone, or more as the single face group of a
    // hybrid mesh, which the colliders test face by face (no tree is written here).
    const bool group = faces.size() > 1;
    // Up to one face gives 0x70, two or more 0x74. The added bit must agree with the group block
    // after the tree, which is written under the same condition.
    w.U32(0x40 | 0x20 | 0x10 | (group ? 0x04 : 0));
    for (int i = 0; i < 28; ++i)
        w.U8(0);
    w.I32(int32_t(vertices.size()));
    for (const auto& v : vertices)
        Floats(w, v.data(), 3);
    w.I32(int32_t(faces.size()));
    for (const auto& f : faces)
        for (uint16_t i : f)
            w.U16(i);
    w.Tag("CTRE");
    // This size covers just the zero word below; the group block that follows lies outside the
    // chunk.
    w.U32(4);
    w.U32(0); // an empty tree
    if (group)
    {
        // The one group: every face, in order.
        w.I32(1);
        w.I32(int32_t(faces.size()));
        // A group has at least two faces, so the subtraction cannot wrap. Three faces write 1, 3,
        // 2 and then the indices 0, 1, 2.
        w.U32(uint32_t(faces.size() - 1));
        for (size_t i = 0; i < faces.size(); ++i)
            w.U16(uint16_t(i));
    }
    // A negative id leaves the chunk out. The id is stored in one byte, so it has to be within 0
    // to 255. The size 6 is the face count's four bytes and the two single bytes.
    if (materialId >= 0)
    {
        w.Tag("CMID");
        w.U32(6);
        w.U32(uint32_t(faces.size()));
        w.U8(1);
        w.U8(uint8_t(materialId));
    }
    return w.Get();
}

// Helpers share the name, parent, link and transform with meshes but have no counts, flags or
// geometry; animation and extra chunks may follow either.
Bytes NodeBody(const ModelMeshDesc& m)
{
    ByteWriter w;
    w.Tag(m.helper ? "HLPR" : "MESH");
    w.Text(m.name);
    w.I32(m.parent);
    if (m.boneLink.empty())
        w.I32(0);
    else
        SizedText(w, m.boneLink);
    Floats(w, m.position.data(), 3);
    Floats(w, m.scale.data(), 3);
    Floats(w, m.rotation.data(), 4);
    if (!m.helper)
    {
        // A declared count of zero or more replaces the real one, so a description can state
        // counts that differ from its data. The default has to be negative, as 0 is itself a valid
        // override.
        w.I32(m.declaredVertices >= 0 ? m.declaredVertices : int32_t(m.vertices.size()));
        w.I32(m.declaredFaces >= 0 ? m.declaredFaces : int32_t(m.faces.size()));
        w.I32(m.declaredChannels >= 0 ? m.declaredChannels : int32_t(m.channels.size()));
        w.U32(m.flags);
        w.Append(MeshSubChunks(m));
    }
    w.Append(AnimationChunks(m));
    for (const RawChunk& c : m.extra)
        w.Chunk(c.tag.c_str(), c.body);
    return w.Get();
}

Bytes ModelTail(const VScriptSave::Block& root)
{
    const Bytes file = VScriptFile(root);
    ByteWriter w;
    // The tag and two zero words take the place of the four-byte tag that VScriptFile puts before
    // the image.
    w.Tag("VDVS");
    w.U32(0);
    w.U32(0);
    w.Get().insert(w.Get().end(), file.begin() + 4, file.end()); // the image, version word first
    return w.Get();
}

Bytes ModelFile(const ModelDesc& model)
{
    ByteWriter body;
    body.U32(model.version);
    body.U32(0);
    // As with a node's counts, a negative value means the actual number of meshes.
    body.I32(model.nodes >= 0 ? model.nodes : int32_t(model.meshes.size()));
    body.I32(model.levels);
    {
        ByteWriter lod;
        for (const ModelMeshDesc& m : model.meshes)
            lod.Chunk("NODE", NodeBody(m));
        body.Chunk("BLOD", lod.Get());
    }
    for (const SkeletonCollisionDesc& sc : model.skeletonCollisions)
    {
        ByteWriter c;
        SizedText(c, sc.mesh);
        c.I32(sc.bones >= 0 ? sc.bones : int32_t(sc.shapes.size()));
        for (const BoneShapeDesc& s : sc.shapes)
        {
            ByteWriter shape;
            uint32_t code = 0;
            // The first character lands in the highest byte, so U32 stores the code reversed,
            // unlike Tag: "abcd" becomes 0x61626364 and is written d, c, b, a. A shorter code
            // leaves the low bytes zero.
            for (size_t i = 0; i < 4 && i < s.code.size(); ++i)
                code |= uint32_t(uint8_t(s.code[i])) << (24 - 8 * i);
            shape.U32(code);
            SizedText(shape, s.bone);
            shape.I32(s.kind);
            shape.Append(s.data);
            c.Chunk("CSHP", shape.Get());
        }
        body.Chunk("CLSK", c.Get());
    }
    if (!model.collisionMaterials.empty())
    {
        ByteWriter c;
        c.U32(model.materialsVersion);
        c.U32(uint32_t(model.collisionMaterials.size()));
        for (const std::string& name : model.collisionMaterials)
        {
            ByteWriter m;
            // Material names have a 16-bit length, so SizedText with its 32-bit one does not fit
            // here.
            m.U16(uint16_t(name.size() + 1));
            m.Text(name);
            c.Chunk("CMAT", m.Get());
        }
        body.Chunk("CLMS", c.Get());
    }
    // Shared by the lone set and the list of sets. These CSHP bodies start with the mesh name,
    // whereas those of the skeleton collisions above start with a code and a bone name.
    auto setBody = [](const std::vector<CollisionShapeDesc>& shapes) {
        ByteWriter c;
        c.I32(int32_t(shapes.size()));
        for (const CollisionShapeDesc& s : shapes)
        {
            ByteWriter shape;
            SizedText(shape, s.mesh);
            shape.I32(s.kind);
            shape.Append(s.data);
            c.Chunk("CSHP", shape.Get());
        }
        return c.Get();
    };
    // A single set stands directly in the body unless setsChunk asks for the list form; several
    // sets are always wrapped with a count. Without sets neither chunk is written.
    if (model.collisionSets.size() == 1 && !model.setsChunk)
        body.Chunk("COLS", setBody(model.collisionSets[0]));
    else if (!model.collisionSets.empty())
    {
        ByteWriter c;
        c.I32(int32_t(model.collisionSets.size()));
        for (const auto& set : model.collisionSets)
            c.Chunk("COLS", setBody(set));
        body.Chunk("CSET", c.Get());
    }
    if (!model.occluders.empty())
    {
        ByteWriter c;
        c.U32(uint32_t(model.occluders.size()));
        for (const OccluderDesc& o : model.occluders)
            c.Chunk("OCLR", OccluderBytes(o));
        body.Chunk("OCLS", c.Get());
    }
    if (model.hasBox)
    {
        ByteWriter c;
        Floats(c, model.box.data(), 6);
        body.Chunk("BBOX", c.Get());
    }
    if (!model.animatedBox.empty())
    {
        ByteWriter c;
        // The records follow one another without a count, in the embedded form, so cubic float
        // keys have one tangent.
        for (const TrackRecord& t : model.animatedBox)
            AppendTrackRecord(c, t, false);
        body.Chunk("BBAM", c.Get());
    }
    for (const RawChunk& c : model.extra)
        body.Chunk(c.tag.c_str(), c.body);
    ByteWriter file;
    file.Chunk("VMF1", body.Get());
    // The tail is appended to the file and not to the body, so the main chunk's size does not
    // include it.
    if (model.config != nullptr)
        file.Append(ModelTail(*model.config));
    return file.Get();
}

// Adds 24 vertices and 12 triangles. Corners are not shared between sides, since each side needs
// its own normal and texture coordinates. Just positions, normals, channel 0 and faces grow;
// weights, tangents and groups are left to the caller.
void AppendBox(ModelMeshDesc& mesh, const std::array<float, 3>& lo, const std::array<float, 3>& hi)
{
    // Each face: its normal axis and sign, four corners counter-clockwise seen from outside.
    struct Side
    {
        int axis;
        float sign;
    };
    static constexpr Side kSides[6] = {{0, 1.0f}, {0, -1.0f}, {1, 1.0f}, {1, -1.0f}, {2, 1.0f}, {2, -1.0f}};
    // New indices start after the existing vertices, so boxes can be added one after another.
    // Indices are 16-bit, which limits the mesh to 65536 vertices.
    const uint16_t base = uint16_t(mesh.vertices.size());
    if (mesh.channels.empty())
        mesh.channels.resize(1);
    for (int s = 0; s < 6; ++s)
    {
        // u and v follow the axis cyclically, so u cross v points along +a: for y (1) they are z
        // and x.
        const int a = kSides[s].axis, u = (a + 1) % 3, v = (a + 2) % 3;
        const float sign = kSides[s].sign;
        static constexpr float kCorner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int c = 0; c < 4; ++c)
        {
            std::array<float, 3> p{};
            p[size_t(a)] = sign > 0 ? hi[size_t(a)] : lo[size_t(a)];
            // Swapping the corner coordinates on negative sides reverses the winding and keeps it
            // counter-clockwise from outside. On the -x side the corners run (0,0), (0,1), (1,1),
            // (1,0) in y and z, and z cross y gives -x.
            const float cu = sign > 0 ? kCorner[c][0] : kCorner[c][1];
            const float cv = sign > 0 ? kCorner[c][1] : kCorner[c][0];
            p[size_t(u)] = cu > 0 ? hi[size_t(u)] : lo[size_t(u)];
            p[size_t(v)] = cv > 0 ? hi[size_t(v)] : lo[size_t(v)];
            std::array<float, 3> n{};
            n[size_t(a)] = sign;
            mesh.vertices.push_back(p);
            mesh.normals.push_back(n);
            mesh.channels[0].push_back({cu, cv});
        }
        // Four vertices a side: in a second box (base 24) side 2 starts at 32 and gets the
        // triangles 32, 33, 34 and 32, 34, 35.
        const uint16_t f = uint16_t(base + 4 * s);
        mesh.faces.push_back({f, uint16_t(f + 1), uint16_t(f + 2)});
        mesh.faces.push_back({f, uint16_t(f + 2), uint16_t(f + 3)});
    }
}

} // namespace Vesk::writers
