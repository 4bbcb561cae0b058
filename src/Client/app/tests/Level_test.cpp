// The level object: its update lists and the frame's order, the render passes, the aspect rule,
// the loading screen's stages and pictures, and the level names it accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Client/characters/BaseCombatActor.h"
#include "Client/app/BaseEntity.h"
#include "Client/app/ClientSystem.h"
#include "Client/app/CutScene.h"
#include "Client/app/Level.h"
#include "Input/InputServer.h"
#include "UI/ConVar.h"
#include "World/SimpleWorld.h"
#include "tests/support/LogLines.h"

using namespace Vesk;
using namespace Vesk::kavrel;

namespace
{

uint32_t Tag4(const char* t)
{
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
           uint32_t(uint8_t(t[3]));
}

// An entity that notes its updates in a shared journal; one may leave the list while updated.
class JournalEntity : public BaseEntity
{
public:
    JournalEntity(std::vector<int>& journal, int id, bool postRender = false)
        : m_Journal(journal), m_Id(id), m_PostRender(postRender)
    {
    }
    void Update(float dt) override
    {
        m_Journal.push_back(m_Id);
        m_LastDt = dt;
        if (m_RemoveSelf != nullptr)
            m_RemoveSelf->RemoveUpdateObject(this);
    }
    bool NeedsPostRenderUpdate() const override { return m_PostRender; }
    void PostRenderUpdate(float dt) override
    {
        m_Journal.push_back(100 + m_Id);
        m_LastDt = dt;
    }

    std::vector<int>& m_Journal;
    int m_Id;
    bool m_PostRender;
    Level* m_RemoveSelf = nullptr;
    float m_LastDt = -1.0f;
};

// A world that only notes what it is asked to draw, and the outdoor switch it is given; every
// node stands in the area `area`.
class RecordingWorld : public SimpleWorld
{
public:
    void Render(float, float frameTime, Camera* camera, uint32_t) override
    {
        steps.push_back(frameTime);
        cameras.push_back(camera);
    }
    void SetCullOption(int32_t which, int32_t value) override
    {
        if (which == 0)
            outdoor.push_back(value);
        SimpleWorld::SetCullOption(which, value);
    }
    WorldHandle GetNodeArea(INode*) override { return area; }
    std::vector<float> steps;
    std::vector<Camera*> cameras;
    std::vector<int32_t> outdoor;
    WorldHandle area = VESK_INVALID;
};

} // namespace

TEST(LevelUpdateList, EntityRemovingItselfLeavesEveryOtherUpdatedOnce)
{
    for (int leaving = 0; leaving < 4; ++leaving)
    {
        std::vector<int> journal;
        std::vector<std::unique_ptr<JournalEntity>> entities;
        Level level;
        for (int i = 0; i < 4; ++i)
        {
            entities.push_back(std::make_unique<JournalEntity>(journal, i));
            level.AddUpdateObject(entities.back().get());
        }
        entities[size_t(leaving)]->m_RemoveSelf = &level;
        level.Update(1.0f, 0.1f);
        std::vector<int> sorted = journal;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3})) << "leaving " << leaving;
        // From the last entry to the first.
        EXPECT_EQ(journal.front(), 3) << "leaving " << leaving;
        EXPECT_EQ(level.GetNumUpdateObjects(), 3);
        journal.clear();
        level.Update(1.1f, 0.1f);
        EXPECT_EQ(journal.size(), 3u);
        EXPECT_EQ(std::count(journal.begin(), journal.end(), leaving), 0);
    }
}

