// What bodies touch in the world: the world contact record that CollideWithWorld writes, the
// collision event record the contact builder keeps per pass, the candidate set a body collides
// with and the world's collection buffers and per-pass candidate pools.
//
// The records keep their fields by name; on 64 bits they grow with their pointers (the world
// contact is 56 bytes and the event record 104 bytes where pointers are 4 bytes).
#pragma once

#include <cstdint>

#include "Collision/Collision.h"
#include "Math/Vector3.h"
#include "World/ExplosionDefines.h"

namespace Vesk
{

class INode;
class INodeController;
class TWorldModel;
class VisibleArea;
struct QTreeData;
struct CollisionGeomMesh;
struct PhysicsMaterialParams;
namespace physics
{
class Body;
}

inline constexpr int32_t MAX_COLLISION_CONTACTS = 32;
inline constexpr int32_t MAX_COLLECT_LANDSCAPE = 8;
inline constexpr int32_t MAX_COLLECT_VEGETATION = 96;
inline constexpr int32_t MAX_COLLECT_CANDIDATES = 96;
inline constexpr int32_t MAX_FRAME_LANDSCAPE = 128;
inline constexpr int32_t MAX_FRAME_VEGETATION = 128;
inline constexpr int32_t MAX_FRAME_STATIC_MODELS = 1024;
inline constexpr int32_t MAX_FRAME_DYNAMIC_MODELS = 512;
inline constexpr int32_t MAX_FRAME_SCENE_NODES = 512;
inline constexpr int32_t MAX_COLLISION_INFO = 256;
inline constexpr int32_t MAX_NEAR_AREAS = 8;

// The kinds a quad-tree object item starts with (m_VisChannel of the item).
enum : uint32_t
{
    COLLECT_KIND_WORLD_MODEL = 0,
    COLLECT_KIND_SCENE_NODE = 1,
};

// A static world model's collision category, tested against a template's StaticBlock bits: 2 for
// a brush with the brush collision flag, else 1.
enum : uint8_t
{
    COLLISION_CATEGORY_MODEL = 1,
    COLLISION_CATEGORY_BRUSH = 2,
};

// One contact of a body with the world.
struct WorldContact
{
    Vector3 Position{0.0f, 0.0f, 0.0f};
    Vector3 Normal{0.0f, 0.0f, 0.0f}; // unit length, pointing from the world toward the body
    float Depth = 0.0f;
    const void* Surface = nullptr;           // the game's surface description of the face, or null
    physics::Body* Body1 = nullptr;          // the colliding body; the contact builder fills it
    physics::Body* Body2 = nullptr;          // the touched world model's or node's body, or null
    INode* TouchedNode = nullptr;            // null for the landscape and vegetation
    physics::Body* TouchedBody = nullptr;    // the touched node's body controller's body, or null
    const PhysicsMaterialParams* Material = nullptr; // of the face, model or controller, or null
    uint8_t Skip = 0;                        // the contact builder's
};

// A strong impact of one pass, chained per source node.
struct PhysicsCollisionInfo
{
    INode* Source = nullptr;
    INode* Dest = nullptr; // null for the landscape and vegetation
    INodeController* SourceController = nullptr;
    INodeController* DestController = nullptr;
    const char* SourceSoundTag = nullptr;
    const char* DestSoundTag = nullptr;
    const void* SourceSurface = nullptr; // null for bodies
    const void* DestSurface = nullptr;   // the touched face's when no node was touched
    const PhysicsMaterialParams* SourceMaterial = nullptr;
    const PhysicsMaterialParams* DestMaterial = nullptr;
    Vector3 Position{0.0f, 0.0f, 0.0f};
    Vector3 Normal{0.0f, 0.0f, 0.0f};
    Vector3 SourceVelocity{0.0f, 0.0f, 0.0f};
    Vector3 DestVelocity{0.0f, 0.0f, 0.0f};
    float SourceNormalSpeed = 0.0f;
    float DestNormalSpeed = 0.0f;
    float NormRelVelocity = 0.0f; // at least 0
    PhysicsCollisionInfo* Next = nullptr; // the next record of the same source
};

inline constexpr int32_t MAX_CLOTH_FACEID = 128;
inline constexpr int32_t MAX_CLOTH_NEAR_TRIANGLES = 512; // the world triangles of all cloths of a pass

// A world triangle near a cloth.
struct ClothTriangle
{
    Vector3 Vertices[3];
};

// A vegetation instance as the collections keep it: its collision mesh and matrices.
struct VegetationCollisionInstance
{
    const CollisionObject* ColliderShape = nullptr;
    const Matrix4* Matrix = nullptr;
    const Matrix4* Inverse = nullptr; // null: computed when needed

