// The terrain world: the one world of a level. It holds everything the world file placed (brushes
// and world models, rooms with their portals, lights and projector lights, lightmaps, environment
// samples, occluders, effects, water), keeps the scene nodes the game adds, answers the game's,
// the AI's and the renderer's queries about them through the world interface, steps its physics
// on the physics thread and collects the next frame's visible set on its cull thread.
//
// Nearly every table, pool and scratch buffer lives inline in the object; a world is made only by
// its creator (TerrainWorldCreator::Create), initialised once, loaded once, updated every frame
// and shut down when its level ends. Handles that cross the world interface are 32-bit ids of the
// world's handle tables (TWorldHandles.h), looked up on every use.
//
// The slots of the interface that this world does not override keep the interface's answers
// ("none", null, 0 or nothing done).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Core/Array.h"
#include "Core/BufArray.h"
#include "Core/BufString.h"
#include "Core/CriticalSection.h"
#include "Core/FixPool.h"
#include "Core/ItemArray.h"
#include "Core/ListClass.h"
#include "Core/MSpace.h"
#include "EffectSystem/IParticleEmitter.h"
#include "Math/Vector3.h"
#include "Math/Vector4.h"
#include "Platform/os/Os.h"
#include "UI/ConCommand.h"
#include "TerrainWorld/PlanesStack.h"
#include "TerrainWorld/TWorldAnimationController.h"
#include "TerrainWorld/TWorldAreaProxy.h"
#include "TerrainWorld/TWorldCollisionRecords.h"
#include "TerrainWorld/TWorldDecals.h"
#include "TerrainWorld/TWorldHandles.h"
#include "TerrainWorld/TWorldLight.h"
#include "TerrainWorld/TWorldNodeData.h"
#include "TerrainWorld/TWorldOcean.h"
#include "TerrainWorld/TWorldRenderScene.h"
#include "TerrainWorld/TWorldEffectData.h"
#include "TerrainWorld/TWorldStdMovement.h"
#include "TerrainWorld/TWorldTraceCollision.h"
#include "TerrainWorld/TWorldUtility.h"
#include "TerrainWorld/Vegetation.h"
#include "TerrainWorld/ViewFrame.h"
#include "Visibility/OcclusionSystem.h"
#include "World/EllipsoidCollisionSolver.h"
#include "World/IWorld.h"

class IFileStream;

