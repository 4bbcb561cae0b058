// Anchors: places in a level where an NPC performs a prepared action (calls the alarm, plays a
// custom animation, runs a script, waits for others at a rendezvous, uses a fire point). An
// anchor class (IAnchor, one of five kinds) comes from the anchor configuration and holds the
// timing, the situations it may be used in and the names of its instances' registers; an
// instance (Anchor) is one place of the level with its position, direction, bound waypoint and
// register values. Tasks call the class's operations with an instance and an actor.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Angle.h"
#include "AI/foundation/AI_Variant.h"
#include "Core/BufString.h"
#include "Math/Vector3.h"
#include "Script/ScriptBinding.h"

namespace Vesk
{
class VScriptBlock;
}

namespace Vesk::kavrel::ai
{

class Actor;
class Object;
class Manager;
class WayPoint;
class BaseAnchor;
class Anchor;
class ConditionsRegCache;
class IFirePoint;
class IDynamicAnchorData;

// The operations every anchor class and fire-point class answers, in slot order.
class IAnchorInterface
{
public:
    enum SetupResult : int32_t
    {
        SETUP_FAILED = 0,
        SETUP_OK = 1,
        SETUP_COMPLETED = 2,
        SETUP_AWAIT = 3,
    };

    virtual int32_t Setup(BaseAnchor* anchor, Actor* actor) = 0;
    virtual bool Execute(BaseAnchor* anchor, Actor* actor, float elapsed) = 0;
    virtual bool Notify(BaseAnchor* anchor, Actor* actor, float value) = 0;
    virtual bool Stop(BaseAnchor* anchor, Actor* actor) = 0;
    virtual bool Fail(BaseAnchor* anchor, Actor* actor) = 0;
    virtual bool OnDie(BaseAnchor* anchor, Actor* actor) = 0;
    virtual const char* GetStateName(const BaseAnchor* /*anchor*/) const { return ""; }
    virtual IDynamicAnchorData* CreateDynamicData(BaseAnchor* anchor) = 0;
    virtual ~IAnchorInterface() = default;
};

// Per-instance run-time data of a fire point (made by its class, released by its holder).
class IDynamicAnchorData
{
public:
    virtual uint32_t GetKind() const = 0;
    virtual ~IDynamicAnchorData() = default;
};

// The critical sections and events that synchronised script anchors share (the anchor
// manager's 255 of each). Section and event indices are 0..254.
class AnchorSynchro
{
public:
    static constexpr uint32_t NUM_SECTIONS = 255;
    static constexpr uint32_t NUM_EVENTS = 255;

    AnchorSynchro();
    // True when the section is free or held by this instance.
    bool CanEnterCriticalSection(const Anchor* anchor, int32_t section) const;
    void EnterCriticalSection(const Anchor* anchor, int32_t section);
    void LeaveCriticalSection(const Anchor* anchor, int32_t section);
    // Sets the event's counter to the participants when the instance has joined no event and the
    // counter is 0.
    void InitEvent(const Anchor* anchor, int32_t event, int32_t participants);
    // With an index, an instance that has joined no event joins it (the counter drops by one);
    // with -1 it leaves the event it joined (the counter rises by one unless it is 0).
    void JoinEvent(Anchor* anchor, int32_t event);
    bool IsEventComplete(const Anchor* anchor, int32_t event) const;
    void Reset();
    // The holder of a section and the counter of an event (restored by a saved game); indices
    // outside the arrays give null or 0 and set nothing.
    const Anchor* GetHolder(int32_t section) const;
    void SetHolder(int32_t section, const Anchor* anchor);
    int32_t GetCounter(int32_t event) const;
    void SetCounter(int32_t event, int32_t value);

private:
    const Anchor* m_Holders[NUM_SECTIONS];
    int32_t m_Counters[NUM_EVENTS];
};

// An anchor class.
class IAnchor : public IAnchorInterface
{
public:
    enum Kind : uint32_t
    {
        KIND_CALL_ALERT = 0,
        KIND_SCRIPT = 1,
        KIND_CUSTOM_ANIMATION = 2,
        KIND_SYNCHRO_SCRIPT = 3,
        KIND_FIRE_POINT = 4,
        NUM_KINDS = 5,
    };
    enum : uint32_t
    {
        F_NEED_TURN = 0x1,
        F_EXECUTE = 0x2,
        F_NOTIFY = 0x4,
        F_CONCRETE_USE_TIME = 0x8,
        F_USE_IN_IDLE = 0x10,
        F_USE_IN_PATROL = 0x20,
        F_USE_IN_ALERT = 0x40,
        F_USE_IN_FIND = 0x80,
    };
    // Reasons IsActorInPlace gives.
    enum : uint32_t
    {
        REASON_DISTANCE = 0x1,
        REASON_HEADING = 0x2,
    };
    // The radius of an instance without a bound waypoint, the height difference under which
    // distances are horizontal, and the heading tolerance (radians).
    static constexpr float DEFAULT_RADIUS = 3.5f;
    static constexpr float HEIGHT_RULE = 30.0f;
    static constexpr float HEADING_TOLERANCE = 0.05f;

