// The AI side of one computer-controlled character: requested and current policies and modes,
// movement state, the animation and actor-event queues, and three parts that turn the body, look
// with the head and aim and fire the weapon. A BaseNPC drives one combat character and reads its
// state every AI step; it is never made alone (NPC derives from it, the actor from NPC).
//
// The layout of this header is shared by every part of the NPC: the policy vocabulary and the
// object (AI_NPCPolicy.cpp, AI_BaseNPC.cpp), the body, head and fire parts (their own sources),
// movement, animation state, actor events and the per-frame update (later sources).
#pragma once

#include <atomic>
#include <cstdint>

#include "AI/foundation/AI_Angle.h"
#include "AI/foundation/AI_Component.h"
#include "Client/app/AI_IActor.h"
#include "AI/manager/AI_Object.h"
#include "AI/actors/AI_OptionalVector3.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/foundation/AI_Variant.h"
#include "Core/BufArray.h"
#include "Core/BufString.h"
#include "Core/CriticalSection.h"
#include "Core/FixArray.h"
#include "Core/FixPool.h"
#include "Core/NoCopyble.h"
#include "Math/Vector3.h"

namespace Vesk
{
class ISave;
class ILoad;
class INode;
} // namespace Vesk

namespace Vesk::kavrel
{
class BaseCombatActor;
class BaseCombatWeapon;
class BaseEntity;
} // namespace Vesk::kavrel

namespace Vesk::kavrel::ai
{

class Manager;
class IManager;
class IPath;
class WayPoint;
class Door;
struct HeadEffect;
// The animation database's records (the animation configurator): an animation state and one
// animation of it.
struct AnimInfo;
struct Animation;

namespace utility
{
class VariantTableParams;
}

// A polyline walked at a fixed step: each Next gives the point at the next multiple of the step
// along it, (0, 0, 0) once it is exhausted. Segments shorter than 1e-6 are stepped over.
class PathCurve
{
public:
    struct Point
    {
        Vector3 point{0.0f, 0.0f, 0.0f};
        float length = 0.0f; // from the first point
    };
    PathCurve(const Vector3* vPnt, uint32_t nPoints, float fLengthStep);
    Vector3 Next();
    // Whether the last Next gave a point of the polyline (a point at (0, 0, 0) included).
    bool HasPoint() const { return m_LastValid; }
    uint32_t Size() const { return m_Points.Size(); }

private:
    BufArray<Point, 32> m_Points;
    int32_t m_Segment = 0;
    float m_fCurrent = 0.0f;
    float m_fStep = 0.0f;
    bool m_LastValid = false;
};

class BaseNPC : public Object, public IBodyHeading
{
public:
    // The body part's heading (what the HUD's map turns the character's arrow by).
    float GetBodyHeading() const override;

    // ---- policy groups and words (group in the high 16 bits, value in the low 16) ----
    enum PolicyGroup : int32_t
    {
        STAND_POLICY = 1,
        MOVE_POLICY = 2,
        STRAFE_POLICY = 3,
        BODY_POLICY = 4,
        BODY_PITCH_POLICY = 5,
        HEAD_POLICY = 6,
        MOVETYPE_POLICY = 7,
        FIRE_POLICY = 8,
        LAST_POLICY = 10,
    };
    static constexpr uint32_t MOVE_POLICY_NUMBER = 11;
    static constexpr uint32_t STRAFE_POLICY_NUMBER = 3;
    // The enemy distance timers' limits spread by this much either way (seconds).
    static constexpr float DISTANCE_TIMER_JITTER = 0.1f;

    static constexpr uint32_t STAND_POLICY_IDLE = 0x10001;
    static constexpr uint32_t STAND_POLICY_NORMAL = 0x10002;
    static constexpr uint32_t STAND_POLICY_KNEEL = 0x10003;
    static constexpr uint32_t MOVE_POLICY_IDLE = 0x20001;
    static constexpr uint32_t MOVE_POLICY_WALK = 0x20002;
    static constexpr uint32_t MOVE_POLICY_RUN = 0x20003;
    static constexpr uint32_t MOVE_POLICY_CROUCH = 0x20004;
    static constexpr uint32_t MOVE_POLICY_WALK_BACKWARD = 0x20005;
    static constexpr uint32_t MOVE_POLICY_STRAFE = 0x20006;
    static constexpr uint32_t MOVE_POLICY_WAIT = 0x20007;
    static constexpr uint32_t MOVE_POLICY_CUSTOM = 0x20008;
    static constexpr uint32_t MOVE_POLICY_FAST_STRAFE = 0x20009;
    static constexpr uint32_t MOVE_POLICY_RUN_BACKWARD = 0x2000a;
    static constexpr uint32_t MOVE_POLICY_RUN_CROUCH = 0x2000b;
    static constexpr uint32_t STRAFE_POLICY_LEFT = 0x30001;
    static constexpr uint32_t STRAFE_POLICY_RIGHT = 0x30002;
    static constexpr uint32_t STRAFE_POLICY_IDLE = 0x30003;
    static constexpr uint32_t BODY_POLICY_SIMPLE_STANDING = 0x40001;
    static constexpr uint32_t BODY_POLICY_SIMPLE_MOVEMENT = 0x40002;
    static constexpr uint32_t BODY_POLICY_SIMPLE_FIRING = 0x40003;
    static constexpr uint32_t BODY_POLICY_MOVEMENT_FIRING = 0x40004;
    static constexpr uint32_t BODY_POLICY_POSITION_FIRING = 0x40005;
    static constexpr uint32_t BODY_POLICY_SIMPLE_ROTATION = 0x40006;
    static constexpr uint32_t BODY_POLICY_SCRIPT_STAND = 0x40007;
    static constexpr uint32_t BODY_POLICY_TURN_ENEMY_LOCKED_LIMIT = 0x40008;
    static constexpr uint32_t BODY_POLICY_TURN_ENEMY_LOCKED = 0x40009;
    static constexpr uint32_t BODY_POLICY_TURN_OBJECT = 0x4000a;
    static constexpr uint32_t BODY_PITCH_POLICY_IGNORE_ENEMY = 0x50001;
    static constexpr uint32_t BODY_PITCH_POLICY_WATCH_ENEMY = 0x50002;
    static constexpr uint32_t BODY_PITCH_POLICY_HIT_DEFEND = 0x50003;
    static constexpr uint32_t BODY_PITCH_POLICY_HIT_DEFEND_2 = 0x50004;
    static constexpr uint32_t HEAD_POLICY_DEFAULT = 0x60001;
    static constexpr uint32_t HEAD_POLICY_FROM_BODY_DIRECTION = 0x60002;
    static constexpr uint32_t HEAD_POLICY_FROM_TARGET = 0x60003;
    static constexpr uint32_t HEAD_POLICY_FROM_ENEMY = 0x60004;
    static constexpr uint32_t HEAD_POLICY_FROM_SCRIPT = 0x60005;
    static constexpr uint32_t HEAD_POLICY_FROM_ENEMY_ALWAYS = 0x60006;
    static constexpr uint32_t HEAD_POLICY_FROM_OBJECT = 0x60007;
    static constexpr uint32_t HEAD_POLICY_FROM_WEAPON = 0x60008;
    static constexpr uint32_t HEAD_POLICY_FROM_ENEMY_SEE_ONLY = 0x60009;
    static constexpr uint32_t HEAD_POLICY_HIT_DEFEND = 0x6000a;
    static constexpr uint32_t HEAD_POLICY_HIT_DEFEND_2 = 0x6000b;
    static constexpr uint32_t MOVETYPE_POLICY_IDLE = 0x70001;
    static constexpr uint32_t MOVETYPE_POLICY_PATH = 0x70002;
    static constexpr uint32_t MOVETYPE_POLICY_FOLLOW = 0x70003;
    static constexpr uint32_t MOVETYPE_POLICY_ARRIVE = 0x70004;
    static constexpr uint32_t FIRE_POLICY_IDLE = 0x80001;
    static constexpr uint32_t FIRE_POLICY_NEUTRAL = 0x80002;
    static constexpr uint32_t FIRE_POLICY_AGGRESIVE = 0x80003;
    static constexpr uint32_t FIRE_POLICY_WAIT = 0x80004;
    static constexpr uint32_t FIRE_POLICY_READY_TO_FIRE = 0x80005;
    static constexpr uint32_t FIRE_POLICY_ATTENTIVE = 0x80006;
    static constexpr uint32_t FIRE_POLICY_AGGRESIVE_DYNAMIC = 0x80007;
    static constexpr uint32_t FIRE_POLICY_AGGRESIVE_CUSTOM = 0x80008;
    static constexpr uint32_t FIRE_POLICY_ATTENTIVE_CLOSEOBJECT = 0x80009;
    static constexpr uint32_t FIRE_POLICY_SCRIPT_SHOOT = 0x8000a;
    static constexpr uint32_t GROUP9_POLICY_DEFAULT = 0x90001;

