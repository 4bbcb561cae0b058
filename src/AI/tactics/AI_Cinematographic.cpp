// The tactical level's cinematographic event binders: a staged moment (an alarm call, a guard
// arriving at a body) is bound by name for a while, and asked for before it is staged again, both
// against the binders and against the tasks of the guards concerned. The binders are the level's
// saved record.
#include <cstring>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ITask.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{

// Keeps named delays in m_EventBinders: from the moment a name is bound until its delay has run
// out, or a bind without a delay stops it, the test answers false for it. CinematographicTest
// looks at these delays first, and only when none blocks the name does it ask the actors' tasks
// through IsTaskFreeOf. The test also drops the entries whose delay has run out, so it changes the
// list that Save writes and Load replaces.
constexpr float MIN_DELAY = 1e-6f;
// The task's answer to the cinematographic query while it plays that moment.
constexpr int32_t AT_THE_MOMENT = 1;

// A stored name without text counts as the empty string, the value the public methods put in place
// of a null name. The name argument itself must not be null.
bool SameName(const BufString<32, 0>& stored, const char* name)
{
    const char* text = stored.Get() != nullptr ? stored.Get() : "";
    return std::strcmp(text, name) == 0;
}

// The four items of a binder, in their saved order.
void SerializeBinder(utility::SerializerEx& pass, TacticalLevel::EventBinder& binder)
{
    // Saving and loading both run these lines, so a change in their order or number changes the
    // layout for both.
    pass.Serialize(binder.m_Word);
    pass.Serialize(binder.m_Timer);
    pass.Serialize(binder.m_Delay);
    pass.Serialize(binder.m_Name);
}

} // namespace

// Finds the binder of that name or appends one, so binding never gives a name a second entry.
// Binding a name again replaces its delay and starts its timer anew.
void TacticalLevel::BindCinematographicEvent(const char* name, float delay)
{
    if (name == nullptr)
        name = "";
    EventBinder* binder = nullptr;
    for (EventBinder& b : m_EventBinders)
        if (SameName(b.m_Name, name))
        {
            binder = &b;
            break;
        }
    if (binder == nullptr)
    {
        EventBinder fresh;
        fresh.m_Name = name;
        m_EventBinders.PushBack(fresh);
        binder = &m_EventBinders.Back();
    }
    // The negated comparison also catches a NaN delay. A zero, negative or NaN delay stops the
    // timer but leaves the entry in the list: the test passes over it, and a later bind of the
    // name takes it up again.
    if (!(delay >= MIN_DELAY))
    {
        binder->m_Timer.Stop();
        binder->m_Delay = 0.0f;
        return;
    }
    binder->m_Timer.Start();
    binder->m_Word = 0;
    binder->m_Delay = delay;
}

void TacticalLevel::RemoveEventBinder(uint32_t index)
{
    if (m_EventBinders.Size() <= BINDERS_INLINE)
        m_EventBinders.EraseFast(index);
    else
        m_EventBinders.Erase(index);
}

// True means the moment may be staged. With allActors set the actor argument is not used;
// otherwise only his neighbours are asked, so his own tasks count only if he is among them.
bool TacticalLevel::CinematographicTest(Actor* actor, const char* name, bool currentTaskOnly, bool allActors)
{
    if (name == nullptr)
        name = "";
    // Going from the back leaves the indexes still to be visited as they were when entry i is
    // removed.
    for (uint32_t i = m_EventBinders.Size(); i-- > 0;)
    {
        EventBinder& binder = m_EventBinders[i];
        if (!binder.m_Timer.IsActive() || !SameName(binder.m_Name, name))
            continue;
        // A delay still running settles the answer before any task is asked.
        if (!binder.m_Timer.IsLater(binder.m_Delay))
            return false;
        binder.m_Timer.Stop();
        RemoveEventBinder(i);
    }
    if (allActors)
    {
        auto* actors = dynamic_cast<ActorManager*>(GetComponentAt(m_Manager, COMPONENT_ACTOR_MANAGER));
        if (actors == nullptr)
            return true;
        for (uint32_t i = 0; i < actors->NumActors(); ++i)
            if (!IsTaskFreeOf(actors->GetActor(i), name, currentTaskOnly))
                return false;
        return true;
    }
    VESK_ASSERT_TEXT(actor != nullptr, "actor != NULL");
    const TacticalData* data = actor != nullptr ? actor->GetTacticalData() : nullptr;
    // Without an actor or his tactical data there is nobody to object, so the moment counts as
    // free.
    if (data == nullptr)
        return true;
    for (int32_t i = 0; i < data->NumNeighbours(); ++i)
        if (!IsTaskFreeOf(data->GetNeighbour(i), name, currentTaskOnly))
            return false;
    return true;
}