    // The creator of a kind, and the kind of an exact configuration class name ("AlertAnchor",
    // "ScriptAnchor", "AnimationAnchor", "ScriptSynchroAnchor", "FirePointAnchor"), or -1.
    template <uint32_t N> struct Creator
    {
        static IAnchor* Create(uint32_t classId);
    };
    static IAnchor* CreateByName(const char* className, uint32_t classId);
    static int32_t FindKind(const char* className);

    IAnchor(uint32_t kind, uint32_t classId);
    ~IAnchor() override;

    // IAnchorInterface defaults.
    bool Execute(BaseAnchor*, Actor*, float) override { return false; }
    bool Notify(BaseAnchor*, Actor*, float) override { return false; }
    bool Stop(BaseAnchor*, Actor*) override { return true; }
    bool Fail(BaseAnchor*, Actor*) override { return true; }
    bool OnDie(BaseAnchor*, Actor*) override { return true; }
    IDynamicAnchorData* CreateDynamicData(BaseAnchor*) override { return nullptr; }

    virtual float GetExecuteTime(const Anchor* anchor, const Actor* actor) const;
    virtual float GetNotifyInterval(const Anchor* anchor, const Actor* actor) const;
    virtual float GetUseTime(const Anchor* anchor, const Actor* actor) const;
    virtual bool CanUse(const Anchor* anchor, Actor* actor, float elapsed) const;
    virtual bool NeedNotify(const Anchor* anchor, const Actor* actor, float elapsed) const;
    virtual bool IsUseGroup(const Anchor* anchor, const Actor* actor) const;
    // The same timing for any instance the class serves: an anchor gets the answers above; a fire
    // point, which holds no registers of the class, the class's configured times.
    float GetExecuteTimeOf(const BaseAnchor* anchor, const Actor* actor) const;
    bool CanContinueUse(const BaseAnchor* anchor, Actor* actor, float elapsed) const;
    bool IsNotifyDue(const BaseAnchor* anchor, const Actor* actor, float elapsed) const;
    // The config block's flags, name and times. Always true.
    virtual bool LoadParams(const VScriptBlock* block);
    // Declares a register for each single-valued key of the params block, then InitRegisters.
    virtual bool LoadRegisters(const VScriptBlock* block);
    // Looks the kind's registers up; false (with a warning) when a required one is missing.
    virtual bool InitRegisters() { return true; }

    // Whether an actor at the position with the heading stands where the instance wants it
    // (distance, then heading); the reason bits say what failed.
    bool IsActorInPlace(const Anchor* anchor, const Vector3& position, const utility::Angle& heading,
                        uint32_t* reasons) const;
    // The bound waypoint's position, or null.
    const Vector3* GetApproachPoint(const Anchor* anchor) const;

    uint32_t GetFlags() const { return m_Flags; }
    void SetFlags(uint32_t flags) { m_Flags = flags; }
    float GetClassExecuteTime() const { return m_ExecuteTime; }
    float GetClassNotifyInterval() const { return m_NotifyInterval; }
    float GetClassUseTime() const { return m_UseTime; }
    const char* GetName() const { return m_Name.Get(); }
    uint32_t GetClassId() const { return m_ClassId; }
    uint32_t GetKind() const { return m_Kind; }
    ConditionsRegCache* GetRegCache() const { return m_RegCache; }

