// The level's cinematic cameras and cut-scenes: made by the level script, found by name, evaluated
// once ahead in the pre-render pass, and let go with the level.
#include <strings.h>

#include "Client/app/CutScene.h"
#include "Client/app/Level.h"
#include "Client/app/LevelScriptFamilies.h"
#include "Core/Log.h"
#include "Visibility/CinematicCamera.h"

namespace Vesk::kavrel
{

CinematicCamera* Level::AddCinematicCamera(const char* name)
{
    if (name == nullptr)
        return nullptr;
    auto* camera = new CinematicCamera();
    if (!camera->Load(name))
    {
        delete camera;
        return nullptr;
    }
    camera->SetName(name);
    m_CinematicCameras.Add(camera);
    return camera;
}

CinematicCamera* Level::NewCinematicCamera(const char* name)
{
    auto* camera = new CinematicCamera();
    camera->SetName(name != nullptr ? name : "");
    // A camera made by a script has no file to say how it aims: it looks at its target.
    camera->SetLookAt(true);
    m_CinematicCameras.Add(camera);
    return camera;
}

CinematicCamera* Level::FindCinematicCamera(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (int32_t i = 0; i < m_CinematicCameras.Size(); ++i)
        if (strcasecmp(m_CinematicCameras[i]->GetName(), name) == 0)
            return m_CinematicCameras[i];
    return nullptr;
}

CutScene* Level::NewCutScene(const char* name, float startFrame, float endFrame)
{
    auto* cutScene = new CutScene(this, name, startFrame, endFrame);
    m_CutScenes.Add(cutScene);
    return cutScene;
}

CutScene* Level::FindCutScene(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (int32_t i = 0; i < m_CutScenes.Size(); ++i)
        if (strcasecmp(m_CutScenes[i]->GetName(), name) == 0)
            return m_CutScenes[i];
    return nullptr;
}

bool Level::HasCutScene(const void* cutScene) const
{
    for (int32_t i = 0; cutScene != nullptr && i < m_CutScenes.Size(); ++i)
        if (m_CutScenes[i] == cutScene)
            return true;
    return false;
}

void Level::PreCacheCutScenes(void (*render)(Level& level, CutScene& cutScene, void* data), void* data)
{
    for (int32_t i = 0; i < m_CutScenes.Size(); ++i)
    {
        CutScene& c = *m_CutScenes[i];
        c.m_PreCaching = true;
        if (c.m_Playing == 0)
        {
            // An idle cut-scene is shown at its start and stays idle.
            c.m_Playing = 1;
            c.m_FrameRate = 30.0f;
            c.Update(0.0f);
            c.StopPlaying();
            if (render != nullptr)
                render(*this, c, data);
        }
        else if (c.m_PreCacheFrame != -1)
        {
            const float frame = c.m_CurrentFrame;
            c.SetFrame(float(c.m_PreCacheFrame));
            c.Update(0.0f);
            if (render != nullptr)
                render(*this, c, data);
            c.SetFrame(frame);
            c.Update(0.0f);
        }
        c.m_PreCaching = false;
    }
}

void Level::ReleaseCutScenes()
{
    // The effects scripts hold handles to go with the world, after this.
    if (m_World != nullptr)
        levelscript::ForgetScriptHandles(m_World);
    for (int32_t i = 0; i < m_CutScenes.Size(); ++i)
    {
        if (m_ActiveCamera == m_CutScenes[i])
            m_ActiveCamera = nullptr;
        if (m_ReturnCamera == m_CutScenes[i])
            m_ReturnCamera = nullptr;
        delete m_CutScenes[i];
    }
    m_CutScenes.Clear();
    for (int32_t i = 0; i < m_CinematicCameras.Size(); ++i)
        delete m_CinematicCameras[i];
    m_CinematicCameras.Clear();
}

} // namespace Vesk::kavrel
