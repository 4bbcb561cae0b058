/*
 * Runs a script that turns the level's target camera on the guard, then watches from frame to
 * frame until another camera is active. Frame moves from idle to watching to done, and a failure
 * on the way goes straight to done so that a caller polling Done isn't held up. When the object is
 * disabled the step stays idle and Done stays false.
 */
#include "game/DemoControl.h"

#include "Client/BaseActor.h"
#include "Client/Level.h"
#include "Core/Log.h"
#include "Script/ScriptManager.h"

namespace Vesk::kavrel
{

void DemoControl::Frame(Level* level, bool ready, float dt)
{
    if (!m_Enabled || !ready || m_Step == kDone)
        return;
    if (level == nullptr)
    {
        m_Step = kDone;
        return;
    }
    CameraTargetActor& camera = level->m_TargetCamera;
    if (m_Step == kIdle)
    {
        // Set before the script runs, so both early returns below leave the routine finished; only
        // a target camera that really became active changes it to watching.
        m_Step = kDone;
        if (g_ScriptMgr == nullptr)
            return;
        {
            ScriptLock lock;
            g_ScriptMgr->RunString("local guard = Level.FindActor('GRD1')\n"
                                   "print('Cameras: the script points the target camera at the guard: ' .. "
                                   "tostring(Level.SetTargetCamera(guard, 3)))\n",
                                   false);
        }
        if (level->GetActiveCamera() != &camera)
            return;
        const Vector3& at = camera.GetCamera()->m_Position;
        const Vector3& focus = camera.GetCamera()->m_Target;
        LogPrintf("Cameras: the target camera stands at (%.2f, %.2f, %.2f), %.2f from the guard's head, for "
                  "%.1f s",
                  at.x, at.y, at.z, (at - focus).GetLength(), camera.GetTimeLeft());
        m_Time = 0.0f;
        m_Step = kWatching;
        return;
    }
    m_Time += dt;
    if (level->GetActiveCamera() == &camera)
    {
        // Two seconds of grace on top of the 3 asked for: a camera still active after 5 s is
        // logged and no longer waited for.
        if (m_Time > kTargetSeconds + 2.0f)
        {
            LogPrintf("Cameras: the target camera is still active after %.1f s", m_Time);
            m_Step = kDone;
        }
        return;
    }
    const CameraObject* now = level->GetActiveCamera();
    LogPrintf("Cameras: after %.1f s the view is back with %s", m_Time,
              now != nullptr && now->GetClassId() == kCameraIdControl ? "the player's control" : "another camera");
    m_Step = kDone;
}

} // namespace Vesk::kavrel
