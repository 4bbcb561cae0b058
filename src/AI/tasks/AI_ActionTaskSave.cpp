// The action task's record: the schedule flags, the pending new path, the queued actions, the
// position in the schedule, the running action with its timers, the bound and the avoided
// anchors and the registers. Loading builds everything aside and takes it over only when the
// whole record read well, so a broken record leaves the task as it was.
#include <cstdio>

#include "AI/tasks/AI_ActionTask.h"
#include "AI/actors/AI_Actor.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/navigation/AI_FirePoint.h"
#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/actors/AI_UC_Path.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"

namespace Vesk::kavrel::ai
{

namespace
{
// The same version number heads the whole task record and each action block inside it. Nothing
// else describes the layout here, so a save function and its load counterpart must handle the same
// items, with the same types, in the same order.
constexpr uint16_t DATA_VERSION = 0x1000;
// The most actions and anchors a saved schedule may hold; larger counts fail the load.
constexpr int32_t MAX_SAVED_ACTIONS = 4096;
// Applies to each anchor list by itself, so the bound and the avoided anchors may hold 4096
// entries each. Exactly 4096 still loads, 4097 does not.
constexpr uint32_t MAX_SAVED_ANCHORS = 4096;

using Schedule = VArray<ActionTask::Action*>;

// A task without a parent actor yields a null manager, which is passed on as it is to the
// serializer and to the status calls.
IManager* ManagerOf(Actor* actor)
{
    return actor != nullptr ? actor->GetManager() : nullptr;
}

// Writes one action, whether it comes from the schedule or is the running one. The results of the
// single pass.Save calls are not looked at: the error state is read from the pass before each
// nested object and once more at the end. LoadRecord mirrors this function item by item.
bool SaveRecord(utility::SerializerEx& pass, ISave* stream, const ActionTask::Action& action, IManager* manager)
{
    utility::SerializerBlock block(pass, DATA_VERSION, 0);
    // The choice is written as a bool of its own because m_dwFlags follows only later in the
    // record, and the reader must know at this point whether an anchor or a position comes next.
    const bool usesAnchor = action.HasFlag(ActionTask::Action::F_USE_ANCHOR);
    pass.Save(usesAnchor);
    if (usesAnchor)
    {
        // AnchorRef and DynamicDataItem take the address of a changeable pointer, which the const
        // action cannot give, hence the local copies.
        BaseAnchor* anchor = action.m_pAnchor;
        IDynamicAnchorData* data = action.m_AnchorData;
        pass.Save(utility::AnchorRef{&anchor});
        pass.Save(utility::DynamicDataItem{&data});
    }
    else
    {
        pass.Save(action.m_Position.x);
        pass.Save(action.m_Position.y);
        pass.Save(action.m_Position.z);
    }
    pass.Save(uint32_t(action.m_Register));
    pass.Save(uint32_t(action.m_ResultRegister));
    pass.Save(action.m_Time);
    const bool hasStatus = action.m_Status != nullptr;
    pass.Save(hasStatus);
    // The status writes straight to the stream, past the pass. It is therefore skipped once the
    // pass has an error, and its own failure has to be reported to the pass by hand. The arguments
    // below work the same way.
    if (hasStatus && !pass.HasError() && !action.m_Status->Save(stream, manager))
        pass.SetError("Save load error: policy status");
    pass.Save(action.m_dwFlags);
    pass.Save(action.m_Id);
    if (!pass.HasError() && !action.m_Args.Save(stream))
        pass.SetError("Save load error: action arguments");
    // A slot in the layout that no field of the action fills. LoadRecord reads it into a local and
    // drops it; taking it out on one side only would shift the timers that follow.
    pass.Save(BufString<16, 0>());
    pass.Save(action.m_LocalTimer);
    pass.Save(action.m_NotifyTimer);
    pass.Save(action.m_ExecuteTimer);
    pass.Save(action.m_ExecutionTimer);
    pass.Save(action.m_UseTimer);
    pass.Save(action.m_ExecutionTime);
    return !pass.HasError();
}

// A place an action may use: an anchor of the level or a fire point; null for anything else.
BaseAnchor* AsUsable(BaseAnchor* anchor)
{
    return anchor != nullptr && (anchor->IsAnchor() || anchor->IsFirePoint()) ? anchor : nullptr;
}

// Fills the action in place, so after a false result it may be half read. Load deals with that by
// making the action reachable from its fail lambda before it calls this.
bool LoadRecord(utility::SerializerEx& pass, ILoad* stream, ActionTask::Action& action, IManager* manager)
{
    utility::SerializerBlock block(pass, DATA_VERSION, 0);
    bool usesAnchor = false;
    pass.Load(usesAnchor);
    if (usesAnchor)
    {
        BaseAnchor* anchor = nullptr;
        IDynamicAnchorData* data = nullptr;
        utility::AnchorRef anchorItem{&anchor};
        utility::DynamicDataItem dataItem{&data};
        pass.Load(anchorItem);
        pass.Load(dataItem);
        // A reference that leads to no anchor or fire point does not fail the load: the action
        // goes on with a null m_pAnchor, and any data read with it is deleted below.
        action.m_pAnchor = AsUsable(anchor);
        action.m_AnchorData = data;
        if (data != nullptr)
        {
            // The data belongs to the anchor's current user: the record takes the anchor's slot,
            // or gives its copy up when the anchor already holds data of its own.
            if (action.m_pAnchor == nullptr)
            {
                delete data;
                action.m_AnchorData = nullptr;
            }
            else if (action.m_pAnchor->GetDynamicData() == nullptr)
                action.m_pAnchor->SetDynamicData(data);
            else if (action.m_pAnchor->GetDynamicData() != data)
            {
                // Two actions may name the same anchor. The first one read gives its data to the
                // anchor; the second finds the slot taken, deletes its own copy and points at the
                // anchor's. If both pointers are already equal none of the branches runs, since
                // deleting would destroy the data in use.
                delete data;
                action.m_AnchorData = action.m_pAnchor->GetDynamicData();
            }
        }
    }
    else
    {
        pass.Load(action.m_Position.x);
        pass.Load(action.m_Position.y);
        pass.Load(action.m_Position.z);
    }
    // Stored unsigned but kept signed in the action. A stored 0xFFFFFFFF turns into -1 here and is
    // refused by the range check at the end, just as 8 is.
    uint32_t reg = 0, resultReg = 0;
    pass.Load(reg);
    pass.Load(resultReg);
    action.m_Register = int32_t(reg);
    action.m_ResultRegister = int32_t(resultReg);
    pass.Load(action.m_Time);
    bool hasStatus = false;
    pass.Load(hasStatus);
    if (hasStatus && !pass.HasError() && !action.GetStatus().Load(stream, manager))
        pass.SetError("Save load error: policy status");
    pass.Load(action.m_dwFlags);
    pass.Load(action.m_Id);
    if (!pass.HasError() && !action.m_Args.Load(stream))
        pass.SetError("Save load error: action arguments");
    BufString<16, 0> unused;
    pass.Load(unused);
    pass.Load(action.m_LocalTimer);
    pass.Load(action.m_NotifyTimer);
    pass.Load(action.m_ExecuteTimer);
    pass.Load(action.m_ExecutionTimer);
    pass.Load(action.m_UseTimer);
    pass.Load(action.m_ExecutionTime);
    // Registers outside 0..7 are never read: the record's indices are kept within them.
    if (!pass.HasError() && (action.m_Register < 0 || action.m_Register >= ActionTask::NUM_REGISTERS ||
                             action.m_ResultRegister < 0 || action.m_ResultRegister >= ActionTask::NUM_REGISTERS))
        pass.SetError("Save load error: action register");
    return !pass.HasError();
}

// Writes the count, then one reference per entry, null entries included, so that the count matches
// what LoadAnchors will read.
void SaveAnchors(utility::SerializerEx& pass, const VArray<BaseAnchor*>& anchors)
{
    pass.Save(anchors.Size());
    for (BaseAnchor* anchor : anchors)
    {
        BaseAnchor* base = anchor;
        pass.Save(utility::AnchorRef{&base});
    }
}

// Appends the usable anchors in their saved order. The result can be shorter than the stored
// count: of 5 saved references with 2 that no longer resolve, 3 remain and the load still
// succeeds.
bool LoadAnchors(utility::SerializerEx& pass, VArray<BaseAnchor*>& anchors)
{
    uint32_t count = 0;
    pass.Load(count);
    if (pass.HasError())
        return false;
    if (count > MAX_SAVED_ANCHORS)
    {
        pass.SetError("Save load error: anchor count");
        return false;
    }
    for (uint32_t i = 0; i < count && !pass.HasError(); ++i)
    {
        BaseAnchor* base = nullptr;
        utility::AnchorRef item{&base};
        pass.Load(item);
        if (BaseAnchor* anchor = AsUsable(base); anchor != nullptr)
            anchors.PushBack(anchor);
    }
    return !pass.HasError();
}

// The array holds bare pointers, so the actions are deleted one by one before it. A null schedule
// is accepted, which lets fail call this before any schedule was made, and the caller's pointer
// ends up null.
void DeleteSchedule(Schedule*& schedule)
{
    if (schedule == nullptr)
        return;
    for (ActionTask::Action* action : *schedule)
        utility::delete_dynamic(action);
    schedule->Clear();
    utility::delete_dynamic(schedule);
    schedule = nullptr;
}
} // namespace

// The base class writes its part first, and Load reads it first. On a false result the stream may
// already hold part of the record.
bool ActionTask::Save(ISave* stream)
{
    if (!IPathTask::Save(stream))
        return false;
    IManager* manager = ManagerOf(m_Parent);
    utility::SerializerEx pass(manager);
    if (!pass.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    pass.Save(m_dwFlags);
    pass.Save(utility::PathRef{&m_NewPath});
    const bool hasSchedule = m_ActionsSchedule != nullptr;
    pass.Save(hasSchedule);
    if (hasSchedule)
    {
        // Written as a signed number because Load reads it into an int32_t; the anchor and
        // register counts are unsigned on both sides.
        pass.Save(int32_t(m_ActionsSchedule->Size()));
        for (const Action* action : *m_ActionsSchedule)
            if (!SaveRecord(pass, stream, *action, manager))
                return false;
    }
    pass.Save(uint32_t(m_CurrentAction));
    const bool hasActive = m_ActiveAction != nullptr;
    pass.Save(hasActive);
    // The running action is an object apart from the schedule's entries, with its own timers and
    // status, so it is stored whole and not as an index.
    if (hasActive && !SaveRecord(pass, stream, *m_ActiveAction, manager))
        return false;
    SaveAnchors(pass, m_BoundAnchors);
    SaveAnchors(pass, m_Invalid);
    const bool hasRegisters = m_Registers != nullptr;
    pass.Save(hasRegisters);
    if (hasRegisters)
    {
        pass.Save(uint32_t(NUM_REGISTERS));
        for (int32_t i = 0; i < NUM_REGISTERS; ++i)
            pass.Save(m_Registers[i]);
    }
    return !pass.HasError();
}

bool ActionTask::Load(ILoad* stream)
{
    if (!IPathTask::Load(stream))
        return false;
    IManager* manager = ManagerOf(m_Parent);
    utility::SerializerEx pass(manager);
    if (!pass.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;

    // Everything is read aside first.
    uint32_t flags = 0;
    IPath* newPath = nullptr;
    Schedule* schedule = nullptr;
    uint32_t current = 0;
    Action* active = nullptr;
    VArray<BaseAnchor*> bound{0, 4};
    VArray<BaseAnchor*> invalid{0, 4};
    utility::Variant registers[NUM_REGISTERS];
    bool hasRegisters = false;

    // The single way out after an error: each failing step returns its result. It works at any
    // point because the pointers start as null and own whatever has been read so far. The two
    // anchor lists need no release, as they only refer to anchors.
    auto fail = [&]() {
        IPath::Release(newPath);
        DeleteSchedule(schedule);
        utility::delete_dynamic(active);
        for (utility::Variant& reg : registers)
            reg.FreeString();
        return false;
    };

    pass.Load(flags);
    utility::PathRef pathItem{&newPath};
    pass.Load(pathItem);
    bool hasSchedule = false;
    pass.Load(hasSchedule);
    if (pass.HasError())
        return fail();
    // Declared outside the branch because the state check below compares the position with it.
    // Without a schedule it stays 0, so only position 0 is accepted.
    int32_t count = 0;
    if (hasSchedule)
    {
        pass.Load(count);
        if (pass.HasError())
            return fail();
        // A negative count would skip the loop and then defeat the position check, where -1
        // converts to 4294967295 and any position would pass.
        if (count < 0 || count > MAX_SAVED_ACTIONS)
        {
            pass.SetError("Save load error: action count");
            return fail();
        }
        schedule = utility::new_dynamic<Schedule>(0u, 4u);
        if (schedule == nullptr)
            return fail();
        for (int32_t i = 0; i < count; ++i)
        {
            Action* action = utility::new_dynamic<Action>();
            if (action == nullptr)
                return fail();
            // Added before it is read, so that fail finds it in the schedule and deletes it along
            // with the others.
            schedule->PushBack(action);
            if (!LoadRecord(pass, stream, *action, manager))
                return fail();
        }
    }
    pass.Load(current);
    bool hasActive = false;
    pass.Load(hasActive);
    if (pass.HasError())
        return fail();
    if (hasActive)
    {
        active = utility::new_dynamic<Action>();
        if (active == nullptr || !LoadRecord(pass, stream, *active, manager))
            return fail();
    }
    if (!LoadAnchors(pass, bound) || !LoadAnchors(pass, invalid))
        return fail();
    pass.Load(hasRegisters);
    if (pass.HasError())
        return fail();
    if (hasRegisters)
    {
        uint32_t size = 0;
        pass.Load(size);
        if (pass.HasError())
            return fail();
        // Fewer registers than NUM_REGISTERS are fine: with 5 stored, the last three keep their
        // default value and are still copied to the task below. More would overrun the local
        // array.
        if (size > uint32_t(NUM_REGISTERS))
        {
            char text[64];
            std::snprintf(text, sizeof(text), "Bad size of fix array. %d < %d", NUM_REGISTERS, int32_t(size));
            pass.SetError(text);
            return fail();
        }
        for (uint32_t i = 0; i < size; ++i)
            pass.Load(registers[i]);
    }
    if (pass.HasError())
        return fail();

    // The schedule's state must be one the step can run from.
    const bool running = (flags & F_HAS_ACTIVE_ACTION) != 0;
    // Position may equal the count, meaning past the last action: with 3 actions, 0 to 3 pass and
    // 4 fails. A set-up action must be running. Waiting for an action excludes running and set-up;
    // waiting for a path needs a running action that is not yet set up. Running or waiting for an
    // action also requires a schedule, and running requires the active action itself.
    const bool consistent =
        (!running || active != nullptr) && current <= uint32_t(count) &&
        ((flags & F_ACTION_IS_SETUPED) == 0 || running) &&
        ((flags & F_HAS_WAIT_ACTION) == 0 || (!running && (flags & F_ACTION_IS_SETUPED) == 0)) &&
        ((flags & F_ACTION_IS_WAITING_FOR_PATH) == 0 || (running && (flags & F_ACTION_IS_SETUPED) == 0)) &&
        ((flags & (F_HAS_ACTIVE_ACTION | F_HAS_WAIT_ACTION)) == 0 || schedule != nullptr);
    if (!consistent)
    {
        pass.SetError("Save load error: action schedule state");
        return fail();
    }

    // Take it over.
    m_dwFlags = flags;
    IPath::Release(m_NewPath);
    m_NewPath = newPath;
    // Has to run while m_ActionsSchedule still names the old schedule; after the assignment it
    // would hit the one just loaded.
    DestroySchedule();
    m_ActionsSchedule = schedule;
    m_CurrentAction = int32_t(current);
    utility::delete_dynamic(m_ActiveAction);
    m_ActiveAction = active;
    m_BoundAnchors.Clear();
    for (BaseAnchor* anchor : bound)
        m_BoundAnchors.PushBack(anchor);
    m_Invalid.Clear();
    for (BaseAnchor* anchor : invalid)
        m_Invalid.PushBack(anchor);
    if (hasRegisters)
    {
        for (int32_t i = 0; i < NUM_REGISTERS; ++i)
        {
            utility::Variant* slot = GetRegister(i);
            if (slot == nullptr)
            {
                // GetRegister may give no slot. The loaded value then has no taker, so its string
                // is freed here.
                registers[i].FreeString();
                continue;
            }
            // The slot's former string is released before the assignment overwrites the only
            // pointer to it.
            slot->FreeString();
            *slot = registers[i];
        }
    }
    return true;
}

} // namespace Vesk::kavrel::ai
