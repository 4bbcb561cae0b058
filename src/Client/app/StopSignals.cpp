#include "Client/app/StopSignals.h"

#include "Core/Log.h"
#include "Platform/window/Window.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace Vesk::kavrel
{

namespace
{

std::atomic<int> g_Signals{0}; // signals caught since the catcher was made
std::atomic<bool> g_Requested{false};
int g_WakePipe[2] = {-1, -1}; // the handler writes the signal's number, the watcher reads it
std::thread* g_Watcher = nullptr;
struct sigaction g_Previous[2];
constexpr int kSignals[2] = {SIGINT, SIGTERM};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Runs on whichever thread the signal lands on: only what is safe in a handler.
void OnStopSignal(int sig)
{
    if (g_Signals.fetch_add(1) > 0)
    {
        // The second one: the signal's own action (ending the process) once the handler returns.
        struct sigaction plain = {};
        plain.sa_handler = SIG_DFL;
        sigemptyset(&plain.sa_mask);
        sigaction(sig, &plain, nullptr);
        raise(sig);
        return;
    }
    g_Requested.store(true);
    const unsigned char byte = static_cast<unsigned char>(sig);
    if (g_WakePipe[1] >= 0)
    {
        const ssize_t written = write(g_WakePipe[1], &byte, 1);
        (void)written;
    }
}

// Logs the signal and wakes the frame loop; ends when the pipe's writing end is closed.
void Watch()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kSignals)
        sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    unsigned char byte = 0;
    for (;;)
    {
        const ssize_t got = read(g_WakePipe[0], &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR))
            return;
        if (got != 1)
            continue;
        LogPrintf("Stop: %s; the game ends", byte == SIGTERM ? "SIGTERM" : "SIGINT");
        // A game whose window lost the focus runs no frames: made active, it runs the one that ends it.
        window::PostMessage(window::GetActiveWindow(), window::WM_ACTIVATEAPP, 1, 0);
    }
}

} // namespace

StopSignals::StopSignals()
{
    if (g_Watcher != nullptr || pipe(g_WakePipe) != 0)
        return;
    g_Signals = 0;
    g_Requested = false;
    g_Watcher = new std::thread(&Watch);
    struct sigaction action = {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals)
        sigaddset(&action.sa_mask, sig);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i)
        sigaction(kSignals[i], &action, &g_Previous[i]);
}

StopSignals::~StopSignals()
{
    if (g_Watcher == nullptr)
        return;
    for (int i = 0; i < 2; ++i)
        sigaction(kSignals[i], &g_Previous[i], nullptr);
    close(g_WakePipe[1]);
    g_WakePipe[1] = -1;
    g_Watcher->join();
    delete g_Watcher;
    g_Watcher = nullptr;
    close(g_WakePipe[0]);
    g_WakePipe[0] = -1;
}

bool StopRequested()
{
    return g_Requested.load();
}

} // namespace Vesk::kavrel
