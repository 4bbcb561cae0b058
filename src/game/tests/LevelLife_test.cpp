// The demo level lives by its own data: loaded with nothing but the level's script and AI files
// driving it and no input, its guards go about their day as the game's clock runs (the patrol
// pair's round, the idle guards at their posts, guard09's wave and benches).
#include <gtest/gtest.h>

#include "DemoLevelFiles.h"
#include "DemoStart.h"

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/tasks/AI_Task.h"
#include "AI/tasks/AI_TaskClasses.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/routine/AI_TaskAnchor.h"
#include "Client/app/Level.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/MainPC.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Core/BufString.h"
#include "TerrainWorld/TWorldModel.h"
#include "World/ITraceCollision.h"
#include "World/IWorld.h"
#include "game/DemoScale.h"
#include "support/LogLines.h"
#include "world/DemoCrates.h"

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace Vesk;

namespace
{

constexpr float kStep = 0.04f;

kavrel::ai::Actor* FindActor(kavrel::Level& level, const char* id)
{
    auto* actors = level.GetAI() != nullptr ? kavrel::ai::IManager::Of(level.GetAI())->GetComponent<kavrel::ai::ActorManager>() : nullptr;
    return actors != nullptr ? actors->FindActorById(StringToFourCC(id)) : nullptr;
}

std::string TaskName(const kavrel::ai::Actor* actor)
{
    const kavrel::ai::ITask* task = actor != nullptr ? actor->GetCurrentTask() : nullptr;
    const kavrel::ai::TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
    return declaration != nullptr ? declaration->m_Name.Get() : "";
}

std::string StateName(kavrel::ai::Actor* actor)
{
    kavrel::ai::ITask* task = actor != nullptr ? actor->GetCurrentTask() : nullptr;
    const char* state = task != nullptr ? task->GetCurrentStateName() : nullptr;
    return state != nullptr ? state : "";
}

float FloorDistance(const Vector3& a, const Vector3& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

// The demo level loaded as a new game, then `seconds` of game time in fixed steps with no input;
// `look` sees the level after each step while the AI waits, and may end the run early.
void LiveLevel(float seconds, const std::function<bool(kavrel::Level&, float)>& look)
{
    test::DemoApplication app;
    MainProcess* process = app.Process();
    {
        test::DemoLevelFiles files;
        ASSERT_TRUE(test::OnDemoLevel(*process, true));
        kavrel::Level* level = process->GetActiveLevel();
        ASSERT_NE(level, nullptr);
        ASSERT_NE(level->GetAI(), nullptr);
        float time = 1.0f;
        for (float t = 0.0f; t < seconds; t += kStep)
        {
            time += kStep;
            level->Update(time, kStep);
            level->GetAI()->WaitFrame();
            if (look(*level, t))
                break;
        }
        level->GetAI()->WaitFrame();
        process->Shut();
    }
}

} // namespace

TEST(LevelLife, ThePatrolPairWalksTheRoundThroughTheHallsDoorFromTheLevelsData)
{
    // The level's script gives the pair their patrol: the commander walks the closed path
    // "patrol" to its far points and back through the hall's doorway, the follower at his side.
    test::LogLines log;
    std::vector<Vector3> points;
    std::set<size_t> reached;
    std::string leadTask, followerTask;
    float followerGap = 0.0f, startGap = -1.0f;
    bool crossedIntoStore = false, backInHall = false;
    LiveLevel(90.0f,
              [&](kavrel::Level& level, float)
              {
                  kavrel::ai::Actor* lead = FindActor(level, "GRD4");
                  kavrel::ai::Actor* follower = FindActor(level, "GRD7");
                  if (lead == nullptr || follower == nullptr)
                      return true;
                  if (points.empty())
                  {
                      auto* paths = kavrel::ai::IManager::Of(level.GetAI())->GetComponent<kavrel::ai::PathManager>();
                      const kavrel::ai::StaticPath* path = paths != nullptr ? paths->FindStaticPath("patrol") : nullptr;
                      if (path == nullptr)
                          return true;
                      const Vector3* p = paths->GetStaticPathPoints(*path);
                      points.assign(p, p + path->count);
                  }
                  if (TaskName(lead) == "TASK_GUARD_PATROL")
                      leadTask = TaskName(lead);
                  if (TaskName(follower) == "TASK_GUARD_PATROL")
                      followerTask = TaskName(follower);
                  const Vector3& at = lead->GetBaseActorState().Position;
                  for (size_t i = 0; i < points.size(); ++i)
                      if (FloorDistance(at, points[i]) < 0.8f * kDemoScale)
                          reached.insert(i);
                  // The hall lies at negative z, the store beyond the doorway at positive z.
                  crossedIntoStore = crossedIntoStore || at.z > 1.0f * kDemoScale;
                  backInHall = backInHall || (crossedIntoStore && at.z < -1.0f * kDemoScale);
                  const float gap = FloorDistance(at, follower->GetBaseActorState().Position);
                  if (startGap < 0.0f)
                      startGap = gap;
                  followerGap = std::max(followerGap, gap);
                  return reached.size() == points.size() && backInHall;
              });
    EXPECT_EQ(leadTask, "TASK_GUARD_PATROL");
    EXPECT_EQ(followerTask, "TASK_GUARD_PATROL");
    ASSERT_GE(points.size(), 3u);
    EXPECT_EQ(reached.size(), points.size()) << "points of the round reached";
    EXPECT_TRUE(crossedIntoStore) << "through the hall's doorway into the store";
    EXPECT_TRUE(backInHall) << "and back into the hall";
    // The follower keeps near his commander all the way round.
    EXPECT_LT(followerGap, 6.0f * kDemoScale) << "he started " << startGap << " away";
}

TEST(LevelLife, TheIdleGuardsChangeTheirIdleStatesAtTheirPostsAndGuard09WavesAndGoesToHisBenches)
{
    // The store's two guards idle with the guards' idle task from the level's start, going
    // through more than one of its states (the standing guard to the bench, the other where he
    // stands); guard09 waves, then runs his anchor task to the hall's benches.
    std::set<std::string> states[2];
    std::string tasks[2], roundTask;
    bool waved = false, roundGoesOn = false;
    const char* ids[2] = {"GRD5", "GRD6"};
    LiveLevel(40.0f,
              [&](kavrel::Level& level, float t)
              {
                  for (int i = 0; i < 2; ++i)
                  {
                      kavrel::ai::Actor* guard = FindActor(level, ids[i]);
                      if (guard == nullptr)
                          continue;
                      const std::string task = TaskName(guard);
                      if (task == "TASK_GUARD_IDLE")
                          tasks[i] = task;
                      if (task == "TASK_GUARD_IDLE" && !StateName(guard).empty())
                          states[i].insert(StateName(guard));
                  }
                  kavrel::ai::Actor* round = FindActor(level, "GRD9");
                  if (round != nullptr)
                  {
                      const std::string task = TaskName(round);
                      if (task == "TASK_GUARD_ANCHORS")
                          roundTask = task;
                      // His wave comes before his round.
                      waved = waved || (task == "TASK_GUARD_ANIMATION" && roundTask.empty());
                      const auto* anchors = dynamic_cast<const kavrel::ai::TaskAnchor*>(round->GetCurrentTask());
                      roundGoesOn = roundGoesOn || (anchors != nullptr && anchors->GetAnchorIndex() > 0);
                  }
                  return t > 20.0f && states[0].size() >= 2 && states[1].size() >= 2 && roundGoesOn;
              });
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(tasks[i], "TASK_GUARD_IDLE") << ids[i];
        EXPECT_GE(states[i].size(), 2u) << ids[i] << "'s idle states";
    }
    EXPECT_TRUE(waved) << "guard09 waved before his round";
    EXPECT_EQ(roundTask, "TASK_GUARD_ANCHORS");
    // The bench is the standing guard's: the guard beside him idles where he stands.
    EXPECT_EQ(states[1].count("STATE_USE_ANCHOR"), 0u);