    // ---- actor events (the queue of actor events) ----
    enum EventId : int32_t
    {
        EVENT_RAISE_WEAPON = 0x100,
        EVENT_READY_TO_FIRE = 0x101,
        EVENT_RELOAD_WEAPON = 0x102,
        EVENT_HIDE_WEAPON = 0x103,
        EVENT_CANCEL_READY_TO_FIRE = 0x104,
        EVENT_WEAPON_CLOSEOBJECT = 0x105,
        EVENT_CUSTOM_ANIMATION = 0x205,
        EVENT_ANIMATION_COMMAND = 0x206,
        EVENT_STOP_CUSTOM_ANIMATION = 0x207,
        EVENT_CUSTOM_ANIMATION_EVENT = 0x208,
        EVENT_PLAY_IDLE_ANIMATION = 0x209,
        EVENT_PICKUP_ITEM = 0x410,
        EVENT_DROP_ITEM = 0x411,
        EVENT_BLEND_POSITION = 0x500,
    };

    // ---- status kinds ----
    enum StatusKind : uint32_t
    {
        STATUS_NONE = 0,
        STATUS_STAND = 1,
        STATUS_MOVE = 2,
    };

    // ---- attention levels ----
    enum Attention : int32_t
    {
        ATTENTION_RELAX = 0,
        ATTENTION_GUARDER = 1,
        ATTENTION_ALARM = 2,
    };

    // ---- modes, by index ----
    enum Mode : int32_t
    {
        MODE_CAN_OPEN_LOCK_DOOR = 0,
        MODE_IGNORE_PATH_DELTA_MUST_WAIT = 1,
        MODE_FORCE_MOVE = 2,
        MODE_DOOR_ALARM = 3,
        MODE_MANUAL_RELOAD = 4,
        MODE_VIRTUAL_RELOAD = 5,
        MODE_LIMITED_FOLLOW = 6,
        MODE_WALK_ON_PATH_END = 7,
        MODE_IGNORE_OBSTACLES = 8,
        MODE_USE_WAIT_ON_PATH_END = 9,
        MODE_TURN_ANIMATION_DISABLED = 10,
        MODE_CUSTOM_MOVE_DIRECTION = 11,
        MODE_FAST_TURN = 12,
        MODE_NPCSAFE_TARGET_POSITION = 13,
        MODE_FAST_TRANSITION_OUT = 14,
        MODE_MAGAZINE_RELOAD = 15,
        MODE_NUMBER = 16,
    };

    // ---- m_dwFlag ----
    enum : uint32_t
    {
        F_IGNORE_OBSTACLES = 0x1,
        F_HOLD_WAYPOINTS = 0x2,
        F_LIMITED_FOLLOW = 0x4,
        F_WALK_ON_PATH_END = 0x8,
        F_CAN_OPEN_LOCK_DOOR = 0x10,
        F_NO_WAIT_ON_PATH_END = 0x40,
        F_IGNORE_PATH_DELTA_MUST_WAIT = 0x80,
        F_STATUS_CHANGED = 0x100,
        F_POLICY_CHANGED = 0x200,
        F_KEEP_FACING = 0x400,
        F_STATE_INVALID = 0x800,
        F_SPACE_FAILED = 0x1000,
        F_NO_WAYPOINT = 0x2000,
        F_DIRTY_POSITION = 0x4000,
        F_DIRTY_SET = 0x8000,
        F_DIRTY_RETURN = 0x10000,
        F_DYNAMIC_PIVOT = 0x20000,
        F_DOOR_AHEAD = 0x40000,
        F_BLOCKED_BY_NPC = 0x80000,
        F_DOOR_ALARM = 0x100000,
        F_FORCE_MOVE = 0x400000,
        F_CUSTOM_MOVE_DIRECTION = 0x800000,
        F_CUSTOM_OBJECTS_ATTACHED = 0x1000000,
        F_CUSTOM_OBJECTS_PHYSICS = 0x2000000,
        F_SWITCHED_OFF = 0x4000000,
        F_NPCSAFE_TARGET_POSITION = 0x8000000,
        F_FAST_TRANSITION_OUT = 0x20000000,
    };
    static constexpr uint32_t INITIAL_FLAGS = F_HOLD_WAYPOINTS | F_STATE_INVALID;

    // ---- m_dwCheckFlags: the periodic movement checks ----
    enum : uint32_t
    {
        CHECK_STUCK = 0x2,
        CHECK_DIRECT_WAY = 0x4,
        CHECK_PATH_PROBE = 0x8,
        CHECK_OBSTACLE_PROBE = 0x10,
        CHECK_BLOCKING_NPC = 0x20,
        INITIAL_CHECK_FLAGS = 0x3E,
    };

