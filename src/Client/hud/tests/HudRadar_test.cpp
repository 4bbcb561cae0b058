// The objective pop-up and the task marker, the instinct radar, the compass strip and the sense
// marks, on the real UI server and the headless device, with a level of characters whose AI side
// is a small double.
#include "Client/app/AI_IActor.h"
#include "Client/tests/AIActorDouble.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/player/ActorControl.h"
#include "Client/app/BaseTrigger.h"
#include "Client/hud/HudPanels.h"
#include "Client/hud/HudRadarShared.h"
#include "Client/app/GameConfig.h"
#include "Client/app/LevelMap.h"
#include "Client/tests/HudTestSupport.h"
#include "Core/Rand.h"
#include "Platform/gpu/tests/ReferenceImage.h"
#include "RenderSystem/Texture.h"
#include "Visibility/Camera.h"
#include "World/ITraceCollision.h"
#include "World/VmfNode.h"
#include "support/FuzzSeeds.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace Vesk;
using namespace HudTest;
using kavrel::BaseActor;
using kavrel::BaseCombatActor;
using kavrel::LevelMap;
using namespace Vesk::hud;

constexpr uint32_t Tag(const char (&t)[5])
{
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
           uint32_t(uint8_t(t[3]));
}

// A guard's AI side: awareness and alert level toward the player, a view direction and angle.
using AIDouble = ::Vesk::test::AIActorDouble;

// The world's trace queries: the characters' nodes it was given, inside the asked box.
class RadarTrace : public ITraceCollision
{
public:
    int32_t CollectObjects(const Box3& box, void** out, int32_t capacity, int32_t mask, const void* exclude,
                           int32_t, const TraceFilter*) override
    {
        ++queries;
        int32_t n = 0;
        for (INode* node : nodes)
        {
            const Vector3 p = node->GetWorldPosition();
            if (node == exclude || (mask & 4) == 0 || n >= capacity || p.x < box.min.x || p.x > box.max.x ||
                p.z < box.min.z || p.z > box.max.z || p.y < box.min.y || p.y > box.max.y)
                continue;
            out[n++] = node;
        }
        return n;
    }
    bool TraceRayFiltered(const Vector3& start, const Vector3& direction, float length, int32_t mask, int32_t,
                          const void**, Vector3* hitPoint, TraceSurfaceFilter, const TraceFilter*) override
    {
        lastMask = mask;
        if (start.y - ground > length || direction.y >= 0.0f)
            return false;
        if (hitPoint != nullptr)
            *hitPoint = Vector3(start.x, ground, start.z);
        return true;
    }
    std::vector<INode*> nodes;
    int32_t queries = 0;
    int32_t lastMask = 0;
    float ground = -100.0f;
};

class RadarWorld : public HudWorld
{
public:
    ITraceCollision* GetTraceContext(uint32_t) override { return &trace; }
    RadarTrace trace;
};

class HudRadar : public HudFixture
{
protected:
    void SetUp() override
    {
        HudFixture::SetUp();
        ASSERT_TRUE(StartHud());
        WriteStandardConfig();
        WriteSprites();
        LoadHudStrings(int32_t(hud::HUD_NUM_STRINGS));
        ASSERT_TRUE(hud::Initialize("ui\\ui.veskvs"));
        Level().m_World = &m_World;
        m_World.SetFrameCounter(5);
        Place(m_Player, Vector3(0.0f, 0.0f, 0.0f));
        m_Player.m_UniqueID = Tag("PLR1");
        m_Player.SetFlag(BaseActor::F_PLAYER, true);
        Level().m_PlayerControls.As<kavrel::ActorControl>(0).m_ControlActor = &m_Player;
        Level().m_Actors.AddTail(&m_Player);
        m_Camera.GetCamera()->SetPosition(Vector3(0.0f, 10.0f, -60.0f));
        m_Camera.GetCamera()->SetProjection(1.2f, 1280.0f / 720.0f, 1.0f, 1000.0f);
        Level().m_ActiveCamera = &m_Camera;
    }
    void TearDown() override
    {
        for (ListStruct* l = Level().m_Actors.BeginIt; l != nullptr;)
        {
            ListStruct* next = l->NextIt;
            Level().m_Actors.Remove(l);
            l->NextIt = l->PrevIt = nullptr;
            l = next;
        }
        Level().m_PlayerControls.As<kavrel::ActorControl>(0).m_ControlActor = nullptr;
        Level().m_ActiveCamera = nullptr;
        if (Level().m_Map != nullptr)
        {
            Level().m_Map->Release();
            Level().m_Map = nullptr;
        }
        Level().m_Triggers = nullptr;
        Level().m_NumTriggers = 0;
        hud::Shut();
        Level().m_World = &m_State->world;
        HudFixture::TearDown();
    }
    kavrel::Level& Level() { return m_State->level; }
    void Place(BaseActor& actor, const Vector3& p)
    {
        VmfNode& node = actor.GetModelNode();
        actor.m_Node = &node;
        node.m_World = &m_World;
        node.m_LocalMatrix.SetTranslationPart(p);
        node.SetDrawFrame(m_World.GetFrameCounter());
    }
    // A guard at p with an AI double, listed on the level and found by the trace.
    BaseCombatActor& Guard(const Vector3& p, AIDouble* ai, uint32_t id)
    {
        m_Guards.emplace_back(std::make_unique<BaseCombatActor>());
        BaseCombatActor& g = *m_Guards.back();
        Place(g, p);
        g.m_AIActor = ai;
        g.m_UniqueID = id;
        Level().m_Actors.AddTail(&g);
        m_World.trace.nodes.push_back(g.m_Node);
        return g;
    }
    // A level map with the marks (task id, flags) and no floors.
    LevelMap& Map(const std::vector<std::pair<uint32_t, uint32_t>>& marks)
    {
        auto* map = new LevelMap(&Level());
        map->m_Marks = new LevelMap::Mark[marks.size() + 1];
        map->m_NumMarks = int32_t(marks.size());
        for (size_t i = 0; i < marks.size(); ++i)
        {
            map->m_Marks[i].Id = marks[i].first;
            map->m_Marks[i].Flags = marks[i].second;
            map->m_Marks[i].Position = Vector3(float(i) * 10.0f, 0.0f, 40.0f);
        }
        Level().m_Map = map;
        return *map;
    }
    void Frame(float dt)
    {
        m_Server->BeginFrame();
        m_UI->BeginScene();
        hud::Process(dt, dt);
        m_UI->EndScene(false);
        m_Server->EndFrame();
    }

