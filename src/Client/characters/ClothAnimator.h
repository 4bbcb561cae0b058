// Cloth of a character's clothes (coat tails, skirts, ties): a cloth definition read from a template
// or wear-form block, the animator that steps one character's cloth (colliders that follow the
// character's bones, gravity and the wind of its own motion, a correction pass, cloth-bone
// matrices), and the level's system that steps every registered animator on a worker thread once a
// frame, after the characters were updated.
//
// Threads: the main thread sets up, synchronises (SyncFromActor), moves and saves an animator; the
// worker only calls Simulate. The three spin words guard the node matrix, the colliders and the
// bone matrices; the critical section is held for a whole step and for MoveBy.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "Client/app/LevelCloth.h"
#include "Client/characters/BaseActor.h"
#include "Client/objects/ClothDefinition.h"
#include "Collision/Collision.h"
#include "Core/BaseThread.h"
#include "Core/BufString.h"
#include "Core/CriticalSection.h"
#include "Core/ListClass.h"
#include "Math/Vector4.h"
#include "TerrainWorld/BoneClothTransformer.h"
#include "TerrainWorld/NodeClothController.h"

namespace Vesk
{
class ISave;
class ILoad;
class INode;
class IPhysicsManager;
class SkeletonContext;
class VScriptBlock;
class RenderServer;
class DebugOutputDevice;
template <class T> class TDebugOutput;
} // namespace Vesk

namespace Vesk::kavrel
{

// One character's cloth.
class ClothAnimator : public ListStruct,
                      public BoneClothTransformer,
                      public IClothPostprocessor,
                      public ClothAnimatorInit
{
public:
    static constexpr int32_t MAX_LOD_INFO = ClothAnimatorInit::MAX_LOD_INFO;
    static constexpr float kMaxStep = 0.05f;

    struct BoneInfo
    {
        static constexpr int32_t MAX_LOD_BONES = 2;
        struct LodBone
        {
            Matrix4 Offset = Matrix4::IDENTITY;
            int32_t ParentBoneId = -1;
            float Weight = 0.0f;
            // The LOD bone's matrix as the main thread last synchronised it: the worker poses
            // from this copy while the character's animation writes the skeleton.
            Matrix4 Current = Matrix4::IDENTITY;
        };
        int32_t Index = -1;
        uint32_t Flags = 0; // bit 0: anchored
        Matrix4 Reference = Matrix4::IDENTITY;
        LodBone LodBones[MAX_LOD_BONES];
        int32_t NumLodBones = 0;
    };
    struct ColliderRecord
    {
        CollisionGeom* Shape = nullptr;
        // In the model's space: the correction pass works there.
        Matrix4 Transform = Matrix4::IDENTITY;
        // In the world, as the main thread last synchronised it.
        Matrix4 World = Matrix4::IDENTITY;
        // The world transform of the step: the worker copies World at the start of each step,
        // and the controller collides with this one alone (Object points at it).
        Matrix4 StepWorld = Matrix4::IDENTITY;
        CollisionObject Object{nullptr, nullptr, nullptr, nullptr};
        int32_t BoneIndex[MAX_COLLIDER_BONES] = {-1, -1, -1, -1};
        float BoneWeight[MAX_COLLIDER_BONES] = {};
        int32_t NumBones = 0;
        Matrix4 BoneOffset[MAX_COLLIDER_BONES];
    };
    struct BoneOutput
    {
        Matrix4 Matrix;
        int32_t BoneIndex;
    };

    ClothAnimator();
    ~ClothAnimator() override;

    bool Init(SkeletonContext* context, INode* node, IPhysicsManager* pm, const ClothAnimatorInit& init,
              int32_t stateIndex);
    void ReleasePhysics();
    // Main thread, every frame after the character's skeleton was posed.
    void SyncFromActor();
    // Worker thread.
    void Simulate(float dt);
    // Main thread: d is the old position minus the new one of a node placed anew.
    void MoveBy(const Vector3& d);
    bool ResetPose(float blendTime);
    void SetBoneOutput(BoneOutput* buffer, int32_t capacity);
    // The record: u32 size, then the controller's state. An animator without a controller writes
    // size 0 and skips such a record on load.
    bool SaveState(ISave* save);
    bool LoadState(ILoad* load);

    // The overlay's drawing of an animator ("ph_draw_cloth_animator"): an animator is listed while
    // it lives, and shows nothing.
    void PrintDebug(RenderServer* rs, DebugOutputDevice* device);

    // ---- BoneClothTransformer ----
    virtual void ComputeBones();
    virtual void ApplyBones(bool recompute);
    virtual void LimitChains();
    // ---- IClothPostprocessor ----
    // The controller's particles after a step (four floats each: position, 1 when free) run
    // through Postprocess with the cloth's rest positions; the moved positions go back.
    void Process(float* positions, uint32_t count) override;
    // The correction after each sub-step: particles pushed in front of the plane of the second
    // collider, mirrored particles that crossed each other swapped back. Without a second collider
    // there is no plane and only the mirror pass runs.
    void Postprocess(Vector3* positions, const Vector3* rest, const uint8_t* flags, int32_t count);

    // The LOD pose of one cloth bone: the weighted sum over its LOD bones of rest x offset x current
    // matrix, its rotation renormalised through a quaternion, taken into the cloth bone's space by
    // its inverse rest transform.
    static Matrix4 LodPose(const Matrix4* lodRest, const Matrix4* offsets, const Matrix4* current,
                           const float* weights, int32_t count, const Matrix4& clothInvRest);
    // One link of a chain: a at most maxDistance from b, moved along the line from b when it is
    // as far or further; whether it moved.
    static bool LimitLink(Vector3& a, const Vector3& b, float maxDistance);
    // Every cloth bone with LOD bones posed from them ("r_clothes_lod"), as last synchronised.
    void PoseFromLodBones();
    // Main thread, under the bone-matrix lock: the LOD bones' current matrices for the worker.
    void TakeLodBoneMatrices();

    // The sub-steps of a step of dt at the animator's rate (each 1 / m_StepRate, the last one
    // shortened); their number, at most max written.
    int32_t SubSteps(float dt, float* out, int32_t max) const;
    // The wind of the node's own motion over dt, in the node's space (also moves the previous
    // matrix on); the ambient wind's ramp when that motion is weak.
    Vector3 ComputeWind(float dt, const Vector3& ambient, bool inArea);

    NodeClothController* GetController() const { return m_Controller; }
    int32_t GetNumColliders() const { return m_NumColliders; }
    const ColliderRecord& GetCollider(int32_t i) const { return m_Colliders[i]; }
    int32_t GetNumBoneInfo() const { return m_NumBoneInfo; }
    const std::vector<Vector3>& GetRestPositions() const { return m_RestPositions; }
    const BoneInfo& GetBoneInfo(int32_t i) const { return m_BoneInfo[i]; }
    float GetIdleWindTime() const { return m_IdleWindTime; }
    uint32_t GetNumSimulated() const { return m_NumSimulated.load(); }
    float GetLastSimulated() const { return m_LastSimulated.load(); }
    void SetNodeMatrix(const Matrix4& m);
    void SetPrevNodeMatrix(const Matrix4& m) { m_PrevNodeMatrix = m; }
    void SetFactors(float gravity, float moveWind, bool idleWind);

    INode* m_Node = nullptr;
    NodeClothController* m_Controller = nullptr;
    SkeletonContext* m_Skeleton = nullptr;
    IPhysicsManager* m_PhysicsManager = nullptr;
    const void* m_MaterialId = nullptr;
    ColliderRecord m_Colliders[MAX_COLLIDERS];
    int32_t m_NumColliders = 0;
    BoneInfo m_BoneInfo[ClothAnimatorInit::MAX_BONES];
    int32_t m_NumBoneInfo = 0;
    Matrix4 m_NodeMatrix = Matrix4::IDENTITY;
    Matrix4 m_PrevNodeMatrix = Matrix4::IDENTITY;
    // The physics manager's wind of wave 0 and whether the node lies in a room of its world, as
    // the main thread last synchronised them (under the node-matrix lock).
    Vector3 m_AmbientWind{0.0f, 0.0f, 0.0f};
    bool m_InArea = false;
    uint32_t m_Flags = 0;
    float m_MoveWindFactor = 3.0f;
    float m_IdleWindTime = 0.0f;
    float m_GravityFactor = 1.5f;
    float m_StepRate = 100.0f;
    BoneOutput* m_BoneOutput = nullptr;
    int32_t m_NumBoneOutput = 0;
    volatile int32_t m_CollidersLock = 0;
    volatile int32_t m_BonesLock = 0;
    volatile int32_t m_NodeMatrixLock = 0;
    CriticalSection m_Lock;

private:
    // The colliders' transforms from their bones' current matrices, in the model and the world.
    void UpdateColliders();
    // Every cloth-bone matrix into the bone output when one is set, and into the skeleton when
    // none is or when both are asked for. The caller holds the bone-matrix lock.
    void WriteBones(bool skeletonToo);

    // The particles' places as the cloth model gives them, in the cloth's space; the correction
    // pairs mirrored particles by them.
    std::vector<Vector3> m_RestPositions;
    // The worker's copies for the correction pass.
    std::vector<Vector3> m_PostPositions;
    std::vector<uint8_t> m_PostFlags;
    std::atomic<uint32_t> m_NumSimulated{0};
    std::atomic<float> m_LastSimulated{0.0f};
};

// The level's cloth worker: steps every registered animator once a frame.
class ClothAnimationSystem : public ILevelCloth, public IThreadCallback, public BaseThread<ClothAnimationSystem>
{
public:
    ClothAnimationSystem();
    ~ClothAnimationSystem() override;

