// The level AI's one object: it owns the 33 components, the AI players, the alert groups, the
// bullet effects of the frame, the controlled player's camera, the statistics and the level's
// job table, and it implements IManager. The script handle table gives scripts 32-bit handles
// for AI objects in place of their addresses.
#pragma once

#include <cstdint>

#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_LevelData.h"
#include "AI/foundation/AI_Timer.h"
#include "Core/BufArray.h"
#include "Core/CriticalSection.h"
#include "Core/VScript.h"

namespace Vesk
{
class ILuaObject;
}

namespace Vesk::kavrel::ai
{

class ComponentFactory;

// Handles of AI objects handed to scripts: an index into the table and a generation, so that a
// handle of an object that went away (or one a script made up) is refused, never followed.
class ScriptHandleTable
{
public:
    static constexpr uint32_t INDEX_BITS = 16;
    static constexpr uint32_t INDEX_MASK = (1u << INDEX_BITS) - 1;
    static constexpr uint32_t CAPACITY = 4096;

    ScriptHandleTable();
    // The object's handle, made on first use; 0 when the object is null or the table is full.
    uint32_t Acquire(::Vesk::ILuaObject* object);
    // The object of a handle; null for 0, a stale handle or one the table never gave.
    ::Vesk::ILuaObject* Resolve(uint32_t handle) const;
    // Forgets the object; its handles become stale.
    void Release(::Vesk::ILuaObject* object);
    uint32_t Size() const { return m_Used; }

private:
    struct Slot
    {
        ::Vesk::ILuaObject* object;
        uint16_t generation;
        uint16_t nextFree;
    };
    Slot m_Slots[CAPACITY];
    uint32_t m_FirstFree;
    uint32_t m_Used;
};

class Manager : public IManager
{
public:
    enum : uint32_t
    {
        F_GLOBAL_ALERT = 0x1,
        F_LOCAL_ALERTS_DISABLED = 0x2,
        F_GRENADES_DISABLED = 0x4,
        F_SUBORDINATE_ORDERS = 0x8,
        F_CONDITION_0 = 0x10,
        F_CONDITION_1 = 0x20,
        F_CONDITION_2 = 0x40,
        F_LOAD_STATE = 0x800000,
    };
    static constexpr uint32_t INITIAL_FLAGS = F_SUBORDINATE_ORDERS;
    static constexpr float BODY_HIDDEN_THRESHOLD = 0.1f;

    // The creator registered at start-up (IManager::SetCreator).
    static IManager* New();

    // Creates the components 0..32 through the factory (the global one unless given).
    explicit Manager(ComponentFactory* factory = nullptr);
    ~Manager() override;

    // IManager
    bool LoadGlobalData(ILoad* stream, uint32_t unused, bool restoring) override;
    bool LoadWayPoints(ILoad* stream, ILevel* level) override;
    bool LoadPaths(ILoad* stream, ILevel* level) override;
    bool LoadAnchors(ILoad* stream, uint32_t unused) override;
    bool LoadZones(const char* path) override;
    bool LoadVegetationVisionMap(const char* path) override;
    bool LoadOutdoorVisionMap(ILoad* stream, uint32_t unused) override;
    bool Initialize(ILevel* level) override;
    bool Shutdown() override;
    IActor* CreateActor(BaseEntity* entity, const utility::VariantTableParams* params) override;
    void RemoveActor(BaseEntity* entity) override;
    void SetActorFlagOn(BaseEntity* entity) override;
    void SetActorFlagOff(BaseEntity* entity) override;
    void SetActivePlayer(BaseEntity* entity) override;
    PlayerPair AddPlayer(BaseEntity* entity, const utility::VariantTableParams* params, bool createActor,
                         bool startIdle) override;
    void RemovePlayer(BaseEntity* entity) override;
    void LockActors(bool lock) override;
    void AddDoor(::Vesk::kavrel::BaseDoor* door) override;
    bool AssignJob(BaseEntity* entity, const char* job, const utility::VariantTableParams* params,
                   const char* jobLevel) override;
    bool SpareCheck() override { return true; }
    // The level AI's state in a saved game (AI_ManagerSave.cpp): the chunk body in version 0x1003.
    static constexpr uint16_t SAVE_VERSION = 0x1003;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    void GetStatistics(uint32_t* record) override;
    void SpareQuery(void*, void*) override {}
    bool HandleMessage(Message& message) override;
    void UpdateAsync(float timeStep) override;
    // The last step of the AI pass: the risk of each level player that is an AI player goes to the
    // level (the HUD's risk table), at the level's own player index.
    void UpdateRiskTable();
    void Update(float timeStep) override;
    // The event broadcast: every component but the actor manager, then the actor manager, then
    // the players; kind 0 also drops the departing object's queued messages.
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;

