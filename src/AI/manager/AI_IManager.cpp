/*
 * Runs the frame and message plumbing of the AI manager. BeginFrame hands a time step to the AI
 * thread, ProcessAsync runs the pass there, WaitFrame waits for it, and ProcessSync then updates
 * and delivers messages. Game code posts through PostMessage and scripts through SendMessage;
 * BuildMessage turns the raw arguments into variants, and the message waits in m_Messages until
 * DispatchMessages passes it to HandleMessage. The queue is shared between threads and is touched
 * only under its spin lock, while the current manager is an atomic pointer. Payload records live
 * in the AI dynamic space and must be released by hand, because the queue frees only its own
 * array.
 */
#include "AI/manager/AI_IManager.h"

#include <atomic>
#include <cmath>
#include <new>

#include "AI/foundation/AI_Alloc.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/foundation/AI_Timer.h"
#include "Core/AIMemory.h"
#include "Core/AssertText.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Core/VScript.h"

namespace Vesk::kavrel::ai
{

using utility::Variant;

namespace
{
// Read from any thread that allocates (the dynamic allocator's compaction retry).
std::atomic<IManager*> g_CurrentManager{nullptr};
// Null until SetCreator is called; Create then returns null instead of a manager.
IManager::Creator g_Creator = nullptr;

// The level's creator: a manager through the registered one.
ILevelAI* CreateForLevel()
{
    // ILevelAI expects a creator that returns its own type, so this function converts the result
    // of the registered IManager creator.
    return IManager::Create();
}

// Unpacks a number that a caller carried in a pointer argument. On a 64-bit build the upper half
// is dropped, so a real address must not go through here.
uint32_t Word(const void* value)
{
    return uint32_t(uintptr_t(value));
}

Variant ObjectValue(const void* object)
{
    return Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, object);
}

Variant PayloadValue(MsgData* data)
{
    return Variant::MakePointer(Variant::VARIANT_TYPE_MSG_DATA, data);
}

// A copy of a caller's record in the AI dynamic space; the size must match the record's.
template <class T> T* CopyRecord(const void* payload, const char* sizeRule)
{
    // T must begin its life as a plain copyable record with an szLength field. The length check
    // catches a caller that passes another record type, since the payload arrives as an untyped
    // pointer.
    VESK_ASSERT_TEXT(payload != nullptr, "pSource != NULL");
    const T* source = static_cast<const T*>(payload);
    VESK_ASSERT_TEXT(source->szLength == sizeof(T), sizeRule);
    T* copy = utility::new_dynamic<T>(*source);
    VESK_ASSERT_TEXT(copy != nullptr, "data != NULL");
    return copy;
}

IManager::MsgStringData* NewStringData(const char* text)
{
    auto* data = utility::new_dynamic<IManager::MsgStringData>();
    VESK_ASSERT_TEXT(data != nullptr, "data != NULL");
    data->text = text;
    return data;
}
} // namespace

// ---- payloads -----------------------------------------------------------------------------

void ReleaseMsgData(MsgData* data)
{
    // Null is accepted, so a variant of the payload type that holds no record can be released like
    // the others.
    if (data == nullptr)
        return;
    data->~MsgData();
    utility::FreeDynamic(data);
}

// Gives the unit direction from start to end. For start (0,0,0) and end (0,3,4) the length is 5
// and the direction (0, 0.6, 0.8). Points closer than 1e-6 keep their raw difference, which avoids
// a division by zero, so the direction is then not of unit length.
BulletEffectInfo BulletEffectInfo::FromPoints(const Vector3& start, const Vector3& end)
{
    BulletEffectInfo info;
    info.start = start;
    info.end = end;
    info.direction = end - start;
    const float length = info.direction.GetLength();
    if (length > 1e-6f)
        info.direction = info.direction / length;
    return info;
}

void IAsyncWorker::DeleteThis()
{
    // The cast yields the start of the complete object, which can differ from the address of this
    // base. It has to come before the destructor call, because the dynamic type is gone afterwards
    // and FreeDynamic needs the address that was allocated.
    void* block = dynamic_cast<void*>(this);
    this->~IAsyncWorker();
    utility::FreeDynamic(block);
}

bool IComponent::LoadConfigFile(const char* reference)
{
    // The script object lives only for this call, so LoadConfig should take what it needs from the
    // block and not keep the pointer. A block that can't be found gives false without calling
    // LoadConfig.
    VScript script;
    const VScriptBlock* block = VScriptEx::LoadBlock(reference, script);
    return block != nullptr && LoadConfig(block);
}

IComponent* GetComponentAt(const IManager* manager, uint32_t classId)
{
    return manager != nullptr ? manager->GetComponentSlot(classId) : nullptr;
}

// Looks at both variants, because the payload is usually the data but MSG_ENABLE_ZONE carries it
// as the subject. The variants keep their old pointers, so call this once per message and drop the
// message afterwards.
void IManager::ReleasePayloads(Message& message)
{
    for (Variant* v : {&message.subject, &message.data})
        if (v->Type == Variant::VARIANT_TYPE_MSG_DATA)
            ReleaseMsgData(v->GetMsgData());
}

