// The path task on a real actor and NPC: what it asks the path manager and when (blocked, stuck
// and outdated movement, the finish record, the repeated request's finish), what it holds and
// drops, and its save record.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "Core/LoadBuffer.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskPath.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/navigation/AI_UC_WayPointPath.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/navigation/AI_WayPointList.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/ILoad.h"
#include "tests/support/FuzzSeeds.h"

namespace Vesk::kavrel::ai
{
namespace
{

// The path manager with its requests recorded instead of queued.
class RecordingPaths : public PathManager
{
public:
    // One recorded call. The start position and the object argument are dropped, since no test
    // here looks at them.
    struct Request
    {
        uint32_t uid;
        Vector3 finish;
        uint32_t method;
        bool replace;
        // Tells a request sent with null constraints from one sent with default ones; without it
        // both would leave the same contents in the next field.
        bool constrained;
        PathConstraints constraints;
    };
    using PathManager::PathManager;
    void RequestPath(uint32_t requestId, Object*, const Vector3&, const Vector3& finish, uint32_t method,
                     bool cancelPrevious, const PathConstraints* constraints) override
    {
        // The constraints are copied by value, so a test can read them after the call has
        // returned, whatever becomes of the caller's own structure.
        requests.push_back({requestId, finish, method, cancelPrevious, constraints != nullptr,
                            constraints != nullptr ? *constraints : PathConstraints{}});
    }
    std::vector<Request> requests;
};

// Derives from Manager to reach its component table. Because the slot is exchanged rather than
// overwritten, the same call installs the recorder and later puts the original back.
class PathsManager : public Manager
{
public:
    // Puts the recording path manager in the path manager's slot (and back).
    void Swap(IComponent*& other) { std::swap(m_Components[COMPONENT_PATH_MANAGER], other); }
};

// The NPC state the repeated request reads, set as the NPC's own steps would.
class WalkingActor : public Actor
{
public:
    using Actor::Actor;
    void Follow(IPath* path) { m_Status.SetPath(path); }
    void Own(uint32_t uid) { m_dwRequestId = uid; }
    void Face(const Vector3& facing) { m_FaceDirection = facing; }
    void Place(const Vector3& at) { m_Position = at; }
};

// Opens the finish record and the repath timer to the tests, which otherwise could judge them only
// by the requests that follow.
class WalkTask : public IPathTask
{
public:
    using IPathTask::IPathTask;
    void DeleteThis() override { delete this; }
    const FinishRecord* GetFinish() const { return m_Finish; }
    const utility::Timer& GetRepathTimer() const { return m_RepathTimer; }
};

// Each test gets its own manager, recorder, character, actor and task, with AI time at 100 s and
// no request recorded. The members are raw and owning pointers mixed, so the destructor takes them
// down by hand in a fixed order.
struct PathTaskFixture : ::testing::Test
{
    PathTaskFixture()
    {
        utility::Timer::ResetConnectedTimers();
        utility::Timer::SyncConnectedTimers();
        SetAITime(100.0f);
        // Two pointers to the new object: Swap overwrites the local one with the component that
        // was in the slot, while the member keeps the recorder for the tests.
        IComponent* mine = paths = new RecordingPaths(&manager);
        manager.Swap(mine);
        original = mine;
        declaration = TaskDeclaration::New();
        declaration->m_Name.Assign("TASK_WALK");
        actor = std::make_unique<WalkingActor>(&manager, &client);
        // The task's record names its actor through his character, as a saved game finds it again.
        client.m_ClassID = ObjectClassID(utility::COMBAT_ACTOR_CLASS_ID);
        client.m_AIActor = actor.get();
        actor->Place(Vector3(0.0f, 0.0f, 0.0f));
        task = std::make_unique<WalkTask>(actor.get(), declaration);
        for (int i = 0; i < 2; ++i)
            points[i].m_Position = Vector3(10.0f * float(i + 1), 0.0f, 0.0f);
        // The load buffer is shared by the whole process, so the fixture disposes of it only when
        // it was the one to initialise it.
        ownLoadBuffer = !LoadBuffer::IsInitialized();
        if (ownLoadBuffer)
            LoadBuffer::Initialize(1 << 20);
        RegisterClient();
    }
    // The table of saved pointers holds the character as the task's record names him.
    void RegisterClient()
    {
        // Cleared first, so that no pointer registered by an earlier test can answer for an id in
        // this one.
        ILoad::ClearPointers();
        // The address is taken as IMessageListener on purpose: a base class subobject may lie at
        // another address than the whole character, and the table works on the plain address it is
        // given.
        ILoad::RegisterPointer(const_cast<IMessageListener*>(static_cast<const IMessageListener*>(&client)), 1);
    }
    ~PathTaskFixture() override
    {
        // The task goes before the actor and the declaration it was built with, and the character
        // lets go of the actor before the actor is destroyed.
        task.reset();
        client.m_AIActor = nullptr;
        actor.reset();
        TaskDeclaration::Destroy(declaration);
        IComponent* mine = original;
        // The original component must be back in the slot before the recorder is deleted, or the
        // manager would be left with a dangling pointer when it is destroyed after this body.
        manager.Swap(mine);
        delete paths;
        ILoad::ClearPointers();
        if (ownLoadBuffer)
            LoadBuffer::Dispose();
        utility::Timer::ResetConnectedTimers();
        utility::Timer::SyncConnectedTimers();
    }
    // A registered path from the first point to the second (the registry holds it).
    IPath* MakePath(bool temporaryEnd = false)
    {
        WayPointList* list = WayPointList::Allocate();
        list->PushBack(&points[0]);
        // The temporary waypoint stands exactly where the second point does, at x = 20, so the two
        // kinds of path differ only in what their last waypoint is.
        list->PushBack(temporaryEnd ? WayPoint::CreateTemporary(Vector3(20.0f, 0.0f, 0.0f)) : &points[1]);
        IPath* path = WayPointPath::Create(list, false);
        paths->AddPath(path);
        return path;
    }
    size_t Requests() const { return paths->requests.size(); }

