// The character animator: the shared description of how a character's model is animated, and the
// animation player of each instance.
//
// A VmfAnimator is read once per character template from a block of its configuration: blenders
// (named groups of meshes and skeleton bones animated together) and the animation table (named
// frame ranges of the model's built-in animation with their frame rate and loop section). For each
// model it drives, the owner keeps one BlenderContainer per blender: the blender's meshes and bones
// as indices in that model.
//
// A VmfAnimator::Context plays animations on one instance: per blender four slots, each with its
// time, weight, fade, direction and channel (0 to 3; higher channels layer over lower ones), one
// queued transition per channel and one pending request when every slot is busy. Per frame the
// owner calls Update (dt), the model context's ResetTrackState, Apply (or ApplyLod) and the model
// context's SetRestPose, before any other instance of the same model is posed. Callbacks of an
// Update run after its walk over the slots, so they may start and stop animations.
//
// Nothing is allocated after a context is bound: slots are fixed, the key hints of all slots are
// carved out of one buffer, and Update collects what it reports in lists sized at binding by what
// the blenders can produce.
#pragma once

#include "Core/BufString.h"
#include "Math/Vector3.h"

#include <cstdint>

namespace Vesk
{

class ILoad;
class ISave;
class Mesh;
class Skeleton;
class VmfModelRef;
class VScriptBlock;

class VmfAnimator
{
public:
    class Context;

    // Animation flags.
    static constexpr uint32_t ANIM_LOOPED = 0x1;
    static constexpr uint32_t ANIM_RECALC_BOX = 0x2;
    static constexpr uint32_t ANIM_CACHED_BOX = 0x4;
    static constexpr uint32_t ANIM_DISABLED = 0x8;
    static constexpr int32_t kMaxName = 32; // name fields, terminator included

    // One event of an animation: reported when the playing time reaches its frame.
    struct Notification
    {
        int32_t m_Id = 0;
        int32_t m_Blender = 0; // the blender whose slots report it
        float m_Frame = 0.0f;
        Notification* m_Next = nullptr;
    };

    struct Animation
    {
        char m_Name[kMaxName] = {};
        uint32_t m_Flags = 0;
        float m_StartFrame = 0.0f;
        float m_EndFrame = 0.0f;
        float m_FPS = 25.0f;
        float m_LoopStart = 0.0f;
        float m_LoopEnd = 0.0f;
        // Attached by the owner (frames ascending for forward play, descending for reverse play);
        // the animator neither builds nor frees them.
        Notification* m_ForwardNotify = nullptr;
        Notification* m_ReverseNotify = nullptr;

        const char* GetID() const { return m_Name; }
        bool IsLooped() const { return (m_Flags & ANIM_LOOPED) != 0; }
    };

    // A mesh of the model (no bones), or the bones of the skeleton of a skinned mesh.
    struct Entity
    {
        BufString<32, 0> Name;
        BufString<32, 0>* BoneNames = nullptr;
        int32_t NumBones = 0;
    };

    struct BlenderContainer;

    class Blender
    {
    public:
        Blender() = default;
        ~Blender();
        Blender(const Blender&) = delete;
        Blender& operator=(const Blender&) = delete;

        // Reads the "mesh" keys and "skeleton" blocks of a "blender" block.
        bool Load(const VScriptBlock* block);
        void ReleaseStuff();
        // Sizes a new container for this blender; false (warned, the container left empty) when
        // the blender has more entities than a container maps.
        bool InitContainers(BlenderContainer& container) const;
        // Fills a sized container from a model and marks the blender active; a reference container
        // only rebuilds its mesh list. False (warned) when the container cannot hold the blender.
        bool SetupContainer(const VmfModelRef* model, BlenderContainer& container);

        const char* GetName() const { return m_Name; }
        int32_t GetNumEntities() const { return m_NumEntites; }
        const Entity& GetEntity(int32_t i) const { return m_Entites[i]; }
        bool IsActive() const { return m_Active != 0; }
        int32_t GetSynchronizer() const { return m_Synchronizer; }

