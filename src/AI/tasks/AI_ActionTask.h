// The action task: the layer of the task hierarchy that carries out a schedule of actions with
// the task's NPC, one after the other. An action is a record (ActionTask::Action) built from a
// line of text by the shared parser (SimpleLexemParser) or directly with an ActionBuilder; it
// walks a path, stands and turns, plays an animation, waits, uses an anchor or runs a small
// command on the task's eight action registers. Everything here runs on the AI thread; only the
// parse may run anywhere, under the process-wide action-parser lock.
#pragma once

#include <cstdint>

#include "AI/actors/AI_BaseNPC.h"
#include "AI/foundation/AI_CommandLineParser.h"
#include "AI/tasks/AI_TaskPath.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/foundation/AI_Variant.h"
#include "Core/VeskArray.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class Manager;
class Anchor;
class BaseAnchor;
class IAnchor;
class IDynamicAnchorData;

class ActionTask : public IPathTask
{
public:
    // One scheduled action.
    struct Action
    {
        enum : uint32_t
        {
            F_HAS_ANIMATION = 0x1,
            F_HAS_TIME = 0x2,
            F_STOP_ON_PAUSE = 0x4,
            F_DEPENDS_PREVIOUS = 0x8,
            F_USE_ANCHOR = 0x10,
            F_DEFAULT_SETUP = 0x20,
            F_STOP_ON_SET_DIRECTION = 0x40,
            F_TELEPORT = 0x80,
            F_WALK_ON_PATH_END = 0x100,
            F_STOP_ON_SMALL_ANGLE = 0x200,
            F_NO_WALK_ON_PATH_END = 0x400,
            F_RELATIVE_TARGET = 0x800,
            F_HAS_COMMANDS = 0x1000,
            F_USE_REG_AS_TARGET = 0x2000,
            F_USE_REG_AS_BODY_ANGLE = 0x4000,
            F_PREVIOUS_FAILED = 0x8000,
            F_MOVE_ON_PATH = 0x20000,
            F_HAS_TARGET_POINT = 0x40000,
            F_USE_PATH = 0x80000,
            F_PATH = 0xE0000,
            F_PATH_IS_FOUNDED = 0x2000000,
            F_PATH_IS_FINDING = 0x4000000,
            F_QUERY_PENDING = 0x10000000,
            F_QUERY_ANSWERED = 0x20000000,
            F_QUERY_FAILED = 0x40000000,
        };

        // The flags an `f` item of the text form may name (exact, case-sensitive).
        struct FlagName
        {
            const char* name;
            uint32_t flag;
        };
        static constexpr uint32_t NUM_FLAG_NAMES = 8;
        static constexpr FlagName FLAG_NAMES[NUM_FLAG_NAMES] = {
            {"F_STOP_ON_PAUSE", F_STOP_ON_PAUSE},
            {"F_DEPENDS_PREVIOUS", F_DEPENDS_PREVIOUS},
            {"F_DEFAULT_SETUP", F_DEFAULT_SETUP},
            {"F_STOP_ON_SET_DIRECTION", F_STOP_ON_SET_DIRECTION},
            {"F_TELEPORT", F_TELEPORT},
            {"F_STOP_ON_SMALL_ANGLE", F_STOP_ON_SMALL_ANGLE},
            {"F_PREVIOUS_FAILED", F_PREVIOUS_FAILED},
            {"F_HAS_TARGET_POINT", F_HAS_TARGET_POINT},
        };
        // The flag of a name of the table above; 0 when the name is not there.
        static uint32_t FlagFromName(const char* name);

        Action();
        // The copy owns its own status and argument list; the timers of the copy are stopped and
        // its execution time is 0 (they belong to the running action). Anchor data is never
        // copied: it belongs to the record it was created for.
        Action(const Action& other);
        Action& operator=(const Action& other);
        // Releases the anchor data (detached from its anchor first) and the status.
        ~Action();

        const Vector3& GetPosition() const { return m_Position; }
        bool HasFlag(uint32_t flag) const { return (m_dwFlags & flag) != 0; }
        // The status, created with its defaults on first need.
        BaseNPC::PolicyStatus& GetStatus();
        // Stops the five timers and zeroes the execution time.
        void ResetRunState();
        // Detaches the anchor data from its anchor and releases it.
        void ReleaseAnchorData();

