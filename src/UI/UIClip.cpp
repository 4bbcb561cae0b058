// The scissor clip of edits and lists.
#include "UI/UIClip.h"

#include <algorithm>

#include "Platform/Rect.h"
#include "RenderSystem/RenderServer.h"
#include "UI/UICheck.h"

namespace Vesk::ui
{

// Narrows the device's scissor and the server's text clip together for the object's lifetime. The
// constructor saves the old text clip; the destructor puts it back after EndScissor, which does
// nothing if the scissor has already been ended. With no device only the text clip changes, and it
// is then not cut to the viewport.
ScissorClip::ScissorClip(Server* server, int32_t x, int32_t y, int32_t cx, int32_t cy)
    : m_Server(server), m_Saved(server->m_TextClip)
{
    // Drawing queued earlier must go out first, or it would be cut by a box it was not meant for.
    server->Flush();
    RECT clip = {x, y, x + cx, y + cy};
    VESK_UI_CHECK(server->m_Renderer != nullptr, "m_Renderer");
    IDirect3DDevice9* device = server->m_Renderer != nullptr ? server->m_Renderer->GetDevice() : nullptr;
    if (device != nullptr)
    {
        D3DVIEWPORT9 vp = {};
        device->GetViewport(&vp);
        clip.left = std::max(clip.left, int32_t(vp.X));
        clip.top = std::max(clip.top, int32_t(vp.Y));
        clip.right = std::min(clip.right, int32_t(vp.X + vp.Width));
        clip.bottom = std::min(clip.bottom, int32_t(vp.Y + vp.Height));
        device->SetScissorRect(&clip);
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
        m_bScissor = true;
    }
    server->m_TextClip = {clip.left, clip.top, clip.right, clip.bottom};
}

void ScissorClip::EndScissor()
{
    if (!m_bScissor)
        return;
    m_Server->Flush();
    m_Server->m_Renderer->GetDevice()->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
    m_bScissor = false;
}

ScissorClip::~ScissorClip()
{
    EndScissor();
    m_Server->m_TextClip = m_Saved;
}

} // namespace Vesk::ui
