// The headless run's pictures on the demo level: the frames before each asked frame are drawn from
// the level's shot camera at the frame's key, the player's camera staying the active one and
// placing the sound listener; the picture of the store room is drawn from inside the room, the one
// of the yard shows the flag; after each picture the view goes back to the player's camera.
#include <gtest/gtest.h>

#include "DemoLevelFiles.h"
#include "DemoStart.h"

#include "Audio/AudioServer.h"
#include "Client/app/ClientSystem.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Client/app/SoundManager.h"
#include "Core/RootServer.h"
#include "RenderSystem/RenderServer.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TerrainWorld.h"
#include "UI/ConVar.h"
#include "game/tests/showcase/DemoFrameShots.h"
#include "game/DemoScale.h"
#include "game/tests/showcase/DemoTerrainWorld.h"
#include "Visibility/Camera.h"
#include "level/LevelDemo.h"
#include "support/LogLines.h"
#include "world/ClothWriters.h"
#include "world/DemoLamps.h"
#include "world/DemoRendering.h"

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

using namespace Vesk;
namespace fs = std::filesystem;

namespace
{

static_assert(kavrel::kLevelShotLeadFrames == levelwriters::kDemoShotLeadFrames);
static_assert(std::size(kavrel::kLevelShotFrames) == std::size(levelwriters::kDemoShotFrames) &&
                  kavrel::kLevelShotFrames[0] == levelwriters::kDemoShotFrames[0] &&
                  kavrel::kLevelShotFrames[1] == levelwriters::kDemoShotFrames[1],
              "the game asks for the frames the shot camera is keyed for");

// What each picture is to show: brushes of the demo world, each at an offset from its origin.
struct InView
{
    uint32_t frame;
    uint32_t saveId;
    Vector3 offset;
    const char* what;
};
const InView kInView[] = {
    {60, worldfile::kDemoLampCasterSaveIds[0], {0.0f, 0.0f, 0.0f}, "the lamp's crate in the corner"},
    {60, worldfile::kDemoLampCasterSaveIds[1], {0.0f, 0.0f, 0.0f}, "the lamp's crate ahead of the door"},
    {120, worldfile::kDemoFlagPoleSaveId, Vector3(1.0f, -0.6f, 0.0f) * kDemoScale,
     "the flag beside its pole's top"},
    {120, worldfile::kDemoPostSaveId, Vector3(0.0f, 2.0f, 0.0f) * kDemoScale,
     "the post that casts the sun's shadow"},
};

} // namespace

