// The records the world's scene passes keep on lights, brushes and model nodes between frames:
// a light as the render manager draws it, an object's light list, the light block handed with
// each queued object, and the per-frame lists of shadow receivers and decal managers.
#pragma once

#include <cstdint>

#include "RenderSystem/RenderManager.h"
#include "TerrainWorld/PlanesStack.h"

namespace Vesk
{

class DecalManager;
class TWorldLight;
class TWorldModel;
class VmfModelContext;
class VmfNode;

inline constexpr int32_t MAX_SUN_SHADOWRECEIVERS_ADDBRUSH = 64;
inline constexpr int32_t MAX_SUN_SHADOWRECEIVERS_ENTITY = 256;
inline constexpr int32_t MAX_STATIC_DECAL_MANAGERS = 384;
inline constexpr int32_t MAX_SKINNED_DECAL_MANAGERS = 96;
inline constexpr int32_t MAX_NODE_LIGHTS = 40;
inline constexpr int32_t MAX_BRUSH_LIGHTS = 8;
// The most one decal draw holds (the 16-bit indices and the shared buffers' room).
inline constexpr int32_t MAX_DECAL_BATCH_FACES = 4096;
inline constexpr int32_t MAX_DECAL_BATCH_VERTICES = 5461;

// Techniques of queued objects: plain, and sun-shadow receiver (drawn by the cascade pass).
inline constexpr uint8_t TECHNIQUE_PLAIN = 17;
inline constexpr uint8_t TECHNIQUE_RECEIVER = 18;

// Render flags of landscape patches: the base flags, those of sun-shadow receivers, near detail
// (within r_terrainlod) and the lightmapped terrain's bit.
enum : uint32_t
{
    TERRAIN_FLAGS_BASE = 0x10000010,
    TERRAIN_FLAGS_RECEIVER = 0x90000010,
    TERRAIN_FLAG_NEAR_DETAIL = 0x10000000,
    TERRAIN_FLAG_LIGHTMAP = 0x20000000,
    TERRAIN_FLAG_RECEIVER = 0x80000000u,
};

// The mode word of a light block.
enum : uint32_t
{
    LIGHTMODE_COUNT_MASK = 0xF,
    LIGHTMODE_SUN = 0x10,
    LIGHTMODE_AMBIENT_CUBE = 0x4000000,
    LIGHTMODE_LIGHTMAP = 0x20000000, // a brush drawn with its lightmap page (as the terrain's flag)
    LIGHTMODE_RECEIVER = 0x80000000u,
};

// Flags of SetupLightConstants.
enum : int32_t
{
    LIGHTSETUP_SUN = 0x1,
    LIGHTSETUP_SPECULAR = 0x10,
};

// A light as the render manager draws it, refreshed from its world record once a frame, and
// the frame stamps of its view test.
struct TWorldRenderLight
{
    Light Record;
    ShaderVector Color{{0.0f, 0.0f, 0.0f, 0.0f}};
    ShaderVector Second{{0.0f, 0.0f, 0.0f, 1.0f}};  // position and radius
    ShaderVector Params{{0.0f, 0.0f, 0.0f, 0.0f}};  // 1 / radius, falloff, view distance², radius
    ShaderVector Specular{{0.0f, 0.0f, 0.0f, 0.0f}};
    uint32_t AreaMask = 0xFFFFFFFFu;
    uint32_t RefreshStamp = 0;
    uint32_t TestStamp = 0;
    uint32_t VisibleStamp = 0;
};

// An object's lights, and the three arrays the render manager reads for them: a single light's
// own vectors, or for several the arrays built in the frame's constant buffer.
struct TWorldLightList
{
    TWorldLight* Lights[MAX_NODE_LIGHTS] = {};
    int32_t Count = 0;
    const ShaderVector* Colors = nullptr;
    const ShaderVector* Seconds = nullptr;
    const ShaderVector* Params = nullptr;
    const void* Color0 = nullptr; // stays null
    LightList Manager;            // what SetupLightConstants hands the render manager
};

// What the scene passes hand with each queued object.
struct TWorldLightBlock
{
    uint32_t First = 0;  // a lightmapped brush's tile index in the top byte
    uint32_t Second = 0; // 0x40000 for a lightmapped brush
    uint32_t Mode = 0;   // LIGHTMODE_*
    const ShaderVector* ObjectVectors = nullptr;
    int32_t NumObjectVectors = 0;
    const void* ObjectPointer = nullptr;
    float Value = 0.0f;
    uint32_t Tint = kNeutralTint;
    const ShaderVector* AmbientCube = nullptr;
    const TWorldFloat4* AreaAmbient = nullptr;
    const void* Last = nullptr;
};

// A brush's lights between frames: its candidates (at most 8, the sun counted), whether the sun
// is its first entry, the list rebuilt from them each frame, and its ambient cube.
struct TWorldBrushRender
{
    TWorldLightList List;
    TWorldLight* Candidates[MAX_BRUSH_LIGHTS] = {};
    int32_t NumCandidates = 0;
    int32_t NumSunEntries = 0;
    ShaderVector AmbientCube[6] = {};
    float DistanceSq = 0.0f;
    // The level of detail the frame's pass drew it at: the passes that add onto its pixels with
    // an equal depth test must draw the same geometry.
    uint8_t Lod = 0;
    uint8_t Technique = TECHNIQUE_PLAIN;
    uint32_t RenderFlags = 0;
};

// A model node's lights and its sampled ambient.
struct TWorldNodeRender
{
    TWorldLightList List;
    float AmbientTimer = 0.0f;
    uint32_t Tint = kNeutralTint;
    uint8_t Lod = 0; // the level of detail the frame's pass drew it at, as for brushes
    uint8_t Technique = TECHNIQUE_PLAIN;
    uint32_t RenderFlags = 0;
};

// The frame's lists of the scene passes, emptied at the start of every frame.
struct TWorldSceneLists
{
    TWorldModel** ReceiverBrushes = nullptr; // the world's array (brushes + 64)
    int32_t NumReceiverBrushes = 0;
    VmfNode* ReceiverEntities[MAX_SUN_SHADOWRECEIVERS_ENTITY] = {};
    int32_t NumReceiverEntities = 0;
    DecalManager* StaticDecals[MAX_STATIC_DECAL_MANAGERS] = {};
    int32_t NumStaticDecals = 0;
    DecalManager* SkinnedDecals[MAX_SKINNED_DECAL_MANAGERS] = {};
    int32_t NumSkinnedDecals = 0;

    bool AddStaticDecal(DecalManager* manager)
    {
        if (NumStaticDecals >= MAX_STATIC_DECAL_MANAGERS)
            return false;
        StaticDecals[NumStaticDecals++] = manager;
        return true;
    }
};

// What the render manager reads of a queued object's model context: the technique its groups
// are filtered by, and the render flags its effect's render state is chosen by.
void MarkQueued(VmfModelContext& context, uint8_t technique, uint32_t renderFlags);
// False only when every corner of the box lies behind the plane (its value's sign bit set).
bool BoxNotBehindPlane(const Box3& box, const TWorldPlane& plane);
// The decal pass's order: by the managers' world-matrix slots.
bool DecalManagerLess(const DecalManager* a, const DecalManager* b);
// A fading decal's value in [0, 1]: from 1 down over a positive duration, from 0 up over a
// negative one; 0 for a duration of 0.
float DecalFadeValue(float duration, float start, float time);

} // namespace Vesk
