// Writers of the landscape file's chunks ("VLND" terrain header, "HTMP" height map), shared by the
// data builder and the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "mesh/MeshWriters.h"

namespace Vesk::landscape
{

using Bytes = std::vector<uint8_t>;

struct TerrainHeader
{
    uint32_t Version = 0x300;
    int32_t NumNodes = 0;
    int32_t NumLeafs = 0;
    int32_t NumLODs = 1;
    uint32_t Flags = 0;
    int32_t NumTexChannels = 1;
    int32_t TotalFaces = 0;
    int32_t TotalVerts = 0;
    int32_t TotalGroups = 0;
    int32_t NumTextures = 0;
};

struct HeightMapData
{
    uint32_t Version = 0x100;
    uint32_t Width = 0;
    uint32_t Height = 0;
    float Min[2] = {0.0f, 0.0f};
    float Max[2] = {0.0f, 0.0f};
    std::vector<float> Heights;
};

struct LeafRecord
{
    struct Group
    {
        int32_t FirstFace;
        int32_t NumFaces;
        uint16_t Material;
    };
    std::vector<Group> Groups;
    std::vector<uint16_t> Faces; // three per face
    std::vector<float> Positions; // three per vertex; colours and channels are made
    std::vector<float> Normals;   // three per vertex; empty: all point up
};

struct NodeDesc
{
    int32_t Kind = 0; // -1 an empty leaf, 0 an inner node, 1 or 2 a leaf with that many levels
    float Box[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    std::vector<LeafRecord> Levels;
    std::vector<NodeDesc> Children; // four for an inner node
};

struct MaterialDesc
{
    int32_t Diffuse = -1;
    int32_t Blend = -1;
    const char* Surface = "Grass";
    uint16_t Flags = 0;
    float Param = 0.0f;
    uint8_t Rgb[3] = {255, 255, 255};
    float Scale = 1.0f;
    float Alpha = 1.0f;
    uint16_t ConstId = 0;
};

struct TerrainMesh
{
    int32_t NumLODs = 1;
    uint32_t Flags = 0;
    int32_t NumTexChannels = 1;
    std::vector<const char*> Textures;
    std::vector<const char*> NormalMaps; // as many as textures; "" for none
    std::vector<MaterialDesc> Materials;
    NodeDesc Root;
    // The ground distance one repeat of the textures covers along x and z (the texture
    // coordinates are the positions over it).
    float TextureSpan = 64.0f;
};

// A leaf of n × n quads over the square from (x0, z0) to (x1, z1) at height y (plus the slope
// along x), all in material 0.
LeafRecord FlatLeaf(float x0, float z0, float x1, float z1, float y, int32_t n, float slope = 0.0f);
// A leaf node holding the given levels, its box taken from their positions.
NodeDesc LeafNode(std::vector<LeafRecord> levels);
// An inner node over four children, its box the union of theirs.
NodeDesc InnerNode(std::vector<NodeDesc> children);
// The "VLND" chunk of a whole mesh; the header's counts and totals are computed.
Bytes TerrainChunk(const TerrainMesh& mesh);

// A chunk {tag, 32-bit size, payload}.
Bytes Chunk(const char tag[4], const Bytes& payload);
// A "VLND" chunk holding the header only (a mesh of no nodes, or a header to be refused).
Bytes TerrainHeaderChunk(const TerrainHeader& header);
Bytes HeightMapChunk(const HeightMapData& map);
// Rolling heights over a square grid of `size` samples between -half and +half.
HeightMapData RollingHeights(uint32_t size, float half);
// A cinematic camera file ("MACV"): header, start state and the five optional tracks (position,
// rotation, target, field of view, roll) as stream records.
struct CameraFile
{
    uint32_t Version = 256;
    bool LookAt = true;
    float Fov = 0.785398163f; // radians
    float Position[3] = {0.0f, 0.0f, 0.0f};
    float Target[3] = {0.0f, 0.0f, 1.0f};
    float Rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::optional<writers::TrackRecord> Tracks[5];
};
Bytes CinematicCameraFile(const CameraFile& camera);

// Writes the bytes through the system's atomic writer; false when the write fails.
bool WriteFile(const char* path, const Bytes& bytes);

} // namespace Vesk::landscape
