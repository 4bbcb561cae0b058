// The demo guards' idle life: the demo guard ('GRD1'), the store's standing guard ('GRD5') and the
// guard beside him ('GRD6') run the guards' idle task at their posts. They play the figure's idle
// animations, sit on the store's bench from their anchor queue, smoke, walk back to their posts,
// and the two in the store talk with each other with the "default" conference template; each
// change of an idle guard's state is logged once ("AI: actor <guard01> idle state
// STATE_IDLE_ANIMATION").
#pragma once

#include <cstdint>
#include <string>

#include "game/tests/showcase/DemoLevelId.h"

namespace Vesk::kavrel
{
class Level;
class BaseCombatActor;

namespace ai
{
class Actor;
class IManager;
} // namespace ai

inline constexpr uint32_t kDemoIdleGuardId = 0x47524436;     // 'GRD6'
inline constexpr uint32_t kDemoIdlePartnerId = 0x47524435;   // 'GRD5', the store's standing guard

class DemoIdleGuards
{
public:
    // One frame of the active level: the guards get their idle task once; then, while the AI
    // thread waits, their state changes are logged. demoGuard is the demo guard's actor (null:
    // none yet).
    void Frame(Level* level, ai::Actor* demoGuard);
    // The level goes: the actor this step made is given back.
    void Release();

    uint32_t NumStateChanges() const { return m_Changes; }

private:
    struct Guard
    {
        ai::Actor* actor = nullptr;
        std::string state;
        bool started = false;
    };
    bool StartIdle(Guard& guard);
    void Report(Guard& guard);

    DemoLevelId m_Level;
    ai::IManager* m_Manager = nullptr;
    BaseCombatActor* m_Character = nullptr; // guard06's character, whose actor this step made
    Guard m_Guards[3];                      // the demo guard, guard06, the standing guard
    uint32_t m_Changes = 0;
    bool m_Missing = false;
};

} // namespace Vesk::kavrel