    // Applies the level's jobs of the actor's entity for a job level.
    virtual bool ApplyJobs(Actor* actor, const char* jobLevel);

    int32_t* AddStatistic(uint32_t counter, int32_t amount);
    int32_t GetStatistic(uint32_t counter) const
    {
        return counter < MAX_STATISTIC_COUNTERS ? m_Statistics[counter] : 0;
    }
    // Bit 0x10, 0x20 or 0x40 of the flags for kinds 0, 1 and 2; false for any other kind.
    bool GetStateCondition(uint32_t kind) const;
    uint32_t GetFlags() const { return m_Flags; }
    void SetFlags(uint32_t flags) { m_Flags = flags; }

    // Alerts, players and bodies (AI_ManagerActors.cpp).
    void SwitchActivePlayer(Player* player);
    void UpdatePendingActors();
    bool IsPlayerEntity(const Actor* actor) const;
    bool IsBodyNoticed(const Object* body, const Actor* actor) const;
    // Groups past 254 are refused with a warning.
    void RaiseAlertGroup(uint32_t group, uint32_t caller = 0);
    void SetAlertGroup(uint32_t group, bool on, float duration = 0.0f);
    void SetAlertsDisabled(bool disabled);
    utility::Timer* GetAlertTimer(uint32_t group);
    void ExpireAlertGroups();
    void ProcessBulletEffects();

    // The world's services for actors and players (AI_ManagerActors.cpp).
    void AddSoundEvent(const Vector3& position, float radius, uint32_t type) override;
    void AddSoundEventEx(const Vector3& position, float radius, uint32_t type, const void* info) override;
    float GetBodyVisibility(BaseEntity* entity) override;
    bool IsBodyHidden(BaseEntity* entity) override;
    int32_t FindTask(BaseEntity* entity, const char* taskName) override;
    bool CanOrderSubordinate(BaseEntity* entity) override;
    bool IsCivilian(BaseEntity* entity) override;
    // The player of that unique id, or null.
    Player* FindPlayerOfId(uint32_t uniqueId) const { return FindPlayerByUniqueId(uniqueId); }
    uint32_t NumPendingActors() const { return m_PendingActors.Size(); }
    Actor* GetPendingActor(uint32_t index) const
    {
        return index < m_PendingActors.Size() ? m_PendingActors[index] : nullptr;
    }
    uint32_t NumBulletEffects() const { return m_BulletEffects.Size(); }
    void AddBulletEffect(const BulletEffectInfo& info) { m_BulletEffects.PushBack(info); }
    bool IsAlertGroupOn(uint32_t group) const { return group < MAX_ALERT_GROUPS && m_AlertActive[group] != 0; }
    float GetBodyHiddenThreshold() const { return m_BodyHiddenThreshold; }
    void SetBodyHiddenThreshold(float threshold) { m_BodyHiddenThreshold = threshold; }

    // What decides whether a dead body counts as noticed, once its record's flags and its observer
    // are known (IsBodyNoticed gathers them).
    struct BodyNotice
    {
        float age = 0.0f;          // seconds since the character died
        uint32_t flags = 0;        // the dead-body record's flags
        bool byActor = false;      // an actor looks (else the active player)
        bool actorAlarmed = false; // that actor is in ATTENTION_ALARM
        bool hasObserver = true;   // a reference player, and the actor's eye when an actor looks
        bool sameRoom = false;     // the reference player is in the body's room
        float toBody = 0.0f;       // the observer's distance to the body (d1)
        float toRecord = 0.0f;     // the observer's distance to the record's position (d2)
    };
    static bool IsBodyNoticedBy(const BodyNotice& notice);

    // What holds a character that the user let go from going back to the AI: a climb object, a
    // carried body, a special movement. The character's control reports its climbing and special
    // movements; until it does, only the carried body counts.
    struct CharacterHold
    {
        bool climbing = false;
        bool carriesBody = false;
        bool specialMove = false;
    };
    virtual CharacterHold GetCharacterHold(Actor* actor) const;

