// Writers of the model layer's files.
#include "MeshWriters.h"

#include "Core/VScriptSave.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Vesk::writers
{

// Turns plain descriptions of tracks, skeletons, animations and occluders into little-endian bytes
// appended to a ByteWriter, on top of its U8 primitive. A chunk's size stands before its body, so
// nested data is built inside out: each body is finished in a writer of its own, then wrapped by
// Chunk in the outer one. Nothing is padded or aligned, so the order of the calls is the file
// layout. The configuration writer differs: it lets the tree write itself to a memory stream and
// copies the result.
void ByteWriter::U16(uint16_t v)
{
    U8(uint8_t(v));
    U8(uint8_t(v >> 8));
}

void ByteWriter::U32(uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        U8(uint8_t(v >> (8 * i)));
}

// The float's bit pattern goes through U32, so 1.0f (0x3F800000) comes out as 00 00 80 3F. memcpy
// reads the bits without breaking the aliasing rules.
void ByteWriter::F32(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
}

// Reads exactly four characters and writes no terminator, so shorter strings must not be passed.
void ByteWriter::Tag(const char* fourChars)
{
    for (int i = 0; i < 4; ++i)
        U8(uint8_t(fourChars[i]));
}

void ByteWriter::Text(const std::string& text)
{
    m_Bytes.insert(m_Bytes.end(), text.begin(), text.end());
    U8(0);
}

// The size counts the body alone, not the eight bytes of tag and size before it.
void ByteWriter::Chunk(const char* tag, const Bytes& body)
{
    Tag(tag);
    U32(uint32_t(body.size()));
    Append(body);
}

// Per key: the time, the TCB options and their floats, the skipped bytes of rotations, the value,
// then the tangents. A linear point3 key takes 4 + 12 = 16 bytes, a linear rotation key 4 + 16 +
// 16 = 36. The key count is stored in 16 bits, which limits a record to 65535 keys.
void AppendTrackRecord(ByteWriter& out, const TrackRecord& track, bool streamForm)
{
    const int n = track.type == 1 ? 1 : (track.type == 2 ? 3 : 4);
    const bool rotation = track.type == 3;
    out.U8(track.mode);
    out.U8(track.type);
    out.U16(uint16_t(track.keys.size()));
    auto values = [&out, n](const std::array<float, 4>& v)
    {
        for (int c = 0; c < n; ++c)
            out.F32(v[size_t(c)]);
    };
    for (const TrackKey& key : track.keys)
    {
        out.F32(key.time);
        if (track.mode == 2)
        {
            out.U8(key.options);
            // The array order must match the option bits: options 0x05 writes easeIn (bit 0) and
            // tension (bit 2) and nothing for the others.
            const float optional[5] = {key.easeIn, key.easeOut, key.tension, key.bias, key.continuity};
            for (int b = 0; b < 5; ++b)
            {
                if (key.options & (1u << b))
                    out.F32(optional[b]);
            }
        }
        if (rotation)
        {
            for (float f : key.skipped)
                out.F32(f);
        }
        values(key.value);
        if (track.mode == 2)
        {
            values(key.tangentIn);
            values(key.tangentOut);
        }
        else if (track.mode == 3)
        {
            // Cubic keys carry one tangent; the second is added just for float tracks in stream
            // form, so the two forms of such a record differ in length.
            values(key.tangentIn);
            if (track.type == 1 && streamForm)
                values(key.tangentOut);
        }
    }
}

Bytes TrackRecordBytes(const TrackRecord& track, bool streamForm)
{
    ByteWriter out;
    AppendTrackRecord(out, track, streamForm);
    return out.Get();
}

Bytes SkeletonBody(const SkeletonDesc& skeleton)
{
    ByteWriter out;
    out.U32(uint32_t(skeleton.bones.size()));
    out.U32(skeleton.hierarchical ? 1u : 0u);
    for (const BoneDesc& bone : skeleton.bones)
    {
        out.Text(bone.name);
        for (float f : bone.position)
            out.F32(f);
        for (float f : bone.rotation)
            out.F32(f);
        out.I32(bone.parent);
        out.I32(int32_t(bone.positionKeys.size()));
        for (const auto& key : bone.positionKeys)
        {
            for (float f : key)
                out.F32(f);
        }
        out.I32(int32_t(bone.rotationKeys.size()));
        for (const auto& key : bone.rotationKeys)
        {
            for (float f : key)
                out.F32(f);
        }
    }
    return out.Get();
}

Bytes SkeletonFile(const SkeletonDesc& skeleton)
{
    ByteWriter out;
    out.Chunk("SKEL", SkeletonBody(skeleton));
    return out.Get();
}

Bytes AnimFileBytes(const std::vector<AnimTrackChunk>& chunks, uint32_t version)
{
    ByteWriter body;
    for (const AnimTrackChunk& chunk : chunks)
        body.Chunk(chunk.tag.c_str(), chunk.body);
    ByteWriter out;
    out.Tag("FNAV");
    out.U32(version);
    out.Chunk("ANIM", body.Get());
    return out.Get();
}

// The four counts come first, but the arrays follow in another order: faces are counted second and
// written last. cornerEdges has no count of its own, so it must be as long as cornerVertices.
Bytes OccluderBytes(const OccluderDesc& occluder)
{
    ByteWriter out;
    out.I32(int32_t(occluder.vertices.size()));
    out.I32(int32_t(occluder.faces.size()));
    out.I32(int32_t(occluder.edges.size()));
    out.I32(int32_t(occluder.cornerVertices.size()));
    for (const auto& v : occluder.vertices)
    {
        for (float f : v)
            out.F32(f);
    }
    for (const auto& e : occluder.edges)
    {
        for (uint16_t i : e)
            out.U16(i);
    }
    for (uint16_t i : occluder.cornerVertices)
        out.U16(i);
    for (uint16_t i : occluder.cornerEdges)
        out.U16(i);
    for (const OccluderDesc::Face& face : occluder.faces)
    {
        out.U16(face.corners);
        out.I32(face.first);
        for (float f : face.normal)
            out.F32(f);
    }
    return out.Get();
}

OccluderDesc BoxOccluder(const std::array<float, 3>& min, const std::array<float, 3>& max)
{
    OccluderDesc box;
    // The bits of a corner's index choose max over min on x, y and z: corner 5 (binary 101) is max
    // x, min y, max z.
    for (int i = 0; i < 8; ++i)
        box.vertices.push_back({(i & 1) ? max[0] : min[0], (i & 2) ? max[1] : min[1], (i & 4) ? max[2] : min[2]});
    // Edges between corners that differ in one bit.
    for (uint16_t a = 0; a < 8; ++a)
    {
        for (uint16_t bit = 1; bit < 8; bit <<= 1)
        {
            const uint16_t b = uint16_t(a | bit);
            // Taking the end whose bit is clear adds each edge once: 4 for each of 3 axes, 12 in
            // all.
            if (!(a & bit))
                box.edges.push_back({a, b, 0, 0});
        }
    }
    // Finds an edge whichever way round it is stored. Neighbouring corners in kFaces differ in one
    // bit, so the search succeeds for them.
    auto edgeOf = [&box](uint16_t a, uint16_t b)
    {
        for (size_t e = 0; e < box.edges.size(); ++e)
        {
            if ((box.edges[e][0] == a && box.edges[e][1] == b) || (box.edges[e][0] == b && box.edges[e][1] == a))
                return uint16_t(e);
        }
        return uint16_t(0);
    };
    // Each face: the axis, the side and its four corners in order around it.
    static const struct
    {
        uint16_t corners[4];
        float normal[3];
    } kFaces[] = {{{0, 2, 6, 4}, {-1, 0, 0}}, {{1, 5, 7, 3}, {1, 0, 0}}, {{0, 4, 5, 1}, {0, -1, 0}},
                  {{2, 3, 7, 6}, {0, 1, 0}},  {{0, 1, 3, 2}, {0, 0, -1}}, {{4, 6, 7, 5}, {0, 0, 1}}};
    for (const auto& f : kFaces)
    {
        OccluderDesc::Face face;
        face.corners = 4;
        face.first = int32_t(box.cornerVertices.size());
        face.normal = {f.normal[0], f.normal[1], f.normal[2]};
        for (int c = 0; c < 4; ++c)
        {
            box.cornerVertices.push_back(f.corners[c]);
            // Corner c is paired with the edge from it to the next corner, and the last wraps
            // round to the first.
            box.cornerEdges.push_back(edgeOf(f.corners[c], f.corners[(c + 1) % 4]));
        }
        box.faces.push_back(face);
    }
    return box;
}

Bytes VScriptFile(const VScriptSave::Block& root)
{
    char* data = nullptr;
    size_t size = 0;
    std::FILE* fp = open_memstream(&data, &size);
    if (fp == nullptr)
        return {};
    const bool ok = std::fwrite("VDVS", 1, 4, fp) == 4 && root.Write(fp);
    // The stream has to be closed before data and size are read, as closing flushes it and settles
    // both. The buffer then belongs to this function, which frees it even after a failed write;
    // the result is empty in that case.
    std::fclose(fp);
    Bytes bytes;
    if (ok)
        bytes.assign(data, data + size);
    std::free(data);
    return bytes;
}

} // namespace Vesk::writers
