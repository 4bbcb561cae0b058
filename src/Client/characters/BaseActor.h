// Characters: the base of every character of a level (the player's agent, guards, civilians and
// the bodies they leave). A character binds its template, its animated model node, the move
// controller, the skeleton collision, the animation state machine context, an optional ragdoll
// and cloth and an item list; it keeps its health, stance, movement and action state in two flag
// words and offers the operations the player's control and the AI drive it with.
//
// The member order, the flags and the virtual operations are the class's layout.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Client/app/ExParameterView.h"
#include "Client/objects/AnimationStateMachine.h"
#include "Client/app/BaseEntity.h"
#include "Client/objects/ClothDefinition.h"
#include "Math/Vector3.h"
#include "Math/Vector4.h"
#include "World/INodeAnimationController.h"
#include "World/INodeController.h"
#include "World/INodeRagdollController.h"
#include "World/NodePhysicsController.h"
#include "World/VmfNode.h"

namespace Vesk
{
class VScriptBlock;
class VmfModelContext;
class INodeRagdollController;
struct PhysicsCollisionInfo;
} // namespace Vesk

namespace Vesk::kavrel
{

class BaseActorTemplate;
class BaseItem;
class BaseDoor;
class ClothAnimator;
namespace ai
{
class IActor;
class IWeaponUser;
} // namespace ai

// Move mask bits.
inline constexpr uint32_t MOVE_IDLE = 0x1;
inline constexpr uint32_t MOVE_FORWARD = 0x2;
inline constexpr uint32_t MOVE_BACK = 0x4;
inline constexpr uint32_t MOVE_LEFT = 0x8;
inline constexpr uint32_t MOVE_RIGHT = 0x10;

// Stand types.
inline constexpr int32_t STAND_NONE = -1;
inline constexpr int32_t STAND_STAND = 0;
inline constexpr int32_t STAND_CROUCH = 1;
inline constexpr int32_t STAND_BODY = 2;

// Wall snap answers.
inline constexpr int32_t WALL_NONE = 0;
inline constexpr int32_t WALL_LEFT = 1;
inline constexpr int32_t WALL_RIGHT = 2;

// Step kinds of the surface step tables.
inline constexpr int32_t H_NUM_STEPS = 5;

// Animation event codes: four characters, the first in the high byte.
constexpr uint32_t ActorCode(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint8_t(d);
}
inline constexpr uint32_t EVENT_IDLE = ActorCode('I', 'D', 'L', 'E');
inline constexpr uint32_t EVENT_TURN = ActorCode('T', 'U', 'R', 'N');
inline constexpr uint32_t EVENT_OPEN = ActorCode('O', 'P', 'E', 'N');
inline constexpr uint32_t EVENT_PIKO = ActorCode('P', 'I', 'K', 'O');
inline constexpr uint32_t EVENT_PCKA = ActorCode('P', 'C', 'K', 'A');
inline constexpr uint32_t EVENT_DRPA = ActorCode('D', 'R', 'P', 'A');
inline constexpr uint32_t EVENT_CHGS = ActorCode('C', 'H', 'G', 'S');
inline constexpr uint32_t EVENT_WALL = ActorCode('W', 'A', 'L', 'L');

// Messages a character (and its combat part) sends to its listener.
inline constexpr uint32_t ACTOR_MSG_RELOAD_STARTED = 0x1002;
inline constexpr uint32_t ACTOR_MSG_RELOAD_DONE = 0x1003;
inline constexpr uint32_t ACTOR_MSG_KNIFE_THROWN = 0x1008;
inline constexpr uint32_t ACTOR_MSG_SHOT_FIRED = 0x1011;
inline constexpr uint32_t ACTOR_MSG_PUNCH = 0x1012;
inline constexpr uint32_t ACTOR_MSG_ITEM_DROPPED = 0x1013;
inline constexpr uint32_t ACTOR_MSG_ITEM_PICKED = 0x1014;
inline constexpr uint32_t ACTOR_MSG_DEFERRED = 0x3000;
inline constexpr uint32_t ACTOR_MSG_LANDED = 0x3001;
inline constexpr uint32_t ACTOR_MSG_BODY_PICKED = 0x3002;
inline constexpr uint32_t ACTOR_MSG_BODY_DROPPED = 0x3003;
inline constexpr uint32_t ACTOR_MSG_BODY_CARRIED = 0x3004;
inline constexpr uint32_t ACTOR_MSG_CLOTHES_START = 0x3005;
inline constexpr uint32_t ACTOR_MSG_PLACED = 0x3006;
inline constexpr uint32_t ACTOR_MSG_CLOTHES_DONE = 0x3007;
inline constexpr uint32_t ACTOR_MSG_STANCE = 0x3008;
inline constexpr uint32_t ACTOR_MSG_WEAPONS = 0x3009;

// The receiver of a character's messages (its player control or its AI): (message, actor, parameter).
// Parameters are pointer-wide: some messages pass a body, an item or a fall height.
class IActorListener
{
public:
    virtual void OnActorEvent(uint32_t message, class BaseActor* actor, uintptr_t param) = 0;
    // The character the listener controls (the player's control answers its own).
    virtual BaseActor* GetControlActor() { return nullptr; }
    // Animation-task state of a player's control: 0 none, 1 running, 2 in its transition out.
    virtual int32_t GetAnimationTaskState() { return 0; }
    virtual bool StopAnimationTask(bool smooth)
    {
        (void)smooth;
        return false;
    }
    virtual bool IsBoxing() { return false; }

protected:
    ~IActorListener() = default;
};

// A deferred action: run when the animation event that holds the state machine ends.
// Kinds 0 to 5 are the character's, 6 to 10 the combat character's.
struct DeferredAction
{
    int32_t Kind = 0;
    uintptr_t Param1 = 0;
    uintptr_t Param2 = 0;
};

// The job record a placement names: the job's name and its ex-parameters, kept until the AI took it.
struct ActorLoadJob
{
    static constexpr uint32_t kMaxName = 47;
    char Name[kMaxName + 1] = {};
    ExParameters Params;
};

// A placement's ex-parameters as the AI's keys, each under its own name and with the value its
// type holds; the views point into ex.
std::vector<ai::utility::ExParameterView> ExParameterViewsForAI(const ExParameters& ex);

class BaseActor : public BaseEntity
{
public:
    // m_Flags
    static constexpr uint32_t F_NOIDLE = 0x1;
    static constexpr uint32_t F_RUN = 0x2;
    static constexpr uint32_t F_NORUN = 0x4;
    static constexpr uint32_t F_FALLING = 0x8;
    static constexpr uint32_t F_BUSY = 0x10;
    static constexpr uint32_t F_DOWN = 0x20;
    static constexpr uint32_t F_DISABLED = 0x40;
    static constexpr uint32_t F_DEAD = 0x80;
    static constexpr uint32_t F_ACTIONLOCK = 0x100;
    static constexpr uint32_t F_JUMP = 0x200;
    static constexpr uint32_t F_SILENTSTEPS = 0x400;
    static constexpr uint32_t F_INWATER = 0x800;
    static constexpr uint32_t F_WEAPONUP = 0x1000;
    static constexpr uint32_t F_LOOKAT = 0x2000;
    static constexpr uint32_t F_PICKINGUP = 0x4000;
    static constexpr uint32_t F_FALLFORWARD = 0x8000;
    static constexpr uint32_t F_FALLKILLED = 0x10000;
    static constexpr uint32_t F_NODAMAGE = 0x20000;
    static constexpr uint32_t F_USECLOTH = 0x40000;
    static constexpr uint32_t F_RESPEED = 0x80000;
    static constexpr uint32_t F_SMOOTHSPEED = 0x100000;
    static constexpr uint32_t F_ONLIFT = 0x200000;
    static constexpr uint32_t F_MARKTARGET = 0x400000;
    static constexpr uint32_t F_PERFORMINGTAKEDOWN = 0x800000;
    static constexpr uint32_t F_CHANGINGCLOTHES = 0x1000000;
    static constexpr uint32_t F_SWITCHBUSY = 0x2000000;
    static constexpr uint32_t F_INUSE = 0x4000000;
    static constexpr uint32_t F_PLAYER = 0x8000000;
    static constexpr uint32_t F_BLOCKTAKEDOWN = 0x10000000;
    static constexpr uint32_t F_BLOCKTAKEDOWN2 = 0x20000000;
    static constexpr uint32_t F_MARKHIDEBODY = 0x40000000;
    static constexpr uint32_t F_MARKSKIPSENSE = 0x80000000;

