// The heaps' debug outputs ("r_draw_mspace" for the named heaps, "r_draw_mspacela" for the
// large-alignment heaps): while its switch is on, the output hands the overlay's list the
// statistics line of every live heap of its kind, in the order the heaps were made.
#pragma once

#include <cstdint>

#include "Core/MSpace.h"
#include "UI/DebugOutput.h"

namespace Vesk
{

// Heap is MSpace or MSpaceLargeAlign; built as a global object of priority 1.
template <class Heap> class HeapDebugOutput final : public IDebugOutput
{
public:
    HeapDebugOutput(const char* name, bool defaultValue) : IDebugOutput(name, defaultValue) {}

    void Print(RenderServer*, DebugOutputDevice* device) override
    {
        // The heaps' own drawing flag follows the switch.
        Heap::SetDrawStatistics(IsEnabled());
        if (device != nullptr)
            Heap::DrawStatistics(&ToDevice, device);
    }

private:
    static void ToDevice(void* user, const char* tag, const char* text, uint32_t colour)
    {
        static_cast<DebugOutputDevice*>(user)->AddMessage(tag, text, colour);
    }
};

} // namespace Vesk
