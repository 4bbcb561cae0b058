// Ending the game from outside: SIGINT (Ctrl+C) and SIGTERM ask the application to end as the
// menu's Leave ends it.
#pragma once

namespace Vesk::kavrel
{

// Catches SIGINT and SIGTERM while it lives (one at a time in a process). The first of them asks
// the game to end: StopRequested turns true, the log says which signal came, and the game's
// window is made active again so that a frame runs to see it. A second one ends the process at
// once, killed by that signal. The destructor puts the signals' own handling back.
class StopSignals
{
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
};

// True once SIGINT or SIGTERM came: the application's frame then posts 'QUIT'.
bool StopRequested();

} // namespace Vesk::kavrel