    // ---- messages to the actor ----
    enum Message : uint32_t
    {
        MSG_ARRIVED = 0x10001,
        MSG_WAY_BLOCKED = 0x10002,
        MSG_DOOR_CLOSED = 0x10005,
        MSG_NPC_IN_PATH = 0x10006,
        MSG_DOOR_ALARM = 0x10007,
        MSG_NPC_AHEAD = 0x10008,
        MSG_ANIMATION_NOTIFY = 0x10105,
        MSG_SWITCHED_OFF = 0x10108,
    };

    // ---- bits of the state word of m_BaseActorState ----
    enum : uint16_t
    {
        AS_IN_WORLD = 0x1,
        AS_CUSTOM_ANIMATION = 0x2,
        AS_STAND_TYPE_1 = 0x4,
        AS_DEAD = 0x8,
        AS_HOLDS_ITEM = 0x10,
        AS_HAT = 0x20,
        AS_CARRIES_CHILD = 0x40,
        AS_CLIENT_STATE = 0x80,
        AS_CLIENT_FLAG = 0x100,
        AS_SNAPPED_TO_WALL = 0x200,
        AS_ANIMATION_TASK = 0x400,
    };
    enum Gait : uint8_t
    {
        GAIT_RUNNING = 0,
        GAIT_STANDING = 1,
        GAIT_WALKING = 2,
    };

    class Body;
    class Head;
    class Fire;
    struct Impl;

    // ---- the policy status record ----
    struct PolicyStatus
    {
        uint32_t dwStatusKind;
        uint32_t dwPolicy[LAST_POLICY];
        Object* pTarget;
        OptionalVector3 vTargetOffset;
        OptionalVector3 vArrivePoint;
        OptionalVector3 vFromPoint;
        float fBodyAngle;
        IPath* pPath;
        uint32_t dwPolicyMask;

        static constexpr uint16_t DATA_VERSION = 0x1000;

        PolicyStatus();
        PolicyStatus(const PolicyStatus& other);
        PolicyStatus& operator=(const PolicyStatus& other);
        ~PolicyStatus();

        // Stores the word in its group's slot and marks the group; a group outside 1..9 is refused
        // with a warning and changes nothing.
        void SetPolicy(int32_t group, uint32_t policy);
        // Replaces the counted path reference; the same path does nothing.
        void SetPath(IPath* path);
        IPath* GetPath() const { return pPath; }
        bool HasPolicyFlag(int32_t group) const
        {
            return group >= 0 && group < 32 && (dwPolicyMask & (1u << uint32_t(group))) != 0;
        }

        bool Save(ISave* stream, IManager* manager) const;
        bool Load(ILoad* stream, IManager* manager);
    };

    // ---- the client character's state, read every step ----
    struct BaseActorState
    {
        const Fire* pFire = nullptr;
        const Vector3* pHeadPosition = nullptr;
        const Body* pBody = nullptr;
        Vector3 Position{0.0f, 0.0f, 0.0f};
        int32_t RoomId = -1;
        int32_t CustomAnimationIndex = -1;
        uint16_t StateWord = 0;
        uint8_t Gait = GAIT_STANDING;
        uint8_t StandType = 0;
        Box3 Box;
    };

    // ---- commands to the client character (type 0: running switch, value 0 walk, 1 run) ----
    struct BaseActorCommand
    {
        uint32_t type = 0;
        uint32_t value = 0;
    };

    // ---- a queued actor event ----
    struct BaseActorEvent
    {
        int32_t Id = 0;
        BufString<24, 0> Text;
        utility::Timer QueueTimer;
        // Per event kind: a delay, an animation and sound index, a four-character code, the item
        // (pPickUpItem), a flag byte or a position.
        union
        {
            uint32_t words[3];
            float floats[3];
            uint8_t bytes[12];
        } Param{};
        BaseEntity* pPickUpItem = nullptr;
        int32_t FromCommandString = 0;
        float BlendTime = 0.0f;
        // Tells one queued event from another while its handler queues more (not saved).
        uint32_t Serial = 0;
    };

    // ---- the steering result of one movement step ----
    struct MoveResult
    {
        enum : uint32_t
        {
            F_ARRIVED = 0x1,
            F_WAIT = 0x2,
            F_RESUME = 0x4,
            F_WALK = 0x8,
            F_RUN = 0x10,
        };
        Vector3 move{0.0f, 0.0f, 0.0f};
        Vector3 face{0.0f, 0.0f, 0.0f};
        uint32_t flags = 0;
        WayPoint* hold = nullptr;
    };

    // ---- the animation state: the queue of animation phases and their timers ----
    struct AnimationState
    {
        static constexpr int32_t MAX_NOTIFICATIONS = 4;
        static constexpr uint32_t MAX_ANSWERED_EVENTS = 8;
        enum : uint32_t
        {
            F_PLAYING = 0x10,
        };

        // One phase; a plain record, copied by value.
        struct AC
        {
            enum : uint32_t
            {
                F_BREAKABLE = 0x1,
                F_TRANSITION_IN = 0x2,
                F_TRANSITION_OUT = 0x4,
                F_SYNCHRO_LOOP = 0x8,
                F_PLAYING = 0x10,
                F_STOPPING = 0x20,
                F_REVERSED = 0x40,
                F_DISABLE_COLLIDER = 0x80,
                F_LAST_TRANSITION = 0x100,
                F_PROTECT_HEAD = 0x200,
                F_PROTECT_HEAD_PITCH = 0x400,
                F_VIRTUAL_DYNAMIC_PIVOT = 0x800,
                F_PROTECT_TURN = 0x1000,
                F_PROTECT_TORSO = 0x2000,
                F_WAIT_FOR_TURN = 0x4000,
                F_MOVEMENT_ANIM = 0x8000,
                F_NEED_WEAPON = 0x10000,
                F_FORCE_HIDE_WEAPON = 0x40000,
                F_CANT_FIBER_WIRE = 0x80000,
            };
            int32_t AnimationId = -1;
            float Length = 0.0f;
            float StopTime = 0.0f;
            float FadeIn = 0.0f;
            float FadeOut = -1.0f;
            const AnimInfo* pInfo = nullptr;
            int32_t LevelObjectId = -1;
            BufString<32, 0> SoundName;
            int32_t ChairId = -1;
            int32_t EffectId = -1;
            int32_t LightId = -1;
            uint8_t SoundIndex = 255;
            // The two values stored after the sound index (saved and loaded only).
            uint8_t SpareByte = 0;
            uint16_t SpareWord = 0;
            uint32_t Flags = 0;
            const Animation* pAnim = nullptr;
            utility::LimitedTimer AwaitTimer;
        };

        struct AnsweredEvent
        {
            uint32_t key = 0;
            utility::Timer timer;
        };

        utility::Timer PhaseTimer;
        utility::Timer NotificationTimers[MAX_NOTIFICATIONS];
        BufArray<AC, 6> AnimationQueue;
        int32_t InStateAnimationId = -1;
        uint32_t RebuildFlags = 0;
        utility::LimitedTimer StartDelay;
        const AnimInfo* CurrentInfo = nullptr;
        const Animation* CurrentAnim = nullptr;
        int32_t CurrentAnimationId = -1;
        FixArray<AnsweredEvent, int32_t(MAX_ANSWERED_EVENTS)> AnsweredEvents;
    };

