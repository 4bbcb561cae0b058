// A control that draws outside the batch's text clip (edits, lists) sets the device's scissor
// rectangle to itself for the length of its drawing; the server's text clip follows it.
#pragma once

#include "UI/UIServer.h"

namespace Vesk::ui
{

class ScissorClip
{
public:
    // Flushes pending drawing and clips to the box intersected with the viewport.
    ScissorClip(Server* server, int32_t x, int32_t y, int32_t cx, int32_t cy);
    // Flushes what was drawn inside and switches scissor testing off; the text clip is restored.
    ~ScissorClip();
    // Ends the scissor early (the text clip stays until the destructor).
    void EndScissor();
    ScissorClip(const ScissorClip&) = delete;
    ScissorClip& operator=(const ScissorClip&) = delete;

private:
    Server* m_Server;
    Server::TextClip m_Saved;
    bool m_bScissor = false;
};

} // namespace Vesk::ui
