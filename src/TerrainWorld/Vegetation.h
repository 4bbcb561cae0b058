// The vegetation of one terrain world: the plant types of its vegetation map (each a near and a
// far batched model), every placed instance, a uniform grid of leaves over the world with the
// instances sorted into them, a quad tree of nodes over the leaves for culling, shadow records
// that stretch a tree's box along the sun down to the ground, and the cull's result slots (one
// per visibility buffer of the world). The render walks the cull's lists into instanced batches
// filed in two pipes; grass is drawn last, back to front.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/FrameArray.h"
#include "Core/Rand.h"
#include "Core/RefClass.h"
#include "Math/Vector4.h"
#include "TerrainWorld/TWorldCollisionRecords.h"

class IFileStream;

namespace Vesk
{

class BatchedVmf;
class Camera;
struct CollisionGeomMesh;
class Material;
class QuadTree;
class QuadTreeMesh;
class RenderableBuffer;
class RenderManager;
class RenderServer;
class Texture;
struct TWorldPlane;
namespace Shader
{
class Effect;
class RenderState;
} // namespace Shader

// A convex volume: planes (inside where normal·p + distance >= 0) and their count.
struct VegetationVolume
{
    const TWorldPlane* Planes = nullptr;
    int32_t NumPlanes = 0;
};

// Occlusion answers the cull asks; null answers "visible".
class IVegetationOcclusion
{
public:
    virtual bool IsBoxOccluded(const Box3& box) = 0;
    virtual bool IsSphereOccluded(const Vector3& centre, float radius, const Box3& box) = 0;
    virtual ~IVegetationOcclusion() = default;
};

class Vegetation : public RefClass
{
public:
    static constexpr int32_t MAX_RENDER_OBJECTS = 64;
    static constexpr int32_t MAX_MAP_OBJECTS = MAX_RENDER_OBJECTS - 1;
    static constexpr int32_t WALK_STACK_SIZE = 256;
    static constexpr int32_t MAX_ALPHA_RENDER_INSTANCES = 3072;
    static constexpr int32_t THREAD_NUM_SUPPORTED = 4;
    static constexpr int32_t MAX_PIPE = 512;
    static constexpr int32_t MAX_GROUPS = 3;
    static constexpr int32_t MAX_ALPHA_BATCH = 20;
    static constexpr int32_t WIND_TABLE_SIZE = 1024;
    static constexpr int32_t NUM_WIND_VECTORS = 16;
    static constexpr uint32_t PLANTS_EFFECT_KEY = 0x10000;
    static constexpr uint16_t CONSUMED = 0xFFFF;
    static constexpr int32_t INSTANCE_RECORD_BYTES = 55;

    // Object flags.
    enum : uint32_t
    {
        FLAG_SHADOWS = 0x1,
        FLAG_CLEARED_ON_READ = 0x8,
        FLAG_COLLIDABLE = 0x10,
        FLAG_GRASS = 0x100,
        FLAG_FULL_MASK_ONLY = 0x200,
        FLAG_TWO_SIDED_ONCE = 0x400,
        FLAG_OBJECT_CONSTANT = 0x800,
        FLAG_VIEW_DISTANCE = 0x1000000,
        FLAG_LOD_SWITCH = 0x2000000,
    };

    struct Object;

    struct BatchGroup
    {
        RenderableBuffer* Buffer = nullptr;
        int32_t AlphaRef = -1; // -1: the material has no blend mode
        Material* Material_ = nullptr;
        int32_t NumPrimitives = 0; // per instance
        int32_t NumVertices = 0;   // per instance; -1 the buffer's own count
        Shader::Effect* Effect = nullptr;
        Shader::RenderState* NormalState = nullptr;
        Shader::RenderState* ReceiveState = nullptr;
        Shader::RenderState* ShadowState = nullptr;
        Object* Object_ = nullptr;
    };

    struct Lod
    {
        BatchedVmf* BModel = nullptr; // one reference held
        int32_t NumGroups = 0;
        BatchGroup Groups[MAX_GROUPS];
        int32_t Copies = 0;  // instances per batch (the batched model's copies)
        Box3 ModelBox{};     // the model's bounding box
        bool HasBox = false; // ModelBox was taken from a model
    };