    // A timer with the interval it paces.
    struct IntervalTimer
    {
        utility::Timer timer;
        float interval = 0.0f;
    };

    // The pool of implementation blocks; a full pool hands out none (the block then comes from the
    // AI static memory).
    using ImplPool = FixPool<Impl, 256, 0>;
    static constexpr uint32_t IMPL_POOL_SIZE = 256;

    // ---- construction ----
    BaseNPC(Manager* manager, BaseCombatActor* actor);
    ~BaseNPC() override;
    BaseNPC(const BaseNPC&) = delete;
    BaseNPC& operator=(const BaseNPC&) = delete;

    // ---- save record (the operations that BaseNPC adds) ----
    using Object::Load;
    using Object::Save;
    static constexpr uint16_t SAVE_VERSION = 0x1004;
    virtual bool Save(ISave* stream, IManager* manager);
    virtual bool Load(ILoad* stream, IManager* manager);

    // ---- policies and modes ----
    void SetPolicy(int32_t group, uint32_t policy);
    void SetPolicyKeepingBaseMove(int32_t group, uint32_t policy);
    bool IsPolicy(uint32_t policy) const;
    PolicyStatus GetPolicyStatus() const;
    void SetPolicyStatus(const PolicyStatus& status);
    void SetDefaultPolicies();
    // Asks for a status kind (1 standing, 2 moving): the change is pending while it differs from
    // the current kind.
    void SetStatusKind(uint32_t kind);
    void SetMode(int32_t mode, bool on);
    static int32_t ModeFromName(const char* name);
    static uint32_t PolicyFromName(const char* name);
    bool ApplyNewPolicies(uint32_t mask);
    bool IsPolicyGroupAllowed(int32_t group) const;
    bool LeaveStatus();
    Vector3 GetBodyDirection(const Vector3& direction) const;
    // Asks the animation side to start a policy word's animation; false while it refuses.
    virtual bool StartPolicyAnimation(uint32_t policy);
    // Requests standing (the script function "Stand"); true.
    bool Stand();

    // ---- the character ----
    void ReadActorState();
    void WriteActorState();
    // Told when the fire part hands a shot to the character this frame; the actor has it fired by
    // the actor manager's queues.
    virtual void OnFiresThisFrame() {}
    void ApplyParameters(const utility::VariantTableParams* params);
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;
    void SetSwitchedOff(bool off);
    bool IsSwitchedOff() const { return (m_dwFlag & F_SWITCHED_OFF) != 0; }
    int32_t SetAttentionLevel(int32_t level);
    int32_t GetAttentionLevel() const { return m_AttentionLevel; }
    void SetCustomConditions(bool first, bool second, bool third);
    uint8_t GetCustomConditions() const { return m_CustomConditions; }
    // The side a tranquilliser dart came from: bits 0, 1 and 2 of the dart-hit flags.
    void SetDartHit(bool first, bool second, bool third)
    {
        m_DartHit = uint8_t((first ? 1u : 0u) | (second ? 2u : 0u) | (third ? 4u : 0u));
    }
    uint8_t GetDartHit() const { return m_DartHit; }
    bool TryFire();
    void SetCustomWeapon(BaseCombatWeapon* weapon);
    void ClearCustomWeapon();
    BaseCombatWeapon* GetCustomWeapon() const;
    bool HasCustomWeaponRounds() const;
    void LeaveWorld();

    // ---- animation queries for the actor ----
    bool CanGoAside() const;
    bool CanLookPlayer() const;
    bool CanLookAroundPlayer() const;
    bool IsPlayingTransition() const;
    bool IsSteady() const;

    // ---- forwarders to the body, head and fire parts ----
    void SetTurnObject(Object* object);
    void SetTurnSpeedFactor(float factor);
    void SetAccuracy(float accuracy);
    void SetManualReload(bool on);
    void SetVirtualReload(bool on);
    void SetCustomReadyAnimation(const char* name);
    void SetHeadTargetObject(Object* object);
    void SetHeadTargetPosition(const Vector3& position);
    void SetHeadParameter(uint32_t swayKind);
    void SetFireCustomTarget(const Vector3& point);

    // ---- movement targets and the movement step ----
    void SetPath(IPath* path);
    void SetTurnTarget(const Vector3& point);
    void SetFollowTarget(Object* target, const Vector3& offset);
    void Step(bool first, bool second, bool third);
    bool GetMovementGoal(Vector3* goal) const;
    uint32_t ChooseStrafeSide(const Vector3& point) const;
    uint32_t ChooseMovePolicyForPoint(const Vector3& point) const;
    bool MustWait(float angle, IPath* path) const;
    bool MayRun(float angle, IPath* path, const WayPoint* waypoint) const;
    void SetMovementCheck(uint32_t check, bool on);
    bool CheckMoveTemplateDirection(const Vector3& point, uint32_t* move, uint32_t* strafe) const;
    bool ChooseMovePolicies(uint32_t* move, uint32_t* strafe);

    // ---- dirty position and enemy distances ----
    void SetTargetPosition(const Vector3* position);
    // As above, the dirty position leaving from `from` (null: the NPC's position).
    void SetTargetPosition(const Vector3* position, const Vector3* from);
    bool IsDirtyPosition() const { return (m_dwFlag & F_DIRTY_POSITION) != 0; }
    void BlendDirtyPosition();
    void UpdateEnemyDistances(uint32_t mask);
    void SetEnemy(Object* enemy);
    Object* GetEnemy() const { return m_pEnemy; }
    // ---- the movement step's parts ----
    // The point the NPC steers to now (a path's current target point); false without one.
    bool GetMovePoint(Vector3* point) const;
    void SetPathProbeDelay(float seconds);
    // Leaves the Space; the next step registers the NPC again.
    void LeaveSpace();
    // Samples of the course ahead at even steps of fPathLength / nPoints; their number.
    uint32_t GetPointsAhead(Vector3* v, uint32_t nPoints, float fPathLength) const;
    // The move vote with a judge of its own for each sample (the templates' direction check in
    // play).
    using MoveJudge = bool (*)(const BaseNPC* npc, const Vector3& point, uint32_t* move, uint32_t* strafe,
                               void* context);
    bool ChooseMovePolicies(uint32_t* move, uint32_t* strafe, MoveJudge judge, void* context);
    // The requested move word, or the move remembered through a wait.
    uint32_t GetRequestedMove() const;
    // The stuck detector's last answer (computed each moving step; it has no reaction of its own).
    bool IsReportedStuck() const;
    WayPoint* GetNearestWayPoint() const { return m_pNearestWayPoint; }
    WayPoint* GetHeldWayPoint() const { return m_pHeldWayPoint; }
    int32_t GetSpaceId() const { return m_SpaceId; }
    float GetEnemySoundDistance() const { return m_EnemySoundDistance; }
    float GetEnemyPathDistance() const { return m_EnemyPathDistance; }
    float GetEnemyDistance() const { return m_EnemyDistance; }

protected:
    void DispatchSteering();
    void SteerAlongPath(MoveResult& result, bool keepFacing);
    void SteerFollow(MoveResult& result, bool keepFacing);
    void SteerArrive(MoveResult& result, bool keepFacing);
    bool HasWaitingCondition() const;
    bool IsArrivingByStrafe() const;
    bool RunStuckDetector();
    void RunMovementChecks();
    bool ProbePath(uint32_t mask);
    Object* FindBlockingNPC();
    void CheckBlockingNPC();
    void CheckDoor();
    void HoldWayPoint(WayPoint* waypoint);
    // Switching off ends a dirty position: the node slides back to where the NPC stood.
    void EndDirtyPosition();

public:

    // ---- animation state, actor events and the per-frame update ----
    void Update();
    bool UpdateAnimationState();
    void ResetAnimationState();
    bool SendEvent(int32_t id);
    bool SendAnimationEvent(const char* name);
    bool DoAnimationCommand(const char* command);
    bool DoCustomAnimation(const char* command);
    bool StopCustomAnimation(float blendTime);
    bool IsUsingCustomAnimation() const;
    bool IsPlayingFiniteAnimation() const;
    bool PickupItem(BaseEntity* item);
    bool DropItem(bool flag);
    void SetCustomDangerAnimations(const char* walk, const char* wait);
    // A pending change of status kind; true when the requested kind has just been entered.
    bool ChangeStatus();
    bool EnterStatus(uint32_t kind);
    // The slope check of the walking gait, and the slope since the last check (0 level, 1 up,
    // 2 down).
    void UpdateWalkGait();
    int32_t GetSlopeDirection() const;

    // ---- the script table's view of an NPC ----
    // The live NPC a script value names (a light user data pointing at an NPC's script-object
    // base, or the NPC's script handle), or null: a stale, forged or foreign value is never
    // followed.
    static BaseNPC* FromScriptObject(const ::Vesk::ILuaObject* object);
    static BaseNPC* FromScriptHandle(uint32_t handle);
    uint32_t GetScriptHandle() const { return m_ScriptHandle; }
    // The number of live NPCs (for tests and statistics).
    static uint32_t NumLiveNPCs();

    // ---- accessors ----
    BaseCombatActor* GetBaseCombatActor() const { return m_Actor; }
    Impl* GetImpl() const { return m_Impl; }
    Body& GetBody() const;
    Head& GetHead() const;
    Fire& GetFire() const;
    const BaseActorState& GetBaseActorState() const { return m_BaseActorState; }
    const PolicyStatus& GetStatus() const { return m_Status; }
    uint32_t GetNewStatusKind() const { return m_NewStatusKind; }
    uint32_t GetNewPolicy(int32_t group) const
    {
        return group >= 0 && group < LAST_POLICY ? m_NewPolicy[group] : 0;
    }
    uint32_t GetFlag() const { return m_dwFlag; }
    bool HasFlag(uint32_t flag) const { return (m_dwFlag & flag) != 0; }
    uint32_t GetBaseMovePolicy() const { return m_dwBaseMovePolicy; }
    uint32_t GetRequestId() const { return m_dwRequestId; }
    void SetNewRequestId(uint32_t id) { m_dwNewRequestId = id; }
    void SetMessageReceiver(IMessageReceiver* receiver) { m_pMessageReceiver = receiver; }
    IMessageReceiver* GetMessageReceiver() const { return m_pMessageReceiver; }
    float GetCameraDistance() const { return m_CameraDistance; }
    const Vector3& GetMoveDirection() const { return m_MoveDirection; }
    const Vector3& GetFaceDirection() const { return m_FaceDirection; }
    const AnimationState& GetAnimationState() const { return m_AnimationState; }
    uint32_t NumActorEvents() const { return m_ActorEvents.Size(); }
    uint32_t NumActorCommands() const { return m_ActorCommands.Size(); }
    const Vector3& GetHomePosition() const { return m_HomePosition; }
    const BufString<32, 0>& GetCustomDangerWalkAnimation() const { return m_CustomDangerWalkAnimation; }
    const BufString<32, 0>& GetCustomDangerAnimation() const { return m_CustomDangerAnimation; }

    // The start-up tables, for the script table: the constant names in ascending word order.
    struct PolicyName
    {
        const char* name;
        uint32_t word;
    };
    static constexpr uint32_t NUM_POLICY_NAMES = 70;
    // Entry i of the constants in ascending word order (i below NUM_POLICY_NAMES).
    static const PolicyName& GetPolicyNameByIndex(uint32_t i);
    // The minimum time a current move value is kept before a requested one, while moving.
    static float GetMovePolicyHoldTime(uint32_t fromValue, uint32_t toValue);

    // ---- the animation state's steps, the actor events' dispatcher and the animation commands ----
    // The messages of the animation state to the actor (the first value is the request id).
    enum AnimationMessage : uint32_t
    {
        MSG_ANIMATION_OBJECTS_START = 0x10101,
        MSG_ANIMATION_OBJECTS_END = 0x10102,
        MSG_ANIMATION_QUEUE_EMPTY = 0x10103,
        MSG_ANIMATION_NOTHING_TO_PLAY = 0x10104,
        MSG_ANIMATION_PHASE_START = 0x10106,
        MSG_ANIMATION_PHASE_END = 0x10107,
        MSG_ANIMATION_SLEEP_START = 0x10201,
        MSG_ANIMATION_SLEEP_END = 0x10202,
    };
    // What a phase handles besides its animation. Messages 0x10101 and 0x10102 carry a pointer to
    // one (an unsafe pointer, valid for the length of the call).
    struct AnimationObjectRecord
    {
        int32_t LevelObjectId = -1;
        BufString<32, 0> SoundName;
        int32_t ChairId = -1;
        int32_t EffectId = -1;
        int32_t LightId = -1;
    };
    // The answer of FindEventTransition.
    struct EventTransition
    {
        float Duration = 0.0f;
        const char* AnimationName = nullptr;
        const Animation* pAnimation = nullptr;
        const AnimInfo* pInfo = nullptr;
        const char* EventName = nullptr;
        int32_t Valid = 0;
    };
    // The answered named events are kept for this long before one may be answered again.
    static constexpr float ANSWERED_EVENT_HOLD = 3.0f;

