/*
 * Keeps a list of frame numbers with their paths and, for each drawn frame, has the render server
 * save the matching ones.
 */
#include "game/DemoFrameShots.h"

#include "Core/Log.h"
#include "RenderSystem/RenderServer.h"

namespace Vesk::kavrel
{

void DemoFrameShots::Ask(uint32_t frame, std::string path)
{
    m_Shots.push_back(Shot{frame, std::move(path)});
}

void DemoFrameShots::Frame(uint32_t frame)
{
    // Entries stay in the list and the search goes on after a match, so one frame can be written
    // to several paths.
    for (const Shot& shot : m_Shots)
    {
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