namespace Vesk
{

class ConCommand;
namespace TWorldUtility
{
class DecalSkinned;
}
class ISave;
class ILoad;
class Mesh;
class INode;
class INodeController;
class INodePhysicsController;
class TWorldSimController;
class TWorldClothController;
struct TWorldWaterState;
class ICustomLoad;
class IEffect;
class TerrainEffect;
class VScriptBlock;
class LandScape;
class SkyDome;
class QuadTree;
class RenderManager;
class RenderServer;
class DebugOutputDevice;
class ParticleRender;
class PixelShader;
class VertexShader;
class Texture;
class ITexturePostProcess;
class RenderTarget;
class VertexDeclaration;
class VertexBubble;
class IndexBubble;
class ExplosionDefines;
class VScript;
class TPhysicsManager;
class ProjectorLight;
class VmfOccluder;
struct EnvSample;
struct TWorldOccluder;
struct PhysicsWaterZone;
class LightBlinkEffect;
class NodePhysicsController;
class LightLinkListener;
class AnimationTrack;
class TWorldModel;
class VmfNode;
struct PhysicsTemplateParams;
class VisibleArea;
struct VisPortal;
struct VisAreaCustomParam;
struct RoomProperty;
struct WaterSector;
struct TWorldLightSwitch;
template <class T> class TDebugOutput;
namespace physics
{
class World;
class Body;
class ContactJoint;
} // namespace physics
class ICollisionNotify;

inline constexpr int32_t MAX_CONSOLE_COMMANDS = 4;
inline constexpr int32_t MAX_SHADER_CONSTANTS = 3072;
inline constexpr int32_t MAX_PHYSICSEX_INFO = 64;
inline constexpr int32_t NUM_SHADER_HANDLES = 15;
inline constexpr int32_t MAX_BLINKING_LIGHTS = 16;
inline constexpr int32_t MAX_LISTED_MODELS = 64;

// The bit of a world model's m_PhysicsFlags that says it has a record in the matrix queue.
inline constexpr uint8_t TMP_PENDING_MATRIX = 0x20;

// One queued matrix change of a world object: its world matrix when the change was first queued
// and the matrix it gets when the queue is applied.
struct SynchroChangeTransform
{
    TWorldModel* Model = nullptr;
    Matrix4 OldMatrix = Matrix4::IDENTITY;
    Matrix4 NewMatrix = Matrix4::IDENTITY;
};

// Flags of m_Flags.
enum : uint32_t
{
    TWF_CONSTRUCTED = 0x00000001,
    TWF_PRECISE_GROUND_TEST = 0x00008000,
    TWF_TRIGGERS_CHANGED = 0x00010000,
    TWF_PORTAL_OCCLUDERS = 0x00020000,
    TWF_NO_SKINNED_DECALS = 0x00080000,
    TWF_FIRST_FRAME = 0x00100000,
    TWF_PARAM_17 = 0x00200000,
    TWF_LIGHTMAP_TERRAIN = 0x00400000,
    TWF_PARAM_18 = 0x00800000,
    TWF_THREADS_SUSPENDED = 0x01000000,
};

// The cull thread's events, in the order Initialize makes them.
enum : int32_t
{
    CULL_EVENT_COLLECT = 0,
    CULL_EVENT_COLLECTED,
    CULL_EVENT_SUSPEND,
    CULL_EVENT_SUSPENDED,
    CULL_EVENT_RESUME,
    CULL_EVENT_EXIT,
    NUM_CULL_EVENTS
};

// The indices of m_ShaderHandles.
enum : int32_t
{
    SHADERH_SHADOWBUFFER_SAMPLER = 0,
    SHADERH_SHADOWBUFFER,
    SHADERH_DEPTHBIAS,
    SHADERH_SUNDIRECTION,
    SHADERH_SUNCOLORS,
    SHADERH_CAMERAPLANES,
    SHADERH_CSMSHADOWRANGE,
    SHADERH_SHADOWBUFFER_SAMPLERSTATE,
    SHADERH_LIGHTPARAMS_Q,
    SHADERH_INDIRECTIONMAP,
    SHADERH_TERRAINSHADOWMAP,
    SHADERH_SHADOWTEXTURE,
    SHADERH_HUMANSKINAMBIENT,
    SHADERH_SCREENSIZE,
    SHADERH_OCEANPARAMS,
};

// The four-character code of a tag: the first character in the most significant byte.
constexpr uint32_t TWorldTag(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// A light change (SetLightParams), and a light's state as GetLightInfo reports it.
struct WorldLightParams
{
    enum : uint32_t
    {
        LIR_DIFFUSE = 0x01,
        LIR_SPECULAR = 0x02,
        LIR_POSITION = 0x04,
        LIR_ONOFF = 0x10,
        LIR_BLINK = 0x80,
    };
    uint32_t Flags = 0;
    uint32_t Reserved = 0;
    uint32_t On = 0;
    TWorldFloat4 Diffuse{0.0f, 0.0f, 0.0f, 0.0f};
    TWorldFloat4 Specular{0.0f, 0.0f, 0.0f, 0.0f}; // or the blink parameters p1 to p4
    Vector3 Position{0.0f, 0.0f, 0.0f};
};
struct WorldLightInfo : WorldLightParams
{
};

// What the lamp passes of the last frame did: lamps drawn and skipped, cube shadows rendered,
// the faces drawn for the last shadowed lamp, its tile size and indirection cube, the objects
// lit and the light passes drawn, and the last light block's mode word.
struct TWorldLampStats
{
    int32_t Lights = 0;
    int32_t Skipped = 0;
    int32_t ShadowMaps = 0;
    int32_t Casters = 0;
    uint32_t LastFaces = 0;
    int32_t TileSize = 0;
    int32_t IndirectionMap = -1;
    int32_t LitObjects = 0;
    int32_t LightPasses = 0;
    uint32_t LastMode = 0;
    int32_t TerrainPasses = 0;
};

// What the projector passes of the last frame did: drawn plain, shadowed, skipped for a frame,
// drawn unshadowed past the shadow list, their casters, the maps rendered and the last map's
// size, the objects lit and the additive passes drawn.
struct TWorldProjectorStats
{
    int32_t Plain = 0;
    int32_t Shadowed = 0;
    int32_t Skipped = 0;
    int32_t Unshadowed = 0;
    int32_t Casters = 0;
    int32_t ShadowMaps = 0;
    int32_t LastMapSize = 0;
    int32_t LitObjects = 0;
    int32_t Passes = 0;
    int32_t TerrainPasses = 0;
};
// A shadow projector's map size: 1024 (512 half-size), times 0.5 beyond 250 units, 0.375 beyond
// 500, at least 384.
int32_t ProjectorShadowMapSize(uint32_t flags, float distance);

class TerrainWorld : public IWorld
{
public:
    // The physics thread: forwards its five callbacks to the world's slots 135 to 139.
    class PhysicsThread;

    // A node's record in the world (registered nodes and area triggers), a model node's shadow,
    // a physics controller change queued for the physics hand-off, placed effects and flares.
    using NodeData = TWorldNodeData;
    using ShadowInfo = TWorldShadowInfo;
    using NodeCommand = TWorldNodeCommand;
    using EffectData = TWorldEffectData;
    using FlareData = TWorldFlareData;
    // A record of the node velocity table: whether it is in use, the node it belongs to and the
    // node's velocities.
    struct PhysicsExInfo
    {
        uint32_t Used = 0;
        Vector3 Linear{0.0f, 0.0f, 0.0f};
        Vector3 Angular{0.0f, 0.0f, 0.0f};
        INode* Node = nullptr;
    };
    using LightInfoRequest = WorldLightParams;

    TerrainWorld();
    ~TerrainWorld() override;

    // ---- Life cycle (slots 0 to 4) ----
    bool Initialize() override;
    void Shutdown() override;
    bool Load(const char* fileName, ICustomLoad* listener) override;
    // The world frame (TWorldRenderFrame.cpp); see "World rendering" below.
    void Render(float time, float frameTime, Camera* camera, uint32_t reserved) override;
    void Update(float time, float frameTime, uint32_t flags) override;

    // ---- Slots without an operation ----
    void Unused0(uint32_t, uint32_t) override {}
    void Unused1(uint32_t) override {}
    void Unused2() override {}
    void Unused3(uint32_t) override {}
    void Unused4(uint32_t) override {}
    void Unused5(uint32_t) override {}

    // ---- Decals (TWorldDecals.cpp) ----
    int32_t CreateDecal(const WorldDecalParams* params, INode* target) override;
    // The pools, buffer space and persistent records, set up on first use.
    TWorldDecals& GetDecalState();
    // Skinned decals after a saved game was loaded (TWorldDecalsSkinned.cpp): each finds its model
    // through the load's pointer table and stays when the mesh's skin signature is the saved one;
    // the others go back to their pool. The decal pass draws them (TWorldRenderDecalsSkinned.cpp).
    void RestoreSkinnedDecals() override;
    void RefreshRenderData() override { RebindRenderData(); }
    void RebaseDecalTimes(float time) override;
    // After a saved game was loaded: the plants' grid is linked to the quad tree's cells again,
    // the render managers are marked used, the world's values go into the shader parameter
    // table again, and the landscape leaves' decal lists keep only this world's live managers
    // (those the load just recreated).
    void RebindRenderData();
    // The projection shaders of skinned decals; false (warned) when one is missing.
    bool InitSkinnedDecalShaders();
    // A decal hung on mesh `mesh` of a skinned model node of this world (two bones a vertex):
    // its geometry (five floats a vertex, position and coordinates, and its indices), the skinned
    // vertices it is drawn with (TWorldUtility::DecalSkinned::kSkinVertexSize bytes each, bone
    // bytes indexing `bones`) and the texture. Null when the node, mesh or geometry will not do,
    // the pool is empty or the mesh already has a decal of that texture.
    TWorldUtility::DecalSkinned* AddSkinnedDecal(VmfNode& node, int32_t mesh, Texture* texture,
                                                 const float* vertices, int32_t numVertices,
                                                 const uint16_t* indices, int32_t numIndices,
                                                 const void* skinVertices, const uint16_t* bones,
                                                 int32_t numBones);

    // ---- Rendering options ----
    void SetCullOption(int32_t which, int32_t value) override;
    int32_t GetCullOption(int32_t which) override;
    int32_t Unsupported0(uint32_t a, uint32_t b) override;

    // ---- Lights (slot 19 SetLightParams, 20 GetLightInfo, 21 FindLightByName, 22 FindLightByID,
    // 23 SwitchLight, 24 GetLightLevel) ----
    void UpdateLight(WorldHandle light, const WorldLightParams* params) override;
    void GetLightInfo(WorldHandle light, WorldLightInfo* out) override;
    WorldHandle FindLight(uint32_t nameHash) override;
    WorldLightInfo* FindLightByKey(uint32_t id) override;
    void EnableLight(WorldHandle light, bool on) override;
    float GetLightingAt(const Vector3& point, uint32_t threadSlot) override;

    // ---- World parameters 1 to 20 (TWorldParameters.cpp). SetParamValue takes the by-value
    // ones (a switch, an integer, or a float's bits for 12 to 14), SetParamPointer those held as
    // floats behind a pointer and the colour table (4); false for a number that is not of that
    // form. GetParamValue writes a word, a float, four floats or the table's texture. The
    // interface's float forms go through them ----
    bool SetParamValue(int32_t number, uint32_t word);
    bool SetParamPointer(int32_t number, const void* value) override;
    bool GetParamValue(int32_t number, void* out);
    void SetParam(int32_t number, float value) override;
    void GetParam(int32_t number, float* out) override;

    // ---- Projectors (TWorldProjectors.cpp): made by name, found by name (without regard to
    // case), placed in the room holding their position or outdoors in the quad tree, and deleted;
    // their parameters in TWorldProjectorParams.cpp ----
    WorldHandle CreateProjector(const char* name) override;
    WorldHandle FindProjector(const char* name) override;
    void DeleteProjector(WorldHandle projector) override;
    void SetProjectorParams(WorldHandle projector, const WorldProjectorParams* params) override;
    void GetProjectorParams(WorldHandle projector, WorldProjectorParams* params) override;
    // Into the room that holds the projector's position (out of the tree), or outdoors into the
    // quad tree; nothing when its room still holds it.
    void PlaceProjector(ProjectorLight& projector);
    void PlaceProjectorIn(ProjectorLight& projector, VisibleArea* room);
    // Out of its room, its extra rooms and the tree.
    void UnplaceProjector(ProjectorLight& projector);
    // Every projector of the list, after the world file's last chunk.
    void PlaceProjectors();
    // The projector of a handle; a stale or forged one is refused with a warning naming op.
    ProjectorLight* GetProjector(WorldHandle handle, const char* op);
    // The flicker of a projector from the blink pool the lights share (p1 and p2 below 0.001
    // give its record back).
    void SetProjectorBlink(ProjectorLight& projector, const TWorldFloat4& p);
    void RunProjectorVideo(ProjectorLight& projector, const WorldProjectorParams& params);
    // Its lit world models and landscape patches are collected again when next asked.
    void ClearProjectorReceivers(ProjectorLight& projector);
    // (TWorldProjectorsReach.cpp) A moving projector's rooms besides its own: those overlapping
    // its view box that its room sees and whose portals lie in its view (outdoors: rooms with an
    // outside portal in view, then rooms seen only through them), at most three.
    void FindProjectorExtraRooms(ProjectorLight& projector);
    void UnlinkProjectorExtraRooms(ProjectorLight& projector);
    // The world models it lights (up to 384, in view, drawn) and, static with flag 0x4, up to
    // six landscape patches; stamped with the placement stamp.
    void BuildProjectorReceivers(ProjectorLight& projector);
    int32_t CollectProjectorModels(ProjectorLight& projector, TWorldModel** out, bool& sawOutdoors);
    // The scene nodes inside its view (its rooms' node lists and the tree), each once.
    int32_t CollectProjectorNodes(ProjectorLight& projector, INode** out, int32_t capacity);
    // The cull files the projectors listed in a room it reaches, once per collect, unless
    // switched off or out of view.
    void CollectAreaProjectors(VisibleArea& area, ViewFrame& frame);
    // How lit a point is, for the AI (slot 24): the room's ambient, the point lights reaching it
    // and the first projector facing it, through the room's light curve; outdoors the sun and the
    // landscape's ambient; lights that cast shadows, projectors that trace and the sun count only
    // when the trace service of the caller's slot finds nothing between (TWorldLightLevel.cpp).
    float GetLightLevel(const Vector3& point, uint32_t threadSlot)
    {
        return GetLightingAt(point, threadSlot);
    }

    // ---- Effects and world boxes (TWorldEffects.cpp). A placed effect is kept in the room
    // holding its reference point, or outdoors in the quad tree; a global one in m_GlobalEffects;
    // the owned ones are deleted by the world at shutdown ----
    void AddEffect(IEffect* effect, uint32_t mode) override;
    void RemoveEffect(IEffect* effect) override;
    IEffect* CreateEffect(const char* kind, const Matrix4* transform, INode* node, uint32_t mode,
                          const void* params) override;
    IEffect* FindEffect(uint32_t code) override;
    int32_t AddBoxArea(int32_t kind, const Box3& box) override;
    // The move listener of placed effects (context: the world).
    static void OnEffectMoved(IEffect* effect, void* world);
    // Takes every effect record back and deletes the global and owned effects.
    void FreeEffectRecords();

    // ---- Vegetation and weather (VegetationWorld.cpp) ----
    // Reads the map the properties name (warned and left out when it cannot be had).
    void LoadVegetation(const VScriptBlock* root, const char* mapName);
    void ReleaseVegetation();
    // The cull's vegetation step into the frame being collected.
    void CullVegetation(int32_t frameIndex, Camera& camera, bool grassAllowed);
    // Whether the box overlaps a room of the world's quad tree.
    bool BoxTouchesVisArea(const Box3& box);
    // 'RAIN' or 'SNOW' for a node: the listed one of that kind, else a new one (snow is stepped
    // for three seconds first); null without a node.
    IEffect* CreateWeatherEffect(uint32_t code, INode* node);
    TerrainEffect* FindWeatherEffect(uint32_t code);
    // Unlinks a weather effect from the list and deletes it.
    void DeleteCustomEffect(IEffect* effect);
    void FreeWeatherEffects();
    // Steps every weather effect around its node (the camera when it asks) and queues it.
    void UpdateWeatherEffects(float timeStep, Camera* camera);
    ListClassContainer m_WeatherEffects;
    Vegetation::CullFrame m_VegetationFrames[2];
    // The plants in the shared passes (TWorldRenderVegetationPasses.cpp): whether the drawn plants
    // cast into the sun's cascades this frame, and whether they are drawn split by split.
    bool VegetationCasts(bool vegetationDrawn) const;
    bool VegetationReceives(bool vegetationDrawn) const;
    // A split's plant casters into its shadow map; true when the split counts as cast.
    bool RenderVegetationSplitCasters(const TWorldPlane splitPlanes[2], const TWorldPlane casterVolume[6],
                                      const Matrix4& lightView, const Matrix4& render);
    // A split's plants: their depth into the depth map, then their colour with its shadow matrix
    // (drawing the depth walk again when there was one).
    void RenderVegetationSplitDepth(Camera& camera, const TWorldPlane splitPlanes[2]);
    void RenderVegetationSplit(Camera& camera, const TWorldPlane splitPlanes[2], const Matrix4& shadowMatrix,
                               bool casted, bool cascadedDepth);
    // The plants' depth: the depth map's pass, or what the splits left of a split-by-split map.
    void RenderVegetationDepth(Camera& camera, bool afterSplits);
    // The opaque pass's plants after the scene: all of them, or those no split drew.
    void RenderVegetationOpaque(Camera& camera, bool csm, bool cascades, bool cascadedDepth);
    // The plants kept in the static cache for the next world (KeepStatics), and the kept ones.
    void KeepVegetation();
    static Vegetation* CachedVegetation();
    int32_t m_VegetationSplitCasts = 0; // splits into which the plants cast (for the tests)
    int32_t m_VegetationSplitDraws = 0; // the plants' draw calls of the splits (for the tests)

    // ---- Area triggers (TWorldAreaTriggers.cpp): each gets a node record whose entry is filed in
    // the quad tree's plain-item channel (never in a room); true when it entered the tree. Any
    // change sets TWF_TRIGGERS_CHANGED for the physics thread ----
    bool RegisterAreaTrigger(IAreaTrigger* trigger) override;
    void RemoveAreaTrigger(IAreaTrigger* trigger) override;

    // ---- Flares (TWorldFlares.cpp): kept in the room holding their point or outdoors in the
    // quad tree; the flares of one texture share an emitter, kept until shutdown ----
    WorldHandle CreateFlare(const char* texture, const Vector3& position, uint32_t color, float size,
                            uint32_t flags, uint32_t userValue) override;
    void DeleteFlare(WorldHandle flare) override;
    void GetFlarePosition(WorldHandle flare, Vector3& out) override;
    void SetFlarePosition(WorldHandle flare, const Vector3& position) override;
    void EnableFlare(WorldHandle flare, bool on) override;
    FlareData* GetFlare(WorldHandle flare) const
    {
        return static_cast<FlareData*>(m_FlareHandles.Get(flare));
    }
    // Frees the flare records and emitters once the rooms and the tree are gone.
    void FreeFlares();

    // ---- Rooms and portals (TWorldRooms.cpp). A room handle of 0 or VESK_INVALID, or one that
    // names no room, gets the slot's default; portal handles likewise ----
    WorldHandle GetNodeArea(INode* node) override;
    bool AreAreasConnected(WorldHandle a, WorldHandle b) override;
    void GetAreaBox(WorldHandle area, Box3& out) override;
    uint8_t GetAreaWordA(WorldHandle area) override; // the room's map zone
    uint32_t GetNodeMapZone(INode* node) override;
    uint32_t GetAreaWordB(WorldHandle area) override; // the room's value
    bool IsPointInArea(WorldHandle area, const Vector3& point) override;
    WorldHandle GetPointArea(const Vector3& point) override;
    int32_t GetAreaAmbient(WorldHandle area) override;
    WorldHandle FindAreaByCode(uint32_t code) override; // by room id (the hash of its name)
    int32_t GetAreaIndex(WorldHandle area) override;    // the room id
    int32_t GetAreaID(WorldHandle area) override;
    uint32_t GetAreaParam(WorldHandle area) override;
    WorldHandle FindAreaByID(int32_t id) override;
    bool IsAreaOpen(WorldHandle area) override;
    const char* FindAreaLinkName(WorldHandle area, uint32_t key) override; // a custom parameter
    bool GetRoomProperty(WorldHandle area, int32_t property, void* out) override;
    WorldHandle FindPortalByID(uint32_t id) override;
    void SetPortalOpen(WorldHandle portal, bool open) override;
    bool IsPortalOpen(WorldHandle portal) override;
    // The room's portals between rooms (GetRoomPortals with list 0, no filter).
    int32_t GetAreaPortals(WorldHandle area, WorldHandle* out, int32_t max) override;
    // The portals of one of the room's lists, the closed ones skipped with ROOM_PORTALS_OPEN_ONLY.
    int32_t GetRoomPortals(WorldHandle area, WorldHandle* out, int32_t max, int32_t list, uint32_t filter);
    // The room's portals of a list (mode 0 between rooms, 1 to the outdoors), flags bit 0 the open
    // ones only.
    int32_t GetAreaObjects(WorldHandle area, WorldHandle* out, int32_t capacity, int32_t mode,
                           uint32_t flags) override;
    bool GetPortalInfo(WorldHandle portal, WorldPortalInfo* out) override;

    // ---- Services ----
    ITraceCollision* GetTraceContext(uint32_t threadSlot) override;
    IPhysicsManager* GetPhysicsManager() override;
    bool GetWaterWave(const Vector3& point, float time, Vector3* out) override;
    void SetSurfaceTable(const void* table, uint32_t count) override;
    void SetDefaultMask(uint32_t mask) override { m_DefaultMask = mask; }
    void SuspendThreads(uint32_t flags) override;
    void ResumeThreads(uint32_t flags) override;
    void AddPhysicsNode(int32_t kind, INode* node, INodeController* controller) override;

    // ---- Slots of the terrain world (131 to 139) ----
    virtual void GetNodeLinearVelocity(INode* node, Vector3& out);
    virtual void SetNodeLinearVelocity(INode* node, const Vector3& v);
    virtual void GetNodeAngularVelocity(INode* node, Vector3& out);
    virtual void SetNodeAngularVelocity(INode* node, const Vector3& v);
    virtual void OnPhysicsThreadStart();
    virtual void OnPhysicsThreadStop();
    // One pass of the physics thread: the worlds, then the cloths, with m_PhysicsStepTime.
    virtual void ProcessPhysics();
    virtual void SyncPhysics();
    virtual void SyncPhysicsBusy();

    // ---- Physics thread and fixed-step loop (TWorldPhysicsThread*.cpp) ----
    // Once per frame on the main thread: hands dt to the physics thread, waiting at most 10 ms
    // for its last pass (SyncPhysics when it is done, SyncPhysicsBusy when not).
    void SyncPhysicsThread(float dt);
    // Initialize's start of the worker (its first pass waits for the first hand-off).
    void StartPhysicsThread();
    // The catch-up loops of one pass (physics thread).
    void StepWorlds(float h);
    void StepCloths(float h);
    // The preparation of the next pass (main thread).
    void PrepareWorldsStep(float h);
    void PrepareBodyControllers(float h);
    void PrepareRagdollControllers(float h);
    // The world geometry near each active vehicle (TWorldVehicleContacts.cpp).
    void PrepareVehicleControllers(float h);
    void UpdateScriptControllers(float dt);
    // At most one ragdoll or cloth suspended per hand-off when the thread missed more than one.
    void ThrottleRagdolls(float h, int32_t busyCount, const Vector3& camera, uint32_t frame);
    void ThrottleCloths(float h, int32_t busyCount, const Vector3& camera, uint32_t frame);
    // The per-frame physics list: marking (any thread), deactivation and the deferred physics of
    // the hand-off.
    void MarkNodeFramePhysics(INode* node, uint8_t flag, uint16_t initIndex);
    // A node that leaves the world leaves the per-frame list, the queue of nodes waiting to
    // break and the pass's collision events (node removal, under m_TraceLock and the world lock).
    void ForgetPhysicsNode(INode* node);
    void DeactivateFrameNodes();
    void ActivateFrameNodes();
    // Queues an explosion (kind 0) or impulse (kind 1) for a node's next activation; the record's
    // index, or 0xFFFF when all are taken.
    uint16_t AddNodePhysicsInit(int32_t kind, const Vector3& a, const Vector3& b, float force, float radius);
    void SetNodeTransformFromPhysics(INode* node, const Matrix4& m, const Quaternion* q);
    // The world's candidates in the box for the controller's pass (its template's masks).
    // byRecord: from the node's room record (ragdolls), unsorted; else as CollectForController,
    // sorted by CompareCollisionCandidates.
    void CollectCandidates(TWorldSimController& controller, INode* node, const Box3& box,
                           bool byRecord = false);
    // The first physics water zone the box overlaps (its top as the level), or no water.
    TWorldWaterState FindPhysicsWater(const Box3& box) const;
    // The hand-off's taking over of a pass that simulated time: bodies, ragdolls, vehicles, cloths.
    void ApplyPhysicsResults(float time);
    void WakeObjectsNearCamera();
    void WakeVisibleObjects();
    // The camera of the frame being drawn (the origin without one).
    Vector3 GetPhysicsCameraPosition();
    // Whether the node was drawn in the current frame; nodes that are not models count as drawn.
    bool IsNodeDrawnThisFrame(INode* node);
    // ---- Contact joints and collision events (TWorldContacts*.cpp) ----
    void BuildBodyContacts(float dMain);
    void BuildRagdollContacts(float dRagdoll);
    // Before each vehicle-world step: the active vehicles' bodies against the world near them.
    void BuildVehicleContacts(float dMain);
    // Whether a touched node holds a body of the template: nodes outside every template do.
    static bool BlocksNode(const PhysicsTemplateParams* t, INode* node);
    // On the main thread at the hand-off: scripted bodies collide with the world, are blocked by
    // what their template blocks and push what it pushes.
    void CollideScriptControllers(float dt);
    int32_t GetNumScriptColliders() const { return m_NumScriptColliders; }
    void DeliverCollisionEvents();
    void TellOfStrikes();
    // The contact's position, normal, depth and surface from the source's material against the
    // contact's (mode 0x300C for bodies; ragdoll bones bounce only with a bounce above 1e-6).
    void SetContactSurface(physics::ContactJoint& joint, const WorldContact& contact,
                           const PhysicsMaterialParams* source, bool bodyMode);
    // The template rules of a contact with a node: one-sided contacts, pushes, moving surfaces.
    // May clear *destBody.
    void ApplyContactTemplates(const PhysicsTemplateParams* sourceTemplate, INode* dest,
                               physics::Body** source, physics::Body** destBody, physics::ContactJoint* joint,
                               bool flag);
    // A contact's collision event, when its normal relative speed is above 0.01.
    void RecordImpact(TWorldSimController* source, physics::Body* body, const WorldContact& contact,
                      INodeController* destController);
    // Whether a point of the owner's body moving at v is a runaway (faster than anything in the
    // game, or not finite), whose contact is left out. The owner (the body itself when it has
    // none) is warned about once while it runs away: at its first runaway contact, and again only
    // after a second of simulated time without one.
    bool IsRunaway(const INodePhysicsController* owner, const void* body, const Vector3& v,
                   const Vector3& at);
    // Keeps the strongest event per source, destination and surface; at most 256 per pass.
    void AddCollisionInfo(const PhysicsCollisionInfo& info);
    int32_t GetNumCollisionInfo() const { return m_NumCollisionInfo; }
    const PhysicsCollisionInfo& GetCollisionInfo(int32_t i) const { return m_CollisionInfo[i]; }
    // The level's collision listener (the third of the interface's level fields).
    ICollisionNotify* GetCollisionListener() const { return static_cast<ICollisionNotify*>(m_LevelData[2]); }
    void SetCollisionListener(ICollisionNotify* listener) { m_LevelData[2] = listener; }
    // The node's name goes from the source and destination of every event of the pass.
    void ForgetCollisionEvents(INode* node);
    // The world models whose physics wakes at load, near the camera or when seen, from their
    // physics flags (after loading).
    void CollectPhysicsActivations();
    // The attach and detach of the simulated controller kinds (3 to 7): their lists, their ODE
    // worlds (made on first use) and their bodies' world. False for other kinds.
    bool JoinPhysicsLists(INodePhysicsController* controller);
    bool LeavePhysicsLists(INodePhysicsController* controller);
    // The main and the ragdoll ODE worlds, made on first use (TWorldPhysicsThreadLists.cpp), and
    // all three deleted once the physics thread has stopped.
    void InitializeWorldODE();
    void InitializeWorldODE_Ragdoll();
    void FreePhysicsWorlds();
    // Shutdown: every world object's rigid body is detached and queued for release.
    void ReleaseWorldModelBodies();
    int32_t GetNumActiveBodies() const { return m_NumActiveBodies; }
    int32_t GetNumActiveRagdolls() const { return m_NumActiveRagdolls; }
    int32_t GetNumActiveCloths() const { return m_NumActiveCloths; }
    float GetPhysicsBusyTime() const { return m_PhysicsBusyTime; }
    int32_t GetPhysicsBusyCount() const { return m_PhysicsBusyCount; }

    // ---- Handles ----
    WorldHandle GetRoomHandle(VisibleArea* area)
    {
        return area != nullptr ? m_RoomHandles.Add(area) : VESK_INVALID;
    }
    VisibleArea* GetRoom(WorldHandle handle) const { return m_RoomHandles.Get(handle); }
    WorldHandle GetPortalHandle(VisPortal* portal)
    {
        return portal != nullptr ? m_PortalHandles.Add(portal) : 0;
    }
    VisPortal* GetPortal(WorldHandle handle) const { return m_PortalHandles.Get(handle); }
    WorldHandle GetLightHandle(TWorldLight* light)
    {
        return light != nullptr ? m_LightHandles.Add(light) : VESK_INVALID;
    }
    TWorldLight* GetLight(WorldHandle handle) const { return m_LightHandles.Get(handle); }
    WorldObject GetObjectHandle(TWorldModel* model)
    {
        return model != nullptr ? m_ObjectHandles.Add(model) : 0;
    }
    TWorldModel* GetObject(WorldObject handle) const;

    // ---- World file (the loop and the chunk readers; each reader gets the stream after the
    // chunk header and the chunk's payload size, and must not read past it) ----
    void LoadBrushes(IFileStream* stream, uint32_t size, ICustomLoad* listener);
    void LoadEffectLibrary(IFileStream* stream, uint32_t size, ICustomLoad* listener);
    void LoadEnvSamples(IFileStream* stream, uint32_t size, ICustomLoad* listener);
    void LoadLights(IFileStream* stream, uint32_t size, ICustomLoad* listener);
    void LoadLightmaps(IFileStream* stream, uint32_t size, ICustomLoad* listener);
    void LoadOccluders(IFileStream* stream, uint32_t size, ICustomLoad* listener);
    void LoadGlobalPhysics(IFileStream* stream, uint32_t size, ICustomLoad* listener);
    void LoadProjectorLights(IFileStream* stream, uint32_t size, ICustomLoad* listener);
    void LoadPropertiesChunk(IFileStream* stream, uint32_t size, ICustomLoad* listener);
    void LoadPortals(IFileStream* stream, uint32_t size, ICustomLoad* listener);
    void LoadParticles(IFileStream* stream, uint32_t size, ICustomLoad* listener);
    void LoadVisAreaCustomParams(IFileStream* stream, uint32_t size, ICustomLoad* listener);
    void LoadVisAreas(IFileStream* stream, uint32_t size, ICustomLoad* listener);
    // One portal record of the chunk, bounded by the bytes left; false for a broken record.
    bool LoadPortal(IFileStream* stream, VisPortal& portal, uint32_t version, uint32_t& bytesLeft);
    // The world properties from the chunk's script; the listener (may be null) hears the progress.
    void LoadProperties(VScript* script, ICustomLoad* listener);
    // After the last chunk: lights to rooms, light switches to lights, water sectors, portals to
    // occluders.
    void LinkLights();
    void LinkLightSwitches();
    void LinkWaterSectors();
    // Deletes the water sectors of the brushes (each releases its material); safe twice.
    void FreeWaterSectors();
    // Puts every loaded brush into the rooms that hold it or the world quad tree, and gives the
    // outdoor ones their sun shadows.
    void PlaceBrushes();
    void LinkPortalOccluders();
    bool RegisterLight(TWorldLight* light);
    // What the lights, lightmaps, samples, particles, occluders and global physics chunks made,
    // freed for Shutdown (each safe to call again).
    void FreeLights();
    void FreeProjectorLights();
    void FreeLightmaps();
    void FreeEnvSamples();
    void FreeWorldEffects();
    void FreeOccluders();
    void FreeGlobalPhysics();
    Texture* FindEnvSampleTexture(uint32_t id);

    // ---- Object placement and movement (TWorldPlacement.cpp). Rooms' brush lists and the quad
    // tree's entries change under m_TraceLock, then m_CullLock ----
    // Moves the object into the room that holds it (and the room behind a portal its box
    // touches, for a portal-spanning object) or into the quad tree, after a change of transform
    // or box; its attached nodes follow, and the placement stamp advances.
    void PlaceWorldModel(TWorldModel* model, bool moved);
    // Takes the object out of its rooms or the quad tree and deactivates its physics.
    void UnplaceWorldModel(TWorldModel* model);
    // remove true: the object leaves its rooms or the quad tree, the lights its box touches are
    // marked, and it counts as removed until remove false clears that again.
    void RemoveWorldModel(TWorldModel* model, bool remove);
    // The first room that holds the point among at most maxAreas rooms of the quad tree there;
    // null outdoors.
    VisibleArea* FindPointArea(const Vector3& point, int32_t maxAreas);
    // The room on the other side of the area's first portal (open or not) that the box touches;
    // null when no portal touches it or that portal leads outdoors.
    VisibleArea* FindRoomBehindPortal(VisibleArea& area, const Box3& box);
    // The placement stamp back to 1, every projector's copy to 0.
    void ResetPlacementStamps();
    uint32_t GetPlacementStamp() const { return m_PlacementStamp; }
    // The queued new matrix when the object has a change queued, else its world matrix.
    void GetObjectMatrix(WorldObject object, Matrix4& out) override;
    // Position, scale and rotation (each may be null) of the queued matrix or the world matrix.
    void GetObjectPlacement(WorldObject object, Vector3* position, Vector3* scale,
                            Quaternion* rotation) override;
    // Queues the matrix; any thread may call it. The object moves when the queue is applied.
    void SetObjectMatrix(WorldObject object, const Matrix4& matrix) override;
    // Composes a matrix of the given parts (the node's own for those not given) and queues it.
    void SetObjectPlacement(WorldObject object, const Vector3* position, const Vector3* scale,
                            const Quaternion* rotation) override;
    // The same matrix made the node's own at once, and the object placed as moved.
    void SetObjectTransformNow(WorldObject object, const Vector3* position, const Vector3* scale,
                               const Quaternion* rotation);
    // The matrix made the model's own at once (no queue), and the model placed as moved.
    void SetModelMatrixNow(TWorldModel* model, const Matrix4& matrix);
    // The object's world matrix when its queued change was first made; false without one.
    bool GetQueuedOldMatrix(TWorldModel* model, Matrix4& out);
    // On the main thread: each queued matrix becomes its node's own and the object is placed as
    // moved; with clear the pending marks go and the queue empties.
    void ApplyPendingObjectMatrices(bool clear);
    int32_t GetNumQueuedMatrices() const { return int32_t(m_SynchroChangeTransforms.Size()); }
    // A force (times the controller's mass) or a moment for the object's physics, which is
    // activated first.
    void AddObjectForce(WorldObject object, const Vector3& force);
    void AddObjectMoment(WorldObject object, const Vector3& moment);
    // The object's collision meshes on (as many as its model's first collision set has, at most
    // 3) or off.
    void EnableObjectCollision(WorldObject object, bool on);

    // ---- The world's state in a saved game (TWorldState*.cpp): decals that survive a save,
    // switched-off lights, running animations and the brushes that changed. Saved links are the
    // writer's per-save serials; dynamic objects (the loose parts of broken brushes) are saved
    // under the save id of the brush they came from, with their model's name, and made again
    // from it at load ----
    bool SaveState(ISave* save) override;
    bool LoadState(ILoad* load) override;
    void KeepStatics() override;
    void DropStatics() override;
    // One brush's object record; false on a write error.
    bool SaveObject(TWorldModel* model, ISave& save, bool dynamicObject);
    // Reads one object record (after its save id) into the brush; with none the record is read
    // past. False on a read error or a missing mark. Controller data that cannot be read without
    // the controller it was saved from leaves the rest of the record unread: followable (when
    // given) becomes false then.
    bool LoadObject(TWorldModel* model, ILoad& load, bool* followable = nullptr);
    // Reads one dynamic object's record (after its save id, that of the brush it came from) and
    // makes the object again from its model beside that brush; a record whose brush or model is
    // missing is read past (with a warning). False as for LoadObject.
    bool LoadDynamicObject(uint32_t parentSaveId, ILoad& load, bool* followable = nullptr);
    // The first fields of an object record: its state, user value and (with the names bit) its
    // explosion value and names.
    struct ObjectRecordHead
    {
        uint32_t state = 0;
        uint32_t userValue = 0;
        uint32_t explosionValue = 0;
        BufString<32, 0> explosionName, modelName;
    };
    static bool ReadObjectRecordHead(ILoad& load, ObjectRecordHead& head);
    bool LoadObjectRecord(TWorldModel* model, ILoad& load, const ObjectRecordHead& head, bool* followable);
    // The object of a save id (FindBySaveID), or null.
    TWorldModel* FindBrushBySaveID(uint32_t saveId);
    // The 32-bit signature of a skinned mesh of a model, by which skinned decals know their
    // mesh again after a load.
    static uint32_t ComputeSkinSignature(const Mesh& mesh, int32_t index);
    // ---- Body-versus-world collision (TWorldPhysicsCollide*.cpp). The collections run on the
    // main thread (slot 0) and fill m_CollisionBuffers; CollideWithWorld runs on the physics
    // thread and reads only a candidate set and the geometry ----
    // Gathers the rooms near start and collects their contents; true (low byte) when an open
    // outdoor portal was touched, and then the landscape and the quad tree's objects as well.
    uint32_t CollectInArea(VisibleArea* start, const Box3& box, uint32_t kinds, uint32_t templateMask,
                           uint8_t staticBlock);
    // Without a start room: the landscape, the rooms the box touches (withAreas) and the quad
    // tree's objects; the candidate count.
    int32_t CollectInBox(const Box3& box, uint32_t kinds, bool withAreas, uint32_t templateMask,
                         uint8_t staticBlock);
    // The contents of the near rooms of the last walk (m_CollisionBuffers.NearAreas) added to the
    // candidates: their linked brushes (withBrushes), their own brushes and their scene nodes.
    void CollectAreaContents(const Box3& box, uint32_t kinds, bool withBrushes, uint32_t templateMask,
                             uint8_t staticBlock);
    int32_t CollectForNode(const Box3& box, TWorldNodeData* record, uint32_t kinds, uint32_t templateMask,
                           uint8_t staticBlock);
    // As CollectInArea (or CollectInBox with areas) and the item exclude taken out of the
    // candidates; the index it was found at, -1 when it was not.
    int32_t CollectExcept(uint32_t kinds, const Box3& box, QTreeData* exclude, VisibleArea* start,
                          bool* outdoor, uint32_t templateMask, uint8_t staticBlock);
    // The collection of a controller's preparation: its node never among the candidates.
    int32_t CollectForController(uint32_t kinds, INode* node, const Box3& box, uint32_t templateMask,
                                 uint8_t staticBlock);
    int32_t CollectForStd(VisibleArea* area, const Box3& box, uint32_t kinds, uint32_t templateMask,
                          uint8_t staticBlock);
    VisibleArea* FindAreaOfPoint(const Vector3& p);
    VisibleArea* FindAreaOfNode(INode* node);
    // Copies the last collection into the pass's frame pools.
    void BuildCollisionCandidates(CollisionCandidates& out, uint32_t mask, INode* self);
    // The world contacts of the object with the candidate set; at most maxContacts (at most
    // MAX_COLLISION_CONTACTS). filter (may be null) decides which scene nodes are tested.
    int32_t CollideWithWorld(const CollisionObject* obj, const CollisionCandidates& set,
                             WorldContact* contacts, int32_t maxContacts,
                             bool (*filter)(INode* node, void* user), void* filterUser, uint32_t blockMask,
                             uint32_t meshMask);
    // Binds the game's surfaces that name a physics material to the manager's material of that
    // name (surfaces bound by an earlier world keep theirs); at the end of a load.
    void BindSurfaceMaterials();
    // The surface description of a collision face, or null.
    const void* GetLandscapeSurface(const CollisionGeomMesh* mesh, int32_t face) const;
    static const void* GetModelSurface(const CollisionGeomMesh* mesh, VmfNode* model, int32_t face);
    // The physics template of a candidate (a world model's by index, a scene node's from its
    // physics controller), or null.
    static const PhysicsTemplateParams* GetModelTemplate(const TWorldModel* model);
    static const PhysicsTemplateParams* GetNodeTemplate(const INode* node);
    // Their TemplateMaskID, 0 without a template.
    static uint32_t GetModelTemplateID(const TWorldModel* model);
    static uint32_t GetNodeTemplateID(const INode* node);
    // A body, ragdoll, cloth or script controller (the simulated kinds that collide and are pushed).
    static bool IsSimulatedController(const INodeController* c);
    // A world model's m_PhysicsCtrl, another node's physics controller.
    static INodeController* GetNodePhysicsController(INode* node);
    // The collision object of a node's body, ragdoll, cloth or scripted-motion controller (the
    // ragdoll's first collider), or null: what the traces and the physics collection meet of a
    // scene node that has neither model collision nor a collision controller.
    static const CollisionObject* GetNodeCollisionObject(INode* node);
    // Up to min(max, MAX_CLOTH_FACEID) faces of the mesh (placed by transform, the identity when
    // null) that overlap the box, as world triangles; faceBuffer holds MAX_CLOTH_FACEID entries.
    static int32_t GatherMeshTriangles(const Box3& box, ClothTriangle* triangles, int32_t max,
                                       const CollisionGeomMesh* mesh, const Matrix4* transform,
                                       uint32_t* faceBuffer);
    // The world triangles near a cloth from the last collection: landscape cells, then the model
    // nodes and world models its template blocks; at most max.
    int32_t GatherClothTriangles(const Box3& box, ClothTriangle* triangles, int32_t max,
                                 const PhysicsTemplateParams& clothTemplate);
    // The cloths' collision for the coming pass (main thread): wind, visibility, the world's
    // triangles and shapes near each cloth, and the bodies it pushes.
    void PrepareClothCollision(float h);
    void CollectClothSurroundings(TWorldClothController& cloth, INode* node);
    int32_t GetNumPreparedCloths() const { return m_NumPreparedCloths; }
    int32_t GetNumClothTriangles() const { return m_NumClothTriangles; }
    // Wakes the dormant or sleeping physics among the last collection's candidates whose
    // template is in mask (the moving body's EnableMask).
    void WakeObjectsNearBody(uint32_t mask);
    TWorldCollisionBuffers& GetCollisionBuffers() { return m_CollisionBuffers; }

    // ---- Explosions, damage, impulses and dynamic brushes (TWorldExplosions*.cpp). Requests
    // queue under m_ExplosionLock and are carried out at the physics hand-off ----
    void ApplyExplosion(const Vector3& centre, float radius, float value) override;
    // 0 while the node stays whole; the explosion model's result value once it breaks.
    int32_t AddObjectDamage(INode* node, int32_t damage, const Vector3* hitPoint);
    void ApplyObjectImpulse(INode* node, const Vector3& point, const Vector3& direction, float magnitude);
    void WakeObjectsInBox(const Box3& box, uint32_t kinds, uint32_t templateMask);
    // The interface's slots 70, 71 and 74: damage, impulse and waking of an object by handle.
    int32_t AdvanceObjectTimer(WorldObject object, float damage, const Vector3* point) override;
    void ApplyImpulse(WorldObject object, const Vector3& point, const Vector3& direction,
                      float strength) override;
    void QueryBox(const Box3& box, uint32_t kinds, uint32_t templateMask) override;
    // False when the node is queued already or the queues are full.
    bool QueueExplosion(INode* node, int32_t damage, const Vector3* hitPoint,
                        const ExplosionDefines::ExplosionModel* model);
    void ProcessExplodedNodes();
    // A node that leaves the world leaves the queue of nodes waiting to break.
    void ForgetExplodedNode(INode* node);
    int32_t ExplodeNode(INode* node, const ExplosionInfo& info);
    TWorldModel* CreateDynamicBrush(const char* name, const Matrix4& m, INode* parent);
    int32_t GetNumExplodedNodes() const { return m_NumExplodedNodes; }
    int32_t GetNumExplosionInfo() const { return m_NumExplosionInfo; }
    const ExplosionInfo& GetExplosionInfo(int32_t i) const { return m_ExplosionInfo[i]; }
    int32_t GetNumDynamicBrushes() const { return m_DynamicBrushes.Size(); }
    TWorldModel* GetDynamicBrush(int32_t i) const { return m_DynamicBrushes[i]; }

    // ---- Standard movement of nodes (TWorldStdMovement.cpp) and its collision set
    // (TWorldStdCollision.cpp); main thread only ----
    // The std controller joins or leaves the world's list of std controllers (as a node's
    // controller change does, for a controller not set through it).
    void AttachStdController(NodePhysicsController* ctrl);
    void DetachStdController(NodePhysicsController* ctrl);
    // The frame's three passes: before the step, the step (four walks), writing the nodes.
    void PrepareStdPhysics(float dt, bool busy);
    void UpdateStdPhysics(float dt, bool busy);
    void StepStdControllers(float dt, bool busy, uint32_t pass);
    void ApplyStdPhysics(float dt, bool busy);
    // One collide-and-slide move of the node's ellipsoid; motion becomes the displacement made.
    bool MoveStdEllipsoid(INode* node, const Box3& box, const Vector3& radii, const Vector3& offset,
                          Vector3& motion, Vector3& fall, int32_t& surface);
    bool PushStdNeighbours(NodePhysicsController* ctrl, const Matrix4& transform, const Vector3& motion,
                           const CollisionObject& collider, INode** neighbours, int32_t count);
    bool ApplyStdMotion(NodePhysicsController* ctrl, float dt);
    // The precise ground test of ApplyStdMotion: the motion a sphere sweep lets the node make.
    Vector3 PreciseGroundMotion(NodePhysicsController& ctrl, INode& node, float dt);
    bool ApplyStdRotation(NodePhysicsController* ctrl);
    void UpdateStdTriggers(NodePhysicsController* ctrl);
    // The room holding the centre of the box, crossing portals from the current one.
    VisibleArea* FindAreaAcrossPortals(const Box3& box, VisibleArea* current);
    // Append the triangles of the last collection (landscape cells, vegetation, world models and
    // model nodes) inside the box to the ellipsoid solver, filtered by a template (the std
    // movement) or by category masks (the volume checks); true when the solver holds any.
    // Collision-controller nodes are listed in m_TouchedNodes instead (count: the main thread's
    // trace instance's touched count).
    bool GatherStdTriangles(const Box3& box, const PhysicsTemplateParams* templ);
    bool GatherTraceTriangles(const Box3& box, uint32_t mask);
    bool GatherTraceTrianglesEx(const Box3& box, uint32_t mask, uint32_t mask2);
    static constexpr int32_t MAX_TOUCHED_NODES = 96;
    INode* m_TouchedNodes[MAX_TOUCHED_NODES] = {};
    bool CollideStdDynamic(INode* node, Vector3 requested, Vector3& motion, Vector3& fall, int32_t& surface,
                           float dt, uint32_t flags, const Vector3& offset);
    bool StdDynamicCollider(NodePhysicsController* ctrl, Vector3& motion, Vector3 requested, Vector3& fall,
                            float dt, uint32_t flags, const Vector3& offset);
    int32_t CollectStdContacts(const CollisionObject& moved, const CollisionObject& current,
                               CollisionContact* contacts, INode** nodes, int32_t maxContacts,
                               const PhysicsTemplateParams* templ, float dt);
    static void MergeStdContacts(CollisionContact* contacts, int32_t& count, float maxDistanceSquared);
    void BlockStdMotion(NodePhysicsController* ctrl, const CollisionContact* contacts, INode* const* nodes,
                        int32_t k, Vector3& motion, bool slide, bool byDepth);
    void PushStdBodies(NodePhysicsController* ctrl, const Vector3& velocity, const CollisionContact* contacts,
                       INode* const* nodes, int32_t k);
    void CarryStdByBodies(NodePhysicsController* ctrl, const CollisionContact* contacts, INode* const* nodes,
                          int32_t k);
    void CollideStdWithStd(NodePhysicsController* ctrl, const CollisionObject& moved,
                           const CollisionObject& current, Vector3& motion, uint32_t mode);
    // ---- Node registry and node controllers (TWorldNodes.cpp, TWorldNodesControllers.cpp).
    // Registration gives a node a record in the room that holds its box centre, or in the quad
    // tree outdoors; a model node that casts shadows gets a shadow record too. Rooms' node lists
    // and tree entries change under m_TraceLock, then m_CullLock ----
    void PlaceQNode(QTreeData* item, uint32_t flags) override;
    void RemoveQNode(QTreeData* item) override;
    void AddNode(INode* node, uint32_t flags) override;
    void RemoveNode(INode* node) override;
    void NodeChanged(INode* node, uint32_t kind) override;
    // Re-places a node after a transform change and its children after it.
    void UpdateNodePlacement(INode* node, bool forced, bool moved);
    // Moves a model node's record (and its shadow record) into the room, or into the quad tree
    // for null.
    void SetNodeArea(VisibleArea* area, INode* node);
    // Moves a root model node into the room that holds the centre of its model's box at the
    // pose it has just been given, ahead of the world's update that places it again.
    void SetNodeAreaAt(INode* node, const Matrix4& pose);
    // The shadow box of a box lit from direction (the negated sun direction), stretched by the
    // extra length.
    static void ComputeShadowBox(const Vector3& direction, const Box3& box, Box3& out, float extra);
    // The node's record; null for a node not registered here.
    NodeData* GetNodeData(const INode* node) const;
    int32_t GetNumNodes() const { return m_NumNodes; }
    int32_t GetNumFreeShadows() const { return kMaxShadowRecords - m_NumShadowRecords; }
    // Detaches the old controller from the node and attaches the new one, each leaving or joining
    // its kind's list and physics world; with flag != 0 nothing happens.
    void SetNodeController_Impl(int32_t flag, INode* node, INodeController* controller, INodeController* old);
    // The physics hand-off's part: the queued controller changes, in queue order; the queue empties.
    void ExecuteNodeCommands();
    // Every command of the node leaves the queue (an inline one is replaced by the last one).
    void RemoveNodeCommands(INode* node);

    // Nodes still registered when the world shuts down are let go with a warning, so that none
    // keeps a record in a world that is gone.
    void ReleaseRegisteredNodes();

    static constexpr int32_t kMaxShadowRecords = 256;
    ListStructContainer m_RegisteredNodes;
    ItemDynamicArray<NodeData> m_NodeRecords{4096};
    FixPool<ShadowInfo, kMaxShadowRecords> m_ShadowPool;
    int32_t m_NumShadowRecords = 0;
    int32_t m_NumNodes = 0;

    // ---- World objects by identifier (TWorldObjects.cpp). Handles are the object table's ids;
    // 0, VESK_INVALID, stale and forged ids are refused with a warning ----
    bool GetObjectStateBit(WorldObject object) override; // exploded
    WorldObject FindObjectByID(uint32_t id) override;
    void SetObjectOwner(WorldObject object, uintptr_t value) override; // the object id
    uint32_t GetObjectID(WorldObject object) override;
    uint32_t GetObjectTag(WorldObject object) override; // the user value
    void SetObjectTag(WorldObject object, uint32_t value) override;
    const char* GetObjectModelName(WorldObject object) override;
    int32_t GetSaveID(WorldObject object) override;
    WorldObject FindBySaveID(int32_t id) override;
    INode* ObjectToNode(WorldObject object) override;
    WorldObject NodeToObject(INode* node) override;
    void GetObjectVelocity(WorldObject object, Vector3* vel) override; // linear
    void SetObjectVelocity(WorldObject object, const Vector3& v) override;
    void GetObjectExtraVelocity(WorldObject object, Vector3* vel) override; // angular
    void SetObjectExtraVelocity(WorldObject object, const Vector3& v) override;
    void SetObjectMark(WorldObject object, uint8_t mark) override; // hit notify
    bool GetObjectMark(WorldObject object) override;
    uint8_t GetObjectHitNotify(WorldObject object);
    void SetObjectOption(WorldObject object, int32_t option, int32_t value) override;
    bool QueryObjectState(WorldObject object, int32_t option, uint32_t* out) override; // an option
    // Option 4: the light-switch data behind its state byte; null without a switch.
    const void* GetObjectSwitchData(WorldObject object);
    void SetObjectPhysicsEnabled(WorldObject object, bool on) override;
    void SetObjectPhysicsTemplate(WorldObject object, const char* name) override;
    void GetObjectController(WorldObject object, INodeController** ctrl) override; // handle check
    // The level's value: its physics listener (an IPhysicsNotification), which the world hands to
    // the scripted-motion controllers of its objects.
    void SetLevelData(void* pointer) override { m_LevelDataValue = pointer; }
    void* GetLevelData() const { return m_LevelDataValue; }
    void GetObjectBox(WorldObject object, Box3& out, uint32_t world) override;
    void IgnoredObjectValue(WorldObject object, uint32_t value) override;   // handle check
    void SetObjectLightColor(WorldObject object, uint32_t colour) override; // the object colour
    uint32_t GetObjectLightColor(WorldObject object) override;
    uint32_t GetObjectDrawFrame(WorldObject object) override; // the model word
    bool HasWorldAnimation(WorldObject object) override;      // animating
    VmfModelContext* GetObjectModel(WorldObject object) override;
    float GetObjectAnimationTime(WorldObject object) override;
    // Switches a lamp object's lights, flares and lit models on or off (the loading thread).
    void SwitchLamp(TWorldModel* model, bool on);
    // The object of a handle with the refusal warning of the operation that asked.
    TWorldModel* CheckObject(WorldObject object, const char* operation) const;
    // Slots 132 and 134: the given vector of the node's velocity record (linear or angular); the
    // record is taken when a vector is set and freed when both are (almost) zero.
    void SetNodeVelocity(INode* node, const Vector3& v, bool linear);
    // The physics step's copy of the node velocity table, taken at the hand-off; the physics
    // thread reads the velocities of slots 131 and 133 from it.
    void TakeVelocitySnapshot();

    void* m_LevelDataValue = nullptr;
    PhysicsExInfo m_PhysicsExInfoCopy[MAX_PHYSICSEX_INFO];
    int32_t m_NumPhysicsExInfoCopy = 0;

    // ---- Animating and testing objects (TWorldObjectsMotion.cpp) ----
    // Plays (from start to end at the speed, looped, only while drawn with the second mode),
    // resumes at the current time, pauses (start < 0) or ends the object's animation; false when
    // the object cannot animate.
    bool EnableObjectAnim(WorldObject object, bool play, float start, float end, float speed, bool loop,
                          float current, bool secondMode, const void* stopNotify);
    // Slot 115: the eight values are play, start, end, speed, loop, current time, second mode and
    // the stop notification (always none here).
    bool SetObjectExtra(WorldObject object, const float values[8]) override;
    // Slot 118: poses the object's model at the time (through the key hints when given), takes
    // the model's animated box at that time when box keys are given, and places it as moved.
    void SetObjectAnimFrame(WorldObject object, float time, uint16_t* keyHints, uint16_t* boxKeys) override;
    // Whether a collision mesh of the object touches the collision cylinder of a node of the mask
    // near it; an empty box (min above max) stands for the object's world box.
    bool TestObjectCollision(WorldObject object, uint32_t nodeMask, const Box3* box, float margin);
    bool MoveObject(WorldObject object, int32_t mode, const Box3& box, float value) override;

    // ---- Per-frame update (TWorldUpdate.cpp) ----
    // The blinking lights' step of the update: each timer runs down by dt and, below 0, the
    // light gets a new random brightness.
    void UpdateBlinkingLights(float dt);

    FixPool<TWorldLight::BlinkEffect, MAX_BLINKING_LIGHTS> m_BlinkPool; // lights blinking by request

    // ---- Console and debug output ----
    // The command gets the world as its user data; a fifth command is refused.
    bool RegisterConsoleCommand(const char* name, ConCommandFunc handler, const char* help);
    void UnregisterConsoleCommands();
    // The debug output's print: the world prints nothing.
    void PrintDebug(RenderServer* rs, DebugOutputDevice* device);

    // ---- Render targets (TWorldRenderTargets.cpp, main thread) ----
    // The render server's 'POST' target with one reference for the world; null when the world
    // holds one already (kept) or the server has none (reported).
    RenderTarget* TakePostSceneTarget();
    // The depth buffer target ('DPTH', R32F) of the back buffer's size, made when missing or of
    // another size; false, with r_depthmap off, when it cannot be made. A failed target is kept
    // with the size asked for and answers false until the size changes.
    bool CheckCreateDepthBuffer();
    // The shared shadow map target (1536 x 1024), made on first use, with one reference for the
    // world; false when r_shadowmapsize is 0 or the target cannot be made (r_shadowmapsize 0).
    bool InitShadowBuffer();
    RenderTarget* GetDepthBuffer() const { return m_DepthBuffer; }
    RenderTarget* GetShadowTarget() const { return m_ShadowTarget; }

    // ---- World rendering (TWorldRender*.cpp). Render draws, on the main thread, the visible set
    // the cull collected for the previous frame's camera (the frame camera), in a fixed order of
    // passes; the passes below are called by it only ----
    // Per-frame preparation: lists and constants reset, stamp, sun and ocean constants, screen
    // size, fog scaling, texture filtering, the sun-shadow limit plane and CameraPlanes.
    void BeginRenderFrame();
    void UploadSunParameters();
    // The stamp after 0xFFFFFFFE: every stored render stamp cleared, the stamp back to 1.
    void ResetRenderStamps();
    // The ocean's constants for the frame camera's far and near distances, and "OceanParams"
    // pointed at them; called when that handle exists.
    void SetOceanShaderParams(Camera* camera);
    // Scene geometry queued into the main manager; csmRange is the "CSMShadowRange" vector when
    // sun shadows are requested, else null.
    void RenderBrushes(const TWorldFloat4* csmRange);
    void RenderEntities(const TWorldFloat4* csmRange, float time, float timeStep);
    // The landscape patches' render flags, techniques, batch mode and stamps, then its Prepare
    // (TWorldRenderTerrain.cpp).
    void RenderTerrain(Camera& camera, bool csm);
    // The sun cascades declined: the frame's receivers lose their receiver bit, and the queued
    // groups of technique 18 are given the render states of their plain flags (so are the
    // receiving landscape patches).
    void DropSunShadowReceivers();
    void DropTerrainReceivers();
    // The terrain pass's fog: the world's fog range as fractions of r_farclip, and its colour.
    void SetTerrainFog();
    // Clear, depth map, sun cascades, then what they did not draw (TWorldRenderOpaque.cpp).
    void RenderOpaquePass(float frameTime, bool csm, bool terrainDrawn, bool vegetationDrawn, bool inside);
    bool RenderDepthMap(bool terrain, bool vegetation);
    bool RenderCascadeShadowMaps(Camera& camera, float frameTime, bool terrain, bool vegetation,
                                 bool renderCascadedDepthmap);
    void RenderShadowLights(float time, float timeStep);
    void RenderProjectedLights(float timeStep, bool inside);
    // ---- Sun cascades (TWorldRenderCascades.cpp) ----
    // The casters of one split into the shadow target; true when anything was drawn.
    bool RenderSplitCasters(const Matrix4& lightView, const Matrix4& renderProjection, const Matrix4& render,
                            const Matrix4& cullViewProjection, const TWorldPlane splitPlanes[2],
                            bool vegetationCasts);
    float m_CasterTimeStep = 0.0f; // the frame's time step, for casters the frame has not posed yet
    // Marking: the receivers of a split that got no casters take its mark without their receiver
    // bit; retiring (marking false): they take the bit back and those wholly inside are done.
    // The receivers marked.
    int32_t MarkSplitReceivers(uint8_t mark, const TWorldPlane splitPlanes[2], bool marking);
    void SetReceiverMark(TWorldModel& brush, uint8_t mark, bool clearReceiverBit);
    void SetReceiverMark(VmfNode& node, uint8_t mark, bool clearReceiverBit);
    void SetReceiverBit(TWorldModel& brush);
    void SetReceiverBit(VmfNode& node);
    TWorldUtility::ShadowSpliter m_ShadowSpliter;
    Matrix4 m_ShadowCameraView = Matrix4::IDENTITY; // the casters' camera of the current split
    Matrix4 m_ShadowCameraProjection = Matrix4::IDENTITY;
    Matrix4 m_ShadowCameraViewProjection = Matrix4::IDENTITY;
    Matrix4 m_SplitShadowMatrices[TWorldUtility::ShadowSpliter::MAX_SPLITS]; // each split's receivers'
    std::vector<int8_t> m_ReceiverBrushInside; // 1 wholly inside the split that marked it, 0 across
    int8_t m_ReceiverEntityInside[MAX_SUN_SHADOWRECEIVERS_ENTITY] = {};
    int32_t m_CascadeSplitsCast = 0; // splits of the last frame whose depth map got casters
    int32_t m_SplitReceivers[TWorldUtility::ShadowSpliter::MAX_SPLITS] = {}; // receivers drawn per split
    uint32_t m_CascadeReceiverDraws = 0;                                     // the splits' receiver draws

    // ---- Shadow lights (TWorldRenderShadowLights.cpp) ----
    // Re-links a shadow-casting light to its room and the further rooms its box reaches and,
    // unless areasOnly, rebuilds its caster list with each brush's cube faces.
    void UpdateShadowLight(TWorldLight* light, bool areasOnly);
    // The brushes (kind 1) or entity nodes (kind 0) the light's box reaches through open portals,
    // as their quad-tree items; the count.
    enum : int32_t
    {
        LIGHT_OBJECTS_NODES = 0,
        LIGHT_OBJECTS_BRUSHES = 1,
        MAX_LIGHT_OBJECTS = 360,
        MAX_LIGHT_AREA_BRUSHES = 95,
    };
    int32_t CollectLightObjects(TWorldLight* light, int32_t kind, QTreeData** out, int32_t max);
    // Marks what a light reaches to collect its lights again, the brushes (state 0x2) and the
    // nodes' records (changed). Switched through the interface: a shadow-casting light marks
    // every brush, a plain one the brushes not hidden and the nodes; its on/off bit changed by
    // a light change: the brushes not hidden.
    void MarkLitForRelighting(TWorldLight* light, bool switched);

    // ---- Lamp light passes (TWorldRenderLightPasses.cpp) ----
    enum : int32_t
    {
        MAX_LAMP_CASTERS = 512,
        MAX_NODES_SHADOWS = 384,
    };
    // Whether the lamps of this frame may render cube shadows (the shadow target made on first use).
    bool LampShadowsPossible(RenderServer& rs);
    // The lamp's cube faces that have casters into the shadow target; true when a face was drawn
    // (its light pass then reads the map).
    bool RenderLampShadow(TWorldLight& light, QTreeData* const* nodes, int32_t numNodes,
                          const Vector3& toCamera, float dist, Matrix4& faceProjection,
                          float& projectionRadius, float timeStep);
    // Whether the camera can see the shadow a box throws from the light (drawn: the object is
    // drawn this frame; areaVisible: its room was found visible by the cull).
    bool IsLampCasterSeen(const Box3& box, const VisibleArea* area, const Vector3& light, float reach,
                          const TWorldPlane& backPlane, bool lightInside, bool lightBehind, bool drawn,
                          bool areaVisible);
    TWorldLampStats m_LampStats; // the last frame's lamps
    // The landscape's light passes (TWorldRenderLightTerrain.cpp): whether the terrain is lit
    // this frame; the drawn patches in a lamp's box (at most 8) lit under the lamp's mode word
    // (projectionReady: the pass's projection, its near plane pushed out, is made once a frame);
    // a projector's patches under its mode word with its picture and, shadowed, its map's
    // matrix. Each returns the patches handed to the landscape.
    bool TerrainLit() const;
    int32_t RenderLampTerrain(const TWorldLight& light, uint32_t mode, bool& projectionReady);
    int32_t RenderProjectorTerrain(ProjectorLight& projector, uint32_t mode, Texture* picture,
                                   const Matrix4* shadowMatrix);
    Matrix4 m_LampTerrainViewProjection = Matrix4::IDENTITY;
    Matrix4 m_ProjectorShadowMatrixT = Matrix4::IDENTITY; // the landscape's second matrix

    // ---- Projected lights (TWorldRenderProjectors.cpp) ----
    static constexpr int32_t MAX_SHADOW_PROJECTORS = 32;
    // The shadow projectors' maps and lit passes; false when there is no shadow target.
    bool RenderShadowProjectors(float timeStep, ProjectorLight* const* list, int32_t count);
    // The drawn model nodes in a lighting projector's box with its node light list (those its
    // camera sees when cameraTest); the models queued.
    int32_t QueueProjectorNodes(ProjectorLight& projector, const TWorldLightBlock& block, bool cameraTest);
    TWorldProjectorStats m_ProjectorStats; // the last frame's projectors
    Matrix4 m_ProjectorView = Matrix4::IDENTITY, m_ProjectorProjection = Matrix4::IDENTITY,
            m_ProjectorViewProjection = Matrix4::IDENTITY, m_ProjectorShadowMatrix = Matrix4::IDENTITY;
    ProjectorFrameTexture m_ProjectorFrameTexture; // the shadowed pass's record
    LightList m_LampBrushList;                     // the current lamp for brushes (its colour)
    LightList m_LampNodeList;                      // and for nodes (its specular colour)
    Matrix4 m_LampFaceViews[6];                    // the current lamp's face cameras
    Matrix4 m_LampFaceViewProjections[6];
    bool m_LampHandlesWarned = false;
    void UpdateEffects(float time, float timeStep, Camera& camera, bool inside);
    void RenderDecals(float time, Camera& camera);
    void RenderSky(float timeStep, RenderServer* rs, Camera& camera);
    // The back buffer copied into the refraction target; false without one or when both copies
    // (filtered, then unfiltered) fail.
    bool CopySceneToRefraction();
    void RenderFlares(float time, float timeStep, Camera& camera);
    // Post effects, in the frame's order.
    bool RenderGlow();
    bool RenderTableFilter(Texture* table, float weight, bool* stateDirty, float blendTime, bool glowReady);
    void CompositeGlow(bool* stateDirty);
    int32_t RenderAmbientOcclusion();
    void RenderLuminanceFilter(bool* stateDirty);
    // Redraws the visible objects drawn this frame that carry a highlight colour, in it, over
    // their own pixels (the effects' "RenderSelected" technique); true when anything was drawn.
    bool RenderHighlights(float timeStep, bool blend);
    int32_t m_HighlightsQueued = 0; // the objects the last highlight pass queued
    void RenderDepthOfField(int32_t dofType);
    void RenderRadialBlur(bool* stateDirty);
    void RenderMotionBlurEffect(float timeStep);
    // ---- Post-effect state (TWorldRenderPost*.cpp) ----
    // The back buffer copied into a target: filtered falls back to an unfiltered copy when the
    // device refuses it. False without a target, a back buffer or when the copies fail.
    static bool CopyBackBufferTo(RenderTarget* target, bool filtered);
    // The colour table's smoothing and cross-fade: the current table, the one faded to, the fade
    // (1 at the start of a cross-fade, 0 at its end) and the smoothed weight.
    Texture* m_TablePostTexture = nullptr;
    Texture* m_TablePostTextureDest = nullptr;
    float m_TablePostFade = 0.0f;
    bool m_TablePostCrossFading = false;
    float m_TableSmoothedWeight = 1.0f;
    Texture* m_TableOverride = nullptr; // world parameter 4, weighted by parameter 5
    void ReleasePostEffectTables();
    // One step of the table cross-fade toward the table asked for.
    void StepTableFade(Texture* table, float blendTime);
    // The history's weight: r_motionblur scaled by timeStep / (1/30 s), at most r_motionblur.
    static float MotionBlurAlpha(float timeStep);
    // After the frame: the active world animation controllers advance (those asked to play only
    // while drawn, when their model was drawn in the frame of frameStamp); one-shot animations
    // that end are switched off (TWorldObjectsMotion.cpp).
    void AdvanceWorldAnimations(float timeStep, uint32_t frameStamp);
    // The sky flare's draw (after the scene, before depth of field) and the particle lists (0
    // before flares, 2 depth-faded, 1 last).
    void RenderSkyFlare(const Matrix4& projection);
    bool HasParticles(int32_t list) const;
    void RenderParticles(Camera& camera, const TWorldFloat4* fog, const TWorldFloat4& fogColor, int32_t list);

    // What the frame keeps.
    struct RenderHook
    {
        virtual ~RenderHook() = default;
        virtual void Render(float timeStep, RenderServer* rs, Camera& camera) = 0;
    };
    uint32_t GetRenderStamp() const { return m_RenderStamp; }
    uint32_t GetLastRenderedStamp() const { return m_LastRenderedStamp; }
    const Camera* GetCurrentCamera() const { return m_CurrentCamera; }
    int32_t m_RenderMask = -1;
    uint32_t m_RenderStamp = 0;
    uint32_t m_LastRenderedStamp = 0;
    uint32_t m_RenderFrameCount = 0; // the motion-blur history stamp
    Camera* m_CurrentCamera = nullptr;
    Matrix4 m_FrameView = Matrix4::IDENTITY;
    Matrix4 m_FrameProjection = Matrix4::IDENTITY;
    Matrix4 m_FrameViewProjection = Matrix4::IDENTITY;
    TWorldPlane m_SunLimitPlane;       // in front: within r_csmdist of the frame camera
    TWorldFloat4 m_CSMShadowRange;     // (0.98 d, 1 / (d - 0.98 d), 0, 0) of r_csmdist d
    float m_FogEndOnEntry = 0.0f;      // restored at the frame's end
    float m_FogAppliedFarClip = -1.0f; // r_farclip and r_fogfactor the rooms' fog was given for
    float m_FogAppliedFactor = -1.0f;
    bool m_SunParamsDirty = true;
    RenderHook* m_PostRenderHook = nullptr;
    uint32_t m_PostSceneRebuilds = 0;
    uint32_t m_RoomFogUpdates = 0;
    bool m_TerrainVisible = false; // the landscape sees the frame camera (RenderTerrain)
    uint32_t m_DepthMapPasses = 0; // RenderDepthMap calls
    uint32_t m_OpaqueDraws = 0;    // the opaque pass's colour draws       // the rooms' fog given again
                                   // (r_farclip or r_fogfactor changed)
    Vector3 m_FrameEye{0.0f, 0.0f, 0.0f};       // the manager's camera position
    TWorldFloat4 m_SunColorsBlock[3];           // "SunColors": diffuse, specular, ambient
    TWorldFloat4 m_LastParticleFog;             // the particle fog of the last frame
    Matrix4 m_ScreenMatrix = Matrix4::IDENTITY; // view-projection to screen texture space
    // Frame steps of their own.
    void MarkAnimatedSunCasters(ViewFrame& frame);
    // After the frame: every virtual ragdoll of the world's list is posed for the frame's time.
    void UpdateVirtualRagdolls(float timeStep);
    void CheckPostSceneTarget();
    bool AmbientOcclusionAllowed() const;
    bool PostProcessAllowed() const;
    // The frame's depth-of-field type, 0 for none: world parameter 6 when set; else the camera
    // room's type when it has one; else world parameter 8. With a room's or parameter 8's type
    // above 0 the current values (parameter 7) move toward that type's target values.
    int32_t DepthOfFieldType(float timeStep, const VisibleArea* cameraArea);

    // ---- Cull thread (TWorldCull.cpp, TWorldCullAreas.cpp) ----
    static uint32_t CullThreadProc(void* world);
    // Collects the next view frame; its "nothing outdoors visible" answer.
    uint8_t CullViewFrame();
    void ResetCullStamps();
    // The render's side of the hand-shake, on the main thread: the camera goes into the render
    // frame's buffer, its collect is asked for and the previous one waited for; the first frame
    // collects both buffers with the same camera. The frame to draw. Without a cull thread, or
    // while it is suspended, the collect is made here.
    ViewFrame& CollectViewForRender(const Camera& camera);
    bool CullsOnMainThread() const;
    // Initialize's first step: the six events, then the thread (each warned about when it fails).
    void StartCullThread();
    // The cull thread's queued traces (its slot of the trace service), served after each collect.
    void ServeQueuedTraces();
    // The passes that thin a collected frame.
    void BuildOccluders(ViewFrame& frame);
    void ApplyOcclusion(ViewFrame& frame);
    void ApplyDistanceCulling(ViewFrame& frame, bool doWorldModels, bool doNodes);
    // The room that holds the eye, or null outdoors.
    VisibleArea* FindCameraArea(const Vector3& eye);
    int32_t GetNumAreasEntered() const { return m_NumAreasEntered; }
    // The query stamps of a thread slot (TWorldStamps.cpp). Next* advance the slot's stamp; when
    // it would reach 0xFFFFFFFF, the slot's stamps of every room, portal and world model are
    // cleared and the stamp restarts at 1. A slot of 4 or more is reported and answers 0.
    uint32_t NextCollisionStamp(uint32_t threadSlot);
    uint32_t NextTraceStamp(uint32_t threadSlot);
    void ResetCollisionStamps(int32_t threadSlot);
    void ResetTraceStamps(int32_t threadSlot);

    // ---- Queries of the world's state ----
    uint32_t GetFlags() const { return m_Flags; }
    const char* GetWorldFileName() const { return m_WorldFileName.c_str(); }
    uint32_t GetBaseThreadId() const { return m_BaseThreadId; }
    float GetWorldTime() const { return m_WorldTime; }
    int32_t GetNumConsoleCommands() const { return m_NumConsoleCmds; }
    bool HasCullThread() const { return m_CullThread != nullptr; }
    bool HasPhysicsThread() const { return m_PhysicsThread != nullptr; }
    int32_t GetCollectViewFrame() const { return m_CollectViewFrame; }
    int32_t GetRenderViewFrame() const { return m_RenderViewFrame; }
    ViewFrame& GetViewFrame(int32_t i) { return m_ViewFrames[i]; }
    // Asks the cull thread for a collect of the render frame's buffer and waits for it.
    bool CollectAndWait(uint32_t timeoutMs);
    uint32_t GetNumCollects() const { return m_NumCollects; }
    int32_t GetNumVisAreas() const { return m_NumVisAreas; }
    int32_t GetNumPortals() const { return m_NumPortals; }
    int32_t GetNumLights() const { return m_NumLights; }
    int32_t GetNumBrushes() const { return m_NumBrushes; }
    int32_t GetNumProjectorLights() const { return m_NumProjectorLights; }
    int32_t GetNumWorldModels() const { return m_WorldModels.Size(); }
    int32_t GetNumLightmaps() const { return m_NumLightmaps; }
    int32_t GetNumEnvSamples() const { return m_NumEnvSamples; }
    int32_t GetNumOccluders() const { return m_NumOccluders; }
    QuadTree* GetQuadTree() const { return m_QuadTree; }
    LandScape* GetTerrain() const { return m_Terrain; }
    SkyDome* GetSkyBox() const { return m_SkyBox; }
    RenderTarget* GetRefractionTarget() const { return m_RefractionTarget; }
    RenderTarget* GetSimpleTarget() const { return m_SimpleTarget; }
    RenderTarget* GetPostSceneTarget() const { return m_PostSceneTarget; }
    uint32_t GetShaderHandle(int32_t i) const { return m_ShaderHandles[i]; }

    // ---- General ----
    BufString<32, 0> m_WorldFileName;
    uint32_t m_Flags = TWF_CONSTRUCTED | TWF_FIRST_FRAME;
    ConCommand* m_ConsoleCmds[MAX_CONSOLE_COMMANDS] = {};
    int32_t m_NumConsoleCmds = 0;
    Arena<65536> m_MemArena{true};
    float m_WorldTime = 0.0f;
    // Set by Initialize until Shutdown: the physics manager's memory is reset only when no other
    // initialised world holds blocks in it.
    bool m_HoldsPhysicsMemory = false;

    // ---- Handle tables ----
    TWorldHandles<VisibleArea, TWH_ROOM> m_RoomHandles;
    TWorldHandles<VisPortal, TWH_PORTAL> m_PortalHandles;
    TWorldHandles<TWorldLight, TWH_LIGHT> m_LightHandles;
    TWorldHandles<ProjectorLight, TWH_PROJECTOR> m_ProjectorHandles;
    TWorldHandles<void, TWH_FLARE> m_FlareHandles;
    TWorldHandles<IEffect, TWH_EFFECT> m_EffectHandles;
    TWorldHandles<TWorldModel, TWH_OBJECT> m_ObjectHandles;

    // ---- Threads and shared objects ----
    os::HANDLE m_CullThread = nullptr;
    os::HANDLE m_CullEvents[NUM_CULL_EVENTS] = {};
    PhysicsThread* m_PhysicsThread = nullptr;
    LandScape* m_Terrain = nullptr;
    RenderManager* m_ShadowManager = nullptr;
    RenderManager* m_RenderManager = nullptr;
    QuadTree* m_QuadTree = nullptr;
    SkyDome* m_SkyBox = nullptr;
    Vegetation* m_Vegetation = nullptr; // the plants of the world, when its properties name a map
    EllipsoidCollisionSolver m_EllipsoidSolver;
    TWorldTraceCollision m_Tracer[THREAD_NUM_SUPPORTED];

    // ---- Static geometry and models ----
    TWorldModel* m_Brushes = nullptr;
    int32_t m_NumBrushes = 0;
    Array<TWorldModel*> m_WorldModels{64};
    static constexpr int32_t kNumAnimControllers = 64;
    FixPool<TWorldAnimationController, kNumAnimControllers> m_AnimControllerPool;
    ListClassContainer m_AnimControllers;
    TWorldOccluder* m_Occluders = nullptr;
    int32_t m_NumOccluders = 0;
    OcclusionSystem m_Occlusion;
    Texture** m_Lightmaps = nullptr;
    int32_t m_NumLightmaps = 0;
    TWorldLightSwitch* m_LightSwitchHelpers = nullptr;
    int32_t m_NumLightSwitchHelpers = 0;
    ExplosionDefines* m_ExplosionDefines = nullptr;
    TWorldModel** m_ShadowReceiverBrushes = nullptr;
    Texture* m_TerrainLightmap = nullptr;
    float m_TerrainLightmapScale[2] = {9000.0f, 9000.0f};
    float m_TerrainLightmapProjection[4] = {0.00011100011f, -0.00011100011f, 0.5f, 0.5f};
    uint32_t m_TerrainAmbient = 0xFFFFFFFFu;

    // ---- Render state ----
    RenderTarget* m_PostSceneTarget = nullptr;
    TWorldFloat4* m_ShaderConstants = nullptr;
    TWorldFloat4* m_ShaderConstantsPtr = nullptr;
    ITexturePostProcess* m_BlurTexture = nullptr; // the render server's blur post-process
    VertexDeclaration* m_DeclPosNormTex = nullptr;
    VertexDeclaration* m_DeclPosColTex = nullptr;
    uint32_t m_ShaderHandles[NUM_SHADER_HANDLES];
    RenderTarget* m_RefractionTarget = nullptr;
    RenderTarget* m_SimpleTarget = nullptr;
    RenderTarget* m_DepthBuffer = nullptr;
    bool m_DepthBufferFailed = false; // m_DepthBuffer is a kept target that could not be made
    RenderTarget* m_BloomTargets[2] = {nullptr, nullptr};
    PixelShader* m_SimpleTexturePShader = nullptr;
    PixelShader* m_BloomPShader = nullptr;
    PixelShader* m_BloomColorPShader = nullptr;
    PixelShader* m_MotionBlurPixelShader = nullptr;
    PixelShader* m_LuminancePShader = nullptr;
    ParticleRender* m_ParticlesRender = nullptr;
    RenderTarget* m_ShadowTarget = nullptr;
    RenderTarget* m_MotionBlurTarget = nullptr;
    int32_t m_MotionBlurFrame = -1;
    float m_MotionBlurBlend = 0.0f;
    TWorldFloat4 m_HumanSkinAmbient{0.2f, 0.2f, 0.2f, 0.0f};

    // ---- Culling ----
    PlanesStack m_PlanesStack;
    uint32_t m_QTreeFrame = 0;
    uint32_t m_LightFrame = 0;
    int32_t m_CameraAreaGroup = -1;
    Box3 m_EyeBox{};
    bool m_ClipPortals = false;
    VisPortal* m_ClipPortalList[32] = {};
    int32_t m_NumClipPortals = 0;
    TWorldPlane m_ClipPortalPlanes[48];
    TWorldPlane m_EntryPortalPlanes[48];
    int32_t m_PlaneCount = 0;
    TWorldModel* m_ListedModels[MAX_LISTED_MODELS] = {};
    int32_t m_NumListedModels = 0;
    ViewFrame m_ViewFrames[2];
    int32_t m_RenderViewFrame = 0;
    int32_t m_CollectViewFrame = 1;
    CriticalSection m_CullLock;
    uint32_t m_CollisionStamps[THREAD_NUM_SUPPORTED] = {1, 1, 1, 1};
    uint32_t m_TraceStamps[THREAD_NUM_SUPPORTED] = {1, 1, 1, 1};
    uint8_t m_CullOutside = 1;
    uint8_t m_CullOption = 0;
    uint32_t m_PlacementStamp = 1;
    BufArray<SynchroChangeTransform, 8> m_SynchroChangeTransforms;
    volatile int32_t m_SynchroLock = 0;
    int32_t m_NumNearObjects = 0;
    uint32_t m_NumCollects = 0;
    // The cull thread's: a collect asked for and not yet waited for; the rooms the last walk entered.
    bool m_CullOutstanding = false;
    int32_t m_NumAreasEntered = 0;

    // ---- Physics ----
    float m_RagdollTime = 0.0f, m_RagdollSimTime = 0.0f, m_MainTime = 0.0f, m_MainSimTime = 0.0f;
    // The runaway bodies warned about, by owner, and the simulated time of each one's last
    // runaway contact.
    struct Runaway
    {
        const void* owner;
        float last;
    };
    std::vector<Runaway> m_Runaways;
    const void* m_SurfaceTable = nullptr;
    uint32_t m_NumSurfaces = 0;
    physics::World* m_WorldODE = nullptr;
    physics::World* m_WorldODE_Ragdoll = nullptr;
    physics::World* m_WorldODE_Vehicle = nullptr;
    uint32_t m_DefaultMask = 0;
    float m_PhysicsFrameTime = 0.0f;
    float m_PhysicsStepTime = 0.0f; // no pass simulated yet: any value not above 0 reads so
    float m_PhysicsPrevFrameTime = -1.0f;
    float m_PhysicsBusyTime = 0.0f;
    int32_t m_PhysicsBusyCount = 0;
    float m_ClothTime = 0.0f, m_ClothSimTime = 0.0f;
    PhysicsExInfo m_PhysicsExInfo[MAX_PHYSICSEX_INFO];
    int32_t m_NumPhysicsExInfo = 0;
    BufArray<NodeCommand, 512> m_NodeCommands;
    TWorldControllerLists m_ControllerLists;
    PhysicsWaterZone* m_PhysicsWaterZone = nullptr;
    int32_t m_NumPhysicsWaterZones = 0;
    CriticalSection m_ExplosionLock;
    CriticalSection m_WorldLock;
    CriticalSection m_TraceLock;
    uint32_t m_BaseThreadId = 0;
    Array<AnimationTrack*> m_PhysicsAnimationTracks{32};

    // ---- Physics thread state (TWorldPhysicsThread*.cpp) ----
    struct NodePhysicsInit
    {
        int32_t Kind = 0; // 0 explosion: centre, force, radius; 1 impulse: point, impulse
        float Values[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    };
    static constexpr int32_t MAX_NODE_PHYSICS_INIT = 64;
    NodePhysicsInit m_NodePhysicsInit[MAX_NODE_PHYSICS_INIT];
    int32_t m_NumNodePhysicsInit = 0;
    INode* m_FramePhysicsHead = nullptr;
    INode* m_FramePhysicsTail = nullptr;
    volatile int32_t m_FramePhysicsLock = 0;
    int32_t m_NumActiveBodies = 0;
    int32_t m_NumActiveRagdolls = 0;
    int32_t m_NumActiveVehicles = 0;
    int32_t m_NumActiveCloths = 0;
    uint32_t m_PhysicsFrame = 0;
    Array<TWorldModel*> m_LoadActivation{16};
    Array<TWorldModel*> m_CameraActivation{16};
    Array<TWorldModel*> m_VisibleActivation{16};
    PhysicsCollisionInfo m_CollisionInfo[MAX_COLLISION_INFO];
    int32_t m_NumScriptColliders = 0;
    int32_t m_NumCollisionInfo = 0;

    // ---- Rooms, lights and effects ----
    VisibleArea* m_VisAreas = nullptr;
    int32_t m_NumVisAreas = 0;
    Array<TWorldAreaProxy> m_VisAreaProxy{64};
    uint8_t* m_PotentialVisibleSet = nullptr;
    RoomProperty* m_RoomProperties = nullptr;
    VisAreaCustomParam* m_VisAreaCustomParams = nullptr;
    uint16_t m_NumRoomProperties = 0;
    uint16_t m_NumVisAreaCustomParams = 0;
    VisPortal* m_Portals = nullptr;
    int32_t m_NumPortals = 0;
    ListStructContainer m_WaterSectors;
    WaterSector** m_VisibleWaterSectors = nullptr;
    int32_t m_NumVisibleWaterSectors = 0;
    Array<Box3> m_WorldBoxes{4};
    TWorldLight* m_Lights = nullptr;
    int32_t m_NumLights = 0;
    LightBlinkEffect* m_LightBlinkEffects = nullptr;
    int32_t m_NumLightBlinkEffects = 0;
    TWorldLight::BlinkEffect* m_BlinkRecords = nullptr;
    int32_t m_NumBlinkRecords = 0;
    LightLinkListener* m_LightLinks = nullptr;
    int32_t m_NumLightLinks = 0;
    TWorldLight* m_BlinkingLights[MAX_BLINKING_LIGHTS] = {};
    int32_t m_NumBlinkingLights = 0;
    EnvSample* m_EnvSamples = nullptr;
    int32_t m_NumEnvSamples = 0;
    TWorldLight m_Sun;
    IEffect** m_EffectsWorld = nullptr;
    int32_t m_NumEffectsWorld = 0;
    ProjectorLight* m_ProjectorLights = nullptr;
    int32_t m_NumProjectorLights = 0;
    ListClassContainer m_ProjectorList;
    ItemRingArray<EffectData> m_EffectDataPool{512};
    ListStructContainer m_GlobalEffects;
    ListStructContainer m_OwnedEffects;
    ItemDynamicArray<FlareData> m_FlarePool{256};
    ListClassContainer m_FlareEmitters;

    // ---- Body collision and explosions ----
    TWorldCollisionBuffers m_CollisionBuffers;
    // The world triangles handed to the cloths this pass, and the cloths prepared.
    ClothTriangle m_ClothTriangles[MAX_CLOTH_NEAR_TRIANGLES];
    int32_t m_NumClothTriangles = 0;
    int32_t m_NumPreparedCloths = 0;
    INode* m_ExplodedNodes[MAX_EXPLODED_NODES] = {};
    int32_t m_NumExplodedNodes = 0;
    ExplosionInfo m_ExplosionInfo[MAX_EXPLOSION_INFO];
    int32_t m_NumExplosionInfo = 0;
    Array<TWorldModel*> m_DynamicBrushes{16};

    // ---- Properties (fog, sun, lighting) ----
    uint32_t m_FogColor = 0xFFFFFFFFu;
    float m_FogStart = 0.875f, m_FogEnd = 0.95f, m_FogFactor = 1.0f;
    Vector3 m_SunDirection{0.0f, -1.0f, 0.0f};
    float m_SunColorModulation = 0.7f;
    uint8_t m_Outdoor = 1;
    float m_SunShadowWeight = 0.5f;
    Vector3 m_LuminanceWeights{0.299f, 0.587f, 0.114f};
    TWorldFloat4 m_SSAOParams{0.0f, 0.4f, 1.2f, 0.0f};
    // The sun and the rest of the world properties.
    uint8_t m_HasSun = 0;
    Vector3 m_SunLightVector{0.0f, 1.0f, 0.0f}; // the negated sun direction
    float m_SunShadow = 0.0f;
    uint32_t m_SunAmbientPacked = 0;
    Vector3 m_SunAmbient{0.0f, 0.0f, 0.0f};
    TWorldFloat4 m_SunDiffuseCopy{0.0f, 0.0f, 0.0f, 0.0f};
    TWorldFloat4 m_SunSpecularCopy{0.0f, 0.0f, 0.0f, 0.0f};
    TWorldFloat4 m_ColorModColor[2] = {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    TWorldFloat4 m_FogColorFloats{1.0f, 1.0f, 1.0f, 0.0f};
    float m_ShadowCamBias = 500.0f, m_ShadowLitBias = 100.0f;
    float m_RenderValues[2] = {0.0f, 0.0f};
    float m_TableFactor = 0.0f;
    Texture* m_ColorTable = nullptr;
    // World parameters by number (1..20), as far as the world keeps them now.
    TWorldFloat4 m_Params[21];

    // ---- Scene geometry passes (TWorldRenderScene*.cpp): the visible brushes and model nodes
    // queued into the main render manager with their lights, ambient, level of detail and
    // sun-shadow receivers; the decal managers of what is queued are collected on the way ----
    struct SkinnedDistance
    {
        bool Known = false;
        float Squared = 0.0f;
    };
    // The frame's lists emptied and the sun's two light lists refreshed (BeginRenderFrame).
    void BeginScenePasses();
    void CollectBrushLights(TWorldModel* brush);
    void CollectNodeLights(NodeData* data, const Box3& box, bool sun);
    // The block's first three words and the render manager's current light list, from the
    // object's list: none, the sun alone, one light's own vectors, or arrays of the frame's
    // constant buffer (LIGHTSETUP_* flags).
    void SetupLightConstants(TWorldLightList* lights, TWorldLightList* sunList, TWorldLightBlock* block,
                             int32_t flags);
    // The lights' view-test stamps, cleared when the frame stamp wraps (ResetRenderStamps).
    void ResetSceneStamps();
    // The light colour at a point for a node's ambient: its room's ambient (or the sun's) and the
    // enabled lights reaching it, fading to their radius, each channel 0..255; false (white)
    // when no room holds the point and no light reaches it.
    bool GetLightColorAt(const Vector3& point, uint8_t& red, uint8_t& green, uint8_t& blue);
    void RefreshRenderLight(TWorldLight& light);
    void RefreshSunLists();
    int32_t QuerySceneLights(const Box3& box, TWorldLight** out);
    bool IsLightInView(TWorldLight& light, Camera& camera);
    void ApplySceneAmbient(const VisibleArea* area, uint32_t& currentKey);
    const ShaderVector* TakeReceiverFade(const Vector3& centre, const TWorldFloat4& range);
    // A receiver candidate with room in the constants gets its fade vector and the receiver bit;
    // the technique it is drawn with.
    uint8_t ApplyReceiver(TWorldLightBlock& block, const Vector3& centre, const TWorldFloat4* range,
                          bool candidate, const Matrix4& world);
    static ModelRenderParams ToRenderParams(const TWorldLightBlock& block);
    void QueueNodeModel(VmfNode& node, const TWorldLightBlock& block, uint8_t technique, int32_t lod,
                        int32_t depth);
    // A node's decal managers into the frame's lists; false once the static list is full.
    bool CollectNodeDecals(VmfNode& node, SkinnedDistance* distance);
    void UpdateNodeAmbientSample(VmfNode& node, TWorldNodeRender& render, const VisibleArea* area,
                                 float timeStep);
    const TWorldSceneLists& GetSceneLists() const { return m_SceneLists; }

    // ---- Decal pass (TWorldRenderDecals*.cpp): the frame's skinned and static decal managers
    // through one shared dynamic vertex and index buffer ----
    void RenderStaticDecalManager(RenderServer* rs, float time, DecalManager* manager);
    void RenderSkinnedDecals(float time, Camera* camera, const Matrix4* projection);
    void CollectSkinnedDecalManager(DecalManager* manager, bool* distanceKnown, float* distanceSquared,
                                    VmfNode* node, float time, const Vector3* cameraPosition,
                                    float lodFactor);
    // The decal's alpha after this frame's fade; -1 when a fade-out is over.
    int32_t FadeStaticDecal(DecalStd& decal, float time);
    bool DrawStaticDecalBatch(RenderServer* rs, DecalStd* first, DecalStd* end, int32_t numVertices,
                              int32_t numFaces);
    bool MakeDecalBuffers();
    void ReleaseDecalBuffers();
    int32_t GetNumDecalDraws() const { return m_NumDecalDraws; }

    VertexBubble* m_DecalVertices = nullptr;
    IndexBubble* m_DecalIndices = nullptr;
    bool m_DecalBuffersWarned[2] = {false, false};
    int32_t m_NumDecalDraws = 0;
    TWorldSceneLists m_SceneLists;
    TWorldLightList m_BrushSunList;
    TWorldLightList m_EntitySunList;
    const Matrix4* m_ReceiverMatrix = nullptr; // the last receiver's world matrix
    float m_DrawTime = 0.0f;

private:
    void CreateCullEvents();
    void StopCullThread();
    void SuspendCullThread();
    void ResumeCullThread();
    void AskCollect(bool wait);
    int32_t OcclusionGroupOf(const TWorldModel& model) const;
    bool DropWorldModelByDistance(ViewFrame& frame, TWorldModel& model, float lodFactor);
    void DropCulledShadowVolumes(ViewFrame& frame, bool testOcclusion);
    void CullNodes(ViewFrame& frame, bool testOcclusion);
    void TakeRenderResources();
    void TakeShaderHandles();
    void ReleaseRenderReferences();
    void FreeLoadedData();

    std::unique_ptr<TWorldDecals> m_DecalState;

    // ---- The ocean ----
public:
    // The world's open water: its "Ocean" properties, the water shaders' block and the waves
    // everything that floats evaluates at the world's time.
    OceanParams& GetOcean() { return m_Ocean; }
    const OceanParams& GetOcean() const { return m_Ocean; }

private:
    OceanParams m_Ocean;

    // ---- Effects, sky and flares (TWorldRenderSky.cpp): UpdateEffects, RenderSky and
    // RenderFlares with the frame's steps above; the flares' glows are drawn with the frame's
    // particle fog (m_LastParticleFog) ----
public:
    static constexpr int32_t MAX_FLARE_QUERIES = 48; // new flare ray queries per frame
    static constexpr int32_t MAX_FLARE_PARTICLES = VIEW_FRAME_CHANNEL_SIZE;
    int32_t GetNumFlareQueriesStarted() const { return m_FlareQueriesStarted; }
    // Level effects (flag 0x400) count as invisible while set.
    uint8_t m_HideLevelEffects = 0;

private:
    bool IsEffectVisible(IEffect& effect, Camera& camera) const;
    void RetireEffect(IEffect* effect);
    Particle* TakeFlareParticle();
    void QueueFlareGlow(FlareData& flare);
    void DrawFlareGlows(Camera& camera, bool depthTest);
    std::unique_ptr<Particle[]> m_FlareParticles;

    // ---- Breaking glass (TWorldGlass.cpp) ----
public:
    // A pane of the model's mesh broken into shards split levels times (below 8), in the given
    // RGB and the alpha of the mesh's first material, added to the world in the mode. Null
    // without a usable model, mesh, texture or triangles.
    IEffect* CreateGlassEffect(VmfModelContext& model, int32_t meshIndex, int32_t levels, uint32_t colour,
                               uint32_t mode);

private:
    int32_t m_NumFlareParticles = 0;
    uint32_t m_FlarePassStamp = 0;
    int32_t m_FlareQueriesStarted = 0;
};

// The debug output that lists the live worlds ("r_drawworld").
TDebugOutput<TerrainWorld>* GetTerrainWorldDebugOutput();

} // namespace Vesk
