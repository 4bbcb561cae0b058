// A node's animation controller (controller kind 1) that the world runs once per drawn frame: when
// the world draws the node and the controller's stamp is not the frame's, it steps the controller
// (when active) and writes the frame's stamp into it. A stamp equal to the world's current frame
// therefore means the node was posed for this frame.
#pragma once

#include <cstdint>

#include "World/INodeController.h"

namespace Vesk
{

class INodeAnimationController : public INodeController
{
public:
    // The per-frame step, with the frame's time step in seconds.
    virtual void Update(float dt) = 0;

    // Steps the controller for the frame of the given stamp, once however often the frame
    // reaches it; an inactive controller is stamped without a step.
    void RunForFrame(uint32_t stamp, float dt)
    {
        if (m_NoticeStamp == int32_t(stamp))
            return;
        m_NoticeStamp = int32_t(stamp);
        if (m_Active != 0)
            Update(dt);
    }
    // Whether the world ran the controller in the frame of the given stamp.
    bool IsStamped(uint32_t stamp) const { return m_NoticeStamp == int32_t(stamp); }

    uint8_t m_Active = 1;
    // The stamp of the frame that last ran the controller; -1 until one has, 0 after the world
    // restarted its stamps.
    int32_t m_NoticeStamp = -1;
};

} // namespace Vesk