bool TacticalLevel::IsTaskFreeOf(Actor* actor, const char* name, bool currentTaskOnly)
{
    TaskSchedule* schedule = actor != nullptr ? actor->GetTaskSchedule() : nullptr;
    if (schedule == nullptr || schedule->IsEmpty())
        return true;
    if (currentTaskOnly)
    {
        ITask* task = actor->GetCurrentTask();
        return task == nullptr || task->QueryCommand(name, 0, 0) != AT_THE_MOMENT;
    }
    for (uint32_t i = 0; i < schedule->GetNumTasks(); ++i)
    {
        const TaskSchedule::TaskClass& entry = schedule->GetTask(i);
        const bool running = (entry.Flags & TaskSchedule::TaskClass::F_INITIALIZED) != 0 &&
                             (entry.Flags & TaskSchedule::TaskClass::F_FAILED) == 0;
        auto* task = static_cast<ITask*>(entry.Data);
        if (!running || task == nullptr)
            continue;
        const int32_t answer = task->QueryCommand(name, 0, 0);
        // The first answer other than 0 decides and later tasks are not asked: answers 0, 2, 1
        // give true because 2 comes first, while 0, 1 give false.
        if (answer != 0)
            return answer != AT_THE_MOMENT;
    }
    return true;
}

// ---- save ----------------------------------------------------------------------------------

bool TacticalLevel::Save(ISave* stream)
{
    utility::SerializerEx pass(m_Manager);
    if (!pass.Begin(nullptr, stream, AI_DATA_VERSION, 0))
        return false;
    pass.CheckFourCC(SAVE_CHECK);
    // The count goes ahead of the entries because Load bounds its loop by it. Binders with a
    // stopped timer are written too.
    pass.Save(int32_t(m_EventBinders.Size()));
    for (EventBinder& binder : m_EventBinders)
        SerializeBinder(pass, binder);
    return !pass.HasError();
}

bool TacticalLevel::Load(ILoad* stream)
{
    utility::SerializerEx pass(stream, AI_DATA_VERSION, 0, m_Manager);
    pass.CheckFourCC(SAVE_CHECK);
    int32_t count = 0;
    pass.Load(count);
    // A count past what any level binds is a broken record, not a reason to allocate.
    if (!pass.HasError() && (count < 0 || uint32_t(count) > MAX_SAVED_BINDERS))
        pass.SetError("Loaded object is incorrect");
    // Entries are read into a list of their own, and m_EventBinders is replaced only once the
    // whole record has passed, so a failed load leaves the level's binders as they were.
    std::vector<EventBinder> loaded;
    if (!pass.HasError())
        loaded.reserve(size_t(count));
    for (int32_t i = 0; i < count && !pass.HasError(); ++i)
    {
        loaded.emplace_back();
        SerializeBinder(pass, loaded.back());
        if (pass.HasError())
            break;
        // One binder per name: a second one would never be found.
        for (size_t j = 0; j + 1 < loaded.size(); ++j)
            if (SameName(loaded[j].m_Name, loaded.back().m_Name.Get()))
                pass.SetError("Loaded object is incorrect");
    }
    if (pass.HasError())
        return false;
    m_EventBinders.Clear();
    for (const EventBinder& binder : loaded)
        m_EventBinders.PushBack(binder);
    return true;
}

} // namespace Vesk::kavrel::ai
