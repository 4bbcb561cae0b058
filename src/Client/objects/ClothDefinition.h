// A character's cloth as a template or a wear form defines it: the colliders on the character's
// bones, the cloth bones and the LOD bones they follow, the anchors and the simulation's settings,
// read from one block of a template file. The characters' cloth animator is made from it.
#pragma once

#include <cstdint>

#include "Core/BufString.h"
#include "Math/Vector3.h"
#include "Math/Vector4.h"

namespace Vesk
{
class VScriptBlock;
} // namespace Vesk

namespace Vesk::kavrel
{

// A cloth description of a skin or a template.
class ClothInit
{
public:
    virtual ~ClothInit() = default;
};

struct ClothDescriptionReader
{
    // The cloth definition of the block (a ClothAnimatorInit), or null without a block.
    static ClothInit* Read(const VScriptBlock* block);
};

// A cloth definition: one block of a character template or a wear form.
class ClothAnimatorInit : public ClothInit
{
public:
    static constexpr int32_t MAX_COLLIDERS = 16;
    static constexpr int32_t MAX_BONES = 32;
    static constexpr int32_t MAX_ANCHORS = 16;
    static constexpr int32_t MAX_LOD_INFO = 16;
    static constexpr int32_t MAX_COLLIDER_BONES = 4;
    static constexpr int32_t MAX_STATES = 2;

    enum Geom : int32_t
    {
        GEOM_BOX = 0,
        GEOM_SPHERE,
        GEOM_CYLINDER,
        GEOM_CAPSULE,
        GEOM_UNKNOWN, // makes Init fail
    };
    enum Simulator : int32_t
    {
        SIM_EULER = 0,
        SIM_OTHER = 1,
        SIM_RUNGE_KUTTA4 = 2,
    };

    struct Collider
    {
        int32_t Geom = GEOM_CYLINDER;
        Vector3 Size{1.0f, 1.0f, 1.0f};
        Vector3 Offset{0.0f, 0.0f, 0.0f};
        Quaternion Rotation = Quaternion::IDENTITY;
        int32_t Priority = 0;
        BufString<32, 0> Bones[MAX_COLLIDER_BONES];
        float BoneWeight[MAX_COLLIDER_BONES] = {};
        int32_t NumBones = 0;
    };
    struct LodInfo
    {
        BufString<32, 0> LodBone;
        BufString<32, 0> ClothBone;
        float Weight = 1.0f;
        Vector3 Position{0.0f, 0.0f, 0.0f};
        Vector3 Rotation{0.0f, 0.0f, 0.0f}; // radians
    };
    struct Anchor
    {
        Vector3 Position{0.0f, 0.0f, 0.0f};
        int32_t Collider = -1; // -1: fixed in the cloth's space
    };

    // Reads the block's keys; what it cannot use is warned about and left out. Always true.
    bool Load(const VScriptBlock* block);

    BufString<128, 0> ModelName;
    BufString<32, 0> Material{"Tie"};
    float VertexRadius = 0.2f;
    Collider Colliders[MAX_COLLIDERS];
    int32_t NumCollisionShapes = 0;
    BufString<32, 0> Bones[MAX_BONES];
    int32_t NumBones = 0;
    LodInfo Lods[MAX_LOD_INFO];
    int32_t NumLods = 0;
    Anchor Anchors[MAX_ANCHORS];
    int32_t NumAnchors = 0;
    BufString<32, 0> ClassID;
    bool IdleWind = true;
    float GravityFactor = 1.5f;
    float MoveWindFactor = 3.0f;
    int32_t SimulatorType = SIM_OTHER;
    BufString<128, 0> States[MAX_STATES];
    int32_t NumStates = 0;
};

} // namespace Vesk::kavrel
