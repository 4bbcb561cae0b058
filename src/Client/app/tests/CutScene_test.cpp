// Cut-scenes: the timeline with its frame-step limit and loop, notifies in frame order, the
// subtitles' times and file, the skip by key and by health lost, and the "CutScene" table driving
// them from a level script.
#include "Client/app/CutScene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Client/characters/BaseCombatActor.h"
#include "Client/app/CameraObject.h"
#include "Client/hud/Hud.h"
#include "EffectSystem/IEffect.h"
#include "Client/app/Level.h"
#include "Client/tests/LevelTestSupport.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"
#include "Platform/input/InputSource.h"
#include "Script/tests/ScriptHostFixture.h"
#include "Visibility/CinematicCamera.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel
{
namespace
{

float g_Now = 0.0f;
float FakeNow()
{
    return g_Now;
}

class CutScenes : public test::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        m_Now = CutScene::s_Now;
        CutScene::s_Now = FakeNow;
        level->RegisterScriptLibrary();
        RegisterCutSceneScript();
        // The script's callbacks write what they were told into "g".
        Mgr().RunString(
            "g = ''\n"
            "function Level.OnFinishCutScene(c, escaped, name) g = g .. 'finish(' .. tostring(escaped) "
            ".. ',' .. name .. ')' end\n"
            "function Level.OnCutSceneNotify(c, id, frame) g = g .. 'notify' .. id .. ' ' end\n"
            "function Level.Other(c, id, frame) g = g .. 'other' .. id .. ' ' end\n",
            false);
    }
    void TearDown() override
    {
        Level::UnregisterScriptLibrary();
        level.reset();
        CutScene::s_Now = m_Now; // the program's clock again: later tests play cut-scenes too
        ScriptHostTest::TearDown();
    }
    float (*m_Now)() = nullptr;
    std::string G() { return RunAndGet("g = g"); }
    void ClearG() { Mgr().RunString("g = ''", false); }

    std::unique_ptr<Level> level = std::make_unique<Level>();
};

TEST_F(CutScenes, TheTimelineStepsAtMostAThirdOfASecondAndLoops)
{
    CutScene* c = level->NewCutScene("intro", 0, 100);
    c->m_Playing = 1;
    c->Update(0.5f);
    EXPECT_FLOAT_EQ(c->m_CurrentFrame, 9.9f);
    c->m_DeltaLimit = false;
    c->Update(0.5f);
    EXPECT_FLOAT_EQ(c->m_CurrentFrame, 24.9f);

    // Looped: past the end it tells the script (not escaped) and goes on from the start.
    c->m_Looped = true;
    c->m_CurrentFrame = 99.0f;
    c->Update(0.1f);
    EXPECT_NEAR(c->m_CurrentFrame, 2.0f, 1e-4f);
    EXPECT_EQ(c->m_Playing, 1);
    EXPECT_EQ(G(), "finish(false,intro)");
    // Not looped: it stops at the end.
    c->m_Looped = false;
    c->m_CurrentFrame = 99.0f;
    c->Update(0.1f);
    EXPECT_EQ(c->m_Playing, 0);
    EXPECT_FLOAT_EQ(c->m_CurrentFrame, 100.0f);
    c->Update(0.1f); // idle: nothing
    EXPECT_FLOAT_EQ(c->m_CurrentFrame, 100.0f);
}

TEST_F(CutScenes, NotifiesFireInFrameOrderOneAFrame)
{
    CutScene* c = level->NewCutScene("n", 0, 100);
    c->AddNotify(2, 50);
    c->AddNotify(1, 10);
    c->m_Playing = 1;
    c->m_DeltaLimit = false;
    c->Update(0.0f); // the notifies are put in order at frame 0
    c->Update(2.0f); // frame 60: both are due, one fires
    EXPECT_EQ(G(), "notify1 ");
    c->Update(0.0f);
    EXPECT_EQ(G(), "notify1 notify2 ");
    EXPECT_EQ(c->m_NextNotify, -1) << "none is left after the last";
    c->Update(0.0f);
    EXPECT_EQ(G(), "notify1 notify2 ");
    // Another notify function; an empty name goes back to the default one.
    c->m_NotifyFunction = "Other";
    c->SetFrame(0);
    c->Update(0.5f);
    EXPECT_EQ(G(), "notify1 notify2 other1 ");
    ClearG();
    RunAndGet("CutScene.SetNotifyFunction(Level.FindCutScene('n'), '')");
    c->SetFrame(0);
    c->Update(0.5f);
    EXPECT_EQ(G(), "notify1 ");
    // Setting a frame finds the next notify.
    struct Case
    {
        float frame;
        int32_t next;
    };
    for (const Case& k : {Case{0, 0}, Case{10, 1}, Case{30, 1}, Case{50, -1}, Case{99, -1}})
    {
        c->SetFrame(k.frame);
        EXPECT_EQ(c->m_NextNotify, k.next) << k.frame;
    }
}

