// A hook the world calls while it draws a frame: the running level hands itself to the world as
// one, so that the AI's debug drawing can take part in the frame.
#pragma once

#include <cstdint>

namespace Vesk
{

class ICustomRender
{
public:
    virtual void BeginRender() {}
    virtual void EndRender() {}
    // The AI's debug drawing: a time and two values the world passes through.
    virtual void DebugDraw(float time, int32_t first, int32_t second)
    {
        (void)time;
        (void)first;
        (void)second;
    }
    virtual void BeforeAlpha() {}
    virtual void AfterAlpha() {}
    virtual ~ICustomRender() = default;
};

} // namespace Vesk