    // The AI actor AddPlayer made for a player index, or null.
    Actor* GetPlayerActor(uint32_t index) const { return index < MAX_PLAYERS ? m_PlayerActors[index] : nullptr; }

    const Vector3& GetCameraPosition() const { return m_CameraPosition; }
    const Vector3& GetCameraDirection() const { return m_CameraDirection; }
    const VScript& GetJobs() const { return m_Jobs; }
    ScriptHandleTable& GetScriptHandles() { return m_ScriptHandles; }

    // The level's global AI data as its chunk gave it (AI_ManagerLevelData.cpp).
    const GlobalAIData& GetGlobalData() const { return m_GlobalData; }

    CriticalSection& GetActorsLock() { return m_ActorsLock; }
    CriticalSection& GetCreationLock() { return m_CreationLock; }
    CriticalSection& GetComponentsLock() { return m_ComponentsLock; }

protected:
    BaseEntity* GetPlayerEntity(const Player* player) const override;
    uint32_t GetPlayerUniqueId(const Player* player) const override;
    Object* GetPlayerObject(Player* player) const override;
    Actor* FindActorOf(BaseEntity* entity, Object** asObject) const override;
    Object* FindObjectOf(BaseEntity* entity, bool* isBody) const override;
    // The actor an OBJECT or ACTOR value of a message names, when it is one of the actor
    // manager's (the pointer is only compared, never followed before); else null.
    virtual Actor* ActorOfValue(const utility::Variant& value) const;

private:
    // The handler of one message; HandleMessage gives its records back (AI_ManagerMessages.cpp).
    bool HandleMessageOf(Message& message);
    // The player an object value names, when it is one of this manager's; else null.
    Player* PlayerOfSubject(const utility::Variant& subject) const;
    void ReleasePlayers();
    void LoadJobs();
    void ReleaseComponents();
    // One component's part of the saved game; a missing component writes and reads nothing.
    bool SaveComponentState(uint32_t id, ISave* stream);
    bool LoadComponentState(uint32_t id, ILoad* stream);

    ComponentFactory* m_Factory;
    uint32_t m_Flags = INITIAL_FLAGS;
    uint8_t m_AlertActive[MAX_ALERT_GROUPS] = {};
    float m_AlertReserved = 0.0f;
    utility::Timer m_AlertReservedTimer;
    utility::Timer m_AlertTimers[MAX_ALERT_GROUPS];
    float m_AlertDurations[MAX_ALERT_GROUPS] = {};
    VScript m_Jobs;
    Vector3 m_BoundsMin{-5000.0f, -1000.0f, -5000.0f};
    Vector3 m_BoundsMax{5000.0f, 1000.0f, 5000.0f};
    BufArray<BulletEffectInfo, 32> m_BulletEffects;
    CriticalSection m_ActorsLock;
    CriticalSection m_CreationLock;
    CriticalSection m_ComponentsLock;
    Player* m_SpawnPlayer[MAX_PLAYERS] = {};
    int32_t m_NumSpawnPlayer = 0;
    BufArray<Actor*, 4> m_PendingActors;
    Vector3 m_CameraPosition{0.0f, 0.0f, 0.0f}; // until the level tells where its camera is
    Vector3 m_CameraDirection{0.0f, 0.0f, 1.0f};
    float m_BodyHiddenThreshold = BODY_HIDDEN_THRESHOLD;
    int32_t m_Statistics[MAX_STATISTIC_COUNTERS] = {};
    ScriptHandleTable m_ScriptHandles;
    GlobalAIData m_GlobalData;
    Actor* m_PlayerActors[MAX_PLAYERS] = {};
};

// The record AddSoundEventEx takes: its flags (0x10: the radius is the sound type's default
// radius number cond), the rate limit's interval in seconds (a float, as the game writes it) and
// the condition.
struct SoundEventInfo
{
    static constexpr uint32_t F_DEFAULT_RADIUS = 0x10;
    static constexpr uint32_t NUM_RADII = 4;
    uint32_t flags = 0;
    float interval = 0.0f;
    int32_t cond = 0;
};

} // namespace Vesk::kavrel::ai