        char m_Name[kMaxName] = {};
        Entity* m_Entites = nullptr;
        int32_t m_NumEntites = 0;
        uint8_t m_Active = 0;
        int32_t m_Synchronizer = -1;
        uint16_t m_BorrowedEntities = 0;
    };

    // The meshes and bones of one blender in one model.
    struct BlenderContainer
    {
        static constexpr int32_t MAX_MESHES_ID = 8;

        struct SkeletonEntry
        {
            Skeleton* m_Skeleton = nullptr;
            int32_t m_NumBones = 0;
            uint16_t* m_BoneIDs = nullptr; // in the pool
        };

        BlenderContainer();
        ~BlenderContainer();
        BlenderContainer(const BlenderContainer&) = delete;
        BlenderContainer& operator=(const BlenderContainer&) = delete;

        // Shares the other's mesh list, pool and skeleton entries; frees nothing of them.
        void CopyAsReference(const BlenderContainer& other);
        bool IsReferenceSkeleton() const { return m_SkeletonsArray == ReferenceSentinel(); }
        // Mapped bones of all skeleton entries.
        int32_t CountMappedBones() const;

        uint16_t m_MeshIDs[MAX_MESHES_ID];
        int32_t m_NumAnimMeshes = 0;
        SkeletonEntry* m_Skeletons = nullptr;
        int32_t m_NumSkeletons = 0;
        SkeletonEntry m_InlineSkeleton;
        SkeletonEntry* m_SkeletonsArray = nullptr; // owned, or the reference sentinel
        uint16_t* m_BoneIDPool = nullptr;
        int32_t m_SizeOfBoneIDPool = 0;

        // A pointer-width all-ones value.
        static SkeletonEntry* ReferenceSentinel();
    };

    VmfAnimator() = default;
    ~VmfAnimator();
    VmfAnimator(const VmfAnimator&) = delete;
    VmfAnimator& operator=(const VmfAnimator&) = delete;

    // Reads the animator block; what the data cannot hold is warned about and left out.
    bool Load(const VScriptBlock* block);
    void ClearAll();

    int32_t FindAnimation(const char* name) const;
    int32_t FindBlender(const char* name) const;
    void SetRecalcBoxCached(int32_t animationIndex, const Box3& box);
    const Box3* GetCachedBox(int32_t animationIndex) const;
    void SetAnimationEnabled(int32_t animationIndex, bool enabled);
    bool IsAnimationEnabled(int32_t animationIndex) const;

    // Rebuilds the mesh lists of one container per blender (in blender order).
    void SetupMeshLists(const VmfModelRef* model, BlenderContainer* containers);
    // Binds a context to this animator, with key hints sized by the containers (one per blender,
    // used only for their bone counts) when withHints is set. False when it cannot be bound.
    bool InitializeContext(Context& context, const BlenderContainer* containers, bool withHints);

    int32_t GetNumBlenders() const { return m_NumBlenders; }
    int32_t GetNumAnims() const { return m_NumAnims; }
    Blender& GetBlender(int32_t i) { return m_Blenders[i]; }
    const Blender& GetBlender(int32_t i) const { return m_Blenders[i]; }
    Animation& GetAnimation(int32_t i) { return m_Animations[i]; }
    const Animation& GetAnimation(int32_t i) const { return m_Animations[i]; }

    uint16_t m_BorrowedAnimations = 0;
    Blender* m_Blenders = nullptr;
    int32_t m_NumBlenders = 0;
    Animation* m_Animations = nullptr;
    int32_t m_NumAnims = 0;
    Box3* m_CachedBoxes = nullptr;

private:
    bool LoadAnimation(const VScriptBlock* block, Animation& anim);
};

class VmfAnimator::Context
{
public:
    static constexpr int32_t MAX_TRANSITION_CHANNELS = 4;
    static constexpr int32_t kSaveVersion = 256;