    RadarWorld m_World;
    BaseCombatActor m_Player;
    kavrel::CameraObject m_Camera;
    std::vector<std::unique_ptr<BaseCombatActor>> m_Guards;
};

// ---- The objective pop-up ----

TEST_F(HudRadar, ThreeNewTasksInOneFrameShowOnePopupAndAFollowingCompletionReplacesIt)
{
    // Stand-ins for the filter textures (only handed to the world).
    hud::s_FilterObjective = reinterpret_cast<Texture*>(uintptr_t(0x1000));
    hud::s_FilterFailed = reinterpret_cast<Texture*>(uintptr_t(0x2000));
    for (const char* name : {"Find the key", "Open the gate", "Leave"})
        ASSERT_GE(Level().AddMissionTask(name, Tag("TSK0") + uint32_t(Level().m_NumMissionTasks), "", 4), 0);
    EXPECT_EQ(hud::s_ObjectivePopupState, 1);
    EXPECT_EQ(hud::s_ObjectivePopupCount, 3);
    EXPECT_STREQ(hud::s_ObjectivePopupTitle, hud::GetHudString(14)) << "more than one line";
    EXPECT_STREQ(hud::GetObjectivePopupLines()[2], "Leave");
    EXPECT_FLOAT_EQ(hud::s_ObjectivePopupTime, 7.0f);
    EXPECT_FLOAT_EQ(hud::s_ObjectiveFilterTime, 2.0f) << "the filter of the first call only";
    // The flash of the first call runs on; lines of the same kind do not restart it.
    hud::UpdateFade(0.1f, 0.0f);
    hud::ShowObjectivePopup(1, 0, nullptr);
    EXPECT_FLOAT_EQ(hud::s_Fade.elapsed, 0.1f);
    EXPECT_EQ(hud::s_ObjectivePopupCount, 4);

    // Kind 2 replaces kind 1: a new time, flash and filter, and its own title.
    hud::s_ObjectivePopupTime = 3.0f;
    Level().CompleteMissionTask(1, true);
    EXPECT_EQ(hud::s_ObjectivePopupState, 2);
    EXPECT_EQ(hud::s_ObjectivePopupCount, 1);
    EXPECT_STREQ(hud::GetObjectivePopupLines()[0], "Open the gate");
    EXPECT_STREQ(hud::s_ObjectivePopupTitle, hud::GetHudString(15));
    EXPECT_FLOAT_EQ(hud::s_ObjectivePopupTime, 7.0f);
    EXPECT_FLOAT_EQ(hud::s_Fade.elapsed, 0.0f);
    EXPECT_EQ(hud::s_Fade.colour, 0xc8ffffffu);
    EXPECT_TRUE(hud::s_ObjectiveFilterActive);
    EXPECT_FLOAT_EQ(hud::s_ObjectiveFilterStrength, -1.0f);

    // A failed task, the mission's end and its failure with a reason.
    Level().FailMission(0, nullptr);
    EXPECT_EQ(hud::s_ObjectivePopupState, 3);
    EXPECT_STREQ(hud::s_ObjectivePopupTitle, "OBJECTIVE FAILED:");
    EXPECT_FLOAT_EQ(hud::s_ObjectiveFilterTime, 7.0f);
    hud::ShowObjectivePopup(4, -1, nullptr);
    EXPECT_EQ(hud::s_ObjectivePopupCount, 0);
    EXPECT_FLOAT_EQ(hud::s_ObjectivePopupTime, 40.0f);
    EXPECT_FLOAT_EQ(hud::s_ObjectiveFilterStrength, 0.8f);
    Frame(0.1f);
    EXPECT_EQ(hud::s_ObjectivePopupState, 4) << "the mission panel holds without lines";
    hud::ShowObjectivePopup(4, -1, nullptr);
    EXPECT_LT(hud::s_ObjectivePopupTime, 40.0f) << "a second mission end does not restart the panel";
    hud::ShowObjectivePopup(5, -1, "You were seen");
    EXPECT_EQ(m_World.textures.back(), hud::s_FilterFailed);
    EXPECT_FLOAT_EQ(hud::s_ObjectivePopupTime, 20.0f);
    EXPECT_STREQ(hud::s_ObjectivePopupTitle, hud::GetHudString(16));
    hud::ClearAll();
    EXPECT_EQ(hud::s_ObjectivePopupState, 0);
    hud::s_FilterObjective = hud::s_FilterFailed = nullptr;
}

