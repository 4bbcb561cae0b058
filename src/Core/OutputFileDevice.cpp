#include "Core/OutputFileDevice.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace Vesk
{

namespace
{

const char kBuildBanner[] = "Vesk v0.9x, Release debug build ( May 26 2014, 14:11:29 )";

} // namespace

OutputFileDevice::OutputFileDevice() : m_StartedEvent(os::CreateEvent(true, false)) {}

OutputFileDevice::~OutputFileDevice()
{
    Flush();
    m_Worker.Stop();
    {
        CriticalSectionGuard guard(m_DeviceLock);
        CloseFile();
    }
    os::CloseHandle(m_StartedEvent);
}

std::string OutputFileDevice::GetFileName()
{
    CriticalSectionGuard guard(m_DeviceLock);
    return m_FileName;
}

void OutputFileDevice::CreateFileA(const char* path, bool writeHeader)
{
    // A running worker finishes with the old file: its lines and its stop line go there.
    if (m_Worker.IsRunning())
    {
        if (HasFile())
            Flush();
        m_Worker.Stop();
    }
    {
        CriticalSectionGuard guard(m_DeviceLock);
        CloseFile();
        m_FileName.clear();
        m_HasFile = false;
        m_WriteFailed = false;
        if (path == nullptr || *path == '\0')
            return;
        std::FILE* file = std::fopen(path, "wt");
        if (file == nullptr)
            return;
        m_FileName = path;
        m_HasFile = true;
        if (writeHeader)
        {
            char dashes[81];
            std::memset(dashes, '-', 80);
            dashes[80] = '\0';
            std::time_t now = std::time(nullptr);
            std::tm local = {};
            localtime_r(&now, &local);
            char when[64];
            asctime_r(&local, when); // ends with a line break
            std::fprintf(file, "%s\n", dashes);
            std::fprintf(file, " %s\n", kBuildBanner);
            std::fprintf(file, " File created on %s", when);
            std::fprintf(file, "%s\n\n", dashes);
        }
        CheckWritten(std::fflush(file) == 0 && std::ferror(file) == 0);
        m_File = file; // kept open for the worker's passes
    }
    os::ResetEvent(m_StartedEvent);
    m_Worker.Start(this, "Log file");
    // The start line comes first; lines queued before the file existed follow at the first pass.
    os::WaitForSingleObject(m_StartedEvent, os::INFINITE);
    m_Worker.Signal();
}

void OutputFileDevice::Write(const char* text)
{
    if (text == nullptr)
        return;
    size_t length = std::strlen(text);
    {
        ScopedSpinLock lock(&m_QueueLock);
        do
        {
            if (!m_HasFile.load() && m_Incoming.Size() >= kMaxBacklog)
                break;
            size_t part = length < kMaxLineLength ? length : kMaxLineLength;
            m_Incoming.PushBack(Line(text, uint32_t(part)));
            text += part;
            length -= part;
        } while (length > 0);
    }
    if (!m_Worker.IsRunning())
    {
        // After the worker has ended (shutdown), an open file is written at once.
        if (m_HasFile.load())
            Flush();
        return;
    }
    // The worker itself never waits for its own wake-up: what it logs is written at its next pass.
    if (m_Worker.GetThreadId() != os::GetCurrentThreadId())
        m_Worker.Signal();
}

void OutputFileDevice::CloseFile()
{
    if (m_File == nullptr)
        return;
    CheckWritten(std::fclose(m_File) == 0);
    m_File = nullptr;
}

void OutputFileDevice::AppendLine(const char* line)
{
    if (m_File == nullptr)
        return;
    std::fprintf(m_File, "%s\n", line);
    CheckWritten(std::fflush(m_File) == 0 && std::ferror(m_File) == 0);
}

void OutputFileDevice::AppendLines(const LineQueue& lines)
{
    if (m_File == nullptr || lines.Size() == 0)
        return;
    bool written = true;
    for (const Line& line : lines)
    {
        std::fprintf(m_File, "%s\n", line.c_str());
        written = std::fflush(m_File) == 0 && written;
    }
    CheckWritten(written && std::ferror(m_File) == 0);
}

void OutputFileDevice::CheckWritten(bool written)
{
    if (written || m_WriteFailed)
        return;
    // Said where the player sees it, once for the file: the log cannot say it itself.
    const int error = errno;
    m_WriteFailed = true;
    std::fprintf(stderr, "WARNING: the log file %s cannot be written (%s); the log is incomplete from here\n",
                 m_FileName.c_str(), std::strerror(error != 0 ? error : EIO));
    std::fflush(stderr);
}

void OutputFileDevice::Process()
{
    CriticalSectionGuard guard(m_DeviceLock);
    {
        ScopedSpinLock lock(&m_QueueLock);
        m_Outgoing.Clear();
        for (const Line& line : m_Incoming)
            m_Outgoing.PushBack(line);
        m_Incoming.Clear(); // its reserved block stays for reuse
    }
    AppendLines(m_Outgoing);
    m_Outgoing.Clear();
}

void OutputFileDevice::Flush()
{
    CriticalSectionGuard guard(m_DeviceLock);
    ScopedSpinLock lock(&m_QueueLock);
    AppendLines(m_Incoming);
    m_Incoming.Clear();
    m_Outgoing.Clear();
}

void OutputFileDevice::StopWorker()
{
    Flush();
    m_Worker.Stop();
}

void OutputFileDevice::OnStart()
{
    CriticalSectionGuard guard(m_DeviceLock);
    AppendLine("Output file device thread started");
    os::SetEvent(m_StartedEvent);
}

void OutputFileDevice::OnStop()
{
    CriticalSectionGuard guard(m_DeviceLock);
    AppendLine("Output file device thread stoped");
}

} // namespace Vesk