// ---- the queue ----------------------------------------------------------------------------

IManager::MessageQueue::~MessageQueue()
{
    Clear();
}

// Moves the queue to a larger heap block. The messages are copied from m_Current, which may be the
// inner array or the old reserve, so the old reserve is freed only after the copy. When the
// allocation fails nothing has changed and the queue stays usable.
bool IManager::MessageQueue::GrowReserve(uint32_t capacity)
{
    auto* block = static_cast<Message*>(utility::AllocDynamic(capacity * sizeof(Message)));
    if (block == nullptr)
        return false;
    // The block is raw memory, so each entry is constructed before a message is assigned to it.
    for (uint32_t i = 0; i < capacity; ++i)
        ::new (block + i) Message();
    for (uint32_t i = 0; i < m_Size; ++i)
        block[i] = m_Current[i];
    if (m_Reserve != nullptr)
        utility::FreeDynamic(m_Reserve);
    m_Reserve = block;
    m_ReserveCapacity = capacity;
    m_Current = m_Reserve;
    return true;
}

// Uses the inner array until it holds INNER messages, then a heap reserve that starts at
// FIRST_RESERVE entries and grows by RESERVE_STEP whenever it is full. False means the message was
// not stored, and its payloads still belong to the caller.
bool IManager::MessageQueue::PushBack(const Message& message)
{
    if (!UsesReserve() && m_Size == INNER)
    {
        if (!GrowReserve(m_ReserveCapacity > FIRST_RESERVE ? m_ReserveCapacity : FIRST_RESERVE))
            return false;
    }
    else if (UsesReserve() && m_Size == m_ReserveCapacity)
    {
        if (!GrowReserve(m_ReserveCapacity + RESERVE_STEP))
            return false;
    }
    m_Current[m_Size++] = message;
    return true;
}

void IManager::MessageQueue::Erase(uint32_t index)
{
    VESK_ASSERT(index < m_Size);
    // Shifts the later messages down by one to keep the order of posting. The erased message is
    // overwritten without releasing its payloads, so the caller does that first.
    for (uint32_t i = index + 1; i < m_Size; ++i)
        m_Current[i - 1] = m_Current[i];
    --m_Size;
    // The size falls by one per call, so testing for equality catches the moment the rest fits the
    // inner array again. The messages are copied back before the reserve is freed.
    if (UsesReserve() && m_Size == INNER)
    {
        for (uint32_t i = 0; i < m_Size; ++i)
            m_Inner[i] = m_Reserve[i];
        utility::FreeDynamic(m_Reserve);
        m_Reserve = nullptr;
        m_ReserveCapacity = 0;
        m_Current = m_Inner;
    }
}

// Hands all messages over and leaves this queue empty. A heap reserve changes owner without
// copying, which keeps the time under the caller's lock short; inner messages must be copied
// because that array is part of the object.
void IManager::MessageQueue::MoveTo(MessageQueue& target)
{
    target.Clear();
    if (UsesReserve())
    {
        target.m_Reserve = m_Reserve;
        target.m_ReserveCapacity = m_ReserveCapacity;
        target.m_Current = target.m_Reserve;
        m_Reserve = nullptr;
        m_ReserveCapacity = 0;
        // Without this the queue would go on writing into the block that now belongs to the
        // target.
        m_Current = m_Inner;
    }
    else
    {
        for (uint32_t i = 0; i < m_Size; ++i)
            target.m_Inner[i] = m_Inner[i];
    }
    target.m_Size = m_Size;
    m_Size = 0;
}

void IManager::MessageQueue::Clear()
{
    // Frees the array only. Payloads that the messages still own must be released before this
    // call.
    if (m_Reserve != nullptr)
        utility::FreeDynamic(m_Reserve);
    m_Reserve = nullptr;
    m_ReserveCapacity = 0;
    m_Current = m_Inner;
    m_Size = 0;
}

// ---- creation -----------------------------------------------------------------------------

void IManager::SetCreator(Creator creator)
{
    // Also installs or removes the level's creator, so both ways of making a manager follow the
    // same registration. Passing null unregisters both.
    g_Creator = creator;
    ILevelAI::SetCreator(creator != nullptr ? &CreateForLevel : nullptr);
}

IManager* IManager::Create()
{
    return g_Creator != nullptr ? g_Creator() : nullptr;
}

void IManager::Destroy(IManager* manager)
{
    delete manager;
}

IActor* IManager::CreateActorFromKeys(BaseEntity* entity, const utility::ExParameterList* keys)
{
    // Null keys reach CreateActor as a null table, which is not the same as an empty one.
    if (keys == nullptr)
        return CreateActor(entity, nullptr);
    // The table is a local of this call, so CreateActor must not keep its address.
    utility::VariantTableParams table;
    table.AddExParameters(keys->entries, keys->count);
    return CreateActor(entity, &table);
}