        Vector3 m_Position{0.0f, 0.0f, 0.0f};
        // The place the action uses: an anchor of the level or a fire point.
        BaseAnchor* m_pAnchor = nullptr;
        int32_t m_Register = 0;
        int32_t m_ResultRegister = 0;
        IDynamicAnchorData* m_AnchorData = nullptr;
        float m_Time = 0.0f;
        BaseNPC::PolicyStatus* m_Status = nullptr;
        uint32_t m_dwFlags = 0;
        uint32_t m_Id = 0;
        utility::CommandArgs m_Args;
        utility::Timer m_LocalTimer;
        utility::Timer m_NotifyTimer;
        utility::Timer m_ExecuteTimer;
        utility::Timer m_ExecutionTimer;
        utility::Timer m_UseTimer;
        float m_ExecutionTime = 0.0f;
    };

    // The parser of action texts.
    class IParser
    {
    public:
        virtual bool Parse(const char* text, Action* out, Manager* manager) = 0;
        virtual const char* GetErrorString() = 0;
        virtual ~IParser() = default;
    };

    // Finishing codes of an action; every code but 0 counts as a failure.
    enum FinishCode : uint32_t
    {
        FINISH_OK = 0,
        FINISH_RESET = 32,
        FINISH_SKIPPED = 33,
        FINISH_NO_PATH = 34,
        FINISH_NO_ANCHOR = 36,
        FINISH_ANCHOR_SETUP = 37,
        FINISH_NO_POINT = 39,
        FINISH_COMMAND_FAILED = 40,
        FINISH_ANIMATION_BROKEN = 41,
    };

    // Results of setting an action up.
    enum SetupResult : int32_t
    {
        SETUP_OK = 0,
        SETUP_ANCHOR_REFUSED = 48,
        SETUP_WAIT_PATH = 49,
        SETUP_ANCHOR_INVALID = 50,
        SETUP_ANCHOR_AWAIT = 51,
        SETUP_ANCHOR_COMPLETED = 52,
        SETUP_COMMAND_FAILED = 53,
        SETUP_RETURN = 64,
    };

    // Schedule flags (m_dwFlags).
    enum : uint32_t
    {
        F_HAS_ACTIVE_ACTION = 0x1,
        F_ACTIONS_HELD = 0x2,
        F_ACTION_IS_SETUPED = 0x4,
        F_ACTION_FAILED = 0x8,
        F_HAS_WAIT_ACTION = 0x10,
        F_NEW_PATH = 0x20,
        F_ACTION_IS_WAITING_FOR_PATH = 0x40,
        F_TARGET_TAKEN = 0x80,
    };

    // Kinds of OnActionOver.
    enum : int32_t
    {
        OVER_SCHEDULE = 1,
        OVER_ACTION = 2,
    };

    // AddAction's answer to a text that does not parse.
    static constexpr int32_t ADD_PARSE_FAILED = 17;
    static constexpr int32_t NUM_REGISTERS = 8;
    static constexpr float ANCHOR_SETUP_TIME = 0.1f;
    static constexpr float DIRECTION_TOLERANCE = 0.09424778f;
    static constexpr float SMALL_ANGLE_TOLERANCE = 0.6283185f;
    static constexpr float ARRIVE_DISTANCE = 2.0f;
    static constexpr uint32_t TELEPORT_SNAP_METHOD = 61;

    ActionTask(Actor* parent, TaskDeclaration* declaration);
    ~ActionTask() override;

    // IBaseTaskData and IDifficultTask, in slot order.
    void Init() override {}
    void Pause() override;
    void Resume() override;
    void Stop() override;
    void Fail() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    void Update() override;
    IPath* SetPath(IPath* path) override;
    void OnQueryResult(const QueryResult* result) override;
    void OnPathComplete() override;
    void OnMoveStuck() override;
    void OnCustomAnimationOver() override;
    void OnCustomAnimationBreak() override;
    bool IsUsingAnchor(const BaseAnchor* anchor) override;
    bool IsHoldingAnchor(const BaseAnchor* anchor) override;
    float GetAnchorTime() override;
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;

    // The operations this layer adds.
    // The command "call": an empty value here.
    virtual void CallFunction(utility::Variant* out, const char* name, const utility::Variant* first,
                              const utility::Variant* second);
    // Kind 2 with the id after every finished action, kind 1 with 1 (no failure) or 0 at the end
    // of the schedule.
    virtual void OnActionOver(int32_t kind, uint32_t value, uint32_t extra);

    // Parses the text and queues the action: 0, or 17 when it does not parse (nothing queued).
    int32_t AddAction(const char* text);
    // Queues a copy of a built record.
    void AddAction(const Action& action);
    // Drops the whole schedule without reports.
    void ResetActions();
    // Queues the actions that make the NPC use the anchor (an anchor of the level or a fire
    // point); policy words of -1 are left alone. False when the anchor has no kind object.
    bool AddAnchorActions(BaseAnchor* anchor, int32_t movePolicy, int32_t bodyPolicy);
    void HoldActions(bool hold);