    struct Object
    {
        uint32_t Flags = 0;
        int32_t NumInstances = 0;
        CollisionGeomMesh* Collision = nullptr;
        CollisionGeomMesh* RayCollision = nullptr;
        uint8_t* RayFaceEnabled = nullptr;
        Lod Lods[2];
        float ViewDistance = 0.0f, ViewDistanceSq = 0.0f;
        float LodDistance = 0.0f, LodDistanceSq = 0.0f, LodBlendStartSq = 0.0f;
        float BendScale = 0.0f, BendParam = 0.0f;
        const float* FadeParams = nullptr;
        float Lod0FadeParams[4] = {};
        float Lod1FadeParams[4] = {};
        float DistanceFadeParams[4] = {};
        float Color[3] = {};
        uint32_t ColorKey = 0;
        float ObjectConstant[4] = {};
        int32_t ObjectConstantKey = -1;
        bool HasLod0() const { return Lods[0].NumGroups > 0; }
    };

    struct ShadowInstance;

    struct Instance
    {
        uint16_t ObjectID = 0;
        uint8_t WindIndex = 0;
        uint8_t Lod = 0;
        // Non-grass: its shadow record or null. Grass: 1 enabled, 0 not (SetGrassDetail). While
        // loading it carries the lift read from the map.
        ShadowInstance* Shadow = nullptr;
        uintptr_t GrassEnabled() const { return reinterpret_cast<uintptr_t>(Shadow); }
        Box3 Box{};
        Matrix4 World;
        uint16_t FrameMark = 0;
        uint16_t ThreadMarks[THREAD_NUM_SUPPORTED] = {};
        float Lift = 0.0f;     // the map's lift, until Initialize builds the shadow records
        int32_t Collider = -1; // its entry in m_Colliders; -1 when nothing collides with it
        float Variation() const { return World.m[0][3]; }
        Vector3 Centre() const { return Vector3(World.m[1][3], World.m[2][3], World.m[3][3]); }
    };

    struct ShadowInstance
    {
        Box3 Box{};
        Matrix4 InverseWorld;
        Instance* Instance_ = nullptr;
        float SortKey = 0.0f;
        uint16_t FrameMark = 0;
    };

    struct Leaf
    {
        Box3 Box{};
        // The quad-tree cell's stamp of cells in view; null when the leaf's plants reach out of the
        // tree's heights (AttachToQuadTree).
        const uint32_t* CellStamp = nullptr;
        Vector3 Center{};
        float Radius = 0.0f, RadiusSq = 0.0f;
        uint16_t FrameMark = 0;
        uint16_t Partial = 0;
        Instance** Instances = nullptr;
        uint16_t NumInstances = 0;
        Instance** Collidables = nullptr;
        uint16_t NumCollidables = 0;
        Instance** GrassInstances = nullptr;
        uint16_t NumGrass = 0;
        uint16_t NumShadows = 0;
        ShadowInstance** ShadowInstances = nullptr;
    };

    struct Node
    {
        Node* Parent = nullptr;
        void* Children[4] = {};
        uint16_t Mark = 0xFFFF;
        uint16_t LeafLevel = 0;
        Box3 Box{};
    };

    struct RenderObject
    {
        RenderObject* Next = nullptr;
        Object* Object_ = nullptr;
        uint16_t* Lod0Indices = nullptr;
        float* Lod0Keys = nullptr;
        Instance** Lod0Instances = nullptr;
        uint16_t* Lod1Indices = nullptr;
        float* Lod1Keys = nullptr;
        Instance** Lod1Instances = nullptr;
        Instance** FadeInstances = nullptr;
        int32_t NumLod0 = 0, NumLod1 = 0, NumFade = 0;
        ShadowInstance** ShadowCasters = nullptr;
        int32_t NumShadowCasters = 0;
        RenderObject* NextShadow = nullptr;
        bool Listed = false;       // entered in this cull's render-object list
        bool ShadowListed = false; // entered in this cull's shadow-object list
    };

