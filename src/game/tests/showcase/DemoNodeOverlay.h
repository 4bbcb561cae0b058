// The node physics controllers' overlay shown on the demo's live controllers: at one frame the
// game switches "ph_draw_node_physics_controller" on, has the overlay draw into a device of its
// own, logs what it wrote and switches it off again.
#pragma once

#include <cstdint>

namespace Vesk::kavrel
{

class DemoNodeOverlay
{
public:
    // One frame; the overlay runs once, at its frame.
    void Frame();

    static constexpr uint32_t kShowFrame = 90;
    uint32_t Messages() const { return m_Messages; }

private:
    uint32_t m_Frame = 0;
    uint32_t m_Messages = 0;
};

} // namespace Vesk::kavrel
