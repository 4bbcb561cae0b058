// The headless run's walk into the guarded zone: once the cover routine is over, the player, in
// the clothes he took from a guard (that guard's actor registered their id with his form), walks
// into the zone round the store's guard post before the guard standing there. The log tells the
// guard's progress as it rises while he watches the player in his zone, as it falls back while the
// player hides behind him, and the recognition once the reaction time has run with the player in
// sight again; then the player leaves the zone.
#pragma once

#include <cstdint>
#include "game/DemoScale.h"

namespace Vesk::kavrel
{

class Level;
namespace ai
{
class Actor;
class CamouflageAnalyzer;
class Manager;
class Player;
} // namespace ai

class DemoZoneWalk
{
public:
    explicit DemoZoneWalk(bool headless) : m_Enabled(headless) {}
    // Once a frame, inside the frame; ready: the routines before it are done.
    void Frame(Level* level, bool ready);
    bool Done() const { return m_Step == kDone; }
    // Drops the level's pointers before it goes; a walk under way ends.
    void Release();

    // How far before the guard the player stands in the zone; the progress at which he hides and
    // the share of it he waits to fall back to; the frames each phase may take and between two
    // progress lines.
    static constexpr float kFrontDistance = 6.0f * kDemoScale;
    static constexpr float kHideAt = 0.4f;
    static constexpr float kFallBackTo = 0.5f;
    static constexpr int32_t kPhaseLimit = 150;
    static constexpr int32_t kLogEvery = 4;

private:
    enum Step : int32_t
    {
        kStart,
        kEnter,
        kWatch,
        kHide,
        kRecognise,
        kDone,
    };
    void Next(Step step)
    {
        m_Step = step;
        m_Frames = 0;
    }
    // Finds the guard, dresses the AI's player in his character's clothes; false when the walk
    // cannot take place (logged).
    bool Begin(Level* level);
    // Stands the player before the guard (in sight) or behind him (out of sight); each frame of a
    // phase, for the guard walks his round.
    void Stand(bool inSight);
    // Tells the AI the player entered or left the guarded zone, as the zone's trigger does.
    void Zone(bool enter);
    // The guard's progress; logs it every kLogEvery frames.
    float Watch(const char* phase);
    void End();

    bool m_Enabled;
    int32_t m_Step = kStart;
    int32_t m_Frames = 0;
    bool m_InZone = false;
    float m_Peak = 0.0f;
    float m_SinceSight = 0.0f; // the AI time the player stepped into sight again
    Level* m_Level = nullptr;
    ai::Manager* m_Manager = nullptr;
    ai::CamouflageAnalyzer* m_Analyzer = nullptr;
    ai::Actor* m_Guard = nullptr;
    ai::Player* m_Player = nullptr;
};

} // namespace Vesk::kavrel
