#include "Core/OutputFileDevice.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace Vesk
{

namespace
{

const char kBuildBanner[] = "Vesk v0.9x, Release debug build ( May 26 2014, 14:11:29 )";

} // namespace

OutputFileDevice::~OutputFileDevice()
{
    Flush();
}

void OutputFileDevice::CreateFileA(const char* path, bool writeHeader)
{
    CriticalSectionGuard guard(m_DeviceLock);
    m_FileName.clear();
    if (path == nullptr || *path == '\0')
        return;
    std::FILE* file = std::fopen(path, "wt");
    if (file == nullptr)
        return;
    m_FileName = path;
    if (writeHeader)
    {
        char dashes[81];
        std::memset(dashes, '-', 80);
        dashes[80] = '\0';
        std::time_t now = std::time(nullptr);
        std::tm local = {};
        localtime_r(&now, &local);
        char when[64];
        std::strftime(when, sizeof(when), "%a %b %e %H:%M:%S %Y\n", &local);
        std::fprintf(file, "%s\n", dashes);
        std::fprintf(file, " %s\n", kBuildBanner);
        std::fprintf(file, " File created on %s", when);
        std::fprintf(file, "%s\n\n", dashes);
    }
    std::fclose(file);
    // Not yet on a worker thread: lines are written by Flush.
    Flush();
}

void OutputFileDevice::Write(const char* text)
{
    if (text == nullptr)
        return;
    size_t length = std::strlen(text);
    ScopedSpinLock lock(&m_QueueLock);
    do
    {
        size_t part = length < kMaxLineLength ? length : kMaxLineLength;
        m_Incoming.emplace_back(text, part);
        text += part;
        length -= part;
    } while (length > 0);
}

void OutputFileDevice::AppendLine(const char* line)
{
    if (m_FileName.empty())
        return;
    std::FILE* file = std::fopen(m_FileName.c_str(), "a+t");
    if (file == nullptr)
        return;
    std::fprintf(file, "%s\n", line);
    std::fclose(file);
}

void OutputFileDevice::Flush()
{
    CriticalSectionGuard guard(m_DeviceLock);
    ScopedSpinLock lock(&m_QueueLock);
    for (const std::string& line : m_Incoming)
        AppendLine(line.c_str());
    m_Incoming.clear();
    m_Incoming.shrink_to_fit();
}

} // namespace Vesk