    // Play flags.
    static constexpr int32_t PLAY_REVERSE = 0x1;
    static constexpr int32_t PLAY_SYNCHRONIZE = 0x2;

    // Slot states.
    static constexpr int32_t STATE_FADEIN = 0x1;
    static constexpr int32_t STATE_FADEOUT = 0x2;
    static constexpr int32_t STATE_PLAYING = 0x4;
    static constexpr int32_t STATE_STOPPED = 0x8;
    static constexpr int32_t STATE_PAUSED = 0x10;

    // Called when a slot ends: (context, animation id, user data, parameter).
    using StopCallback = void (*)(Context* context, int32_t animation, void* user, int32_t parameter);
    // Called for an event: (context, notification id, blender index, frames past it, user data).
    using EventCallback = void (*)(Context* context, int32_t id, int32_t blender, float framesPast, void* user);

    struct AnimSlot
    {
        float m_FadeTime = 0.0f;
        float m_FadeElapsed = 0.0f;
        float m_StartWeight = 0.0f;
        float m_Weight = 0.0f;
        float m_EffectiveWeight = 0.0f;
        uint8_t m_InLoop = 0;
        uint8_t m_Reverse = 0;
        int32_t m_State = 0;
        float m_Time = 0.0f;
        const Animation* m_Anim = nullptr;
        int32_t m_AnimID = -1;
        float m_Rate = 0.0f;
        uint8_t m_Transition = 0;
        float m_TransitionFade = 0.0f;
        float m_TransitionPoint = 0.0f;
        StopCallback m_StopNotify = nullptr;
        void* m_StopUser = nullptr;
        int32_t m_StopParam = 0;
        const Notification* m_NotifyCursor = nullptr;
        AnimSlot* m_Next = nullptr;
        AnimSlot* m_Prev = nullptr;
        uint16_t* m_Hints = nullptr;
        int32_t m_HintsValid = -1;
        uint8_t m_Channel = 0;

        bool IsRunning() const { return (m_State & (STATE_FADEOUT | STATE_STOPPED)) == 0; }
        bool IsStopped() const { return (m_State & STATE_STOPPED) != 0; }
    };

    struct BlenderContext
    {
        static constexpr int32_t MAX_ANIMATIONS = 4;

        uint8_t m_Active = 0;
        const Blender* m_Blender = nullptr;
        AnimSlot* AnimsStart = nullptr;
        AnimSlot* AnimsEnd = nullptr;
        int32_t m_QueuedTransition[MAX_TRANSITION_CHANNELS] = {-1, -1, -1, -1};
        int32_t m_QueuedFlags[MAX_TRANSITION_CHANNELS] = {};
        int32_t m_PendingAnim = -1;
        float m_PendingFade = 0.0f;
        int32_t m_PendingFlags = 0;
        float m_PendingWeight = 0.0f;
        float m_PendingSpeed = 1.0f;
        StopCallback m_PendingNotify = nullptr;
        void* m_PendingUser = nullptr;
        int32_t m_PendingParam = 0;
        AnimSlot m_Slots[MAX_ANIMATIONS];
        AnimSlot* m_FreeSlots[MAX_ANIMATIONS] = {};
        int32_t NumFreeAnimations = 0;
        BlenderContext* m_Synchronizer = nullptr;
        int32_t m_HintsPerSlot = 0; // the size of each slot's hint run
    };

    // One entry of the caller's table that names callbacks in a saved context.
    struct NotifyEntry
    {
        StopCallback m_Callback = nullptr;
        void* m_User = nullptr;
        uint32_t m_Id = 0;           // four-character code
        const int32_t* m_Remap = nullptr; // (stored value, value to use) pairs, ended by -1
    };

    Context() = default;
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    void ClearAll();

