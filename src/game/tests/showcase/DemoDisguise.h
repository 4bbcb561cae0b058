// The headless run's disguise: once the cover routine is over, the player, in the guard's
// clothes (the guard's actor registered his clothes with his form), crouches before a guard. The log tells the guard's decamouflage progress as it rises while he watches,
// as it falls back while the player hides behind him, and the recognition once the reaction time
// has run with the player in sight again.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"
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

// The live, enabled guard on his feet nearest to a point (null when none); with a test, the
// nearest of those it accepts.
ai::Actor* DemoNearestGuard(ai::Manager* manager, const Vector3& at,
                            bool (*accept)(const ai::Actor* guard, const void* context) = nullptr,
                            const void* context = nullptr);
// Stands the level's player the distance before a guard, facing him (in sight), or as far
// behind his back (out of sight).
void DemoStandByGuard(Level* level, ai::Actor* guard, bool inSight, float distance);

class DemoDisguise
{
public:
    explicit DemoDisguise(bool headless) : m_Enabled(headless) {}
    // Once a frame, inside the frame; ready: the routines before it are done.
    void Frame(Level* level, bool ready);
    bool Done() const { return m_Step == kDone; }
    // Drops the level's pointers before it goes; a routine under way ends.
    void Release();

    // How far before the guard the player stands, the frames of watching and hiding, the frames
    // between two progress lines, and the frames the recognition may take.
    static constexpr float kFrontDistance = 5.0f * kDemoScale;
    static constexpr int32_t kWatchFrames = 15;
    static constexpr int32_t kHideFrames = 30;
    static constexpr int32_t kLogEvery = 5;
    static constexpr int32_t kRecogniseLimit = 200;

private:
    enum Step : int32_t
    {
        kStart,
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
    // Stands the player before the guard (in sight) or behind him (out of sight).
    void Stand(bool inSight);
    // The guard's progress and recognition; logs the progress every kLogEvery frames.
    bool Watch(const char* phase);

    bool m_Enabled;
    int32_t m_Step = kStart;
    int32_t m_Frames = 0;
    int32_t m_Seen = 0; // the frames of the last phase in which the guard saw the player
    Level* m_Level = nullptr;
    ai::Manager* m_Manager = nullptr;
    ai::CamouflageAnalyzer* m_Analyzer = nullptr;
    ai::Actor* m_Guard = nullptr;
    ai::Player* m_Player = nullptr;
};

} // namespace Vesk::kavrel