    EXPECT_TRUE(roundGoesOn) << "guard09 went on to his second bench";
}

TEST(LevelLife, Guard08RunsHisJobAndTheCompanionKeepsNearThePlayerWhereverHeIsPut)
{
    // Guard08 goes through his script job's rounds and rests; the companion follows the player:
    // put across the hall, the player soon has him beside him again.
    std::set<std::string> jobStates;
    std::string companionTask;
    float putAt = -1.0f, gapWhenPut = 0.0f, gap = 0.0f;
    LiveLevel(40.0f,
              [&](kavrel::Level& level, float t)
              {
                  kavrel::ai::Actor* jobGuard = FindActor(level, "GRD8");
                  if (jobGuard != nullptr && TaskName(jobGuard) == "TASK_DEMO_JOB" && !StateName(jobGuard).empty())
                      jobStates.insert(StateName(jobGuard));
                  kavrel::ai::Actor* companion = FindActor(level, "CMP1");
                  kavrel::BaseCombatActor* player = level.GetPlayer();
                  if (companion == nullptr || player == nullptr)
                      return true;
                  if (TaskName(companion) == "TASK_FOLLOW_ACTOR")
                      companionTask = TaskName(companion);
                  const Vector3 at = player->GetModelNode().GetWorldPosition();
                  gap = FloorDistance(at, companion->GetBaseActorState().Position);
                  if (putAt < 0.0f && t > 3.0f)
                  {
                      const float yaw = 0.0f;
                      player->SetTransform(Vector3(-1.5f * kDemoScale, at.y, -6.0f * kDemoScale), &yaw);
                      putAt = t;
                      gapWhenPut = FloorDistance(player->GetModelNode().GetWorldPosition(),
                                                 companion->GetBaseActorState().Position);
                  }
                  return putAt > 0.0f && t > putAt + 12.0f && jobStates.size() >= 2;
              });
    EXPECT_TRUE(jobStates.count("STATE_ROUND") == 1 && jobStates.count("STATE_REST") == 1)
        << jobStates.size() << " job state(s)";
    EXPECT_EQ(companionTask, "TASK_FOLLOW_ACTOR");
    EXPECT_GT(gapWhenPut, 3.0f * kDemoScale);
    EXPECT_LT(gap, 2.5f * kDemoScale) << "the companion's distance from the player at the end";
}