    // m_Flags2
    static constexpr uint32_t F2_FROZEN = 0x1;
    static constexpr uint32_t F2_TIMEDLOCK = 0x2;
    static constexpr uint32_t F2_CUSTOMANIMEND = 0x4;
    static constexpr uint32_t F2_CUSTOMANIMBOX = 0x8;
    static constexpr uint32_t F2_BLENDTRANSFORM = 0x10;
    static constexpr uint32_t F2_BLENDANGLESET = 0x20;
    static constexpr uint32_t F2_BLENDRAGDOLL = 0x40;
    static constexpr uint32_t F2_BLENDTORAGDOLL = 0x80;
    static constexpr uint32_t F2_DROPFAST = 0x100;
    static constexpr uint32_t F2_DROPPEDBYPLAYER = 0x200;
    static constexpr uint32_t F2_LANDED = 0x400;
    static constexpr uint32_t F2_HIDEBODY = 0x800;
    static constexpr uint32_t F2_FIXEDVELOCITY = 0x1000;
    static constexpr uint32_t F2_SPEEDBLEND = 0x2000;
    static constexpr uint32_t F2_PICKUPMARK = 0x4000;
    static constexpr uint32_t F2_BLENDKEEPHEIGHT = 0x8000;
    static constexpr uint32_t F2_VIRTUALRAGDOLL = 0x10000;
    static constexpr uint32_t F2_WALL = 0x20000;
    static constexpr uint32_t F2_WALLRIGHT = 0x40000;
    static constexpr uint32_t F2_WALLCROUCH = 0x80000;
    static constexpr uint32_t F2_LOOPSOUNDPAUSED = 0x100000;
    static constexpr uint32_t F2_SWITCHLOCK = 0x200000;
    static constexpr uint32_t F2_QUIETIMPACT = 0x400000;
    static constexpr uint32_t F2_IMMORTAL = 0x800000;
    static constexpr uint32_t F2_PHYSDETACHED = 0x1000000;
    static constexpr uint32_t F2_FIXEDSPEED = 0x2000000;
    static constexpr uint32_t F2_STUNNED = 0x4000000;
    static constexpr uint32_t F2_NOCAST = 0x8000000;
    static constexpr uint32_t F2_NOTAGDRAW = 0x10000000;
    // Saved games only: the character had an AI actor of the level's AI when the game was saved.
    static constexpr uint32_t F2_AIBRAIN = 0x20000000;

