/*
 * Runs the main loop, hands messages to listeners and turns names such as "ui:menu.txt" into
 * folder paths. The constructor sets a global pointer to the server, through which the fatal-exit
 * hook and the free functions at the end reach it; the destructor takes both back. SplitPath does
 * the lookup behind the resolving functions, and RootPathPrefixLength serves the way back from
 * full path to identifier. The command-line arguments belong to no server: they are globals under
 * their own lock.
 */
#include "Core/RootServer.h"

#include <fstream>
#include <iterator>
#include <mutex>

#include "Core/Memory.h"
#include "Platform/window/Window.h"
#include "resvault/resvault.h"

namespace Vesk
{

RootServer* g_opServerSingleton = nullptr;

namespace
{

char FoldAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// True when the first length characters of text equal the whole of word (ASCII letters folded).
bool EqualsPrefixNoCase(const char* text, size_t length, const char* word)
{
    // The end of word is tested before its characters are compared, so a longer text does not read
    // past it. The test after the loop refuses a word that goes on: "scr" does not match
    // "scripts".
    size_t i = 0;
    for (; i < length; ++i)
    {
        if (word[i] == '\0' || FoldAscii(text[i]) != FoldAscii(word[i]))
            return false;
    }
    return word[i] == '\0';
}

std::mutex g_ArgumentsLock;
bool g_ArgumentsSet = false;
std::vector<std::string> g_Arguments;

// The process's own arguments as the system split them (NUL-separated, program name first).
void LoadProcessArguments()
{
    // Linux ends each argument here with a NUL, so two in a row keep an empty argument. The caller
    // holds g_ArgumentsLock. A file that cannot be opened adds nothing.
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < all.size())
    {
        size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        g_Arguments.emplace_back(all, start, end - start);
        start = end + 1;
    }
}

void RootFatalExit(const char* message);
// The hook that was in place before the server's own. RootFatalExit is a plain function, so it
// finds the next hook here even when there is no server.
FatalExitHook g_ChainedFatalHook = nullptr;

void RootFatalExit(const char* message)
{
    // The report may come from any thread; the server and its process outlive every report that
    // can end the process (the hook is removed before the server goes).
    if (RootServer* server = g_opServerSingleton)
        if (ServerProcess* process = server->GetProcess())
            process->OnFatalExit();
    if (FatalExitHook next = g_ChainedFatalHook)
        next(message);
}

} // namespace

// --- Message queues ------------------------------------------------------------------------

void MessageQueue::AddListener(int list, MessageListener* listener)
{
    VESK_ASSERT(list >= 0 && list < kNumLists);
    VESK_ASSERT(listener != NULL);
    if (list < 0 || list >= kNumLists || listener == nullptr)
        return;
    m_Lists[list].Add(listener);
}

// Takes out the first entry found and stops, so a listener added twice needs two calls. False
// means no list held it.
bool MessageQueue::RemoveListener(MessageListener* listener)
{
    for (Array<MessageListener*>& list : m_Lists)
        for (int32_t i = 0; i < list.GetNumElements(); ++i)
            if (list[i] == listener)
            {
                list.Remove(i);
                return true;
            }
    return false;
}

uint32_t MessageQueue::Dispatch(uint32_t message, void* pointer, uint32_t value)
{
    uint32_t result = 0;
    for (Array<MessageListener*>& list : m_Lists)
        for (int32_t i = 0; i < list.GetNumElements(); ++i)
            result = list[i]->OnMessage(m_QueueID, message, pointer, value);
    return result;
}

// --- The server ----------------------------------------------------------------------------

RootServer::RootServer()
{
    VESK_ASSERT(g_opServerSingleton == NULL);
    m_PathBuffer[0] = '\0';
    g_opServerSingleton = this;
    s_RootPathsStamp.fetch_add(1, std::memory_order_relaxed);
    VFS_Init();
    GlobalTimer::Start();
    // Comes after the singleton is set, so that a report arriving at once finds the server.
    m_PreviousFatalHook = SetFatalExitHook(&RootFatalExit);
    g_ChainedFatalHook = m_PreviousFatalHook;
}

RootServer::~RootServer()
{
    // m_Stopped begins at 1 and only Run clears it, so a server that never ran goes without the
    // warning.
    if (!m_Stopped)
        LogWarning("WARNING: Server is not stoped.");
    // Give the fatal-exit hook back unless someone installed another over ours meanwhile.
    FatalExitHook current = SetFatalExitHook(m_PreviousFatalHook);
    if (current != &RootFatalExit)
        SetFatalExitHook(current);
    g_ChainedFatalHook = nullptr;

    for (int32_t i = 0; i < m_MessageQueues.GetNumElements(); ++i)
        VESK_DELETE("~RootServer", m_MessageQueues[i]);
    m_MessageQueues.Delete();
    if (g_opServerSingleton == this)
        g_opServerSingleton = nullptr;
    VFS_Shutdown();
    VFS_SetLog(nullptr);
    m_RootPaths.clear();
    s_RootPathsStamp.fetch_add(1, std::memory_order_relaxed);
}

