// The combat base of the firing tasks: the states of fighting from a position (occupying it,
// firing from it, concealing oneself, reloading, a short pause) and of throwing a grenade at the
// player (walking to the throw point, the throw itself), the policies the NPC takes in each, and
// the grenade record that the grenade analyzer fills. It is no task kind of its own: it has no
// pool and no creation procedure and is built only as the base of a concrete firing task, which
// reaches the grenade states through CanThrowGrenade. States 3 to 9 may also be entered by name.
#pragma once

#include <cstdint>

#include "AI/tactics/AI_GrenadeAnalyzer.h"
#include "AI/tasks/AI_StateTask.h"
#include "AI/foundation/AI_Timer.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class Player;

class TaskCombat : public StateTask
{
public:
    static constexpr float THINK_INTERVAL = 0.25f;
    // The record's data version; a record of 0x1000 carries no pause timer.
    static constexpr uint16_t DATA_VERSION = 0x1001;
    static constexpr uint16_t DATA_VERSION_NO_PAUSE = 0x1000;

    // A stand point nearer than this is where the NPC throws from at once.
    static constexpr float THROW_STAND_DISTANCE = 10.0f;
    // Throw checks wait this long after the NPC faced a throw.
    static constexpr float THROW_FACING_HOLD = 15.0f;
    // A landing point this near the target counts as on target.
    static constexpr float THROW_TARGET_RADIUS = 20.0f;
    // In a shared open area the target is kept while farther than this.
    static constexpr float THROW_KEEP_DISTANCE = 50.0f;
    // STATE_THROW_GRENADE lasts at most this long, and after facing the throw this long.
    static constexpr float THROW_STATE_LIMIT = 5.0f;
    static constexpr float THROW_FACING_LIMIT = 4.0f;
    // IsFacingThrow: the state's age and the angle tolerance.
    static constexpr float FACING_MIN_TIME = 0.5f;
    static constexpr float FACING_TOLERANCE = 0.1f;
    // The chance of kneeling to throw.
    static constexpr float THROW_KNEEL_CHANCE = 0.3f;
    // STATE_OCCUPY_FIRE_POSITION: its length, the pause chance's range and the pause interval.
    static constexpr float OCCUPY_LIMIT = 1.5f;
    static constexpr float PAUSE_RANGE = 100.0f;
    static constexpr float PAUSE_INTERVAL = 6.0f;
    static constexpr float PAUSE_RESTART = 7.0f;
    static constexpr float PAUSE_LENGTH = 5.0f;
    static constexpr float RELOAD_LIMIT = 10.0f;
    // CheckFireReaction: nearer than this the fire states react.
    static constexpr float REACTION_RANGE = 15.0f;
    static constexpr float REACTION_LIMIT = 4.0f;
    static constexpr float FIRE_POSITION_WINDOW = 1.0f;

    // The NPC's combat-state flags the task reads.
    static constexpr uint32_t COMBAT_EMPTY_MAGAZINE = 0x4;
    static constexpr uint32_t COMBAT_MACHINE_GUN = 0x10;
    static constexpr uint32_t COMBAT_CAN_PAUSE = 0x20;
    // The player's information: seen now, position known.
    static constexpr uint32_t INFO_SEEN = 0x2;
    static constexpr uint32_t INFO_POSITION_KNOWN = 0x10;

    static constexpr int32_t VOICE_OCCUPY = 17;
    static constexpr int32_t VOICE_FIRE = 18;
    static constexpr uint32_t EVENT_RELOAD_WEAPON = 258;

    enum State : int32_t
    {
        STATE_OCCUPY_FIRE_POSITION = 3,
        STATE_FIRE_FROM_POINT = 4,
        STATE_CONCEAL_ONESELF = 5,
        STATE_RELOAD_AT_FIRE_POSITION = 6,
        STATE_ARRIVE_THROW_POINT = 7,
        STATE_THROW_GRENADE = 8,
        STATE_OCCUPY_FIRE_POSITION_PAUSE = 9,
        STATE_COMBAT_LAST = STATE_OCCUPY_FIRE_POSITION_PAUSE,
    };

    TaskCombat(Actor* parent, TaskDeclaration* declaration);
    ~TaskCombat() override;

    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    bool IsHoldingAnchor(const BaseAnchor* /*anchor*/) override { return false; }
    void EnterState(int32_t state) override;
    void OnStateSetPath(int32_t state, IPath* path) override;
    void OnStateMoveEnd(int32_t state) override;
    int32_t SelectNextState(int32_t state, float stateTime) override;
    const char* GetStateName(int32_t state) override;

    // Keeps the range timer: reset stops it (true); otherwise true in the throw states, and in the
    // fire states 3-6 and 9 when the distance is below REACTION_RANGE.
    virtual bool CheckFireReaction(bool reset, float distance);
    // The timers of the current state: the pause timer, the reload event, the throw facing.
    virtual void UpdateCombatTimers();
    // The one-second window of the fire states; out of it the task goes back to STATE_IDLE.
    virtual void CheckFirePositionTimer();

    // Whether a throw at the player may be prepared now: the state it begins with
    // (STATE_THROW_GRENADE when the stand point is nearer than THROW_STAND_DISTANCE, else
    // STATE_ARRIVE_THROW_POINT) and, when asked for, the analyzer's record.
    bool CanThrowGrenade(int32_t* state, GrenadeThrow* record);
    bool IsThrowOnTarget();
    bool IsFacingThrow();
    bool IsThrowTargetKept();

    // The chance of a fire pause at this AI distance to the player: 1 - d/100, 0 from 100 on.
    static float PauseChance(float distance);

    const GrenadeThrow& GetGrenadeRecord() const { return m_Grenade; }
    const utility::Timer& GetReactionTimer() const { return m_ReactionTimer; }
    const utility::Timer& GetFirePositionTimer() const { return m_FirePositionTimer; }
    const utility::Timer& GetRangeTimer() const { return m_RangeTimer; }
    const utility::Timer& GetThrowFacingTimer() const { return m_ThrowFacingTimer; }
    const utility::Timer& GetPauseTimer() const { return m_PauseTimer; }
    float GetFireConcealPeriod() const { return m_FireConcealPeriod; }
    int32_t GetThrowRoom() const { return m_ThrowRoom; }

protected:
    // One answer of the grenade analyzer on a throw at the player now (no request timer, the
    // interval checked unless told otherwise); the record is written only on yes.
    virtual bool CheckThrow(GrenadeThrow* record, bool checkInterval);

    // The player the actor watches, and the actor's information on him (either may be null).
    Player* GetCombatPlayer() const;
    const class EnemyInformation* GetPlayerInfo() const;
    // The information's state bits, 0 without information.
    uint32_t GetPlayerInfoState() const;
    GrenadeAnalyzer* GetGrenadeAnalyzer() const;
    // The room index of the current player character, -1 without one.
    int32_t GetActivePlayerRoom() const;

    utility::Timer m_ReactionTimer;
    utility::Timer m_FirePositionTimer;
    float m_FireConcealPeriod = 0.0f;
    utility::Timer m_RangeTimer;
    GrenadeThrow m_Grenade;
    utility::Timer m_ThrowFacingTimer;
    int32_t m_ThrowRoom = 0;
    utility::Timer m_SpareTimer;
    utility::Timer m_PauseTimer;
    // Set while the task walks to a throw point of its own: the interval it started on the way
    // does not refuse the throw it walked for. Not saved (a loaded walk checks the interval).
    bool m_OwnThrowInterval = false;
};

} // namespace Vesk::kavrel::ai