    bool IsAnimationPhaseOver() const;
    // 0 start, 1 drop, 2 wait (weapon or turn), 3 wait (start delay), 4 skip.
    int32_t GetAnimationStartAction() const;
    int32_t StopAnimationQueue();
    void RebuildAnimationQueue();
    uint32_t GetAnimationStateBits() const;
    bool HasMovementAnimation() const;
    bool IsInterruptible() const;
    void AttachCustomAnimationObjects(bool attach);
    void ReleaseCustomAnimationObjects(bool keepPhysics);
    void AcquireCustomAnimationObjects(const AnimInfo* info, int32_t levelObjectId);
    void SwitchEffectOn(const AnimationState::AC& phase);
    void SwitchEffectOff();
    void SwitchLightOn(const AnimationState::AC& phase);
    void SwitchLightOff();
    void FireAnimationNotification(uint32_t code);
    // Timing from the character's animator table; an unknown id gives 0.
    float GetAnimationDuration(int32_t animationId, float requested, float fpsFactor) const;
    float GetLoopLength(int32_t animationId) const;
    float GetPlayLength(int32_t animationId) const;
    // The index of a named animation in the character's animator (case-insensitive), or -1.
    int32_t FindAnimationId(const char* name) const;
    static void ApplyAnimationFlags(AnimationState::AC& phase, uint32_t recordFlags, float playLength);
    bool CanStartEvent(int32_t id) const;
    bool ProcessEvent(const BaseActorEvent& event);
    // Offers the newest actor event to the dispatcher once when it may start; a done event leaves
    // the queue. True when an event was done.
    bool ProcessNewestActorEvent();
    const BaseActorEvent* GetActorEvent(uint32_t index) const
    {
        return index < m_ActorEvents.Size() ? &m_ActorEvents[index] : nullptr;
    }
    bool ProcessAnimationCommand(const BaseActorEvent& event);
    void CollapseTransitions();
    bool FindEventTransition(const char* eventName, EventTransition* out) const;
    // The steps of these operations that need the configurator's types.
    struct AnimSteps;
    // The items of the save record.
    struct SaveSteps;

protected:
    // A message to the actor: the request id, then the value.
    void SendMessage(uint32_t code, const utility::Variant& value);

    Impl* m_Impl = nullptr;
    int32_t m_AttentionLevel = ATTENTION_RELAX;
    Vector3 m_MoveDirection{0.0f, 0.0f, 1.0f};
    Vector3 m_FaceDirection{0.0f, 0.0f, 1.0f};
    uint32_t m_dwFinishRoomId = VESK_INVALID;
    utility::Angle m_MoveAngle;
    uint32_t m_dwRequestId = 0;
    uint32_t m_dwNewRequestId = 0;
    PolicyStatus m_Status;
    uint32_t m_NewStatusKind = STATUS_STAND;
    uint32_t m_NewPolicy[LAST_POLICY] = {};
    uint32_t m_dwCheckFlags = INITIAL_CHECK_FLAGS;
    uint32_t m_dwFlag = INITIAL_FLAGS;
    WayPoint* m_pHeldWayPoint = nullptr;
    BaseActorState m_BaseActorState;
    BaseCombatActor* m_Actor;
    BufArray<BaseActorCommand, 2> m_ActorCommands;
    BufArray<BaseActorEvent, 2> m_ActorEvents;
    float m_EnemyDistance = -1.0f;
    float m_EnemyDistance2 = -1.0f;
    float m_EnemySoundDistance = -1.0f;
    float m_EnemyPathDistance = -1.0f;
    utility::LimitedTimer m_SoundDistanceTimer;
    utility::LimitedTimer m_PathDistanceTimer;
    WayPoint* m_pNearestWayPoint = nullptr;
    utility::LimitedTimer m_NearestWayPointTimer;
    IntervalTimer m_BlockCheckTimer;
    IntervalTimer m_DirectWayCheckTimer;
    utility::LimitedTimer m_PathProbeTimer;
    int32_t m_SpaceId = -1;
    AnimationState m_AnimationState;
    Vector3 m_DirtyFromPosition{0.0f, 0.0f, 0.0f};
    Vector3 m_DirtyToPosition{0.0f, 0.0f, 0.0f};
    utility::Timer m_DirtyIdleTimer; // idle; kept only by the save record
    utility::Timer m_DirtyReturnTimer;
    Object* m_pEnemy = nullptr;
    Door* m_pDoor = nullptr;
    uint32_t m_dwDoorRequestId = 0;
    IMessageReceiver* m_pMessageReceiver = nullptr;
    Vector3 m_HomePosition{0.0f, 0.0f, 0.0f};
    IntervalTimer m_GaitTimer;
    utility::Timer m_BlockedTimer;
    BufString<32, 0> m_CustomDangerWalkAnimation;
    BufString<32, 0> m_CustomDangerAnimation;
    uint32_t m_dwBaseMovePolicy = MOVE_POLICY_IDLE;
    struct
    {
        bool active = false;
        Vector3 point{0.0f, 0.0f, 0.0f};
    } m_MoveTemplateRef;
    float m_CameraDistance = 0.0f;
    CriticalSection m_Lock;
    std::atomic<int32_t> m_SwitchGate{0};
    uint8_t m_CustomConditions = 1;
    // The NPC's 32-bit script handle (never 0 for a live NPC).
    uint32_t m_ScriptHandle = 0;
    uint8_t m_DartHit = 0;

private:
    void SyncPendingFlags();
    void MakeCurrent(int32_t group, uint32_t policy);
    // The policy groups that act on the character, and the door check the movement step runs
    // next.
    bool StartMovePolicy(uint32_t policy);
    bool StartCustomMove();
    bool StartMovetypePolicy(uint32_t policy);
    void RequestDoorCheck();
};

// ---- the body: yaw, torso twist, aim yaw and pitch ----
class BaseNPC::Body : public IEventReceiver, public NoCopyble
{
public:
    enum : uint32_t
    {
        F_ORIENTED = 0x1,
        F_TWIST_OVER = 0x2,
        F_TURN_IN_PLACE = 0x4,
        F_TURN_REQUEST = 0x8,
        F_TURNING = 0x10,
        F_TIP_REQUEST = 0x20,
        F_TWIST_LOCK = 0x40,
        F_HOLD_YAW = 0x80,
        F_NO_TURN_ANIMATION = 0x100,
        F_TURN_RETRY = 0x200,
        F_MOVE_ANGLE = 0x400,
        F_EASED_TURN = 0x800,
        F_NEW_TURN_SPEED = 0x1000,
        F_ARMED_BIG_TURN = 0x2000,
        F_ACTOR_TURNING = 0x4000,
        F_FAST_TURN = 0x8000,
        F_RESET = 0x10000,
    };
    static constexpr uint16_t SAVE_VERSION = 0x1000;
    static constexpr uint16_t LOAD_VERSION = 0x1001;

    Body(Manager* manager, BaseNPC* npc);
    virtual ~Body();

    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;
    virtual bool Save(ISave* stream, IManager* manager);
    virtual bool Load(ILoad* stream, IManager* manager);

