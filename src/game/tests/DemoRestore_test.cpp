// The demo level's characters across a saved game: each one stands on a floor of the level, is
// filed in the world's tree or one of its rooms, and comes back from the saved game where it was,
// still standing there frames later, drawn as a figure with nothing floating about its head.
#include <gtest/gtest.h>

#include "DemoLevelFiles.h"
#include "DemoStart.h"

#include "AI/manager/AI_Anchor.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_Network.h"
#include "AI/npc/AI_WayPoint.h"
#include "Client/characters/BaseActor.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/VmfModelRef.h"
#include "game/DemoScale.h"
#include "support/LogLines.h"
#include "world/DemoMiniGameDoors.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

using namespace Vesk;
namespace fs = std::filesystem;

namespace
{

// Each character's place by name; a second of the same name (the player's two characters) is
// "PLYR#2", in the level's order, which the saved game keeps.
std::map<std::string, Vector3> CharacterPlaces(kavrel::Level& level)
{
    std::map<std::string, Vector3> places;
    for (ListStruct* l = level.m_Actors.BeginIt; l != nullptr; l = l->NextIt)
    {
        auto* actor = static_cast<kavrel::BaseActor*>(static_cast<kavrel::ObjectClass*>(l));
        std::string key = actor->GetName();
        for (int32_t n = 2; places.count(key) != 0; ++n)
            key = std::string(actor->GetName()) + "#" + std::to_string(n);
        places[key] = actor->GetModelNode().GetWorldPosition();
    }
    return places;
}

void RunFrames(MainProcess& process, float& time, int32_t frames)
{
    for (int32_t i = 0; i < frames; ++i, time += 0.04f)
        if (kavrel::Level* level = process.GetActiveLevel())
            level->Update(time, 0.04f);
}

// Every character is drawn as the characters' model: each of its meshes that is drawn is the
// skinned body or hangs from one of its bones; none stands apart above the head.
void ExpectFiguresWithNothingAboveTheHead(kavrel::Level& level)
{
    for (ListStruct* l = level.m_Actors.BeginIt; l != nullptr; l = l->NextIt)
    {
        auto* actor = static_cast<kavrel::BaseActor*>(static_cast<kavrel::ObjectClass*>(l));
        SCOPED_TRACE(actor->GetName());
        VmfModelContext& context = actor->GetModelNode().GetModel();
        const VmfModelRef* model = context.GetModel();
        ASSERT_NE(model, nullptr);
        EXPECT_STREQ(model->GetName(), "models\\character.vmf");
        const float feet = actor->GetModelNode().GetWorldPosition().y;
        for (int32_t i = 0; i < model->GetNumMeshes(); ++i)
        {
            const Mesh& mesh = *model->GetMesh(0, i);
            if ((context.GetEnabledMask() & (1u << i)) == 0 || mesh.GetNumVertices() == 0)
                continue;
            EXPECT_TRUE(mesh.IsSkinned() || mesh.m_ParentBoneID != int32_t(VESK_INVALID))
                << "mesh <" << mesh.GetName() << "> stands apart from the body, "
                << (context.GetWorldMatrix(i).m[3][1] - feet) / kDemoScale << " above the feet";
        }
    }
}

int32_t Count(const test::LogLines& log, const std::string& text)
{
    int32_t n = 0;
    for (const std::string& line : log.lines)
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

} // namespace

TEST(DemoRestore, EveryCharacterStandsOnItsFloorAndComesBackWhereItWasSaved)
{
    test::LogLines log;
    test::DemoApplication app;
    MainProcess* process = app.Process();
    {
        test::DemoLevelFiles files;
        ASSERT_TRUE(test::OnDemoLevel(*process));
        kavrel::Level* level = process->GetActiveLevel();
        ASSERT_NE(level, nullptr);
        const std::map<std::string, Vector3> placed = CharacterPlaces(*level);
        ASSERT_GE(placed.size(), 10u);
        float time = 1.0f;
        RunFrames(*process, time, 50);
        // Two seconds on, every character still stands where the level put him.
        const std::map<std::string, Vector3> saved = CharacterPlaces(*level);
        for (const auto& [name, at] : placed)
            EXPECT_NEAR(saved.at(name).y, at.y, 0.2f * kDemoScale) << name << " does not stand on a floor";
        EXPECT_EQ(Count(log, "Failed to place node <models\\character.vmf>"), 0)
            << "a character outside the world";
        ExpectFiguresWithNothingAboveTheHead(*level);

        ASSERT_EQ(process->SaveSlot(3), 0);
        ASSERT_EQ(process->LoadSlot(3), 0);
        level = process->GetActiveLevel();
        ASSERT_NE(level, nullptr);
        const std::map<std::string, Vector3> restored = CharacterPlaces(*level);
        EXPECT_EQ(restored.size(), saved.size());
        for (const auto& [name, at] : saved)
        {
            const auto back = restored.find(name);
            ASSERT_NE(back, restored.end()) << name;
            EXPECT_LT((back->second - at).GetLength(), 0.01f * kDemoScale) << name << " comes back elsewhere";
        }
        RunFrames(*process, time, 50);
        for (const auto& [name, at] : CharacterPlaces(*level))
            EXPECT_NEAR(at.y, saved.at(name).y, 0.2f * kDemoScale) << name << " falls after the load";
        ExpectFiguresWithNothingAboveTheHead(*level);
        EXPECT_EQ(Count(log, "Failed to place node <models\\character.vmf>"), 0);
        if (::testing::Test::HasFailure())
            for (const std::string& line : log.lines)
                if (line.find("WARNING") != std::string::npos)
                    std::printf("%s\n", line.c_str());
        process->Shut();
    }
}

// The AI walks its characters along the waypoints and blends them onto the anchors they use,
// height and all: both lie where the guards stand on the floors. Below it, a guard sinks into the
// floor's slab and, restored from a saved game there, falls through it.
TEST(DemoRestore, TheWaypointsAndAnchorsLieWhereTheGuardsStand)
{
    test::LogLines log;
    test::DemoApplication app;
    MainProcess* process = app.Process();
    {
        test::DemoLevelFiles files;
        ASSERT_TRUE(test::OnDemoLevel(*process));
        kavrel::Level* level = process->GetActiveLevel();
        ASSERT_NE(level, nullptr);
        ASSERT_NE(level->GetAI(), nullptr);
        float time = 1.0f;
        RunFrames(*process, time, 25);
        // The standing guard in the store and the patrol guard in the hall, settled on their floors.
        const std::map<std::string, Vector3> places = CharacterPlaces(*level);
        const float store = places.at("guard05").y, hall = places.at("guard04").y;
        // Outside the rooms' walls (x beyond 5) the yard's, on its ground.
        const auto expectStandingHeight = [&](const Vector3& p, const std::string& what)
        {
            const float floor = std::fabs(p.x) > 5.0f * kDemoScale ? worldfile::DemoYardGround(p.x, p.z)
                                : p.z > 0.0f                        ? store
                                                                    : hall;
            EXPECT_NEAR(p.y, floor, 0.1f * kDemoScale) << what;
        };

        const auto* networks = kavrel::ai::IManager::Of(level->GetAI())->GetComponent<kavrel::ai::NetworkManager>();
        ASSERT_NE(networks, nullptr);
        ASSERT_GT(networks->GetNumWayPoints(), 0u);
        const kavrel::ai::WayPoint* waypoints =
            const_cast<kavrel::ai::NetworkManager*>(networks)->GetWayPoints();
        for (uint32_t i = 0; i < networks->GetNumWayPoints(); ++i)
            expectStandingHeight(waypoints[i].GetPosition(), "waypoint " + std::to_string(i));
        const auto* anchors = kavrel::ai::IManager::Of(level->GetAI())->GetComponent<kavrel::ai::AnchorManager>();
        ASSERT_NE(anchors, nullptr);
        ASSERT_GT(anchors->GetNumAnchors(), 0);
        for (int32_t i = 0; i < anchors->GetNumAnchors(); ++i)
            expectStandingHeight(anchors->GetAnchor(i)->GetPosition(), "anchor " + std::to_string(i));
        process->Shut();
    }
}