void RootServer::Run()
{
    LogPrint("Server started...");
    m_FrameTimer.SetFPS(85.0f);
    m_Quit = 0;
    m_Stopped = 0;
    for (;;)
    {
        if (m_Active)
        {
            if (m_FrameTimer.IsPaused())
                m_FrameTimer.Resume();
            const float dt = m_FrameTimer.Tick();
            if (m_Process != nullptr)
                m_Process->Process(dt);
        }
        else
        {
            if (!m_FrameTimer.IsPaused())
                m_FrameTimer.Pause();
            window::WaitMessage();
        }
        // Tested between frame and pump: a Stop made in Process leaves waiting messages in the
        // queue, and one made by a message handler is seen in the next pass, after its frame or
        // wait.
        if (m_Quit)
            break;
        window::MSG msg;
        while (window::PeekMessageA(&msg, nullptr, 0, 0, window::PM_REMOVE))
        {
            window::TranslateMessage(&msg);
            window::DispatchMessageA(&msg);
        }
    }
    m_Stopped = 1;
    LogPrint("Server stoped...");
}

void RootServer::SetActive(bool active)
{
    // Repeating the current state calls nothing. On a change the flag is set first, so IsActive
    // gives the new state inside the callback.
    if (uint8_t(active) == m_Active)
        return;
    m_Active = uint8_t(active);
    if (m_Process != nullptr)
    {
        if (active)
            m_Process->OnActivate();
        else
            m_Process->OnDeactivate();
    }
}

void RootServer::SetCommandLine(int argc, const char* const* argv)
{
    std::lock_guard<std::mutex> lock(g_ArgumentsLock);
    g_Arguments.clear();
    for (int i = 0; i < argc; ++i)
        g_Arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    // Set even for argc 0: the list is then empty and IsArgument finds nothing instead of loading
    // the process's own arguments.
    g_ArgumentsSet = true;
}