TEST_F(HudRadar, ThePopupRefusesWhatItCannotHold)
{
    // Indices outside the tasks, kinds outside 1..5, an empty new title: nothing happens.
    Level().AddMissionTask("", Tag("EMPT"), "", 0);
    for (const auto& c : std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {1, 5}, {2, -1}, {0, 0}, {6, 0}, {3, 12}})
    {
        hud::ShowObjectivePopup(c.first, c.second, "text");
        EXPECT_EQ(hud::s_ObjectivePopupState, 0) << c.first << " " << c.second;
    }
    // Twelve lines at most; a kind-1 call is refused while twelve are held, whatever the kind.
    Level().m_NumMissionTasks = 0;
    const std::string title(20, 'x');
    for (int32_t i = 0; i < kavrel::Level::MAX_MISSION_TASKS; ++i)
        Level().AddMissionTask(title.c_str(), Tag("T000") + uint32_t(i), "", 0);
    for (int32_t i = 0; i < 14; ++i)
        hud::ShowObjectivePopup(1, i % 12, nullptr);
    EXPECT_EQ(hud::s_ObjectivePopupCount, 12);
    EXPECT_EQ(hud::s_ObjectivePopupTextLength, 12 * 21);
    // The buffer's end: a line that would reach byte 384 is refused.
    const std::string longTitle(31, 'y');
    Level().m_MissionTasks[0].name = longTitle.c_str();
    hud::ClearAll();
    int32_t accepted = 0;
    for (int32_t i = 0; i < 12; ++i)
    {
        hud::ShowObjectivePopup(2, 0, nullptr);
        accepted = hud::s_ObjectivePopupCount;
    }
    EXPECT_EQ(accepted, 11) << "11 x 32 = 352 bytes; a 12th would make 384";
    // A reason text longer than the buffer keeps its first 383 characters.
    const std::string reason(500, 'r');
    hud::ShowObjectivePopup(5, -1, reason.c_str());
    EXPECT_EQ(std::strlen(hud::GetObjectivePopupLines()[0]), 383u);
    EXPECT_EQ(hud::s_ObjectivePopupTextLength, 383);
    hud::ShowObjectivePopup(5, -1, nullptr);
    EXPECT_EQ(hud::s_ObjectivePopupTextLength, 383) << "kind 5 without a text is ignored";
    // Seeds for the pop-up's fuzz target: one op per three bytes (kind, index, title length).
    test::WriteFuzzSeed("hud_popup_lines", "three_new", std::string("\x01\x00\x05\x01\x01\x07\x01\x02\x03", 9));
    test::WriteFuzzSeed("hud_popup_lines", "kinds", std::string("\x02\x00\x20\x03\x01\x10\x04\x00\x00\x05\x00\xff", 12));
}

// ---- The task marker ----

TEST_F(HudRadar, SelectNextTaskMarkerStepsThroughTheTrackableOpenTasks)
{
    for (const char* name : {"First", "Second", "Third", "Done"})
        Level().AddMissionTask(name, Tag("TSK0") + uint32_t(Level().m_NumMissionTasks), "", 0);
    Level().m_MissionTasks[3].flags |= kavrel::Level::MissionTask::FLAG_COMPLETED;
    constexpr uint32_t kTracked = 0x1 | 0x2 | 0x20;
    // Task 1's mark is not on the compass; task 3 is done.
    Map({{Tag("TSK0"), kTracked}, {Tag("TSK1"), 0x1 | 0x2}, {Tag("TSK2"), kTracked}, {Tag("TSK3"), kTracked}});
    std::vector<int32_t> tracked;
    for (int32_t i = 0; i < 4; ++i)
    {
        hud::SelectNextTaskMarker();
        tracked.push_back(hud::s_TaskMarkerIndex);
        hud::s_TaskMarkerAlpha = 1.0f; // the card shows
    }
    EXPECT_EQ(tracked, (std::vector<int32_t>{0, 2, -1, 0}));
    EXPECT_TRUE(hud::s_TaskMarkerForced);
    EXPECT_FLOAT_EQ(hud::s_TaskMarkerShowTime, 2.0f);
    EXPECT_EQ(hud::map::SelectedTask, int32_t(Tag("TSK0")));
    EXPECT_FLOAT_EQ(hud::GetTaskMarkerPop(), 1.0f) << "the step from 0 to 2 popped the card";
    hud::DrawTrackedObjective(1.0f, false);
    EXPECT_FLOAT_EQ(hud::GetTaskMarkerPop(), 0.0f) << "the card's draw lets the pop fall";
    // While the card is hidden the tracked task stays; a change of task pops the card.
    hud::s_TaskMarkerAlpha = 0.0f;
    hud::SelectNextTaskMarker();
    EXPECT_EQ(hud::s_TaskMarkerIndex, 0);
    EXPECT_FLOAT_EQ(hud::GetTaskMarkerPop(), 0.0f);
    hud::s_TaskMarkerAlpha = 1.0f;
    hud::SelectNextTaskMarker();
    EXPECT_FLOAT_EQ(hud::GetTaskMarkerPop(), 1.0f);
    hud::SetTaskMarkerForced(false);
    EXPECT_FALSE(hud::s_TaskMarkerForced);
    EXPECT_FLOAT_EQ(hud::s_TaskMarkerShowTime, 2.0f);
    m_State->withLevel = false;
    hud::SelectNextTaskMarker();
    EXPECT_EQ(hud::s_TaskMarkerIndex, -1);
}

