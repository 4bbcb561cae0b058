// The tactical level: every actor's tactical group (its neighbours, their sound distances and
// the group's conditions), refreshed on short periods, the information exchange between
// neighbours, the sound distance between two actors, the group assaults with their commander,
// and the named cinematographic event binders (the level's saved record).
#pragma once

#include <cstdint>

#include "AI/actors/AI_TacticalData.h"
#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/actors/AI_SoundDistances.h"
#include "Core/BufArray.h"
#include "Core/BufString.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class Actor;

class TacticalLevel : public IComponent, public ISoundDistances
{
public:
    static constexpr uint32_t ClassId = COMPONENT_TACTICAL_LEVEL;
    static constexpr float NEIGHBOUR_NOTIFY_PERIOD = 0.1f;
    static constexpr float NEIGHBOUR_UPDATE_PERIOD = 0.025f;
    static constexpr float ASSAULT_CHECK_PERIOD = 2.5f;
    static constexpr float ASSAULT_COOL_DOWN = 5.0f;
    static constexpr uint32_t BINDERS_INLINE = 8;
    // More binders than this in a saved record is a broken record (names are few and fixed).
    static constexpr uint32_t MAX_SAVED_BINDERS = 1024;
    static constexpr uint32_t SAVE_CHECK = 0x54434C56; // "TCLV"

    // A named moment that is bound for a while after it was staged.
    struct EventBinder
    {
        uint32_t m_Word = 0;
        utility::Timer m_Timer;
        float m_Delay = 0.0f;
        BufString<32, 0> m_Name;
    };
    // The members of an assault, the first being the guard whose neighbours formed it.
    using AssaultGroup = BufArray<Actor*, 32>;

    explicit TacticalLevel(Manager* manager);
    ~TacticalLevel() override;

    uint32_t GetClassId() const override;
    void UpdateAsync() override;
    const char* GetName() const override { return "tactical level"; }
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;

    bool Initialize() override { return true; }
    bool LoadConfig(const VScriptBlock*) override { return true; }

    // The sound distance between two actors.
    float GetSoundDistance(Actor* first, Actor* second) override;
    // Rebuilds the groups of n randomly chosen actors (at most 4n picks).
    void UpdateNeighbours(int32_t n);
    // Lets n randomly chosen actors exchange with their groups (at most 4n picks).
    void NotifyRandomActors(int32_t n);
    // The exchange of one actor with its group (the same as ExchangeInformation).
    void NotifyNeighbours(Actor* actor);
    // Deprecated point queries of a follow task: the zero vector.
    Vector3 GetFollowPoint(Actor* actor, const Vector3& point);
    Vector3 GetRoomFollowPoint(Actor* actor, const Vector3& point);
    // The world's sound attenuation along one leg of a propagation path: the leg's length off the
    // range, a crossing damps it by 0.9, then the cube of the transmission factor; a range below
    // 1 ends the propagation.
    static uint8_t SoundLeg(const Vector3* from, const Vector3* to, uint8_t crossing, float factor, float* range);
    // Visits every living, not waiting neighbour that shares a synchronise bit with the actor and
    // runs the actor's information exchange for the pair (neighbour first).
    void ExchangeInformation(Actor* actor);

    // ---- cinematographic events ----
    // Binds the name for delay seconds (a delay below 1e-6 disarms its binder).
    void BindCinematographicEvent(const char* name, float delay);
    // Whether the moment of that name may be staged now: no armed binder of the name within its
    // delay, and no tested actor's task at that moment (every actor with allActors, else the
    // actor's neighbours, never the actor itself). An expired binder is removed on the way.
    bool CinematographicTest(Actor* actor, const char* name, bool currentTaskOnly, bool allActors);
    // Whether none of the actor's tasks (only the current one with currentTaskOnly) is at that
    // moment.
    static bool IsTaskFreeOf(Actor* actor, const char* name, bool currentTaskOnly);
    uint32_t NumEventBinders() const { return m_EventBinders.Size(); }
    const EventBinder& GetEventBinder(uint32_t index) const { return m_EventBinders[index]; }
    bool AreEventBindersInline() const { return !m_EventBinders.IsReserved(); }

    // ---- group assaults ----
    // True when an assault should be ordered for the group written out.
    bool FindAssaultGroup(AssaultGroup& group);
    // The assault step of UpdateAsync: the cool-down, the check period, the search and the order.
    void UpdateAssault();
    // Gives the group its assault states (a commander for three or more) and restarts the
    // cool-down.
    void OrderAssault(AssaultGroup& group);
    // The cool-down after an order: 5 s plus what was left of the running one.
    void RestartAssaultCoolDown();
    const utility::LimitedTimer& GetAssaultCoolDown() const { return m_AssaultCoolDown; }
    const utility::Timer& GetAssaultCheckTimer() const { return m_AssaultCheckTimer; }

private:
    // Whether the actor's current task is a combat task ready to join an assault.
    static bool IsAssaultCandidate(Actor* actor);
    // Drops the binder at that index: the last one takes its place while they are inline.
    void RemoveEventBinder(uint32_t index);

    utility::Timer m_NotifyTimer;
    float m_NotifyPeriod = NEIGHBOUR_NOTIFY_PERIOD;
    utility::Timer m_UpdateTimer;
    float m_UpdatePeriod = NEIGHBOUR_UPDATE_PERIOD;
    utility::Timer m_AssaultCheckTimer;
    float m_AssaultCheckPeriod = ASSAULT_CHECK_PERIOD;
    utility::LimitedTimer m_AssaultCoolDown;
    BufArray<EventBinder, int32_t(BINDERS_INLINE)> m_EventBinders;
};

} // namespace Vesk::kavrel::ai
