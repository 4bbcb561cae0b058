// Guards of a real manager in a small waypoint level with bodies lying about and alarm phones on
// the walls: the investigate-body and call-alert declarations, the guards' memories, their
// squads, thinks at the tasks' own pace with a transcript of the states, and the schedule's
// record saved and loaded through a factory that knows both declarations.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/actors/AI_ObjectsManager.h"
#include "AI/navigation/AI_Space.h"
#include "AI/tasks/AI_StateTask.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "AI/tasks/combat/AI_TaskCallAlert.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/combat/AI_TaskInvestigateBody.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/foundation/AI_Variant.h"
// The data fixture before the headers that open the AI's own test namespace.
#include "AI/tests/AITestData.h"
#include "AI/tests/AI_EnemyFixture.h"
#include "AI/tests/AIConfigTree.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "Core/Rand.h"
#include "World/INode.h"
#include "databuilder/AIAnchorDemo.h"
#include "support/AnchorChunkWriter.h"
#include "support/WayPointChunkWriter.h"

namespace Vesk::kavrel::ai::bodytest
{

struct Facing : Object
{
    static Vector3 Object::*Direction() { return &Facing::m_Direction; }
};

// The figure's side of a custom animation: the NPC's queued events are taken and played at once.
struct NpcEvents : Actor
{
    static void PlayAll(Actor* actor) { (actor->*(&NpcEvents::m_ActorEvents)).Clear(); }
};

// A task of another class that holds the same register as the investigation (a script task).
class OtherTask : public IDifficultTask
{
public:
    using IDifficultTask::IDifficultTask;
    void DeleteThis() override { delete this; }
};

class BodyAlertWorld : public testkit::AIDataTest, public ITaskFactory
{
protected:
    static constexpr int32_t BODY_REG = 0;
    static constexpr int32_t ALERT_REG = 1;

    void SetUp() override
    {
        AIDataTest::SetUp();
        m_OwnLoadBuffer = !LoadBuffer::IsInitialized();
        if (m_OwnLoadBuffer)
            LoadBuffer::Initialize(1 << 20);
        utility::Timer::ResetConnectedTimers();
        SetAITime(100.0f);
        SeedRand(1);
        manager = std::make_unique<Manager>(&factory);
        ASSERT_TRUE(manager->GetComponent<ConditionsSystem>()->Initialize());
        manager->GetComponent<TaskSystemManager>()->Initialize();
        ASSERT_TRUE(manager->GetComponent<ActorPropertiesManager>()->Initialize());
        manager->GetComponent<KavrelMemoryManager>()->RegisterGameKinds();
        manager->GetComponent<Space>()->SetBounds(Box3{{-4000, -100, -4000}, {4000, 500, 4000}});
        Declare(body, "TASK_INVESTIGATE_BODY", BODY_REG, INT_TASK_INVESTIGATE_BODY, &NewTaskInvestigateBody);
        body.m_StringParams.PushBack({BufString<32, 0>("look_at_body"), BufString<32, 0>("AnimationName"), 0});
        Declare(alert, "TASK_CALL_ALERT", ALERT_REG, INT_TASK_CALL_ALERT, &NewTaskCallAlert);
        Declare(other, "TASK_SCRIPT_AT_BODY", BODY_REG, INT_TASK_SCRIPT, nullptr);
        clients.reserve(16);
        bodyClients.reserve(16);
    }
    void TearDown() override
    {
        for (Actor* guard : guards)
            guard->GetTaskSchedule()->Clear();
        if (ActorManager* actors = manager->GetComponent<ActorManager>())
            while (actors->NumActors() > 0)
                actors->RemoveActor(actors->GetActor(0)->GetClientActor());
        manager.reset();
        for (auto& client : clients)
            delete client->m_Node;
        ILoad::ClearPointers();
        if (m_OwnLoadBuffer)
            LoadBuffer::Dispose();
        utility::Timer::ResetConnectedTimers();
        utility::Timer::SyncConnectedTimers();
        SetAITime(0.0f);
        AIDataTest::TearDown();
    }

    static void Declare(TaskDeclaration& d, const char* name, int32_t reg, int32_t kind,
                        TaskDeclaration::CreateTaskProc proc)
    {
        d.m_Name.Assign(name);
        d.m_TaskReg = reg;
        d.m_InternalTask = kind;
        d.m_CreateTaskProc = proc;
    }

    // ITaskFactory: the schedule's record names the two declarations.
    IBaseTaskData* CreateTask(int32_t reg) override
    {
        if (loadInto == nullptr)
            return nullptr;
        if (reg == BODY_REG)
            return NewTaskInvestigateBody(loadInto, &body);
        return reg == ALERT_REG ? NewTaskCallAlert(loadInto, &alert) : nullptr;
    }
    const char* GetTaskName(int32_t reg) override
    {
        return reg == BODY_REG ? body.m_Name.Get() : reg == ALERT_REG ? alert.m_Name.Get() : "";
    }
    int32_t GetTaskReg(const char* name) override
    {
        const std::string n(name);
        return n == body.m_Name.Get() ? BODY_REG : n == alert.m_Name.Get() ? ALERT_REG : -1;
    }