    void OnStart() override;
    void OnStop() override;
    void Process() override;

    // Main thread. The first registration starts the worker, the last unregistration stops it;
    // an animator registered twice counts once. Unregister waits for a step of that animator.
    void Register(ClothAnimator* animator);
    void Unregister(ClothAnimator* animator);
    // Main thread, every frame: wakes the worker for a step of dt (at most 0.05 s a step) when
    // "r_clothes" is on; a worker still busy after 10 ms misses this frame.
    void Update(float dt) override;
    // Main thread: returns once the pass the last wake-up started has ended.
    void WaitPass() { Wait(); }

    int32_t GetNumRegistered() const { return m_NumRegistered; }

private:
    int32_t m_NumRegistered = 0;
    ListStructContainer m_List;
    volatile int32_t m_ListLock = 0;
    volatile int32_t m_UpdatingLock = 0;
    // The pass snapshot; it grows to hold every registered animator.
    ClothAnimator** m_Updating = nullptr;
    int32_t m_UpdatingCapacity = 0;
    int32_t m_NumUpdating = 0;
    std::atomic<float> m_StepTime{0.0f};
    CriticalSection m_Lock;
};

// The overlay of every living animator ("ph_draw_cloth_animator", off by default).
TDebugOutput<ClothAnimator>* GetClothAnimatorDebugOutput();

// The console switches: "r_clothes" (the worker steps cloth) and "r_clothes_lod" (cloth bones
// follow their LOD bones instead of the simulation). Both default on.
bool ClothesEnabled();
bool ClothesLodEnabled();

// The level's cloth worker (made with the level's first cloth), or null: before it, or without a
// level.
ClothAnimationSystem* LevelClothSystem(const Level* level);

} // namespace Vesk::kavrel
