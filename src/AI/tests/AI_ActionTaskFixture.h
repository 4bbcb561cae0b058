// A guard with a small action task of its own: the task records every report it gets with the
// update it came in, answers "call" with the function's name length, and exposes the schedule's
// state. Actions are built as records, the way the built-in tasks queue them.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "AI/tasks/AI_ActionTask.h"
#include "AI/actors/AI_Actor.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/foundation/AI_Timer.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"

namespace Vesk::kavrel::ai::actiontest
{

using Action = ActionTask::Action;

// Compared by value with the update included, so a test can check in one comparison what was
// reported and when.
struct Report
{
    int32_t kind;
    uint32_t value;
    int32_t update;
    bool operator==(const Report& other) const
    {
        return kind == other.kind && value == other.value && update == other.update;
    }
};

// Found by argument-dependent lookup when gtest prints a failed comparison; kind 1, value 7 in
// update 3 reads "{1, 7, update 3}".
inline std::ostream& operator<<(std::ostream& out, const Report& r)
{
    return out << "{" << r.kind << ", " << r.value << ", update " << r.update << "}";
}

class ActionTestTask : public ActionTask
{
public:
    using ActionTask::ActionTask;
    void DeleteThis() override { delete this; }
    // Stamps the report with the current update count; the third argument is dropped.
    void OnActionOver(int32_t kind, uint32_t value, uint32_t) override { reports.push_back({kind, value, updates}); }
    void CallFunction(utility::Variant* out, const char* name, const utility::Variant* first,
                      const utility::Variant*) override
    {
        *out = utility::Variant::MakeInt(int32_t(std::strlen(name)) + (first->Type == utility::Variant::VARIANT_TYPE_INT ? first->GetInt() : 0));
    }
    // Keeps just the latest parameter. A value that is not a string clears the text left by an
    // earlier call.
    void SetParam(const char* name, const utility::Variant* value) override
    {
        lastParam = name;
        lastParamText = value->Type == utility::Variant::VARIANT_TYPE_STRING ? value->GetString() : "";
    }
    void Update() override
    {
        // Counted before the base update runs, so reports from within the first update carry 1,
        // and 0 marks those that came before it.
        ++updates;
        ActionTask::Update();
    }
    // The reports of finished actions, by id.
    std::vector<uint32_t> Finished() const
    {
        // Ids stay in the order the reports came, and an id reported twice appears twice.
        std::vector<uint32_t> ids;
        for (const Report& r : reports)
            if (r.kind == OVER_ACTION)
                ids.push_back(r.value);
        return ids;
    }
    // The action queued, activated and set up as the step leaves it; the running record gets the
    // extra flags (and the anchor data, which it then owns).
    Action* PretendSetUp(const Action& action, uint32_t extraFlags = 0, IDynamicAnchorData* data = nullptr)
    {
        // The record goes through the normal queue first; the flags below are then set by hand,
        // without running an update.
        AddAction(action);
        m_dwFlags &= ~F_HAS_WAIT_ACTION;
        m_dwFlags |= F_HAS_ACTIVE_ACTION | F_ACTION_IS_SETUPED;
        m_CurrentAction = 1;
        if (m_ActiveAction == nullptr)
            m_ActiveAction = utility::new_dynamic<Action>();
        *m_ActiveAction = action;
        // Added after the copy, so the extra flags reach the running record and the caller's
        // action stays as it was.
        m_ActiveAction->m_dwFlags |= extraFlags;
        m_ActiveAction->m_LocalTimer.Start();
        // Replaces whatever anchor pointer the copy brought along, also when data is null.
        m_ActiveAction->m_AnchorData = data;
        return m_ActiveAction;
    }
    // Leaves F_HAS_ACTIVE_ACTION set, so Active() still returns the record.
    void MarkNotSetUp() { m_dwFlags &= ~F_ACTION_IS_SETUPED; }
    // A command action whose point query went out to the tactical service, running.
    void PretendQueryPending(const Action& action) { PretendSetUp(action, Action::F_QUERY_PENDING); }
    // The flag decides, not the pointer: the record can stay allocated for reuse while no action
    // is active.
    Action* Active() { return (m_dwFlags & F_HAS_ACTIVE_ACTION) != 0 ? m_ActiveAction : nullptr; }