    // What anchors ask of the NPC the actor drives (its body, voice, alert group and script
    // object). The level AI installs them with its anchor manager (InstallAnchorNpcHooks); an
    // anchor class used without them gives the plain answers (nothing played, no custom animation
    // running, use group 0, no script object).
    struct NpcHooks
    {
        void (*setStatus)(Actor* actor) = nullptr; // status kind 1 with the two policies
        void (*customAnimation)(Actor* actor, const char* name) = nullptr;
        void (*voice)(Actor* actor, uint32_t voice) = nullptr;
        bool (*isUsingCustomAnimation)(const Actor* actor) = nullptr;
        int32_t (*anchorUseGroup)(const Actor* actor) = nullptr;
        int32_t (*alertGroup)(const Actor* actor) = nullptr;
        Manager* (*manager)(const Actor* actor) = nullptr;
        void* (*scriptObject)(Actor* actor) = nullptr;
        // The instance as scripts know it (its handle in the actor's manager).
        void* (*anchorScriptObject)(Actor* actor, BaseAnchor* anchor) = nullptr;
        // The position of a waypoint (the navigation's); null until it joins.
        const Vector3* (*waypointPosition)(const WayPoint* waypoint) = nullptr;
        // The waypoint of a GUID through the manager's network; null until it joins.
        WayPoint* (*findWayPoint)(Manager* manager, uint32_t guid) = nullptr;
    };
    static void SetNpcHooks(const NpcHooks& hooks);
    static const NpcHooks& GetNpcHooks();

protected:
    // The index of a register name in the list of its type, or VESK_INVALID; a required one that
    // is missing warns with the member's name and clears ok.
    uint32_t FindRegister(uint32_t list, const char* name, bool required, const char* member, bool& ok) const;
    // Status kind 1, the two policies and the instance's "Animation Name" (played when wanted).
    static void PrepareBody(Actor* actor);

    uint32_t m_Flags = 0;
    float m_ExecuteTime = -1.0f;
    float m_NotifyInterval = 1.0f;
    float m_UseTime = 0.0f;
    BufString<32, 0> m_Name;
    ConditionsRegCache* m_RegCache;
    uint32_t m_ClassId;
    uint32_t m_Kind;
};

// Register lists of a class's register cache.
enum AnchorRegisterList : uint32_t
{
    ANCHOR_REG_BOOL = 0,
    ANCHOR_REG_FLOAT = 1,
    ANCHOR_REG_INT = 2,
    ANCHOR_REG_STRING = 3,
};

// A place of the level: an anchor instance or a fire point.
class BaseAnchor : public ::Vesk::ILuaObject
{
public:
    enum : uint32_t
    {
        F_BINDED = 0x1,
        F_PROTECTED = 0x2,
        F_ANCHOR = 0x4,
        F_FIRE_POINT = 0x8,
        F_OWN_NOTIFY_TIME = 0x10,
    };

    BaseAnchor() = default;
    ~BaseAnchor() override;

