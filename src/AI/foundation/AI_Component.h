// The component framework of the level AI: the event, compaction and background-work
// interfaces, the base of the 33 components that the manager owns (class id = slot), the jobs
// that components and actors hand to the service thread, and the checked component lookup.
#pragma once

#include <atomic>
#include <cstdint>

#include "AI/foundation/AI_Variant.h"
#include "AI/foundation/ai_common.h"
#include "Core/RefClass.h"

namespace Vesk
{
class ISave;
class ILoad;
class VScriptBlock;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class Manager;
class IManager;
class IComponent;

// One operation: an AI event (kind, two values). True when it was taken.
class IEventReceiver
{
public:
    virtual bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) = 0;

protected:
    ~IEventReceiver() = default;
};

// One operation: a message of the NPC body (ids 0x10000..0x1FFFF) with its value. True when
// it was taken.
class IMessageReceiver
{
public:
    virtual bool OnMessage(uint32_t id, const utility::Variant* value) = 0;

protected:
    ~IMessageReceiver() = default;
};

// An entry of an actor's memory (BaseMemory names it BaseMemory::Object).
class MemoryObject;

// One operation: a memory event (0 stored, 1 forgotten, 2 given to another memory, 3 received by
// synchronisation) about an entry, with two values.
class IMemoryListener
{
public:
    virtual void OnMemoryChanged(int32_t event, MemoryObject* object, utility::Variant first,
                                 utility::Variant second) = 0;

protected:
    ~IMemoryListener() = default;
};

// One operation: give back memory at a compaction level (1 mild, 2 thorough).
class IMemoryCompacter
{
public:
    virtual void CompactMemory(int32_t level) = 0;
    bool IsCompactMemoryLocked() const { return m_CompactMemoryLocked; }
    void SetCompactMemoryLocked(bool locked) { m_CompactMemoryLocked = locked; }

protected:
    ~IMemoryCompacter() = default;

private:
    bool m_CompactMemoryLocked = false;
};

// Results of one step of background work.
enum AsyncResult : uint32_t
{
    ASYNC_NOT_FINISHED = 0,
    ASYNC_FINISHED = 1,
    ASYNC_FINISHED_NO_RESULT = 2,
};

// One step of background work on the service thread. The result value comes in cleared.
class IAsyncComponent
{
public:
    virtual uint32_t ServiceUpdate(utility::Variant* result) = 0;

protected:
    ~IAsyncComponent() = default;
};

// Receives a finished job's result on the AI thread: the job kind and request number given at
// the job's construction, and the result.
class IAsyncCallback
{
public:
    virtual void OnAsyncResult(uint32_t kind, uint32_t request, const utility::Variant* result) = 0;

protected:
    ~IAsyncCallback() = default;
};

// A job of the service thread. Jobs live in the AI dynamic space (DeleteThis gives the block
// back there): make them with utility::new_dynamic. The service thread writes the result and
// then publishes the state with release order; readers load the state with acquire order before
// they read the result.
class IAsyncWorker : public RefClass, public IAsyncComponent, public IEventReceiver
{
public:
    enum State : uint16_t
    {
        STATE_PENDING = 0,
        STATE_DONE = 1,     // finished with a result to deliver
        STATE_FINISHED = 2, // finished without delivery, or cancelled
    };
    enum Priority : uint16_t
    {
        PRIORITY_URGENT = 0,
        PRIORITY_NORMAL = 1,
        PRIORITY_LOW = 2,
    };

    IAsyncWorker(uint32_t kind, uint32_t request, IAsyncCallback* callback)
        : m_Kind(kind), m_Request(request), m_Callback(callback)
    {
    }
    ~IAsyncWorker() override = default;
    void DeleteThis() override;

    // The job's default event handling: nothing, taken.
    bool OnEvent(int32_t, utility::Variant, utility::Variant) override { return true; }

