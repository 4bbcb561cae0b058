// The writer of model files (".vmf"): a "VMF1" chunk of the header and the model's chunks, and an
// optional configuration tail with the skins. Descriptions are plain: every array as it goes to
// the file, faces relative to their group's first vertex. The data builder writes the demo
// models with it; the tests build their fixtures with it.
#pragma once

#include "MeshWriters.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Vesk::writers
{

// A chunk the description does not model, written as it is (tests' damaged chunks).
struct RawChunk
{
    std::string tag;
    Bytes body;
};

struct ModelGroupDesc
{
    uint16_t material = 0;
    int32_t vertices = 0;
    int32_t faces = 0;
    std::array<float, 3> centre{};
};

struct ModelMeshDesc
{
    std::string name;
    bool helper = false;
    int32_t parent = -1;
    std::string boneLink; // "mesh:bone"; empty for none
    std::array<float, 3> position{};
    std::array<float, 3> scale{1.0f, 1.0f, 1.0f};
    std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t flags = 0;
    std::vector<std::array<float, 3>> vertices, normals;
    std::vector<std::array<float, 4>> tangents;
    std::vector<std::vector<std::array<float, 2>>> channels;
    std::vector<std::array<uint16_t, 3>> faces;
    std::vector<ModelGroupDesc> groups;
    // Vertex skin: the skeleton file and bonesPerVertex (bone, weight) entries per vertex.
    std::string skeleton;
    int32_t bonesPerVertex = 0;
    std::vector<std::vector<std::pair<uint16_t, float>>> weights;
    // A precomputed bone palette ("BNPL"), written when paletteCounts is not empty.
    uint32_t paletteSize = 0;
    std::vector<uint32_t> paletteWords;
    std::vector<uint16_t> paletteIds;
    std::vector<int32_t> paletteCounts;
    std::vector<AnimTrackChunk> tracks; // "ANIM" sub-chunks
    std::string animationFile;          // "LANM"
    std::vector<RawChunk> extra;        // further sub-chunks, last
    // Counts written in place of the arrays' own (negative: the arrays').
    int32_t declaredVertices = -1, declaredFaces = -1, declaredChannels = -1;
};

struct CollisionShapeDesc
{
    std::string mesh;
    int32_t kind = 3;
    Bytes data; // a collision mesh chunk (CollisionMeshBytes)
};

struct BoneShapeDesc
{
    std::string code; // four characters, such as "HEAD"
    std::string bone;
    int32_t kind = 3;
    Bytes data;
};

struct SkeletonCollisionDesc
{
    std::string mesh;
    int32_t bones = -1; // negative: the shapes' count
    std::vector<BoneShapeDesc> shapes;
};

struct ModelDesc
{
    uint32_t version = 203;
    int32_t nodes = -1; // negative: the meshes' count
    int32_t levels = 0;
    std::vector<ModelMeshDesc> meshes;
    std::vector<SkeletonCollisionDesc> skeletonCollisions;
    // One set goes to a "COLS" chunk unless setsChunk is set; more always to "CSET".
    std::vector<std::vector<CollisionShapeDesc>> collisionSets;
    bool setsChunk = false;
    std::vector<std::string> collisionMaterials;
    uint32_t materialsVersion = 256;
    std::vector<OccluderDesc> occluders;
    bool hasBox = false;
    std::array<float, 6> box{};
    std::vector<TrackRecord> animatedBox; // minimum and maximum corner tracks
    std::vector<RawChunk> extra;          // further model chunks, last
    // The configuration tail: "VDVS", a word, a count of bytes skipped and the tree's image.
    const VScriptSave::Block* config = nullptr;
};

// A collision mesh chunk holding its own vertices and faces (no tree; more than one face makes the
// single group of a hybrid mesh, so at most 16); materialId >= 0 gives all faces that surface
// material.
Bytes CollisionMeshBytes(const std::vector<std::array<float, 3>>& vertices,
                         const std::vector<std::array<uint16_t, 3>>& faces, int32_t materialId = -1);

// The body of a "MESH" or "HLPR" node chunk (node kind first).
Bytes NodeBody(const ModelMeshDesc& mesh);
Bytes ModelFile(const ModelDesc& model);
// The configuration tail alone.
Bytes ModelTail(const VScriptSave::Block& root);

// A box of 8 corners (24 vertices, one per face corner, with normals and coordinates) and 12
// faces, from min to max.
void AppendBox(ModelMeshDesc& mesh, const std::array<float, 3>& min, const std::array<float, 3>& max);

} // namespace Vesk::writers
