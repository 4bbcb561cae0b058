// The sense machine (component 19): once per AI step it decides which actor looks at what, runs
// the sight tests (the actor's own cones, then the block-vision boxes), turns the sounds the game
// reported into heard events, and appends the results to the actors' event lists. It also keeps
// the perception objects that scripts and the level place: custom objects, the watched object,
// see-custom-actor pairs, hide-body boxes, block-vision boxes and sound faders.
//
// Every container is guarded by the component's one recursive lock (main-thread script calls and
// the AI thread's step both reach them). The sight tests call into the Space, which has a lock of
// its own: the order is always sense machine first, Space second.
#pragma once

#include <atomic>
#include <cstdint>

#include "AI/actors/AI_ActorServices.h"
#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/manager/AI_SoundEvents.h"
#include "Core/BufArray.h"
#include "Core/FixArray.h"
#include "Core/ThreadModel.h"
#include "Math/Vector3.h"

namespace Vesk
{
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class Actor;
class Object;
class Player;
class BaseAnchor;
class IAnchor;
class ISenseSpace;

// The Space stores sense objects by pointer; the sense machine's block-vision boxes are its only
// kind. The tree links hold the Space node the box was put in (-1 when none).
class SenseObject
{
public:
    int32_t m_TreeLinks[2] = {0, 0};
};

class SenseMachine : public IComponent, public ThreadModel<2, 1>, public IActorSenses, public ISoundEvents
{
public:
    static constexpr uint32_t ClassId = COMPONENT_SENSE_MACHINE;
    static constexpr uint32_t RING_SIZE = 1024;
    static constexpr uint32_t RING_TAKE_PER_STEP = 16;
    static constexpr uint32_t NUM_SOUND_QUEUES = 32;
    static constexpr uint32_t MAX_TRACE_SOUND_ACTORS = 64;
    static constexpr uint32_t MAX_HEARING_ACTORS = 24;
    static constexpr uint32_t MAX_SEGMENT_BOXES = 256;
    static constexpr uint32_t MAX_SCANNING_ACTORS = 6;
    static constexpr uint32_t MAX_BODY_SCHEDULERS = 2;
    static constexpr uint16_t SAVE_VERSION = 0x1001;
    static constexpr float OUT_OF_SIGHT_VISIBILITY = 0.17f;
    static constexpr float FRAME_DELAY = 0.033333335f;

    struct SeeCustomActorPair
    {
        Actor* Receiver = nullptr;
        Object* Source = nullptr;
    };

    struct CustomObject
    {
        enum : uint32_t
        {
            F_SAME_ROOM = 0x1,
            F_HAS_ENTITY = 0x2,
        };
        uint32_t id = 0;
        Vector3 point{0.0f, 0.0f, 0.0f};
        uint32_t dwFlags = 0;
        uint32_t room = 0;
        Object* pObject = nullptr;
    };

    struct SoundFader
    {
        enum : uint32_t
        {
            F_2D = 0x1,
        };
        uint32_t id = 0;
        uint32_t mask = 0;
        float radius = 0.0f;
        float amount = 0.0f;
        Vector3 center{0.0f, 0.0f, 0.0f};
        Box3 box;
        uint32_t flags = 0;
    };

    struct BlockVisionBox : SenseObject
    {
        enum : uint32_t
        {
            F_SEE_THROUGH = 0x1,
            F_SPHERICAL = 0x8,
        };
        uint32_t flags = 0;
        uint32_t id = 0;
        Box3 box;
        Vector3 center{0.0f, 0.0f, 0.0f};
        float density = 1.0f;
        float alarmDensity = 1.0f;
    };

    struct HideBodyBox
    {
        uint32_t id = 0;
        Box3 box;
    };

    // A heard sound that reaches its actor later.
    struct ActorEventDelay
    {
        utility::LimitedTimer timer;
        Actor* Receiver = nullptr;
        Vector3 position{0.0f, 0.0f, 0.0f};
        uint32_t type = 0;
        uint32_t flags = 0;
        Object* object = nullptr;
        BaseAnchor* anchor = nullptr;
        float loudness = 0.0f;
    };