    // The action registers, created empty on first use; null outside 0..7.
    utility::Variant* GetRegister(int32_t index);
    const utility::Variant* PeekRegister(int32_t index) const;
    void SetRegister(int32_t index, const utility::Variant& value);

    uint32_t GetActionFlags() const { return m_dwFlags; }
    int32_t GetCurrentAction() const { return m_CurrentAction; }
    uint32_t GetScheduleSize() const { return m_ActionsSchedule != nullptr ? m_ActionsSchedule->Size() : 0; }
    const Action* GetScheduledAction(uint32_t index) const;
    // The running action, null when none is active.
    const Action* GetActiveAction() const;
    uint32_t GetNumBoundAnchors() const { return m_BoundAnchors.Size(); }
    bool IsAnchorBound(const BaseAnchor* anchor) const;
    bool IsAnchorInvalid(const BaseAnchor* anchor) const;
    // The kind object that runs an anchor's use: an anchor's class, or for a fire point with a
    // fire-point class the anchor class of kind "FirePointAnchor" that forwards to it. Null when
    // there is none (such an anchor is never queued).
    static IAnchor* GetAnchorKind(const BaseAnchor* anchor);

    // A point read from a register: VECTOR3, a valid BOOL_VECTOR3, an OBJECT's or ACTOR's position.
    static bool ReadPoint(const utility::Variant& value, Vector3* out);
    // The distance of two points: horizontal when their heights differ by less than 30, else
    // three-dimensional.
    static float RuleDistance(const Vector3& a, const Vector3& b);
    // The angle of a direction in [0, 2*pi): (0, 0, -1) gives 0, (-1, 0, 0) gives pi/2.
    static float DirectionAngle(const Vector3& direction);
    // The index of the first action whose id is the FourCC of the label; -1 when none.
    int32_t FindLabel(const char* label) const;

    // The shared parser.
    static IParser* GetParser();

protected:
    // One step of the schedule; true when the next step is to run in the same update.
    bool Step();
    void ActivateNextAction();
    bool ResolveRegisters(Action& action);
    int32_t SetupAction(Action& action);
    // Runs the command of a command action: 0, 53 or 64.
    int32_t RunCommand(Action& action);
    int32_t RunStatusCommand(const utility::CommandArgs& args);
    int32_t RunLoadCommand(const utility::CommandArgs& args);
    int32_t RunComputeTarget(Action& action);
    void ActionOver(uint32_t code);
    void EndSchedule();
    void ClearTakenTarget();
    void SetAnchorConditions(bool useAnchor, bool useFirePoint);
    // The actor conditions ACTOR_USE_ANCHOR and ACTOR_USE_FIRE_POINT one at a time.
    void SetUseAnchorCondition(bool on);
    void SetUseFirePointCondition(bool on);
    // The component of class T of the actor's manager, null when there is none.
    IComponent* FindComponentOf(uint32_t classId) const;
    template <class T> T* FindComponent() const { return static_cast<T*>(FindComponentOf(T::ClassId)); }
    void DestroySchedule();
    void UnbindAllAnchors();

    // Anchor actions.
    // Activation: false -> the caller finishes the action with 36.
    bool AttachAnchorData(Action& action);
    // 0, 48, 50, 51 or 52.
    int32_t SetupAnchorAction(Action& action);
    // The start of use after a setup of 0: false -> finish with 36.
    bool StartAnchorUse();
    // The use cycle of a set-up anchor action; true when it finished the action.
    bool RunAnchorUse();
    // The end of use of a set-up action: the kind's Stop, both anchor conditions.
    void StopAnchorUse(Action& action);
    // Unbinds the anchor, takes it off the bound list and releases the action's anchor data.
    void ReleaseAnchor(Action& action);
    // Queueing: binds the anchor once.
    void BindQueuedAnchor(BaseAnchor* anchor);
    // Marks the anchor taken or free: an anchor through the anchor manager, a fire point (which
    // the manager does not hold) by its own flag.
    void BindPlace(BaseAnchor* anchor, bool bind);

    uint32_t m_dwFlags = 0;
    IPath* m_NewPath = nullptr;
    VArray<Action*>* m_ActionsSchedule = nullptr;
    int32_t m_CurrentAction = 0;
    Action* m_ActiveAction = nullptr;
    VArray<BaseAnchor*> m_BoundAnchors{0, 4};
    VArray<BaseAnchor*> m_Invalid{0, 4};
    utility::Variant* m_Registers = nullptr;
};

