#include "Core/OutputDevice.h"

#include <cstdio>

#include "Platform/os/Os.h"

namespace Vesk
{

OutputDevice::OutputDevice() : m_Buffer(new char[kFormatBufferSize])
{
    m_Buffer[0] = '\0';
}

OutputDevice::~OutputDevice()
{
    delete[] m_Buffer;
}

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
    // vsnprintf cuts at the buffer size and always terminates.
    int written = std::vsnprintf(m_Buffer, kFormatBufferSize, format, args);
    if (written < 0)
        m_Buffer[0] = '\0';
    Write(m_Buffer);
}

void OutputMBDevice::Write(const char* text)
{
    os::MessageBoxA(nullptr, text, m_Title.c_str(), m_Style | os::MB_SYSTEMMODAL);
}

} // namespace Vesk
