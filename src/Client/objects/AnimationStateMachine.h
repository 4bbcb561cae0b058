// Animation state machines: what turns a character's situation into skeletal animations.
//
// A machine is read once from its configuration file (block "animator": the blenders and the
// animation list; block "statemachine": state groups, states, conditions, events, transitions
// and notifications) and shared by every character of that file, counted by references. Each
// character owns a Context: its animator context (the blenders' playing state) with the current
// group, state and condition and up to four running events. The character switches groups and
// states and fires events explicitly; the animator context's update ends event animations and
// calls back into the context, which calls the owner's event callback.
//
// All names of a file compare without regard to ASCII case.
#pragma once

#include <cstdint>

#include "Animation/VmfAnimator.h"
#include "Core/Array.h"
#include "Core/BufString.h"
#include "Core/ListClass.h"
#include "Core/RefClass.h"

// The program-wide animation extras are reached through this header too.
#include "Client/objects/AnimationParams.h"

namespace Vesk
{

class ISave;
class ILoad;
class VScriptBlock;

// Flags of FireEvent.
inline constexpr uint16_t ASM_EVENT_LOCK = 1;
inline constexpr uint16_t ASM_EVENT_BREAKABLE = 2;
inline constexpr uint16_t ASM_EVENT_INTERRUPTIBLE = 4;
inline constexpr uint16_t ASM_EVENT_IGNORE_LOCK = 8;

class AnimationStateMachine : public RefClass, public ListClass
{
public:
    static constexpr uint32_t kSaveMagic = 0x41534D43; // 'ASMC'
    static constexpr uint32_t kSaveVersion = 1;

    struct StateAnimation
    {
        uint8_t BlenderID = 255;
        uint16_t AnimationID = 0xFFFF;
        float CrossfadeTime = 0.3f;
        uint8_t Reversed = 0;
    };

    struct StateCondition
    {
        static constexpr int32_t MAX_ANIMS = 4;
        StateAnimation Anims[MAX_ANIMS];
        int32_t NumAnims = 0;
    };

    struct State
    {
        StateCondition DefCondition;
        StateCondition** Conditions = nullptr; // one per condition name; entry n-1 for condition id n
    };

    struct StateGroup
    {
        char Name[32] = {};
        State** States = nullptr; // the group's slice of the state table
    };

    struct EventStateGroup
    {
        static constexpr int32_t MAX_SIZE = 2;
        uint32_t Mask[MAX_SIZE] = {};
    };

    struct EventAnimation
    {
        uint16_t AnimationID = 0xFFFF;
        uint8_t BlenderID = 255;
        uint8_t Reversed = 0;
        float FadeIn = 0.3f;
        float FadeOut = 0.3f;
    };

    struct EventCondition
    {
        static constexpr int32_t MAX_ANIMS = 4;
        EventStateGroup* StateMasks = nullptr; // one per group
        uint32_t ConditionMask[EventStateGroup::MAX_SIZE] = {};
        int32_t HasConditionMask = 0;
        int32_t ConditionChangeID = -1;
        uint16_t StateChangeID = 0xFFFF;
        uint16_t StateGroupChangeID = 0xFFFF;
        EventAnimation Anims[MAX_ANIMS];
        int32_t NumAnims = 0;
    };

    struct Event
    {
        char Name[32] = {};
        EventCondition* Conditions = nullptr;
        int32_t NumConditions = 0;
    };

    struct AnimTransitionDest
    {
        uint16_t AnimationID = 0xFFFF;
        uint16_t TransitionID = 0xFFFF;
        int32_t Reversed = 0;
        uint32_t EnabledBlenders = 0;
        float FadeIn = 0.3f;
        float FadeOut = 0.3f;
    };

    struct AnimTransition
    {
        AnimTransitionDest* Dests = nullptr;
        int32_t NumTransitions = 0;
        int32_t MinAnimationID = 0;
        int32_t MaxAnimationID = 0;
    };

    // A notify mark is the animator's notification node (id, blender, time, next).
    using AnimationNotify = VmfAnimator::Notification;

    class Context;

    // The event-end callback: (context, event id, user parameter, stopped, user data).
    using EventCallback = void (*)(Context* context, int32_t eventId, uint32_t userParam, bool stopped,
                                   void* data);