    // Kind 1 sets the stop callback given to every slot started from now on.
    void SetNotifyCallback(int32_t kind, StopCallback callback, void* user, int32_t parameter);
    void SetEventCallback(EventCallback callback, void* user);
    void SetChannelTransition(int32_t blender, int32_t channel, int32_t animation, int32_t flags);
    void SetSpeed(float speed) { m_Speed = speed; }
    float GetSpeed() const { return m_Speed; }
    void SetPaused(bool paused) { m_Paused = paused ? 1 : 0; }
    bool IsPaused() const { return m_Paused != 0; }

    int32_t FindBlender(const char* name) const;
    int32_t FindAnimation(const char* name) const;
    const Animation* GetAnimationInfo(int32_t animation) const;
    bool IsAnimationLooped(int32_t animation) const;

    bool PlayAnimation(int32_t blender, int32_t animation, float fadeTime, int32_t flags, float weight = 1.0f,
                       int32_t channel = 0, float transitionFade = 0.0f, float startPhase = 0.0f);
    bool PlayAnimationWithTransition(int32_t blender, int32_t animation, float fadeTime, int32_t flags,
                                     int32_t next, float transitionTime, int32_t nextFlags, int32_t channel);
    void StopAnimation(int32_t blender, int32_t animation, float fadeTime, int32_t channel);
    void StopChannel(int32_t blender, float fadeTime, int32_t channel, bool clearQueued);
    void RemoveAnimation(int32_t animation, int32_t blender);
    void ClearBlender(int32_t blender);
    void ClearAllBlenders();
    void SetAnimationPaused(int32_t animation, bool paused);
    void SetAnimationWeight(int32_t animation, float weight);
    AnimSlot* SetAnimationTime(int32_t blender, int32_t animation, float frames, bool loopRelative);
    AnimSlot* SetAnimationPhase(int32_t blender, int32_t animation, float phase, bool loopRelative);

    int32_t GetChannelAnimation(int32_t blender, int32_t channel) const;
    int32_t GetCurrentAnimation(int32_t blender) const;
    int32_t GetTopAnimation(int32_t blender, float& time) const;
    const Animation* GetChannelAnimationInfo(int32_t blender, int32_t channel, float& time) const;
    float GetChannelPhase(int32_t blender, int32_t channel, bool loopRelative) const;
    float GetChannelElapsed(int32_t blender, int32_t channel) const;
    float GetAnimationElapsed(int32_t blender, int32_t animation) const;
    float GetRemainingFrames(int32_t blender, int32_t animation) const;
    float GetCurrentFrame(int32_t blender) const;
    bool IsAnimationPlaying(int32_t blender, int32_t animation) const;
    bool IsAnimationActive(int32_t blender, int32_t animation) const;
    int32_t GetAnimationState(int32_t blender, int32_t animation) const;
    void DumpState() const;

    // Advances every slot by dt seconds and reports what happened.
    void Update(float dt);
    // Writes the weighted blend into the model's skeletons and meshes (one container per blender).
    void Apply(const BlenderContainer* containers, VmfModelRef* model);
    // The same, leaving bones above the level untouched.
    void ApplyLod(int32_t level, const BlenderContainer* containers, VmfModelRef* model);

    bool Save(ISave& save, const NotifyEntry* table, int32_t tableSize) const;
    // Restores a saved context into this bound one. False on a record that does not fit it; the
    // context is then left with no running slots, still bound.
    bool Load(ILoad& load, const NotifyEntry* table, int32_t tableSize);
    static bool ResolveNotifyId(uint32_t id, const NotifyEntry* table, int32_t tableSize, StopCallback& callback,
                                void*& user, int32_t& parameter);