TEST_F(CutScenes, ANotifyThatHandsTheViewOverEndsTheFrame)
{
    CutScene* c = level->NewCutScene("first", 0, 10);
    CutScene* other = level->NewCutScene("second", 0, 100);
    Mgr().RunString(
        "function Level.OnCutSceneNotify(c, id, f) CutScene.Activate(Level.FindCutScene('second')) end",
        false);
    c->AddNotify(1, 1);
    c->Activate();
    c->m_Playing = 1;
    other->m_Playing = 1;
    c->Update(0.0f);
    c->Update(0.5f); // past the end, but the frame ends at the notify
    EXPECT_EQ(level->GetActiveCamera(), other);
    EXPECT_EQ(c->m_Playing, 1);
    EXPECT_FLOAT_EQ(other->m_CurrentFrame, 9.9f); // updated with the same frame time
    EXPECT_EQ(G(), "");
}

TEST_F(CutScenes, SubtitlesShowInsideTheirTimes)
{
    CutScene* c = level->NewCutScene("s", 0, 300);
    c->AddSubTitle("second", 4.0f, 5.0f);
    c->AddSubTitle("first", 1.0f, 3.0f);
    c->AddSubTitle("late first", 1.0f, 2.0f);
    ASSERT_EQ(c->m_SubTitles.Size(), 3);
    EXPECT_STREQ(c->m_SubTitles[0].text.Get(), "first");
    EXPECT_STREQ(c->m_SubTitles[1].text.Get(), "late first"); // equal starts keep their order
    struct Case
    {
        float frame;
        const char* shown;
    };
    const Case cases[] = {{0, nullptr},  {29.9f, nullptr}, {30, "first"}, {89.9f, "first"},
                          {90, nullptr}, {125, "second"},  {150, nullptr}};
    for (const Case& k : cases)
    {
        c->SetFrame(k.frame);
        if (k.shown == nullptr)
        {
            EXPECT_EQ(c->GetShownSubTitle(), nullptr) << k.frame;
            EXPECT_STREQ(hud::GetSubtitle(), "") << k.frame;
        }
        else
        {
            EXPECT_STREQ(c->GetShownSubTitle(), k.shown) << k.frame;
            EXPECT_STREQ(hud::GetSubtitle(), k.shown) << k.frame;
        }
    }
}

void AddFile(const char* name, const std::string& text)
{
    void* block = VFS_AddMemoryFile(name, uint32_t(text.size()));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, text.data(), text.size());
}

TEST_F(CutScenes, SubtitleFilesTakeOnlyQuotedLinesOfThreeArguments)
{
    const std::string text = "0 2 \"Hello there\"\n"
                             "2 4 not_quoted\n"
                             "4;6; \"semicolons\"\n"
                             "1 2 \"one\" extra\n"
                             "6.5 8;\t\"last\"\n";
    test::WriteChunkSeed("cutscene_subtitles", "lines", gamechunks::Bytes(text.begin(), text.end()));
    AddFile("cut\\subs.txt", text);
    CutScene* c = level->NewCutScene("f", 0, 300);
    c->AddSubTitle("replaced", 0, 1);
    EXPECT_FALSE(c->LoadSubTitles("cut\\missing.txt"));
    EXPECT_EQ(c->m_SubTitles.Size(), 1);
    ASSERT_TRUE(c->LoadSubTitles("cut\\subs.txt"));
    ASSERT_EQ(c->m_SubTitles.Size(), 2);
    EXPECT_STREQ(c->m_SubTitles[0].text.Get(), "Hello there");
    EXPECT_FLOAT_EQ(c->m_SubTitles[0].end, 2.0f);
    EXPECT_STREQ(c->m_SubTitles[1].text.Get(), "last");
    EXPECT_FLOAT_EQ(c->m_SubTitles[1].start, 6.5f);
    VFS_RemoveMemoryFile("cut\\subs.txt", 1);
}