    Actor* Guard(const Vector3& at, const Vector3& facing = {0, 0, 1})
    {
        clients.push_back(std::make_unique<BaseCombatActor>());
        BaseCombatActor& client = *clients.back();
        client.m_Template = &templ;
        client.m_Node = new INode();
        client.m_Node->m_LocalMatrix.SetTranslationPart(at);
        client.m_UniqueID = 0x47524130u + uint32_t(clients.size()); // "GRA1".. in order
        Actor* actor = dynamic_cast<Actor*>(manager->CreateActor(&client, nullptr));
        EXPECT_NE(actor, nullptr);
        if (actor == nullptr)
            return nullptr;
        client.m_AIActor = actor;
        Place(actor, at);
        actor->*Facing::Direction() = facing;
        guards.push_back(actor);
        return actor;
    }
    static void Place(Object* object, const Vector3& at, int32_t room = -1)
    {
        object->*testkit::ObjectPlace::Position() = at;
        object->*testkit::ObjectPlace::Room() = room;
    }
    // Each knows the others as his squad, in the order given.
    static void Squad(const std::vector<Actor*>& members)
    {
        for (Actor* a : members)
        {
            a->GetTacticalData()->Clear();
            for (Actor* b : members)
                if (b != a)
                    a->GetTacticalData()->AddNeighbour(b, 0.0f);
        }
    }
    // Waypoints whose free boxes have the half size across the ground.
    void WayPoints(const std::vector<Vector3>& points, float room)
    {
        waypointchunk::Graph g;
        for (const Vector3& p : points)
            g.Add(0, {p.x, p.y, p.z}, room);
        test::MemoryLoad stream(waypointchunk::Body(g.Build()));
        ASSERT_TRUE(manager->LoadWayPoints(&stream, nullptr));
    }
    // A body lying from its position to its end point (the head, say).
    Object* Body(const Vector3& at, const Vector3& end)
    {
        bodyClients.push_back(std::make_unique<BaseCombatActor>());
        auto* objects = manager->GetComponent<ObjectsManager>();
        DeadBodyInfo* record = objects->AddDeadBody(bodyClients.back().get());
        EXPECT_NE(record, nullptr);
        if (record == nullptr)
            return nullptr;
        record->position2 = end;
        Object* object = objects->GetObject(Object::OBJECT_TYPE_BODY, bodyClients.back().get());
        EXPECT_NE(object, nullptr);
        if (object != nullptr)
            Place(object, at);
        return object;
    }
    static void Remember(Actor* guard, uint32_t kind, Object* entity)
    {
        BaseMemory::ObjectData data;
        data.m_EntityData = entity;
        EXPECT_NE(guard->GetMemory()->Store(kind, &data), nullptr);
    }
    static bool Holds(Actor* guard, uint32_t kind, Object* entity)
    {
        const BaseMemory* memory = guard->GetMemory();
        const uint32_t reg = memory->GetMemoryManager()->GetGameRegister(kind);
        return memory->HasRegister(reg) && memory->FindByEntity(reg, entity) != nullptr;
    }

    // Pushes a task of the declaration and makes it current; the current task afterwards (null
    // when it ended at once).
    IDifficultTask* Start(Actor* guard, TaskDeclaration& d, const utility::VariantTableParams* params = nullptr)
    {
        IBaseTaskData* made = d.m_CreateTaskProc != nullptr ? d.m_CreateTaskProc(guard, &d) : new OtherTask(guard, &d);
        EXPECT_EQ(guard->PushTask(made, params), made);
        guard->GetTaskSchedule()->ChangeTasks();
        return static_cast<IDifficultTask*>(guard->GetCurrentTask());
    }
    template <class T> static T* TaskOf(Actor* guard) { return dynamic_cast<T*>(guard->GetCurrentTask()); }
    static const char* StateOf(Actor* guard)
    {
        ITask* task = guard->GetCurrentTask();
        return task != nullptr ? task->GetCurrentStateName() : "(ended)";
    }
    // How the current task ended: -1 while it runs, else its result (0 success, 1 failure).
    static int32_t Ended(Actor* guard)
    {
        TaskSchedule* schedule = guard->GetTaskSchedule();
        if (schedule->IsEmpty())
            return -1;
        const TaskSchedule::TaskClass& entry = schedule->GetCurrentTask();
        return (entry.Flags & TaskSchedule::TaskClass::F_STOPPED) != 0 ? int32_t(entry.Result) : -1;
    }
    // One update dt seconds later; the schedule's change phase runs when the task ended.
    void Step(Actor* guard, float dt)
    {
        SetAITime(GetAITime() + dt);
        // A task that has ended waits for the schedule's change phase.
        if (ITask* task = guard->GetCurrentTask(); task != nullptr && Ended(guard) < 0)
            task->Update();
        NpcEvents::PlayAll(guard);
    }
    // The state changes over the seconds, at steps of 0.05 s: (seconds since the start, state).
    // The end of the task shows as "(ended 0)" or "(ended 1)".
    std::vector<std::pair<float, std::string>> Transcript(Actor* guard, float seconds)
    {
        std::vector<std::pair<float, std::string>> changes;
        std::string last = StateOf(guard);
        const float start = GetAITime();
        for (int i = 1; i <= int(seconds / 0.05f + 0.5f); ++i)
        {
            Step(guard, 0.05f);
            const int32_t result = Ended(guard);
            const std::string now = result >= 0 ? "(ended " + std::to_string(result) + ")" : StateOf(guard);
            if (now != last)
            {
                changes.emplace_back(std::round((GetAITime() - start) * 100.0f) / 100.0f, now);
                last = now;
            }
            if (result >= 0)
                break;
        }
        return changes;
    }