    // m_EventBusy
    static constexpr uint16_t EVENTBUSY_IDLE = 0x1;
    static constexpr uint16_t EVENTBUSY_TURN = 0x2;

    static constexpr int32_t ACTION_QUEUE_SIZE = 8;
    static constexpr int32_t TURNEVENT_NUM = 4;
    static constexpr uint32_t kJobMagic = 0x00C85450;
    static constexpr uint32_t kNodeUserTag = 0x42414354; // 'BACT'

    // The node's animation controller: poses the skeleton, aims the torso, turns the head. The
    // world runs it when it draws the character and stamps it with the frame (IsWorldMarked).
    class Animator : public INodeAnimationController
    {
    public:
        Animator() = default;
        void Update(float dt) override;
        // The tag nodes follow the new pose and the cloth takes the node's transform.
        void FinishPose();

        BaseActor* m_Actor = nullptr;
        int32_t m_Priority = 10;
        float m_LookBlend = 0.0f;
    };

    BaseActor();
    ~BaseActor() override;

    // ---- entity operations ----
    bool Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl) override;
    void Deinitialize() override;
    BaseClassTemplate* GetTemplate() const override;
    bool LoadExParameters(IFileStream* stream) override;
    void Update(float dt) override;
    void Reset() override;

    // ---- the character's virtual operations, in order ----
    virtual void OnRagdollImpact(const PhysicsCollisionInfo* contact);
    virtual void PlayIdle(int32_t index);
    virtual bool RemoveItem(BaseItem* item);
    virtual bool PickupBody(BaseActor* body);
    virtual bool DropBody(bool fast);
    virtual int32_t StartRagdoll(int32_t kind, float time, bool keepAnim);
    virtual bool SetSkin(int32_t skin, int32_t matSkin, const uint32_t* meshMask, const VmfModelContext* wear,
                         bool pauseWorld);
    virtual bool ChangeClothes(BaseActor* actor, BaseItem* wearItem);
    virtual bool Damage(uint32_t hitPart, uint32_t kind, float amount, float impulseScale,
                        const Vector3* direction, const Vector3* hitPosition, int32_t hitFlags);
    virtual bool OpenDoor(BaseDoor* door);
    virtual bool CloseDoor(BaseDoor* door);
    virtual bool PickUp(BaseItem* item);
    virtual bool DropPickupItemAnimated(const Vector3* velocity, bool keepAnimation, bool animated);
    virtual void DropHandItems() {}
    virtual bool CanAddItem(BaseItem* item);
    virtual void OnItemRemoved(BaseItem* item);
    virtual void OnAnimationEvent(uint32_t code, int32_t eventId, bool stopped);
    virtual void RunDeferredAction(const DeferredAction& action);
    virtual void OnAnimationNotify(int32_t notify, int32_t param, float time);
    virtual void OnSkinChanged() {}
    virtual bool ReleaseRagdoll();
    virtual bool RestoreDeferredAction(const DeferredAction& action);

