// The actor's construction and destruction, its implementation block, the delivery of found
// paths into it, and the answers of the interfaces whose own behaviour comes later.
#include "AI/actors/AI_Actor.h"

#include <atomic>

#include "AI/actors/AI_BaseMemory.h"
#include "AI/manager/AI_Player.h"
#include "AI/actors/AI_TacticalData.h"
#include "AI/actors/AI_UC_Path.h"
#include "Core/Log.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Actors are numbered in the order they are made; the number orders them wherever an order by
// address would make two runs of the same level differ.
std::atomic<uint32_t> g_NextActorSerial{1};

float Draw()
{
    return float(Rand()) / 32767.0f;
}
} // namespace

const char* const Actor::SPECIAL_TASK_NAMES[NUM_SPECIAL_TASKS] = {
    "TASK_LOOK_AROUND",  "TASK_LOOK_PLAYER",       "TASK_LOOK_AROUND_PLAYER", "TASK_GO_ASIDE",
    "TASK_SYNCHRO_INFO", "TASK_SPEAK_WATCH_ACTOR", "TASK_KILL_WATCH_ACTOR",   "TASK_MOVE_BODY",
    "TASK_CLINIC_BODY",  "TASK_PICKUP_DECOY",
};

// ---- the implementation block ----------------------------------------------------------------

ActorImpl::ActorImpl() : m_FoundedPaths(0, 32)
{
    // Each actor thinks on its own rhythm, every 0.1125 to 0.15 seconds.
    m_ThinkTimer.SetLimit(0.1125f + 0.0375f * Draw());
    m_WaitTimer.SetLimit(-1.0f);
}

ActorImpl::~ActorImpl()
{
    ReleaseFoundPaths(true);
}

void ActorImpl::ReleaseFoundPaths(bool freeStorage)
{
    for (uint32_t i = m_FoundedPaths.Size(); i-- > 0;)
        IPath::Release(m_FoundedPaths[i].path);
    m_FoundedPaths.Clear();
    if (freeStorage)
        m_FoundedPaths.ReleaseStorage();
}

void ActorImpl::PopFoundPath()
{
    IPath::Release(m_FoundedPaths.Back().path);
    m_FoundedPaths.PopBack();
}

// ---- construction ----------------------------------------------------------------------------

Actor::Actor(Manager* manager, BaseCombatActor* ba) : NPC(manager, ba), m_ClientActor(ba), m_Manager(manager)
{
    m_SoundSeed = uint8_t(Draw() * 255.0f);
    m_JobName = "default";
    m_WatchRefreshTimer.SetLimit(0.05f);
    m_Serial = g_NextActorSerial.fetch_add(1, std::memory_order_relaxed);

    VESK_ASSERT_TEXT(ba != nullptr, "ba != NULL");
    VESK_ASSERT_TEXT(manager != nullptr, "manager != NULL");
    ITacticalDataKeeper* tactics = ITacticalDataKeeper::Get();
    m_TacticalData = tactics != nullptr ? tactics->New(this) : nullptr;
    VESK_ASSERT_TEXT(m_TacticalData != nullptr, "m_TacticalData != NULL");
    m_TaskSchedule = TaskSchedule::New();
    VESK_ASSERT_TEXT(m_TaskSchedule != nullptr, "m_TaskSchedule != NULL");
    m_Impl.New();
    m_Sense.Init(this);
    SetMessageReceiver(static_cast<IMessageReceiver*>(this));
    m_TaskSchedule->SetTaskMessageListener(static_cast<ITaskMessageListener*>(this));
    for (uint32_t i = 0; i < MAX_PLAYERS; ++i)
    {
        m_Threats[i] = nullptr;
        m_EnemyInfos[i] = nullptr;
    }
    for (uint32_t i = 0; i < NUM_DECAMOUFLAGE_STATES; ++i)
        m_DecamouflageStates[i] = nullptr;
}

Actor::~Actor()
{
    // The memory, the conditions, the logic and the per-player records are Detach's: an actor
    // that was never set up owns none of them.
    m_Impl.Delete();
    if (m_TaskSchedule != nullptr)
        TaskSchedule::Delete(m_TaskSchedule);
    m_TaskSchedule = nullptr;
    if (m_TacticalData != nullptr)
    {
        if (ITacticalDataKeeper* tactics = ITacticalDataKeeper::Get())
            tactics->Release(m_TacticalData);
    }
    m_TacticalData = nullptr;
    m_CurrentEnemyInfo = nullptr;
    if (m_WatchChangeTimer.IsConnected())
        m_WatchChangeTimer.Disconnect();
    if (m_WatchRefreshTimer.IsConnected())
        m_WatchRefreshTimer.Disconnect();
    if (m_VoiceTimer.IsConnected())
        m_VoiceTimer.Disconnect();
    m_Events.Clear();
    SetMessageReceiver(nullptr);
}

// ---- found paths -----------------------------------------------------------------------------

void Actor::OnPathResult(IPath* path, uint32_t request)
{
    OnPathFound(request, path);
}

void Actor::OnPathFound(uint32_t taskId, IPath* path)
{
    VESK_ASSERT_TEXT(!IsDead(), "!IsDead()");
    if (path == nullptr || m_TaskSchedule == nullptr)
        return;
    const TaskSchedule::TaskClass* entry = m_TaskSchedule->FindTask(taskId & 0xFFFFu);
    // A path for a task that has gone is dropped here and keeps no reference.
    if (entry == nullptr || entry->Register == VESK_INVALID)
        return;
    path->AddRef();
    m_Impl->m_FoundedPaths.PushBack(ActorImpl::PathFindResult{path, taskId});
}

// ---- debug drawing: the actor's position, and its label 18 above it ----------------------------

Vector3 Actor::GetPosition()
{
    return m_Position;
}

Vector3 Actor::GetLabelPosition()
{
    return m_Position + Vector3(0.0f, 18.0f, 0.0f);
}

// ---- the event queue -------------------------------------------------------------------------

void Actor::AddEvent(const Event& event)
{
    m_Events.PushBack(event);
}

// ---- the engine's message interface: no message reaches an actor --------------------------------

void Actor::OnMessage(uint32_t, void*, uint32_t) {}

} // namespace Vesk::kavrel::ai
