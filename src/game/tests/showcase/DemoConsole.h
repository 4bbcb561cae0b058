// The demo's console and debug overlay: the application's console, or where no application runs
// (the tests) a console of its own made after the UI server (over the top 40 % of the screen, font 0, white
// text), opened and closed with the console key, updated and drawn every frame; and the debug output system's
// drawing half, whose frame runs after the scene with the render server, the world's camera and a trace over
// the demo scene's collision shapes. Without a display a scripted sequence opens the console, types a command
// that binds a key to a debug output's switch, closes it, presses the key and opens the console again, so
// that the last frames show the console and the overlay.
#pragma once

#include <cstdint>
#include <memory>

#include "Collision/Collision.h"
#include "UI/Console.h"
#include "UI/DebugOutputDraw.h"
#include "UI/DebugOverlayTrace.h"

namespace Vesk
{
class Camera;
}

namespace Vesk::kavrel
{

class DemoConsole
{
public:
    // Needs the UI server and the input server; camera: the world's, or null.
    DemoConsole(bool scripted, Camera* camera);
    // On the application's console, which it opens, updates and draws itself: the scripted
    // sequence and the debug output frame only.
    DemoConsole(bool scripted, Camera* camera, ui::Console* console);
    // Gives the log its own device back before the console goes.
    ~DemoConsole();
    DemoConsole(const DemoConsole&) = delete;
    DemoConsole& operator=(const DemoConsole&) = delete;

    bool Ready() const { return m_Console != nullptr; }
    // After the scene, inside the frame: the console's keys, the console, the debug output frame.
    void Frame(float dt);
    ui::Console* Console() const { return m_Console; }

private:
    void RunScript();

    std::unique_ptr<ui::DebugOutputDraw> m_Draw;
    void StartOverlay();

    std::unique_ptr<ui::Console> m_Own;
    ui::Console* m_Console = nullptr;
    Camera* m_Camera;
    bool m_Scripted;
    uint32_t m_Frame = 0;
    bool m_SawMessages = false;
    // The demo world traces nothing: boxes where its wall and crates stand answer the label rays.
    ui::OverlayShapeTrace m_Trace;
    CollisionGeomBox m_WallGeom = {}, m_CrateGeom = {};
    Matrix4 m_WallAt = Matrix4::IDENTITY, m_CrateAt[3] = {Matrix4::IDENTITY, Matrix4::IDENTITY, Matrix4::IDENTITY};
};

} // namespace Vesk::kavrel
