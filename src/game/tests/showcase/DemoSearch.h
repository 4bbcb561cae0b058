// The searching guard ('GRDC', guard12): when the player has run off after his scripted walk, the
// guard is told he lost him where he was last (his enemy record on the player: position known,
// player missed) and runs the find-player task: he goes there, looks around, looks into the
// level's search corners and asks the tactical service where to look next. Each change of the
// task's state is logged once ("AI: actor <guard12> find-player state STATE_FIRST_TRY").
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

inline constexpr uint32_t kDemoSearchGuardId = 0x47524443; // 'GRDC'

class DemoSearch
{
public:
    // One frame of the active level; ready: the player has run off (the steps before are done).
    void Frame(Level* level, bool ready);
    // The level goes: the actor this step made is given back.
    void Release();

    bool Started() const { return m_Started; }
    uint32_t NumStateChanges() const { return m_Changes; }

private:
    bool Start();
    void Report();

    DemoLevelId m_Level;
    ai::IManager* m_Manager = nullptr;
    BaseCombatActor* m_Character = nullptr; // guard12's character, whose actor this step made
    ai::Actor* m_Actor = nullptr;
    std::string m_State;
    uint32_t m_Changes = 0;
    bool m_Started = false;
    bool m_Ended = false;
};

} // namespace Vesk::kavrel
