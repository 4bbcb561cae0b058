// The script task ("INT_TASK_SCRIPT"): a state task whose behaviour is a Lua script-task file.
// The file is loaded once into a class table (TaskScriptScript); every task gets its own instance
// table in the Lua globals, whose field "Object" leads the script's methods back to the task and
// whose metatable reaches the class table. The task calls the script's callbacks on its events
// ("OnInit", "OnStop", ...), on entering a state ("On" + the state's script name), to veto a state
// the logic offers ("Can" + name) and to choose the next state ("RunLogic"); the script drives the
// task through the methods of its class table (queuing actions, switching states, parameters).
//
// The state list of the file (when it has one) is held in StateTask's m_StateNames.
#pragma once

#include <cstdint>

#include "AI/actors/AI_BaseNPC.h"
#include "AI/tasks/AI_StateTask.h"
#include "AI/tasks/AI_TaskPools.h"
#include "AI/foundation/AI_Variant.h"
#include "Core/BufString.h"

namespace Vesk::kavrel::ai
{

class Actor;

namespace utility
{
class SerializerEx;
}

class TaskScript : public StateTask
{
public:
    static constexpr uint32_t POOL_SIZE = 32;
    static constexpr float THINK_INTERVAL = 0.5f;
    // State names given to ToScriptName stay below this length.
    static constexpr uint32_t MAX_STATE_NAME = 78;

    // The task's own flag word (m_dwScriptFlags).
    enum ScriptFlags : uint32_t
    {
        F_SCRIPT_BOUND = 0x2,            // the instance table exists
        F_ACTION_FINALLY_MODE = 0x4,     // queued actions carry no dependency flag
        F_ACTION_EXCEPT_MODE = 0x8,      // queued actions carry F_PREVIOUS_FAILED
        F_DC_STATE_WAIT = 0x10,          // "dc_state" is "wait"
        F_CAN_GO_ASIDE = 0x20,           // "can_go_aside" is "true"
        F_CAN_BE_TOUCHED = 0x40,         // "can_be_touched" is "true"
        F_CPB_KNOW_PLAYER = 0x80,        // "cpb_know_player" is "true"
        F_CPB_GUARDER_TERRITORY = 0x100, // "cpb_guarder_territory" is "true"
        F_CPB_ZONE_PRIORITY = 0x200,     // "cpb_zone_priority" is "true"
        F_CCWP_COMBAT_PASS = 0x400,      // "ccwp_combat_pass" is "true"
    };

    // The answer of a callback call.
    struct CallResult
    {
        bool found = false;
        utility::Variant value;
    };

    TaskScript(Actor* parent, TaskDeclaration* declaration);
    ~TaskScript() override;

    // NewTask, the creation procedure of "INT_TASK_SCRIPT": a block of the pool of 32 (or of the AI
    // dynamic memory when the pool is full); DeleteThis gives it back.
    VESK_TASK_CLASS(TaskScript)

public:
    // The live script task whose address a script handed back (an instance table's "Object"), or
    // null when the pointer is no script task that exists now.
    static TaskScript* FromObject(const void* pointer);

    // ---- the common operations, in slot order ----
    void Init() override;
    void Pause() override;
    void Resume() override;
    void Stop() override;
    void Fail() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    void OnHeirSound(const SoundEvent* sound) override;
    void OnBulletEffect(const Vector3* point) override;
    void OnChangedWatchActor(Actor* oldActor, Actor* newActor) override;
    bool CheckPlayerChange(IPlayer* from, IPlayer* to) override;
    bool CheckWatchActorChange(Actor* from, Actor* to) override;
    int32_t GetDecamouflageState() override;
    bool CanBeTouched() override;
    bool CanGoAside(Actor* asker) override;
    bool ReadParams(const utility::VariantTableParams* params) override;
    void SetParam(const char* name, const utility::Variant* value) override;