    struct RunningEvent
    {
        const EventCondition* Condition = nullptr; // null: the slot is free
        uint16_t EventID = 0;
        uint8_t NumAnimations = 0;
        uint8_t Position = 0;
        uint32_t UserParam = 0;
        uint16_t Flags = 0;
        uint16_t Stopped = 0;
    };

    class Context
    {
    public:
        static constexpr int32_t MAX_RUNNING_EVENTS = 4;

        Context();
        ~Context() = default;
        Context(const Context&) = delete;
        Context& operator=(const Context&) = delete;

        void SetStateGroup(int32_t groupID, int32_t stateID);
        void SetState(int32_t stateID, bool sync);
        void ResetState(int32_t groupID, int32_t stateID, bool stop);
        void ResetCondition() { m_ConditionID = 0; }
        bool FireEvent(int32_t eventID, uint16_t flags, uint32_t userParam, uint32_t mask = 0);
        bool CanFireEvent(int32_t eventID) const;
        const VmfAnimator::Animation* GetEventAnimation(int32_t eventID, int32_t blenderID) const;
        void StopEvents(float fade, uint32_t userParam, bool force);
        void FadeOutEvent(uint32_t userParam, float fade);
        void ReleaseEventLock(bool notify);
        // Writes 'ASMC' and the animator context's record; false when a write fails.
        bool SaveState(ISave& save, const VmfAnimator::Context::NotifyEntry* notifys, int32_t count);
        bool LoadState(ILoad& load, const VmfAnimator::Context::NotifyEntry* notifys, int32_t count);
        void DebugPrint() const;

        VmfAnimator::Context& GetAnimatorContext() { return m_AnimatorContext; }
        const AnimationStateMachine* GetStateMachine() const { return m_StateMachine; }
        int32_t GetStateGroupID() const { return m_StateGroupID; }
        int32_t GetStateID() const { return m_StateID; }
        int32_t GetConditionID() const { return m_ConditionID; }
        int32_t GetNumRunningEvents() const { return m_NumRunningEvents; }
        int32_t GetNumBreakableEvents() const { return m_NumBreakableEvents; }
        const RunningEvent* GetRunningEvent(int32_t i) const { return m_RunningEvents[i]; }
        const RunningEvent* GetEventLock() const { return m_EventLock; }
        bool HasEventLock() const { return m_EventLock != nullptr; }

        VmfAnimator::Context m_AnimatorContext;
        AnimationStateMachine* m_StateMachine = nullptr;
        RunningEvent m_EventSlots[MAX_RUNNING_EVENTS];
        RunningEvent* m_RunningEvents[MAX_RUNNING_EVENTS] = {};
        int32_t m_NumRunningEvents = 0;
        int32_t m_NumBreakableEvents = 0;
        RunningEvent* m_EventLock = nullptr;
        int32_t m_StateGroupID = -1;
        int32_t m_StateID = -1;
        int32_t m_ConditionID = -1;
        const StateGroup* m_StateGroupPtr = nullptr;
        const State* m_StatePtr = nullptr;
        EventCallback m_EventCallback = nullptr;
        void* m_EventCallbackData = nullptr;
        float m_NextFadeTime = 0.0f;

        // The animator context's stop callback of event animations: the parameter is the slot.
        static void OnEventAnimationEnd(VmfAnimator::Context* animator, int32_t animation, void* user,
                                        int32_t slot);

    private:
        friend class AnimationStateMachine;
        const EventCondition* MatchCondition(int32_t eventID) const;
        const StateCondition* CurrentStateCondition() const;
        void PlayStateCondition(const StateCondition& c, uint32_t mask, bool noFade);
        void StopEventAnimations(RunningEvent& e, float fade);
        void StopBreakableEvents(bool interruptibleOnly);
        void EndEvent(RunningEvent& e);
    };

    // The shared machine of that name, with a reference for the caller; it is read on first use.
    // Null when the file cannot be read.
    static AnimationStateMachine* Load(const char* name);
    // The shared machine of that (resolved) name, without a reference, or null.
    static AnimationStateMachine* Find(const char* name);
    static uint32_t GetNumShared();