    struct CullFrame
    {
        RenderObject* RenderObjects = nullptr;
        RenderObject* ShadowObjects = nullptr;
        int32_t NumAlphaInstances = 0;
        Instance** AlphaInstances = nullptr;
        float* AlphaKeys = nullptr;
        uint16_t* AlphaIndices = nullptr;
        RenderObject* RenderObjectArray = nullptr;
    };

    struct Bucket
    {
        const float* Matrices = nullptr;
        const float* Params = nullptr;
        int32_t NumInstances = 0;
        int32_t NumPrimitives = 0;
        int32_t NumVertices = 0;
        const BatchGroup* Group = nullptr;
        Bucket* Next = nullptr;
    };

    struct BucketList
    {
        Bucket* First = nullptr;
        Bucket* Last = nullptr;
        const float* FadeParams = nullptr;
        const BatchGroup* Group = nullptr;
    };

    Vegetation();
    ~Vegetation() override;
    void AddRef() { ++m_nRefCount; }

    // ---- Loading (VegetationMap.cpp) ----
    void SetTerrainParams(Texture* texture, const float* params);
    bool OpenMap(const char* path);
    bool Load(IFileStream* stream);
    // Copies per batch of an object's LOD (kind 0 near, 1 far) for the object's own batch size.
    static int32_t BatchCopies(int32_t kind, int32_t batchSize);

    // ---- Grid, nodes and slots (VegetationGrid.cpp) ----
    bool Initialize(float areaWidth, float areaLength, int32_t subdiv, QuadTreeMesh* terrainMesh,
                    const Vector3* shadowDirection, int32_t numSlots);
    void BindThreadFrame(int32_t slot, CullFrame& frame);
    bool AttachToQuadTree(QuadTree* tree);
    void ResetMarks();
    void ResetThreadMarks(int32_t thread);
    void SetGrassDetail(int32_t n);
    void SetGrassDistance(float d);
    void ClearAll();
    // Leaf column of an x (row of a z); a floor for positions down to -100000.
    int32_t LeafColumn(float x) const;
    int32_t LeafRow(float z) const;

    // ---- Cull and box query (VegetationCull.cpp) ----
    void Cull(Camera& camera, uint32_t cullStamp, IVegetationOcclusion* occlusion,
              const VegetationVolume* splitVolumes, int32_t numSplits, bool collectObjects, bool collectGrass,
              bool restrict, CullFrame& frame);
    int32_t CollectInstancesInBox(const Box3& box, Instance** out, int32_t max);
    // The same query as the physics collections keep it: the collision records of the instances
    // found (their mesh through the instance's transform and its inverse).
    int32_t CollectCollidersInBox(const Box3& box, VegetationCollisionInstance** out, int32_t max);
    // The traces' gathering: the collidable instances that carry a ray mesh and whose box the
    // segment from start to end overlaps (touching counts), each once, up to max, on the marks of
    // the caller's thread slot.
    int32_t CollectRayInstancesOnSegment(const Vector3& start, const Vector3& end, int32_t slot,
                                         Instance** out, int32_t max);

    // What a body meets of a collidable instance: its object's mesh through the instance's
    // matrix (the fourth column restored to 0, 0, 0, 1) and that matrix's inverse.
    struct Collider
    {
        Matrix4 Transform;
        Matrix4 Inverse;
        CollisionObject Object{};
        VegetationCollisionInstance Record;
    };
    // Built by Initialize, one per collidable instance; never resized afterwards.
    std::vector<Collider> m_Colliders;
    void BuildColliders();
    // What a ray meets of an instance: its object's ray mesh through the instance's collider
    // transform and inverse; null when the instance stops no ray.
    const Collider* RayColliderOf(const Instance& inst) const;
    CollisionGeomMesh* RayMeshOf(const Instance& inst) const { return m_Objects[inst.ObjectID].RayCollision; }

    // ---- Batches (VegetationBatches.cpp) ----
    void BuildBatches();
    void BuildSplitBatches(const TWorldPlane* splitFrustum);
    // The shadow casters of the frame for one cascade split; true when something was filed.
    bool BuildShadowBatches(const TWorldPlane* splitFrustum, const TWorldPlane* lightFrustum,
                            const Matrix4& lightView, const Matrix4& lightViewProjection);
    void BeginFrameScratch();
    // Hands the frame's cull results to the render (the world renderer's step 14).
    void SetFrame(const CullFrame& frame);