TEST_F(CutScenes, SkippedByKeysAndByHealthLost)
{
    auto* hero = new BaseCombatActor();
    hero->m_UniqueID = StringToFourCC("HERO");
    level->m_Actors.AddTail(hero);
    level->m_NumPlayers = 1;
    level->m_PlayerControls[0].SetControlActor(hero);
    level->m_Player = hero;
    CutScene* c = level->NewCutScene("skip", 0, 100);
    struct Case
    {
        uint8_t health;
        bool escaped;
    };
    for (const Case& k : {Case{235, false}, Case{234, true}, Case{0, true}}) // 20 lost, 21 lost, all lost
    {
        hero->m_Health = 255;
        c->Activate();
        ClearG();
        hero->m_Health = k.health;
        c->HandleInput(false, 0, 0);
        EXPECT_EQ(G(), k.escaped ? "finish(true,skip)" : "") << int(k.health);
    }
    hero->m_Health = 255;
    c->Activate();
    struct Key
    {
        bool pad;
        uint16_t released;
        uint16_t key;
        bool escaped;
    };
    const Key keys[] = {{false, 0, 57, true},    {false, 0, 1, true},     {false, 0, 28, false},
                        {true, 0x0020, 0, true}, {true, 0x2000, 0, true}, {true, 0x1000, 57, false}};
    for (const Key& k : keys)
    {
        ClearG();
        c->HandleInput(k.pad, k.released, k.key);
        EXPECT_EQ(G() == "finish(true,skip)", k.escaped) << k.released << " " << k.key;
    }
    // The frame's input: the player's pad, when plugged in, decides, and its skip release is
    // used up; the keyboard's Space does not skip then. Unplugged, the keyboard decides again.
    input::script::PlugPad(0);
    InputXPad pad(0);
    SetPlayerPad(&pad);
    InputServer typed;
    typed.m_KeyQueue[0] = 57;
    typed.m_nNumKeys = 1;
    pad.m_Released = 0x2000 | 0x0001;
    ClearG();
    c->ProcessInput(&typed, 0.0f);
    EXPECT_EQ(G(), "finish(true,skip)");
    EXPECT_EQ(pad.m_Released, 0x0001u);
    ClearG();
    c->ProcessInput(&typed, 0.0f);
    EXPECT_EQ(G(), "");
    input::script::UnplugPad(0);
    c->ProcessInput(&typed, 0.0f);
    EXPECT_EQ(G(), "finish(true,skip)");
    ClearG();
    typed.m_nNumKeys = 0; // no key this frame
    c->ProcessInput(&typed, 0.0f);
    EXPECT_EQ(G(), "");
    SetPlayerPad(nullptr);

    // Not escapable: nothing skips it, and the pad keeps its release.
    c->m_EscapeEnabled = false;
    ClearG();
    hero->m_Health = 0;
    c->HandleInput(false, 0, 57);
    EXPECT_EQ(G(), "");
    input::script::PlugPad(0);
    SetPlayerPad(&pad);
    pad.m_Released = 0x0020;
    c->ProcessInput(nullptr, 0.0f);
    EXPECT_EQ(G(), "");
    EXPECT_EQ(pad.m_Released, 0x0020u);
    SetPlayerPad(nullptr);
    input::script::UnplugPad(0);
    level->m_PlayerControls[0].SetControlActor(nullptr);
    level->m_Player = nullptr;
    level->m_Actors.Remove(hero);
    delete hero;
}

