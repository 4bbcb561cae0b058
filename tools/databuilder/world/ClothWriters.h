// The cloth data files: a 'CLTH' chunk (the simulation mesh a cloth controller reads) built from a
// grid of mass points, cloth state records with their layout descriptor, and the demo level's two
// cloths, a flag on its pole and a curtain on its rail, with the world models that name them. The
// data builder, the terrain world's tests and the fuzz seeds share them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/DemoScale.h"
#include "mesh/MeshWriters.h"
#include "mesh/ModelWriters.h"

namespace Vesk::worldfile
{

struct BrushDesc;

using ClothBytes = std::vector<uint8_t>;
using ClothVec3 = std::array<float, 3>;

struct ClothVertexDesc
{
    ClothVec3 start{};    // simulation start position
    ClothVec3 position{}; // rest position of the drawn mesh
    ClothVec3 normal{0.0f, 0.0f, 1.0f};
    ClothVec3 tangent{1.0f, 0.0f, 0.0f};
    float u = 0.0f, v = 0.0f;
    float mass = 0.0f;
    float area = 0.0f;         // a third of the adjacent triangles' areas
    uint32_t numTriangles = 0; // adjacent triangles
    uint32_t firstEntry = 0;   // first entry in the adjacency list
};

struct ClothTriangleDesc
{
    std::array<uint16_t, 3> index{};
    float area = 0.0f;
    float tangentA = 0.0f, tangentB = 0.0f; // tangent = a (P2 - P1) + b (P3 - P1)
};

struct ClothMeshDesc
{
    std::array<uint32_t, 2> head{}; // the two leading words, not read by the cloth
    std::vector<ClothVertexDesc> vertices;
    std::vector<uint16_t> adjacency;
    std::vector<ClothTriangleDesc> triangles;
};

// A grid of columns x rows points in the x-y plane from (0, 0) to (width, -height), normals along
// +z, tangents along +x, two triangles per cell; masses by area share of totalMass, adjacency and
// tangent coefficients computed.
ClothMeshDesc ClothGrid(uint32_t columns, uint32_t rows, float width, float height, float totalMass);
// The chunk: tag 'CLTH', the payload's size, the payload (extra zero bytes after it when asked).
ClothBytes ClothChunk(const ClothMeshDesc& mesh, uint32_t extraBytes = 0);
// The payload's size for N vertices, T triangles and I adjacency entries.
uint32_t ClothPayloadSize(uint32_t n, uint32_t t, uint32_t i);

inline constexpr const char* kDemoFlagClothPath = "models\\cloth\\flag.cloth";
inline constexpr const char* kDemoCurtainClothPath = "models\\cloth\\curtain.cloth";
// A flag of 8 x 5 points, 2 by 1.2, hanging from its pole along its left edge; both demo files
// carry the mesh's springs after the mesh.
ClothBytes DemoFlagCloth();
// A curtain of 6 x 10 points, 1.5 by 2.5, hanging from its rail along its top edge.
ClothBytes DemoCurtainCloth();
// The coat's tails: a grid at the places of the coat figure's tails, with its springs.
ClothMeshDesc DemoCoatMesh();
ClothBytes DemoCoatCloth();

// A cloth state record: the version and flags words (0), the positions, the rest positions when
// given, the enabled word and, when enabled, the velocities (zero).
ClothBytes ClothStateRecord(const std::vector<ClothVec3>& positions, const std::vector<ClothVec3>* rest,
                            bool enabled);
// Its layout descriptor: 'META', 1, then a letter per value ("w", "f", "i").
ClothBytes ClothStateMeta(uint32_t n, bool rest, bool enabled);

inline constexpr const char* kDemoFlagStatePath = "models\\cloth\\flag.state";
inline constexpr const char* kDemoFlagStateMetaPath = "models\\cloth\\flag.state.meta";
// The flag's prepared pose: its free edge swung out of the plane; disabled (no velocities).
ClothBytes DemoFlagState();

// The world models that carry the cloths: the pole outdoors and the rail in the hall.
inline constexpr uint32_t kDemoFlagPoleSaveId = 80;
// Where the pole stands in the yard, and its length below the top, where the flag hangs.
inline constexpr float kDemoFlagPoleX = 14.0f * kDemoScale, kDemoFlagPoleZ = 10.0f * kDemoScale;
inline constexpr float kDemoFlagPoleLength = 3.0f * kDemoScale;
inline constexpr uint32_t kDemoCurtainRailSaveId = 81;
inline constexpr const char* kDemoFlagPoleModelPath = "models\\cloth_pole.vmf";
inline constexpr const char* kDemoCurtainRailModelPath = "models\\cloth_rail.vmf";
// The pole's skeleton, in the flag's frame: "Cloth_FixedBone" where the flag meets the pole's top,
// which the cloth never moves, and nine bones on the flag, on its columns 2, 4 and 7 and rows 0, 2
// and 4 (column by column), each at a vertex of the flag's mesh so that it follows that vertex;
// among them "flag_middle" (4, 2) and "flag_corner" (7, 4, the free corner).
inline constexpr const char* kDemoFlagPoleSkeletonPath = "models\\cloth_pole.skel";
inline constexpr int32_t kDemoFlagPoleBones = 10;
writers::SkeletonDesc DemoFlagPoleSkeleton();
// The pole's model, in the same frame (its origin at the pole's top): one mesh skinned to that
// skeleton, the pole (3 long, down from the origin, on the fixed bone) and the flag's grid drawn on
// both sides, each of its vertices shared among the bones around it (the pole edge's share on the
// fixed bone); the pole's collision box. The file adds a skin of the skinning effect.
writers::ModelDesc DemoFlagPoleModelDesc();
ClothBytes DemoFlagPoleModel();
// The two brushes, each with its cloth init naming its cloth file (the flag its state file too).
void AppendDemoClothBrushes(std::vector<BrushDesc>& brushes);

struct ClothDemoFile
{
    std::string path;
    ClothBytes bytes;
};
// The cloth files, the flag's state with its descriptor and the two models.
std::vector<ClothDemoFile> DemoClothFiles();

// --- Spring cloth ------------------------------------------------------------------------------
// One spring of a 'CLTS' chunk: its two vertices and its constants, in the file's order.
struct ClothSpringDesc
{
    uint16_t index1 = 0, index2 = 0;
    float stiffness = 0.0f, compression = 0.0f, length = 0.0f, bend = 0.0f, alignment = 0.0f, damping = 0.0f;
};
// The chunk that follows a spring cloth's 'CLTH' chunk: tag 'CLTS', the payload's size, two unread
// words, the count and 28 bytes per spring (extra zero bytes after them when asked).
ClothBytes ClothSpringsChunk(const std::vector<ClothSpringDesc>& springs, uint32_t extraBytes = 0);
// The springs of a mesh as the spring cloth builds them, with the constants of the default
// coefficients for a cloth of that total mass.
std::vector<ClothSpringDesc> ClothSpringsFor(const ClothMeshDesc& mesh, float totalMass);

} // namespace Vesk::worldfile