    const VmfAnimator* GetAnimator() const { return m_Animator; }
    int32_t GetNumBlenders() const { return m_NumBlenders; }
    const BlenderContext& GetBlenderContext(int32_t i) const { return m_BlenderContexts[i]; }
    BlenderContext& GetBlenderContext(int32_t i) { return m_BlenderContexts[i]; }
    const uint16_t* GetHints() const { return m_Hints; }
    uint16_t GetNumAnimationHints() const { return m_NumAnimationHints; }

private:
    friend class VmfAnimator;

    // What Update reports after its walk.
    struct StoppedRecord
    {
        int32_t Blender;
        int32_t Animation;
        StopCallback Notify;
        void* User;
        int32_t Param;
    };
    struct TransitionRecord
    {
        int32_t Blender;
        int32_t Animation;
        float Fade;
        int32_t Flags;
        int32_t Channel;
    };
    // A run of an animation's notifications passed in one step: from First up to (not including)
    // Stop; each node's frames past is |Time - frame|, Time the slot's time before any wrap.
    struct NotifyRun
    {
        int32_t Blender;
        const Notification* First;
        const Notification* Stop;
        float Time;
    };

    void FreeBlenders();
    void InitBlenderContext(int32_t index, uint16_t* hints, int32_t hintsPerSlot);
    void ResetBlenderContext(BlenderContext& bc);
    AnimSlot* PopFreeSlot(BlenderContext& bc);
    void PushFreeSlot(BlenderContext& bc, AnimSlot* slot);
    void Unlink(BlenderContext& bc, AnimSlot* slot);
    void Append(BlenderContext& bc, AnimSlot* slot);
    void ClearPending(BlenderContext& bc);
    void StartPending(int32_t blender);
    void ArmTransition(AnimSlot& slot, float fade);
    // Advances one slot's time, with its notification runs.
    void StepTime(int32_t blender, AnimSlot& slot, float dt);
    // Moves the slot's cursor past the nodes reached at time (up to limit in the direction of play)
    // and records them as one run.
    void PassNotifications(int32_t blender, AnimSlot& slot, float time, float limit);
    void ApplyBlend(int32_t level, const BlenderContainer* containers, VmfModelRef* model);
    bool LoadBlender(ILoad& load, const NotifyEntry* table, int32_t tableSize);
    bool LoadSlot(ILoad& load, BlenderContext& bc, const NotifyEntry* table, int32_t tableSize);

    const BlenderContext& Checked(int32_t blender) const;
    // The newest slot of the blender that the test accepts, or null.
    template <class Test> const AnimSlot* Newest(int32_t blender, Test test) const;

public:
    const VmfAnimator* m_Animator = nullptr;
    BlenderContext* m_BlenderContexts = nullptr;
    int32_t m_NumBlenders = 0;
    uint16_t* m_Hints = nullptr;
    uint16_t m_NumAnimationHints = 0;
    StopCallback m_StopedNotify = nullptr;
    void* m_StopUser = nullptr;
    int32_t m_StopParam = 0;
    EventCallback m_FuncNotification = nullptr;
    void* m_EventUser = nullptr;
    float m_Speed = 1.0f;
    uint8_t m_Paused = 0;
    uint8_t m_ExecuteUpdate = 0;

private:
    // Update's lists, sized at binding: every slot of every blender can stop, reach a transition
    // point and pass two runs of notifications (before and after a wrap) in one call.
    StoppedRecord* m_Stopped = nullptr;
    TransitionRecord* m_Transitions = nullptr;
    NotifyRun* m_NotifyRuns = nullptr;
    int32_t m_NumStopped = 0;
    int32_t m_NumTransitions = 0;
    int32_t m_NumNotifyRuns = 0;
    // Set while Update reports: its lists are in use.
    uint8_t m_Reporting = 0;
};

// Mixes a mesh's own position, rotation and scale tracks at the time into its blended pose with
// the weight, as the blenders do (the mesh's blend word holds the weight mixed in so far: 0 after
// a reset of the track state); untracked parts keep their values.
void BlendMeshPose(Mesh& mesh, float time, float weight);

} // namespace Vesk