TEST_F(CutScenes, TheTableChecksItsHandleAndActs)
{
    ASSERT_EQ(RunAndGet("c = Level.NewCutScene('t', 0, 300); g = type(c)"), "userdata");
    EXPECT_EQ(RunAndGet("g = tostring((Level.NewCutScene('bad', 5, 5)))"), "nil");
    CutScene* c = level->FindCutScene("t");
    ASSERT_NE(c, nullptr);
    // Past the end: SetCurrentFrame clamps without evaluating, SetFrame clamps and evaluates.
    c->AddSubTitle("end", 9.0f, 20.0f);
    RunAndGet("CutScene.SetCurrentFrame(c, 500)");
    EXPECT_FLOAT_EQ(c->m_CurrentFrame, 300.0f);
    EXPECT_EQ(c->GetShownSubTitle(), nullptr);
    RunAndGet("CutScene.SetFrame(c, 500)");
    EXPECT_FLOAT_EQ(c->m_CurrentFrame, 300.0f);
    EXPECT_STREQ(c->GetShownSubTitle(), "end");
    RunAndGet("CutScene.SetCurrentFrame(c, -5)");
    EXPECT_FLOAT_EQ(c->m_CurrentFrame, 0.0f);

    RunAndGet(
        "CutScene.Play(c, 25); CutScene.SetLooped(c, true); CutScene.EnableEscape(c, false); "
        "CutScene.EnableDeltaLimit(c, false); CutScene.PreCache(c, 12); CutScene.SetBlurEffect(c, 0.5)");
    EXPECT_EQ(c->m_Playing, 1);
    EXPECT_FLOAT_EQ(c->m_FrameRate, 25.0f);
    EXPECT_TRUE(c->m_Looped);
    EXPECT_FALSE(c->m_EscapeEnabled);
    EXPECT_FALSE(c->m_DeltaLimit);
    EXPECT_EQ(c->m_PreCacheFrame, 12);
    EXPECT_FLOAT_EQ(c->m_BlurEffect, 0.5f);
    EXPECT_EQ(RunAndGet("g = tostring(CutScene.SetAudio(c, nil))"), "true");
    // A stream needs the sound manager.
    EXPECT_EQ(RunAndGet("g = tostring(CutScene.SetAudio(c, 'music'))"), "false");
    RunAndGet("CutScene.AddSubTitle(c, 'x', 1, 2); CutScene.AddNotify(c, 4, 20); CutScene.Stop(c)");
    EXPECT_EQ(c->m_SubTitles.Size(), 2);
    EXPECT_EQ(c->m_Notifies.Size(), 1);
    EXPECT_EQ(c->m_Playing, 0);

    // Activate makes it the view; with nil the level takes its own camera back.
    RunAndGet("CutScene.Activate(c, true)");
    EXPECT_EQ(level->GetActiveCamera(), c);
    EXPECT_TRUE(c->m_AutoDeactivate);
    RunAndGet("CutScene.Activate(c, false)");
    EXPECT_FALSE(c->m_AutoDeactivate);
    c->m_AutoDeactivate = true;
    RunAndGet("CutScene.Activate(c)");
    EXPECT_FALSE(c->m_AutoDeactivate) << "the one-argument form does not deactivate by itself";
    RunAndGet("CutScene.Activate(nil)");
    EXPECT_EQ(level->GetActiveCamera(), &level->m_PlayerControls[level->m_CurrentControl]);

    // A handle that is no live cut-scene does nothing; a number is also reported.
    m_Out.m_Texts.clear();
    RunAndGet("CutScene.Play(nil, 50)");
    EXPECT_FALSE(m_Out.Has("ScriptError"));
    RunAndGet("CutScene.Play(7, 50); CutScene.SetLooped(Level.FindCutScene('none'), false)");
    EXPECT_TRUE(m_Out.Has("ScriptError: Function <CutScene.Play> has inproper arguments, expected <uf>"));
    EXPECT_TRUE(c->m_Looped);
    EXPECT_EQ(c->m_Playing, 0);
    level->ReleaseCutScenes();
    EXPECT_EQ(RunAndGet("CutScene.Play(c, 50); g = 'after'"), "after"); // a stale handle is none
}

// An effect of the timeline that counts its restarts.
class CountedEffect : public IEffect
{
public:
    void Restart() override { ++restarts; }
    void DeleteThis() override { delete this; }
    EffectInterface* GetDefinition() override { return nullptr; }
    int restarts = 0;
};

// New frames for a running effect: it starts over while the world holds it, else it is stopped.
TEST_F(CutScenes, SetEffectRestartsARunningEffectOnlyInTheWorld)
{
    ASSERT_EQ(RunAndGet("c = Level.NewCutScene('fx', 0, 300); g = type(c)"), "userdata");
    CutScene* c = level->FindCutScene("fx");
    ASSERT_NE(c, nullptr);
    auto* effect = new CountedEffect();
    CutScene::Effect record;
    record.effect = effect;
    record.Id = StringToFourCC("FX1");
    record.state = 1;
    c->m_Effects.Add(record);
    int worldRecord = 0;
    effect->m_WorldData = &worldRecord;
    RunAndGet("CutScene.SetEffect(c, 'FX1', 5, 10)");
    EXPECT_EQ(effect->restarts, 1);
    EXPECT_EQ(c->m_Effects[0].state, 1);
    EXPECT_FLOAT_EQ(c->m_Effects[0].start, 5.0f);
    EXPECT_FLOAT_EQ(c->m_Effects[0].end, 10.0f);
    effect->m_WorldData = nullptr;
    RunAndGet("CutScene.SetEffect(c, 'FX1', 20, 40)");
    EXPECT_EQ(effect->restarts, 1);
    EXPECT_EQ(c->m_Effects[0].state, 0);
    // Before any player is steered, nil leaves the level without a camera instead of a
    // control that does not exist.
    level->m_CurrentControl = -1;
    RunAndGet("CutScene.Activate(c) CutScene.Activate(nil)");
    EXPECT_EQ(level->GetActiveCamera(), nullptr);
}

