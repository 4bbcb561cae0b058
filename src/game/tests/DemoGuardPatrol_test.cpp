// The patrol guard's round on the demo level as the game runs it: the hall's shut sliding door on
// his way and the store's standing guard. Where a case needs his character drawn, the level is
// drawn after each update, as the game draws it, and the world marks what its camera sees.
#include <gtest/gtest.h>

#include "DemoBystanders.h"
#include "DemoLevelFiles.h"
#include "DemoStart.h"

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Manager.h"
#include "Client/characters/BaseActor.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/characters/BaseDoor.h"
#include "Client/app/ClientSystem.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "RenderSystem/RenderServer.h"
#include "UI/ConVar.h"
#include "Visibility/Camera.h"
#include "World/IWorld.h"
#include "databuilder/AITaskDemo.h"
#include "game/tests/showcase/DemoActors.h"
#include "game/tests/showcase/DemoGuardPatrol.h"
#include "game/tests/showcase/DemoIdleGuards.h"
#include "game/DemoScale.h"
#include "support/LogLines.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

using namespace Vesk;
namespace fs = std::filesystem;

namespace
{

bool Has(const test::LogLines& log, const std::string& text)
{
    for (const std::string& line : log.lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// The first log line holding the text, or "".
std::string First(const test::LogLines& log, const std::string& text)
{
    for (const std::string& line : log.lines)
        if (line.find(text) != std::string::npos)
            return line;
    return {};
}

// Sends the store's standing guard to a post on the patrol's line, a step inside the store's
// doorway where the doorway's free room lets him step aside, facing the hall (once his actor is
// there: the idle step has given him his idle, which the post takes over).
bool KeepPost(kavrel::Level& level)
{
    kavrel::ai::IManager* manager = kavrel::ai::IManager::Of(level.GetAI());
    auto* character = dynamic_cast<kavrel::BaseCombatActor*>(level.FindActorById(kavrel::kDemoStandingGuardId));
    if (manager == nullptr || character == nullptr)
        return false;
    manager->WaitFrame();
    kavrel::ai::Actor* standing = manager->FindActor(character);
    if (standing == nullptr || !kavrel::RunsTask(standing, demo::kDemoGuardIdleTask))
        return false;
    const Vector3 at = character->GetModelNode().GetWorldPosition();
    const float yaw = 0.0f;
    character->SetTransform(Vector3(0.85f * kDemoScale, at.y, 2.4f * kDemoScale), &yaw);
    if (standing->RunTask(demo::kDemoGuardPostTask, nullptr) == nullptr)
        return false;
    LogPrintf("AI: actor <%s> keeps his post with <%s>", standing->GetLogName(), demo::kDemoGuardPostTask);
    return true;
}

// The patrol and the idle guards' steps on the demo level, frame by frame until `done` holds or
// the frames run out, drawn or not after each update. `check` looks at the level before it goes.
enum class Drawing
{
    None,    // the level is updated only
    Rendered // the level is updated and drawn, as the game does
};

// With `atPost`, the store's standing guard keeps a post of his own on the patrol's line instead
// of idling and talking with the guard beside him.
void RunPatrol(Drawing drawing, int32_t frames, const std::function<bool(const test::LogLines&)>& done,
               const std::function<void(kavrel::Level&)>& check, test::LogLines& log, bool atPost = false)
{
    test::DemoApplication app;
    MainProcess* process = app.Process();
    {
        test::DemoLevelFiles files;
        ASSERT_TRUE(test::OnDemoLevel(*process));
        kavrel::Level* level = process->GetActiveLevel();
        ASSERT_NE(level, nullptr);
        RenderServer* server = process->GetRenderer();
        ASSERT_NE(server, nullptr);
        // Nobody but the patrol pair and the two guards at the store's door moves: an idle walk
        // could end beside the door, where the standing guard would step aside.
        test::HoldBystanders(*level, {kavrel::kDemoPatrolGuardId, kavrel::kDemoPatrolFollowerId,
                                      kavrel::kDemoStandingGuardId, kavrel::kDemoIdleGuardId});
        // The corner guard stands within the reach of the standing guard's search for a place to
        // step aside to, and weighs in it; the scene is the two guards' meeting alone, so his
        // character stands without an AI actor.
        if (auto* corner = dynamic_cast<kavrel::BaseCombatActor*>(level->FindActorById(StringToFourCC("GRDK"))))
        {
            level->GetAI()->WaitFrame();
            kavrel::ai::IManager::Of(level->GetAI())->RemoveActor(corner);
        }
        kavrel::DemoGuardPatrol patrol;
        kavrel::DemoIdleGuards idle;
        float time = 1.0f;
        bool posted = false;
        for (int32_t frame = 0; frame < frames && !done(log); ++frame)
        {
            patrol.Frame(level, nullptr, 0.04f, drawing == Drawing::Rendered);
            idle.Frame(level, nullptr);
            if (atPost && !posted)
                posted = KeepPost(*level);
            time += 0.04f;
            level->Update(time, 0.04f);
            if (drawing == Drawing::Rendered)
            {
                server->BeginFrame();
                level->Render(time, 0.04f);
                server->EndFrame();
            }
        }
        level->GetAI()->WaitFrame();
        check(*level);
        patrol.Release();
        idle.Release();
        if (::testing::Test::HasFailure())
            for (const std::string& line : log.lines)
                if (line.find("AI: the patrol") != std::string::npos ||
                    line.find("WARNING") != std::string::npos)
                    std::printf("%s\n", line.c_str());
        process->Shut();
    }
}

} // namespace

TEST(DemoGuardPatrol, UndrawnHeFindsTheHallsShutDoorAheadOpensItAndPassesTheStandingGuard)
{
    // Nothing draws him: he still finds the shut door on his first walk through the doorway and
    // commands it open; NPCs in his way are looked for only while he is drawn, so he passes the
    // standing guard without asking him aside, and the log says so.
    test::LogLines log;
    bool doorShut = true;
    RunPatrol(
        Drawing::None, 1200,
        [](const test::LogLines& l) { return Has(l, "AI: the patrol guard passes the standing guard"); },
        [&](kavrel::Level& level)
        {
            const kavrel::BaseDoor* door = level.FindDoorById(StringToFourCC("DRH1"));
            ASSERT_NE(door, nullptr);
            doorShut = door->IsClosed();
        },
        log);
    EXPECT_TRUE(Has(log, "AI: the patrol guard finds the door <DRH1> closed ahead at"));
    EXPECT_TRUE(Has(log, "and commands it open"));
    const std::string walk = First(log, "AI: the patrol guard walks through the doorway of <DRH1>");
    ASSERT_FALSE(walk.empty());
    EXPECT_EQ(walk.find("while it is closed"), std::string::npos) << walk;
    EXPECT_NE(walk.find("drawn in 0 of"), std::string::npos) << walk;
    EXPECT_NE(walk.find("the door was reported ahead"), std::string::npos) << walk;
    EXPECT_FALSE(doorShut);
    const std::string pass = First(log, "AI: the patrol guard passes the standing guard");
    ASSERT_FALSE(pass.empty());
    EXPECT_NE(pass.find("not in his way; drawn in 0 of"), std::string::npos) << pass;
    EXPECT_FALSE(Has(log, "and asks him to step aside"));
}

TEST(DemoGuardPatrol, WatchedByTheLevelsCameraHeFindsTheStandingGuardInHisWayWhoStepsAside)
{
    // The level is drawn as the game draws it: the player's view looks elsewhere, so the level's
    // camera watches the meeting (after the opening cut-scene has given the view back). The
    // standing guard keeps a post on the patrol's line a step inside the store, with nothing to
    // hold him there; drawn, the patrol guard's probe finds him in his way as he comes through the
    // hall's doorway and asks him aside, he finds room beside the door and steps aside, and the
    // patrol guard walks on past him. The run ends with the meeting (however it ends), with frames
    // to spare.
    test::LogLines log;
    RunPatrol(
        Drawing::Rendered, 1500,
        [](const test::LogLines& l)
        {
            return l.Contains("AI: the patrol guard walks on past the standing guard") ||
                   l.Contains("AI: the patrol guard steps round the standing guard") ||
                   l.Contains("AI: the patrol guard passes the standing guard");
        },
        [](kavrel::Level&) {}, log, true);
    EXPECT_TRUE(Has(log, "AI: the level's camera watches the patrol guard come up to the standing guard"));
    EXPECT_FALSE(Has(log, "AI: the level's camera could not watch"));
    EXPECT_TRUE(Has(log, "AI: the patrol guard finds the standing guard in his way at"));
    EXPECT_TRUE(Has(log, "and asks him to step aside"));
    EXPECT_TRUE(Has(log, "AI: the standing guard steps aside for the patrol guard at"));
    const std::string past =
        First(log, "AI: the patrol guard walks on past the standing guard, who stepped aside");
    ASSERT_FALSE(past.empty());
    EXPECT_EQ(past.find("drawn in 0 of"), std::string::npos) << past;
    EXPECT_TRUE(Has(log, "and commands it open"));
    EXPECT_FALSE(Has(log, "while it is closed"));
}

TEST(DemoGuardPatrol, TheWorldMarksHimDrawnOnlyWhereTheCameraSeesHimBeforeAndAfterALoad)
{
    // What the movement step reads as drawn is the world's mark on his character: set when a
    // camera in his room looks at him, not when it looks away or stands beyond the hall's shut
    // door (where a camera behind him at the door's plane had stood); and so in the level a saved
    // game brings back, whose characters are made again from their records.
    test::DemoApplication app;
    MainProcess* process = app.Process();
    {
        test::DemoLevelFiles files;
        ASSERT_TRUE(test::OnDemoLevel(*process));
        RenderServer* server = process->GetRenderer();
        ASSERT_NE(server, nullptr);
        kavrel::cl_camplayer.SetBool(false); // the level draws from its free camera
        float time = 1.0f;
        for (const char* when : {"before", "after"})
        {
            SCOPED_TRACE(std::string(when) + " the load");
            kavrel::Level* level = process->GetActiveLevel();
            ASSERT_NE(level, nullptr);
            auto* guard = dynamic_cast<kavrel::BaseActor*>(level->FindActorById(kavrel::kDemoPatrolGuardId));
            ASSERT_NE(guard, nullptr);
            const kavrel::BaseDoor* door = level->FindDoorById(StringToFourCC("DRH1"));
            ASSERT_NE(door, nullptr);
            ASSERT_TRUE(door->IsClosed());
            const Vector3 at = guard->GetModelNode().GetWorldPosition();
            const Vector3 head = at + Vector3(0.0f, 1.5f, 0.0f) * kDemoScale;
            struct Case
            {
                const char* what;
                Vector3 eye;
                Vector3 target;
                bool marked;
            };
            const Case cases[] = {
                {"in the hall, behind him", head + Vector3(0.0f, 0.5f, -1.5f) * kDemoScale, head, true},
                {"in the hall, looking away", head + Vector3(0.0f, 0.5f, -1.5f) * kDemoScale,
                 head + Vector3(0.0f, 0.5f, -3.0f) * kDemoScale, false},
                {"in the store, beyond the shut door", Vector3(at.x, head.y, 1.5f * kDemoScale), head, false},
            };
            for (const Case& c : cases)
            {
                Camera& camera = *level->m_FreeCamera.GetCamera();
                camera.SetPosition(c.eye);
                // A target the camera already has leaves its direction as it was: it is aimed
                // through a point on the way first.
                camera.SetTarget((c.eye + c.target) * 0.5f);
                camera.SetTarget(c.target);
                // The cull runs a frame behind the drawing: the second frame draws this view.
                for (int frame = 0; frame < 3; ++frame)
                {
                    server->BeginFrame();
                    level->Render(time, 0.04f);
                    server->EndFrame();
                    time += 0.04f;
                }
                EXPECT_EQ(guard->IsWorldMarked(), c.marked) << c.what;
            }
            if (std::string(when) == "before")
            {
                ASSERT_EQ(process->SaveSlot(3), 0);
                ASSERT_EQ(process->LoadSlot(3), 0);
            }
        }
        kavrel::cl_camplayer.SetBool(true);
        process->Shut();
    }
}