    // ---- non-virtual operations ----
    void MarkForPickup(bool mark) { SetFlag2(F2_PICKUPMARK, mark); }
    void SetKillable(bool killable) { SetFlag2(F2_IMMORTAL, !killable); }
    void SetSwitchLock(bool lock) { SetFlag2(F2_SWITCHLOCK, lock); }
    bool HasActorSkin() const { return m_ActorSkin != nullptr; }
    ActorLoadJob* GetLoadJob() const { return static_cast<ActorLoadJob*>(m_LoadJob); }
    void ReleaseLoadJob();
    bool IsFree() const;
    bool IsWorldMarked() const;
    int32_t IsSnapedToWall() const;
    int32_t GetAnimationTaskState() const;
    bool StopAnimationTask(bool smooth);
    bool IsBoxing() const;
    // The heading of the AI body that steers this character (0 faces -Z, pi/2 faces -X), or false
    // when no AI body steers it (no AI actor, or one that is not a character of the AI).
    bool GetAIBodyHeading(float& heading) const;
    bool AddItem(BaseItem* item);
    void SetMoveControllerLink(uintptr_t value) { m_MoveControllerLink = value; }
    bool HasFlag(uint32_t f) const { return (m_Flags & f) != 0; }
    bool HasFlag2(uint32_t f) const { return (m_Flags2 & f) != 0; }
    void SetFlag(uint32_t f, bool on) { m_Flags = on ? (m_Flags | f) : (m_Flags & ~f); }
    void SetFlag2(uint32_t f, bool on) { m_Flags2 = on ? (m_Flags2 | f) : (m_Flags2 & ~f); }

