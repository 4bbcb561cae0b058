// Pictures of chosen frames of a run: each asked-for frame's picture is written from the back
// buffer to its file once that frame is drawn, so a headless run leaves the same moments behind.
// With a shot camera the level is drawn from it for the asked frames and a few frames before each:
// a cinematic camera file of the level whose keys are frames of the run, so that the pictures
// show the same view however fast the frames go.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vesk::kavrel
{

class Level;

// The demo level's shot camera and the frames drawn from it before each picture (the world draws
// what its cull found for the frame before, and a turning view shows its motion blur).
inline constexpr const char* kLevelShotCameraFile = "Levels\\level08.zamok\\shots.macv";
inline constexpr uint32_t kLevelShotLeadFrames = 3;

class DemoFrameShots
{
public:
    // What the log lines call the pictures ("Terrain world frame 60 written to ...").
    explicit DemoFrameShots(std::string what) : m_What(std::move(what)) {}
    ~DemoFrameShots();
    DemoFrameShots(const DemoFrameShots&) = delete;
    DemoFrameShots& operator=(const DemoFrameShots&) = delete;

    // Frame number frame (counted from 1) is to be written to path.
    void Ask(uint32_t frame, std::string path);
    // The level's frames from leadFrames before each asked frame up to it are drawn from the
    // level's cinematic camera of the file, evaluated at the frame's number.
    void ViewFrom(std::string cameraFile, uint32_t leadFrames);
    // Before the level updates and draws frame number frame (null: no level): within an asked
    // frame's lead the level's free camera takes the shot camera's view; after it the view goes
    // back. The level's update runs as ever: the active camera stays the level's, keeps its input
    // and places the sound listener.
    void BeforeLevel(Level* level, uint32_t frame);
    // Around the level's drawing: within a lead the level is drawn from its free camera, and only
    // while it draws.
    void BeforeLevelRender();
    void AfterLevelRender();
    // The back buffer holds frame number frame: its picture is written if it was asked for.
    void Frame(uint32_t frame);
    uint32_t Written() const { return m_Written; }
    bool Viewing() const { return m_Viewing; }

private:
    struct Shot
    {
        uint32_t frame;
        std::string path;
    };
    bool InLead(uint32_t frame) const;
    void EndView();

    std::string m_What;
    std::vector<Shot> m_Shots;
    uint32_t m_Written = 0;
    std::string m_CameraFile;
    uint32_t m_LeadFrames = 0;
    bool m_Viewing = false;
    bool m_Drawing = false; // between BeforeLevelRender and AfterLevelRender of a viewed frame
    bool m_Warned = false;
    // The console variable the drawing sets, as it was before.
    bool m_CamPlayer = true;
};

} // namespace Vesk::kavrel
