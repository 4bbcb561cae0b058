// Any bytes as a playthrough script: read, and when every line is good, played on a clock of its
// own against an input that takes every event, with the script's own log texts coming now and
// then, until it ends or a bounded number of frames has passed.
#include "Client/app/Playthrough.h"
#include "Input/InputServer.h"

#include "../QuietLog.h"

#include <cstdint>
#include <string>
#include <vector>

namespace
{

using namespace Vesk;
using namespace Vesk::kavrel;

// Takes every event; the cursor goes where the mouse takes it and the view turns with it, so that
// the waits on menu items and headings can be met as well as run out.
struct AnyInput : PlaythroughInput
{
    int32_t cursorX = 400, cursorY = 300;
    float yaw = 0.0f;
    uint32_t calls = 0;

    void Key(uint8_t, bool) override { ++calls; }
    void Char(uint32_t) override { ++calls; }
    void MouseMove(int32_t dx, int32_t dy) override
    {
        cursorX += dx, cursorY += dy;
        yaw += 0.1f * float(dx);
        while (yaw > 180.0f)
            yaw -= 360.0f;
        while (yaw < -180.0f)
            yaw += 360.0f;
    }
    bool Cursor(int32_t& x, int32_t& y) override
    {
        x = cursorX, y = cursorY;
        return (calls & 7u) != 7u;
    }
    bool ItemPoint(const std::string&, int32_t item, int32_t& x, int32_t& y, bool& focused) override
    {
        x = 100, y = 20 * item;
        focused = cursorX == x && cursorY == y;
        return (calls & 3u) != 3u;
    }
    bool ViewYaw(float& degrees) override
    {
        degrees = yaw;
        return true;
    }
    void MouseButton(uint32_t, bool) override { ++calls; }
    void Wheel(int32_t) override { ++calls; }
    void PadConnected(bool) override { ++calls; }
    void PadState(const input::XINPUT_GAMEPAD&) override { ++calls; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    if (size > (1u << 16))
        return 0;
    static const InputServer* keys = new InputServer();
    const std::string text(reinterpret_cast<const char*>(data), size);
    PlaythroughScript script = ParsePlaythrough(text, [](const char* name) { return keys->GetKeyCode(name); });
    if (!script.errors.empty())
        return 0;

    std::vector<std::string> logTexts;
    for (const PlaythroughCommand& command : script.commands)
        if (!command.text.empty())
            logTexts.push_back("Level: " + command.text);

    AnyInput input;
    PlaythroughPlayer player(std::move(script.commands), input);
    // Frames of a quarter second; the byte sizes pick which text the log says and when.
    for (uint32_t frame = 0; frame < 4000 && player.GetState() == PlaythroughPlayer::State::Running; ++frame)
    {
        if (!logTexts.empty() && frame % 5 == size % 5)
            player.OnLogLine(logTexts[(frame / 5 + size) % logTexts.size()].c_str());
        player.Update(0.25f);
        if (player.GetNext() > player.GetCommandCount())
            __builtin_trap(); // the next command lies past the script's end
    }
    return 0;
}