// Objects from world files and scripts can reach the lists' limits: a full list refuses the object
// whole with a warning, and the process goes on.
TEST(LevelUpdateList, AFullListRefusesTheObjectWhole)
{
    struct Case
    {
        const char* what;
        int plain;         // plain entities added first
        int posted;        // post-render entities added first (they join both lists)
        bool postRender;   // whether the one added last wants the post-render call
        bool added;
        const char* warning;
    };
    // A warning repeated at once is folded into one line: no two cases in a row give the same one.
    const Case cases[] = {
        {"the 256th object", 255 - 10, 10, false, true, nullptr},
        {"the 257th object", 256 - 10, 10, false, false, "the update list is full (256 objects)"},
        {"the 24th post-render object", 0, 23, true, true, nullptr},
        {"the 25th post-render object", 0, 24, true, false, "the post-render list is full (24 objects)"},
        {"the 257th, wanting the post-render call", 256 - 10, 10, true, false, "the update list is full"},
        {"a plain object beside a full post-render list", 0, 24, false, true, nullptr},
    };
    for (const Case& k : cases)
    {
        std::vector<int> journal;
        std::vector<std::unique_ptr<JournalEntity>> entities;
        Level level;
        for (int i = 0; i < k.plain + k.posted; ++i)
        {
            entities.push_back(std::make_unique<JournalEntity>(journal, i, i < k.posted));
            ASSERT_TRUE(level.AddUpdateObject(entities.back().get())) << k.what;
        }
        JournalEntity last(journal, 999, k.postRender);
        test::LogLines log;
        EXPECT_EQ(level.AddUpdateObject(&last), k.added) << k.what;
        EXPECT_EQ(level.GetNumUpdateObjects(), k.plain + k.posted + (k.added ? 1 : 0)) << k.what;
        EXPECT_EQ(level.GetNumPostRenderObjects(), k.posted + (k.added && k.postRender ? 1 : 0)) << k.what;
        if (k.warning != nullptr)
            EXPECT_TRUE(log.Contains(std::string("WARNING: Level: ") + k.warning)) << k.what;
        else
            EXPECT_TRUE(log.lines.empty()) << k.what;
        // A refused object is never updated; the level's frame goes on.
        level.Update(0.0f, 0.1f);
        EXPECT_EQ(std::count(journal.begin(), journal.end(), 999), k.added ? 1 : 0) << k.what;
        if (k.added)
            level.RemoveUpdateObject(&last);
    }
}

TEST(LevelUpdateList, SecondAddAndRemovalLeaveTheListsAsTheyWere)
{
    std::vector<int> journal;
    std::vector<std::unique_ptr<JournalEntity>> entities;
    Level level;
    for (int i = 0; i < 256; ++i)
    {
        entities.push_back(std::make_unique<JournalEntity>(journal, i, i < 24));
        level.AddUpdateObject(entities.back().get());
    }
    EXPECT_EQ(level.GetNumUpdateObjects(), 256);
    EXPECT_EQ(level.GetNumPostRenderObjects(), Level::MAX_POST_RENDER_UPDATE);
    {
        test::LogLines log;
        EXPECT_TRUE(level.AddUpdateObject(entities[5].get())) << "already there, even in a full list";
        EXPECT_TRUE(log.lines.empty());
    }

    // A second add of an entity that is in the list changes nothing.
    level.RemoveUpdateObject(entities[200].get());
    level.AddUpdateObject(entities[5].get());
    EXPECT_EQ(level.GetNumUpdateObjects(), 255);
    level.Update(0.0f, 0.1f);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), 5), 1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), 200), 0);

    // Removing a post-render entity frees its place; a second add does not take it again.
    level.RemoveUpdateObject(entities[0].get());
    EXPECT_EQ(level.GetNumPostRenderObjects(), Level::MAX_POST_RENDER_UPDATE - 1);
    const auto posted = [&level](const BaseEntity* e) {
        return std::count(level.m_PostRenderUpdate, level.m_PostRenderUpdate + level.GetNumPostRenderObjects(), e);
    };
    EXPECT_EQ(posted(entities[0].get()), 0);
    EXPECT_EQ(posted(entities[1].get()), 1);
    EXPECT_EQ(posted(entities[23].get()), 1);
    level.AddUpdateObject(entities[3].get());
    EXPECT_EQ(level.GetNumPostRenderObjects(), Level::MAX_POST_RENDER_UPDATE - 1);
}

TEST(LevelUpdate, PausedFrameAdvancesNoFadeAndNoTotalTime)
{
    Level level;
    level.m_Flags |= Level::FLAG_TINT_SHOWN | Level::FLAG_TINT_FADES;
    level.m_ScreenTintTime = 1.0f;
    level.Update(5.0f, 0.0f);
    EXPECT_FLOAT_EQ(level.m_ScreenTintTime, 1.0f);
    EXPECT_FLOAT_EQ(level.m_ScreenTint[3], 0.5f);
    EXPECT_FLOAT_EQ(level.m_TotalTime, 0.0f);
    EXPECT_FLOAT_EQ(level.m_Time, 5.0f);

    level.Update(5.5f, 0.5f);
    EXPECT_FLOAT_EQ(level.m_ScreenTintTime, 0.5f);
    EXPECT_FLOAT_EQ(level.m_ScreenTint[3], 0.25f);
    EXPECT_FLOAT_EQ(level.m_TotalTime, 0.5f);
    level.Update(6.0f, 0.5f);
    EXPECT_FLOAT_EQ(level.m_ScreenTintTime, 0.0f);
    EXPECT_EQ(level.m_Flags & Level::FLAG_TINT_SHOWN, 0u);
}

TEST(LevelUpdate, LevelSoundsStartOnTheSecondFrame)
{
    Level level;
    level.m_SoundStartCountdown = 0;
    level.Update(0.0f, 0.1f);
    EXPECT_EQ(level.m_SoundStartCountdown, 1);
    level.Update(0.1f, 0.1f);
    EXPECT_EQ(level.m_SoundStartCountdown, -1);
}

