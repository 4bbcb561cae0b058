// The NPC's actor events: tasks, scripts and the NPC's own parts queue events (weapon handling,
// custom animations, items, position blends) and the per-frame update offers the newest one to the
// dispatcher until it is done. A new event removes the older ones it makes pointless; a handler
// that must wait often queues another event first (put the weapon down, drop the item), which then
// runs ahead of it.
//
// Events are queued on the AI thread (tasks, the NPC's parts) or by scripts while the AI thread is
// idle, and processed in the per-frame update on the main thread while the AI thread waits: the
// two never overlap.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>

#include "AI/npc/AI_BaseNPC_Anim.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseItem.h"

namespace Vesk::kavrel::ai
{

using AC = BaseNPC::AnimationState::AC;
using Steps = BaseNPC::AnimSteps;
using Event = BaseNPC::BaseActorEvent;

namespace
{
// Keeps the NPC's pending events in a list and works it off from the newest end. The public calls
// check their argument, fill in an event and pass it to Steps::QueueEvent, which erases what the
// new event supersedes and gives it a serial. ProcessNewestActorEvent offers the last entry to
// CanStartEvent and then to ProcessEvent, where true finishes the event and false leaves it for a
// later call. Handlers queue helper events through the same public calls, so the tables in
// Supersedes also decide whether a waiting event survives its own helper.
std::atomic<uint32_t> g_NextEventSerial{1};

// The events each new event removes from the queue besides those of its own id; null for an id
// that is no actor event.
const int32_t* Supersedes(int32_t id, int32_t& count)
{
    using B = BaseNPC;
    static const int32_t kRaise[] = {B::EVENT_HIDE_WEAPON, B::EVENT_WEAPON_CLOSEOBJECT, B::EVENT_PICKUP_ITEM};
    static const int32_t kReady[] = {
        B::EVENT_HIDE_WEAPON,      B::EVENT_CANCEL_READY_TO_FIRE,   B::EVENT_WEAPON_CLOSEOBJECT,
        B::EVENT_CUSTOM_ANIMATION, B::EVENT_CUSTOM_ANIMATION_EVENT, B::EVENT_PICKUP_ITEM,
        B::EVENT_DROP_ITEM};
    static const int32_t kReload[] = {B::EVENT_READY_TO_FIRE,
                                      B::EVENT_HIDE_WEAPON,
                                      B::EVENT_WEAPON_CLOSEOBJECT,
                                      B::EVENT_CUSTOM_ANIMATION,
                                      B::EVENT_CUSTOM_ANIMATION_EVENT,
                                      B::EVENT_PICKUP_ITEM,
                                      B::EVENT_DROP_ITEM};
    // EVENT_CUSTOM_ANIMATION has to stay out of this table: its handler queues a hide and waits
    // behind it, and would delete its own event if it were listed.
    static const int32_t kHide[] = {B::EVENT_RAISE_WEAPON, B::EVENT_READY_TO_FIRE,
                                    B::EVENT_CANCEL_READY_TO_FIRE, B::EVENT_WEAPON_CLOSEOBJECT,
                                    B::EVENT_DROP_ITEM};
    // EVENT_ANIMATION_COMMAND has to stay out of this table, because its handler queues this event
    // while the weapon is ready and then waits for it.
    static const int32_t kCancel[] = {B::EVENT_READY_TO_FIRE,
                                      B::EVENT_HIDE_WEAPON,
                                      B::EVENT_WEAPON_CLOSEOBJECT,
                                      B::EVENT_CUSTOM_ANIMATION,
                                      B::EVENT_CUSTOM_ANIMATION_EVENT,
                                      B::EVENT_PICKUP_ITEM,
                                      B::EVENT_DROP_ITEM};
    static const int32_t kClose[] = {B::EVENT_READY_TO_FIRE,
                                     B::EVENT_HIDE_WEAPON,
                                     B::EVENT_CANCEL_READY_TO_FIRE,
                                     B::EVENT_CUSTOM_ANIMATION,
                                     B::EVENT_CUSTOM_ANIMATION_EVENT,
                                     B::EVENT_PICKUP_ITEM,
                                     B::EVENT_DROP_ITEM};
    static const int32_t kAnimation[] = {B::EVENT_READY_TO_FIRE, B::EVENT_WEAPON_CLOSEOBJECT,
                                         B::EVENT_STOP_CUSTOM_ANIMATION, B::EVENT_PICKUP_ITEM};
    // Weapon events and EVENT_PICKUP_ITEM must not be listed: their handlers queue a stop and
    // expect to be offered again after it.
    static const int32_t kStop[] = {B::EVENT_CUSTOM_ANIMATION, B::EVENT_ANIMATION_COMMAND,
                                    B::EVENT_CUSTOM_ANIMATION_EVENT, B::EVENT_PLAY_IDLE_ANIMATION};
    static const int32_t kNamed[] = {B::EVENT_STOP_CUSTOM_ANIMATION, B::EVENT_PICKUP_ITEM};
    static const int32_t kDrop[] = {B::EVENT_PICKUP_ITEM};
    // The entry is never read, as the count is 0. The table exists because a null pointer would
    // mean an unknown id.
    static const int32_t kNothing[] = {0};
    // The counts below are written by hand and have to match the table lengths; one that is too
    // large would make QueueEvent read past the array.
    auto set = [&count](const int32_t* table, int32_t n)
    {
        count = n;
        return table;
    };
    switch (id)
    {
    case B::EVENT_RAISE_WEAPON:
        return set(kRaise, 3);
    case B::EVENT_READY_TO_FIRE:
        return set(kReady, 7);
    case B::EVENT_RELOAD_WEAPON:
        return set(kReload, 7);
    case B::EVENT_HIDE_WEAPON:
        return set(kHide, 5);
    case B::EVENT_CANCEL_READY_TO_FIRE:
        return set(kCancel, 7);
    case B::EVENT_WEAPON_CLOSEOBJECT:
        return set(kClose, 7);
    case B::EVENT_CUSTOM_ANIMATION:
    case B::EVENT_ANIMATION_COMMAND:
    case B::EVENT_PLAY_IDLE_ANIMATION:
        return set(kAnimation, 4);
    case B::EVENT_STOP_CUSTOM_ANIMATION:
        return set(kStop, 4);
    case B::EVENT_CUSTOM_ANIMATION_EVENT:
        return set(kNamed, 2);
    case B::EVENT_PICKUP_ITEM:
    case B::EVENT_BLEND_POSITION:
        return set(kNothing, 0);
    case B::EVENT_DROP_ITEM:
        return set(kDrop, 1);
    default:
        count = 0;
        return nullptr;
    }
}

bool IsWeaponEvent(int32_t id)
{
    // This relies on the weapon ids forming one unbroken range from raise to close-object. An id
    // outside it takes the switch in ProcessEvent instead of the weapon path.
    return id >= BaseNPC::EVENT_RAISE_WEAPON && id <= BaseNPC::EVENT_WEAPON_CLOSEOBJECT;
}

bool Turning(const BaseCombatActor* actor)
{
    return actor != nullptr && (actor->m_EventBusy & BaseActor::EVENTBUSY_TURN) != 0;
}

// The character's weapon is up or firing.
bool WeaponReady(const BaseNPC::Fire& fire)
{
    return (fire.m_WeaponFlags & (BaseNPC::Fire::WF_READY | BaseNPC::Fire::WF_FIRING)) != 0;
}

bool Waiting(const utility::LimitedTimer& timer)
{
    // Reaching the limit exactly still counts as waiting: with a limit of 0.05 the wait ends at
    // the first reading above 0.05. A timer that is not active never waits.
    return timer.IsActive() && !(timer.GetTime() > timer.GetLimit());
}

// Whether the animation at the front of the queue needs a weapon.
bool PlayingNeedsWeapon(const BaseNPC& npc)
{
    return (npc.GetAnimationStateBits() & 0x20) != 0;
}
} // namespace

// ---- the queue ---------------------------------------------------------------------------------

bool Steps::QueueEvent(BaseNPC& npc, BaseActorEvent& event)
{
    int32_t count = 0;
    // Both refusals come before the first erase, so a refused event leaves the queue untouched.
    const int32_t* removes = Supersedes(event.Id, count);
    if (removes == nullptr)
    {
        LogWarning("WARNING: An NPC refuses the unknown actor event 0x%x", uint32_t(event.Id));
        return false;
    }
    auto& queue = npc.m_ActorEvents;
    // A weapon event right behind one of its own kind adds nothing.
    if (queue.Size() > 0 && queue.Back().Id == event.Id && (event.Id & 0x100) != 0)
        return false;
    // Goes from back to front so that an erase does not move entries still to be visited. Older
    // events of the same id go too, whatever the table says, so a second stop replaces the first
    // along with its delay.
    for (uint32_t i = queue.Size(); i-- > 0;)
    {
        const int32_t id = queue[i].Id;
        bool remove = id == event.Id;
        for (int32_t k = 0; k < count && !remove; ++k)
            remove = removes[k] == id;
        if (remove)
            queue.Erase(i);
    }
    // The serial identifies the event once it has been copied, when its place in the queue may
    // have changed. Only uniqueness matters, so relaxed ordering is enough.
    event.Serial = g_NextEventSerial.fetch_add(1, std::memory_order_relaxed);
    queue.PushBack(event);
    return true;
}

bool BaseNPC::SendEvent(int32_t id)
{
    if (id == EVENT_CUSTOM_ANIMATION || id == EVENT_PICKUP_ITEM || id == EVENT_DROP_ITEM)
    {
        // These carry a payload; their own operations queue them.
        LogWarning("WARNING: An NPC's actor event 0x%x needs its payload and is refused", uint32_t(id));
        return false;
    }
    BaseActorEvent event;
    event.Id = id;
    return Steps::QueueEvent(*this, event);
}

bool BaseNPC::DoAnimationCommand(const char* command)
{
    if (command == nullptr)
    {
        LogWarning("WARNING: An NPC is given no animation command");
        return false;
    }
    if (command[0] == '\0')
        return false;
    BaseActorEvent event;
    event.Id = EVENT_ANIMATION_COMMAND;
    event.Text = command; // kept whole: a text longer than the inline room moves to the string heap
    return Steps::QueueEvent(*this, event);
}

bool BaseNPC::StopCustomAnimation(float delay)
{
    BaseActorEvent event;
    event.Id = EVENT_STOP_CUSTOM_ANIMATION;
    // A negative, infinite or NaN delay becomes 0, so the stop cannot wait for ever.
    event.Param.floats[0] = std::isfinite(delay) && delay > 0.0f ? delay : 0.0f;
    // The clock starts when the event is queued, so time spent behind newer events counts towards
    // the delay.
    event.QueueTimer.Start();
    return Steps::QueueEvent(*this, event);
}

bool BaseNPC::SendAnimationEvent(const char* name)
{
    if (name == nullptr)
    {
        LogWarning("WARNING: An NPC is given an animation event without a name");
        return false;
    }
    BaseActorEvent event;
    event.Id = EVENT_CUSTOM_ANIMATION_EVENT;
    // Only the code made from the name is kept, not the text. FindEventTransition converts names
    // the same way, so both ask the configurator for the same event.
    event.Param.words[0] = StringToFourCC(name);
    return Steps::QueueEvent(*this, event);
}

bool BaseNPC::PickupItem(BaseEntity* item)
{
    if (item == nullptr)
    {
        LogWarning("WARNING: An NPC is given no item to pick up");
        return false;
    }
    auto* body = dynamic_cast<BaseActor*>(item);
    auto* thing = dynamic_cast<BaseItem*>(item);
    if (body == nullptr && thing == nullptr)
    {
        LogWarning("WARNING: An NPC can pick up items and bodies only");
        return false;
    }
    const INode* node = body != nullptr ? static_cast<const INode*>(&body->GetModelNode())
                                        : static_cast<const INode*>(&thing->GetModelNode());
    // Something that hangs on a parent node is refused at once. ProcessEvent tests the parent and
    // the owner again, because either can change between queueing and running.
    if (node->GetParent() != nullptr)
        return false;
    if (body == nullptr && thing->GetActorOwner() != nullptr)
        return false;
    BaseActorEvent event;
    event.Id = EVENT_PICKUP_ITEM;
    event.pPickUpItem = item;
    return Steps::QueueEvent(*this, event);
}

bool BaseNPC::DropItem(bool flag)
{
    BaseActorEvent event;
    event.Id = EVENT_DROP_ITEM;
    // The flag matters only when a body is carried; the handler does not read it for an item.
    event.Param.bytes[0] = flag ? 1 : 0;
    return Steps::QueueEvent(*this, event);
}

bool BaseNPC::DoCustomAnimation(const char* command)
{
    if (command == nullptr)
    {
        LogWarning("WARNING: An NPC is given no custom animation");
        return false;
    }
    if (command[0] == '\0')
        return false;
    if (command[0] == '@')
    {
        // A word and the rest, split at the first blank; the text is read whole, at any length.
        const std::string text(command);
        // "@stop 0.5" gives the word "@stop" and the rest "0.5". Without a blank, find returns
        // npos, so the word is the whole text and the rest is empty.
        const size_t blank = text.find(' ');
        const std::string word = text.substr(0, blank);
        const std::string rest = blank == std::string::npos ? std::string() : text.substr(blank + 1);
        if (faststricmp(word.c_str(), "@stop"))
        {
            char* end = nullptr;
            // strtod gives 0 for text that is no number, so "@stop now" stops without delay. The
            // clamp turns -3 into 0 and 5000000 into 1000000, and an infinite or NaN value becomes
            // 0 as well.
            const double value = rest.empty() ? 0.0 : std::strtod(rest.c_str(), &end);
            return StopCustomAnimation(std::isfinite(value) ? float(std::clamp(value, 0.0, 1.0e6)) : 0.0f);
        }
        if (faststricmp(word.c_str(), "@event"))
        {
            if (rest.empty())
            {
                LogWarning("WARNING: An NPC's \"@event\" names no event");
                return false;
            }
            return SendAnimationEvent(rest.c_str());
        }
    }
    // Any other word that starts with @ also ends up here, and the command gets the full text, not
    // the split parts.
    BaseActorEvent event;
    event.Id = EVENT_ANIMATION_COMMAND;
    event.Text = command;
    event.FromCommandString = 1;
    return Steps::QueueEvent(*this, event);
}

// ---- the dispatcher ------------------------------------------------------------------------------

bool BaseNPC::CanStartEvent(int32_t id) const
{
    const BaseCombatActor* actor = m_Actor;
    if (actor != nullptr && actor->HasFlag(BaseActor::F_DISABLED))
        return true; // flag 0x40: actor events may always start
    // Occupied: busy with an action of its own or inside an event that holds the animation lock.
    const bool occupied = actor != nullptr && (actor->HasFlag(BaseActor::F_BUSY) || actor->IsEventRunning());
    // Being occupied holds back only these kinds. Stops, drops and animation commands may still
    // run.
    if (occupied && (IsWeaponEvent(id) || id == EVENT_PICKUP_ITEM || id == EVENT_BLEND_POSITION))
        return false;
    // A custom animation has to wait until the stand policy in the status equals the one asked for
    // and the NPC stands.
    if (id == EVENT_CUSTOM_ANIMATION)
        return m_Status.dwPolicy[STAND_POLICY] == m_NewPolicy[STAND_POLICY] &&
               m_Status.dwStatusKind == STATUS_STAND;
    return true;
}

bool BaseNPC::ProcessNewestActorEvent()
{
    // Handles at most one event per call. False means an empty queue or a newest event that has to
    // wait, and in the second case the older events wait with it.
    if (m_ActorEvents.Size() == 0)
        return false;
    // A copy: the handler may queue events, which moves the queue and may supersede this one.
    const BaseActorEvent event = m_ActorEvents.Back();
    if (!CanStartEvent(event.Id) || !ProcessEvent(event))
        return false;
    // The entry is searched by serial because the handler may have queued others behind it. It may
    // also have been superseded meanwhile; then nothing matches and nothing is erased.
    for (uint32_t i = m_ActorEvents.Size(); i-- > 0;)
        if (m_ActorEvents[i].Serial == event.Serial)
        {
            m_ActorEvents.Erase(i);
            break;
        }
    return true;
}

namespace
{
bool StopCustomAnimationNow(BaseNPC& npc, BaseCombatActor* actor, utility::LimitedTimer& eventDelay)
{
    // True ends the stop event. With no custom animation in use, or while the character turns,
    // there is nothing to do and the queue is not touched.
    if (!npc.IsUsingCustomAnimation() || Turning(actor))
        return true;
    // StopAnimationQueue is called again on each offer until it returns 0, and only then does the
    // short pause begin.
    if (npc.StopAnimationQueue() != 0)
        return false; // the marked phases end first
    // This pause holds back every kind of event, as ProcessEvent tests it before it looks at the
    // id.
    eventDelay.SetLimit(0.05f);
    eventDelay.Start();
    return true;
}
} // namespace

bool BaseNPC::ProcessEvent(const BaseActorEvent& event)
{
    // True finishes the event and false has it offered again, so each handler starts from the top
    // each time. The steps below therefore test whether an obstacle is still there before they act
    // on it.
    Impl& impl = *m_Impl;
    if (impl.EventDelay.IsActive())
    {
        if (Waiting(impl.EventDelay))
            return false;
        impl.EventDelay.Stop();
    }
    BaseCombatActor* actor = m_Actor;
    const int32_t id = event.Id;
    if (IsWeaponEvent(id))
    {
        // What the character carries has to go first. The drop is newer and so runs before this
        // event, and it supersedes only a pickup, so the weapon event is still queued afterwards.
        if (actor != nullptr && actor->m_PickupItem != nullptr)
        {
            DropItem(true);
            return false;
        }
        if (Turning(actor))
            return false;
        if (m_AnimationState.AnimationQueue.Size() > 0)
        {
            if (id == EVENT_RAISE_WEAPON)
            {
                // Obstacles are cleared one per call: first the animation task, then an animation
                // that does not need a weapon, then the wall. When none is left, the raise goes on
                // even though the queue is not empty, so an animation that needs the weapon keeps
                // playing.
                if (actor != nullptr && actor->GetAnimationTaskState() != 0)
                {
                    actor->StopAnimationTask(true);
                    return false;
                }
                if (!PlayingNeedsWeapon(*this))
                {
                    StopCustomAnimation(0.0f);
                    return false;
                }
                if (actor != nullptr && actor->IsSnapedToWall() != 0)
                {
                    actor->TurnAwayFromWall();
                    return false;
                }
            }
            else if (id == EVENT_HIDE_WEAPON)
            {
                // A front phase that has not started and wants the weapon put away asked for this
                // hide itself: it goes on to the Fire part, else the phase would wait for the hide
                // and the hide for the phase for ever (and hold back every event queued before).
                const AnimationState::AC& front = m_AnimationState.AnimationQueue[0];
                const bool frontWaitsForHide = (front.Flags & AnimationState::AC::F_PLAYING) == 0 &&
                                               (front.Flags & AnimationState::AC::F_FORCE_HIDE_WEAPON) != 0;
                if (!frontWaitsForHide)
                {
                    // Only an animation that needs the weapon is stopped for the hide. Any other
                    // plays on, and the hide is offered again later.
                    if (PlayingNeedsWeapon(*this))
                        StopCustomAnimation(0.0f);
                    return false;
                }
            }
            else if (id == EVENT_READY_TO_FIRE)
            {
                StopCustomAnimation(0.0f);
                return false;
            }
        }
        // The head flags below change only once the Fire part reports success; until then the
        // event stays queued.
        if (!impl.fire.ExecuteWeaponEvent(actor, id))
            return false;
        // Ready-to-fire sets both hold flags, while raise, hide and cancel clear them. The
        // remaining weapon events leave them as they are.
        if (id == EVENT_READY_TO_FIRE)
            impl.head.m_Flags |= Head::F_HOLD_PITCH | Head::F_HOLD_YAW;
        else if (id == EVENT_RAISE_WEAPON || id == EVENT_HIDE_WEAPON || id == EVENT_CANCEL_READY_TO_FIRE)
            impl.head.m_Flags &= ~(Head::F_HOLD_PITCH | Head::F_HOLD_YAW);
        return true;
    }
    switch (id)
    {
    case EVENT_CUSTOM_ANIMATION:
    {
        // The way is cleared in a fixed order: carried item, weapon, delay, turn, old queue. The
        // drop and the hide queued here do not supersede this event, so it comes up again after
        // them.
        if (actor != nullptr && actor->m_PickupItem != nullptr)
        {
            DropItem(false);
            return false;
        }
        if (impl.fire.m_Weapon != nullptr)
        {
            SendEvent(EVENT_HIDE_WEAPON);
            return false;
        }
        if (impl.CustomAnimationDelay.IsActive())
        {
            if (Waiting(impl.CustomAnimationDelay))
                return false;
            impl.CustomAnimationDelay.Stop();
        }
        if (Turning(actor))
        {
            // actor cannot be null in this branch, because Turning gives false for a null actor.
            if (Steps::PlayingAnimation(*this) != -1)
                actor->StopCustomAnimation(0.2f);
            return false;
        }
        if (StopAnimationQueue() != 0)
            return false;
        AC phase;
        phase.AnimationId = int32_t(event.Param.words[0]);
        // With an infinite length the phase has no end of its own and lasts until something stops
        // or replaces it.
        phase.Length = std::numeric_limits<float>::infinity();
        phase.FadeIn = 0.3f;
        phase.FadeOut = -1.0f;
        phase.Flags = AC::F_BREAKABLE;
        // Only the low byte of the second word is the sound index: 0x0103 gives 3.
        phase.SoundIndex = uint8_t(event.Param.words[1] & 0xFF);
        m_AnimationState.AnimationQueue.PushBack(phase);
        return true;
    }
    case EVENT_ANIMATION_COMMAND:
        if (WeaponReady(impl.fire))
        {
            SendEvent(EVENT_CANCEL_READY_TO_FIRE);
            return false;
        }
        return ProcessAnimationCommand(event);
    case EVENT_STOP_CUSTOM_ANIMATION:
        // While the delay runs, this stop also holds back the events queued before it. A newer
        // event can still go ahead of it, and one whose table lists the stop removes it.
        if (event.QueueTimer.IsActive() && event.Param.floats[0] > event.QueueTimer.GetTime())
            return false;
        return StopCustomAnimationNow(*this, actor, impl.EventDelay);
    case EVENT_CUSTOM_ANIMATION_EVENT:
    {
        if (WeaponReady(impl.fire))
        {
            SendEvent(EVENT_CANCEL_READY_TO_FIRE);
            return false;
        }
        AnimationState& state = m_AnimationState;
        if (state.AnimationQueue.Size() == 0)
            return true;
        AnimationConfigurator* configurator = Steps::Configurator(*this);
        if (configurator == nullptr)
            return true;
        Steps::Input input;
        Steps::GetAnimationSelectionState(*this, input);
        // Without a state in front, or without an answer for the code in the database, the event
        // is finished and not kept for later.
        if (input.CurrentAnimInfo == nullptr)
            return true;
        const uint32_t code = event.Param.words[0];
        const char* text = configurator->ChooseEventCommand(code, input);
        if (text == nullptr)
            return true;
        auto& answered = state.AnsweredEvents;
        int32_t slot = -1;
        for (int32_t i = 0; i < answered.Size(); ++i)
            if (answered[i].key == code)
                slot = i;
        // The hold applies per event code, so a different event can be answered at once. This one
        // stays queued and is answered when the hold is over.
        if (slot >= 0 && answered[slot].timer.IsActive() &&
            answered[slot].timer.GetTime() < ANSWERED_EVENT_HOLD)
            return false; // answered a moment ago: this one waits
        // A local event that never enters the queue: the answer runs at once and supersedes
        // nothing.
        BaseActorEvent command;
        command.Id = EVENT_ANIMATION_COMMAND;
        command.Text = text;
        // False means that the answer was "@stop". The stop it queued has already superseded this
        // event, and no answer time is noted.
        if (!ProcessAnimationCommand(command))
            return true;
        if (slot < 0 && answered.Size() < int32_t(AnimationState::MAX_ANSWERED_EVENTS))
        {
            answered.PushBack(AnimationState::AnsweredEvent{code, {}});
            slot = answered.Size() - 1;
        }
        else if (slot < 0)
        {
            // All eight are taken: the one answered longest ago makes room.
            slot = 0;
            for (int32_t i = 1; i < answered.Size(); ++i)
                if (answered[i].timer.GetStartTime() < answered[slot].timer.GetStartTime())
                    slot = i;
            answered[slot].key = code;
        }
        answered[slot].timer.Start();
        return true;
    }
    case EVENT_PLAY_IDLE_ANIMATION:
        if (actor != nullptr)
            actor->PlayIdle(-1);
        return true;
    case EVENT_PICKUP_ITEM:
    {
        BaseEntity* item = event.pPickUpItem;
        if (item == nullptr || actor == nullptr)
            return true;
        if (auto* body = dynamic_cast<BaseActor*>(item))
        {
            // A body is not picked up while a custom animation is in use. The stop queued here
            // does not supersede the pickup, which is tried again after it.
            if ((m_BaseActorState.StateWord & AS_CUSTOM_ANIMATION) != 0 ||
                Steps::PlayingAnimation(*this) != -1)
            {
                StopCustomAnimation(0.0f);
                return false;
            }
            if (body->GetModelNode().GetParent() != nullptr)
                return true;
            // The mark is set before the attempt and taken back only if PickupBody refuses. If it
            // accepts but the body is not yet held, false keeps the event, and the next call runs
            // through the tests above again.
            body->MarkForPickup(true);
            if (actor->PickupBody(body))
                return actor->m_PickupBody == body;
            body->MarkForPickup(false);
        }
        auto* thing = dynamic_cast<BaseItem*>(item);
        if (thing == nullptr)
            return true; // a refused body is not an item: nothing more to do
        if (thing->GetModelNode().GetParent() != nullptr || thing->GetActorOwner() != nullptr)
            return true;
        // The pickup counts as done only once the actor really holds something; a refusal is tried
        // again as long as the item has no parent and no owner.
        return actor->PickUp(thing) && actor->m_PickupItem != nullptr;
    }
    case EVENT_DROP_ITEM:
        if (actor == nullptr)
            return true;
        // A carried body goes before an item. In both cases the event ends only when the actor's
        // pointer is null again, so a drop that takes time is asked for repeatedly.
        if (actor->m_PickupBody != nullptr)
        {
            actor->DropBody(event.Param.bytes[0] != 0);
            return actor->m_PickupBody == nullptr;
        }
        if (actor->m_PickupItem == nullptr)
            return true;
        return actor->DropPickupItemAnimated(nullptr, false, true) && actor->m_PickupItem == nullptr;
    case EVENT_BLEND_POSITION:
        if (actor != nullptr)
        {
            const Vector3 target(event.Param.floats[0], event.Param.floats[1], event.Param.floats[2]);
            // A negative or NaN time also becomes 0. A time of 0.5 gives a rate of 1 / 0.5 = 2,
            // while 0 takes the fixed high rate and so avoids a division by zero.
            const float time = event.BlendTime > 0.0f ? event.BlendTime : 0.0f;
            // The blend runs at a rate: the whole way in the given time (at once without one).
            actor->BlendTransform(target, 0.0f, time > 0.0f ? 1.0f / time : 1.0e6f, false, true);
        }
        return true;
    default:
        // An unknown id is finished here, as it would otherwise stay newest and block the events
        // behind it.
        LogWarning("WARNING: An NPC drops the unknown actor event 0x%x", uint32_t(id));
        return true;
    }
}

} // namespace Vesk::kavrel::ai