    // The demo's anchor classes, once a test.
    void LoadDemoAnchorClasses()
    {
        AnchorManager& anchors = *manager->GetComponent<AnchorManager>();
        if (anchors.GetNumAnchorClasses() != 0)
            return;
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        demo::AddDemoAnchorClasses(root);
        test::LoadedTree tree(root);
        ASSERT_TRUE(anchors.LoadConfig(tree.block));
    }

    // The demo's anchor classes and alarm phones at the points (once a test).
    void AlarmPhones(const std::vector<std::pair<uint32_t, Vector3>>& phones)
    {
        AnchorManager& anchors = *manager->GetComponent<AnchorManager>();
        LoadDemoAnchorClasses();
        namespace ac = anchorchunk;
        ac::Buffer b;
        b.floats = {3.0f};
        b.ints = {0};
        const uint32_t animation = b.AddString("phone_call");
        for (const auto& [id, at] : phones)
        {
            ac::Record phone{ac::Code("ALRM"), id};
            phone.floatIndex = 0;
            phone.stringIndex = animation;
            phone.intIndex = 0;
            phone.position = {at.x, at.y, at.z};
            b.anchors.push_back(phone);
        }
        const std::vector<uint8_t> bytes = ac::Data(b);
        ASSERT_TRUE(anchors.LoadAnchors(bytes.data(), uint32_t(bytes.size()), b.saveForm));
        ASSERT_TRUE(anchors.InsertAnchorsIntoSpace());
    }
    Anchor* Phone(uint32_t id)
    {
        AnchorManager& anchors = *manager->GetComponent<AnchorManager>();
        for (int32_t i = 0; i < anchors.GetNumAnchors(); ++i)
            if (Anchor* a = anchors.GetAnchor(i); a != nullptr && a->GetId() == id)
                return a;
        return nullptr;
    }

    // The guard's schedule as saved, and a fresh guard's schedule loaded from it (the
    // characters known by the ids the save gave them).
    std::vector<uint8_t> SaveSchedule(Actor* guard, test::SerialSave& save)
    {
        EXPECT_TRUE(guard->GetTaskSchedule()->Save(&save, manager.get(), this));
        savedGuard = guard;
        return save.bytes;
    }
    // The saved guard's character stands for the guard loading the schedule, as a saved game's
    // character is the new level's.
    bool LoadSchedule(Actor* into, const test::SerialSave& save, const std::vector<uint8_t>& bytes)
    {
        ILoad::ClearPointers();
        const void* saved = savedGuard != nullptr
                                ? static_cast<const IMessageListener*>(savedGuard->GetClientActor())
                                : nullptr;
        for (const auto& [object, id] : save.ids)
            ILoad::RegisterPointer(object == saved ? static_cast<IMessageListener*>(into->GetClientActor())
                                                   : const_cast<void*>(object),
                                   id);
        loadInto = into;
        into->GetTaskSchedule()->Clear();
        test::MemoryLoad stream(bytes);
        utility::Timer::ResetConnectedTimers();
        const bool ok = into->GetTaskSchedule()->Load(&stream, manager.get(), this);
        utility::Timer::SyncConnectedTimers();
        loadInto = nullptr;
        if (ok)
            into->GetTaskSchedule()->ChangeTasks();
        return ok;
    }

    ComponentFactory factory;
    std::unique_ptr<Manager> manager;
    BaseActorTemplate templ;
    TaskDeclaration body, alert, other;
    std::vector<std::unique_ptr<BaseCombatActor>> clients, bodyClients;
    std::vector<Actor*> guards;
    Actor* savedGuard = nullptr; // the guard whose schedule SaveSchedule saved last
    Actor* loadInto = nullptr;
    bool m_OwnLoadBuffer = false;
};

} // namespace Vesk::kavrel::ai::bodytest
