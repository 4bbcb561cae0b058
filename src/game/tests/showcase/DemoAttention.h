// The demo guard's attention: once he has his actor, a shot wounds him in the leg. The character's
// damage message reaches his actor, which goes on alarm with the combat action as its source; the
// level script's handler logs the source; then, with nothing to keep it up, his attention falls
// back one level per reduce time, to guard and then to relax. Each change is logged.
#pragma once

#include <cstdint>

namespace Vesk::kavrel
{

class Level;
namespace ai
{
class Actor;
}

class DemoAttention
{
public:
    // Once a frame, after the guard's actor has had its frame; guard: the demo guard's actor or null.
    void Frame(Level* level, ai::Actor* guard);
    bool Done() const { return m_Step == kDone; }
    // Drops the level's pointers before it goes.
    void Release();

    // The wound: its hit part ('LCLF', the left calf), its damage kind (0: 256 points per unit of
    // amount) and amount, a tenth: a graze that leaves him standing.
    static constexpr uint32_t kHitPart = 0x4C434C46u;
    static constexpr uint32_t kDamageKind = 0;
    static constexpr float kAmount = 0.1f;
    // Frames a step may take before the routine gives up and says so.
    static constexpr int32_t kStepLimit = 2000;

private:
    enum Step : int32_t
    {
        kWound,
        kAlarm,
        kGuard,
        kRelax,
        kDone,
    };
    void Next(Step step)
    {
        m_Step = step;
        m_Frames = 0;
    }

    Level* m_Level = nullptr;
    int32_t m_Step = kWound;
    int32_t m_Frames = 0;
};

} // namespace Vesk::kavrel