    AnimationStateMachine();
    ~AnimationStateMachine() override;

    // Reads a file into this empty machine.
    bool LoadParams(const char* path);
    // Reads a loaded file's root block; the name is the machine's. False when the file is refused.
    bool LoadFromRoot(const VScriptBlock* root, const char* name);

    void InitContext(Context& context, const VmfAnimator::BlenderContainer* containers, bool withHints);
    void InitEntities(const VmfModelRef* model, VmfAnimator::BlenderContainer* containers);

    // Virtual so that a test can stand a machine of its own in for a file's.
    virtual int32_t FindState(const char* name) const;
    virtual int32_t FindStateGroup(const char* name) const;
    virtual int32_t FindEvent(const char* name) const;
    virtual int32_t FindNotification(const char* name) const;
    int32_t FindCondition(const char* name) const;
    const char* GetStateName(int32_t id) const;
    const char* GetConditionName(int32_t id) const;
    bool HasState(int32_t groupID, int32_t stateID) const;

    const char* GetName() const { return m_Name.Get(); }
    // The animator of block "animator", or null for a machine without animations.
    virtual const VmfAnimator* GetAnimator() const { return &m_Animator; }
    int32_t GetNumStates() const { return m_NumStates; }
    int32_t GetNumStateGroups() const { return m_NumStateGroups; }
    int32_t GetNumEvents() const { return m_NumEvents; }
    int32_t GetNumConditions() const { return m_ConditionNames.Size(); }
    int32_t GetNumTransitions() const { return m_NumTransitions; }
    const Event& GetEvent(int32_t i) const { return m_Events[i]; }
    const StateGroup& GetStateGroup(int32_t i) const { return m_StateGroups[i]; }

    int32_t m_NumStates = 0;
    Array<BufString<32, 0>> m_StateNames;
    Array<BufString<32, 0>> m_ConditionNames;
    BufString<32, 0>* m_NotificationNames = nullptr;
    int32_t m_NumNotificationNames = 0;
    AnimationNotify* m_Notifys = nullptr;
    int32_t m_NumNotifys = 0;
    StateGroup* m_StateGroups = nullptr;
    int32_t m_NumStateGroups = 0;
    State** m_StateTable = nullptr;
    State* m_StatePool = nullptr;
    int32_t m_StatePoolSize = 0;
    int32_t m_StatePoolUsed = 0;
    StateCondition* m_StateConditionPool = nullptr;
    int32_t m_StateConditionPoolSize = 0;
    int32_t m_StateConditionPoolUsed = 0;
    StateCondition** m_ConditionPtrPool = nullptr;
    int32_t m_ConditionPtrPoolSize = 0;
    int32_t m_ConditionPtrPoolUsed = 0;
    Event* m_Events = nullptr;
    int32_t m_NumEvents = 0;
    EventCondition* m_EventConditionPool = nullptr;
    int32_t m_EventConditionPoolSize = 0;
    int32_t m_EventConditionPoolUsed = 0;
    EventStateGroup* m_StateMaskPool = nullptr;
    AnimTransition* m_Transitions = nullptr;
    int32_t m_NumTransitions = 0;
    AnimTransition** m_AnimTransitions = nullptr;
    AnimTransitionDest* m_DestPool = nullptr;
    int32_t m_DestPoolSize = 0;
    int32_t m_DestPoolUsed = 0;
    VmfAnimator m_Animator;
    BufString<32, 0> m_Name;

protected:
    // A machine of that name in the shared list without a file (test machines).
    explicit AnimationStateMachine(const char* name);

private:
    void FreeAll();
    bool ReadStateMachine(const VScriptBlock* sm);
    bool ReadStateGroup(const VScriptBlock* block, int32_t group);
    bool ReadStateAnimations(const VScriptBlock* block, StateCondition& c);
    bool ReadEvent(const VScriptBlock* block, Event& e);
    bool ReadEventCondition(const VScriptBlock* block, EventCondition& c);
    bool ReadTransitions(const VScriptBlock* block);
    bool ReadNotifications(const VScriptBlock* block);
    const AnimTransitionDest* FindTransition(int32_t from, int32_t to) const;
    void Link();
};

} // namespace Vesk