bool IManager::AssignJobFromKeys(BaseEntity* entity, const char* job, const utility::ExParameterList* keys,
                                 const char* jobLevel)
{
    if (keys == nullptr)
        return AssignJob(entity, job, nullptr, jobLevel);
    utility::VariantTableParams table;
    table.AddExParameters(keys->entries, keys->count);
    return AssignJob(entity, job, &table, jobLevel);
}

IManager* IManager::Get()
{
    // Pairs with the release store in SetCurrent: a thread that sees the pointer also sees what
    // the storing thread wrote before it, without taking a lock.
    return g_CurrentManager.load(std::memory_order_acquire);
}

void IManager::SetCurrent(IManager* manager)
{
    g_CurrentManager.store(manager, std::memory_order_release);
}

IManager::IManager()
{
    // The AI's dynamic space asks the current level AI for memory when a block does not fit.
    utility::SetCurrentCompacter([]() -> IMemoryCompacter* { return IManager::Get(); });
}

IManager::~IManager()
{
    ReleaseQueue();
}

void IManager::ReleaseQueue()
{
    // The thread is stopped first, so no pass can post or read while the queue is emptied. Calling
    // this twice is harmless: the second time the thread is not running and the queue is empty.
    if (m_Thread.IsRunning())
        m_Thread.Stop();
    {
        ScopedSpinLock lock(m_Messages.LockWord());
        // Releases the payloads before Clear, which would otherwise drop the last pointers to
        // them.
        for (uint32_t i = 0; i < m_Messages.Size(); ++i)
            ReleasePayloads(m_Messages[i]);
        m_Messages.Clear();
    }
    // Clears the current manager only if it is still this one, so destroying an old manager does
    // not unregister its successor. The exchange needs a variable it can write to, hence the copy
    // of the this pointer.
    IManager* self = this;
    g_CurrentManager.compare_exchange_strong(self, nullptr);
}

// ---- the thread and the frame -------------------------------------------------------------

void IManager::OnThreadStart()
{
    LogPrintf("AI thread started");
}

void IManager::OnThreadStop()
{
    LogPrintf("AI thread stopped");
}

void IManager::ProcessAsync()
{
    // Sets the AI clock before UpdateAsync, so the whole pass works with one time and step. The
    // time is 0 as long as no level has been set.
    SetAITime(m_Level != nullptr ? m_Level->GetLevelTime() : 0.0f);
    SetAITimeStep(m_TimeStep);
    UpdateAsync(m_TimeStep);
}

void IManager::ProcessSync()
{
    // Update runs before the dispatch, so messages it posts are delivered in this same step.
    Update(m_TimeStep);
    DispatchMessages();
}

bool IManager::Initialize(ILevel* level)
{
    VESK_ASSERT_TEXT(level != nullptr, "level != NULL");
    // Set before the thread starts, because ProcessAsync reads the level.
    m_Level = level;
    m_Thread.Start(this, "AI");
    SetAITime(0.0f);
    return true;
}

bool IManager::Shutdown()
{
    // Stops the thread only; messages still queued keep their payloads until ReleaseQueue.
    m_Thread.Stop();
    return true;
}

void IManager::LockComponents(bool lock)
{
    VESK_ASSERT_TEXT(m_Thread.GetThreadId() != VESK_INVALID,
                     "(tp == THREAD_PROCESS_LOCKFREE) || (m_ThreadId != VESK_INVALID)");
    // The AI thread itself may not call this, and the thread must have been started. Slots of
    // m_Components may be empty, hence the null test in the loop.
    VESK_ASSERT_TEXT(!IsThisThread(), "m_Thread.IsThisThread() == false");
    for (IComponent* component : m_Components)
        if (component != nullptr)
            component->Lock(lock);
}

void IManager::BeginFrame(float timeStep)
{
    SetCurrent(this);
    // A running pass may still be reading m_TimeStep, so the new step is parked here and goes
    // straight to m_TimeStep only when no thread runs.
    m_NextTimeStep = timeStep;
    if (!m_Thread.IsRunning())
        m_TimeStep = timeStep; // no pass to hand off to
    m_Thread.Resume();
}

void IManager::WaitFrame()
{
    // Scripts that the AI thread runs itself (rule logics, anchors) ask for the wait too: the
    // pass they run in is the one being waited for, so there is nothing to wait for.
    if (m_Thread.IsRunning() && IsThisThread())
        return;
    m_Thread.Wait();
}

bool IManager::IsThisThread() const
{
    const uint32_t id = m_Thread.GetThreadId();
    // An unstarted thread has the id VESK_INVALID, so the answer is then false for every caller.
    return id != VESK_INVALID && id == os::GetCurrentThreadId();
}