    uint16_t GetState() const { return m_State.load(std::memory_order_acquire); }
    void SetState(uint16_t state) { m_State.store(state, std::memory_order_release); }
    // Stores the result, then publishes STATE_DONE.
    void Finish(const utility::Variant& result)
    {
        m_Result = result;
        SetState(STATE_DONE);
    }
    uint16_t GetPriority() const { return m_Priority; }
    void SetPriority(uint16_t priority) { m_Priority = priority; }
    uint32_t GetKind() const { return m_Kind; }
    uint32_t GetRequest() const { return m_Request; }
    // Read only after GetState gave STATE_DONE.
    const utility::Variant& GetResult() const { return m_Result; }
    IAsyncCallback* GetCallback() const { return m_Callback; }

private:
    std::atomic<uint16_t> m_State{STATE_PENDING};
    uint16_t m_Priority = PRIORITY_NORMAL;
    uint32_t m_Kind;
    uint32_t m_Request;
    utility::Variant m_Result;
    IAsyncCallback* m_Callback;
};

// The base of every component. Components are made by the component factory with the engine's
// allocation and released by the manager (RefClass::Release).
class IComponent : public RefClass, public IEventReceiver, public IMemoryCompacter, public IAsyncComponent
{
public:
    enum : uint32_t
    {
        F_LOADING = 0x10000, // set on every component while a saved game is loaded
    };

    explicit IComponent(Manager* manager) : m_Manager(manager) {}
    ~IComponent() override = default;

    // Slots after RefClass's Release, destructor and DeleteThis, in this order.
    virtual uint32_t GetClassId() const = 0;
    virtual bool Initialize() { return true; }
    virtual void Shutdown() {}
    virtual void Lock(bool /*lock*/) {}
    virtual void UpdateMain() {}
    virtual void UpdateAsync() {}
    virtual void PostLoad() {}
    virtual const char* GetName() const { return "unknown"; }
    virtual bool Save(ISave* stream) = 0;
    virtual bool Load(ILoad* stream) = 0;
    virtual void OnLoaded() {}
    virtual void Spare(void* /*unused*/) {}
    virtual bool LoadConfig(const VScriptBlock* /*block*/) { return true; }

    bool OnEvent(int32_t, utility::Variant, utility::Variant) override { return true; }
    void CompactMemory(int32_t) override {}
    uint32_t ServiceUpdate(utility::Variant*) override { return ASYNC_NOT_FINISHED; }

    // Finds the block of a configuration reference ("file#block/path") and hands it to
    // LoadConfig; false when the file or the block does not exist, or LoadConfig refuses it.
    bool LoadConfigFile(const char* reference);

    Manager* GetManager() const { return m_Manager; }
    uint32_t GetFlags() const { return m_Flags; }
    void SetFlags(uint32_t flags) { m_Flags = flags; }
    bool IsLoading() const { return (m_Flags & F_LOADING) != 0; }

protected:
    void* m_Reserved = nullptr;
    Manager* m_Manager;
    uint32_t m_Flags = 0;
};

// A component that owns a worker thread answers its id (VESK_INVALID while none runs).
class IThreadOwner
{
public:
    virtual uint32_t GetWorkerThreadId() const = 0;

protected:
    ~IThreadOwner() = default;
};

// The component in a slot of a manager's table (null for an empty slot or a slot past the table).
IComponent* GetComponentAt(const IManager* manager, uint32_t classId);

// The component of class T (T::ClassId) of the manager. The slot must hold a component of that
// class: "component != NULL", then the class id check.
template <class T> T* GetComponent(const IManager* manager)
{
    IComponent* component = GetComponentAt(manager, T::ClassId);
    VESK_ASSERT_TEXT(component != nullptr, "component != NULL");
    VESK_ASSERT_TEXT(component->GetClassId() == T::ClassId,
                     "component->GetClassId() == VeskTraits<ComponentClass>::ValueType::ClassId");
    return static_cast<T*>(component);
}

} // namespace Vesk::kavrel::ai