    WayPoint* GetBoundWayPoint() const { return m_WayPoint; }
    void SetBoundWayPoint(WayPoint* waypoint) { m_WayPoint = waypoint; }
    IAnchorInterface* GetClass() const { return m_Class; }
    const Vector3& GetPosition() const { return m_Position; }
    void SetPosition(const Vector3& position) { m_Position = position; }
    const Vector3& GetDirection() const { return m_Direction; }
    void SetDirection(const Vector3& direction) { m_Direction = direction; }
    uint32_t GetId() const { return m_Id; }
    void SetId(uint32_t id) { m_Id = id; }
    uint32_t GetFlags() const { return m_Flags; }
    void SetFlags(uint32_t flags) { m_Flags = flags; }
    bool IsBinded() const { return (m_Flags & F_BINDED) != 0; }
    bool IsFirePoint() const { return (m_Flags & F_FIRE_POINT) != 0; }
    bool IsAnchor() const { return (m_Flags & F_ANCHOR) != 0; }
    // t < 0 clears the own notify time; otherwise it is set to t.
    void SetNotifyTime(float t);
    bool HasOwnNotifyTime() const { return (m_Flags & F_OWN_NOTIFY_TIME) != 0; }
    float GetOwnNotifyTime() const { return m_NotifyTime; }
    IDynamicAnchorData* GetDynamicData() const { return m_DynamicData; }
    void SetDynamicData(IDynamicAnchorData* data) { m_DynamicData = data; }
    // The fire-point class of a fire point (null for anchors).
    IFirePoint* GetFirePointClass() const;

protected:
    // A placed fire point keeps its fire-point class beside its anchor class: true, with that
    // class; a bare instance holds its fire-point class as its class (false).
    virtual bool GetPlacedFirePointClass(IFirePoint*& fireClass) const
    {
        (void)fireClass;
        return false;
    }

    WayPoint* m_WayPoint = nullptr;
    IAnchorInterface* m_Class = nullptr;
    Vector3 m_Position{0.0f, 0.0f, 0.0f};
    Vector3 m_Direction{0.0f, 0.0f, 1.0f};
    uint32_t m_Id = 0xFFFFFFFFu;
    uint32_t m_Flags = 0;
    float m_NotifyTime = -1.0f;
    IDynamicAnchorData* m_DynamicData = nullptr;
};

// An anchor instance with its register values.
class Anchor : public BaseAnchor
{
public:
    explicit Anchor(IAnchor* anchorClass);
    ~Anchor() override;

    IAnchor* GetAnchorClass() const { return static_cast<IAnchor*>(m_Class); }

    // Sizes the register arrays from the class's register cache (values 0, texts empty).
    void AllocRegisters();
    bool GetBoolRegister(uint32_t reg) const;
    void SetBoolRegister(uint32_t reg, bool value);
    float GetFloatRegister(uint32_t reg) const;
    void SetFloatRegister(uint32_t reg, float value);
    int32_t GetIntRegister(uint32_t reg) const;
    void SetIntRegister(uint32_t reg, int32_t value);
    // The text ("" when unset).
    const char* GetStringRegister(uint32_t reg) const;
    void SetStringRegister(uint32_t reg, const char* text);
    uint32_t NumFloatRegisters() const { return m_NumFloat; }
    uint32_t NumIntRegisters() const { return m_NumInt; }
    uint32_t NumStringRegisters() const { return m_NumString; }
    uint32_t GetBoolRegisters() const { return m_BoolRegisters; }

    // Points the registers at a level's parameter pools (owned by the anchor manager): the bool
    // bits, then numFloat floats, numInt ints and numString texts. The texts of shared registers
    // are not changed through SetStringRegister.
    void UseSharedParams(uint32_t bools, float* floats, uint32_t numFloat, int32_t* ints, uint32_t numInt,
                         const char** strings, uint32_t numString);
    bool HasSharedParams() const { return m_SharedParams; }
    const float* GetFloatParams() const { return m_FloatRegisters; }
    const int32_t* GetIntParams() const { return m_IntRegisters; }
    const char* const* GetStringParams() const { return m_StringRegisters; }

    uint32_t GetWayPointGuid() const { return m_WayPointGuid; }
    void SetWayPointGuid(uint32_t guid) { m_WayPointGuid = guid; }
    int32_t GetJoinedEvent() const { return m_JoinedEvent; }
    void SetJoinedEvent(int32_t event) { m_JoinedEvent = event; }

    // The waypoint of the stored GUID through the manager's network (null, and a warning when a
    // GUID other than -1 or 0 is not found).
    WayPoint* GetWayPoint(Manager* manager);
    // The warning of a GUID that names no waypoint.
    void ReportMissingWayPoint() const;

    // The last text a script of this instance returned (kept per instance, so one instance's
    // result is not overwritten by another's).
    char* GetScriptResultBuffer() { return m_ScriptResult; }
    static constexpr uint32_t SCRIPT_RESULT_SIZE = 64;

private:
    void FreeRegisters();