TEST_F(HudRadar, TheTrackedCardNeedsATitleOf240AtMostAndFillsOnlyTheHintsTextPlaces)
{
    // The card draws for a title of 240 characters, not for 241.
    const std::string title(240, 't');
    Level().AddMissionTask(title.c_str(), Tag("TSK0"), "", 0);
    hud::s_TaskMarkerIndex = 0;
    hud::s_TaskMarkerAlpha = 1.0f;
    const auto triangles = [this]
    {
        int32_t drawn = 0;
        m_Server->BeginFrame();
        m_UI->BeginScene();
        const int32_t before = m_UI->m_NumBatchTris;
        hud::DrawTrackedObjective(0.0f, false);
        drawn = m_UI->m_NumBatchTris - before;
        m_UI->EndScene(false);
        m_Server->EndFrame();
        return drawn;
    };
    EXPECT_GT(triangles(), 0);
    Level().m_MissionTasks[0].name = (title + "u").c_str();
    EXPECT_EQ(triangles(), 0);
    hud::DrawTrackedObjective(0.0f, true);
    EXPECT_EQ(hud::s_TaskMarkerIndex, -1) << "hidden: nothing is tracked";
    // HUD string 64 from data: its %s places get the pad's buttons, anything else stays text, and
    // the result is cut to the buffer.
    const char* saved = m_UI->m_HudStrings[64];
    m_UI->m_HudStrings[64] = "%s: next, %s: close %d %n %s";
    m_State->pad = true;
    char hint[64];
    hud::FormatTrackedHint(hint, int32_t(sizeof(hint)));
    EXPECT_STREQ(hint, "LB: next, Back: close %d %n ");
    char small[8];
    hud::FormatTrackedHint(small, int32_t(sizeof(small)));
    EXPECT_STREQ(small, "LB: nex");
    // With the keyboard each place names its own key: the objectives key's name does not take
    // the tasks key's place as well.
    m_State->pad = false;
    m_UI->m_HudStrings[64] = "%s / %s";
    {
        kavrel::Config config;
        config.InitKeys();
        hud::FormatTrackedHint(hint, int32_t(sizeof(hint)));
        EXPECT_STREQ(hint, "F1 / O");
    }
    m_UI->m_HudStrings[64] = saved;
    // The level start clears the marker.
    hud::SelectNextTaskMarker();
    hud::ClearAll();
    EXPECT_EQ(hud::s_TaskMarkerIndex, -1);
    EXPECT_FALSE(hud::s_TaskMarkerForced);
    EXPECT_EQ(hud::s_TaskMarkerStateId, -1);
    EXPECT_FLOAT_EQ(hud::s_TaskMarkerShowTime, 0.0f);
}

TEST_F(HudRadar, TheMarksPlayerBitComesFromTheCharactersCode)
{
    const struct
    {
        uint32_t code;
        int32_t control;
        uint32_t bit;
    } cases[] = {{Tag("STRG"), 0, 1}, {Tag("KOVL"), 0, 2}, {Tag("OLGA"), 0, 4}, {Tag("PLR1"), 0, 8}, {Tag("PLR2"), 1, 16}};
    for (const auto& c : cases)
    {
        m_Player.m_UniqueID = c.code;
        Level().m_CurrentControl = c.control;
        Level().m_PlayerControls.As<kavrel::ActorControl>(c.control).m_ControlActor = &m_Player;
        EXPECT_EQ(hud::GetControlledPlayerBit(&Level()), c.bit) << c.code;
        Level().m_PlayerControls.As<kavrel::ActorControl>(c.control).m_ControlActor =
            c.control == 0 ? &m_Player : nullptr;
    }
    Level().m_CurrentControl = 0;
    EXPECT_TRUE(hud::PlayerMaskAllows(0, 8));
    EXPECT_TRUE(hud::PlayerMaskAllows(0x9, 8));
    EXPECT_FALSE(hud::PlayerMaskAllows(0x6, 8)) << "a mark of other characters";
}

// ---- Colours and fades ----