    std::vector<Report> reports;
    int32_t updates = 0;
    std::string lastParam, lastParamText;
};

// The given flags are added to F_HAS_COMMANDS. Command(7, {"wait", "3"}) makes action 7 with two
// arguments.
inline Action Command(uint32_t id, std::initializer_list<const char*> args, uint32_t flags = 0)
{
    Action a;
    a.m_Id = id;
    a.m_dwFlags = Action::F_HAS_COMMANDS | flags;
    // Gathers the texts into one array, since CommandArgs takes a pointer and a count.
    const std::vector<const char*> texts(args);
    a.m_Args = utility::CommandArgs(texts.data(), uint32_t(texts.size()));
    return a;
}

inline Action Timed(uint32_t id, float seconds, uint32_t flags = 0)
{
    Action a;
    a.m_Id = id;
    a.m_Time = seconds;
    a.m_dwFlags = Action::F_HAS_TIME | flags;
    a.GetStatus().dwStatusKind = BaseNPC::STATUS_STAND;
    return a;
}

// A walk to the point, as a path item builds it.
inline Action Walk(uint32_t id, const Vector3& to, uint32_t flags = 0)
{
    Action a;
    a.m_Id = id;
    a.m_Position = to;
    a.m_dwFlags = Action::F_PATH | flags;
    // A reference into the action, so the policies set below land in the record that is returned.
    BaseNPC::PolicyStatus& status = a.GetStatus();
    status.dwStatusKind = BaseNPC::STATUS_MOVE;
    status.SetPolicy(BaseNPC::MOVETYPE_POLICY, BaseNPC::MOVETYPE_POLICY_PATH);
    status.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
    status.SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_WALK);
    return a;
}

// The guard and its task; the guard stands at (10, 0, 20) facing -Z.
class ActionSchedule : public ::testing::Test
{
public:
    // Writes the actor's state directly, so a test can place it and give it an enemy or a memory
    // without running its own logic.
    class PlacedActor : public Actor
    {
    public:
        using Actor::Actor;
        void Place(const Vector3& position, const Vector3& direction, float angle)
        {
            // The angle is not derived from the direction; the caller has to pass a pair that
            // fits.
            m_Position = position;
            m_Direction = direction;
            m_Angle = angle;
        }
        void SetEnemyObject(Object* enemy) { m_pEnemy = enemy; }
        void SetMemory(BaseMemory* memory) { m_Memory = memory; }
    };

    ActionSchedule()
    {
        utility::Timer::ResetConnectedTimers();
        utility::Timer::SyncConnectedTimers();
        // The clock starts at a fixed 100 seconds before the actor and task exist, so times in a
        // test do not depend on earlier tests.
        SetAITime(100.0f);
        declaration = TaskDeclaration::New();
        declaration->m_Name.Assign("TASK_ACTIONS");
        actor = std::make_unique<PlacedActor>(&manager, &client);
        actor->Place(Vector3(10.0f, 0.0f, 20.0f), Vector3(0.0f, 0.0f, -1.0f), 0.0f);
        client.m_ClassID = ObjectClassID(utility::COMBAT_ACTOR_CLASS_ID);
        // The client and the actor point at each other; the destructor clears this link before the
        // actor goes.
        client.m_AIActor = actor.get();
        // The load buffer is shared by the whole process, so the fixture creates it if there is
        // none and later disposes of it only in that case.
        ownLoadBuffer = !LoadBuffer::IsInitialized();
        if (ownLoadBuffer)
            LoadBuffer::Initialize(1 << 20);
        ILoad::ClearPointers();
        // Registers the client's IMessageListener base under id 1; the cast matters because that
        // base's address can differ from the client's own.
        ILoad::RegisterPointer(const_cast<IMessageListener*>(static_cast<const IMessageListener*>(&client)), 1);
        task = std::make_unique<ActionTestTask>(actor.get(), declaration);
    }
    ~ActionSchedule() override
    {
        // Torn down in reverse: the task was given the actor and the declaration, so it goes
        // before both.
        task.reset();
        client.m_AIActor = nullptr;
        actor.reset();
        TaskDeclaration::Destroy(declaration);
        ILoad::ClearPointers();
        if (ownLoadBuffer)
            LoadBuffer::Dispose();
        utility::Timer::ResetConnectedTimers();
        utility::Timer::SyncConnectedTimers();
    }
    // Actions are added in list order; the updates come from Run.
    void Queue(std::initializer_list<Action> actions)
    {
        for (const Action& a : actions)
            task->AddAction(a);
    }
    // Runs updates at steps of dt seconds.
    void Run(int updates, float dt = 0.1f)
    {
        for (int i = 0; i < updates; ++i)
        {
            // Time moves before the update, so the first update at the default step sees 100.1,
            // and ten of them end near 101.
            SetAITime(GetAITime() + dt);
            task->Update();
        }
    }
    // The index must name an existing register, as the result is dereferenced unchecked.
    const utility::Variant& Reg(int32_t index) { return *task->GetRegister(index); }

    // Declared before the actor, which receives the addresses of both the manager and the client
    // and so must not outlive them.
    Manager manager;
    BaseCombatActor client;
    bool ownLoadBuffer = false;
    // Owned by the fixture through New and Destroy, not by a smart pointer.
    TaskDeclaration* declaration = nullptr;
    std::unique_ptr<PlacedActor> actor;
    std::unique_ptr<ActionTestTask> task;
};

} // namespace Vesk::kavrel::ai::actiontest
