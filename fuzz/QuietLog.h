// The engine log of a fuzz target goes nowhere: a device that drops every line.
#pragma once

#include "Core/Log.h"
#include "Core/OutputDevice.h"

namespace vfuzz
{

struct NullDevice : Vesk::OutputDevice
{
    void Write(const char*) override {}
};

// Makes the null device the log's output, once; returns it.
inline NullDevice& QuietLog()
{
    static NullDevice device;
    static const bool set = []
    {
        Vesk::SetLogOutputDevice(&device);
        return true;
    }();
    (void)set;
    return device;
}

} // namespace vfuzz
