#include "Core/OutputDevice.h"

#include <cstdio>

#include "Platform/os/Os.h"

namespace Vesk
{

OutputDevice::OutputDevice() = default;

OutputDevice::~OutputDevice() = default;

void OutputDevice::Print(const char* text)
{
    if (text != nullptr)
        Write(text);
}

void OutputDevice::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VPrintf(format, args);
    va_end(args);
}

void OutputDevice::VPrintf(const char* format, va_list args)
{
    if (format == nullptr)
        return;
    // Each call formats in a buffer of its own, so threads may print on one device at once
    // (the device's Write keeps its own order). vsnprintf cuts at the size and terminates.
    char buffer[kFormatBufferSize];
    int written = std::vsnprintf(buffer, kFormatBufferSize, format, args);
    if (written < 0)
        buffer[0] = '\0';
    Write(buffer);
}

void OutputMBDevice::Write(const char* text)
{
    os::MessageBoxA(nullptr, text, m_Title.c_str(), m_Style | os::MB_SYSTEMMODAL);
}

} // namespace Vesk
