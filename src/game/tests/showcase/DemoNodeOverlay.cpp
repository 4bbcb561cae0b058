/*
 * Has the overlay draw once into a local device, then keeps the message count and logs it with the
 * first text.
 */
#include "game/tests/showcase/DemoNodeOverlay.h"

#include "Core/Log.h"
#include "RenderSystem/RenderServer.h"
#include "UI/ConVar.h"
#include "UI/DebugOutput.h"
#include "World/NodePhysicsController.h"

namespace Vesk::kavrel
{

void DemoNodeOverlay::Frame()
{
    // Only the 90th call passes; if the overlay, its switch or the render server is missing then,
    // the calls after it do not try again.
    if (++m_Frame != kShowFrame)
        return;
    TDebugOutput<NodePhysicsController>* overlay = GetNodePhysicsControllerOutput();
    ConVar* on = ConVar::Find("ph_draw_node_physics_controller");
    if (overlay == nullptr || on == nullptr || g_pRenderSg == nullptr)
        return;
    DebugOutputDevice device;
    on->SetBool(true);
    overlay->Print(g_pRenderSg, &device);
    // The messages stay in the device, so they are read after the switch is off.
    on->SetBool(false);
    const VArray<DebugOutputDevice::Message>& messages = device.GetMessages();
    m_Messages = messages.Size();
    LogPrintf("Node overlay: %u controller(s), %u message(s)%s%s", uint32_t(overlay->GetObjects().size()), m_Messages,
              m_Messages > 0 ? ", first: " : "", m_Messages > 0 ? messages[0].text.c_str() : "");
}

} // namespace Vesk::kavrel
