// The root server: the engine's root singleton. It starts and stops the file system library,
// runs the frame loop with the window-message pump on the main thread, forwards activation to
// the attached application, maps root-path identifiers ("scripts:", "ui:", ...) to folders and
// answers questions about the command line.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Array.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Core/Timer.h"

namespace Vesk
{

// The application attached to the root server. Not deleted through this interface.
class ServerProcess
{
public:
    // One call per pass of the frame loop while the application is active.
    virtual void Process(float dt) = 0;
    // Called by the fatal-error report just before the process ends (from any thread).
    virtual void OnFatalExit() = 0;
    virtual void OnActivate() = 0;
    virtual void OnDeactivate() = 0;

protected:
    ~ServerProcess() = default;
};

// A receiver of root-server messages.
class MessageListener
{
public:
    virtual ~MessageListener() = default;
    virtual uint32_t OnMessage(uint32_t queueID, uint32_t message, void* pointer, uint32_t value) = 0;
};

// The game's own listener interface for four-character messages ('CFGK' and the like); the root
// server's queues do not use it.
class IMessageListener
{
public:
    virtual void OnMessage(uint32_t message, void* sender, uint32_t value)
    {
        (void)message;
        (void)sender;
        (void)value;
    }
    virtual ~IMessageListener() = default;
};

// A numbered queue with three lists of listeners, called in list order.
class MessageQueue
{
public:
    static constexpr int kNumLists = 3;

    explicit MessageQueue(uint32_t queueID) : m_QueueID(queueID) {}

    uint32_t GetQueueID() const { return m_QueueID; }
    // Listeners are not owned; a listener must be removed before it goes.
    void AddListener(int list, MessageListener* listener);
    bool RemoveListener(MessageListener* listener);
    // Every listener of the first list, then the second, then the third; the last result (0
    // without listeners).
    uint32_t Dispatch(uint32_t message, void* pointer, uint32_t value);

private:
    uint32_t m_QueueID;
    Array<MessageListener*> m_Lists[kNumLists] = {Array<MessageListener*>(8), Array<MessageListener*>(8),
                                                  Array<MessageListener*>(8)};
};

class RootServer
{
public:
    static constexpr uint32_t kPathBufferSize = 1024;
    static constexpr uint32_t kMaxPathIDLength = 63;

    RootServer();
    virtual ~RootServer();
    RootServer(const RootServer&) = delete;
    RootServer& operator=(const RootServer&) = delete;

    void SetProcess(ServerProcess* process) { m_Process = process; }
    ServerProcess* GetProcess() const { return m_Process; }

    // The frame loop; returns after Stop.
    void Run();
    void Stop() { m_Quit = 1; }
    void SetActive(bool active);
    bool IsActive() const { return m_Active != 0; }
    bool IsStopped() const { return m_Stopped != 0; }

    bool IsArgument(const char* strParam) const;
    // The arguments IsArgument compares against (program name first). Until the program entry
    // sets them, the process's own command line is used.
    static void SetCommandLine(int argc, const char* const* argv);

    void SetLogFile(const char* enginePath, const char* vfsLogPath);

    // Queues: SendMessage calls the first queue with the identifier.
    bool SendMessage(uint32_t queueID, uint32_t message, void* pointer, uint32_t value);
    // The queue with the identifier, made when there is none yet.
    MessageQueue* AddMessageQueue(uint32_t queueID);

    void SetRootPath(const char* pathID, const char* folder);
    // A number that changes whenever a root path of any server changes, and when a server is made
    // or goes: what a name resolved to may be kept while the number stays the same.
    static uint32_t GetRootPathsStamp() { return s_RootPathsStamp.load(std::memory_order_relaxed); }
    const char* GetRootPath(const char* pathID) const;
    uint32_t GetNumRootPaths() const { return uint32_t(m_RootPaths.size()); }
    const char* GetRootPathID(uint32_t index) const
    {
        return index < m_RootPaths.size() ? m_RootPaths[index].id.Get() : nullptr;
    }

    // The resolved name: either the name itself, a part of it, or the server's path buffer,
    // which the next call overwrites.
    const char* ResolvePath(const char* name);
    template <uint32_t N, uint32_t M> void ResolvePathTo(const char* name, BufString<N, M>& out) const
    {
        const char* folder = nullptr;
        const char* rest = SplitPath(name, &folder);
        out = folder != nullptr ? folder : "";
        out.Append(rest);
    }

    // Splits a name into its root folder (null when the name keeps no identifier) and the text
    // that follows it.
    const char* SplitPath(const char* name, const char** folder) const;

private:
    struct RootPathRecord
    {
        BufString<32, 0> id;
        BufString<32, 0> folder;
    };

    uint8_t m_Active = 1;
    uint8_t m_Quit = 0;
    uint8_t m_Stopped = 1;
    Array<MessageQueue*> m_MessageQueues{8};
    Timer m_FrameTimer;
    std::vector<RootPathRecord> m_RootPaths;
    static inline std::atomic<uint32_t> s_RootPathsStamp{1};
    char m_PathBuffer[kPathBufferSize];
    ServerProcess* m_Process = nullptr;
    FatalExitHook m_PreviousFatalHook = nullptr;
};

extern RootServer* g_opServerSingleton;

RootServer* GetRootServer();
const char* GetRootPath(const char* pathID);
const char* ResolvePath(const char* name);
template <uint32_t N, uint32_t M> const char* ResolvePathTo(const char* name, BufString<N, M>& out)
{
    RootServer* server = GetRootServer();
    if (server == nullptr)
    {
        out = name;
        return out.Get();
    }
    server->ResolvePathTo(name, out);
    return out.Get();
}
// Resolves into the caller's buffer; a result that does not fit is cut to size - 1 characters.
const char* ResolvePathToBuffer(const char* name, char* buffer, size_t size);

// The inverse of resolution: "<id>:<rest>" when the full path begins with the identifier's folder
// (letters compared without case), otherwise the full path.
template <uint32_t N, uint32_t M>
const char* MakeRootPath(const char* fullPath, const char* pathID, BufString<N, M>& out);
// The same into a buffer; null when size is 7 or less or when the result does not fit.
char* MakeRootPathToBuffer(const char* fullPath, const char* pathID, char* buffer, size_t size);

// Length of the folder prefix of fullPath that MakeRootPath cuts off, or -1 when it does not apply.
int64_t RootPathPrefixLength(const char* fullPath, const char* pathID);

template <uint32_t N, uint32_t M>
const char* MakeRootPath(const char* fullPath, const char* pathID, BufString<N, M>& out)
{
    const int64_t prefix = RootPathPrefixLength(fullPath, pathID);
    if (prefix < 0)
    {
        out = fullPath;
        return out.Get();
    }
    out = pathID;
    out.Append(":");
    out.Append(fullPath + prefix);
    return out.Get();
}

} // namespace Vesk