    // Animation events and the deferred queue.
    bool BindStateMachine();
    void StopIdle();
    float GetTurnDuration(int32_t turn) const;
    bool PlayTurnEvent(int32_t turn, float speed);
    // The play option gives the direction: 1 (what the game's callers pass, "speed 1") and 0 play
    // the animation forwards, a negative option (CUSTOM_ANIM_REVERSED) backwards.
    static constexpr int32_t CUSTOM_ANIM_FORWARD = 1;
    static constexpr int32_t CUSTOM_ANIM_REVERSED = -1;
    bool StartCustomAnimation(int32_t animId, float fadeIn, int32_t soundParam, bool loop, int32_t playOption,
                              float fadeOut, bool recomputeBox, int32_t playParam);
    void StopCustomAnimation(float fadeOut);
    // The sound the animation parameters give the custom animation, played from `start` seconds
    // into it at the node and owned by the actor; -1 when it has none or none could play.
    int32_t PlayCustomAnimSound(int32_t animId, int32_t soundParam, float start);
    // Stops m_CustomAnimSound when the actor still owns it (a fade of at least 0.001 s fades it
    // out) and forgets it.
    void StopCustomAnimSound(float fade);
    // The animator's end callback of a custom animation, once per blender.
    static void OnCustomAnimEnd(VmfAnimator::Context* context, int32_t animation, void* actor, int32_t param);
    // Queues listener message 0x3000 with the parameter for the end of the running event; false
    // when the queue is full.
    bool PushDeferredAction(uint32_t param);
    // Queues a whole entry (the combat character's kinds, a restored queue); false when full.
    bool QueueDeferredAction(int32_t kind, uintptr_t param1 = 0, uintptr_t param2 = 0);
    // Runs every queued action in order and empties the queue.
    void RunDeferredActions();
    int32_t GetNumDeferredActions() const { return m_ActionQueueCount; }
    static void OnAnimationEventEnd(AnimationStateMachine::Context* context, int32_t eventId, uint32_t code,
                                    bool stopped, void* actor);
    void OnAnimScriptNotify();

    // Pose.
    void RecalcAnimBox(int32_t animId, bool useAnim, bool repose);
    // The standard box again after a custom animation that gave the node its own.
    void EndCustomAnimBox();
    // A bone's matrix in the model's space, of this character's own pose (the skeleton's bones
    // hold whichever character was posed last); false without the bone.
    bool GetOwnBoneMatrix(int32_t bone, Matrix4& out) const;
    bool GetTorsoBonePosition(Vector3& out, Vector3* axis = nullptr) const;
    bool GetHeadBonePosition(Vector3& out) const;
    bool GetNeckBonePosition(Vector3& out) const;
    float GetAngleToActor(const BaseActor* other) const;
    float GetAngleToDirection(const Vector3& direction) const;

    // Movement.
    int32_t SetStandType(int32_t type);
    void SetRunning(bool run);
    void SelectMoveState(uint32_t move);
    void UpdateMovement(float dt);
    void SetFixedSpeed(const float* speed, float stepPeriod);
    void InitMoveController();
    void SetCollisionShape(int32_t shape);
    void OnLanded();
    int32_t PlayStepSound();
    int32_t PlayMoveSound(int32_t index, float volume);
    void ControlLoopSound(int32_t mode, float fade);
    void ClearActionLock();
    void PushTurnStep(float seconds);
    bool SetWallSnap(int32_t mode, bool animate, int32_t side);
    bool TurnAwayFromWall();

    // Model, skins and clothes.
    bool InitModel(int32_t meshSkin, bool reload);
    bool ApplyClothesChange(BaseActor* actor, BaseItem* wearItem);
    bool GetWearSkin(const BaseActor* actor, const BaseItem* wearItem, int32_t& skin,
                     int32_t& meshSkin) const;
    bool CanTakeClothesFrom(const BaseActor* actor) const;
    bool IsWearFormDifferent(const BaseItem* wearItem) const;
    BaseItem* DropWearForm(const Vector3* position);
    static void ApplyMeshMask(VmfModelContext* model, const uint32_t* mask);
    static void CopyMeshVisibility(VmfModelContext* model, const VmfModelContext* other);
    void InitClothsPhysics();

    // Enters stand type 0 or 1: its state group, and whether it can run.
    void EnterStand(int32_t type);
    // The speed (units a second) of a template state in the current stand type.
    float GetStateSpeed(int32_t kind) const;

    BaseActorTemplate* GetActorTemplate() const { return m_Template; }
    VmfNode& GetModelNode() { return m_VmfNode; }
    AnimationStateMachine::Context& GetAnimContext() { return m_AnimContext; }
    const AnimationStateMachine::Context& GetAnimContext() const { return m_AnimContext; }