TEST(LevelRender, DrawsOnlyWithAnActiveCameraAndTwiceForBitTen)
{
    std::vector<int> journal;
    JournalEntity late(journal, 1, true);
    Level level;
    auto* world = new RecordingWorld();
    level.m_World = world;
    level.AddUpdateObject(&late);

    // No active camera: not even the world is drawn.
    level.SetActiveCamera(nullptr);
    level.Render(1.0f, 0.1f);
    EXPECT_TRUE(world->steps.empty());
    EXPECT_TRUE(journal.empty());

    level.Initialize();
    level.Render(1.0f, 0.1f);
    ASSERT_EQ(world->steps.size(), 1u);
    EXPECT_EQ(world->cameras[0], level.m_PlayerControls[0].GetCamera());
    EXPECT_EQ(journal, std::vector<int>{101});

    // Bit 10: exactly one more pass, with a step of 0; the bit is used up.
    level.m_Flags |= Level::FLAG_DRAW_TWICE;
    level.Render(2.0f, 0.1f);
    ASSERT_EQ(world->steps.size(), 3u);
    EXPECT_FLOAT_EQ(world->steps[1], 0.1f);
    EXPECT_FLOAT_EQ(world->steps[2], 0.0f);
    EXPECT_FLOAT_EQ(late.m_LastDt, 0.0f);
    EXPECT_EQ(level.m_Flags & Level::FLAG_DRAW_TWICE, 0u);
    level.Render(3.0f, 0.1f);
    EXPECT_EQ(world->steps.size(), 4u);

    // Bit 2: the world only counts the frame.
    level.m_Flags |= Level::FLAG_WORLD_NOT_DRAWN;
    const uint32_t frame = world->GetFrameCounter();
    level.Render(4.0f, 0.1f);
    EXPECT_EQ(world->steps.size(), 4u);
    EXPECT_EQ(world->GetFrameCounter(), frame + 1);
    level.RemoveUpdateObject(&late);
}

// The world draws as indoors only for the player's own view while his model is in a room.
TEST(LevelRender, TheOutdoorSwitchIsOffOnlyForThePlayersViewFromARoom)
{
    struct Case
    {
        const char* what;
        bool camPlayer, external, player;
        WorldHandle area;
        int32_t outdoor;
    };
    const Case cases[] = {
        {"in a room", true, false, true, 7, 0},
        {"in no room", true, false, true, VESK_INVALID, 1},
        {"area 0", true, false, true, 0, 1},
        {"an external camera", true, true, true, 7, 1},
        {"the free camera", false, false, true, 7, 1},
        {"no player", true, false, false, 7, 1},
    };
    BaseCombatActor hero;
    for (const Case& c : cases)
    {
        Level level;
        auto* world = new RecordingWorld();
        world->area = c.area;
        level.m_World = world;
        level.Initialize();
        level.m_Player = c.player ? &hero : nullptr;
        level.m_ExternalCamera = c.external;
        cl_camplayer.SetBool(c.camPlayer);
        level.Render(1.0f, 0.1f);
        cl_camplayer.SetBool(true);
        level.m_Player = nullptr;
        EXPECT_EQ(world->outdoor, std::vector<int32_t>{c.outdoor}) << c.what;
        EXPECT_EQ(world->GetCullOption(0), c.outdoor) << c.what;
    }
}

// Asked to, the frame first draws each cut-scene once from its own camera, with no step, and the
// level's own view after them; the next frame draws only its own.
TEST(LevelRender, CutScenesAreDrawnAheadOnceFromTheirCameras)
{
    Level level;
    auto* world = new RecordingWorld();
    level.m_World = world;
    level.Initialize();
    CutScene* idle = level.NewCutScene("idle", 0, 50);
    CutScene* playing = level.NewCutScene("playing", 0, 50);
    playing->m_Playing = 1;
    playing->m_PreCacheFrame = 20;
    level.m_CutScenePreRender = true;
    level.Render(1.0f, 0.1f);
    ASSERT_EQ(world->cameras.size(), 3u);
    EXPECT_EQ(world->cameras[0], idle->GetCamera());
    EXPECT_EQ(world->cameras[1], playing->GetCamera());
    EXPECT_EQ(world->cameras[2], level.m_PlayerControls[0].GetCamera());
    EXPECT_EQ(world->steps, (std::vector<float>{0.0f, 0.0f, 0.1f}));
    EXPECT_FALSE(level.m_CutScenePreRender);
    EXPECT_EQ(idle->m_Playing, 0);
    level.Render(2.0f, 0.1f);
    EXPECT_EQ(world->cameras.size(), 4u);
}

