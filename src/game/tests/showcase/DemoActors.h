// The demo guard's brain: the actor the level's AI made from his world-file record's AI keys (the
// stand-in's own guard gets one made here), stepped on the AI thread every frame. His attention
// and task are logged when they change.
// The actor sees, hears and chooses his tasks; his demo scenes (the shots at the window, the
// swinging door, the knock-out) still turn and move the character themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Client/characters/BaseCombatActor.h"
#include "game/tests/showcase/DemoLevelId.h"

namespace Vesk::kavrel
{
class Level;

namespace ai
{
class IManager;
class Actor;
namespace utility
{
class VariantTableParams;
}
class SenseMachine;
class Object;
} // namespace ai

// The guard's actor: his own (the level made it from his world-file record, or a saved game
// brought it back), else a new one made with the keys (a character the level made itself); null
// when the manager makes none.
ai::Actor* DemoGuardActor(ai::IManager& manager, BaseCombatActor* guard, const ai::utility::VariantTableParams& keys);

// Whether the actor's current task is the declaration of this name (the level's own data may have
// given it to him before a step would).
bool RunsTask(const ai::Actor* actor, const char* task);

// The AI actor one demo step gives a character of the level: the one the character has (a saved
// game brought it back, or another step made it), else a new one with the guards' logic, always
// awake. Only an actor it made is given back when the level goes.
class DemoStepActor
{
public:
    // The character's actor, made when he has none; null (nothing kept) without a manager or a
    // character, or when the manager makes none. Waits for the AI thread's pass first.
    ai::Actor* Take(ai::IManager* manager, BaseCombatActor* character);
    // Only finds the actor he already has (made by another step); never makes one.
    ai::Actor* Find(ai::IManager* manager, BaseCombatActor* character);
    // Gives back the actor this made (after the AI thread's pass) and forgets the character.
    void Release();

    ai::Actor* Get() const { return m_Actor; }
    // Whether the actor was made here (and so goes with Release).
    bool Made() const { return m_Character != nullptr; }

private:
    ai::IManager* m_Manager = nullptr;
    BaseCombatActor* m_Character = nullptr; // set only when the actor was made here
    ai::Actor* m_Actor = nullptr;
};

class DemoActors
{
public:
    // Makes the actor of a guard (the stand-in's own one when guard is null); false (logged) when
    // the manager makes none.
    bool Start(ai::IManager* manager, BaseCombatActor* guard = nullptr);
    // One frame of the active level: its guard gets his actor once; then, while the AI thread
    // waits, what changed is logged.
    void Frame(Level* level);
    // After a frame of the stand-in level, while the AI thread waits: logs what changed.
    void Report();
    // Gives the guard's actor back before the manager or the guard goes.
    void Stop();

    ai::Actor* GetGuardActor() const { return m_Actor; }
    ai::Actor* GetFarGuardActor() const { return m_FarActor; }
    uint32_t NumChanges() const { return m_Changes; }
    // How often the guards heard a sound type in the run, every hearing counted (the log keeps
    // to a line a second).
    uint32_t NumHeard(uint32_t type) const { return type < 32 ? m_Heard[type].load() : 0; }

private:
    BaseCombatActor m_OwnGuard;
    BaseCombatActor* m_Guard = nullptr;
    ai::IManager* m_Manager = nullptr;
    DemoLevelId m_Level;
    ai::Actor* m_Actor = nullptr;
    bool m_GuardMade = false; // whether the guard's actor was made here (and so goes with Stop)
    int32_t m_Attention = -1;
    std::string m_Task = "?";
    uint32_t m_Changes = 0;
    // The guards' perception as the sense machine reports it (on the AI thread): whether each one
    // sees the player, and the noises heard since the last report.
    struct Perception
    {
        ai::Actor* actor = nullptr;
        const ai::Object* player = nullptr; // the player the sight results are of (each has his record)
        int32_t seen = -1;     // last player result (1 seen, 0 not)
        int32_t reported = -1; // last one logged
        std::vector<int32_t> noises;
        float lastNoiseTime[32] = {};
    };
    static void OnPerception(void* context, ai::Actor* actor, int32_t kind, int32_t value, int32_t flags,
                             const ai::Object* object);
    void WatchPerception();
    void ReportPerception();
    std::mutex m_PerceptionLock;
    std::vector<Perception> m_Perception;
    ai::SenseMachine* m_Senses = nullptr;
    std::atomic<uint32_t> m_Heard[32] = {};
    // The guard far from the player, whose actor the enabling pass switches off.
    void StartFarGuard(Level* level);
    BaseCombatActor* m_FarGuard = nullptr;
    ai::Actor* m_FarActor = nullptr;
    bool m_FarMade = false;
    bool m_FarDisabled = false;
    // The far guard is switched off once through the AI manager's disable message: he runs his
    // disable task, calms down and is disabled when he stands.
    void DisableFarGuard();
    bool m_FarDisableAsked = false;
};

} // namespace Vesk::kavrel