bool IManager::IsServiceThread() const
{
    // The component in slot 32 must be present and also implement IThreadOwner; the cast gives
    // null in both other cases.
    auto* owner = dynamic_cast<IThreadOwner*>(m_Components[32]);
    VESK_ASSERT_TEXT(owner != nullptr, "dynamic_cast<T1>(t2) != NULL");
    const uint32_t id = owner->GetWorkerThreadId();
    return id != VESK_INVALID && id == os::GetCurrentThreadId();
}

bool IManager::Save(ISave* stream)
{
    VESK_ASSERT_TEXT(stream != nullptr, "stream");
    if (stream == nullptr)
        return false;
    utility::SerializerEx pass(this);
    // Load opens its pass with the same version and reads the same single word, so a field added
    // here needs its counterpart there.
    pass.Begin(nullptr, stream, BASE_SAVE_VERSION, 0);
    uint32_t cheats = m_CheatFlags;
    pass.Save(cheats);
    return !pass.HasError();
}

bool IManager::Load(ILoad* stream)
{
    VESK_ASSERT_TEXT(stream != nullptr, "stream");
    if (stream == nullptr)
        return false;
    utility::SerializerEx pass(this);
    pass.Begin(stream, nullptr, BASE_SAVE_VERSION, 0);
    // Loading a game leaves the cheat flags as they are: the stored word is read and dropped.
    uint32_t cheats = 0;
    // The read is needed although the value is dropped: it moves the stream past the word, so that
    // whatever follows is read from the right place.
    pass.Load(cheats);
    return !pass.HasError();
}

void IManager::SetCheatFlags(uint32_t mask, const bool* on)
{
    // A null pointer toggles the mask as one group: if one of its bits is set, all are cleared,
    // otherwise all are set. With flags 0101 and mask 0011 the result is 0100, and a second toggle
    // gives 0111, not the first value again.
    if (on == nullptr)
        m_CheatFlags = (m_CheatFlags & mask) != 0 ? m_CheatFlags & ~mask : m_CheatFlags | mask;
    else
        m_CheatFlags = *on ? m_CheatFlags | mask : m_CheatFlags & ~mask;
}

bool IManager::CreateTimers()
{
    utility::Timer::ResetConnectedTimers();
    return true;
}

bool IManager::SyncTimers()
{
    // The clock is set first because the timers are synchronized to it, and OnLoaded comes last so
    // that components find both ready. The step is zero because no AI time has passed since the
    // load.
    SetAITime(m_Level != nullptr ? m_Level->GetLevelTime() : 0.0f);
    SetAITimeStep(0.0f);
    utility::Timer::SyncConnectedTimers();
    for (IComponent* component : m_Components)
        if (component != nullptr)
            component->OnLoaded();
    return true;
}

void IManager::PostLoad()
{
    for (IComponent* component : m_Components)
        if (component != nullptr)
            component->PostLoad();
}

void IManager::CompactMemory(int32_t level)
{
    for (IComponent* component : m_Components)
        if (component != nullptr)
            component->CompactMemory(level);
}

// ---- players ------------------------------------------------------------------------------

Player* IManager::FindPlayer(const BaseEntity* entity) const
{
    // Bounded by MAX_PLAYERS as well as the player count, and empty slots are skipped.
    // BuildMessage relies on the null result to refuse messages about entities that are not
    // players.
    for (uint32_t i = 0; i < m_NumPlayers && i < MAX_PLAYERS; ++i)
        if (m_Player[i] != nullptr && GetPlayerEntity(m_Player[i]) == entity)
            return m_Player[i];
    return nullptr;
}

Player* IManager::FindPlayerByUniqueId(uint32_t uniqueId) const
{
    for (uint32_t i = 0; i < m_NumPlayers && i < MAX_PLAYERS; ++i)
        if (m_Player[i] != nullptr && GetPlayerUniqueId(m_Player[i]) == uniqueId)
            return m_Player[i];
    return nullptr;
}

BaseEntity* IManager::EntityFromScript(const Variant& value) const
{
    return static_cast<BaseEntity*>(value.GetPointer());
}

// ---- messages -----------------------------------------------------------------------------