TEST(LevelRender, AspectFollowsTheModeAndSnapsNearFourThree)
{
    struct Case
    {
        int32_t mode;
        float width, height, aspect;
    };
    const Case cases[] = {
        {1, 800, 600, 0.5625f}, {2, 1920, 1080, 0.75f}, {0, 1920, 1080, 0.5625f}, {0, 1024, 768, 0.75f},
        {0, 1280, 1024, 0.75f}, {0, 1000, 810, 0.81f},  {0, 1000, 749, 0.749f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Level::AspectFor(c.mode, c.width, c.height), c.aspect, 1e-6f)
            << c.mode << " " << c.width << "x" << c.height;
}

TEST(LevelLoadingScreen, StagesMoveThePercentage)
{
    Level level;
    level.BeginLoadStage(Tag4("BRSH"));
    EXPECT_EQ(level.GetLoadPercent(), 40);
    EXPECT_EQ(level.m_LoadScreenPercent, 40);
    level.SetLoadStageProgress(0.5f);
    EXPECT_EQ(level.m_LoadScreenPercent, 57);
    EXPECT_EQ(level.GetLoadPercent(), 40);
    level.EndLoadStage();
    EXPECT_EQ(level.GetLoadPercent(), 75);

    // A tag the table does not know keeps the start and has no span.
    level.BeginLoadStage(Tag4("XXXX"));
    EXPECT_EQ(level.GetLoadPercent(), 75);
    EXPECT_EQ(level.GetLoadStageSpan(), 0);
    level.SetLoadStageProgress(1.0f);
    EXPECT_EQ(level.m_LoadScreenPercent, 75);
    level.EndLoadStage();
    EXPECT_EQ(level.GetLoadPercent(), 75);

    // The end never passes 100.
    level.BeginLoadStage(Tag4("WAYP"));
    EXPECT_EQ(level.GetLoadPercent(), 93);
    level.SetLoadStageProgress(2.0f);
    EXPECT_EQ(level.m_LoadScreenPercent, 100);
    level.EndLoadStage();
    level.BeginLoadStage(Tag4("XXXX"));
    level.EndLoadStage();
    EXPECT_EQ(level.GetLoadPercent(), 100);
}

// Each loading screen lets one queued key and one typed character go, as a frame's end does.
TEST(LevelLoadingScreen, TheInputQueuesLoseOneEntryEach)
{
    InputServer input;
    Level level;
    struct Case
    {
        int32_t keys, chars, keysAfter, charsAfter;
    };
    for (const Case& c : {Case{2, 1, 1, 0}, Case{0, 3, 0, 2}, Case{0, 0, 0, 0}})
    {
        input.m_nNumKeys = c.keys;
        input.m_nNumChars = c.chars;
        level.DrawLoadingScreen(50);
        EXPECT_EQ(input.m_nNumKeys, c.keysAfter) << c.keys;
        EXPECT_EQ(input.m_nNumChars, c.charsAfter) << c.chars;
    }
}

TEST(LevelLoadingScreen, PicturesFadeInByThirds)
{
    EXPECT_FLOAT_EQ(Level::LoaderFrameOpacity(100, 0), 1.0f);
    EXPECT_FLOAT_EQ(Level::LoaderFrameOpacity(100, 1), 1.0f);
    EXPECT_FLOAT_EQ(Level::LoaderFrameOpacity(100, 2), 1.0f);
    EXPECT_NEAR(Level::LoaderFrameOpacity(33, 0), 0.99f, 0.001f);
    EXPECT_FLOAT_EQ(Level::LoaderFrameOpacity(33, 1), 0.0f);
    EXPECT_FLOAT_EQ(Level::LoaderFrameOpacity(34, 0), 1.0f);
    EXPECT_GT(Level::LoaderFrameOpacity(50, 1), 0.49f);
    EXPECT_LT(Level::LoaderFrameOpacity(50, 1), 0.51f);
    EXPECT_FLOAT_EQ(Level::LoaderFrameOpacity(0, 0), 0.0f);
}

TEST(LevelName, OnlyRelativeShortNamesWithoutParentsOrRoots)
{
    const std::string longest(63, 'a');
    struct Case
    {
        std::string name;
        bool valid;
    };
    const Case cases[] = {
        {"level08.zamok", true}, {"gamemenu", true},      {longest, true},
        {longest + "a", false},  {"", false},             {"..\\secret", false},
        {"a\\..\\b", false},     {"\\absolute", false},   {"/absolute", false},
        {"C:\\levels", false},   {"scripts:demo", false}, {"a:b", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Level::IsValidLevelName(c.name.c_str()), c.valid) << c.name;
    EXPECT_FALSE(Level::IsValidLevelName(nullptr));
}
