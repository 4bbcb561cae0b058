// The anchor task: the anchor list from the parameters, the anchors' use one after the other
// through the anchor actions, the waits and retries, and the task's record.
#include "AI/tasks/routine/AI_TaskAnchor.h"

#include <cmath>
#include <cstdio>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/navigation/AI_FirePoint.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_Network.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/foundation/AI_Variant.h"
#include "AI/npc/AI_WayPoint.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Drives an NPC through a list of anchors, one use at a time. ReadParams fills the flags, the wait
// settings and the list; StartNext then queues the actions for the anchor at m_AnchorIndex, and
// the end of that schedule comes back through OnActionOver, which moves the index or leaves it and
// calls StartNext again. AF_WAITING splits Update in two: while it is clear the action task runs
// its queue, while it is set only the timer counts, and its end leads back to StartNext. The index
// moves only when an anchor is used or skipped, so a wait is followed by another try at the same
// one.
constexpr uint16_t DATA_VERSION = 0x1000;

// Pairs a boolean parameter with its flag bit. The table an entry stands in decides which explicit
// value changes the bit; an absent parameter leaves the default alone.
struct FlagParam
{
    const char* name;
    uint32_t bit;
};

// Off unless an explicit true.
constexpr FlagParam kSetByTrue[] = {
    {"UseRunPolicy", TaskAnchor::AF_USE_RUN_POLICY},
    {"StopOnPause", TaskAnchor::AF_STOP_ON_PAUSE},
    {"BreakOnChangeAttention", TaskAnchor::AF_BREAK_ON_CHANGE_ATTENTION},
    {"UseFirePoints", TaskAnchor::AF_USE_FIRE_POINTS},
    {"UseCheckDoorAnim", TaskAnchor::AF_USE_CHECK_DOOR_ANIM},
};
// On unless an explicit false.
constexpr FlagParam kClearedByFalse[] = {
    {"CanGoAside", TaskAnchor::AF_CAN_GO_ASIDE},
    {"CriticAnchors", TaskAnchor::AF_CRITIC_ANCHORS},
    {"UseWait", TaskAnchor::AF_USE_WAIT},
};

// Looks a parameter up without converting it: a value of another type counts as absent, so a
// "WaitTime" given as a string leaves the default of 10 seconds in place.
const utility::Variant* Typed(const utility::VariantTableParams* params, const char* name, int32_t type)
{
    const utility::VariantTableParams::Node* node = params->Find(name);
    return node != nullptr && node->value.Type == type ? &node->value : nullptr;
}

// Null means that the parameter is absent or no string; a string without text comes back as "".
// ReadParams relies on the difference: an empty "CheckDoorAnimName" replaces the default
// animation, an absent one keeps it.
const char* Text(const utility::VariantTableParams* params, const char* name)
{
    const utility::Variant* value = Typed(params, name, utility::Variant::VARIANT_TYPE_STRING);
    if (value == nullptr)
        return nullptr;
    return value->GetString() != nullptr ? value->GetString() : "";
}
} // namespace

VESK_IMPL_TASK_CLASS(TaskAnchor, TaskAnchor::POOL_SIZE)

IBaseTaskData* NewTaskAnchor(Actor* actor, TaskDeclaration* declaration)
{
    return TaskAnchor::NewTask(actor, declaration);
}

TaskAnchor::TaskAnchor(Actor* parent, TaskDeclaration* declaration) : ActionTask(parent, declaration) {}

TaskAnchor::~TaskAnchor() = default;

// ---- parameters ----