bool IManager::BuildMessage(uint32_t msgId, BaseEntity* entity, const void* payload, Message* out)
{
    // Translates the raw arguments by message id, since entity and payload may be real pointers,
    // numbers or mere flags. Every refusal comes before an allocation, so a false result leaves
    // nothing to release; keep that order when adding a case.
    out->msgId = msgId;
    Player* player = nullptr;
    Object* actorObject = nullptr;
    switch (msgId)
    {
    case MSG_BEGIN_CHANGE_CLOTH:
    case MSG_END_CHANGE_CLOTH:
    case MSG_PLAYER_SET_WEAR_FORM:
    case MSG_PLAYER_KILLED:
    case MSG_SWITCH_ACTIVE_PLAYER:
    case MSG_FINISH_DECAMOUFLAGE_ACTION:
    case MSG_BEGIN_WAIT:
    case MSG_END_WAIT:
        if ((player = FindPlayer(entity)) == nullptr)
            return false;
        // The subject is the player's AI object, not the entity; RemoveMessagesOf finds messages
        // by this object.
        out->subject = ObjectValue(GetPlayerObject(player));
        out->data = Variant::MakeDWORD(Word(payload));
        return true;
    case MSG_BEGIN_LOCKPICK:
    case MSG_END_LOCKPICK:
        if ((player = FindPlayer(entity)) == nullptr)
        {
            LogWarning("WARNING: Lock-picking message %u for an entity without an AI player", msgId);
            return false;
        }
        out->subject = ObjectValue(GetPlayerObject(player));
        out->data = Variant::MakeDWORD(Word(payload));
        return true;
    case MSG_PLAYER_SET_FORM:
        if ((player = FindPlayer(entity)) == nullptr)
            return false;
        VESK_ASSERT_TEXT(payload != nullptr, "formName != NULL");
        out->subject = ObjectValue(GetPlayerObject(player));
        out->data = PayloadValue(NewStringData(static_cast<const char*>(payload)));
        return true;
    case MSG_REGISTER_WEAR_FORM:
        VESK_ASSERT_TEXT(payload != nullptr, "zoneFormName != NULL");
        out->subject = Variant::MakeDWORD(Word(entity));
        out->data = PayloadValue(NewStringData(static_cast<const char*>(payload)));
        return true;
    case MSG_APPEAR_ENTITY:
    case MSG_DISAPPEAR_ENTITY:
        out->subject = Variant::MakePointer(Variant::VARIANT_TYPE_UNSAFE_PTR, entity);
        out->data = Variant::MakeDWORD(Word(payload));
        return true;
    case MSG_RECEIVE_DAMAGE:
    case MSG_RECEIVE_DART:
        if (FindActorOf(entity, &actorObject) == nullptr)
            return false;
        out->subject = ObjectValue(actorObject);
        out->data = PayloadValue(
            CopyRecord<RecieveDamageInfo>(payload, "pSource->szLength == sizeof(RecieveDamageInfo)"));
        return true;
    case MSG_ACTOR_KILLED:
    case MSG_DISABLE_ACTOR:
    case MSG_ENABLE_ACTOR:
        if (FindActorOf(entity, &actorObject) == nullptr)
            return false;
        out->subject = ObjectValue(actorObject);
        out->data = Variant::MakeDWORD(Word(payload));
        return true;
    case MSG_START_DECAMOUFLAGE_ACTION:
    {
        if ((player = FindPlayer(entity)) == nullptr)
            return false;
        VESK_ASSERT_TEXT(payload != nullptr, "dcInfo != NULL");
        auto* data = utility::new_dynamic<DC_InfoMData>();
        VESK_ASSERT_TEXT(data != nullptr, "data != NULL");
        data->info = *static_cast<const DC_Info*>(payload);
        out->subject = ObjectValue(GetPlayerObject(player));
        out->data = PayloadValue(data);
        return true;
    }
    case MSG_HUD_SCREEN:
        // Unlike the other player messages this one is not refused when no player is found: the
        // subject is then a null object. The payload counts only as on or off.
        player = entity != nullptr ? FindPlayer(entity) : nullptr;
        out->subject = ObjectValue(player != nullptr ? GetPlayerObject(player) : nullptr);
        out->data = Variant::MakeBool(payload != nullptr);
        return true;
    case MSG_GLOBAL_ALERT:
        // The entity is only a flag here: any non-null value means true, and it is never
        // dereferenced.
        out->subject = Variant::MakeBool(entity != nullptr);
        out->data = Variant::MakeDWORD(Word(payload));
        return true;
    case MSG_BULLET_EFFECT:
    {
        // No entity is allowed and gives a null subject, but an entity that is neither a player
        // nor an actor is refused. The player is tried first.
        Object* subject = nullptr;
        if (entity != nullptr)
        {
            if ((player = FindPlayer(entity)) != nullptr)
                subject = GetPlayerObject(player);
            else if (FindActorOf(entity, &actorObject) != nullptr)
                subject = actorObject;
            else
                return false;
        }
        out->subject = ObjectValue(subject);
        out->data = PayloadValue(
            CopyRecord<BulletEffectInfo>(payload, "pSource->szLength == sizeof(BulletEffectInfo)"));
        return true;
    }
    case MSG_PLAYER_ENTER_ZONE:
    case MSG_PLAYER_LEAVE_ZONE:
    {
        if ((player = FindPlayer(entity)) == nullptr)
            return false;
        VESK_ASSERT_TEXT(payload != nullptr, "pInfo != NULL");
        const auto* info = static_cast<const ZoneInfo*>(payload);
        VESK_ASSERT_TEXT(info->szLength == sizeof(ZoneInfo), "pInfo->szLength == sizeof(ZoneInfo)");
        VESK_ASSERT_TEXT(info->pZoneName != nullptr, "pInfo->pZoneName != NULL");
        auto* data = utility::new_dynamic<MsgZoneInfo>();
        VESK_ASSERT_TEXT(data != nullptr, "data != NULL");
        data->name = info->pZoneName;
        data->pZoneName = info->pZoneName;
        data->value = info->value;
        out->subject = ObjectValue(GetPlayerObject(player));
        out->data = PayloadValue(data);
        return true;
    }
    case MSG_HIDE_BODY:
    case MSG_SET_BODY_NO_CLOTHES:
    {
        bool isBody = false;
        // There are three outcomes: a known body becomes an object subject, a known object that is
        // no body is refused, and an entity unknown to the AI is passed on as a raw pointer. The
        // receiver has to tell the first from the last by the variant's type.
        Object* object = FindObjectOf(entity, &isBody);
        if (object != nullptr)
        {
            // A character the AI has not yet turned into a body (its knock-out is still queued)
            // is no subject for a body message: refused rather than ending the game.
            if (!isBody)
            {
                LogWarning("WARNING: AI message %u about an object that is not a body; refused", msgId);
                return false;
            }
            out->subject = ObjectValue(object);
        }
        else
            out->subject = Variant::MakePointer(Variant::VARIANT_TYPE_UNSAFE_PTR, entity);
        out->data = Variant::MakeBool(payload != nullptr);
        return true;
    }
    case MSG_SET_STATE:
        out->subject = Variant::MakeDWORD(Word(entity));
        out->data = Variant::MakeBool(payload != nullptr);
        return true;
    case MSG_BEGIN_TAKEDOWN_BLOCK:
    case MSG_END_TAKEDOWN_BLOCK:
    {
        if ((player = FindPlayer(entity)) == nullptr)
            return false;
        // The payload is a second entity, the actor involved, and both lookups must succeed.
        Actor* actor = FindActorOf(static_cast<BaseEntity*>(const_cast<void*>(payload)), &actorObject);
        if (actor == nullptr)
            return false;
        out->subject = ObjectValue(GetPlayerObject(player));
        out->data = Variant::MakePointer(Variant::VARIANT_TYPE_ACTOR, actor);
        return true;
    }
    case MSG_PLAYER_HIT_ACTOR:
    {
        if ((player = FindPlayer(entity)) == nullptr)
            return false;
        VESK_ASSERT_TEXT(payload != nullptr, "hitInfo != NULL");
        const auto* hit = static_cast<const HitInfo*>(payload);
        VESK_ASSERT_TEXT(hit->pBaseActor != nullptr, "hitInfo->pBaseActor != NULL");
        Actor* actor = FindActorOf(hit->pBaseActor, &actorObject);
        if (actor == nullptr)
            return false;
        HitInfo* data = CopyRecord<HitInfo>(payload, "pSource->szLength == sizeof(HitInfo)");
        // The caller knows only the base actor; the AI actor found for it is filled into the copy,
        // as the caller's record is const.
        data->pActor = actor;
        out->subject = ObjectValue(GetPlayerObject(player));
        out->data = PayloadValue(data);
        return true;
    }
    case MSG_SWITCH_LIGHT:
        out->subject = Variant::MakeBool(entity != nullptr);
        out->data = PayloadValue(
            CopyRecord<SwitchLightInfo>(payload, "pSource->szLength == sizeof(SwitchLightInfo)"));
        return true;
    case MSG_ENABLE_ZONE:
        VESK_ASSERT_TEXT(entity != nullptr, "zoneName != NULL");
        // For this message the entity argument is really the zone's name text, so the subject
        // becomes the payload.
        out->subject = PayloadValue(NewStringData(reinterpret_cast<const char*>(entity)));
        out->data = Variant::MakeDWORD(Word(payload));
        return true;
    default:
        // Both arguments are taken as 32-bit numbers. A new message that passes a pointer or a
        // record needs its own case, or the value is cut to its low word.
        out->subject = Variant::MakeDWORD(Word(entity));
        out->data = Variant::MakeDWORD(Word(payload));
        return true;
    }
}