bool RootServer::IsArgument(const char* strParam) const
{
    VESK_ASSERT(strParam);
    if (strParam == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(g_ArgumentsLock);
    if (!g_ArgumentsSet)
    {
        LoadProcessArguments();
        g_ArgumentsSet = true;
    }
    for (const std::string& argument : g_Arguments)
        if (faststricmp(argument.c_str(), strParam))
            return true;
    return false;
}

void RootServer::SetLogFile(const char* enginePath, const char* vfsLogPath)
{
    OpenLogFile(enginePath);
    VFS_SetLog(vfsLogPath);
}

bool RootServer::SendMessage(uint32_t queueID, uint32_t message, void* pointer, uint32_t value)
{
    for (int32_t i = 0; i < m_MessageQueues.GetNumElements(); ++i)
        if (m_MessageQueues[i]->GetQueueID() == queueID)
        {
            m_MessageQueues[i]->Dispatch(message, pointer, value);
            return true;
        }
    return false;
}

// Looking first keeps identifiers unique, so SendMessage may stop at its first match. The server
// owns the queue, and the pointer is good until its destructor runs.
MessageQueue* RootServer::AddMessageQueue(uint32_t queueID)
{
    for (int32_t i = 0; i < m_MessageQueues.GetNumElements(); ++i)
        if (m_MessageQueues[i]->GetQueueID() == queueID)
            return m_MessageQueues[i];
    MessageQueue* queue = VESK_NEW("AddMessageQueue") MessageQueue(queueID);
    m_MessageQueues.Add(queue);
    return queue;
}

// A null folder removes the record. Identifiers stay unique without regard to case, so lookups may
// stop at the first match. The folder is later joined to the rest without a separator: "data/ui/"
// needs its final slash.
void RootServer::SetRootPath(const char* pathID, const char* folder)
{
    VESK_ASSERT(pathID);
    if (pathID == nullptr)
        return;
    VESK_ASSERT(strlen(pathID) < 64);
    if (std::strlen(pathID) >= 64)
        return;
    s_RootPathsStamp.fetch_add(1, std::memory_order_relaxed);
    for (auto it = m_RootPaths.begin(); it != m_RootPaths.end(); ++it)
    {
        if (!faststricmp(it->id.Get(), pathID))
            continue;
        if (folder != nullptr)
            it->folder = folder;
        else
            m_RootPaths.erase(it);
        return;
    }
    if (folder != nullptr)
        m_RootPaths.push_back(RootPathRecord{BufString<32, 0>(pathID), BufString<32, 0>(folder)});
}

const char* RootServer::GetRootPath(const char* pathID) const
{
    if (pathID == nullptr)
        return nullptr;
    for (const RootPathRecord& record : m_RootPaths)
        if (faststricmp(record.id.Get(), pathID))
            return record.folder.Get();
    return nullptr;
}

// Copies nothing: the results point into a record or into name. With "ui" mapped to "data/ui/",
// "ui:menu.txt" gives that folder and "menu.txt". "C:/a" comes back whole with a null folder, as
// does a name with any one-letter identifier. An unknown "abc:x" gives a null folder and "x".
const char* RootServer::SplitPath(const char* name, const char** folder) const
{
    *folder = nullptr;
    if (name == nullptr)
        return "";
    const char* colon = std::strchr(name, ':');
    // No identifier, or a drive letter such as "C:".
    if (colon == nullptr || colon == name + 1)
        return name;
    const size_t length = size_t(colon - name);
    for (const RootPathRecord& record : m_RootPaths)
        if (EqualsPrefixNoCase(name, length, record.id.Get()))
        {
            *folder = record.folder.Get();
            break;
        }
    // An identifier that matches no record is dropped.
    return colon + 1;
}

const char* RootServer::ResolvePath(const char* name)
{
    const char* folder = nullptr;
    const char* rest = SplitPath(name, &folder);
    if (folder == nullptr)
        return rest;
    const size_t folderLength = std::strlen(folder);
    const size_t restLength = std::strlen(rest);
    // The sum leaves out the terminator, hence >=: 1000 + 23 characters fit with one place left
    // for it, 1000 + 24 are refused.
    if (folderLength + restLength >= kPathBufferSize)
    {
        // A cut path would name another file; an empty name opens nothing.
        LogWarning("WARNING: Resolved path is too long: %s", name);
        m_PathBuffer[0] = '\0';
        return m_PathBuffer;
    }
    std::memcpy(m_PathBuffer, folder, folderLength);
    std::memcpy(m_PathBuffer + folderLength, rest, restLength + 1);
    return m_PathBuffer;
}

// --- Free functions --------------------------------------------------------------------------

RootServer* GetRootServer()
{
    VESK_ASSERT(g_opServerSingleton);
    return g_opServerSingleton;
}

const char* GetRootPath(const char* pathID)
{
    RootServer* server = GetRootServer();
    return server != nullptr ? server->GetRootPath(pathID) : nullptr;
}

const char* ResolvePath(const char* name)
{
    RootServer* server = GetRootServer();
    return server != nullptr ? server->ResolvePath(name) : name;
}

// Uses SplitPath directly, so the server's shared path buffer keeps its content.
const char* ResolvePathToBuffer(const char* name, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return nullptr;
    RootServer* server = GetRootServer();
    const char* folder = nullptr;
    const char* rest = server != nullptr ? server->SplitPath(name, &folder) : (name != nullptr ? name : "");
    size_t used = 0;
    for (const char* part : {folder, rest})
    {
        if (part == nullptr)
            continue;
        const size_t length = std::strlen(part);
        // used stays at or below size - 1, so room cannot wrap below zero and the terminator has
        // its place. With size 8, "data/" takes 5, room is 2, and "menu" is cut to give "data/me".
        const size_t room = size - 1 - used;
        const size_t copied = length < room ? length : room;
        std::memcpy(buffer + used, part, copied);
        used += copied;
    }
    buffer[used] = '\0';
    return buffer;
}

// With the folder "Data/UI/", "data/ui/menu.txt" gives 8. An empty folder gives 0, which is a
// match, so callers test for a negative result. A null or unknown pathID gives -1.
int64_t RootPathPrefixLength(const char* fullPath, const char* pathID)
{
    if (fullPath == nullptr)
        return -1;
    const char* folder = GetRootPath(pathID);
    if (folder == nullptr)
        return -1;
    const size_t folderLength = std::strlen(folder);
    if (std::strlen(fullPath) < folderLength)
        return -1;
    for (size_t i = 0; i < folderLength; ++i)
        if (FoldAscii(fullPath[i]) != FoldAscii(folder[i]))
            return -1;
    return int64_t(folderLength);
}

char* MakeRootPathToBuffer(const char* fullPath, const char* pathID, char* buffer, size_t size)
{
    if (buffer == nullptr || size <= 7 || fullPath == nullptr)
        return nullptr;
    const int64_t prefix = RootPathPrefixLength(fullPath, pathID);
    if (prefix < 0)
    {
        const size_t length = std::strlen(fullPath);
        if (length >= size)
            return nullptr;
        std::memcpy(buffer, fullPath, length + 1);
        return buffer;
    }
    const size_t idLength = std::strlen(pathID);
    const char* rest = fullPath + prefix;
    const size_t restLength = std::strlen(rest);
    // "ui", the colon and "menu.txt" make 2 + 1 + 8 = 11, so size must be at least 12. The test
    // precedes the copies: on null the buffer is untouched.
    if (idLength + 1 + restLength >= size)
        return nullptr;
    std::memcpy(buffer, pathID, idLength);
    buffer[idLength] = ':';
    std::memcpy(buffer + idLength + 1, rest, restLength + 1);
    return buffer;
}

} // namespace Vesk