TEST_F(HudRadar, RadarAndSenseColoursFollowTheGuardsAwareness)
{
    AIDouble ai;
    BaseCombatActor& guard = Guard(Vector3(0.0f, 0.0f, 20.0f), &ai, Tag("GRD1"));
    struct Case
    {
        bool aware;
        int32_t alert;
        uint32_t radar, sense;
    };
    const Case cases[] = {{false, 3, 0xffd6d6d6u, 0xffc8c8c8u},
                          {true, 0, 0xffdbb769u, 0xffdbb769u},
                          {true, 1, 0xffdbb769u, 0xffdbb769u},
                          {true, 2, 0xffcb4c3cu, 0xffd26657u}};
    for (const Case& c : cases)
    {
        ai.aware = c.aware;
        ai.alert = c.alert;
        EXPECT_EQ(hud::RadarColour(&guard, &m_Player, 0.0f), c.radar) << c.aware << c.alert;
        uint32_t colour = 0;
        ASSERT_TRUE(hud::SenseColour(&guard, &m_Player, 0.0f, colour));
        EXPECT_EQ(colour, c.sense) << c.aware << c.alert;
    }
    EXPECT_EQ(hud::RadarColour(&m_Player, &m_Player, 0.0f), 0xffb3f49au) << "a player character";
    guard.m_AIActor = nullptr;
    EXPECT_EQ(hud::RadarColour(&guard, &m_Player, 0.0f), 0xffd6d6d6u) << "no AI";
    guard.m_AIActor = &ai;
    // Alert level 3 pulses: red with a beating alpha, and the sense tint between dark and light red.
    ai.aware = true;
    ai.alert = 3;
    const float q = hud::PulseOffset(&guard);
    const float dark = 3.14159265f - q, light = 3.14159265f / 2.0f - q;
    EXPECT_EQ(hud::RadarColour(&guard, &m_Player, light), 0xffcb4c3cu);
    EXPECT_LT(hud::RadarColour(&guard, &m_Player, dark) >> 24, 2u);
    uint32_t colour = 0;
    hud::SenseColour(&guard, &m_Player, dark, colour);
    EXPECT_NEAR(double((colour >> 16) & 0xFF), 105.0, 1.0);
    hud::SenseColour(&guard, &m_Player, light, colour);
    EXPECT_EQ(colour, 0xffff7c6au) << "(255, 124, 106)";
    // Two guards pulse out of step; another level leaves the sense tint alone.
    AIDouble other = ai;
    BaseCombatActor& second = Guard(Vector3(5.0f, 0.0f, 20.0f), &other, Tag("GRD2"));
    EXPECT_NE(hud::RadarColour(&second, &m_Player, light) >> 24, hud::RadarColour(&guard, &m_Player, light) >> 24);
    ai.alert = 7;
    EXPECT_FALSE(hud::SenseColour(&guard, &m_Player, 0.0f, colour));
}

TEST(HudRadarFades, LabelsAndFootprintsFadeWithTheDistance)
{
    // A sense mark with view distance 20 (400 squared) has a band of 120: opaque to about 16.7.
    const struct
    {
        float distance;
        int32_t alpha;
    } labels[] = {{10.0f, 255}, {16.7f, 255}, {16.8f, 250}, {18.0f, 161}, {20.0f, 0}};
    for (const auto& c : labels)
        EXPECT_EQ(hud::LabelAlpha(c.distance * c.distance, 400.0f, 0.3f * 400.0f), c.alpha) << c.distance;
    // A body label fades between about 95.4 and 100 units.
    EXPECT_EQ(hud::LabelAlpha(95.3f * 95.3f, 10000.0f, 900.0f), 255);
    EXPECT_LT(hud::LabelAlpha(99.0f * 99.0f, 10000.0f, 900.0f), 60);
    // Footprints fade between 80 and 150 units.
    const struct
    {
        float distance;
        float k;
    } feet[] = {{0.0f, 1.0f}, {80.0f, 1.0f}, {115.0f, 0.5f}, {150.0f, 0.0f}, {200.0f, 0.0f}};
    for (const auto& c : feet)
        EXPECT_NEAR(hud::FootprintFade(c.distance * c.distance), c.k, 1e-5f) << c.distance;
}

// ---- The radar in the frame ----

TEST_F(HudRadar, TheRadarRingFollowsTheWatchersAndTheTaskNumbersStopAtNine)
{
    m_World.instinct = true;
    AIDouble ai;
    BaseCombatActor& guard = Guard(Vector3(10.0f, 0.0f, 30.0f), &ai, Tag("GRD1"));
    Frame(0.1f);
    EXPECT_EQ(m_World.trace.queries, 1) << "one world query per frame";
    EXPECT_NEAR(hud::GetRadarRingFade(), 0.4f, 1e-5f);
    Frame(0.2f);
    EXPECT_FLOAT_EQ(hud::GetRadarRingFade(), 4.0f) << "past 1 it jumps to 4";
    // The guard leaves the radar's height band: the ring fades out within a second.
    guard.GetModelNode().m_LocalMatrix.SetTranslationPart(Vector3(10.0f, 500.0f, 30.0f));
    for (int32_t i = 0; i < 10; ++i)
        Frame(0.1f);
    EXPECT_GT(hud::GetRadarRingFade(), 2.9f);
    guard.GetModelNode().SetDrawFrame(0);
    m_World.trace.nodes.clear();
    for (int32_t i = 0; i < 40 && hud::GetRadarRingFade() > 0.0f; ++i)
        Frame(0.1f);
    EXPECT_FLOAT_EQ(hud::GetRadarRingFade(), 0.0f);
    // The compass instead of the radar without instinct.
    m_World.instinct = false;
    const int32_t before = m_World.trace.queries;
    Frame(0.1f);
    EXPECT_EQ(m_World.trace.queries, before);
}

