// The state machine layer of the task hierarchy. A state task numbers its own states from 3 up,
// names them and says what entering, staying in and leaving each one does; this layer keeps the
// current state and its timer, thinks on a timer (the task's own choice, or the logic its
// declaration gives for the actor's weapons), ends or restarts the task through the three built-in
// states, keeps an optional history of visits, changes state by name after an optional delay and
// saves all of it. Actions and path following come from the layers below and run inside the states.
#pragma once

#include <cstdint>

#include "AI/tasks/AI_ActionTask.h"
#include "AI/logic/AI_Logic.h"
#include "AI/foundation/AI_Timer.h"

namespace Vesk::kavrel
{
class Door;
}

namespace Vesk::kavrel::ai
{

class IPath;
class StateRegCache;

namespace logic
{
class Conditions;
class ILogic;
} // namespace logic

class StateTask : public ActionTask, public logic::IFilterCallback
{
public:
    enum BaseState : int32_t
    {
        STATE_INVALID = -1, // no state yet: only before Init
        STATE_IDLE = 0,     // the starting state
        STATE_FAIL = 1,     // the task ends with failure
        STATE_EXIT = 2,     // the task ends with success
        STATE_FIRST = 3,    // the first state of a concrete task
    };
    // State ids stay below this (one bit each in the history's leave flags).
    static constexpr int32_t MAX_STATES = 32;
    // The actor's weapon mask, as the declaration's logic list tests it.
    static constexpr uint32_t WEAPON_PISTOL = 1;
    static constexpr uint32_t WEAPON_MG = 2;

    // Past visits of each state id from 0 to the highest entered so far. The slots never move, so
    // a loaded timer stays where the clock's resynchronisation finds it.
    struct History
    {
        // Started when the state was last entered; inactive for a state never entered.
        utility::Timer entries[MAX_STATES];
        // Seconds spent in the state during its last visit; 0 for a state never left.
        float durations[MAX_STATES] = {};
        // The flag SetState was given when the state was last left, one bit per id.
        uint32_t leaveFlags = 0;
        // Slots in use: ids 0 .. size - 1.
        uint32_t size = 0;

        // Takes the slots up to the state into use (new timers inactive, new durations 0).
        void Reserve(int32_t state);
        // No slot in use: every timer inactive, every duration 0.
        void Reset();
    };

    // keepHistory: whether visits are recorded (CanEnterState needs it); thinkInterval: seconds
    // between two thinks.
    StateTask(Actor* parent, TaskDeclaration* declaration, bool keepHistory, float thinkInterval);
    ~StateTask() override;

    // The common operations.
    void Init() override;
    void Pause() override;
    void Resume() override;
    void Stop() override;
    void Fail() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    void Update() override;
    IPath* SetPath(IPath* path) override;
    void OnPathComplete() override;
    void OnDoorBlocked(Door* door) override;
    const char* GetCurrentStateName() override;
    float GetActiveTime() override;
    void ChangeState(const char* name, float delay) override;
    bool CanEnterStateByName(const char* name) override;
    void OnActionOver(int32_t kind, uint32_t value, uint32_t extra) override;

    // The state operations, in slot order.
    virtual void UpdateState(int32_t /*state*/, float /*stateTime*/) {}
    virtual void OnRestoreParent() {}
    virtual void LeaveState(int32_t state, float stateTime, bool flag);
    virtual void EnterState(int32_t state) = 0;
    virtual void OnStateSetPath(int32_t /*state*/, IPath* /*path*/) {}
    virtual void OnStateMoveEnd(int32_t state);
    virtual int32_t SelectNextState(int32_t state, float stateTime);
    virtual void PreSelect() {}
    // The built-in names for 0, 1 and 2, "" for any other id; a concrete task answers its own ids
    // and passes the lower ones here.
    virtual const char* GetStateName(int32_t state);
    // Whether the logic may choose the state; every state may be entered here.
    virtual bool Filter(int32_t /*state*/) { return true; }

    // logic::IFilterCallback: the logic asks Filter about each candidate state.
    bool Accept(uint32_t stateId) final { return Filter(int32_t(stateId)); }

    // Leaves the current state (recording the visit) and enters the given one.
    void SetState(int32_t state, bool flag);
    // The current state: seconds since it was entered; another: its last duration in the history
    // (0 without a history or for a state beyond it).
    float GetStateTime(int32_t state) const;
    // The current state only with minTime 0; another when never entered or left more than
    // minTime seconds ago (needs a history).
    bool CanEnterState(int32_t state, float minTime) const;
    // The first id from 0 up whose name equals the text ignoring case (stopping at the first empty
    // name); -1 when none.
    int32_t FindStateByName(const char* name);
    // Replaces the logic (and with it the state names and, when needed, the own conditions).
    void SetLogic(logic::ILogic* logic);
    // The next Update thinks at once.
    void ResetThinkTimer() { m_ThinkTimer.Stop(); }
    // "STATE_IDLE", "STATE_FAIL", "STATE_EXIT" for 0, 1, 2.
    static const char* GetBaseStateName(int32_t id);
    // The actor's weapon mask: WEAPON_PISTOL and WEAPON_MG by the weapon its NPC carries.
    static uint32_t GetWeaponMask(const Actor* actor);

    int32_t GetState() const { return m_State; }
    int32_t GetPendingState() const { return m_PendingState; }
    logic::ILogic* GetLogic() const { return m_Logic; }
    StateRegCache* GetStateNames() const { return m_StateNames; }
    const History* GetHistory() const { return m_History; }
    // The conditions the logic reads: the task's own, else the actor's.
    logic::Conditions* GetConditionsInUse() const;
    const utility::Timer& GetStateTimer() const { return m_StateTimer; }
    const utility::ParamTimer& GetThinkTimer() const { return m_ThinkTimer; }
    const utility::LimitedTimer& GetChangeStateTimer() const { return m_ChangeStateTimer; }

protected:
    // Whether an action is running or waiting to be activated.
    bool ActionsRun() const { return (m_dwFlags & (F_HAS_ACTIVE_ACTION | F_HAS_WAIT_ACTION)) != 0; }
    // The NPC put back to rest when the task stops (with the stand policy) or pauses (without).
    void ResetNpc(bool standPolicy, bool stopAnimation);
    void DeleteOwnConditions();

    logic::Conditions* m_OwnConditions = nullptr;
    utility::Timer m_StateTimer;
    // Paces the think step; its parameter is the think interval in seconds.
    utility::ParamTimer m_ThinkTimer;
    int32_t m_State = STATE_INVALID;
    logic::ILogic* m_Logic = nullptr;       // counted
    StateRegCache* m_StateNames = nullptr; // counted
    History* m_History = nullptr;
    // The delay of a pending change by name.
    utility::LimitedTimer m_ChangeStateTimer;
    // Entered by the pending change; read only while m_ChangeStateTimer runs.
    int32_t m_PendingState = STATE_INVALID;
};

} // namespace Vesk::kavrel::ai