    PathsManager manager;
    RecordingPaths* paths = nullptr;
    IComponent* original = nullptr;
    BaseCombatActor client;
    bool ownLoadBuffer = false;
    TaskDeclaration* declaration = nullptr;
    std::unique_ptr<WalkingActor> actor;
    std::unique_ptr<WalkTask> task;
    // Paths hold plain pointers to these points. The points outlive them because the path manager
    // is deleted in the destructor's body, before any member is destroyed.
    WayPoint points[2];
};

TEST_F(PathTaskFixture, TheFourthBlockedMessageAsksAgainOnceUntilTheNextPath)
{
    IPath* path = MakePath();
    task->SetPath(path);
    // Three messages stay below the limit; the fourth, sent after the check, is the one that asks.
    for (int i = 0; i < 3; ++i)
        task->OnMoveBlocked();
    EXPECT_EQ(Requests(), 0u);
    task->OnMoveBlocked();
    ASSERT_EQ(Requests(), 1u);
    EXPECT_EQ(paths->requests[0].uid, task->GetUid());
    EXPECT_TRUE(paths->requests[0].replace);
    EXPECT_EQ(paths->requests[0].finish, points[1].GetPosition()) << "the same destination";
    EXPECT_EQ(paths->requests[0].method, uint32_t(IPathManager::F_USE_NAVIGATE_CONSTRAINTS));
    // Four more make eight since the path was set. A count that started over after its own request
    // would ask a second time here.
    for (int i = 0; i < 4; ++i)
        task->OnMoveBlocked();
    EXPECT_EQ(Requests(), 1u) << "only a delivered path resets the count";
    // Delivering the path already held counts as a delivery too: the failures return to 0 and four
    // further messages are needed. AI time has not moved from 100 s, so this second request does
    // not wait for a second to pass.
    EXPECT_EQ(task->SetPath(path), path);
    EXPECT_EQ(task->GetPathFailures(), 0);
    for (int i = 0; i < 4; ++i)
        task->OnMoveBlocked();
    EXPECT_EQ(Requests(), 2u);
}

TEST_F(PathTaskFixture, OutdatedAndStuckMovementAskAtMostOnceASecond)
{
    task->SetPath(MakePath());
    struct Step
    {
        float at;
        bool stuck;
        size_t requests;
    };
    // The request counts are running totals. A refused call must not restart the second: had the
    // one at 100.5 done so, 101.2 would be only 0.7 s later and refused. From 101.2 the next
    // second runs, so 102.1 (0.9 s) is refused and 102.3 (1.1 s) asks.
    const Step steps[] = {
        {100.0f, false, 1}, // the first asks at once
        {100.5f, true, 1},  // stuck and outdated share one timer
        {101.0f, false, 1}, // 1.0 s is still too soon
        {101.2f, true, 2},  // later than a second: asks, and the second runs from here
        {102.1f, false, 2},
        {102.3f, false, 3},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.at);
        SetAITime(s.at);
        if (s.stuck)
            task->OnMoveStuck();
        else
            task->OnPathOutdated();
        EXPECT_EQ(Requests(), s.requests);
    }
}

TEST_F(PathTaskFixture, WithoutAPathNothingAsksAgainAndTheThrottleStaysUnarmed)
{
    task->OnPathOutdated();
    task->OnMoveStuck();
    // Four messages are enough to ask when there is a path, so it is the missing path that keeps
    // the count of requests at 0.
    for (int i = 0; i < 4; ++i)
        task->OnMoveBlocked();
    task->Repath();
    EXPECT_EQ(Requests(), 0u);
    // AI time stands still in this test. A timer started by the calls above would make the first
    // real call below come 0 s later and be refused.
    EXPECT_FALSE(task->GetRepathTimer().IsActive());
    task->SetPath(MakePath());
    task->OnPathOutdated();
    EXPECT_EQ(Requests(), 1u) << "the first path may ask at once";
}

TEST_F(PathTaskFixture, AFinishRecordGoesWithTheNextRequestOnly)
{
    IPathTask::FinishRecord record;
    record.direction = Vector3(1.0f, 0.0f, 0.0f);
    record.waypoint = &points[1];
    record.kind = 3;
    task->SetFinish(&record);
    record.kind = 9; // copied: later changes do not reach the task
    // Only the address of this variable matters; it is passed as the object and compared with the
    // field in the constraints.
    int object = 0;
    const Vector3 target(40.0f, 0.0f, 5.0f);
    EXPECT_EQ(task->FindPath(target, 0x10, nullptr), 1);
    // The first request has used up the record, so the two calls that follow show what is sent
    // without one.
    EXPECT_EQ(task->GetFinish(), nullptr);
    task->FindPath(target, 0x10, &object);
    task->FindPath(target, 0x10, nullptr);
    ASSERT_EQ(Requests(), 3u);

    const RecordingPaths::Request& first = paths->requests[0];
    // 0x10 from the caller joined with 1 gives 0x11. The two later requests keep plain 0x10, so
    // the flag comes with the record and not with constraints as such.
    EXPECT_EQ(first.method, 0x11u) << "flag 1 joins the caller's flags";
    EXPECT_TRUE(first.replace) << "a new request replaces the earlier ones";
    ASSERT_TRUE(first.constrained);
    EXPECT_EQ(first.constraints.asker, actor.get());
    EXPECT_EQ(first.constraints.nearest.direction, Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(first.constraints.nearest.Target, &points[1]);
    EXPECT_EQ(first.constraints.nearest.flags, 3u);
    EXPECT_EQ(first.finish, target);

    // An object alone is enough for constraints to be sent, but the asker stays null and the
    // nearest part keeps a direction of (0, 0, 1), no target and flags 0.
    const RecordingPaths::Request& withObject = paths->requests[1];
    EXPECT_EQ(withObject.method, 0x10u);
    ASSERT_TRUE(withObject.constrained);
    EXPECT_EQ(withObject.constraints.asker, nullptr);
    EXPECT_EQ(withObject.constraints.nearest.direction, Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(withObject.constraints.nearest.Target, nullptr);
    EXPECT_EQ(withObject.constraints.nearest.flags, 0u);
    EXPECT_EQ(static_cast<void*>(withObject.constraints.field), static_cast<void*>(&object));

    // With neither a record nor an object the constraints pointer itself is null.
    EXPECT_FALSE(paths->requests[2].constrained);
    EXPECT_EQ(paths->requests[2].method, 0x10u);

    // Cancelling the pending request (a new request generation does) drops an unused record.
    task->SetFinish(&record);
    task->CancelPathRequest();
    EXPECT_EQ(task->GetFinish(), nullptr);
}

TEST_F(PathTaskFixture, TheRepeatedRequestFacesTheFinalWaypointOnlyOnItsOwnMovement)
{
    struct Case
    {
        bool follows;
        bool owns;
        bool temporaryEnd;
        uint32_t kind;
    };
    // Kind 3 needs all three conditions: the NPC follows this very path, the movement carries this
    // task's id, and the last waypoint is permanent. Each later row breaks just one of them and
    // falls back to kind 2, the NPC's own facing.
    const Case cases[] = {
        {true, true, false, 3},
        {false, true, false, 2}, // the NPC walks another path
        {true, false, false, 2}, // another task ordered the movement
        {true, true, true, 2},   // a temporary final waypoint is not faced
    };
    actor->Face(Vector3(0.0f, 0.0f, -1.0f));
    // The final waypoint is at (20, 0, 0), so the way to it is (0, 0, 3), which becomes (0, 0, 1)
    // at unit length. The facing set above is the exact opposite, so the two answers cannot be
    // confused.
    actor->Place(Vector3(20.0f, 0.0f, -3.0f));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.follows << c.owns << c.temporaryEnd);
        paths->requests.clear();
        IPath* path = MakePath(c.temporaryEnd);
        task->SetPath(path);
        actor->Follow(c.follows ? path : nullptr);
        // Any id other than the task's own stands for a movement ordered by someone else.
        actor->Own(c.owns ? task->GetUid() : task->GetUid() + 1);
        task->Repath();
        ASSERT_EQ(Requests(), 1u);
        const PathConstraints& finish = paths->requests[0].constraints;
        EXPECT_EQ(paths->requests[0].method, uint32_t(IPathManager::F_USE_NAVIGATE_CONSTRAINTS));
        EXPECT_EQ(finish.asker, actor.get());
        EXPECT_EQ(finish.nearest.flags, c.kind);
        // The destination is the same in all rows; only the way the NPC should face at the end
        // differs.
        EXPECT_EQ(paths->requests[0].finish, Vector3(20.0f, 0.0f, 0.0f));
        if (c.kind == 3)
        {
            EXPECT_EQ(finish.nearest.Target, &points[1]);
            EXPECT_EQ(finish.nearest.direction, Vector3(0.0f, 0.0f, 1.0f)) << "a unit vector to the waypoint";
        }
        else
        {
            EXPECT_EQ(finish.nearest.Target, nullptr);
            EXPECT_EQ(finish.nearest.direction, Vector3(0.0f, 0.0f, -1.0f)) << "the NPC's facing";
        }
        // The actor's status lets go of the path before the task does, so the next row starts with
        // neither of them on the old one.
        actor->Follow(nullptr);
        task->OnPathComplete();
    }
    // The request goes to the path's finish point, and without one to its final waypoint (not to
    // the point the path aims at).
    IPath* path = MakePath();
    task->SetPath(path);
    // The finish point is held by address and the path stays in the registry after the test body,
    // so the old pointer must be put back before the local vector goes out of scope.
    const Vector3* own = path->m_vFinish;
    const Vector3 aim = path->m_vTarget;
    const Vector3 finish(25.0f, 0.0f, 5.0f);
    path->m_vFinish = &finish;
    // A decoy away from both expected answers: a request built from the aim would show (-7, 0,
    // -7).
    path->m_vTarget = Vector3(-7.0f, 0.0f, -7.0f);
    paths->requests.clear();
    task->Repath();
    path->m_vFinish = nullptr;
    task->Repath();
    path->m_vFinish = own;
    path->m_vTarget = aim;
    ASSERT_EQ(Requests(), 2u);
    EXPECT_EQ(paths->requests[0].finish, finish);
    EXPECT_EQ(paths->requests[1].finish, points[1].GetPosition());
    task->OnPathComplete();
}

TEST_F(PathTaskFixture, TheTaskHoldsOneReferenceUntilTheMovementEndsOrItPauses)
{
    IPath* path = MakePath();
    // The counts are compared with this starting value, so the test does not depend on how many
    // references the registry itself holds.
    const uint16_t registryOnly = path->GetRefCount();
    task->SetPath(path);
    EXPECT_EQ(path->GetRefCount(), registryOnly + 1);
    task->SetPath(path);
    EXPECT_EQ(path->GetRefCount(), registryOnly + 1) << "the same path again is still one reference";
    task->OnPathComplete();
    EXPECT_EQ(task->GetPath(), nullptr);
    EXPECT_EQ(path->GetRefCount(), registryOnly);

    IPathTask::FinishRecord record;
    task->SetPath(path);
    task->SetFinish(&record);
    // Pausing drops the path and the unused finish record together, and the checks after the
    // resume show that neither comes back.
    task->Pause();
    EXPECT_EQ(task->GetPath(), nullptr);
    EXPECT_EQ(task->GetFinish(), nullptr);
    EXPECT_EQ(path->GetRefCount(), registryOnly);
    task->Resume();
    task->OnMoveStuck();
    EXPECT_EQ(Requests(), 0u) << "a resumed task has no path until it asks for one";
    task->FindPath(Vector3(5.0f, 0.0f, 0.0f), 0, nullptr);
    ASSERT_EQ(Requests(), 1u);
    EXPECT_FALSE(paths->requests[0].constrained) << "the record went with the pause";

    // The null path is tried on a task that really holds one, so the count has a reference to
    // lose.
    task->SetPath(path);
    task->SetPath(nullptr);
    EXPECT_EQ(path->GetRefCount(), registryOnly) << "a null path releases the old one";
}

TEST_F(PathTaskFixture, TheRecordComesBackEqualAndAShortOneFails)
{
    IPath* path = MakePath();
    task->SetPath(path);
    // Three is the highest count that sends no request, and a value that a freshly made task would
    // not show by itself after loading.
    for (int i = 0; i < 3; ++i)
        task->OnMoveBlocked();
    SetAITime(100.0f);
    task->OnPathOutdated(); // starts the throttle
    // The throttle started at 100.0, so the record is written with 0.4 s on it; that elapsed time
    // is what the loaded timer must show.
    SetAITime(100.4f);
    IPathTask::FinishRecord record;
    record.direction = Vector3(0.0f, 0.0f, 1.0f);
    record.kind = 2;
    task->SetFinish(&record);

    test::MemorySave saved;
    ASSERT_TRUE(task->Save(&saved));
    // The seed is the saved record with one zero byte in front of it.
    std::vector<uint8_t> seed(1, 0);
    seed.insert(seed.end(), saved.bytes.begin(), saved.bytes.end());
    Vesk::test::WriteFuzzSeed("ai_task_records", "path_task_record", seed);

    // Loading is framed by this reset and the sync further down, and the timer is read only after
    // the sync.
    utility::Timer::ResetConnectedTimers();
    WalkTask loaded(actor.get(), declaration);
    test::MemoryLoad load(saved.bytes);
    ASSERT_TRUE(loaded.Load(&load));
    // A load that stopped early or read past its own fields would leave the position off the end
    // of the record.
    EXPECT_EQ(load.Position(), saved.bytes.size());
    utility::Timer::SyncConnectedTimers();
    EXPECT_EQ(loaded.GetPath(), path);
    EXPECT_EQ(loaded.GetPathFailures(), 3);
    ASSERT_TRUE(loaded.GetRepathTimer().IsActive());
    // Compared with a tolerance because 100.4 has no exact float value, and neighbouring floats
    // near 100 lie about 0.000008 apart.
    EXPECT_NEAR(loaded.GetRepathTimer().GetTime(), 0.4f, 1e-4f);
    ASSERT_NE(loaded.GetFinish(), nullptr);
    EXPECT_EQ(loaded.GetFinish()->direction, record.direction);
    EXPECT_EQ(loaded.GetFinish()->waypoint, nullptr);
    EXPECT_EQ(loaded.GetFinish()->kind, 2u);

    // Without a record the flag says so; loading over a task that held one drops it.
    WalkTask plain(actor.get(), declaration);
    test::MemorySave bare;
    ASSERT_TRUE(plain.Save(&bare));
    test::MemoryLoad bareLoad(bare.bytes);
    // The target still holds the path and the finish record from the first load, so this shows
    // that loading replaces old state instead of adding to it.
    ASSERT_TRUE(loaded.Load(&bareLoad));
    EXPECT_EQ(loaded.GetFinish(), nullptr);
    EXPECT_EQ(loaded.GetPath(), nullptr) << "the loaded null path released the one held";

    // Tries every length from 0 to one byte short of the full record, so each single field is cut
    // at each of its bytes, both when writing and when reading.
    for (size_t n = 0; n < saved.bytes.size(); ++n)
    {
        test::MemorySave full;
        full.failAfter = n;
        EXPECT_FALSE(task->Save(&full)) << "a stream full after " << n << " bytes";
        utility::Timer::ResetConnectedTimers();
        // A new task for each length, so nothing a failed load left behind reaches the next one;
        // its destruction at the end of the pass also covers a task that was only partly loaded.
        WalkTask cut(actor.get(), declaration);
        test::MemoryLoad shortLoad(std::vector<uint8_t>(saved.bytes.begin(), saved.bytes.begin() + std::ptrdiff_t(n)));
        EXPECT_FALSE(cut.Load(&shortLoad)) << n << " bytes";
    }
    utility::Timer::SyncConnectedTimers();
}

} // namespace
} // namespace Vesk::kavrel::ai