    // ---- Wind and grass (VegetationWind.cpp) ----
    void UpdateWind(float dt);
    void InitWindTable();
    // The frame's alpha instances in drawing order (farthest first), cut into batches of one
    // object and LOD and at most 20 instances; each batch's first position and count.
    struct AlphaBatch
    {
        int32_t First = 0;
        int32_t Count = 0;
    };
    int32_t BuildAlphaBatches(std::vector<AlphaBatch>& out);

    // ---- Drawing (TWorldRenderVegetation.cpp) ----
    void Render(Camera* camera, RenderServer* rs, RenderManager* rm, const Matrix4* viewProjection,
                const TWorldPlane* splitFrustum, bool receiveShadows, bool splitWalk, int32_t specialState);
    void RenderPipes(bool receiveShadows, int32_t specialState);
    void RenderSpecialState(int32_t specialState, bool twoSided, Camera* camera, RenderManager* rm,
                            const Matrix4* viewProjection);
    bool RenderShadows(const TWorldPlane* splitFrustum, const TWorldPlane* lightFrustum,
                       const Matrix4& lightView, const Matrix4& lightViewProjection);
    void RenderAlphaInstances(RenderServer* rs, RenderManager* rm);

    // ---- Members ----
    QuadTree* m_QuadTree = nullptr;
    FrameArray<BucketList> m_BucketLists{256};
    FrameArray<Bucket> m_Buckets{1024};
    FrameArray<float> m_InstanceData{4096};
    // Runs of floats too long for one block of m_InstanceData, each a block of its own until the
    // next frame.
    std::vector<std::vector<float>> m_LargeInstanceData;

    float m_NoFadeParams[4] = {0, 0, 0, 0};
    float m_GrassDistance = 300.0f;
    float m_GrassCullDistanceSq = 90000.0f;
    float m_GrassFadeParams[4] = {70225.0f, 90000.0f, 1.0f / 19775.0f, 0.0f};
    int32_t m_GrassCellsX = 0, m_GrassCellsZ = 0;
    Texture* m_TerrainTexture = nullptr;
    const float* m_TerrainParams = nullptr;

    Object* m_Objects = nullptr;
    int32_t m_NumObjects = 0;
    Instance* m_Instances = nullptr;
    int32_t m_NumInstances = 0;
    ShadowInstance* m_ShadowInstances = nullptr;
    int32_t m_NumShadowInstances = 0;
    Leaf* m_Leafs = nullptr;
    float m_InvCellWidth = 0.0f, m_InvCellLength = 0.0f;
    int32_t m_SizeofGrid = 0, m_HalfGrid = 0;
    Node* m_RootNode = nullptr;
    Node* m_Nodes = nullptr;
    int32_t m_NumNodes = 0;
    int32_t m_MaxAlphaInstances = 0;
    int32_t m_NumSlots = 0;

    Instance** m_ThreadInstances = nullptr;
    float* m_ThreadKeys = nullptr;
    uint16_t* m_ThreadIndices = nullptr;
    ShadowInstance** m_ThreadShadowCasters = nullptr;
    RenderObject* m_ThreadRenderObjects = nullptr;
    Instance** m_ThreadAlphaInstances = nullptr;
    float* m_ThreadAlphaKeys = nullptr;
    uint16_t* m_ThreadAlphaIndices = nullptr;

    std::vector<ShadowInstance*> m_ShadowWork;
    int32_t m_ShadowWorkCapacity = 256;
    int32_t m_GrassDetail = 1;
    uint16_t* m_SplitIndices = nullptr;
    int32_t m_SplitCapacity = 0;
    uint16_t m_FrameStamp = 1;
    uint16_t m_ThreadStamps[THREAD_NUM_SUPPORTED] = {1, 1, 1, 1};
    Instance** m_LeafInstancesPointer = nullptr;

    // Pipes of the last walk.
    BucketList* m_NormalPipe[MAX_PIPE] = {};
    int32_t m_NumNormalPipe = 0;
    BucketList* m_AlphaTestPipe[MAX_PIPE] = {};
    int32_t m_NumAlphaTestPipe = 0;