bool IManager::PostMessage(uint32_t msgId, BaseEntity* entity, const void* payload)
{
    Message message;
    // The message is built before the lock is taken, so lookups and record copies don't hold up
    // other threads.
    if (!BuildMessage(msgId, entity, payload, &message))
        return false;
    bool queued;
    {
        ScopedSpinLock lock(m_Messages.LockWord());
        queued = m_Messages.PushBack(message);
    }
    // A message that did not fit has no other owner, so its payloads are released here.
    if (!queued)
        ReleasePayloads(message);
    return queued;
}

uint32_t IManager::GetNumQueuedMessages()
{
    ScopedSpinLock lock(m_Messages.LockWord());
    return m_Messages.Size();
}

void IManager::DispatchMessages()
{
    MessageQueue local;
    {
        ScopedSpinLock lock(m_Messages.LockWord());
        if (m_Messages.Size() == 0)
            return;
        // Takes the whole batch under the lock and handles it without the lock, so a handler can
        // post messages itself. Those go to m_Messages and wait for the next dispatch, which also
        // keeps this loop finite.
        m_Messages.MoveTo(local);
    }
    for (uint32_t i = 0; i < local.Size(); ++i)
        HandleMessage(local[i]);
    local.Clear();
}

void IManager::RemoveMessagesOf(const void* object)
{
    ScopedSpinLock lock(m_Messages.LockWord());
    // Runs backwards because Erase moves the later messages down. With subjects A, B, A and A to
    // be removed, index 2 goes, 1 stays and 0 goes, leaving B; a forward loop could skip the
    // message after an erased one.
    for (uint32_t i = m_Messages.Size(); i-- > 0;)
    {
        Message& message = m_Messages[i];
        // Only an object subject is compared; a message that mentions the object in its data stays
        // queued.
        if (message.subject.Type == Variant::VARIANT_TYPE_OBJECT && message.subject.GetPointer() == object)
        {
            // Has to precede Erase, after which the reference no longer denotes this message.
            ReleasePayloads(message);
            m_Messages.Erase(i);
        }
    }
}