    uint32_t m_BoolRegisters = 0;
    float* m_FloatRegisters = nullptr;
    int32_t* m_IntRegisters = nullptr;
    const char** m_StringRegisters = nullptr;
    bool m_SharedParams = false;
    uint32_t m_NumFloat = 0;
    uint32_t m_NumInt = 0;
    uint32_t m_NumString = 0;
    uint32_t m_WayPointGuid = 0xFFFFFFFFu;
    int32_t m_JoinedEvent = -1;
    char m_ScriptResult[SCRIPT_RESULT_SIZE] = {};
};

// Kind 0: calls the alarm of the actor's alert group.
class CallAlertAnchor : public IAnchor
{
public:
    explicit CallAlertAnchor(uint32_t classId) : IAnchor(KIND_CALL_ALERT, classId) {}
    int32_t Setup(BaseAnchor* anchor, Actor* actor) override;
    bool Execute(BaseAnchor* anchor, Actor* actor, float elapsed) override;
    float GetExecuteTime(const Anchor* anchor, const Actor* actor) const override;
    bool InitRegisters() override;

    uint32_t m_HideWeaponRegister = 0xFFFFFFFFu;
    uint32_t m_PlayerAnimationRegister = 0xFFFFFFFFu;
    uint32_t m_AnimationRegister = 0xFFFFFFFFu;
    uint32_t m_ExecuteTimeRegister = 0xFFFFFFFFu;
};

// Kind 1: runs the functions of an anchor script.
class ScriptAnchor : public IAnchor
{
public:
    explicit ScriptAnchor(uint32_t classId, uint32_t kind = KIND_SCRIPT) : IAnchor(kind, classId) {}
    int32_t Setup(BaseAnchor* anchor, Actor* actor) override;
    bool Execute(BaseAnchor* anchor, Actor* actor, float elapsed) override;
    bool Notify(BaseAnchor* anchor, Actor* actor, float value) override;
    bool Stop(BaseAnchor* anchor, Actor* actor) override;
    bool Fail(BaseAnchor* anchor, Actor* actor) override;
    bool OnDie(BaseAnchor* anchor, Actor* actor) override;
    float GetExecuteTime(const Anchor* anchor, const Actor* actor) const override;
    float GetNotifyInterval(const Anchor* anchor, const Actor* actor) const override;
    float GetUseTime(const Anchor* anchor, const Actor* actor) const override;
    bool CanUse(const Anchor* anchor, Actor* actor, float elapsed) const override;
    bool IsUseGroup(const Anchor* anchor, const Actor* actor) const override;
    bool InitRegisters() override;

    // Calls the function of the instance's script table with the instance, the actor's script
    // object and, for "Notify", the value. A missing script or function gives BOOL true.
    utility::Variant RunScript(const char* function, Anchor* anchor, Actor* actor, const float* value);

    uint32_t m_ExecuteTimeRegister = 0xFFFFFFFFu;
    uint32_t m_NotifyTimeRegister = 0xFFFFFFFFu;
    uint32_t m_UseTimeRegister = 0xFFFFFFFFu;
    uint32_t m_ScriptRegister = 0xFFFFFFFFu;
    uint32_t m_UseGroupRegister = 0xFFFFFFFFu;

protected:
    bool RunBool(const char* function, BaseAnchor* anchor, Actor* actor, const float* value);
    bool InitScriptRegisters();
};

// Kind 2: plays a custom animation.
class CustomAnimationAnchor : public IAnchor
{
public:
    explicit CustomAnimationAnchor(uint32_t classId) : IAnchor(KIND_CUSTOM_ANIMATION, classId) {}
    int32_t Setup(BaseAnchor* anchor, Actor* actor) override;
    float GetUseTime(const Anchor* anchor, const Actor* actor) const override;
    bool CanUse(const Anchor* anchor, Actor* actor, float elapsed) const override;
    bool IsUseGroup(const Anchor* anchor, const Actor* actor) const override;
    bool InitRegisters() override;