TEST_F(CutScenes, CameraParametersNameTheirKeysExactly)
{
    RunAndGet(
        "Level.AddCinematicCamera('@cam1', 2, 1, 2, 3, 4); Level.AddCinematicCamera('@CAM1', 5, 0, 0, 0, 0)");
    ASSERT_EQ(level->m_CinematicCameras.Size(), 1);
    CinematicCamera* cam = level->FindCinematicCamera("cam1");
    ASSERT_NE(cam, nullptr);
    EXPECT_FLOAT_EQ(cam->m_DofValues[3], 4.0f); // the second call changed nothing
    EXPECT_EQ(cam->m_CamFlags, uint32_t(CinematicCamera::CAM_LOOK_AT)) << "a new camera looks at its target";
    RunAndGet("c = Level.NewCutScene('p', 0, 10)");
    RunAndGet("CutScene.SetCameraParam(c, 'cam1', 'POS', 1, 2, 3)");
    EXPECT_EQ(cam->m_CamFlags & CinematicCamera::CAM_FIXED_POSITION, 0u);
    RunAndGet("CutScene.SetCameraParam(c, 'CAM1', 'pos', 1, 2, 3)");
    EXPECT_NE(cam->m_CamFlags & CinematicCamera::CAM_FIXED_POSITION, 0u);
    EXPECT_FLOAT_EQ(cam->m_Position.y, 2.0f);
    RunAndGet("CutScene.SetCameraParam(c, 'cam1', 'pos', true)");
    EXPECT_NE(cam->m_CamFlags & CinematicCamera::CAM_FIXED_POSITION, 0u);
    RunAndGet("CutScene.SetCameraParam(c, 'cam1', 'pos', false); CutScene.SetCameraParam(c, 'cam1', "
              "'islookat', true)");
    EXPECT_EQ(cam->m_CamFlags & CinematicCamera::CAM_FIXED_POSITION, 0u);
    EXPECT_NE(cam->m_CamFlags & CinematicCamera::CAM_LOOK_AT, 0u);
    EXPECT_EQ(RunAndGet("g = tostring(CutScene.SetCamera(c, 'cam1'))"), "true");
    EXPECT_EQ(RunAndGet("g = tostring((CutScene.SetCamera(c, 'nocam')))"), "nil");
    EXPECT_EQ(level->FindCutScene("p")->m_CinematicCamera, cam);
}

TEST_F(CutScenes, ThePreRenderPassLeavesIdleCutScenesIdle)
{
    CutScene* idle = level->NewCutScene("idle", 10, 100);
    CutScene* playing = level->NewCutScene("playing", 0, 100);
    playing->m_Playing = 1;
    playing->m_PreCacheFrame = 40;
    playing->SetFrame(5);
    int renders = 0;
    float seen[2] = {};
    struct Data
    {
        int* renders;
        float* seen;
    } data{&renders, seen};
    level->PreCacheCutScenes(
        [](Level&, CutScene& c, void* d)
        {
            auto* p = static_cast<Data*>(d);
            p->seen[(*p->renders)++] = c.m_CurrentFrame;
            EXPECT_TRUE(c.m_PreCaching);
        },
        &data);
    EXPECT_EQ(renders, 2);
    EXPECT_FLOAT_EQ(seen[0], 10.0f);
    EXPECT_FLOAT_EQ(seen[1], 40.0f);
    EXPECT_EQ(idle->m_Playing, 0);
    EXPECT_FLOAT_EQ(idle->m_FrameRate, 30.0f);
    EXPECT_FLOAT_EQ(playing->m_CurrentFrame, 5.0f);
    EXPECT_FALSE(playing->m_PreCaching);
}

} // namespace
} // namespace Vesk::kavrel