bool TaskAnchor::ReadParams(const utility::VariantTableParams* params)
{
    if (!IDifficultTask::ReadParams(params))
        return false;
    // Everything is put back to its default first, so a second call keeps nothing of the first.
    // AF_DEFAULTS is 0x98; with "UseRunPolicy" true and "CriticAnchors" false the loops below make
    // it 0x89.
    m_AnchorFlags = AF_DEFAULTS;
    m_WaitAnimation.Assign("");
    m_CheckDoorAnimation.Assign(DEFAULT_CHECK_DOOR_ANIMATION);
    m_WaitTime = DEFAULT_WAIT_TIME;
    m_AnchorIndex = 0;
    m_Anchors.Clear();
    if (params == nullptr)
        return true;
    for (const FlagParam& flag : kSetByTrue)
    {
        const utility::Variant* value = Typed(params, flag.name, utility::Variant::VARIANT_TYPE_BOOL);
        if (value != nullptr && value->GetBool())
            m_AnchorFlags |= flag.bit;
    }
    for (const FlagParam& flag : kClearedByFalse)
    {
        const utility::Variant* value = Typed(params, flag.name, utility::Variant::VARIANT_TYPE_BOOL);
        if (value != nullptr && !value->GetBool())
            m_AnchorFlags &= ~flag.bit;
    }
    if (const char* text = Text(params, "WaitAnimation"))
        m_WaitAnimation.Assign(text);
    if (const char* text = Text(params, "CheckDoorAnimName"))
        m_CheckDoorAnimation.Assign(text);
    // A wait that never ends (not a number) or runs backwards is no wait the timer can measure.
    if (const utility::Variant* value = Typed(params, "WaitTime", utility::Variant::VARIANT_TYPE_FLOAT))
    {
        if (std::isfinite(value->GetFloat()))
            m_WaitTime = std::fmax(value->GetFloat(), 0.0f);
        else
            LogWarning("WARNING: Anchor task parameter \"WaitTime\" is not a finite time; %g s is kept",
                       double(m_WaitTime));
    }
    // The list comes last because AF_USE_FIRE_POINTS, read above, decides where its names are
    // looked up.
    return ReadAnchorList(params);
}

bool TaskAnchor::ReadAnchorList(const utility::VariantTableParams* params)
{
    // Keys count from Anchor_1 and the first absent or empty one ends the list: with Anchor_1 and
    // Anchor_3 given, only Anchor_1 is taken. An empty list is valid, and StartNext then ends the
    // task at once.
    for (uint32_t i = 1; m_Anchors.Size() < MAX_ANCHORS; ++i)
    {
        char key[80];
        std::snprintf(key, sizeof(key), "Anchor_%d", int(i));
        const char* name = Text(params, key);
        if (name == nullptr || name[0] == '\0')
            return true;
        const uint32_t id = StringToFourCC(name);
        BaseAnchor* anchor = nullptr;
        if ((m_AnchorFlags & AF_USE_FIRE_POINTS) != 0)
        {
            const auto* network = FindComponent<NetworkManager>();
            const WayPoint* waypoint = network != nullptr ? network->FindWayPointByUid(id) : nullptr;
            anchor = waypoint != nullptr ? waypoint->m_FirePoint : nullptr;
            // Covers three cases alike: no network component, no waypoint of that id, and a
            // waypoint that has no fire point.
            if (anchor == nullptr)
            {
                LogWarning("WARNING: Can't find firepoint <%s>", name);
                return false;
            }
        }
        else
        {
            const auto* anchors = FindComponent<AnchorManager>();
            anchor = anchors != nullptr ? anchors->FindAnchor(id) : nullptr;
            if (anchor == nullptr)
            {
                LogWarning("WARNING: Can't find anchor <%s>", name);
                return false;
            }
        }
        m_Anchors.PushBack(anchor);
    }
    return true;
}

// ---- running ----