    void ReadActorState(BaseCombatActor* actor, BaseNPC* npc);
    void SetMoveAngle(const Vector3& direction);
    void Update(Object* target, BaseNPC* npc, bool trackTarget, bool pitchEnabled);
    void UpdateTurnAnimation(BaseNPC* npc, BaseCombatActor* actor);
    void ApplyToActor(BaseCombatActor* actor);
    void SetBodyPolicy(uint32_t policy);
    void SetPitchPolicy(uint32_t policy);
    void SetHoldFlags(bool twistLock, bool holdYaw);
    void HoldCurrentYaw();
    void Reset();
    bool IsTurnComplete() const;

    // Read by the NPC through its state block (from m_TorsoDirection on).
    Vector3 m_TorsoDirection{0.0f, 0.0f, 1.0f};
    Vector3 m_BodyDirection{0.0f, 0.0f, 1.0f};
    Vector3 m_AimDirection{0.0f, 0.0f, 1.0f};
    utility::Angle m_TorsoAngle;
    utility::Angle m_BodyAngle;
    utility::Angle m_AimAngle;
    uint32_t m_ActorState = 0;
    float m_Pitch = 0.0f;
    utility::Angle m_TurnTarget;
    utility::Angle m_TurnStartAngle;
    int32_t m_TurnAttention = 0;
    uint32_t m_PitchPolicy = BODY_PITCH_POLICY_IGNORE_ENEMY;
    uint32_t m_BodyPolicy = BODY_POLICY_SIMPLE_STANDING;
    uint8_t m_Reserved8 = 0;
    uint8_t m_TurnPhase = 0;
    uint16_t m_Reserved16 = 0;
    uint32_t m_Flags = F_ORIENTED;
    float m_TwistTarget = 0.0f;
    float m_Twist = 0.0f;
    float m_TwistSpeed = 0.0f;
    float m_SpeedFactor = 1.0f;
    float m_YawSpeed = 0.0f;
    utility::Angle m_TargetAngle;
    float m_PitchTarget = 0.0f;
    utility::Timer m_ScriptStandTimer;
    utility::LimitedTimer m_TurnCooldown;
    float m_TurnAnimSpeed = 0.0f;
    utility::Angle m_MoveAngle;
    Object* m_TurnObject = nullptr;
    utility::Timer m_TurnTimer;
    float m_TurnProfile[3] = {0.0f, 0.0f, 0.0f};
    Vector3 m_LastTargetPosition{0.0f, 0.0f, 0.0f};
    utility::Timer m_LastTargetTimer;
    utility::Timer m_PitchTimer;

    // Not saved.
    Manager* m_Manager;
    BaseNPC* m_Npc;
};

// ---- the head: look-at, tiredness and head effects ----
class BaseNPC::Head : public IEventReceiver, public NoCopyble
{
public:
    enum : uint32_t
    {
        F_TIRED = 0x1,
        F_TARGET_POSITION = 0x2,
        F_VELOCITY_90 = 0x4,
        F_VELOCITY_180 = 0x8,
        F_HOLD_PITCH = 0x10,
        F_HOLD_YAW = 0x20,
        F_NO_PITCH = 0x40,
        F_RESET = 0x80,
    };
    static constexpr uint16_t SAVE_VERSION = 0x1001;
    static constexpr float MIN_PITCH = -0.34906584f;
    static constexpr float MAX_PITCH = 1.0471976f;

    struct HeadState
    {
        Vector3 Position{0.0f, 0.0f, 0.0f};
        Vector3 Direction{0.0f, 0.0f, 1.0f};
        utility::Angle Yaw;
    };

    Head(Manager* manager, BaseNPC* npc);
    virtual ~Head();

    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;
    virtual bool Save(ISave* stream, IManager* manager);
    virtual bool Load(ILoad* stream, IManager* manager);

    void ReadState(BaseNPC* npc, BaseCombatActor* actor, float bodyAngle, float bodyTwist);
    void Update(Object* target, BaseNPC* npc, bool trackTarget, bool seen);
    bool ApplyToActor(BaseCombatActor* actor);
    void SetHeadPolicy(uint32_t policy);
    void SetTargetObject(Object* object);
    void SetTargetPosition(const Vector3& point);
    void SetAttention(int32_t level);
    void LoadParameters(const utility::VariantTableParams* params);
    void Resume();
    void PlayEffect(const char* fileName);
    void StopEffect();
    float YawTo(const Vector3& point) const;
    float PitchTo(const Vector3& point) const;
    bool IsHeadProtected() const
    {
        return (m_Flags & (F_HOLD_PITCH | F_HOLD_YAW)) == (F_HOLD_PITCH | F_HOLD_YAW);
    }

    HeadState m_HeadState;
    float m_Yaw = 0.0f;
    float m_Pitch = 0.0f;
    utility::Timer m_VelocityTimer;
    float m_VelocityScale = 1.0f;
    float m_TargetYaw = 0.0f;
    float m_VelocityCoeff = 1.0f;
    float m_Tiredness = 0.0f;
    float m_TargetPitch = 0.0f;
    utility::Timer m_PolicyTimer;
    float m_MaxAngle = 1.2217305f;
    Object* m_TargetObject = nullptr;
    Vector3 m_TargetPosition{0.0f, 0.0f, 0.0f};
    uint32_t m_HeadPolicy = HEAD_POLICY_DEFAULT;
    uint32_t m_SwayKind = 0;
    uint32_t m_Flags = 0;
    Vector3 m_Forward{0.0f, 0.0f, 1.0f};
    Vector3 m_Up{0.0f, 1.0f, 0.0f};
    Vector3 m_BodyForward{0.0f, 0.0f, 1.0f};
    utility::LimitedTimer m_HoldTimer;
    const HeadEffect* m_Effect = nullptr;
    utility::Timer m_EffectTimer;
    utility::Timer m_SeenTimer;

    // Not saved.
    Manager* m_Manager;
    BaseNPC* m_Npc;
};

// ---- the fire part: weapon state, fire policy, line of fire and shots ----
class BaseNPC::Fire : public IEventReceiver, public NoCopyble
{
public:
    enum : uint32_t
    {
        WF_READY = 0x1,
        WF_ACTOR_RAY = 0x2,
        WF_CLIP_EMPTY = 0x4,
        WF_HAS_WEAPON = 0x8,
        WF_ACTIVE_MACHINEGUN = 0x10,
        WF_ACTIVE_PISTOL = 0x20,
        WF_FIRING = 0x40,
        WF_HAND_MACHINEGUN = 0x80,
        WF_HAND_PISTOL = 0x100,
        WF_CLOSE_POSITION = 0x200,
        WF_CUSTOM_WEAPON = 0x400,
    };
    enum : uint32_t
    {
        F_PAUSE = 0x1,
        F_MANUAL_RELOAD = 0x2,
        F_RELEASE = 0x4,
        F_SHOT_RAY = 0x8,
        F_FIRING = 0x10,
        F_RELOAD_SENT = 0x40,
        F_CUSTOM_READY_PLAYED = 0x80,
        F_CUSTOM_FIRE_SENT = 0x100,
        F_VIRTUAL_RELOAD = 0x200,
        F_TURN_NOT_FIRING = 0x400,
        F_TURN_FIRING = 0x800,
        F_RESUMED = 0x1000,
        F_MAGAZINE_RELOAD = 0x2000,
    };
    enum WeaponClass : int32_t
    {
        WEAPON_CLASS_PISTOL = 1,
        WEAPON_CLASS_RIFLE = 2,
        WEAPON_CLASS_MACHINEGUN = 3,
        WEAPON_CLASS_KNIFE = 4,
        WEAPON_CLASS_EXPLOSIVE = 8,
    };
    static constexpr uint16_t SAVE_VERSION = 0x1000;