// A level that goes takes its radar ring with it: the next one starts with the ring faded out.
TEST_F(HudRadar, ClearingTheHudForTheNextLevelFadesTheRingOut)
{
    m_World.instinct = true;
    AIDouble ai;
    Guard(Vector3(10.0f, 0.0f, 30.0f), &ai, Tag("GRD1"));
    Frame(0.3f);
    ASSERT_GT(hud::GetRadarRingFade(), 0.0f);
    hud::ClearAll();
    EXPECT_EQ(hud::GetRadarRingFade(), 0.0f);
}

// The task marks' blink and the weapon counters' blink keep their own timers: one widget's step
// does not hurry the other's when both are drawn in one frame.
TEST(HudRadarBlink, TheTaskMarksAndTheWeaponCountersKeepTheirOwnTimers)
{
    hud::s_BlinkTimer = 0.1f;
    hud::s_CounterBlinkTime = 0.1f;
    bool marks = true;
    hud::StepCounterBlink(0.05f);
    EXPECT_FLOAT_EQ(hud::s_BlinkTimer, 0.1f);
    hud::StepBlink(marks, 0.05f);
    EXPECT_FLOAT_EQ(hud::s_BlinkTimer, 0.05f);
    EXPECT_FLOAT_EQ(hud::s_CounterBlinkTime, 0.05f);
    EXPECT_TRUE(marks);
    hud::s_BlinkTimer = 0.0f;
    hud::s_CounterBlinkTime = -1.0f;
}

TEST_F(HudRadar, AThirtyThirdTaskIsReportedAndLeftOut)
{
    test::LogLines log;
    Level().m_NumMissionTasks = 40; // a broken count
    EXPECT_EQ(hud::CountRadarTasks(&Level()), kavrel::Level::MAX_MISSION_TASKS);
    EXPECT_TRUE(log.Contains("Assertion failed! (numTasks<32)"));
    Level().m_NumMissionTasks = 3;
    EXPECT_EQ(hud::CountRadarTasks(&Level()), 3);
    EXPECT_EQ(hud::CountRadarTasks(nullptr), 0);
}

TEST(HudRadarViewBox, TheBoxCoversTheOrthographicViewDownToTheDepth)
{
    // Indoors: the camera 150 over the player (at 50000 + 150), half height sin(45 degrees) x 150.
    Matrix4 view, projection;
    const Vector3 eye(10.0f, 50150.0f, -20.0f);
    BuildViewMatrix(Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f), Vector3(0.0f, -1.0f, 0.0f), eye, view);
    BuildOrthoProjection(3.14159265f / 2.0f, 1.0f, 150.0f, 100150.0f, projection);
    Box3 box;
    hud::GetRadarViewBox(view, box, eye, projection, 100000.0f);
    const float half = std::sin(3.14159265f / 4.0f) * 150.0f;
    EXPECT_NEAR(box.min.x, 10.0f - half, 0.01f);
    EXPECT_NEAR(box.max.x, 10.0f + half, 0.01f);
    EXPECT_NEAR(box.min.z, -20.0f - half, 0.01f);
    EXPECT_NEAR(box.max.z, -20.0f + half, 0.01f);
    EXPECT_NEAR(box.max.y, 50000.0f, 0.5f) << "from the near plane";
    EXPECT_NEAR(box.min.y, 50150.0f - 100000.0f, 0.5f) << "down to the depth";
}

// ---- The compass ----

TEST(HudCompassStrip, MarksBehindTheCameraSitAtTheStripsEnd)
{
    const Vector3 north(0.0f, 0.0f, 1.0f);
    EXPECT_NEAR(hud::CompassOffset(north, north, false), 0.0f, 1e-5f);
    EXPECT_NEAR(hud::CompassOffset(north, Vector3(1.0f, 0.0f, 0.0f), false), 0.5f, 1e-5f) << "east on the right";
    EXPECT_NEAR(std::fabs(hud::CompassOffset(north, Vector3(0.001f, 0.0f, -1.0f), true)), 0.5f, 1e-5f);
    EXPECT_NEAR(std::fabs(hud::CompassOffset(north, Vector3(0.001f, 0.0f, -1.0f), false)), 1.0f, 1e-2f);
}

// ---- The sense marks ----