    IActorListener* m_EventListener = nullptr;
    BaseActorTemplate* m_Template = nullptr;
    VmfNode m_VmfNode;
    DeferredAction m_ActionQueue[ACTION_QUEUE_SIZE];
    int32_t m_ActionQueueHead = 0;
    int32_t m_ActionQueueCount = 0;
    NodePhysicsController m_MoveController;
    NodeSkeletonCollision m_SkeletonCollision;
    INodeRagdollController* m_Ragdoll = nullptr;
    ClothAnimator* m_ClothAnimator = nullptr;
    AnimationStateMachine::Context m_AnimContext;
    Animator m_NodeAnimator;
    ai::IActor* m_AIActor = nullptr;
    ai::IWeaponUser* m_AIWeaponUser = nullptr;
    uint8_t m_Health = 255;
    const void* m_ActorSkin = nullptr; // the template's actor skin record
    int32_t m_StandType = STAND_STAND;
    uint32_t m_Move = MOVE_IDLE;
    uint32_t m_NextMove = MOVE_IDLE;
    uint16_t m_EventBusy = 0;
    int16_t m_IdleIndex = -1;
    uint32_t m_Flags = 0;
    uint32_t m_Flags2 = 0;
    int32_t m_CustomAnimId = -1;
    int16_t m_CustomAnimRunning = 0;
    float m_CustomAnimFadeOut = 0.2f;
    int32_t m_CustomAnimSound = -1;
    BaseItem* m_Inventory = nullptr;
    BaseItem* m_InventoryLast = nullptr;
    uint8_t m_AimActive = 0;
    float m_AimBlend = 0.0f;
    float m_AimYaw = 0.0f;
    float m_AimPitch = 0.0f;
    Vector3 m_TorsoOffset{0.0f, 0.0f, 1.0f};
    Quaternion m_LookRotation{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 m_HeadAxisA{0.0f, 0.0f, 1.0f};
    Vector3 m_HeadAxisB{0.0f, 1.0f, 0.0f};
    Vector3 m_HeadOffset{0.0f, 0.0f, 1.0f};
    float m_TargetAngle = 0.0f;
    float m_Angle = 0.0f;
    float m_MoveStartBlend = 1.0f;
    const void* m_MoveSpeeds = nullptr; // the template's Stand, Crouch or Body speed set
    float m_ActionLockTime = 0.0f;
    float m_FallStartHeight = 0.0f;
    float m_FixedSpeed = 0.0f;
    float m_FixedStepPeriod = -1.0f;
    int32_t m_StepVariant = 0;
    int32_t m_SavedValue = -1;
    uint8_t m_StepSoundId = 2;
    float m_StepTime = 0.0f;
    int32_t m_RunSound = -1;
    const float* m_StepTable = nullptr;
    uint8_t m_StepIndex = 0;
    uint8_t m_StepCount = 255;
    float m_TurnSteps[3] = {};
    uint8_t m_NumTurnSteps = 0;
    float m_BlendTime = 0.0f;
    float m_BlendSpeed = 0.0f;
    Matrix4* m_BlendMatrix = nullptr;
    Matrix4 m_BlendStore{};
    Vector3 m_BlendStart{0.0f, 0.0f, 0.0f};
    Vector3 m_BlendTarget{0.0f, 0.0f, 0.0f};
    uint8_t m_BlendAction = 0;
    uint32_t m_ActorTypeId = 0;
    uint16_t m_WearFormId = 0;
    BaseActor* m_PickupBody = nullptr;
    ObjectClass* m_BusyObject = nullptr;
    Vector3 m_FixedVelocity{0.0f, 0.0f, 0.0f};
    float m_Speed = 0.0f;
    float m_SpeedBlendFrom = 0.0f;
    float m_SpeedBlendTime = 0.0f;
    uint32_t m_SpeedBlendMove = 0;
    void* m_LoadJob = nullptr;
    uint8_t m_BloodDecals = 0;
    float m_BloodDecalTime = 0.0f;
    BaseItem* m_PickupItem = nullptr;
    const VmfAnimator::Animation* m_DyingAnim = nullptr;
    int32_t m_LoopSound = -1;
    uint8_t m_RagdollInWater = 0;

    // The template state (BaseActorTemplate::ST_*) the movement chose last, -1 none.
    int32_t m_MoveStateKind = -1;
    // Step events of the step tables so far (each plays a step sound).
    uint32_t m_StepsTaken = 0;
    // The value the control and the combat character keep in the move controller.
    uintptr_t m_MoveControllerLink = 0;
    // The level's own marks of its player slots; not the character's flag words.
    uint32_t m_StateFlags = 0;
    bool m_SwitchLocked = false; // a player character that control may not pass to

    // The pose: one blender container per blender of the machine's animator, in this model; the
    // head's two view axes at rest (in its grandparent's space); the torso aim's blend step.
    std::unique_ptr<VmfAnimator::BlenderContainer[]> m_BlenderContainers;
    Vector3 m_HeadRestAxisA{0.0f, 0.0f, 1.0f};
    Vector3 m_HeadRestAxisB{0.0f, 1.0f, 0.0f};
    bool StepAim(float dt);
    // The skin worn: -1 the template's model, -2 the nude skin, else the actor skin's index.
    int32_t GetSkinNumber() const;
    // Ends a clothes change started by ChangeClothes: the change is made, the actor is let go.
    void FinishClothesChange();
    static constexpr uint32_t kEventClothStart = 21;
    static constexpr uint32_t kEventClothFinish = 22;
    Skeleton* GetPoseSkeleton();
    // The box an actor has until an animation gives it one: its model's own box when the model
    // file has one, else the standard box of a figure of the standard size.
    Box3 FallbackBox();

    // Movement sounds.
    // The volume of a step sound for a random draw in [0, 1): by speed and stance.
    float GetStepVolume(float random) const;
    // Whether a step or movement sound of this character is near enough to the listener (the
    // active camera, else the level's player, else the character itself).
    bool IsNearListener(float distance, bool stepSound) const;
    // Step sounds of characters other than the player this frame; the level resets the count.
    static int32_t s_StepSoundsThisFrame;
    static void ResetStepSoundCount() { s_StepSoundsThisFrame = 0; }
    static constexpr int32_t kMaxStepSoundsPerFrame = 9;
    // The animator's notification callback: hands the notify to OnAnimationNotify.
    static void OnAnimatorNotify(VmfAnimator::Context* context, int32_t id, int32_t blender, float framesPast,
                                 void* actor);
    // The character is the one the level's player steers.
    bool IsLevelPlayer() const;
    // The character has left the ground since its jump began (a landing needs a lift-off first).
    bool m_Airborne = false;
    // Seconds since the jump's lift-off, and how long its lift fades out over.
    float m_JumpTime = 0.0f;
    static constexpr float kJumpLiftTime = 0.5f;
    // Takes one of this character's items out of its list (its owner cleared, OnItemRemoved
    // told); false for an item of another or a list that does not hold it.
    bool UnlinkItem(BaseItem* item);

    // ---- ragdolls, physics messages and damage (part 2) ----
    // The physics thread's messages ('CLRG' of the ragdoll, 'PGRD' of the move controller,
    // 'VRGN' of a virtual ragdoll) are queued and handled on the main thread in Update.
    struct PhysicsMessage
    {
        uint32_t Code = 0;
        float Value = 0.0f; // 'CLRG': the squared impact speed; 'PGRD': 0 left the ground, else 1
        Vector3 Position{0.0f, 0.0f, 0.0f};
    };
    static constexpr int32_t kMaxPhysicsMessages = 16;
    static constexpr uint32_t MSG_RAGDOLL_COLLISION = 0x434C5247;    // 'CLRG'
    static constexpr uint32_t MSG_GROUND = 0x50475244;               // 'PGRD'
    static constexpr uint32_t MSG_TOUCH = 0x54415453;                // 'TATS'
    static constexpr uint32_t MSG_TOUCH_BLOCKED = 0x54415442;        // 'TATB'
    static constexpr uint32_t MSG_VIRTUAL_RAGDOLL_DONE = 0x5652474E; // 'VRGN'
    // The move controller's notices reach the character through this link.
    struct PhysicsNotifyLink : INodePhysicsNotify
    {
        BaseActor* m_Actor = nullptr;
        void OnPhysicsNotify(uint32_t code, uintptr_t argument, bool* result) override;
    };
    // From any thread: queues the physics message (a full queue drops the oldest 'CLRG').
    void OnMessage(uint32_t message, void* sender, uint32_t value) override;
    // Main thread: the character's answer to one message. For 'TATB'/'TATS' param is the other
    // node and data the bool answer; for 'CLRG' param points to the squared speed and data to
    // the contact position; for 'PGRD' param is 0 when the ground was left and data, when given,
    // the node's position as the message was sent.
    void HandleMessage(uint32_t code, uintptr_t param, void* data);
    // Main thread, at the start of Update: the queued messages, then the ragdoll's water state.
    void UpdateRagdollState();
    // A fall into water ends the motion the character's physics carried (BaseActorContacts.cpp).
    void PutPhysicsToRest();
    int32_t GetNumQueuedPhysicsMessages() const { return m_NumPhysicsMessages; }
    void BlendRagdollStep(float dt);
    // The health after losing damage points, clamped to 0..255 (the arithmetic is in int).
    static uint8_t ClampHealth(int32_t health);
    // The damage before "DamageMul" of the table by kind and hit part, r in [0, 1].
    static float TableDamage(uint32_t hitPart, uint32_t kind, float amount, int32_t health, int32_t hitFlags,
                             float r);
    void PlaceBloodDecal(const Vector3* direction, const Vector3& hitPosition);
    // The template's hit (blood) effect started at the point in the character's world, if it has one.
    void StartHitEffect(const Vector3& at);
    bool IsCameraCloserThan(const Vector3& position, float distance) const;
    void PlayTemplateSound(int32_t which, const Vector3& position);

    // Carrying bodies and the transform blend.
    static constexpr uint32_t kEventPickupBody = 11;
    static constexpr uint32_t kEventPickupBodyNude = 12;
    static constexpr uint32_t kEventDropBody = 13;
    static constexpr uint32_t kEventDropBodyQuick = 14;
    static constexpr uint32_t kEventBodyUp = 16;
    static constexpr uint32_t kEventBodyDown = 17;
    static constexpr uint32_t kEventBodyDownQuick = 18;
    static constexpr uint32_t kNotifyDropBody = 6;
    void StartBodyPickupBlend(BaseActor* body);
    BaseActor* AttachPickedBody();
    void FinishDropBody();
    void ThrowCarriedBody();
    bool HideCarriedBody(class BaseBodyHide* hide);
    void BlendTransform(const Vector3& target, float yawChange, float speed, bool yawSet, bool blendHeight);
    void CancelBlendTransform(bool run);
    void RunBlendAction();
    void StepBlendTransform(float dt);
    void SetTransform(const Vector3& position, const float* yaw);
    // The blend's velocity of the last step (what the move controller is given).
    Vector3 m_BlendVelocity{0.0f, 0.0f, 0.0f};

    // The saved state: the character's record after the entity's, and the pointers it names
    // resolved once every object of the save exists.
    bool SaveState(ISave* save) override;
    bool LoadState(ILoad* load) override;
    void RestorePointers() override;
    // Speed sets by their saved code (0 "Stand", 1 "Crouch", 2 "Body"); 0xFF none.
    const void* SpeedSetOf(uint8_t code) const;
    uint8_t SpeedSetCode() const;
    // The cloth of the clothes worn: made by InitClothsPhysics, synchronised after each pose,
    // unregistered and deleted here.
    void SyncCloth();
    void ReleaseClothAnimator();
    // The saved ids of the pointers until RestorePointers.
    uint32_t m_LoadedIds[5] = {};

    PhysicsMessage m_PhysicsMessages[kMaxPhysicsMessages];
    int32_t m_NumPhysicsMessages = 0;
    volatile int32_t m_PhysicsMessageLock = 0;
    PhysicsNotifyLink m_PhysicsNotify;
    // The set-up record of the ragdoll: the ragdoll reads it for as long as it lives, so the
    // character keeps it (it was a local of the start and read after it had gone).
    std::unique_ptr<Init_HumanRagdoll> m_RagdollInit;
};

// Registers the characters as the level asks them (Client/app/LevelCharacters.h).
void RegisterLevelCharacters();

} // namespace Vesk::kavrel
