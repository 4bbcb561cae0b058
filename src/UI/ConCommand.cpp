#include "UI/ConCommand.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Core/BufString.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "UI/ParseArgs.h"
#include "resvault/resvault.h"

namespace Vesk
{

ConCommand* g_cmdListHead = nullptr;
ConCommand* g_cmdListTail = nullptr;

namespace
{

GlobalObjectWrapper<ParseArgs, 2> s_ParseArgs(ConCommand::kMaxArgs, ConCommand::kLineBufferSize);
ParseArgs* g_ParseArgsOverride = nullptr;

} // namespace

ConCommand::ConCommand(const char* name, ConCommandFunc func, const char* help, void* userData)
    : m_Name(name), m_Help(help), m_func(func), m_UserData(userData)
{
    VESK_ASSERT(name);
    VESK_ASSERT(m_func);
    m_prev = g_cmdListTail;
    if (g_cmdListTail != nullptr)
        g_cmdListTail->m_next = this;
    else
        g_cmdListHead = this;
    g_cmdListTail = this;
}

ConCommand::~ConCommand()
{
    if (g_cmdListHead == this)
        g_cmdListHead = m_next;
    else if (m_prev != nullptr)
        m_prev->m_next = m_next;
    if (g_cmdListTail == this)
        g_cmdListTail = m_prev;
    else if (m_next != nullptr)
        m_next->m_prev = m_prev;
    m_next = m_prev = nullptr;
}

ConCommand* ConCommand::Find(const char* name)
{
    VESK_ASSERT(name);
    if (name == nullptr)
        return nullptr;
    for (ConCommand* command = g_cmdListHead; command != nullptr; command = command->m_next)
        if (command->m_Name != nullptr && faststricmp(command->m_Name, name))
            return command;
    return nullptr;
}

ConCommand* ConCommand::GetFirst()
{
    return g_cmdListHead;
}

ParseArgs* ConCommand::GetParseArgs()
{
    return g_ParseArgsOverride != nullptr ? g_ParseArgsOverride : s_ParseArgs.Get();
}

ParseArgs* ConCommand::SetParseArgs(ParseArgs* args)
{
    ParseArgs* previous = g_ParseArgsOverride;
    g_ParseArgsOverride = args;
    return previous;
}

int32_t ConCommand::Execute(const char* line, OutputDevice* output)
{
    bool found = false;
    return ExecuteLine(line, output, found);
}

int32_t ConCommand::ExecuteLine(const char* line, OutputDevice* output, bool& found)
{
    found = false;
    if (line == nullptr || *line == '\0')
        return 0;
    ParseArgs* args = GetParseArgs();
    // Before the global objects are built there is no argument list: nothing can run yet.
    if (args == nullptr)
        return 0;
    if (args->Parse(line) == 0)
        return 0;
    ConCommand* command = Find(args->GetArg(0));
    if (command == nullptr || command->m_func == nullptr)
        return 0;
    found = true;
    if (output == nullptr)
        output = GetLogOutputDevice();
    return command->m_func(*args, output, command->m_UserData);
}

int32_t ConCommand::ExecuteFile(const char* strFile, OutputDevice* output, FileReport* report)
{
    FileReport unused;
    FileReport& r = report != nullptr ? *report : unused;
    r = FileReport{};
    VESK_ASSERT(strFile);
    if (strFile == nullptr)
        return 0;
    // The name may come from the console: one outside the data roots opens nothing.
    if (!VFS_IsSafeName(strFile))
        return 0;
    IFileStream* file = VFS_OpenFile(strFile, VFS_OPEN_EXISTING);
    if (file == nullptr)
        return 0;
    const uint32_t size = file->GetSize();
    std::vector<char> text(size_t(size) + 1, '\0');
    r.opened = true;
    if (size > 0 && file->Read(text.data(), size) != 1)
    {
        text.assign(1, '\0'); // an unreadable file runs nothing
        r.unreadable = true;
    }
    // A NUL byte inside a line ends that line's text; the walk goes on at the next break.

    const char* p = text.data();
    const char* end = p + (text.size() - 1);
    char line[kMaxFileLine + 1];
    while (p < end)
    {
        // A line ends at CR (a LF after it belongs to the same break) or at a lone LF.
        const char* stop = p;
        while (stop < end && *stop != '\r' && *stop != '\n')
            ++stop;
        size_t length = size_t(stop - p);
        if (length > kMaxFileLine)
        {
            // A longer line is cut: its first characters run, and the walk goes on two bytes
            // after the cut (where a break would have been), so the rest runs as a line of its own.
            std::memcpy(line, p, kMaxFileLine);
            line[kMaxFileLine] = '\0';
            p += std::min<size_t>(kMaxFileLine + 2, size_t(end - p));
        }
        else
        {
            std::memcpy(line, p, length);
            line[length] = '\0';
            p = stop;
            if (p < end && *p == '\r')
                ++p;
            if (p < end && *p == '\n')
                ++p;
        }

        const char* start = line;
        while (*start == ' ')
            ++start;
        if (*start == '\0' || *start == ';' || (start[0] == '/' && start[1] == '/'))
            continue;
        bool found = false;
        ExecuteLine(start, output, found);
        if (found)
        {
            ++r.executed;
            continue;
        }
        if (r.unknown++ == 0)
        {
            size_t n = 0;
            for (; start[n] != '\0' && n < FileReport::kLineShown; ++n)
                r.firstUnknown[n] = (start[n] >= ' ' && start[n] < 127) ? start[n] : '?';
            r.firstUnknown[n] = '\0';
        }
    }
    return VFS_CloseFile(file);
}

} // namespace Vesk