TEST_F(HudRadar, SenseMarksLabelTheMarksAndTheBodiesAndLightTheFootprints)
{
    m_World.instinct = true;
    LevelMap& map = Map({});
    map.m_SenseMarks = new LevelMap::SenseMark[3];
    map.m_NumSenseMarks = 3;
    const char* texts[3] = {"Door", "Crate", "Linked"};
    for (int32_t i = 0; i < 3; ++i)
    {
        LevelMap::SenseMark& m = map.m_SenseMarks[i];
        m.Id = Tag("SNS0") + uint32_t(i);
        m.Position = Vector3(float(i) * 4.0f - 4.0f, 2.0f, 10.0f);
        m.Text = texts[i];
        m.ViewDistSq = 400.0f;
    }
    map.m_SenseMarks[1].Flags = 0; // not enabled
    map.m_SenseMarks[2].Flags |= LevelMap::Mark::FLAG_LINK_TASK;
    Level().AddMissionTask("Linked", Tag("SNS2"), "", 0);
    // A body in view and a living guard.
    AIDouble deadAI, liveAI;
    BaseCombatActor& body = Guard(Vector3(0.0f, 0.0f, 5.0f), &deadAI, Tag("BODY"));
    body.SetFlag(0x40u, true);
    BaseCombatActor& guard = Guard(Vector3(3.0f, 0.0f, 8.0f), &liveAI, Tag("GRD1"));
    liveAI.aware = true;
    liveAI.alert = 2;
    // Two footprint triggers, one over the ground.
    kavrel::BaseTrigger foot, other;
    std::strcpy(foot.m_Name, "Foot");
    foot.m_Position = Vector3(0.0f, 1.0f, 4.0f);
    std::strcpy(other.m_Name, "Door");
    kavrel::BaseTrigger* triggers[2] = {&foot, &other};
    Level().m_Triggers = triggers;
    Level().m_NumTriggers = 2;
    m_World.trace.ground = -2.0f;
    hud::ClearAll();
    Frame(0.05f);
    EXPECT_EQ(hud::GetSenseLabelsDrawn(), 3) << "Door, Linked and the body";
    EXPECT_EQ(hud::GetNumFootprints(), 1);
    EXPECT_EQ(m_World.trace.lastMask, 0x5001);
    EXPECT_EQ(guard.GetModelNode().m_HighlightColor, 0xffd26657u);
    // The linked task done, the body hidden by being carried: only the door is left.
    Level().m_MissionTasks[0].flags |= kavrel::Level::MissionTask::FLAG_COMPLETED;
    m_Player.m_PickupBody = &body;
    Frame(0.05f);
    EXPECT_EQ(hud::GetSenseLabelsDrawn(), 1);
    m_Player.m_PickupBody = nullptr;
    // The frame's label table is scratch: its count is back where it was.
    EXPECT_EQ(hud::s_NumSelectionTexts, 0);
    // A label behind the camera is not drawn.
    map.m_SenseMarks[0].Position = Vector3(-4.0f, 2.0f, -70.0f);
    map.m_SenseMarks[0].ViewDistSq = 1e6f;
    Level().m_MissionTasks[0].flags = 0;
    map.m_SenseMarks[2].Flags &= ~LevelMap::Mark::FLAG_ENABLED;
    body.SetFlag(0x40u, false);
    body.m_AIActor = nullptr;
    Frame(0.05f);
    EXPECT_EQ(hud::GetSenseLabelsDrawn(), 0);
    // The footprints are collected once after a level's start, not again each frame.
    std::strcpy(other.m_Name, "Foot");
    Frame(0.05f);
    EXPECT_EQ(hud::GetNumFootprints(), 1);
    hud::ClearAll();
    Frame(0.05f);
    EXPECT_EQ(hud::GetNumFootprints(), 2);
    Level().m_Triggers = nullptr;
    Level().m_NumTriggers = 0;
    hud::ClearAll();
}

// A body's label fades out over the last 900 squared units before 100 units from the camera
// (at (0, 10, -60)); at exactly 100 units it is listed but wholly faded, and not drawn.
TEST_F(HudRadar, ABodysLabelFadesOutTowardsAHundredUnits)
{
    m_World.instinct = true;
    AIDouble deadAI;
    BaseCombatActor& body = Guard(Vector3(0.0f, 0.0f, 0.0f), &deadAI, Tag("BODY"));
    body.SetFlag(0x40u, true);
    const struct
    {
        Vector3 at; // the label stands 5 above
        int32_t drawn;
        uint32_t alpha;
    } cases[] = {
        {Vector3(0.0f, 5.0f, 20.0f), 1, 255},  // 80 units
        {Vector3(20.0f, 5.0f, 35.0f), 1, 162}, // 9425 squared: (10000 - 9425) / 900 of 255
        {Vector3(0.0f, 5.0f, 40.0f), 0, 0},    // 100 units
    };
    for (const auto& c : cases)
    {
        Place(body, c.at);
        Frame(0.0f);
        EXPECT_EQ(hud::GetSenseLabelsDrawn(), c.drawn) << c.at.z;
        if (c.drawn > 0)
        {
            EXPECT_EQ(hud::s_SelectionTextInfo[0].colour >> 24, c.alpha) << c.at.z;
        }
    }
    // Straight ahead at the camera's height the label stands at the middle height of the screen.
    Place(body, Vector3(0.0f, 5.0f, 20.0f));
    Frame(0.0f);
    ASSERT_EQ(hud::GetSenseLabelsDrawn(), 1);
    EXPECT_NEAR(hud::s_SelectionTextInfo[0].y, 0.5f, 0.02f);
}

// ---- The picture ----