void TaskAnchor::StartNext()
{
    // The flag has to go before anything is queued, since Update does not run the action queue
    // while it is set.
    m_AnchorFlags &= ~AF_WAITING;
    if (m_Parent != nullptr)
        m_Parent->SetDefaultPolicies();
    ResetActions();
    // An anchor still held after the reset is another user's (the reset gave back this task's
    // own): it cannot be used now, and is dealt with as an anchor whose use failed. Queuing it
    // would bind a held anchor.
    while (m_AnchorIndex < m_Anchors.Size() && m_Anchors[m_AnchorIndex] != nullptr &&
           m_Anchors[m_AnchorIndex]->IsBinded())
    {
        // AF_USE_WAIT is asked before AF_CRITIC_ANCHORS, so with both set, as by default, the full
        // wait applies. Only with both clear is the held anchor skipped and the next one looked at
        // in the same call.
        if ((m_AnchorFlags & AF_USE_WAIT) != 0)
        {
            StartWait(m_WaitAnimation.Get(), m_WaitTime);
            return;
        }
        if ((m_AnchorFlags & AF_CRITIC_ANCHORS) != 0)
        {
            // Tried again at the next update: at once would be at once for ever while it is held.
            StartWait(nullptr, 0.0f);
            return;
        }
        ++m_AnchorIndex;
    }
    // Reached after the last use, after skipping the last held anchors, or with an empty list. All
    // of these count as success.
    if (m_AnchorIndex >= m_Anchors.Size())
    {
        TaskOver();
        return;
    }
    NewPathRequest();
    if (m_Parent != nullptr)
        m_Parent->SetNewRequestId(GetUid());
    // An anchor or a waypoint's fire point; one without a kind object queues nothing and is
    // waited at.
    const int32_t move = int32_t((m_AnchorFlags & AF_USE_RUN_POLICY) != 0 ? BaseNPC::MOVE_POLICY_RUN
                                                                          : BaseNPC::MOVE_POLICY_WALK);
    // This wait does not depend on AF_USE_WAIT. The index is unchanged, so the same anchor is
    // tried again when the time has run out.
    if (!AddAnchorActions(m_Anchors[m_AnchorIndex], move, -1))
        StartWait(m_WaitAnimation.Get(), m_WaitTime);
}

// Dropping the queued actions gives back the anchor this task holds, so it is not kept from others
// during the wait. A null or empty animation name makes a wait without animation.
void TaskAnchor::StartWait(const char* animation, float seconds)
{
    ResetActions();
    m_AnchorFlags |= AF_WAITING;
    m_WaitTimer.SetLimit(seconds);
    m_WaitTimer.Start();
    if (animation != nullptr && animation[0] != '\0' && m_Parent != nullptr)
        m_Parent->DoCustomAnimation(animation);
}

void TaskAnchor::Init()
{
    StartNext();
}

// Neither the index nor AF_WAITING is touched here. Resume goes through StartNext, which clears
// the flag and tries the current anchor at once, even if a wait was still running.
void TaskAnchor::Pause()
{
    ResetActions();
    ActionTask::Pause();
    if (m_Parent != nullptr)
        m_Parent->SetDefaultPolicies();
}

void TaskAnchor::Resume()
{
    if ((m_AnchorFlags & AF_STOP_ON_PAUSE) != 0)
    {
        TaskFailed();
        return;
    }
    StartNext();
}

void TaskAnchor::Stop()
{
    // The use that the stop ends reports the end of the schedule: a stopped task starts no
    // further anchor and binds none.
    m_Stopping = true;
    ActionTask::Stop();
    m_Stopping = false;
    ResetActions();
    m_WaitTimer.Stop();
    m_AnchorFlags &= ~AF_WAITING;
    if (m_Parent != nullptr)
        m_Parent->SetDefaultPolicies();
}

void TaskAnchor::Update()
{
    if ((m_AnchorFlags & AF_WAITING) == 0)
    {
        ActionTask::Update();
        return;
    }
    // A timer that is not active counts as run out, so a waiting task cannot hang on a timer that
    // was never started.
    if (m_WaitTimer.IsActive() && !m_WaitTimer.IsExpired())
        return;
    m_WaitTimer.Stop();
    StartNext();
}

