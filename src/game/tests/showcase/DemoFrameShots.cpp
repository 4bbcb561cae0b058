/*
 * Saves screenshots of requested frames and, for the frames leading up to them, poses the level's
 * free camera from a cinematic camera file. Each frame runs BeforeLevel, BeforeLevelRender,
 * AfterLevelRender and Frame in that order: the first decides m_Viewing, the next two borrow
 * cl_camplayer around the drawing, and the last saves the picture. EndView undoes a view at any
 * point, even between the two render calls.
 */
#include "game/tests/showcase/DemoFrameShots.h"

#include "Client/app/Level.h"
#include "Core/Log.h"
#include "RenderSystem/RenderServer.h"
#include "UI/ConVar.h"
#include "Visibility/CinematicCamera.h"

namespace Vesk::kavrel
{

extern ConVar cl_camplayer; // false: the level is drawn, and heard, from its free camera

DemoFrameShots::~DemoFrameShots()
{
    EndView();
}

void DemoFrameShots::Ask(uint32_t frame, std::string path)
{
    m_Shots.push_back(Shot{frame, std::move(path)});
}

void DemoFrameShots::ViewFrom(std::string cameraFile, uint32_t leadFrames)
{
    m_CameraFile = std::move(cameraFile);
    m_LeadFrames = leadFrames;
}

bool DemoFrameShots::InLead(uint32_t frame) const
{
    // The lead is added to frame rather than taken from shot.frame, which would wrap below zero
    // for an early shot. With a lead of 3 and a shot at frame 60, frames 57 to 60 match.
    for (const Shot& shot : m_Shots)
        if (frame <= shot.frame && frame + m_LeadFrames >= shot.frame)
            return true;
    return false;
}

void DemoFrameShots::BeforeLevel(Level* level, uint32_t frame)
{
    if (m_CameraFile.empty() || level == nullptr || !InLead(frame))
    {
        EndView();
        return;
    }
    // The level owns its cinematic cameras: a level loaded since the last view reads the file again.
    CinematicCamera* camera = level->FindCinematicCamera(m_CameraFile.c_str());
    const bool fresh = camera == nullptr;
    if (fresh)
        camera = level->AddCinematicCamera(m_CameraFile.c_str());
    if (camera == nullptr)
    {
        if (!m_Warned)
            LogWarning("WARNING: %s frame %u: no shot camera <%s>, the level's own view is drawn",
                       m_What.c_str(), frame, m_CameraFile.c_str());
        m_Warned = true;
        EndView();
        return;
    }
    Camera& view = *level->m_FreeCamera.GetCamera();
    if (fresh || !m_Viewing)
        camera->ApplyTo(view, nullptr); // its projection, looking at its target
    if (!m_Viewing)
    {
        m_Viewing = true;
        LogPrintf("%s frame %u: the level is drawn from its shot camera <%s>", m_What.c_str(), frame,
                  m_CameraFile.c_str());
    }
    camera->Update(view, float(frame), nullptr, 0.0f);
}

void DemoFrameShots::BeforeLevelRender()
{
    // A second call before AfterLevelRender must not save again: it would keep the false set here
    // as the value to go back to.
    if (!m_Viewing || m_Drawing)
        return;
    m_CamPlayer = cl_camplayer.GetBool();
    cl_camplayer.SetBool(false);
    m_Drawing = true;
}

void DemoFrameShots::AfterLevelRender()
{
    if (!m_Drawing)
        return;
    cl_camplayer.SetBool(m_CamPlayer);
    m_Drawing = false;
}

void DemoFrameShots::EndView()
{
    AfterLevelRender();
    m_Viewing = false;
}

void DemoFrameShots::Frame(uint32_t frame)
{
    for (const Shot& shot : m_Shots)
    {
        // The loop goes on after a match, so a frame asked for twice is written to both paths.
        if (shot.frame != frame)
            continue;
        if (g_pRenderSg != nullptr && g_pRenderSg->SaveScreenshot(shot.path.c_str()))
        {
            ++m_Written;
            LogPrintf("%s frame %u written to %s", m_What.c_str(), frame, shot.path.c_str());
        }
        else
            LogWarning("WARNING: %s frame %u could not be written to %s", m_What.c_str(), frame,
                       shot.path.c_str());
    }
}

} // namespace Vesk::kavrel