TEST_F(HudRadar, PictureOfInstinctModeWithTheRadarAndTheSenseMarks)
{
    m_World.instinct = true;
    // Guards by awareness round the player, one far off on the rim; a sense mark and a body label.
    AIDouble calm, wary, alarmed;
    wary.aware = true;
    wary.alert = 1;
    alarmed.aware = true;
    alarmed.alert = 2;
    Guard(Vector3(-40.0f, 0.0f, 60.0f), &calm, Tag("GRD1"));
    Guard(Vector3(50.0f, 0.0f, 20.0f), &wary, Tag("GRD2"));
    Guard(Vector3(230.0f, 0.0f, 230.0f), &alarmed, Tag("GRD3"));
    LevelMap& map = Map({{Tag("TSK0"), 0x1 | 0x2 | 0x20}});
    map.m_SenseMarks = new LevelMap::SenseMark[1];
    map.m_NumSenseMarks = 1;
    map.m_SenseMarks[0].Position = Vector3(-3.0f, 4.0f, 0.0f);
    map.m_SenseMarks[0].Text = "SAFE";
    map.m_SenseMarks[0].ViewDistSq = 10000.0f;
    map.m_TargetFloor = 0;
    map.m_TargetPos = Vector3(-60.0f, 0.0f, -20.0f);
    Level().AddMissionTask("Reach the yard", Tag("TSK0"), "", 0);
    SeedRand(1);
    const std::vector<uint32_t> pixels = DrawFrameInto(
        1280, 720, 0xFF203040u, [&] { hud::Process(0.25f, 0.25f); }, 1280, 720);
    GpuTest::ExpectFrameMatchesReferenceIn("src/Client/tests/data", "hud_instinct_radar", pixels, 1280, 720);
    // The whole frame recorded through the drawing seam and replayed straight on the UI server
    // draws the same picture.
    std::vector<hud::draw::Step> steps;
    hud::draw::s_Record = &steps;
    const std::vector<uint32_t> recorded = DrawFrameInto(
        1280, 720, 0xFF203040u, [] { hud::Process(0.0f, 0.0f); }, 1280, 720);
    hud::draw::s_Record = nullptr;
    EXPECT_GT(steps.size(), 10u);
    const std::vector<uint32_t> replayed = DrawFrameInto(
        1280, 720, 0xFF203040u, [&] { hud::draw::Replay(steps); }, 1280, 720);
    EXPECT_EQ(replayed, recorded);
}

TEST_F(HudRadar, PictureOfTheCompassAndTheNotice)
{
    // Without instinct: the compass with two task marks and the waypoint and the notice of two new
    // tasks, fully in; the card of the tracked task waits while the notice shows.
    Map({{Tag("TSK0"), 0x1 | 0x2 | 0x20}, {Tag("TSK1"), 0x1 | 0x2 | 0x20}});
    Level().m_Map->m_Marks[1].Position = Vector3(60.0f, 0.0f, -10.0f);
    Level().m_Map->m_TargetFloor = 0;
    Level().m_Map->m_TargetPos = Vector3(-30.0f, 0.0f, 20.0f);
    Level().AddMissionTask("Reach the yard", Tag("TSK0"), "", 4);
    Level().AddMissionTask("Find the key", Tag("TSK1"), "", 4);
    hud::SelectNextTaskMarker();
    hud::s_TaskMarkerAlpha = 2.0f;
    hud::s_ObjectivePopupPhase = 1.0f;
    hud::s_ObjectivePopupTime = 5.0f;
    hud::s_Fade = hud::FadeState();
    // The panels at sizes like the game's (the test sprites are all 16 x 16).
    const struct
    {
        int32_t sprite, width, height;
    } sizes[] = {{SPR_WINDOW, 400, 252}, {SPR_MAP_FLOOR, 200, 38}, {SPR_MAP_FLOOR2, 200, 28},
                 {SPR_MAP_FLOOR3, 200, 28}, {SPR_MENU_OVR, 256, 20}};
    // The panels in a checker picture, so that the white texts over them show.
    Texture* checker = m_Server->CreateTexture("textures:checker.tga");
    ASSERT_NE(checker, nullptr);
    std::vector<Texture*> kept;
    for (const auto& z : sizes)
    {
        ui::Sprite& sprite = *hud::s_Sprites[z.sprite];
        sprite.m_Width = sprite.m_SubSprites[0].right = z.width;
        sprite.m_Height = sprite.m_SubSprites[0].bottom = z.height;
        kept.push_back(sprite.m_pTexture);
        sprite.m_pTexture = checker;
    }
    const std::vector<uint32_t> pixels = DrawFrameInto(
        1280, 720, 0xFF203040u, [&] { hud::Process(0.0f, 0.0f); }, 1280, 720);
    // The turned sprites and texts of the notice replay as they were drawn.
    std::vector<hud::draw::Step> steps;
    hud::draw::s_Record = &steps;
    const std::vector<uint32_t> recorded =
        DrawFrameInto(1280, 720, 0xFF203040u, [] { hud::Process(0.0f, 0.0f); }, 1280, 720);
    hud::draw::s_Record = nullptr;
    EXPECT_EQ(DrawFrameInto(1280, 720, 0xFF203040u, [&] { hud::draw::Replay(steps); }, 1280, 720), recorded);
    for (size_t i = 0; i < kept.size(); ++i)
        hud::s_Sprites[sizes[i].sprite]->m_pTexture = kept[i];
    checker->Release();
    GpuTest::ExpectFrameMatchesReferenceIn("src/Client/tests/data", "hud_objectives", pixels, 1280, 720);
}

} // namespace
