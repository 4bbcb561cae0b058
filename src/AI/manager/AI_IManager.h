// The level AI as the AI's own code and the HUD see it: IManager. What the level asks of it
// (ILevelAI), its message ids and records and the level seam through which it reads the level are
// declared with the level (Client/app/LevelAI.h). The manager itself (Manager, in the AI agents
// library) registers its creator at start-up; IManager::Create makes one through it, and so does
// the level's ILevelAI::Create.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Component.h"
#include "Client/app/AI_IActor.h"
#include "Client/app/AI_IPlayer.h"
#include "Client/app/LevelAI.h"
#include "AI/foundation/ai_common.h"
#include "Core/BaseThread.h"
#include "Core/BufString.h"
#include "Core/CriticalSection.h"
#include "Math/Vector3.h"

namespace Vesk
{
class ISave;
class ILoad;
class IWorld;
class INode;
} // namespace Vesk

namespace Vesk::kavrel
{
class BaseEntity;
class Door;
class BaseDoor;
} // namespace Vesk::kavrel

namespace Vesk::kavrel::ai
{

class Player;
class Actor;
class Object;

namespace utility
{
class VariantTableParams;
}

// The risk of each AI player that the HUD's risk table shows (0..1, by the manager's player slot):
// the risk level analyser gives it, a component the manager reaches through this interface.
class IRiskSource
{
public:
    virtual ~IRiskSource() = default;
    virtual float GetRiskLevel(uint32_t playerId) const = 0;
};

class IManager : public IThreadCallback,
                 public IEventReceiver,
                 public ILevelAI,
                 public IMemoryCompacter
{
public:
    // A text payload.
    struct MsgStringData : MsgData
    {
        MsgStringData() : MsgData(sizeof(MsgStringData), 0) {}
        BufString<32, 0> text;
    };
    // A zone payload with its own copy of the zone name.
    struct MsgZoneInfo : MsgData
    {
        MsgZoneInfo() : MsgData(sizeof(MsgZoneInfo), 2) {}
        const char* pZoneName = nullptr;
        int32_t value = 0;
        BufString<32, 0> name;
    };
    // One queued message; also the unit of the saved queue.
    struct Message
    {
        uint32_t msgId = 0;
        utility::Variant subject;
        utility::Variant data;
    };

    // The queue: 64 messages inside the manager, then a reserve in the AI dynamic space (128 at
    // first, growing by 64) that holds all of them until the queue is emptied. Every access
    // holds the spin lock.
    class MessageQueue
    {
    public:
        static constexpr uint32_t INNER = 64;
        static constexpr uint32_t FIRST_RESERVE = 128;
        static constexpr uint32_t RESERVE_STEP = 64;

        MessageQueue() = default;
        ~MessageQueue();
        MessageQueue(const MessageQueue&) = delete;
        MessageQueue& operator=(const MessageQueue&) = delete;

        // Appends; false when the reserve could not grow (the message is then not queued).
        bool PushBack(const Message& message);
        // Removes the message at an index, keeping the order of the others; back to the inner
        // array when 64 remain.
        void Erase(uint32_t index);
        // Moves every message into target (which must be empty) and empties this queue.
        void MoveTo(MessageQueue& target);
        // Empties the queue and frees the reserve (the payloads stay with their owner).
        void Clear();

        uint32_t Size() const { return m_Size; }
        bool UsesReserve() const { return m_Current != m_Inner; }
        uint32_t ReserveCapacity() const { return m_ReserveCapacity; }
        Message& operator[](uint32_t index)
        {
            VESK_ASSERT(index < m_Size);
            return m_Current[index];
        }

        volatile int32_t* LockWord() { return &m_Lock; }

    private:
        bool GrowReserve(uint32_t capacity);

        Message m_Inner[INNER];
        Message* m_Reserve = nullptr;
        uint32_t m_ReserveCapacity = 0;
        Message* m_Current = m_Inner;
        uint32_t m_Size = 0;
        volatile int32_t m_Lock = 0;
    };

    // Releases the payloads (MSG_DATA values) a message owns.
    static void ReleasePayloads(Message& message);

    // The constructor and creator of the one manager class; registered at start-up (and with it
    // the level's creator).
    using Creator = IManager* (*)();
    static void SetCreator(Creator creator);
    // A new manager through the registered creator; null when there is none or memory runs out.
    static IManager* Create();
    // Deletes the manager (null is ignored).
    static void Destroy(IManager* manager);
    // The manager behind the level's AI (null for null).
    static IManager* Of(ILevelAI* ai) { return static_cast<IManager*>(ai); }

    // The manager that last began a frame, null while there is none.
    static IManager* Get();
    // Set by BeginFrame, cleared (null) when the manager is destroyed.
    static void SetCurrent(IManager* manager);

    // ---- virtual operations, in slot order ----
    virtual void OnThreadStart();
    virtual void OnThreadStop();
    virtual void ProcessAsync();
    virtual void ProcessSync();
    virtual void OnWaitTimeout() {}

    // The level's AI chunks, each with a reader positioned at the chunk's body.
    bool LoadGlobalData(ILoad* stream, uint32_t unused, bool restoring) override = 0;
    bool LoadWayPoints(ILoad* stream, ILevel* level) override = 0;
    bool LoadPaths(ILoad* stream, ILevel* level) override = 0;
    bool LoadAnchors(ILoad* stream, uint32_t unused) override = 0;
    bool LoadZones(const char* path) override = 0;
    bool LoadVegetationVisionMap(const char* path) override = 0;
    bool LoadOutdoorVisionMap(ILoad* stream, uint32_t unused) override = 0;

    // Stores the level and starts the AI thread; true.
    bool Initialize(ILevel* level) override;
    // Stops the AI thread; true.
    bool Shutdown() override;
    void LockComponents(bool lock) override;

    virtual IActor* CreateActor(BaseEntity* entity, const utility::VariantTableParams* params) = 0;
    // CreateActor with a table built from the keys (none when null).
    IActor* CreateActorFromKeys(BaseEntity* entity, const utility::ExParameterList* keys) final;
    // The AI actor the manager holds for a client entity, or null.
    Actor* FindActor(BaseEntity* entity) const final { return FindActorOf(entity, nullptr); }
    virtual void RemoveActor(BaseEntity* entity) = 0;
    void SetActorFlagOn(BaseEntity* entity) override = 0;
    void SetActorFlagOff(BaseEntity* entity) override = 0;
    void SetActivePlayer(BaseEntity* entity) override = 0;
    PlayerPair AddPlayer(BaseEntity* entity, const utility::VariantTableParams* params, bool createActor,
                         bool startIdle) override = 0;
    virtual void RemovePlayer(BaseEntity* entity) = 0;
    virtual void LockActors(bool /*lock*/) {}
    void AddDoor(::Vesk::kavrel::BaseDoor* door) override = 0;
    virtual bool AssignJob(BaseEntity* entity, const char* job, const utility::VariantTableParams* params,
                           const char* jobLevel) = 0;
    // AssignJob with a table built from the keys (none when null).
    bool AssignJobFromKeys(BaseEntity* entity, const char* job, const utility::ExParameterList* keys,
                           const char* jobLevel) final;
    void AddSoundEvent(const Vector3& /*position*/, float /*radius*/, uint32_t /*type*/) override {}
    void AddSoundEventEx(const Vector3& /*position*/, float /*radius*/, uint32_t /*type*/,
                         const void* /*info*/) override
    {
    }
    // The frame handshake: BeginFrame runs the main-thread half and wakes the AI thread;
    // WaitFrame returns once the AI thread's pass has ended (at once on the AI thread itself).
    void BeginFrame(float timeStep) override;
    void WaitFrame() override;
    // The manager's global flags in a saved game (a pass of its own: the cheat flags, which a
    // load reads and drops).
    static constexpr uint16_t BASE_SAVE_VERSION = 0x1000;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    virtual bool CreateTimers();
    virtual bool SyncTimers();
    void PostLoad() override;
    virtual bool SpareCheck() = 0;
    virtual float GetBodyVisibility(BaseEntity* /*entity*/) { return 1.0f; }
    bool IsBodyHidden(BaseEntity* /*entity*/) override { return false; }
    // The script form of PostMessage: the message by name (without case) with its arguments.
    virtual int32_t SendMessage(const char* name, utility::Variant first, utility::Variant second,
                                utility::Variant third, utility::Variant fourth);
    // Builds and queues a message; false (nothing queued) when a required lookup fails.
    bool PostMessage(uint32_t msgId, BaseEntity* entity, const void* payload) override;
    virtual int32_t FindTask(BaseEntity* /*entity*/, const char* /*taskName*/) { return -1; }
    virtual bool CanOrderSubordinate(BaseEntity* /*entity*/) { return false; }
    // True when the character's actor wears a form the zones mark as a civilian's (the level's
    // statistics count its knock-outs and deaths apart).
    bool IsCivilian(BaseEntity* /*entity*/) override { return false; }
    // Seven words: from the second on counters 0, 1, 4, 3, 2, then 0; the first is left alone.
    virtual void GetStatistics(uint32_t* /*record*/) {}
    void CompactMemory(int32_t level) override;
    virtual void SpareQuery(void* first, void* second) = 0;
    ~IManager() override;
    virtual bool HandleMessage(Message& message) = 0;
    virtual void UpdateAsync(float timeStep) = 0;
    virtual void DispatchMessages();
    virtual void Update(float /*timeStep*/) {}

    // ---- non-virtual operations ----
    template <class T> T* GetComponent() const { return ai::GetComponent<T>(this); }
    IComponent* GetComponentSlot(uint32_t classId) const
    {
        return classId < MAX_COMPONENTS ? m_Components[classId] : nullptr;
    }
    bool IsThisThread() const;
    bool IsServiceThread() const;
    bool IsThreadProcessing() const { return m_Thread.IsThreadProcessing(); }
    bool IsThreadRunning() const { return m_Thread.IsRunning(); }
    // The AI player of a client entity (linear search in player order), or null.
    Player* FindPlayer(const BaseEntity* entity) const;
    Player* FindPlayerByUniqueId(uint32_t uniqueId) const;
    void SetCheatFlags(uint32_t flags) final { m_CheatFlags = flags; }
    // Changes the bits of the mask: with no value toggles them (clears them when any is set, else
    // sets them), with a value sets them when true and clears them when false.
    void SetCheatFlags(uint32_t mask, const bool* on);
    uint32_t GetCheatFlags() const final { return m_CheatFlags; }
    bool IsCheatEnable(uint32_t cheat) const { return (m_CheatFlags & cheat) != 0; }
    ILevel* GetLevel() const { return m_Level; }
    float GetTimeStep() const { return m_TimeStep; }
    uint32_t GetNumPlayers() const { return m_NumPlayers; }
    Player* GetPlayer(uint32_t index) const { return index < MAX_PLAYERS ? m_Player[index] : nullptr; }
    Player* GetActivePlayer() const { return m_ActivePlayer; }
    // The number of queued messages (under the queue's lock).
    uint32_t GetNumQueuedMessages();
    // Removes every queued message whose subject is an OBJECT value holding the object,
    // releasing its payloads.
    void RemoveMessagesOf(const void* object);

    enum Cheat : uint32_t
    {
        CHEAT_INVISIBLE = 0x1,
        CHEAT_CAMOUFLAGE = 0x2,
        CHEAT_DISABLE_AI = 0x4,
        CHEAT_SILENCE = 0x8,
        CHEAT_GENERAL = 0x10,
        CHEAT_SIXTH = 0x20,
    };

protected:
    IManager();

    // What the manager knows of its players: the client entity, the unique identifier and the
    // player as an AI object.
    virtual BaseEntity* GetPlayerEntity(const Player* player) const = 0;
    virtual uint32_t GetPlayerUniqueId(const Player* player) const = 0;
    virtual Object* GetPlayerObject(Player* player) const = 0;
    // The AI actor of a client entity (the actor manager's), with the actor as an AI object;
    // null when the entity has none.
    virtual Actor* FindActorOf(BaseEntity* entity, Object** asObject) const = 0;
    // The objects manager's object of a client entity and whether it is a body, or null.
    virtual Object* FindObjectOf(BaseEntity* entity, bool* isBody) const = 0;
    // The client entity a script names by its script object (a LUA_OBJECT value), or null.
    virtual BaseEntity* EntityFromScript(const utility::Variant& value) const;

    // Stops the AI thread, releases the payloads of every queued message once, frees the
    // queue's reserve and clears the current-manager pointer. The destructor does it too; the
    // manager calls it earlier, before it resets the AI dynamic space.
    void ReleaseQueue();

    IComponent* m_Components[MAX_COMPONENTS] = {};
    Player* m_Player[MAX_PLAYERS] = {};
    uint32_t m_NumPlayers = 0;
    Player* m_ActivePlayer = nullptr;
    MessageQueue m_Messages;
    ILevel* m_Level = nullptr;
    float m_TimeStep = 0.0f;
    // The step of the frame being begun: it becomes m_TimeStep at the hand-off, once the previous
    // pass (which reads m_TimeStep on the AI thread) has ended.
    float m_NextTimeStep = 0.0f;
    uint32_t m_CheatFlags = 0;
    BaseThread<IManager> m_Thread;

private:
    // The thread callback's operations, mapped onto the manager's own.
    void OnStart() final { OnThreadStart(); }
    void OnStop() final { OnThreadStop(); }
    void Process() final { ProcessAsync(); }
    void OnSync() final
    {
        m_TimeStep = m_NextTimeStep;
        ProcessSync();
    }
    void OnSyncBusy() final { OnWaitTimeout(); }
    // The script host's wait before it runs script code.
    void Synchronize() final { WaitFrame(); }

    // Builds the subject and data of a message; false when a required lookup fails.
    bool BuildMessage(uint32_t msgId, BaseEntity* entity, const void* payload, Message* out);
};

} // namespace Vesk::kavrel::ai