TEST(DemoFrameShots, TheAskedFramesAreDrawnFromTheLevelsShotCameraAndTheViewGoesBack)
{
    EXPECT_STREQ(kavrel::kLevelShotCameraFile, levelwriters::kDemoLevelShotCameraPath);
    test::LogLines log;
    test::DemoApplication app("demo_frame_shots", false);
    MainProcess* process = app.Process();
    const fs::path& dir = app.Dir();
    {
        test::DemoLevelFiles files;
        ASSERT_TRUE(test::OnDemoLevel(*process));
        kavrel::Level* level = process->GetActiveLevel();
        ASSERT_NE(level, nullptr);
        auto* world = dynamic_cast<TerrainWorld*>(level->GetWorld());
        ASSERT_NE(world, nullptr);
        RenderServer* server = process->GetRenderer();
        ASSERT_NE(server, nullptr);
        kavrel::CameraObject* const player = level->GetActiveCamera();
        ASSERT_NE(player, nullptr);
        ASSERT_NE(g_sgSoundMgr, nullptr);

        kavrel::DemoFrameShots shots("Game");
        for (uint32_t frame : kavrel::kLevelShotFrames)
            shots.Ask(frame, (dir / ("frame" + std::to_string(frame) + ".bmp")).string());
        shots.ViewFrom(kavrel::kLevelShotCameraFile, kavrel::kLevelShotLeadFrames);
        const std::vector<levelwriters::DemoShotKey>& keys = levelwriters::DemoLevelShotKeys();
        bool storeInRoom = false, yardOutdoors = false;
        float time = 1.0f;
        for (uint32_t frame = 1; frame <= 122; ++frame)
        {
            shots.BeforeLevel(level, frame);
            const bool lead = (frame >= 57 && frame <= 60) || (frame >= 117 && frame <= 120);
            ASSERT_EQ(shots.Viewing(), lead) << frame;
            EXPECT_TRUE(kavrel::cl_camplayer.GetBool())
                << "the level updates from its own camera, frame " << frame;
            // Only the frames around the pictures are drawn: the others leave the view alone.
            if (!lead && frame != 61 && frame != 121)
                continue;
            // The listener stays where the player's camera puts it, away from the shot camera's eye.
            level->UpdateListener(0.04f);
            Vector3 heard;
            g_sgSoundMgr->GetListener()->GetPosition(&heard.x, &heard.y, &heard.z);
            const Vector3 own = *player->GetListenerPosition();
            EXPECT_EQ(heard, own) << frame;
            if (lead)
            {
                EXPECT_GT((level->m_FreeCamera.GetCamera()->m_Position - own).GetLength(), 1.0f * kDemoScale)
                    << frame;
            }
            for (const levelwriters::DemoShotKey& k : keys)
                if (k.frame == frame)
                {
                    const Vector3& eye = level->m_FreeCamera.GetCamera()->m_Position;
                    EXPECT_NEAR(eye.x, k.eye[0], 1e-3f * kDemoScale) << frame;
                    EXPECT_NEAR(eye.y, k.eye[1], 1e-3f * kDemoScale) << frame;
                    EXPECT_NEAR(eye.z, k.eye[2], 1e-3f * kDemoScale) << frame;
                }
            // Drawn only: an update would start the level's opening cut-scene on its own camera.
            server->BeginFrame();
            shots.BeforeLevelRender();
            EXPECT_EQ(kavrel::cl_camplayer.GetBool(), !lead) << "drawn from the shot camera, frame " << frame;
            level->Render(time, 0.04f);
            shots.AfterLevelRender();
            EXPECT_TRUE(kavrel::cl_camplayer.GetBool()) << frame;
            time += 0.04f;
            server->EndFrame();
            server->Present(nullptr);
            shots.Frame(frame);
            EXPECT_EQ(level->GetActiveCamera(), player)
                << "the player's camera stays the level's, frame " << frame;
            const bool inRoom = world->GetViewFrame(world->GetRenderViewFrame()).CameraArea != nullptr;
            storeInRoom = storeInRoom || (frame == 60 && inRoom);
            yardOutdoors = yardOutdoors || (frame == 120 && !inRoom);
            Camera& view = *level->m_FreeCamera.GetCamera();
            view.Update();
            for (const InView& v : kInView)
            {
                if (v.frame != frame)
                    continue;
                TWorldModel* brush = world->FindBrushBySaveID(v.saveId);
                ASSERT_NE(brush, nullptr) << v.what;
                EXPECT_TRUE(view.IsSphereVisible(brush->GetWorldPosition() + v.offset, 0.2f * kDemoScale))
                    << v.what << " is in the picture of frame " << frame;
            }
        }
        EXPECT_EQ(shots.Written(), 2u);
        for (uint32_t frame : kavrel::kLevelShotFrames)
            EXPECT_TRUE(fs::exists(dir / ("frame" + std::to_string(frame) + ".bmp"))) << frame;
        EXPECT_TRUE(log.Contains("Game frame 57: the level is drawn from its shot camera <" +
                                 std::string(kavrel::kLevelShotCameraFile) + ">"));
        EXPECT_TRUE(storeInRoom) << "the store's picture is drawn from inside the room";
        EXPECT_TRUE(yardOutdoors) << "the yard's picture is drawn from outdoors";
        EXPECT_FALSE(log.Contains("no shot camera"));
        process->Shut();
    }
}

// Without the camera's file the pictures are still written, from the level's own view, and one
// warning says so.
TEST(DemoFrameShots, AMissingShotCameraLeavesTheLevelsOwnViewWithOneWarning)
{
    test::LogLines log;
    RootServer root; // the file system the camera's file is looked for in
    kavrel::Level level;
    kavrel::DemoFrameShots shots("Game");
    shots.Ask(3, "unused.bmp");
    shots.ViewFrom("Levels\\nowhere\\shots.macv", 2);
    for (uint32_t frame = 1; frame <= 4; ++frame)
    {
        shots.BeforeLevel(&level, frame);
        EXPECT_FALSE(shots.Viewing());
        EXPECT_TRUE(kavrel::cl_camplayer.GetBool());
    }
    int32_t warnings = 0;
    for (const std::string& line : log.lines)
        warnings += line.find("no shot camera") != std::string::npos;
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(
        log.Contains("WARNING: Game frame 1: no shot camera <Levels\\nowhere\\shots.macv>, the level's own "
                     "view is drawn"));
}