    // A timer that fires at most once per its limit in seconds of AI time, and on its first test.
    struct PacingTimer
    {
        explicit PacingTimer(float limit) { timer.SetLimit(limit); }
        utility::LimitedTimer timer;
        bool Fire();
    };

    struct BodyPair
    {
        Actor* actor = nullptr;
        Object* body = nullptr;
    };

    explicit SenseMachine(Manager* manager);
    ~SenseMachine() override;
    SenseMachine(const SenseMachine&) = delete;
    SenseMachine& operator=(const SenseMachine&) = delete;

    // ---- IComponent ----
    uint32_t GetClassId() const override { return ClassId; }
    bool Initialize() override { return true; }
    void Shutdown() override {}
    void Lock(bool) override {}
    void UpdateMain() override {}
    void UpdateAsync() override;
    const char* GetName() const override { return "sense machine"; }
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    void OnLoaded() override {}
    bool LoadConfig(const VScriptBlock*) override { return true; }
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;
    void CompactMemory(int32_t level) override;
    uint32_t ServiceUpdate(utility::Variant*) override { return 0; }

    // ---- vision ----
    void UpdateVision();
    void CheckPlayer(Actor* actor, Player* player);
    void ScanObjects(Actor* actor);
    // False when the ring is full.
    bool ScheduleBodies(Actor* actor);
    // False when the ring is full; true (and nothing added) when the pair is queued already.
    bool QueueBodyPair(Actor* actor, Object* body);
    void ProcessBodyRing();

    // ---- block-vision boxes ----
    // Refused with a warning (false) when the box lies outside the Space's root.
    bool AddBlockVisionBox(uint32_t id, const Box3& box, float density, float alarmDensity, bool spherical);
    void RemoveBlockVisionBox(uint32_t id);
    uint32_t QuerySegment(const Vector3& eye, const Vector3& direction, BlockVisionBox** out, uint32_t maximum);
    bool CanSeeThrough(Actor* actor, const Vector3& eye, const Vector3& target, Object* source);

    // ---- hearing ----
    void AddSound(const Sound& sound) override;
    // Refused with a warning when the type has no queue (32 or more).
    void AddSoundEx(const SoundEx& sound) override;
    void AddSoundFader(uint32_t id, const Vector3& center, float amount, float radius, uint32_t mask,
                       uint32_t flags);
    void RemoveSoundFader(uint32_t id);
    void ProcessSounds();
    void ProcessSound(const Sound& sound, const SoundEx* extended);
    // One listener the propagation reached at the traced distance, the faders at the source
    // damping by sourceDamping: heard at once, later, or not at all.
    void HearSound(const Sound& sound, const SoundEx* extended, Actor* actor, float traced, float sourceDamping);
    void ProcessActorEventDelays();
    float FaderDamping(const Vector3& point, uint32_t type);
    // The world's propagation callbacks (see PortalPassCallback): the closed-portal factor is the
    // one of the sound being processed on this thread.
    static uint8_t TraceSoundStep(const Vector3* from, const Vector3* to, uint8_t closed, float transmission,
                                  float* remaining);
    static uint8_t TraceSoundInRoom(const Vector3* from, const Vector3* to, uint8_t closed, float transmission,
                                    float* remaining);
    static void SetPortalDampFactor(float factor);

    // ---- custom objects, watched object, pairs, hide-body boxes ----
    void AddCustomObject(const Vector3& point, uint32_t id, bool sameRoom);
    void AddCustomObject(Object* object, uint32_t id, bool sameRoom);
    bool RemoveCustomObject(uint32_t id);
    bool HasCustomObject(uint32_t id);
    void SetWatchActor(Object* object);
    void AddSeeCustomActorPair(Actor* receiver, Object* source) final;
    void RemoveSeeCustomActorPair(Actor* receiver, Object* source) final;
    void AddHideBodyBox(uint32_t id, const Box3& box);
    void RemoveHideBodyBox(uint32_t id);
    bool IsBodyHidden(const Vector3& point) override;
    void CheckWatchedObject(Actor* actor);
    void CheckCustomObjects(Actor* actor);
    void CheckSeeCustomActorPairs();