    uint32_t m_AnimationRegister = 0xFFFFFFFFu;
    uint32_t m_UseTimerRegister = 0xFFFFFFFFu;
    uint32_t m_UseGroupRegister = 0xFFFFFFFFu;
};

// Kind 3: a script anchor that waits at a critical section or a rendezvous event.
class SynchroScriptAnchor : public ScriptAnchor
{
public:
    explicit SynchroScriptAnchor(uint32_t classId) : ScriptAnchor(classId, KIND_SYNCHRO_SCRIPT) {}
    bool Execute(BaseAnchor* anchor, Actor* actor, float elapsed) override;
    bool Stop(BaseAnchor* anchor, Actor* actor) override;
    bool Fail(BaseAnchor* anchor, Actor* actor) override;
    bool OnDie(BaseAnchor* anchor, Actor* actor) override;
    bool InitRegisters() override;

    bool TryAcquire(Anchor* anchor, Actor* actor) const;
    void Release(Anchor* anchor);
    // The sections and events the class synchronises through (the anchor manager's; a class of
    // its own until one is given).
    void SetSynchro(AnchorSynchro* synchro) { m_Synchro = synchro; }
    AnchorSynchro* GetSynchro() { return m_Synchro != nullptr ? m_Synchro : &m_OwnSynchro; }

    uint32_t m_CriticalSectionRegister = 0xFFFFFFFFu;
    uint32_t m_EventRegister = 0xFFFFFFFFu;
    uint32_t m_NumEventsRegister = 0xFFFFFFFFu;
    uint32_t m_WaitTimeLimitRegister = 0xFFFFFFFFu;
    uint32_t m_WaitTimeSkipExecuteRegister = 0xFFFFFFFFu;

private:
    // The register's value when its index is valid and the value is not -1, else -1.
    int32_t Holds(const Anchor* anchor, uint32_t reg) const;

    AnchorSynchro* m_Synchro = nullptr;
    AnchorSynchro m_OwnSynchro;
};

// A fire-point class (IFirePoint, AI_FirePoint.h): the operations of a fire point instance go on
// to its fire-point class.

// Kind 4: forwards to the instance's fire-point class.
class FirePointAnchor : public IAnchor
{
public:
    explicit FirePointAnchor(uint32_t classId) : IAnchor(KIND_FIRE_POINT, classId) {}
    int32_t Setup(BaseAnchor* anchor, Actor* actor) override;
    bool Execute(BaseAnchor* anchor, Actor* actor, float elapsed) override;
    bool Notify(BaseAnchor* anchor, Actor* actor, float value) override;
    bool Stop(BaseAnchor* anchor, Actor* actor) override;
    bool Fail(BaseAnchor* anchor, Actor* actor) override;
    bool OnDie(BaseAnchor* anchor, Actor* actor) override;
    IDynamicAnchorData* CreateDynamicData(BaseAnchor* anchor) override;
};

// A fire point instance: a BaseAnchor with flag 8 whose class is a fire-point class.
class FirePointInstance : public BaseAnchor
{
public:
    explicit FirePointInstance(IFirePoint* fireClass);
    ~FirePointInstance() override = default;
};

// The anchor classes of the configuration's "anchors" block: each block "Anchor" whose
// identifier ends in ":" and the class's four-character id, with its "config" block (the key
// "Class" names the kind) and, when present, its "params" block of registers. Blocks that break a
// rule are skipped with a warning.
class AnchorClassList
{
public:
    AnchorClassList() = default;
    ~AnchorClassList();
    AnchorClassList(const AnchorClassList&) = delete;
    AnchorClassList& operator=(const AnchorClassList&) = delete;

    // Loads the classes of the block (added to those already loaded); the number added.
    uint32_t Load(const VScriptBlock* anchors);
    IAnchor* Find(uint32_t classId) const;
    uint32_t Size() const { return m_NumClasses; }
    IAnchor* operator[](uint32_t index) const { return index < m_NumClasses ? m_Classes[index] : nullptr; }
    void Clear();

    static constexpr uint32_t MAX_CLASSES = 256;

private:
    IAnchor* m_Classes[MAX_CLASSES] = {};
    uint32_t m_NumClasses = 0;
};

} // namespace Vesk::kavrel::ai