TEST(LevelLife, EachBenchServesItsOwnGuardsAndNoneIsAskedForWhileAnotherSitsOnIt)
{
    // The store's bench is the standing guard's, the two of guard09's round are his: the idle task
    // of every other guard finds no bench of its group, so none of them sits where guard09 is on
    // his way to, and the standing guard still takes his, a few steps from his post (so he never
    // stands in the hall's doorway). Nobody asks for a bench another holds.
    // The level lives at least 80 s, and on until the standing guard has sat (at most 240 s): he
    // sits at about 40 s as a rule, but now and then misses his first try and sits on a later one
    // (at 105 and 144 s in runs made to see it), more often on a loaded machine.
    test::LogLines log;
    bool standingGuardSat = false, leftTheStore = false;
    std::set<std::string> sitters;
    const char* const idlers[] = {"GRD1", "GRD5", "GRD6", "GRDA", "GRDB", "GRDC", "CIV1", "SQD1", "SQD2", "SQD3"};
    LiveLevel(240.0f,
              [&](kavrel::Level& level, float t)
              {
                  for (const char* id : idlers)
                  {
                      kavrel::ai::Actor* guard = FindActor(level, id);
                      if (guard != nullptr && StateName(guard) == "STATE_USE_ANCHOR")
                          sitters.insert(id);
                  }
                  standingGuardSat = sitters.count("GRD5") == 1;
                  if (kavrel::ai::Actor* standing = FindActor(level, "GRD5"))
                      leftTheStore = leftTheStore || standing->GetBaseActorState().Position.z < 0.5f * kDemoScale;
                  return t >= 80.0f && standingGuardSat;
              });
    EXPECT_TRUE(standingGuardSat);
    EXPECT_FALSE(leftTheStore) << "his bench is in the store: he keeps out of the hall's doorway";
    EXPECT_EQ(sitters.size(), 1u) << "idlers on a bench";
    for (const std::string& line : log.lines)
        EXPECT_EQ(line.find("is held by another user"), std::string::npos) << line;
}

TEST(LevelLife, TheWeaponsOnTheHallsTableLieOnItsTop)
{
    // The pistol and the knife start at the table's top, 0.8 above the floor: the surface under
    // each is the table's, right beneath it (not a lower table top they hover over, nor the floor
    // under a table nothing rests on).
    std::vector<Vector3> at;
    std::vector<float> below;
    std::vector<uint32_t> under;
    LiveLevel(2.0f,
              [&](kavrel::Level& level, float t)
              {
                  if (t < 1.9f)
                      return false;
                  ITraceCollision* trace = level.GetWorld() != nullptr ? level.GetWorld()->GetTraceContext(0) : nullptr;
                  for (const char* id : {"PST1", "KNF1"})
                      for (ListStruct* it = level.m_WeaponItems.BeginIt; it != nullptr; it = it->NextIt)
                      {
                          auto* weapon = dynamic_cast<kavrel::BaseCombatWeapon*>(static_cast<kavrel::ObjectClass*>(it));
                          if (weapon == nullptr || weapon->m_UniqueID != StringToFourCC(id) || weapon->m_Node == nullptr)
                              continue;
                          const Vector3 p = weapon->m_Node->GetWorldPosition();
                          at.push_back(p);
                          TraceResult hit;
                          Vector3 normal(0.0f, 0.0f, 0.0f);
                          hit.Normal = &normal;
                          INode* const ignore[] = {weapon->m_Node, nullptr};
                          const Vector3 from = p + Vector3(0.0f, 0.1f, 0.0f) * kDemoScale;
                          const bool met = trace != nullptr &&
                                           trace->TraceRay(from, Vector3(0.0f, -1.0f, 0.0f), 2.0f * kDemoScale, -1, hit,
                                                           nullptr, ignore);
                          below.push_back(met ? p.y - hit.Position.y : -1.0f);
                          under.push_back(met && hit.HitObject != nullptr ? hit.HitObject->m_SaveID : 0u);
                      }
                  return true;
              });
    ASSERT_EQ(at.size(), 2u);
    for (size_t i = 0; i < at.size(); ++i)
    {
        SCOPED_TRACE(i == 0 ? "the pistol" : "the knife");
        EXPECT_NEAR(at[i].y, worldfile::kDemoWeaponTableTop, 0.1f * kDemoScale);
        EXPECT_EQ(under[i], worldfile::kDemoWeaponTableSaveId);
        EXPECT_GE(below[i], -0.02f * kDemoScale);
        EXPECT_LT(below[i], 0.1f * kDemoScale) << "the table's top right under it";
    }
}