    // Sees every perception event the machine appends (the game's log of its guards): the actor,
    // the event's kind, value and flags words and its object. Called on the appending thread under the lock.
    using EventObserver = void (*)(void* context, Actor* actor, int32_t kind, int32_t value, int32_t flags,
                                   const Object* object);
    void SetEventObserver(EventObserver observer, void* context);

    // ---- read-outs (tests, the debug view) ----
    uint32_t NumBodyPairs() const { return m_NumQueues; }
    BodyPair GetBodyPair(uint32_t i) const { return m_Queue[(m_QueueHead + i) % RING_SIZE]; }
    Object* GetWatchedObject() const { return m_WatchedObject; }
    uint32_t NumSeeCustomActorPairs() const { return m_SeeCustomActorPairs.Size(); }
    uint32_t NumCustomObjects() const { return m_CustomObjects.Size(); }
    const CustomObject& GetCustomObject(uint32_t i) const { return m_CustomObjects[i]; }
    uint32_t NumSoundFaders() const { return m_SoundFaders.Size(); }
    const SoundFader& GetSoundFader(uint32_t i) const { return m_SoundFaders[i]; }
    uint32_t NumBlockVisionBoxes() const { return m_BlockVisionBox.Size(); }
    const BlockVisionBox* GetBlockVisionBox(uint32_t i) const { return m_BlockVisionBox[i]; }
    uint32_t NumHideBodyBoxes() const { return m_HideBodyBoxes.Size(); }
    uint32_t NumSounds() const { return m_Sounds.Size(); }
    uint32_t NumSoundsEx(uint32_t type) const
    {
        return type < uint32_t(m_SoundsEx.Size()) ? m_SoundsEx[int32_t(type)].Size() : 0;
    }
    uint32_t NumSoundQueues() const { return uint32_t(m_SoundsEx.Size()); }
    uint32_t NumActorEventDelays() const { return m_ActorEventDelays.Size(); }
    uint32_t GetPlayerCursor() const { return m_PlayerCursor; }
    int32_t GetBusyCount() const { return m_BusyCount.load(); }

private:
    ISenseSpace* GetSpace() const;
    void RemoveBlockVisionBoxAt(uint32_t index);
    // Puts a built box into the Space's tree and the array; a box outside the tree's root is
    // refused with a warning and freed.
    bool InsertBlockVisionBox(BlockVisionBox* box);
    // Appends a perception event to the actor and shows it to the observer.
    void Append(Actor* actor, int32_t kind, const Vector3& position, int32_t value, int32_t flags, Object* object,
                float level);

    // The body ring.
    BodyPair m_Queue[RING_SIZE];
    uint32_t m_QueueHead = 0;
    uint32_t m_NumQueues = 0;
    Object* m_WatchedObject = nullptr;
    BufArray<SeeCustomActorPair, 8> m_SeeCustomActorPairs;
    BufArray<CustomObject, 4> m_CustomObjects;
    BufArray<SoundFader, 2> m_SoundFaders;
    BufArray<BlockVisionBox*, 4> m_BlockVisionBox;
    BufArray<HideBodyBox, 4> m_HideBodyBoxes;
    BufArray<Sound, 16> m_Sounds;
    FixArray<BufArray<SoundEx, 4>, int32_t(NUM_SOUND_QUEUES)> m_SoundsEx;
    FixArray<utility::Timer, int32_t(NUM_SOUND_QUEUES)> m_SoundTimers;
    uint32_t m_ReservedWord = 0;
    PacingTimer m_BodyTimer{0.05f};
    PacingTimer m_WatchTimer{0.55f};
    PacingTimer m_PairTimer{0.05f};
    PacingTimer m_CustomTimer{0.45f};
    uint32_t m_PlayerCursor = 0;
    BufArray<ActorEventDelay, 32> m_ActorEventDelays;
    std::atomic<int32_t> m_BusyCount{0};
    EventObserver m_Observer = nullptr;
    void* m_ObserverContext = nullptr;
};

} // namespace Vesk::kavrel::ai
