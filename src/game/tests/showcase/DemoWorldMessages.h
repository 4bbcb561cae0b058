// The demo level's side of the world's messages: a listener that logs each message the terrain
// world sends the level ('LHSW' from a lamp, 'WOAS' from an animation switched off), and the
// demo's changes to the level's projector and lamp that make the world speak.
#pragma once

#include <cstdint>

#include "Core/RootServer.h"

namespace Vesk
{
class TerrainWorld;
}

namespace Vesk::kavrel
{

// The demo level's projector.
inline constexpr const char* kDemoProjectorName = "window_light";

// Logs "World message '<code>': object <0x...>, value <n>" and counts what it heard.
class DemoMessageLog final : public IMessageListener
{
public:
    void OnMessage(uint32_t message, void* sender, uint32_t value) override;
    int32_t Heard() const { return m_Heard; }
    uint32_t LastMessage() const { return m_Last; }

private:
    int32_t m_Heard = 0;
    uint32_t m_Last = 0;
};

struct DemoProjectorResult
{
    bool found = false;     // the level's projector exists
    bool recoloured = false; // it reads back the new colour
    bool blinking = false;  // it holds a blink record
    int32_t litModels = 0;  // the world models it lights
    int32_t lampMessages = 0;
};

// Gives the level's projector a warm colour and a flicker (both logged), then switches the
// hall's lamp on, off and on so that the listener hears the world's 'LHSW' as its light goes out
// and comes back.
DemoProjectorResult RunDemoProjector(TerrainWorld& world, DemoMessageLog& log);

} // namespace Vesk::kavrel
