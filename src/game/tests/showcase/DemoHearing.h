// The headless run's hearing and the hedge: at a quiet moment near the run's end, a guard's sight
// lines to the player across the hedge by the pool (the world's block-vision box "HDGE"), the
// player standing and crouching behind it and standing beside it, are put to the sense machine;
// then the player fires his pistol into the sky, and the log tells how often the guards heard his
// footsteps in the run and how many heard the shot.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"

namespace Vesk::kavrel
{

class BaseCombatActor;
class DemoActors;
class Level;
namespace ai
{
class Actor;
class Object;
class SenseMachine;
} // namespace ai

class DemoHearing
{
public:
    explicit DemoHearing(bool headless) : m_Enabled(headless) {}
    // Once a frame, inside the frame; ready once the other steps are over (it runs near the run's
    // end all the same).
    void Frame(Level* level, DemoActors& actors, bool ready);
    bool Done() const { return m_Step == kDone; }
    void Release() { m_Step = m_Step == kWait ? kWait : kDone; }

    // The frames after the other steps before the hedge, the shot, and the count of the hearers.
    static constexpr int32_t kHedgeFrame = 1;
    static constexpr int32_t kShotFrame = 2;
    static constexpr int32_t kCountFrame = 8;
    // The stand-in frames (about 1080 in a headless run) after which the step runs though the
    // others are not over: late enough to follow the mini-games of a run whose steps all end.
    static constexpr int32_t kLateFrame = 950;
    // The looks along each line: the hedge lets some through, by its density.
    static constexpr int32_t kLooks = 10;

    // The looks of a guard along the line from his eye to a target that the sense machine's
    // block-vision boxes let through, of kLooks; boxes gets the number of boxes on the line.
    static int32_t LooksThrough(ai::SenseMachine& senses, ai::Actor* guard, const Vector3& eye, const Vector3& target,
                                ai::Object* source, uint32_t& boxes);
    // The player's pistol shot into the sky through the game's own shot: false (nothing fired)
    // without a loud pistol's template and its bullet.
    static bool FireIntoTheSky(BaseCombatActor& player);

private:
    enum Step : int32_t
    {
        kWait = 0,
        kRun = 1,
        kDone = 2,
    };
    void Hedge(Level& level, DemoActors& actors);
    bool m_Enabled;
    Step m_Step = kWait;
    int32_t m_Frames = 0;
    int32_t m_WaitFrames = 0;
    uint32_t m_ShotsBefore = 0;
};

} // namespace Vesk::kavrel
