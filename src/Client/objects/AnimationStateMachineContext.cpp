// The per-character context of an animation state machine: state groups, states and conditions
// on channel 0, events as overlays on channel 1 (or as transitions on channel 0 when they change
// the state), their ends through the animator context's stop callbacks, and the 'ASMC' record.
#include "Client/objects/AnimationStateMachine.h"

#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"

#include <cstring>

namespace Vesk
{

using ASM = AnimationStateMachine;
using AnimCtx = VmfAnimator::Context;

namespace
{

// Cross-fade used when StopBreakableEvents cuts an event short, in place of the event's own
// FadeOut.
constexpr float kBreakFade = 0.2f;

// Tests one id in a two-word mask. Id 37 reads word 1 (37 >> 5), bit 5 (37 & 31). Ids below 0 or
// from 64 up count as not set, so a state with such an id matches no event condition.
bool Bit(const uint32_t* mask, int32_t bit)
{
    return bit >= 0 && bit < 64 && (mask[bit >> 5] & (1u << (bit & 31))) != 0;
}

} // namespace

ASM::Context::Context() = default;

// Finds the variant of an event that fits the current group, state and condition. The first match
// in the event's own order wins, so narrower conditions have to stand before broader ones. The
// caller checks eventID; it indexes the event table directly here.
const ASM::EventCondition* ASM::Context::MatchCondition(int32_t eventID) const
{
    if (m_StateGroupID < 0 || m_StateID < 0)
        return nullptr;
    const Event& e = m_StateMachine->m_Events[eventID];
    for (int32_t i = 0; i < e.NumConditions; ++i)
    {
        const EventCondition& c = e.Conditions[i];
        // Bit 0 stands for the default condition, because m_ConditionID is 0 there; named
        // conditions use bits 1 and up. Without a condition mask the variant fits under any
        // condition.
        if (c.HasConditionMask != 0 && !Bit(c.ConditionMask, m_ConditionID))
            continue;
        if (Bit(c.StateMasks[m_StateGroupID].Mask, m_StateID))
            return &c;
    }
    return nullptr;
}

// Picks the record to play for the current state: the version for the active condition if the
// state has one, otherwise the default. Condition id n is stored at entry n-1, since id 0 needs no
// entry. The result is null only when there is no state.
const ASM::StateCondition* ASM::Context::CurrentStateCondition() const
{
    if (m_StatePtr == nullptr)
        return nullptr;
    if (m_ConditionID > 0 && m_StatePtr->Conditions != nullptr &&
        m_StatePtr->Conditions[m_ConditionID - 1] != nullptr)
        return m_StatePtr->Conditions[m_ConditionID - 1];
    return &m_StatePtr->DefCondition;
}

// Starts a state's animations on channel 0. The mask names blenders to leave alone, one bit each,
// so 0 plays them all; FireEvent passes the blenders its event already took. A blender that
// already plays the wanted animation is not restarted.
void ASM::Context::PlayStateCondition(const StateCondition& c, uint32_t mask, bool noFade)
{
    AnimCtx& ac = m_AnimatorContext;
    for (int32_t i = 0; i < c.NumAnims; ++i)
    {
        const StateAnimation& a = c.Anims[i];
        const int32_t b = a.BlenderID;
        if ((mask & (1u << (b & 31))) != 0 || ac.IsAnimationPlaying(b, a.AnimationID))
            continue;
        const float fade = noFade ? 0.0f : a.CrossfadeTime;
        const int32_t flags = a.Reversed != 0 ? AnimCtx::PLAY_REVERSE : AnimCtx::PLAY_SYNCHRONIZE;
        if (m_StateMachine->m_NumTransitions > 0)
        {
            // A transition is still under way on this blender, so only the animation that follows
            // it is exchanged. Starting a new one here would cut the transition off.
            if (ac.GetBlenderContext(b).m_QueuedTransition[0] >= 0)
            {
                ac.SetChannelTransition(b, 0, a.AnimationID, a.Reversed != 0 ? AnimCtx::PLAY_REVERSE : 0);
                continue;
            }
            const int32_t from = ac.GetChannelAnimation(b, 0);
            const AnimTransitionDest* d = m_StateMachine->FindTransition(from, a.AnimationID);
            // A transition found for this pair of animations counts only if its blender bit is
            // set; other blenders fall through to the plain cross-fade below.
            if (d != nullptr && (d->EnabledBlenders & (1u << (b & 31))) != 0)
            {
                ac.PlayAnimationWithTransition(b, d->TransitionID, d->FadeIn,
                                               d->Reversed != 0 ? AnimCtx::PLAY_REVERSE : 0, a.AnimationID,
                                               d->FadeOut, a.Reversed != 0 ? AnimCtx::PLAY_REVERSE : 0, 0);
                continue;
            }
        }
        ac.StopChannel(b, fade, 0, true);
        ac.PlayAnimation(b, a.AnimationID, fade, flags, 1.0f, 0, 0.0f, 0.0f);
    }
}

// Asks the animator to fade out the event's animations. The slot stays taken and the event stays
// in the running list; OnEventAnimationEnd frees them once the animator reports the ends.
void ASM::Context::StopEventAnimations(RunningEvent& e, float fade)
{
    if (e.Condition == nullptr)
        return;
    for (int32_t i = 0; i < e.Condition->NumAnims; ++i)
    {
        const EventAnimation& a = e.Condition->Anims[i];
        m_AnimatorContext.StopAnimation(a.BlenderID, a.AnimationID, fade, 1);
    }
}

// Stops the events carrying one flag: the interruptible ones when a new event is fired, the
// breakable ones when a state is set. Events already marked as stopped are passed over, so they
// are not faded or counted down twice.
void ASM::Context::StopBreakableEvents(bool interruptibleOnly)
{
    const uint16_t need = interruptibleOnly ? ASM_EVENT_INTERRUPTIBLE : ASM_EVENT_BREAKABLE;
    for (int32_t i = 0; i < m_NumRunningEvents; ++i)
    {
        RunningEvent& e = *m_RunningEvents[i];
        if ((e.Flags & need) == 0 || e.Stopped != 0)
            continue;
        // Marked before its animations are stopped: EndEvent reads this flag to report the event
        // as stopped and to leave the breakable count alone, which is adjusted in this method.
        e.Stopped = 1;
        StopEventAnimations(e, kBreakFade);
        if (interruptibleOnly && m_NumBreakableEvents > 0)
            --m_NumBreakableEvents;
    }
    if (!interruptibleOnly)
        m_NumBreakableEvents = 0;
}

// Switches the state inside the current group and plays its animations on channel 0. With sync the
// new animations start at the phase of the one playing now. Without a group, or with an id outside
// the table, nothing changes.
void ASM::Context::SetState(int32_t stateID, bool sync)
{
    VESK_ASSERT(m_StateMachine);
    if (m_StateGroupPtr == nullptr || stateID < 0 || stateID >= m_StateMachine->m_NumStates)
        return;
    const State* s = m_StateGroupPtr->States[stateID];
    // Done before the comparison below, so asking for the state already held still ends breakable
    // events.
    if (m_NumBreakableEvents > 0)
        StopBreakableEvents(false);
    // Compares records, not ids: each group has its own slice of the state table, so the same id
    // in another group can lead to a different record and is then played.
    if (s == m_StatePtr)
        return;
    m_StateID = stateID;
    m_StatePtr = s;
    // The group does not define this state. The id is kept, so a later group change can still pick
    // it up, and the animations playing now go on.
    if (s == nullptr)
        return;
    const StateCondition* c = &s->DefCondition;
    if (m_ConditionID != 0)
    {
        const StateCondition* found =
            s->Conditions != nullptr && m_ConditionID > 0 ? s->Conditions[m_ConditionID - 1] : nullptr;
        if (found == nullptr)
        {
            LogWarning("WARNING: Failed to find animation state condition");
            DebugPrint();
            m_AnimatorContext.DumpState();
            // No assertion here: a machine file that lacks one state's version of a condition
            // must not end the game; the state plays its default animations instead.
        }
        else
            c = found;
    }
    // Read before any channel is stopped below, as it describes the outgoing animation. The
    // blender of the first entry supplies the one phase used for all entries that start with a
    // plain cross-fade.
    float phase = 0.0f;
    if (sync && c->NumAnims > 0)
        phase = m_AnimatorContext.GetChannelPhase(c->Anims[0].BlenderID, 0, false);
    if (m_StateMachine->m_NumTransitions == 0)
    {
        // A machine without any transition still plays its states: they start as plain
        // cross-fades with the phase carried over. Playing nothing here would leave a character
        // of such a machine frozen in its first pose whatever it does.
        for (int32_t i = 0; i < c->NumAnims; ++i)
        {
            const StateAnimation& a = c->Anims[i];
            if (m_AnimatorContext.IsAnimationPlaying(a.BlenderID, a.AnimationID))
                continue;
            // A pending m_NextFadeTime above 0 overrides the fade of every entry: with 0.5
            // pending, an entry configured with 0.3 fades over 0.5.
            const float fade = m_NextFadeTime > 0.0f ? m_NextFadeTime : a.CrossfadeTime;
            m_AnimatorContext.StopChannel(a.BlenderID, fade, 0, true);
            m_AnimatorContext.PlayAnimation(a.BlenderID, a.AnimationID, fade,
                                            a.Reversed != 0 ? AnimCtx::PLAY_REVERSE : 0, 1.0f, 0, 0.0f,
                                            phase);
        }
    }
    else
    {
        // Works on a copy because the record belongs to the machine, which all characters of that
        // file share; writing the fade into it would change theirs too.
        StateCondition timed = *c;
        if (m_NextFadeTime > 0.0f)
            for (int32_t i = 0; i < timed.NumAnims; ++i)
                timed.Anims[i].CrossfadeTime = m_NextFadeTime;
        for (int32_t i = 0; i < timed.NumAnims; ++i)
        {
            const StateAnimation& a = timed.Anims[i];
            const int32_t b = a.BlenderID;
            // As in PlayStateCondition, a blender that already plays the entry's animation keeps
            // it running: a group change onto a record that shares an animation does not restart it.
            if (m_AnimatorContext.IsAnimationPlaying(b, a.AnimationID))
                continue;
            const int32_t reverse = a.Reversed != 0 ? AnimCtx::PLAY_REVERSE : 0;
            if (m_AnimatorContext.GetBlenderContext(b).m_QueuedTransition[0] >= 0)
            {
                m_AnimatorContext.SetChannelTransition(b, 0, a.AnimationID, reverse);
                continue;
            }
            const AnimTransitionDest* d =
                m_StateMachine->FindTransition(m_AnimatorContext.GetChannelAnimation(b, 0), a.AnimationID);
            if (d != nullptr && (d->EnabledBlenders & (1u << (b & 31))) != 0)
            {
                m_AnimatorContext.PlayAnimationWithTransition(b, d->TransitionID, d->FadeIn,
                                                              d->Reversed != 0 ? AnimCtx::PLAY_REVERSE : 0,
                                                              a.AnimationID, d->FadeOut, reverse, 0);
                continue;
            }
            m_AnimatorContext.StopChannel(b, a.CrossfadeTime, 0, true);
            m_AnimatorContext.PlayAnimation(b, a.AnimationID, a.CrossfadeTime, reverse, 1.0f, 0, 0.0f, phase);
        }
    }
    // The override serves one state change. The early returns above do not reach this line, so a
    // call that plays nothing leaves it pending for the next one.
    m_NextFadeTime = 0.0f;
}

// Changes the group and plays the matching state of the new one. A stateID of -1 keeps the current
// state id: in state 5, moving from group 2 to group 3 plays group 3's version of state 5.
void ASM::Context::SetStateGroup(int32_t groupID, int32_t stateID)
{
    VESK_ASSERT(m_StateMachine);
    if (groupID < 0 || groupID >= m_StateMachine->m_NumStateGroups)
        return;
    // With the group unchanged the stateID is ignored as well; use SetState for a change inside a
    // group.
    if (groupID == m_StateGroupID)
        return;
    m_StateGroupID = groupID;
    m_StateGroupPtr = &m_StateMachine->m_StateGroups[groupID];
    // With no state yet and none given, only the group is remembered, and the first SetState
    // starts the animations.
    if (m_StateID != -1)
        SetState(stateID != -1 ? stateID : m_StateID, false);
    else if (stateID != -1)
        SetState(stateID, false);
}

// Puts the context into a group and state without playing anything, back at the default condition
// and with no events. A negative group leaves it with neither group nor state. With stop the
// blenders are cleared too.
void ASM::Context::ResetState(int32_t groupID, int32_t stateID, bool stop)
{
    VESK_ASSERT(m_StateMachine);
    if (groupID >= m_StateMachine->m_NumStateGroups || stateID >= m_StateMachine->m_NumStates)
        return;
    m_ConditionID = 0;
    m_StateGroupID = groupID;
    m_StateID = stateID;
    m_NumRunningEvents = 0;
    m_NumBreakableEvents = 0;
    m_EventLock = nullptr;
    if (groupID >= 0)
    {
        m_StateGroupPtr = &m_StateMachine->m_StateGroups[groupID];
        m_StatePtr = stateID >= 0 ? m_StateGroupPtr->States[stateID] : nullptr;
    }
    else
    {
        m_StateID = -1;
        m_StateGroupPtr = nullptr;
        m_StatePtr = nullptr;
    }
    if (stop)
        m_AnimatorContext.ClearAllBlenders();
    // Every slot is emptied, so an animation end reported later for an old event finds no
    // condition in its slot and is ignored.
    for (RunningEvent& e : m_EventSlots)
        e = RunningEvent{};
}

// Starts an event if a variant of it fits the current situation. It first applies the variant's
// changes of condition, group and state, then plays its animations. The mask names blenders the
// event must leave alone. False means the event was refused; true does not promise that an
// animation started.
bool ASM::Context::FireEvent(int32_t eventID, uint16_t flags, uint32_t userParam, uint32_t mask)
{
    VESK_ASSERT(m_StateMachine);
    // Templates mark an event the machine lacks with 255: such an id is refused, not fatal.
    if (m_StateMachine == nullptr || eventID < 0 || eventID >= m_StateMachine->m_NumEvents)
        return false;
    if (m_EventLock != nullptr && (flags & ASM_EVENT_IGNORE_LOCK) == 0)
        return false;
    // Stopped events still fading out count here too, since they hold their slots until their
    // animations end.
    if (m_StateGroupID == -1 || m_StateID == -1 || m_NumRunningEvents >= MAX_RUNNING_EVENTS ||
        m_StatePtr == nullptr)
        return false;
    if (m_NumBreakableEvents > 0)
        StopBreakableEvents(true);
    const EventCondition* ec = MatchCondition(eventID);
    if (ec == nullptr)
        return false;

    // The changes come before the animations are chosen, so that what follows the event belongs to
    // the new situation. Here 0 is a real value, the return to the default condition; -1 means no
    // change.
    if (ec->ConditionChangeID >= 0)
        m_ConditionID = ec->ConditionChangeID;
    if (ec->StateGroupChangeID != 0xFFFF)
    {
        m_StateGroupID = ec->StateGroupChangeID;
        m_StateGroupPtr = &m_StateMachine->m_StateGroups[m_StateGroupID];
    }
    // A state the group does not define is not entered; the current state id stays.
    if (ec->StateChangeID != 0xFFFF && m_StateGroupPtr->States[ec->StateChangeID] != nullptr)
    {
        m_StateID = ec->StateChangeID;
        m_StatePtr = m_StateGroupPtr->States[m_StateID];
    }
    // A group change may leave a state the new group does not define: nothing of it plays then.
    const State* groupState = m_StateID >= 0 ? m_StateGroupPtr->States[m_StateID] : nullptr;
    if (groupState != m_StatePtr)
        m_StatePtr = groupState;
    const StateCondition* c = CurrentStateCondition();
    // An empty record stands in when there is no state to play, so the code below can read its
    // animation count without a null check.
    static const StateCondition kNothing;
    if (c == nullptr)
        c = &kNothing;

    // A pure change of condition has no animation whose end could be awaited. It takes no slot and
    // no lock, plays the state's version for the new condition, and reports its end to the owner
    // at once.
    if (ec->NumAnims == 0 && ec->ConditionChangeID >= 0)
    {
        PlayStateCondition(*c, 0, false);
        if (userParam != 0 && m_EventCallback != nullptr)
            m_EventCallback(this, eventID, userParam, false, m_EventCallbackData);
        return true;
    }

    int32_t slot = 0;
    // A slot's index is independent of the list position: slots stay in place because animations
    // refer to them by index, while list entries move when an event ends.
    while (slot < MAX_RUNNING_EVENTS && m_EventSlots[slot].Condition != nullptr)
        ++slot;
    if (slot == MAX_RUNNING_EVENTS)
        return false;
    RunningEvent& e = m_EventSlots[slot];
    e.Condition = ec;
    e.EventID = uint16_t(eventID);
    e.NumAnimations = 0;
    // The event's own index in m_RunningEvents, kept so that EndEvent can remove it without a
    // search.
    e.Position = uint8_t(m_NumRunningEvents);
    e.UserParam = userParam;
    e.Flags = flags;
    e.Stopped = 0;
    m_RunningEvents[m_NumRunningEvents++] = &e;
    // A locking event fired past a held lock takes the lock over; the older event runs on.
    if ((flags & ASM_EVENT_LOCK) != 0)
        m_EventLock = &e;
    if ((flags & ASM_EVENT_BREAKABLE) != 0)
        ++m_NumBreakableEvents;

    AnimCtx& ac = m_AnimatorContext;
    // Set just for the animations started below, so that each carries this slot number and its end
    // finds the event again. It is cleared after the loop, or later state animations would be tied
    // to this event.
    ac.SetNotifyCallback(1, &OnEventAnimationEnd, this, slot);
    const bool changes =
        ec->ConditionChangeID >= 0 || ec->StateGroupChangeID != 0xFFFF || ec->StateChangeID != 0xFFFF;
    uint32_t covered = 0;
    for (int32_t i = 0; i < ec->NumAnims; ++i)
    {
        const EventAnimation& a = ec->Anims[i];
        if (ac.IsAnimationLooped(a.AnimationID))
        {
            // A looping animation would never end its event.
            LogWarning("WARNING: Event <%s> plays a looping animation; left out",
                       m_StateMachine->m_Events[eventID].Name);
            continue;
        }
        const uint32_t bit = 1u << (a.BlenderID & 31);
        const int32_t reverse = a.Reversed != 0 ? AnimCtx::PLAY_REVERSE : 0;
        // Without a change of situation the event is an overlay on channel 1, and the state's
        // animation goes on beneath it on channel 0.
        if (!changes)
        {
            if ((mask & bit) != 0)
                continue;
            if (ac.PlayAnimation(a.BlenderID, a.AnimationID, a.FadeIn, reverse, 1.0f, 1, a.FadeOut, 0.0f))
                ++e.NumAnimations;
            continue;
        }
        // When event and state have different numbers of animations, some blenders may need the
        // state's animation directly. The non-zero mask turns on the bookkeeping in covered while
        // excluding only blenders 28 to 31. Example: the event animates blender 0, the state
        // blenders 0 and 1; covered becomes 1, and PlayStateCondition then starts just blender 1.
        if (mask == 0 && ec->NumAnims != c->NumAnims)
            mask = 0xF0000000u;
        if (mask != 0 && (mask & bit) != 0)
            continue;
        if (mask != 0)
            covered |= bit;
        // The new state's animation on the same blender is queued behind the event's, so the event
        // acts as the transition into it. A blender the state does not use gets a plain overlay
        // instead.
        const StateAnimation* follow = nullptr;
        for (int32_t k = 0; k < c->NumAnims && follow == nullptr; ++k)
            if (c->Anims[k].BlenderID == a.BlenderID)
                follow = &c->Anims[k];
        bool started;
        if (follow != nullptr)
            started = ac.PlayAnimationWithTransition(a.BlenderID, a.AnimationID, a.FadeIn, reverse,
                                                     follow->AnimationID, a.FadeOut,
                                                     follow->Reversed != 0 ? AnimCtx::PLAY_REVERSE : 0, 0);
        else
            started =
                ac.PlayAnimation(a.BlenderID, a.AnimationID, a.FadeIn, reverse, 1.0f, 1, a.FadeOut, 0.0f);
        // Only animations that really started are counted, because the event ends after that many
        // ends have been reported.
        if (started)
            ++e.NumAnimations;
    }
    ac.SetNotifyCallback(1, nullptr, nullptr, 0);
    if (changes && covered != 0)
        PlayStateCondition(*c, covered, false);
    // An event that started nothing would hold its slot (and a lock) until a reset: it ends now.
    if (e.NumAnimations == 0 && e.Condition != nullptr)
        EndEvent(e);
    return true;
}

// Tells whether a variant of the event fits the current situation. It looks at neither the event
// lock nor the number of running events, so FireEvent can still refuse afterwards.
bool ASM::Context::CanFireEvent(int32_t eventID) const
{
    VESK_ASSERT(m_StateMachine);
    // Templates mark an event the machine lacks with 255: such an id is refused, not fatal.
    if (m_StateMachine == nullptr || eventID < 0 || eventID >= m_StateMachine->m_NumEvents)
        return false;
    if (m_StateGroupID == -1 || m_StateID == -1 || m_StatePtr == nullptr)
        return false;
    return MatchCondition(eventID) != nullptr;
}

// Looks up which animation the event would play on a blender if fired now. The answer depends on
// the current group, state and condition, and is null when no variant fits or it leaves that
// blender out.
const VmfAnimator::Animation* ASM::Context::GetEventAnimation(int32_t eventID, int32_t blenderID) const
{
    if (m_StateMachine == nullptr || eventID < 0 || eventID >= m_StateMachine->m_NumEvents)
        return nullptr;
    const EventCondition* c = MatchCondition(eventID);
    if (c == nullptr)
        return nullptr;
    for (int32_t i = 0; i < c->NumAnims; ++i)
        if (c->Anims[i].BlenderID == blenderID)
            return m_AnimatorContext.GetAnimationInfo(c->Anims[i].AnimationID);
    return nullptr;
}

// Frees the slot, takes the event off the running list, gives up its lock and tells the owner. The
// fields are copied first because the callback may fire a new event into this same slot.
void ASM::Context::EndEvent(RunningEvent& e)
{
    const bool stopped = e.Stopped != 0;
    const uint32_t userParam = e.UserParam;
    const int32_t eventID = e.EventID;
    const uint16_t flags = e.Flags;
    e.Condition = nullptr;
    if (!stopped && (flags & ASM_EVENT_BREAKABLE) != 0)
    {
        // A restored record may count fewer breakable events than it holds: never below 0.
        if (m_NumBreakableEvents > 0)
            --m_NumBreakableEvents;
    }
    const int32_t pos = e.Position;
    // The last entry fills the gap, so the list stays dense but not in order: ending A in A, B, C
    // leaves C, B. The test skips an event the list no longer holds, as after ResetState.
    if (pos < m_NumRunningEvents && m_RunningEvents[pos] == &e)
    {
        RunningEvent* last = m_RunningEvents[m_NumRunningEvents - 1];
        m_RunningEvents[pos] = last;
        last->Position = uint8_t(pos);
        m_RunningEvents[--m_NumRunningEvents] = nullptr;
    }
    if (m_EventLock == &e)
        m_EventLock = nullptr;
    // Called last, when slot, list and lock are settled, so the owner can fire the next event from
    // inside it. A user parameter of 0 means nobody waits for the end.
    if (userParam != 0 && m_EventCallback != nullptr)
        m_EventCallback(this, eventID, userParam, stopped, m_EventCallbackData);
}

void ASM::Context::OnEventAnimationEnd(AnimCtx* animator, int32_t animation, void* user, int32_t slot)
{
    (void)animator;
    (void)animation;
    auto* self = static_cast<Context*>(user);
    // A restored animation can carry a slot of a saved event that was not kept: nothing ends.
    if (self == nullptr || slot < 0 || slot >= MAX_RUNNING_EVENTS)
        return;
    RunningEvent& e = self->m_EventSlots[slot];
    if (e.Condition == nullptr)
        return;
    // An event on several blenders ends with its last animation: with two, the first report lowers
    // the count from 2 to 1 and the second ends the event.
    if (e.NumAnimations > 1)
    {
        --e.NumAnimations;
        return;
    }
    e.NumAnimations = 0;
    self->EndEvent(e);
}

// Stops events by user parameter. The value 0xFFFFFFFF addresses all breakable events and ignores
// force; any other value selects the events fired with it, and force then includes those that are
// not breakable.
void ASM::Context::StopEvents(float fade, uint32_t userParam, bool force)
{
    if (userParam == 0xFFFFFFFFu)
    {
        for (int32_t i = 0; i < m_NumRunningEvents; ++i)
        {
            RunningEvent& e = *m_RunningEvents[i];
            if ((e.Flags & ASM_EVENT_BREAKABLE) == 0)
                continue;
            e.Stopped = 1;
            StopEventAnimations(e, fade);
        }
        m_NumBreakableEvents = 0;
        return;
    }
    for (int32_t i = 0; i < m_NumRunningEvents; ++i)
    {
        RunningEvent& e = *m_RunningEvents[i];
        const bool breakable = (e.Flags & ASM_EVENT_BREAKABLE) != 0;
        if (e.UserParam != userParam || (!breakable && !force) || e.Stopped != 0)
            continue;
        e.Stopped = 1;
        StopEventAnimations(e, fade);
        if (breakable && m_NumBreakableEvents > 0)
            --m_NumBreakableEvents;
    }
}

// Fades out the first event with this parameter without marking it as stopped, so its end reaches
// the owner as a normal one and EndEvent adjusts the breakable count.
void ASM::Context::FadeOutEvent(uint32_t userParam, float fade)
{
    for (int32_t i = 0; i < m_NumRunningEvents; ++i)
        if (m_RunningEvents[i]->UserParam == userParam)
        {
            StopEventAnimations(*m_RunningEvents[i], fade);
            return;
        }
}

// Gives up the lock while its event runs on. With notify the owner is told now, even for a user
// parameter of 0, and may hear of the same event again when it ends.
void ASM::Context::ReleaseEventLock(bool notify)
{
    RunningEvent* lock = m_EventLock;
    if (lock == nullptr)
        return;
    // Cleared before the callback, so that the owner can fire an event from it without meeting the
    // old lock.
    m_EventLock = nullptr;
    if (notify && m_EventCallback != nullptr)
        m_EventCallback(this, lock->EventID, lock->UserParam, false, m_EventCallbackData);
}

void ASM::Context::DebugPrint() const
{
    const ASM* sm = m_StateMachine;
    const char* group =
        sm != nullptr && m_StateGroupID >= 0 ? sm->m_StateGroups[m_StateGroupID].Name : "Unknown";
    const char* state = sm != nullptr && m_StateID >= 0 ? sm->m_StateNames[m_StateID].Get() : "Unknown";
    const char* cond = sm != nullptr && m_ConditionID >= 1 && m_ConditionID <= sm->m_ConditionNames.Size()
                           ? sm->m_ConditionNames[m_ConditionID - 1].Get()
                           : "default";
    const char* lock =
        sm != nullptr && m_EventLock != nullptr ? sm->m_Events[m_EventLock->EventID].Name : "none";
    LogPrintf("StateGroup(%s,0x%X), State(%s,0x%X), Condition(%s), EventLock(%s)", group,
              unsigned(reinterpret_cast<uintptr_t>(m_StateGroupPtr) & 0xFFFFFFFFu), state,
              unsigned(reinterpret_cast<uintptr_t>(m_StatePtr) & 0xFFFFFFFFu), cond, lock);
}

namespace
{

// The most notify entries a caller may pass; the tables below have one more place for the
// context's own.
constexpr int32_t kMaxCallerNotifys = 6;

// Reads a name into a 64-byte buffer; ReadCString reports success as 0.
bool ReadName64(ILoad& load, char (&out)[64])
{
    return load.ReadCString(out, sizeof(out)) == 0;
}

} // namespace

// Writes groups, states, conditions and events by name, not by id, so a record still fits after
// the machine file was reordered. LoadState reads the fields in exactly this order; a change here
// needs the same change there and a new kSaveVersion.
bool ASM::Context::SaveState(ISave& save, const AnimCtx::NotifyEntry* notifys, int32_t count)
{
    // A context whose machine did not load saves a record of no group, state or event.
    const ASM* sm = m_StateMachine;
    const char* group = sm != nullptr && m_StateGroupID >= 0 ? sm->m_StateGroups[m_StateGroupID].Name : "";
    const char* state = sm != nullptr && m_StateID >= 0 ? sm->m_StateNames[m_StateID].Get() : "";
    const char* cond = sm != nullptr && m_ConditionID >= 1 && m_ConditionID <= sm->m_ConditionNames.Size()
                           ? sm->m_ConditionNames[m_ConditionID - 1].Get()
                           : "default";
    const int32_t running = sm != nullptr ? m_NumRunningEvents : 0;
    bool ok = save.WriteDword(kSaveMagic) && save.WriteDword(kSaveVersion) && save.WriteString(group) &&
              save.WriteString(state) && save.WriteString(cond) && save.WriteFloat(m_NextFadeTime) &&
              save.WriteDword(uint32_t(running)) &&
              save.WriteDword(uint32_t(sm != nullptr ? m_NumBreakableEvents : 0));
    int32_t lock = -1;
    for (int32_t i = 0; ok && i < running; ++i)
    {
        const RunningEvent& e = *m_RunningEvents[i];
        const Event& ev = sm->m_Events[e.EventID];
        uint16_t condIndex = 0xFFFF;
        // A running event restored without a valid condition points outside its event's array and
        // is written as 0xFFFF, which LoadState again treats as no condition.
        if (e.Condition >= ev.Conditions && e.Condition < ev.Conditions + ev.NumConditions)
            condIndex = uint16_t(e.Condition - ev.Conditions);
        if (&e == m_EventLock)
            lock = i;
        // The last field is the slot index. Saved animations refer to their event by it, and
        // LoadState needs it to translate them to the new slots.
        ok = save.WriteString(ev.Name) && save.WriteWord(condIndex) && save.WriteChar(e.NumAnimations) &&
             save.WriteChar(e.Position) && save.WriteDword(e.UserParam) && save.WriteWord(e.Flags) &&
             save.WriteWord(e.Stopped) && save.WriteDword(uint32_t(&e - m_EventSlots));
    }
    ok = ok && save.WriteInt(lock);
    if (!ok)
        return false;
    if (count >= kMaxCallerNotifys + 1)
    {
        VESK_ASSERT_TEXT(false, "nbNotifys<7");
        return m_AnimatorContext.Save(save, notifys, count);
    }
    AnimCtx::NotifyEntry table[kMaxCallerNotifys + 1];
    for (int32_t i = 0; i < count; ++i)
    {
        VESK_ASSERT_TEXT(notifys[i].m_Id != kSaveMagic, "fns[i].Ident != 'ASMC'");
        table[i] = notifys[i];
    }
    // The context's own callback goes in under the 'ASMC' id, which is why callers may not use
    // that id. LoadState adds an entry with the same id.
    table[count] = AnimCtx::NotifyEntry{&OnEventAnimationEnd, this, kSaveMagic, nullptr};
    return m_AnimatorContext.Save(save, table, count + 1);
}

// Restores what SaveState wrote, looking names up in the machine as it is now. Events it no longer
// has are dropped and the rest packed together. False can come after some fields have already been
// replaced, so the context should then be reset before use.
bool ASM::Context::LoadState(ILoad& load, const AnimCtx::NotifyEntry* notifys, int32_t count)
{
    // Without a machine (its file did not load) the record is read through and nothing of it
    // is kept: no group, state or event.
    const ASM* sm = m_StateMachine;
    uint32_t magic = 0, version = 0;
    if (!load.ReadDword(magic) || !load.ReadDword(version) || magic != kSaveMagic || version != kSaveVersion)
        return false;
    char group[64], state[64], cond[64];
    if (!ReadName64(load, group) || !ReadName64(load, state) || !ReadName64(load, cond))
        return false;
    m_StateGroupID = sm != nullptr ? sm->FindStateGroup(group) : -1;
    m_StateID = sm != nullptr ? sm->FindState(state) : -1;
    m_ConditionID = sm != nullptr ? sm->FindCondition(cond) : 0;
    if (m_ConditionID < 0)
    {
        // A condition the machine no longer has: the default one.
        LogWarning("WARNING: Unknown animation condition <%s> during loadstate; default used", cond);
        m_ConditionID = 0;
    }
    m_StateGroupPtr = m_StateGroupID >= 0 ? &sm->m_StateGroups[m_StateGroupID] : nullptr;
    m_StatePtr = m_StateID >= 0 && m_StateGroupPtr != nullptr ? m_StateGroupPtr->States[m_StateID] : nullptr;
    uint32_t running = 0, breakable = 0;
    float fade = 0.0f;
    if (!load.ReadFloat(fade) || !load.ReadDword(running) || !load.ReadDword(breakable))
        return false;
    // The running count is checked before it drives the loop, as the slots and the tables below
    // hold four events. The negated comparison also refuses a fade that is not a number.
    if (running > uint32_t(MAX_RUNNING_EVENTS) || breakable > uint32_t(MAX_RUNNING_EVENTS) ||
        !(fade >= 0.0f) || fade > 1000.0f)
    {
        LogWarning("WARNING: Invalid animation state record during loadstate..");
        return false;
    }
    m_NextFadeTime = fade;
    for (RunningEvent& e : m_EventSlots)
        e = RunningEvent{};
    m_NumRunningEvents = 0;
    m_EventLock = nullptr;
    // Pairs of saved slot and new slot, closed by a pair of -1: four events and the end mark need
    // 10 entries. If saved slot 2 held an unknown event and slot 0 a known one, it reads 2, -1, 0,
    // 0, -1, -1.
    int32_t remap[2 * MAX_RUNNING_EVENTS + 2];
    int32_t numRemap = 0;
    int32_t keptOf[MAX_RUNNING_EVENTS] = {-1, -1, -1, -1}; // saved list position -> kept position
    for (uint32_t i = 0; i < running; ++i)
    {
        char name[64];
        uint16_t condIndex = 0, flags = 0, stopped = 0;
        uint8_t anims = 0, position = 0;
        uint32_t userParam = 0, savedId = 0;
        if (!ReadName64(load, name) || !load.ReadShort(reinterpret_cast<int16_t&>(condIndex)) ||
            !load.ReadChar(anims) || !load.ReadChar(position) || !load.ReadDword(userParam) ||
            !load.ReadShort(reinterpret_cast<int16_t&>(flags)) ||
            !load.ReadShort(reinterpret_cast<int16_t&>(stopped)) || !load.ReadDword(savedId))
            return false;
        const int32_t eventID = sm != nullptr ? sm->FindEvent(name) : -1;
        if (eventID < 0)
        {
            LogWarning("WARNING: Failed to find event <%s> during loadstate..", name);
            remap[numRemap++] = int32_t(savedId);
            remap[numRemap++] = -1;
            continue;
        }
        const Event& ev = sm->m_Events[eventID];
        const EventCondition* c = nullptr;
        if (condIndex < ev.NumConditions)
            c = &ev.Conditions[condIndex];
        else
            LogWarning("WARNING: Invalid event condition during loadstate..");
        // Kept events fill the slots from 0, so slot and list position agree here; the saved
        // position is read past and set anew.
        const int32_t slot = m_NumRunningEvents;
        RunningEvent& e = m_EventSlots[slot];
        // A kept event needs a condition: it marks the slot as taken.
        static const EventCondition kNoCondition;
        e.Condition = c != nullptr ? c : &kNoCondition;
        e.EventID = uint16_t(eventID);
        e.NumAnimations = anims;
        e.Position = uint8_t(slot);
        e.UserParam = userParam;
        e.Flags = flags;
        e.Stopped = stopped != 0 ? 1 : 0;
        m_RunningEvents[m_NumRunningEvents++] = &e;
        keptOf[i] = slot;
        remap[numRemap++] = int32_t(savedId);
        remap[numRemap++] = slot;
    }
    remap[numRemap++] = -1;
    remap[numRemap++] = -1;
    // Dropped events may have been breakable, so the saved count is limited to the kept events
    // that are breakable and not stopped. With 3 saved and 2 such events kept, the count becomes
    // 2.
    int32_t breakableKept = 0;
    for (int32_t i = 0; i < m_NumRunningEvents; ++i)
        if ((m_RunningEvents[i]->Flags & ASM_EVENT_BREAKABLE) != 0 && m_RunningEvents[i]->Stopped == 0)
            ++breakableKept;
    m_NumBreakableEvents = int32_t(breakable) < breakableKept ? int32_t(breakable) : breakableKept;
    int32_t lock = -1;
    if (!load.ReadInt(lock))
        return false;
    // The lock was saved as a list position and goes through keptOf: with entry 0 dropped, a lock
    // on entry 1 lands on kept event 0. If the locking event itself was dropped, no lock is held.
    if (lock >= 0 && lock < int32_t(running) && keptOf[lock] >= 0)
        m_EventLock = m_RunningEvents[keptOf[lock]];
    if (count >= kMaxCallerNotifys + 1 || count < 0)
    {
        VESK_ASSERT_TEXT(false, "nbNotifys<7");
        return m_AnimatorContext.Load(load, notifys, count);
    }
    AnimCtx::NotifyEntry table[kMaxCallerNotifys + 1];
    for (int32_t i = 0; i < count; ++i)
        table[i] = notifys[i];
    // Handing over remap lets the slot numbers stored with the saved animations be matched to the
    // new slots. It is a local array, so it is valid only during this Load call.
    table[count] = AnimCtx::NotifyEntry{&OnEventAnimationEnd, this, kSaveMagic, remap};
    return m_AnimatorContext.Load(load, table, count + 1);
}

} // namespace Vesk