// Reports other than the end of the schedule are ignored. A value other than 0 is a completed use
// and moves on. On 0 the index stays for a wait or, with AF_USE_WAIT clear, for an immediate retry
// of a critic anchor; otherwise the anchor is skipped. With the defaults, a failure at index 2
// waits 10 seconds and then tries index 2 again.
void TaskAnchor::OnActionOver(int32_t kind, uint32_t value, uint32_t)
{
    if (kind != OVER_SCHEDULE || m_Stopping)
        return;
    if (value != 0)
        ++m_AnchorIndex;
    else if ((m_AnchorFlags & AF_USE_WAIT) != 0)
    {
        StartWait(m_WaitAnimation.Get(), m_WaitTime);
        return;
    }
    else if ((m_AnchorFlags & AF_CRITIC_ANCHORS) == 0)
        ++m_AnchorIndex;
    StartNext();
}

// Only a task with AF_CRITIC_ANCHORS waits at the door itself; otherwise the base class deals with
// it. The wait leaves the index alone, so the interrupted anchor is begun anew afterwards.
void TaskAnchor::OnDoorBlocked(Door* door)
{
    if ((m_AnchorFlags & AF_CRITIC_ANCHORS) == 0)
    {
        IDifficultTask::OnDoorBlocked(door);
        return;
    }
    // A further report during the wait must not restart the timer, or repeated reports could
    // prolong the wait without end.
    if ((m_AnchorFlags & AF_WAITING) != 0)
        return;
    StartWait((m_AnchorFlags & AF_USE_CHECK_DOOR_ANIM) != 0 ? m_CheckDoorAnimation.Get()
                                                            : m_WaitAnimation.Get(),
              m_WaitTime);
}

void TaskAnchor::OnAttentionChanged()
{
    if ((m_AnchorFlags & AF_BREAK_ON_CHANGE_ATTENTION) != 0)
        TaskFailed();
}

bool TaskAnchor::CanGoAside(Actor*)
{
    return (m_AnchorFlags & AF_CAN_GO_ASIDE) != 0;
}

// ---- record ----

bool TaskAnchor::Save(ISave* stream)
{
    if (!ActionTask::Save(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    // Load reads the fields in this same order, so a field added here needs its counterpart at the
    // same place there. Flags, index and timer together let a loaded task go on in the middle of a
    // wait.
    pass.Save(m_AnchorFlags);
    pass.Save(m_WaitAnimation);
    pass.Save(m_CheckDoorAnimation);
    pass.Save(m_WaitTime);
    pass.Save(m_AnchorIndex);
    pass.Save(uint32_t(m_Anchors.Size()));
    for (uint32_t i = 0; i < m_Anchors.Size(); ++i)
    {
        BaseAnchor* anchor = m_Anchors[i];
        pass.Save(utility::AnchorRef{&anchor});
    }
    pass.Save(m_WaitTimer);
    return !pass.HasError();
}

bool TaskAnchor::Load(ILoad* stream)
{
    if (!ActionTask::Load(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;
    pass.Load(m_AnchorFlags);
    pass.Load(m_WaitAnimation);
    pass.Load(m_CheckDoorAnimation);
    pass.Load(m_WaitTime);
    pass.Load(m_AnchorIndex);
    m_Anchors.Clear();
    uint32_t count = 0;
    pass.Load(count);
    // A record with more anchors than a task can list is broken; nothing of its list is taken.
    if (count > MAX_ANCHORS)
        pass.SetError("Anchor task lists too many anchors");
    // Stops at the first entry that cannot be read. The check after the loop then empties the
    // list, so a partly read one is never kept.
    for (uint32_t i = 0; i < count && pass.CanRead(); ++i)
    {
        BaseAnchor* anchor = nullptr;
        utility::AnchorRef item{&anchor};
        pass.Load(item);
        if (pass.CanRead())
            m_Anchors.PushBack(anchor);
    }
    if (!pass.CanRead())
        m_Anchors.Clear();
    pass.Load(m_WaitTimer);
    // The same range ReadParams ensures. The finite test is needed besides the comparison, because
    // NaN < 0 is false.
    if (!std::isfinite(m_WaitTime) || m_WaitTime < 0.0f)
        pass.SetError("Anchor task's wait time is not a time");
    return !pass.HasError();
}

} // namespace Vesk::kavrel::ai