namespace
{
const char* TypeName(int32_t type)
{
    switch (type)
    {
    case Variant::VARIANT_TYPE_LUA_OBJECT:
        return "an object";
    case Variant::VARIANT_TYPE_STRING:
        return "a string";
    case Variant::VARIANT_TYPE_INT:
        return "an integer";
    case Variant::VARIANT_TYPE_BOOL:
        return "a boolean";
    case Variant::VARIANT_TYPE_VECTOR3:
        return "a vector";
    default:
        return "a value";
    }
}

// Checks the arguments a script gave against the types a message expects; warns about the
// first that does not fit.
bool CheckArguments(const char* name, const Variant* const* args, const int32_t* types, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        // The types must match exactly, apart from an INT given for a DWORD; the reverse does not
        // fit. Arguments past count are not looked at, so extra ones go unnoticed.
        bool fits = args[i]->Type == types[i];
        // Scripts give numbers as integers: a DWORD argument takes an INT too.
        if (!fits && types[i] == Variant::VARIANT_TYPE_DWORD)
            fits = args[i]->Type == Variant::VARIANT_TYPE_INT;
        if (!fits)
        {
            LogWarning("WARNING: SendMessage <%s>: argument %d is not %s", name, i + 1, TypeName(types[i]));
            return false;
        }
        // A string variant can hold a null pointer, which would pass the type test but not the
        // later use as text.
        if (types[i] == Variant::VARIANT_TYPE_STRING && args[i]->GetString() == nullptr)
        {
            LogWarning("WARNING: SendMessage <%s>: argument %d is not %s", name, i + 1, TypeName(types[i]));
            return false;
        }
    }
    return true;
}

uint32_t NumberOf(const Variant& v)
{
    // Meant for arguments that passed a DWORD or INT check. A negative integer keeps its bits: -1
    // becomes 0xFFFFFFFF.
    return v.Type == Variant::VARIANT_TYPE_INT ? uint32_t(v.GetInt()) : v.GetDWORD();
}
} // namespace