    // What to aim at: an object, or a point.
    struct Target
    {
        Object* object = nullptr;
        OptionalVector3 point;
    };

    Fire(Manager* manager, BaseNPC* npc);
    virtual ~Fire();

    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;
    virtual bool Save(ISave* stream, IManager* manager);
    virtual bool Load(ILoad* stream, IManager* manager);

    void ReadState(BaseCombatActor* actor);
    void Update(bool trackTarget, uint32_t arg);
    bool ExecuteWeaponEvent(BaseCombatActor* actor, int32_t eventId);
    bool ApplyToActor(BaseCombatActor* actor);
    void OnAnimationEvent(uint32_t code);
    void SetFirePolicy(uint32_t policy);
    void SetAccuracy(float accuracy);
    void SetTargetObject(Object* object);
    void SetCustomTarget(const Vector3& point);
    void SetCustomWeapon(BaseCombatWeapon* weapon);
    void ClearCustomWeapon();
    void SetCustomReadyAnimation(const char* name);
    void SetManualReload(bool on);
    void SetVirtualReload(bool on);
    void SetMagazineReload(bool on);
    void Suspend();
    void Resume();
    bool Aim(const Target& target);
    bool CanShoot(const Target& target, Object* allowed, uint32_t mask);

    // The weapon state (the NPC reads it through its state block).
    BaseCombatWeapon* m_Weapon = nullptr;
    Vector3 m_WeaponOrigin{0.0f, 0.0f, 0.0f};
    Vector3 m_WeaponDirection{0.0f, 0.0f, 1.0f};
    uint32_t m_FiringState = 0;
    int32_t m_WeaponClass = -1;
    BaseCombatWeapon* m_ActiveWeapon = nullptr;
    int32_t m_ActiveClass = -1;
    uint32_t m_WeaponFlags = 0;
    utility::Angle m_WeaponYaw;
    float m_ClassRange = 1.0f;
    float m_ClassRate = 1.0f;
    float m_WeaponYawOffset = 0.0f;
    Vector3 m_OriginOffset{0.0f, 0.0f, 0.0f};
    utility::Timer m_FireStopTimer;
    BaseCombatWeapon* m_CustomWeapon = nullptr;

    // Not saved.
    Manager* m_Manager;
    BaseNPC* m_NpcState;

    uint32_t m_FirePolicy = FIRE_POLICY_IDLE;
    uint32_t m_Flags = 0;
    float m_Accuracy = 0.5f;
    utility::Timer m_RaiseTimer;
    utility::Timer m_ReadyTimer;
    utility::Timer m_CancelTimer;
    utility::Timer m_ReloadTimer;
    utility::Timer m_PolicyTimer;
    utility::Timer m_PauseTimer;
    utility::Timer m_BurstTimer;
    utility::LimitedTimer m_NoShotTimer;
    IntervalTimer m_CheckTimer{{}, 0.3f};
    Vector3 m_ShotDirection{0.0f, 0.0f, 1.0f};
    Vector3 m_ShotOrigin{0.0f, 0.0f, 0.0f};
    BaseNPC* m_Npc; // not saved
    Object* m_TargetObject = nullptr;
    OptionalVector3 m_CustomTarget;
    utility::Timer m_LostShotTimer;
    IntervalTimer m_MoveCheckTimer{{}, 0.5f};
    float m_BurstTime = 0.0f;
    float m_PauseTime = 0.0f;
    float m_ReloadDelay = 0.0f;
    BufString<32, 0> m_CustomReadyAnimation;
    utility::Timer m_ShotEventTimer;
    IntervalTimer m_AimEventTimer{{}, 0.25f};
};

// ---- the implementation block (pooled) ----
struct BaseNPC::Impl
{
    static constexpr uint32_t VELOCITY_WINDOW = 24;
    // The stuck detector's velocity window; saved as 304 bytes (count, padding, samples, sum).
    struct VelocityWindow
    {
        uint16_t count = 0;
        Vector3 samples[VELOCITY_WINDOW];
        Vector3 sum{0.0f, 0.0f, 0.0f};

        // The 304 bytes of the save, field by field, little-endian: the count, two bytes of
        // padding (zero), the 24 samples and the sum (three floats each).
        void Pack(uint8_t* out) const;
        // False (and the window left alone) for a count above 24.
        bool Unpack(const uint8_t* in);
    };
    static constexpr uint32_t VELOCITY_WINDOW_BYTES = 304;
    static constexpr uint32_t MAX_CUSTOM_OBJECTS = 4;

    explicit Impl(BaseNPC* npc);
    ~Impl();

    Body body;
    Head head;
    Fire fire;
    utility::Timer StatusTimer;
    utility::Timer PolicyTimers[LAST_POLICY];
    utility::LimitedTimer HoldTimer;
    utility::LimitedTimer NoRunTimer;
    utility::Timer StuckTimer;
    utility::Timer DoorCheckTimer;
    IntervalTimer ObstacleProbeTimer{{}, 0.1f};
    utility::LimitedTimer EventDelay;
    utility::LimitedTimer CustomAnimationDelay;
    // The stuck detector.
    Vector3 StuckSamplePosition{0.0f, 0.0f, 0.0f};
    utility::Timer StuckSampleTimer;
    utility::Timer StuckEvaluationTimer;
    bool Stuck = false;
    bool ReportedStuck = false;
    VelocityWindow Velocity;
    utility::Timer AfterVelocityTimer;
    IntervalTimer StrafeTimer;
    // The scene objects of the custom animation, the tag each hangs on, their count, and what they
    // were made for.
    INode* m_CustomAnimationObjects[MAX_CUSTOM_OBJECTS] = {};
    int32_t m_CustomAnimationTags[MAX_CUSTOM_OBJECTS] = {-1, -1, -1, -1};
    int32_t m_NumCustomAnimationObjects = 0;
    int32_t m_CustomAnimationLevelObjectId = -1;
    const AnimInfo* m_CustomAnimationInfo = nullptr;
    int32_t LightId = -1;
    int32_t EffectId = -1;
};

// The block pool's holder (the global objects build and destroy it).
BaseNPC::ImplPool* GetBaseNPCImplPool();

} // namespace Vesk::kavrel::ai