    // The frame being drawn.
    RenderObject* m_RenderObjects = nullptr;
    RenderObject* m_ShadowObjects = nullptr;
    Instance** m_AlphaInstances = nullptr;
    float* m_AlphaKeys = nullptr;
    uint16_t* m_AlphaIndices = nullptr;
    int32_t m_RenderNumAlphaInstances = 0;

    // Frame constants of the main-view draws.
    Camera* m_Camera = nullptr;
    const Matrix4* m_View = nullptr;
    const Matrix4* m_Projection = nullptr;
    const Matrix4* m_ViewProjection = nullptr;
    Matrix4 m_InverseView;
    Matrix4 m_ViewProjectionProduct;
    const float* m_FogParameters = nullptr;
    const float* m_FogColor = nullptr;
    float m_AmbientColor[4] = {};
    const Matrix4* m_ShadowMatrix = nullptr;
    RenderServer* m_RenderServer = nullptr;

    // Wind.
    float m_WindTable[WIND_TABLE_SIZE] = {};
    uint8_t m_WindTableReady = 0;
    Vector3 m_WindVectors[NUM_WIND_VECTORS];
    uint8_t m_WindVectorsReady = 0;
    float m_WindTime = 0.0f;
    // The plants' own random numbers (wind indices, wind table), seeded when a map is read, so
    // that a level's plants sway alike whichever thread loads or draws them first.
    RandSequence m_Rand;
    float m_AlphaMatrices[MAX_ALPHA_BATCH * 12] = {};

    // The file the map was read from (a kept vegetation serves the next level of the same map).
    std::string m_MapName;

    // Statistics of the last walks, for the overlay and the tests.
    int32_t m_LastBatchCount = 0;
    int32_t m_DrawCalls = 0;

private:
    void LoadObject(Object& object, IFileStream* stream, bool& ok);
    void LoadLod(Lod& lod, int32_t kind, const char* modelName, int32_t batchSize, uint32_t flags,
                 Object& object);
    void CreateRayFaceEnabled(Object& object);
    Shader::RenderState* ChooseState(const BatchGroup& g, bool receiveShadows, int32_t specialState,
                                     int32_t blendState) const;
    void DrawPipe(RenderServer* rs, BucketList** pipe, int32_t count, bool receiveShadows,
                  int32_t specialState, int32_t blendState, bool twoPass);
    void BuildLeafs(float w, float l, int32_t n);
    void AttachInstancesLeafs();
    void BuildShadowInstances(QuadTreeMesh* terrainMesh, const Vector3& d);
    bool AllocateNodes(int32_t n);
    float* NewFloats(uint32_t n);
    void WalkObject(RenderObject& r, bool split, const TWorldPlane* splitFrustum);
    void AddBatches(const Lod& lod, const float* fade, const Instance* const* seq, int32_t n,
                    BucketList** filed, bool toAlpha);
    void AddBatchesFromData(const Lod& lod, const float* fade, const float* matrices, const float* params,
                            int32_t n, bool toAlpha);
    void FilePipe(BucketList* list, bool toAlpha);
    // One list per group of the level of detail, empty, with the fade parameters the batches draw with.
    BucketList* NewBatchLists(const Lod& lod, const float* fade);
    // A batch of count instances: a bucket for each group, appended to its list.
    void AppendBatch(BucketList* lists, const Lod& lod, const float* matrices, const float* params,
                     int32_t count);
    // Files every list that got a bucket into the normal or alpha-tested pipe.
    void FileBatchLists(BucketList* lists, const Lod& lod, bool toAlpha);
    void WriteInstance(const Instance& inst, float* matrices, float* params) const;
    bool TestLeafVisible(Leaf& leaf, Camera& camera, IVegetationOcclusion* occlusion,
                         const VegetationVolume* splitVolumes, int32_t numSplits);
};

// Sorts count indices ascending (descending) by the key each selects: a three-way partitioning
// quicksort with insertion sort on small ranges.
void SortIndicesByKey(const float* keys, uint16_t* indices, int32_t count);
void SortIndicesByKeyDescending(const float* keys, uint16_t* indices, int32_t count);

} // namespace Vesk
