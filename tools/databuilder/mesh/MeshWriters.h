// Writers of the model layer's files, from plain descriptions: animation track records, skeleton
// files ("SKEL"), animation files ("FNAV"), occluder records and configuration files. The data
// builder writes the demo data with them; the tests build their fixtures with them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Vesk::VScriptSave
{
class Block;
}

namespace Vesk::writers
{

using Bytes = std::vector<uint8_t>;

// Little-endian fields appended to a byte vector.
class ByteWriter
{
public:
    void U8(uint8_t v) { m_Bytes.push_back(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float v);
    void Tag(const char* fourChars); // the four characters in the order written
    void Text(const std::string& text); // the characters and a terminating NUL
    void Append(const Bytes& bytes) { m_Bytes.insert(m_Bytes.end(), bytes.begin(), bytes.end()); }
    // A chunk: tag, u32 size and the body.
    void Chunk(const char* tag, const Bytes& body);

    const Bytes& Get() const { return m_Bytes; }
    Bytes& Get() { return m_Bytes; }

private:
    Bytes m_Bytes;
};

// One key of a track record. value and the tangents hold as many components as the type has.
struct TrackKey
{
    float time = 0.0f;
    std::array<float, 4> value{};
    // TCB keys: the optional floats written are those whose bits are set in options (ease-in
    // 0x01, ease-out 0x02, tension 0x04, bias 0x08, continuity 0x10).
    uint8_t options = 0;
    float easeIn = 0.0f, easeOut = 0.0f, tension = 0.0f, bias = 0.0f, continuity = 0.0f;
    std::array<float, 4> tangentIn{};  // TCB: incoming tangent or control A; cubic: the tangent
    std::array<float, 4> tangentOut{}; // TCB: outgoing tangent or control B; cubic float streams
    // The 16 bytes of rotation keys that readers skip.
    std::array<float, 4> skipped{};
};

struct TrackRecord
{
    uint8_t mode = 1; // 1 linear, 2 TCB, 3 cubic
    uint8_t type = 1; // 1 float, 2 point3, 3 rotation
    std::vector<TrackKey> keys;
};

// The record as model and animation files embed it (streamForm false) or as streams carry it
// (cubic float keys with both tangents).
void AppendTrackRecord(ByteWriter& out, const TrackRecord& track, bool streamForm);
Bytes TrackRecordBytes(const TrackRecord& track, bool streamForm);

// A skeleton file.
struct BoneDesc
{
    std::string name;
    std::array<float, 3> position{};
    std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t parent = -1;
    std::vector<std::array<float, 4>> positionKeys; // time, x, y, z
    std::vector<std::array<float, 5>> rotationKeys; // time, x, y, z, w
};

struct SkeletonDesc
{
    bool hierarchical = true;
    std::vector<BoneDesc> bones;
};

Bytes SkeletonBody(const SkeletonDesc& skeleton);
// "SKEL", the body size and the body.
Bytes SkeletonFile(const SkeletonDesc& skeleton);

// An animation file: "FNAV", the version and one "ANIM" chunk of tagged track records.
struct AnimTrackChunk
{
    std::string tag; // "APOS", "AROT", "ASCL" (or any other, for tests)
    Bytes body;
};
Bytes AnimFileBytes(const std::vector<AnimTrackChunk>& chunks, uint32_t version = 256);

// An occluder record (streams and model-file "OCLR" bodies).
struct OccluderDesc
{
    struct Face
    {
        uint16_t corners = 0;
        int32_t first = 0;
        std::array<float, 3> normal{};
    };
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::array<uint16_t, 4>> edges;
    std::vector<uint16_t> cornerVertices, cornerEdges;
    std::vector<Face> faces;
};
Bytes OccluderBytes(const OccluderDesc& occluder);
// A box from min to max: 8 vertices, 12 edges, 6 quadrilateral faces with outward normals.
OccluderDesc BoxOccluder(const std::array<float, 3>& min, const std::array<float, 3>& max);

// A configuration file ("VDVS" and the tree's image).
Bytes VScriptFile(const VScriptSave::Block& root);

} // namespace Vesk::writers