    // The inverse of the instance's matrix: the one stored with it, else computed into
    // computed; null for a flattened instance, which has none.
    const Matrix4* InverseOr(Matrix4& computed) const
    {
        if (Inverse != nullptr)
            return Inverse;
        return Matrix != nullptr && Matrix->GetInverse(computed) != 0.0f ? &computed : nullptr;
    }
};

// What one body, ragdoll or script controller collides with this pass: ranges of the frame pools.
struct CollisionCandidates
{
    CollisionGeomMesh** Landscape = nullptr;
    int32_t NumLandscape = 0;
    VegetationCollisionInstance** Vegetation = nullptr;
    int32_t NumVegetation = 0;
    TWorldModel** StaticModels = nullptr;
    int32_t NumStaticModels = 0;
    TWorldModel** DynamicModels = nullptr;
    int32_t NumDynamicModels = 0;
    INode** Nodes = nullptr;
    int32_t NumNodes = 0;
};

// The main thread's last collection and the candidate pools of one physics pass.
struct TWorldCollisionBuffers
{
    // The rooms the last walk gathered.
    VisibleArea* NearAreas[MAX_NEAR_AREAS] = {};
    int32_t NumNearAreas = 0;
    CollisionGeomMesh* Landscape[MAX_COLLECT_LANDSCAPE] = {};
    int32_t NumLandscape = 0;
    VegetationCollisionInstance* Vegetation[MAX_COLLECT_VEGETATION] = {};
    int32_t NumVegetation = 0;
    QTreeData* Candidates[MAX_COLLECT_CANDIDATES] = {};
    int32_t NumCandidates = 0;

    CollisionGeomMesh* FrameLandscape[MAX_FRAME_LANDSCAPE] = {};
    int32_t NumFrameLandscape = 0;
    VegetationCollisionInstance* FrameVegetation[MAX_FRAME_VEGETATION] = {};
    int32_t NumFrameVegetation = 0;
    TWorldModel* FrameStatic[MAX_FRAME_STATIC_MODELS] = {};
    int32_t NumFrameStatic = 0;
    TWorldModel* FrameDynamic[MAX_FRAME_DYNAMIC_MODELS] = {};
    int32_t NumFrameDynamic = 0;
    INode* FrameNodes[MAX_FRAME_SCENE_NODES] = {};
    int32_t NumFrameNodes = 0;

    // Empties the frame pools (at the start of each physics pass).
    void ResetFramePools()
    {
        NumFrameLandscape = NumFrameVegetation = NumFrameStatic = NumFrameDynamic = NumFrameNodes = 0;
    }
};

inline constexpr int32_t MAX_EXPLOSION_INFO = 32;
inline constexpr int32_t MAX_EXPLODED_NODES = 64;
inline constexpr int32_t MAX_EXPL_SUB_OBJECTS = 48;
inline constexpr int32_t MAX_EXPLOSION_PUSH_TARGETS = 256;
inline constexpr int32_t MAX_EXPLOSION_PUSHED = 33;
inline constexpr float EXPLOSION_FORCE = 3000.0f;

// A request to break nodes, shared by every node queued with it: an area explosion (centre,
// radius, its value and force) or the damage of one hit (no radius, no force, perhaps a point).
struct ExplosionInfo
{
    Vector3 Centre{0.0f, 0.0f, 0.0f};
    int32_t Value = 0;
    float Radius = 0.0f;
    bool HasHitPoint = false;
    Vector3 HitPoint{0.0f, 0.0f, 0.0f};
    float Force = 0.0f;
    const ExplosionDefines::ExplosionModel* Model = nullptr; // the model to break with, or null
};

// Removes near-duplicate contacts in place: of two contacts naming the same two bodies whose
// positions lie closer than sqrt(maxDist2), the first is kept and takes the second's position,
// normal and depth when the second is deeper by more than 0.001.
void MergeWorldContacts(float maxDist2, WorldContact* records, int32_t& count);
void MergeCollisionContacts(float maxDist2, CollisionContact* records, int32_t& count);

} // namespace Vesk