int32_t IManager::SendMessage(const char* name, Variant first, Variant second, Variant third,
                              Variant /*fourth*/)
{
    // Returns 1 when the message was queued, 0 when it was refused or its name is not accepted,
    // and -1 for an unknown state name in MSG_SET_STATE.
    if (name == nullptr)
    {
        LogWarning("WARNING: %s", "SendMessage without a message name");
        return 0;
    }
    const Variant* args[3] = {&first, &second, &third};
    constexpr int32_t OBJ = Variant::VARIANT_TYPE_LUA_OBJECT, STR = Variant::VARIANT_TYPE_STRING,
                      INT = Variant::VARIANT_TYPE_INT, BOOL = Variant::VARIANT_TYPE_BOOL,
                      VEC = Variant::VARIANT_TYPE_VECTOR3, DWORD = Variant::VARIANT_TYPE_DWORD;
    // faststricmp is used here as a yes or no answer, true for a match, not as the three-way
    // result of the C comparison functions.
    auto is = [name](const char* text) { return faststricmp(name, text); };
    auto check = [&](std::initializer_list<int32_t> types)
    { return CheckArguments(name, args, types.begin(), int32_t(types.size())); };
    // The entity a script names; warns when there is none.
    auto entity = [&](BaseEntity** out)
    {
        *out = EntityFromScript(first);
        if (*out == nullptr)
            LogWarning("WARNING: SendMessage <%s>: no entity", name);
        return *out != nullptr;
    };
    BaseEntity* e = nullptr;

    if (is("MSG_PLAYER_ENTER_ZONE") || is("MSG_PLAYER_LEAVE_ZONE"))
    {
        if (!check({OBJ, STR, INT}) || !entity(&e))
            return 0;
        ZoneInfo info;
        info.pZoneName = second.GetString();
        info.value = third.GetInt();
        return PostMessage(is("MSG_PLAYER_ENTER_ZONE") ? MSG_PLAYER_ENTER_ZONE : MSG_PLAYER_LEAVE_ZONE, e,
                           &info);
    }
    // There is no entity test here: an entity without a player makes BuildMessage refuse the
    // message, so the script gets 0 but no warning.
    if (is("MSG_BEGIN_WAIT") || is("MSG_END_WAIT"))
        return check({OBJ}) ? PostMessage(is("MSG_BEGIN_WAIT") ? MSG_BEGIN_WAIT : MSG_END_WAIT,
                                          EntityFromScript(first), nullptr)
                            : 0;
    if (is("MSG_PLAYER_SET_FORM"))
        return check({OBJ, STR})
                   ? PostMessage(MSG_PLAYER_SET_FORM, EntityFromScript(first), second.GetString())
                   : 0;
    if (is("MSG_DISABLE_ACTOR") || is("MSG_ENABLE_ACTOR") || is("MSG_SWITCH_ACTIVE_PLAYER"))
    {
        const uint32_t id = is("MSG_DISABLE_ACTOR")  ? MSG_DISABLE_ACTOR
                            : is("MSG_ENABLE_ACTOR") ? MSG_ENABLE_ACTOR
                                                     : MSG_SWITCH_ACTIVE_PLAYER;
        return check({OBJ}) ? PostMessage(id, EntityFromScript(first), nullptr) : 0;
    }
    if (is("MSG_RECEIVE_DAMAGE") || is("MSG_RECEIVE_DART"))
    {
        if (!check({OBJ, STR, VEC}) || !entity(&e))
            return 0;
        // The record can live on the stack, because BuildMessage copies it before PostMessage
        // returns.
        RecieveDamageInfo info;
        info.damage = third.GetVector3();
        info.kind4cc = StringToFourCC(second.GetString());
        return PostMessage(is("MSG_RECEIVE_DAMAGE") ? MSG_RECEIVE_DAMAGE : MSG_RECEIVE_DART, e, &info);
    }
    // The value 1 cast to a pointer stands for true. BuildMessage only compares it with null, so
    // the false address is never followed.
    if (is("MSG_GLOBAL_ALERT"))
        return check({BOOL})
                   ? PostMessage(MSG_GLOBAL_ALERT,
                                 first.GetBool() ? reinterpret_cast<BaseEntity*>(1) : nullptr, nullptr)
                   : 0;
    if (is("MSG_BULLET_EFFECT"))
    {
        if (!check({VEC, VEC}))
            return 0;
        // Scripts give just the two points; the direction is derived from them. The null entity
        // gives a message with a null subject.
        const BulletEffectInfo info = BulletEffectInfo::FromPoints(first.GetVector3(), second.GetVector3());
        return PostMessage(MSG_BULLET_EFFECT, nullptr, &info);
    }
    if (is("MSG_HIDE_BODY") || is("MSG_SET_BODY_NO_CLOTHES"))
    {
        if (!check({OBJ, BOOL}) || !entity(&e))
            return 0;
        return PostMessage(is("MSG_HIDE_BODY") ? MSG_HIDE_BODY : MSG_SET_BODY_NO_CLOTHES, e,
                           second.GetBool() ? reinterpret_cast<void*>(1) : nullptr);
    }
    if (is("MSG_APPEAR_ENTITY") || is("MSG_DISAPPEAR_ENTITY"))
    {
        const bool appear = is("MSG_APPEAR_ENTITY");
        // An appearing entity needs an INT as its second argument, while a disappearing one takes
        // a DWORD or an INT.
        if (!check({OBJ, appear ? INT : DWORD}))
            return 0;
        // The number travels in the pointer argument and Word takes it out again: 7 becomes the
        // pointer value 7 and then the DWORD 7.
        return PostMessage(appear ? MSG_APPEAR_ENTITY : MSG_DISAPPEAR_ENTITY, EntityFromScript(first),
                           reinterpret_cast<void*>(uintptr_t(NumberOf(second))));
    }
    if (is("MSG_SET_STATE"))
    {
        if (!check({STR, BOOL}))
            return 0;
        const char* state = first.GetString();
        uint32_t id;
        if (faststricmp(state, "STATE_ALERT"))
            id = STATE_ALERT;
        else if (faststricmp(state, "STATE_SUBORDINATE"))
            id = STATE_SUBORDINATE;
        else if (faststricmp(state, "STATE_GRENADES"))
            id = STATE_GRENADES;
        else
            return -1;
        // The state's id takes the place of the entity and the switch that of the payload;
        // BuildMessage turns them back into a DWORD and a bool.
        return PostMessage(MSG_SET_STATE, reinterpret_cast<BaseEntity*>(uintptr_t(id)),
                           second.GetBool() ? reinterpret_cast<void*>(1) : nullptr);
    }
    // Reached also by real messages that have no script form here, such as MSG_PLAYER_KILLED,
    // which code can still post by id.
    LogWarning("WARNING: SendMessage: message <%s> can't be sent by name", name);
    return 0;
}

} // namespace Vesk::kavrel::ai