    // ---- the action and state operations, in slot order ----
    void CallFunction(utility::Variant* out, const char* name, const utility::Variant* first,
                      const utility::Variant* second) override;
    void OnActionOver(int32_t kind, uint32_t value, uint32_t extra) override;
    void UpdateState(int32_t /*state*/, float /*stateTime*/) override {}
    void OnRestoreParent() override;
    void EnterState(int32_t state) override;
    int32_t SelectNextState(int32_t state, float stateTime) override;
    const char* GetStateName(int32_t state) override;
    bool Filter(int32_t state) override;

    // ---- binding, callbacks and the script methods' helpers ----
    // Binds the task to a script-task file (a data name inside the data roots): loads the file's
    // class table and makes a new instance table. False, with a warning, when the file is refused
    // or does not load.
    bool OpenScript(const char* fileName);
    // Calls the callback of the class table through the instance table with up to four values.
    CallResult CallScript(const char* name, const utility::Variant& a = utility::Variant(),
                          const utility::Variant& b = utility::Variant(),
                          const utility::Variant& c = utility::Variant(),
                          const utility::Variant& d = utility::Variant());
    // Loads the logic of that name over the script's state list and the actor's conditions.
    bool SetLogicByName(const char* name);
    // The dependency flag for the next queued action: "F_DEPENDS_PREVIOUS", "F_PREVIOUS_FAILED"
    // in the except section, "''" in the finally section.
    const char* ActionFlagsText() const;
    // The id for the next queued action: the pending label (taken), else the request counter.
    int32_t TakeActionId();
    // The callback name part of a state name: STATE_GO_AWAY gives StateGoAway. Null when the name
    // is too long for the buffer.
    static const char* ToScriptName(const char* stateName, char* buffer, size_t size);

    const char* GetFileName() const { return m_FileName.Get(); }
    const char* GetClassTable() const { return m_ClassTable.Get(); }
    const char* GetInstanceTable() const { return m_InstanceTable.Get(); }
    uint32_t GetScriptFlags() const { return m_dwScriptFlags; }
    void SetScriptFlags(uint32_t flags) { m_dwScriptFlags = flags; }
    int32_t GetPendingLabel() const { return m_PendingLabel; }
    void SetPendingLabel(int32_t label) { m_PendingLabel = label; }
    const utility::VariantTableParams& GetInitParams() const { return m_InitParams; }
    utility::VariantTableParams& GetScriptParams() { return m_ScriptParams; }
    const char* GetLogicName() const { return m_LogicName.Get(); }
    void SetLogicName(const char* name) { m_LogicName.Assign(name != nullptr ? name : ""); }
    const char* GetStringResult() const { return m_StringResult.Get(); }
    const BaseNPC::PolicyStatus& GetPolicyStatus() const { return m_PolicyStatus; }

    // The process-wide instance counter (tests set it next to its wrap).
    static uint32_t GetInstanceCounter();
    static void SetInstanceCounter(uint32_t value);

private:
    bool SaveLoad(utility::SerializerEx& pass);
    // Removes the instance table from the globals and clears F_SCRIPT_BOUND.
    void CloseScript();
    // The callback name (prefix + the state's script name) of a state; false when it has none.
    bool StateCallbackName(const char* prefix, int32_t state, char* buffer, size_t size);

    BaseNPC::PolicyStatus m_PolicyStatus;
    BufString<32, 0> m_FileName;
    BufString<32, 0> m_ClassTable;
    BufString<48, 0> m_InstanceTable;
    uint32_t m_dwScriptFlags = 0;
    int32_t m_PendingLabel = -1;
    utility::VariantTableParams m_InitParams;
    BufString<32, 0> m_StringResult;
    BufString<32, 0> m_LogicName;
    utility::VariantTableParams m_ScriptParams;
};

// The table's creation procedure of "INT_TASK_SCRIPT" (TaskScript::NewTask).
IBaseTaskData* NewTaskScript(Actor* actor, TaskDeclaration* declaration);

} // namespace Vesk::kavrel::ai