// The packed identifier of an item name: its first four characters, the first in the high byte,
// blank-padded.
constexpr uint32_t LexemId(const char* name)
{
    uint32_t id = 0;
    bool ended = false;
    for (int i = 0; i < 4; ++i)
    {
        if (!ended && name[i] == 0)
            ended = true;
        id = id << 8 | (ended ? 0x20u : uint32_t(uint8_t(name[i])));
    }
    return id;
}

// One parsed item: its identifier, up to MAX_COMMANDS parameter texts and the real count.
struct Lexem
{
    static constexpr uint32_t MAX_COMMANDS = 8;

    uint32_t id = 0;
    const char* args[MAX_COMMANDS] = {};
    uint32_t nArgs = 0;
};

// The item identifiers, in the order the parser lists them.
inline constexpr uint32_t LEXEM_ID_FLAGS = LexemId("f");
inline constexpr uint32_t LEXEM_ID_POLICY = LexemId("p");
inline constexpr uint32_t LEXEM_ID_STATE = LexemId("s");
inline constexpr uint32_t LEXEM_ID_TARGET_POINT = LexemId("tp");
inline constexpr uint32_t LEXEM_ID_TARGET_POINT_REG = LexemId("tprg");
inline constexpr uint32_t LEXEM_ID_TARGET_DIRECTION = LexemId("td");
inline constexpr uint32_t LEXEM_ID_TARGET_DIRECTION_REG = LexemId("tdrg");
inline constexpr uint32_t LEXEM_ID_ANIMATION = LexemId("a");
inline constexpr uint32_t LEXEM_ID_TIME = LexemId("st");
inline constexpr uint32_t LEXEM_ID_ANCHOR_ID = LexemId("alid");
inline constexpr uint32_t LEXEM_ID_ANCHOR_UID = LexemId("auid");
inline constexpr uint32_t LEXEM_ID_PATH = LexemId("path");
inline constexpr uint32_t LEXEM_ID_PATH_RELATIVE = LexemId("phrl");
inline constexpr uint32_t LEXEM_ID_PATH_REG = LexemId("phrg");
inline constexpr uint32_t LEXEM_ID_ID = LexemId("id");
inline constexpr uint32_t LEXEM_ID_ANGLE = LexemId("ang");
inline constexpr uint32_t LEXEM_ID_COMMAND = LexemId("cmd");

// The process-wide parser of action texts.
class SimpleLexemParser : public ActionTask::IParser
{
public:
    enum : uint32_t
    {
        ERROR_NO_ARGUMENTS = 0,
        ERROR_INVALID_FORMAT = 1,
        ERROR_INCORRECT_LEXEM_ID = 2,
        ERROR_INCORRECT_ARG = 3,
        ERROR_NO_ID = 4,
        NUM_ERRORS = 5,
    };
    static const char* const strErrors[NUM_ERRORS];
    // The error word after a parse that went through (every parse starts from it).
    static constexpr uint32_t ERROR_NONE = 0xFFFFFFFFu;

    static SimpleLexemParser& Instance();

    bool Parse(const char* text, ActionTask::Action* out, Manager* manager) override;
    const char* GetErrorString() override;

    uint32_t m_dwErrorID = 0;
    Manager* m_Manager = nullptr;
};

// Builds an action record item by item; the built-in tasks use it directly.
class ActionBuilder
{
public:
    explicit ActionBuilder(Manager* manager = nullptr);

    void Clear();

    // The items of the text form, one operation per kind of value; true when accepted.
    // `f`, `p`.
    bool SetFlagsOrPolicies(uint32_t id, const Lexem& lexem);
    // `path`, `phrl`, `td`, `tp`.
    bool SetPoint(uint32_t id, const Lexem& lexem);
    // `st`, `ang`.
    bool SetFloat(uint32_t id, const Lexem& lexem);
    // `alid`, `auid`, `id`, `phrg`, `tprg`, `s`, `tdrg`.
    bool SetInteger(uint32_t id, const Lexem& lexem);
    // `cmd`, `a`.
    bool SetCommands(uint32_t id, const Lexem& lexem);

    // Direct building.
    bool SetAnchor(BaseAnchor* anchor);
    // A policy word (group in the high 16 bits) into its group of the status.
    bool SetPolicyWord(uint32_t policy);
    void AddFlags(uint32_t flags);
    void SetStandState(uint32_t state);
    // The status body angle of a direction (as a `td` item).
    void SetDirection(const Vector3& direction);
    void SetTime(float seconds);
    void SetPosition(const Vector3& position);
    // A path move to the point (as a `path` item).
    bool SetPathTarget(const Vector3& point);
    void SetId(uint32_t id);

    const ActionTask::Action& GetAction() const { return m_Action; }

    ActionTask::Action m_Action;
    Manager* m_Manager = nullptr;
};

} // namespace Vesk::kavrel::ai
