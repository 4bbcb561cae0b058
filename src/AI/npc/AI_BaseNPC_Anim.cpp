// The NPC's animation state: the queue of animation phases it plays on its character, the phase
// timers and notifications, the props of an animation (custom animation objects), the world
// effect and light that a phase switches on, and what the head and the body keep still meanwhile.
//
// Threads: the queue changes only inside the NPC's per-frame update, which runs on the main
// thread in the AI manager's synchronous step while the AI thread waits, under the NPC's lock.
// That is also where the props are lent, hung on the character and given back, and where the
// world's effects and lights are switched: the world allows node and controller changes on the
// main thread only, so none of this may move to the AI thread's step.
#include <algorithm>
#include <cmath>
#include <limits>

#include "AI/npc/AI_BaseNPC_Anim.h"
#include "AI/manager/AI_Manager.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Animation/VmfAnimator.h"
#include "Client/characters/BaseCombatActor.h"
#include "World/VmfNode.h"

namespace Vesk::kavrel::ai
{

using AC = BaseNPC::AnimationState::AC;
using Steps = BaseNPC::AnimSteps;

namespace
{
// The length of a phase that has no end of its own. In IsAnimationPhaseOver the elapsed time never
// exceeds infinity, so such a phase ends only when it is stopped or when the character no longer
// plays its animation.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

const VmfAnimator* AnimatorOf(const BaseCombatActor* actor)
{
    return actor != nullptr ? actor->m_AnimContext.m_AnimatorContext.GetAnimator() : nullptr;
}

const VmfAnimator::Animation* AnimationOf(const BaseCombatActor* actor, int32_t id)
{
    // Null covers a null actor, an actor without an animator and an id out of range, so callers
    // may pass -1 for no animation.
    const VmfAnimator* animator = AnimatorOf(actor);
    if (animator == nullptr || id < 0 || id >= animator->GetNumAnims())
        return nullptr;
    return &animator->GetAnimation(id);
}

float FrameRate(const VmfAnimator::Animation& a)
{
    // A negative or NaN rate becomes 0, which leaves the callers a single test for an unusable
    // rate.
    return a.m_FPS > 0.0f ? a.m_FPS : 0.0f;
}

bool Running(const utility::Timer& timer, float seconds)
{
    // True only once the timer has passed the given seconds, not while it is still counting
    // towards them.
    return timer.IsActive() && timer.GetTime() > seconds;
}

// A limited timer that is active and has not yet run past its limit.
bool Waiting(const utility::LimitedTimer& timer)
{
    // A timer that was never started holds nothing up, and one that stands exactly at its limit
    // still waits.
    return timer.IsActive() && !(timer.GetTime() > timer.GetLimit());
}
} // namespace

// ---- shared steps ------------------------------------------------------------------------------

AnimationConfigurator* Steps::Configurator(const BaseNPC& npc)
{
    // The slot yields a plain IComponent and a static_cast checks nothing, so the class id is
    // compared first. Callers must expect null and then go without props.
    IComponent* component =
        npc.m_Manager != nullptr ? npc.m_Manager->GetComponentSlot(AnimationConfigurator::ClassId) : nullptr;
    if (component == nullptr || component->GetClassId() != AnimationConfigurator::ClassId)
    {
        LogWarning("WARNING: The NPC's animations need the animation configurator, and the level has none");
        return nullptr;
    }
    return static_cast<AnimationConfigurator*>(component);
}

WorldWrapper* Steps::World(const BaseNPC& npc)
{
    // Answers null without a warning, unlike Configurator; the switching methods then skip the
    // call to the world.
    IComponent* component =
        npc.m_Manager != nullptr ? npc.m_Manager->GetComponentSlot(COMPONENT_WORLD_WRAPPER) : nullptr;
    return component != nullptr && component->GetClassId() == COMPONENT_WORLD_WRAPPER
               ? static_cast<WorldWrapper*>(component)
               : nullptr;
}

int32_t Steps::PlayingAnimation(const BaseNPC& npc)
{
    const BaseCombatActor* actor = npc.m_Actor;
    // Asks the character and not the queue. IsAnimationPhaseOver compares the answer with the
    // front phase, and so notices when the animation has ended or another has taken its place.
    return actor != nullptr && actor->m_CustomAnimRunning > 0 ? actor->m_CustomAnimId : -1;
}

float Steps::PhaseElapsed(const BaseNPC& npc)
{
    const utility::Timer& timer = npc.m_AnimationState.PhaseTimer;
    return timer.IsActive() ? timer.GetTime() : 0.0f;
}

bool Steps::AcceptsCustomAnimation(const BaseNPC& npc)
{
    const BaseCombatActor* actor = npc.m_Actor;
    // StartFrontPhase asks this first. On false the front phase stays queued without F_PLAYING, so
    // a later update can try again.
    if (actor == nullptr || actor->m_Ragdoll != nullptr)
        return false;
    return !actor->HasFlag(BaseActor::F_BUSY | BaseActor::F_JUMP | BaseActor::F_DOWN | BaseActor::F_DEAD);
}

BaseNPC::AnimationObjectRecord Steps::RecordOf(const AC& phase)
{
    AnimationObjectRecord r;
    // UpdateAnimationState takes the record before it erases the ended phase, because the end of
    // its objects is reported only afterwards.
    r.LevelObjectId = phase.LevelObjectId;
    r.SoundName = phase.SoundName;
    r.ChairId = phase.ChairId;
    r.EffectId = phase.EffectId;
    r.LightId = phase.LightId;
    return r;
}

bool Steps::SameObjects(const AnimationObjectRecord& a, const AnimationObjectRecord& b)
{
    // ChairId travels in the record but takes no part in this comparison.
    return a.LevelObjectId == b.LevelObjectId && a.EffectId == b.EffectId && a.LightId == b.LightId &&
           faststrcmp(a.SoundName.Get(), b.SoundName.Get());
}

void Steps::SendRecord(BaseNPC& npc, uint32_t code, const AnimationObjectRecord& record)
{
    // Only the record's address is sent. The records passed in here are locals of the calling
    // step, so a receiver must read or copy them before the call returns.
    npc.SendMessage(code, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_UNSAFE_PTR, &record));
}

void Steps::PutCustomObjectsAway(BaseNPC& npc)
{
    if (npc.m_Impl->m_NumCustomAnimationObjects <= 0)
        return;
    // Detaching comes before releasing, because the release empties the slots that the detaching
    // walks through.
    if (npc.HasFlag(F_CUSTOM_OBJECTS_ATTACHED))
        npc.AttachCustomAnimationObjects(false);
    // Death is taken from the state word or from the character's own flag, since the word is
    // refreshed only by ReadActorState and OnEvent, and the character may have died in between.
    const bool dead = (npc.m_BaseActorState.StateWord & AS_DEAD) != 0 ||
                      (npc.m_Actor != nullptr && npc.m_Actor->HasFlag(BaseActor::F_DEAD));
    npc.ReleaseCustomAnimationObjects(dead && npc.HasFlag(F_CUSTOM_OBJECTS_PHYSICS));
}

// ---- timing from the character's animator ----------------------------------------------------

int32_t BaseNPC::FindAnimationId(const char* name) const
{
    const VmfAnimator* animator = AnimatorOf(m_Actor);
    if (animator == nullptr || name == nullptr || name[0] == '\0')
        return -1;
    return animator->FindAnimation(name);
}

float BaseNPC::GetPlayLength(int32_t animationId) const
{
    const VmfAnimator::Animation* a = AnimationOf(m_Actor, animationId);
    if (a == nullptr || !(FrameRate(*a) > 0.0f))
        return 0.0f;
    // Frames 0 to 60 at 30 a second last 2 s. The speed factor of a record is not included;
    // GetAnimationDuration applies it.
    return (a->m_EndFrame - a->m_StartFrame) / a->m_FPS;
}

float BaseNPC::GetLoopLength(int32_t animationId) const
{
    const VmfAnimator::Animation* a = AnimationOf(m_Actor, animationId);
    // An empty or reversed loop range gives 0, which StopAnimationQueue takes as no cycle to wait
    // for. A loop from frame 10 to 40 at 30 a second lasts 1 s.
    if (a == nullptr || !(FrameRate(*a) > 0.0f) || !(a->m_LoopEnd > a->m_LoopStart))
        return 0.0f;
    return (a->m_LoopEnd - a->m_LoopStart) / a->m_FPS;
}

float BaseNPC::GetAnimationDuration(int32_t animationId, float requested, float fpsFactor) const
{
    // Exactly -1 asks for the animation's own length; another value, 0 included, is returned as it
    // is.
    if (requested != -1.0f)
        return requested;
    const VmfAnimator::Animation* a = AnimationOf(m_Actor, animationId);
    // A factor or a rate of 0 (or a broken one) would divide by zero: such an animation holds.
    if (a == nullptr)
        return 0.0f;
    if (!(fpsFactor > 0.0f) || !(FrameRate(*a) > 1.0e-6f))
    {
        LogWarning("WARNING: Animation <%s> has no usable frame rate (factor %f)", a->GetID(),
                   double(fpsFactor));
        return kInfinity;
    }
    const float rate = a->m_FPS * fpsFactor;
    // A loop over frames 0..30 at a rate of 30 gives 29/30, so it counts as looping. With an empty
    // loop range, frames 0..45, 30 frames a second and a factor of 1.5, the rate is 45 and the
    // last line returns 1 s.
    if ((a->m_LoopEnd - a->m_LoopStart - 1.0f) / rate > 1.0e-6f)
        return kInfinity; // a looping animation plays until stopped
    if (a->m_LoopEnd <= a->m_LoopStart + 1.0f && a->m_EndFrame - a->m_StartFrame <= 1.0f)
        return kInfinity; // a single pose holds
    return (a->m_EndFrame - a->m_StartFrame) / rate;
}

void BaseNPC::ApplyAnimationFlags(AnimationState::AC& phase, uint32_t recordFlags, float playLength)
{
    static const struct
    {
        // The pitch row tests two record bits, so F_PROTECT_HEAD alone sets both head flags on the
        // phase, while F_PROTECT_HEAD_PITCH sets only the pitch.
        uint32_t record, phase;
    } kMap[] = {
        {AnimInfo::F_DISABLE_COLLIDER, AC::F_DISABLE_COLLIDER},
        {AnimInfo::F_VIRTUAL_DYNAMIC_PIVOT, AC::F_VIRTUAL_DYNAMIC_PIVOT},
        {AnimInfo::F_PROTECT_HEAD_PITCH | AnimInfo::F_PROTECT_HEAD, AC::F_PROTECT_HEAD_PITCH},
        {AnimInfo::F_PROTECT_HEAD, AC::F_PROTECT_HEAD},
        {AnimInfo::F_REVERSED, AC::F_REVERSED},
        {AnimInfo::F_PROTECT_TORSO, AC::F_PROTECT_TORSO},
        {AnimInfo::F_PROTECT_TURN, AC::F_PROTECT_TURN},
        {AnimInfo::F_WAIT_FOR_TURN, AC::F_WAIT_FOR_TURN},
        {AnimInfo::F_NEED_WEAPON, AC::F_NEED_WEAPON},
        {AnimInfo::F_FORCE_HIDE_WEAPON, AC::F_FORCE_HIDE_WEAPON},
        {AnimInfo::F_MOVEMENT_ANIM, AC::F_MOVEMENT_ANIM},
    };
    // Flags the record lacks are cleared as well as set ones added, so the phase ends up matching
    // the record for the flags in the table. Its other flags, such as F_PLAYING, are left alone.
    for (const auto& m : kMap)
        phase.Flags = (recordFlags & m.record) != 0 ? (phase.Flags | m.phase) : (phase.Flags & ~m.phase);
    // A one-shot animation is left 5 %, a frame at 30 a second and 0.2 s before its end.
    if ((recordFlags & AnimInfo::F_NO_LOOP) != 0)
        phase.Length = std::max(0.0f, playLength * 0.95f - 1.0f / 30.0f - 0.2f);
}

// ---- the props, the effect and the light ---------------------------------------------------------

void BaseNPC::AttachCustomAnimationObjects(bool attach)
{
    Impl& impl = *m_Impl;
    if (m_Actor == nullptr)
        return;
    VmfNode& model = m_Actor->GetModelNode();
    if (attach)
    {
        // F_CUSTOM_OBJECTS_ATTACHED makes both directions idempotent: a second attach or a second
        // detach returns without touching the nodes.
        if (HasFlag(F_CUSTOM_OBJECTS_ATTACHED))
            return;
        for (int32_t i = 0; i < impl.m_NumCustomAnimationObjects; ++i)
        {
            INode* node = impl.m_CustomAnimationObjects[i];
            if (node == nullptr)
                continue;
            // A prop without an attach point is only shown, not hung, and one that already has a
            // parent is left where it is.
            if (node->GetParent() == nullptr && impl.m_CustomAnimationTags[i] >= 0)
                model.AttachChild(node, impl.m_CustomAnimationTags[i]);
            node->SetHidden(false);
        }
        m_dwFlag |= F_CUSTOM_OBJECTS_ATTACHED;
        return;
    }
    if (!HasFlag(F_CUSTOM_OBJECTS_ATTACHED))
        return;
    AnimationConfigurator* configurator = Steps::Configurator(*this);
    for (int32_t i = 0; i < impl.m_NumCustomAnimationObjects; ++i)
    {
        INode* node = impl.m_CustomAnimationObjects[i];
        if (node == nullptr)
            continue;
        // Only a node that still hangs on this model is taken off it, and only a node the
        // configurator still knows as connected is hidden. Without a configurator the nodes are
        // detached but keep their visibility.
        if (node->GetParent() == &model)
            node->DetachFromParent();
        if (configurator != nullptr && configurator->IsConnectedNode(node))
            node->SetHidden(true);
    }
    m_dwFlag &= ~F_CUSTOM_OBJECTS_ATTACHED;
}

void BaseNPC::ReleaseCustomAnimationObjects(bool keepPhysics)
{
    // Leaves F_CUSTOM_OBJECTS_ATTACHED alone, so attached props have to be detached first with
    // AttachCustomAnimationObjects(false). Were the flag still up, the next attach would return at
    // once and the new props would never be hung. The slots are cleared even when no configurator
    // is there to take the nodes back.
    Impl& impl = *m_Impl;
    if (impl.m_NumCustomAnimationObjects > 0)
    {
        if (AnimationConfigurator* configurator = Steps::Configurator(*this))
            configurator->ReleaseBrushes(impl.m_CustomAnimationObjects,
                                         uint32_t(impl.m_NumCustomAnimationObjects), keepPhysics);
        for (uint32_t i = 0; i < Impl::MAX_CUSTOM_OBJECTS; ++i)
        {
            impl.m_CustomAnimationObjects[i] = nullptr;
            impl.m_CustomAnimationTags[i] = -1;
        }
        impl.m_NumCustomAnimationObjects = 0;
        impl.m_CustomAnimationInfo = nullptr;
        impl.m_CustomAnimationLevelObjectId = -1;
    }
    m_dwFlag &= ~F_CUSTOM_OBJECTS_PHYSICS;
}

void BaseNPC::AcquireCustomAnimationObjects(const AnimInfo* info, int32_t levelObjectId)
{
    // The old props go back first, because the slots are overwritten below and would lose track of
    // them.
    ReleaseCustomAnimationObjects(false);
    AnimationConfigurator* configurator = Steps::Configurator(*this);
    if (configurator == nullptr || m_Actor == nullptr)
        return;
    AnimationConfigurator::AnimCommand command;
    command.pInfo = info;
    command.LevelObjectId = uint32_t(levelObjectId);
    AnimationConfigurator::BrushAttachment out[AnimationConfigurator::MAX_OBJECTS];
    // The copy is bounded by the block's slots, and a negative answer skips the loop and is stored
    // as 0.
    const int32_t count =
        std::min(configurator->ConnectBrushes(command, out), int32_t(Impl::MAX_CUSTOM_OBJECTS));
    Impl& impl = *m_Impl;
    VmfNode& model = m_Actor->GetModelNode();
    for (int32_t i = 0; i < count; ++i)
    {
        impl.m_CustomAnimationObjects[i] = out[i].pNode;
        // A tag that is null gives -1, which AttachCustomAnimationObjects reads as a prop to show
        // without hanging it on the model.
        impl.m_CustomAnimationTags[i] = out[i].Tag != nullptr ? model.FindAttachPoint(out[i].Tag) : -1;
    }
    impl.m_NumCustomAnimationObjects = std::max(count, 0);
    if (count > 0)
    {
        impl.m_CustomAnimationInfo = info;
        impl.m_CustomAnimationLevelObjectId = levelObjectId;
    }
    // Remembered now for the day the props go back: their physics is kept only if this flag is up
    // and the character is dead by then.
    if (info != nullptr && (info->Flags & AnimInfo::F_INIT_BRUSH_PHYSICS) != 0)
        m_dwFlag |= F_CUSTOM_OBJECTS_PHYSICS;
    else
        m_dwFlag &= ~F_CUSTOM_OBJECTS_PHYSICS;
}

void BaseNPC::SwitchEffectOn(const AnimationState::AC& phase)
{
    if (phase.EffectId == -1)
        return;
    WorldWrapper* world = Steps::World(*this);
    // The id is stored only when the world has confirmed the switch. After a refusal it stays
    // different from the phase's id, so UpdateAnimationState asks again at its next pass over the
    // playing phase.
    if (world != nullptr && world->SetEffectVisible(uint32_t(phase.EffectId), true))
        m_Impl->EffectId = phase.EffectId;
}

void BaseNPC::SwitchEffectOff()
{
    if (m_Impl->EffectId == -1)
        return;
    // The id is forgotten even when no world wrapper is found, so the effect counts as out from
    // here on.
    if (WorldWrapper* world = Steps::World(*this))
        world->SetEffectVisible(uint32_t(m_Impl->EffectId), false);
    m_Impl->EffectId = -1;
}

void BaseNPC::SwitchLightOn(const AnimationState::AC& phase)
{
    if (phase.LightId == -1)
        return;
    WorldWrapper* world = Steps::World(*this);
    // Follows the effect's rule: LightId is set only after a confirmed switch, so SwitchLightOff
    // acts only on a light that this NPC switched on.
    if (world != nullptr && world->SwitchLight(uint32_t(phase.LightId), true))
        m_Impl->LightId = phase.LightId;
}

void BaseNPC::SwitchLightOff()
{
    if (m_Impl->LightId == -1)
        return;
    if (WorldWrapper* world = Steps::World(*this))
        world->SwitchLight(uint32_t(m_Impl->LightId), false);
    m_Impl->LightId = -1;
}

void BaseNPC::FireAnimationNotification(uint32_t code)
{
    // The message receiver hears of the notification before the NPC's own fire part acts on it.
    SendMessage(MSG_ANIMATION_NOTIFY, utility::Variant::MakeDWORD(code));
    m_Impl->fire.OnAnimationEvent(code);
}

// ---- queries -------------------------------------------------------------------------------------

uint32_t BaseNPC::GetAnimationStateBits() const
{
    const AnimationState& state = m_AnimationState;
    // One of 1, 2 or 4 is set: queue empty, front phase waiting, or front phase playing. The
    // others are added: 8 for a weapon in m_Weapon, 16 for WF_READY and 0x20 for a front record
    // that needs a weapon. A playing phase that needs a weapon, with the weapon there and ready,
    // gives 4 + 32 + 8 + 16 = 60.
    uint32_t bits = 0;
    if (state.AnimationQueue.Size() == 0)
        bits = 1;
    else
    {
        const AC& front = state.AnimationQueue[0];
        bits = (front.Flags & AC::F_PLAYING) != 0 ? 4 : 2;
        if (front.pAnim != nullptr && (front.pAnim->Flags & AnimInfo::F_NEED_WEAPON) != 0)
            bits |= 0x20;
    }
    const Fire& fire = m_Impl->fire;
    if (fire.m_Weapon != nullptr)
        bits |= 8;
    if ((fire.m_WeaponFlags & Fire::WF_READY) != 0)
        bits |= 16;
    return bits;
}

bool BaseNPC::HasMovementAnimation() const
{
    // Looks through the whole queue, so a movement phase that is still waiting its turn counts as
    // well.
    for (const AC& phase : m_AnimationState.AnimationQueue)
        if ((phase.Flags & AC::F_MOVEMENT_ANIM) != 0)
            return true;
    return false;
}

bool BaseNPC::IsPlayingFiniteAnimation() const
{
    const AnimationState& state = m_AnimationState;
    if (state.AnimationQueue.Size() == 0)
        return false;
    const AC& front = state.AnimationQueue[0];
    // Transitions do not count, nor does a phase of length 0 or one that holds until it is
    // stopped.
    return (front.Flags & AC::F_PLAYING) != 0 &&
           (front.Flags & (AC::F_TRANSITION_IN | AC::F_TRANSITION_OUT)) == 0 && front.Length > 0.0f &&
           front.Length != kInfinity;
}

bool BaseNPC::IsInterruptible() const
{
    const AnimationState& state = m_AnimationState;
    // CurrentAnim is the record started last and stays set until the queue runs empty, so it still
    // answers between two phases. The front phase's own flag is tested after it and covers a phase
    // that has not started yet.
    if (state.CurrentAnim != nullptr && (state.CurrentAnim->SpecialFlags & AnimInfo::SF_CANT_FIBER_WIRE) != 0)
        return false;
    if (state.AnimationQueue.Size() == 0)
        return true;
    return (state.AnimationQueue[0].Flags & AC::F_CANT_FIBER_WIRE) == 0;
}

bool BaseNPC::IsUsingCustomAnimation() const
{
    // The state word dates from the last ReadActorState, while PlayingAnimation asks the character
    // now, so an animation started since then is noticed too.
    if ((m_BaseActorState.StateWord & AS_CUSTOM_ANIMATION) != 0 || Steps::PlayingAnimation(*this) != -1)
        return true;
    // The newest custom-animation event or animation command answers.
    for (uint32_t i = m_ActorEvents.Size(); i-- > 0;)
    {
        const int32_t id = m_ActorEvents[i].Id;
        if (id == EVENT_CUSTOM_ANIMATION || id == EVENT_ANIMATION_COMMAND)
            return true;
    }
    return m_AnimationState.AnimationQueue.Size() > 0;
}

// ---- what the actor asks of the front phase ------------------------------------------------------

namespace
{
// The answer of the playing front phase's record for a flag; `otherwise` when no record plays.
int32_t PlayingRecordFlag(const BaseNPC::AnimationState& state, uint32_t flag)
{
    // The answer has three values: 1 and 0 come from a playing record, and -1 means there is none
    // to ask. Callers treat -1 in their own way, so it must not be folded into 0.
    if (state.AnimationQueue.Size() == 0)
        return -1;
    const AC& front = state.AnimationQueue[0];
    if ((front.Flags & AC::F_PLAYING) == 0 || front.pAnim == nullptr)
        return -1;
    return (front.pAnim->Flags & flag) != 0 ? 1 : 0;
}
} // namespace

bool BaseNPC::CanGoAside() const
{
    if ((m_BaseActorState.StateWord & (AS_SNAPPED_TO_WALL | AS_ANIMATION_TASK)) != 0)
        return false;
    if ((m_BaseActorState.StateWord & AS_CUSTOM_ANIMATION) == 0 ||
        m_AnimationState.AnimationQueue.Size() == 0)
        return true;
    const int32_t answer = PlayingRecordFlag(m_AnimationState, AnimInfo::F_CAN_GO_ASIDE);
    // No playing record (-1) counts as leave to step aside; only a playing record without the flag
    // forbids it.
    return answer != 0;
}

namespace
{
bool CanLook(const BaseNPC& npc, uint32_t flag, const WayPoint* nearest)
{
    // This comes before the animation tests, so a standing NPC whose nearest way point has either
    // of the two low flag bits may not look, whatever it plays.
    if (npc.GetStatus().dwStatusKind == BaseNPC::STATUS_STAND && nearest != nullptr &&
        (nearest->GetFlag() & 0x3) != 0)
        return false;
    const BaseNPC::AnimationState& state = npc.GetAnimationState();
    if ((npc.GetBaseActorState().StateWord & BaseNPC::AS_CUSTOM_ANIMATION) == 0 ||
        state.AnimationQueue.Size() == 0)
        return true;
    const int32_t answer = PlayingRecordFlag(state, flag);
    // With no playing record to ask, the front phase's kind decides: looking is allowed unless it
    // is a transition in or out.
    if (answer >= 0)
        return answer != 0;
    return (state.AnimationQueue[0].Flags & (AC::F_TRANSITION_IN | AC::F_TRANSITION_OUT)) == 0;
}
} // namespace

bool BaseNPC::CanLookPlayer() const
{
    return CanLook(*this, AnimInfo::F_CAN_LOOK_PLAYER, m_pNearestWayPoint);
}

bool BaseNPC::CanLookAroundPlayer() const
{
    return CanLook(*this, AnimInfo::F_CAN_LOOK_AROUND_PLAYER, m_pNearestWayPoint);
}

// ---- the phase rules ---------------------------------------------------------------------------

bool BaseNPC::IsAnimationPhaseOver() const
{
    const AnimationState& state = m_AnimationState;
    if (state.AnimationQueue.Size() == 0)
        return true;
    const AC& ac = state.AnimationQueue[0];
    if ((ac.Flags & AC::F_PLAYING) == 0)
        return false; // a phase that has not started has nothing to end
    // The character plays something else or nothing at all, so waiting for the phase's length
    // would be pointless.
    if (Steps::PlayingAnimation(*this) != ac.AnimationId)
        return true;
    const float elapsed = Steps::PhaseElapsed(*this);
    const float dt = GetAITimeStep();
    // The phase ends one time step early, so that the next one starts before the length is
    // overrun. With a length of 1.0 and a step of 0.05 it is over once more than 0.95 has elapsed.
    if (elapsed > ac.Length - dt)
        return true;
    if ((ac.Flags & AC::F_STOPPING) == 0)
        return false;
    // StopTime counts from the start of the phase and is read only once F_STOPPING is up. At 0 or
    // below the phase ends at once; otherwise it plays on until that time, again less one step.
    if (ac.StopTime <= 0.0f)
        return true;
    return elapsed > ac.StopTime - dt;
}

int32_t BaseNPC::GetAnimationStartAction() const
{
    // The answers are orders to UpdateAnimationState. 0 starts the front phase and 1 drops it; 2
    // waits and asks for the weapon to be raised or hidden where that is the obstacle; 3 just
    // waits; 4 drops it, but counts a last transition in as done. The delays are tested first, so
    // a phase is not dropped while a delay is still running.
    const AnimationState& state = m_AnimationState;
    if (state.AnimationQueue.Size() == 0)
        return 3;
    const AC& ac = state.AnimationQueue[0];
    if (Waiting(state.StartDelay))
        return 3;
    if (Waiting(ac.AwaitTimer))
        return 2;
    if (ac.pAnim != nullptr && (ac.pAnim->Flags & AnimInfo::F_BREAK_STAND_KNEEL) != 0 &&
        m_NewPolicy[STAND_POLICY] == STAND_POLICY_KNEEL)
        return 4;
    const Body& body = m_Impl->body;
    const Fire& fire = m_Impl->fire;
    if ((ac.Flags & AC::F_WAIT_FOR_TURN) != 0)
    {
        // The requested policy is read here, so a rotation that has been asked for holds the phase
        // back until the body is within 0.01 of its target angle.
        const bool rotating =
            m_NewPolicy[BODY_POLICY] == BODY_POLICY_SIMPLE_ROTATION &&
            utility::Angle::Difference(body.m_BodyAngle.Get(), body.m_TargetAngle.Get()) > 0.01f;
        if (rotating || !body.IsTurnComplete())
            return 2;
    }
    // Without an active weapon there is nothing to raise, so the phase is dropped. With one that
    // is not in m_Weapon yet, the next test waits and UpdateAnimationState sends
    // EVENT_RAISE_WEAPON.
    if ((ac.Flags & AC::F_NEED_WEAPON) != 0 && fire.m_ActiveWeapon == nullptr)
        return 1;
    if ((ac.Flags & AC::F_NEED_WEAPON) != 0 && fire.m_Weapon == nullptr)
        return 2;
    if ((ac.Flags & AC::F_FORCE_HIDE_WEAPON) != 0 && fire.m_Weapon != nullptr)
        return 2;
    const bool holdsItem = m_Actor != nullptr && m_Actor->m_PickupItem != nullptr;
    const bool withItem =
        ac.pAnim != nullptr && (ac.pAnim->SpecialFlags & AnimInfo::SF_CAN_USE_WITH_ITEM) != 0;
    // A transition out has nothing to leave when no state was entered, which InStateAnimationId -1
    // records. An item in hand drops a phase whose record does not allow for it.
    if ((holdsItem && !withItem) ||
        ((ac.Flags & AC::F_TRANSITION_OUT) != 0 && state.InStateAnimationId == -1))
        return 1;
    return 0;
}

int32_t BaseNPC::StopAnimationQueue()
{
    AnimationState& state = m_AnimationState;
    if (state.AnimationQueue.Size() == 0)
        return 0;
    // Marks phases to stop but removes none: UpdateAnimationState ends the playing one when its
    // stop time comes and discards marked ones that never started. A phase that is neither
    // breakable nor marked already plays out as queued. The result is 0 only for an empty queue.
    const float elapsed = Steps::PhaseElapsed(*this);
    for (AC& ac : state.AnimationQueue)
    {
        const Animation* record = ac.pAnim;
        if (m_AttentionLevel != ATTENTION_RELAX && record != nullptr &&
            (record->Flags & AnimInfo::F_BREAKABLE_ON_ALARM) != 0)
        {
            // Outside the relax level such a phase skips the loop, forced and minimum times below
            // and keeps the stop time it has.
            ac.Flags |= AC::F_STOPPING;
            continue;
        }
        if ((ac.Flags & AC::F_BREAKABLE) != 0)
        {
            // F_STOPPING is in the mask so that a second stop does not move the end on to a later
            // cycle.
            if ((ac.Flags & (AC::F_PLAYING | AC::F_SYNCHRO_LOOP | AC::F_STOPPING)) ==
                (AC::F_PLAYING | AC::F_SYNCHRO_LOOP))
            {
                // The end of the loop cycle that plays now.
                const float loop = GetLoopLength(ac.AnimationId);
                // With 2.5 s elapsed and a loop of 1 s, fmod gives 0.5 and the stop time becomes
                // 3.0, the end of the third cycle.
                if (loop > 0.0f)
                    ac.StopTime = elapsed + (loop - std::fmod(elapsed, loop));
            }
            ac.Flags |= AC::F_STOPPING;
        }
        const bool stopping = (ac.Flags & AC::F_STOPPING) != 0;
        if (record != nullptr && record->ForcePlayTime > 0.0f)
        {
            if (!stopping)
                continue;
            // Replaces a stop time worked out from the loop above; the minimum time below can
            // still lengthen it.
            ac.StopTime = record->ForcePlayTime;
        }
        // A record's minimum time holds a stopped phase until it has played that long. Taking the
        // smaller of the two would make the key a no-op on a phase stopped at once (stop time 0)
        // and would cut short a loop cycle or a forced play time it was meant to outlast.
        if (stopping && record != nullptr && record->MinimumTime != -1.0f && state.PhaseTimer.IsActive() &&
            record->MinimumTime > elapsed)
            ac.StopTime = std::max(ac.StopTime, record->MinimumTime);
    }
    return 1;
}

void BaseNPC::RebuildAnimationQueue()
{
    // At the relax level the ordinary transitions out stay, unless F_FAST_TRANSITION_OUT asks for
    // the fast ones.
    if (m_AttentionLevel == ATTENTION_RELAX && !HasFlag(F_FAST_TRANSITION_OUT))
        return;
    AnimationState& state = m_AnimationState;
    // The new queue is built aside and assigned only at the end, so the early return below leaves
    // the original untouched.
    Steps::Queue rebuilt;
    const uint32_t size = state.AnimationQueue.Size();
    for (uint32_t i = 0; i < size; ++i)
    {
        const AC& ac = state.AnimationQueue[i];
        const bool out = ac.pInfo != nullptr && ac.pAnim != nullptr && (ac.Flags & AC::F_TRANSITION_OUT) != 0;
        if (!out)
        {
            rebuilt.PushBack(ac);
            continue;
        }
        if ((ac.Flags & AC::F_PLAYING) != 0)
            return; // a transition out that plays already: the queue stays as it is
        const AnimInfo* info = ac.pInfo;
        if ((info->Flags & AnimInfo::F_FAST_TRANSITION_OUT) == 0)
        {
            rebuilt.PushBack(ac);
            continue;
        }
        // This phase and the transitions out of the same state behind it give way to the fast set.
        uint32_t j = i + 1;
        while (j < size && state.AnimationQueue[j].pInfo == info &&
               (state.AnimationQueue[j].Flags & AC::F_TRANSITION_OUT) != 0)
            ++j;
        // The fast set inherits the object, chair, effect and light of the phase it replaces, as
        // well as its CF_CANT_FIBER mark.
        Steps::Command command;
        command.pInfo = info;
        command.LevelObjectId = uint32_t(ac.LevelObjectId);
        command.ChairId = uint32_t(ac.ChairId);
        command.EffectId = uint32_t(ac.EffectId);
        command.LightId = uint32_t(ac.LightId);
        if ((ac.Flags & AC::F_CANT_FIBER_WIRE) != 0)
            command.CommandFlags |= Steps::Command::CF_CANT_FIBER;
        Steps::QueueTransitionAnimations(*this, rebuilt, info->TransitionOutFast, info->NumTransitionOutFast,
                                         command, AC::F_TRANSITION_OUT);
        // The loop's own increment then lands on j. With a state, two transitions out of it and
        // another phase, i is 1 and j is 3, so i becomes 2 and the pass goes on at 3.
        i = j - 1;
    }
    state.AnimationQueue = rebuilt;
}

void BaseNPC::ResetAnimationState()
{
    AnimationState& state = m_AnimationState;
    if (state.AnimationQueue.Size() == 0)
        return;
    // Undoes what StartFrontPhase put on the head, body, collider and pivot, since no phase is
    // left to end and lift it. The animation on the character is not stopped here, and the props,
    // effect and light are the caller's business.
    m_Impl->head.m_Flags &= ~(Head::F_HOLD_PITCH | Head::F_HOLD_YAW);
    m_Impl->body.SetHoldFlags(false, false);
    state.AnimationQueue.Clear();
    state.CurrentAnimationId = -1;
    state.PhaseTimer.Stop();
    state.StartDelay.Stop();
    for (utility::Timer& timer : state.NotificationTimers)
        timer.Stop();
    if (m_Actor != nullptr)
        m_Actor->m_MoveController.m_Flags &= ~uint32_t(NodePhysicsFlags::DisabledDynamicCollider);
    m_dwFlag &= ~F_DYNAMIC_PIVOT;
}

// ---- starting a phase ----------------------------------------------------------------------------

bool Steps::StartFrontPhase(BaseNPC& npc, bool phaseEnded, const AnimationObjectRecord& previous)
{
    // The queue must not be empty, as the front phase is used without a test. False leaves the
    // phase without F_PLAYING. The character is started first, and the props, timers and holds
    // follow only if that worked.
    AnimationState& state = npc.m_AnimationState;
    if (!AcceptsCustomAnimation(npc))
        return false;
    BaseCombatActor* actor = npc.m_Actor;
    AC& ac = state.AnimationQueue[0];
    const Animation* record = ac.pAnim;
    // Sampled before StartCustomAnimation, because the blend delay at the end applies only when
    // one animation gives way to another.
    const bool wasPlaying = PlayingAnimation(npc) != -1;

    npc.SendMessage(MSG_ANIMATION_PHASE_START,
                    utility::Variant::MakeString(ac.pInfo != nullptr ? ac.pInfo->Name.Get() : ""));
    npc.m_Impl->head.PlayEffect(record != nullptr ? record->HeadScript : nullptr);

    const float fade = ac.FadeIn;
    const float factor = record != nullptr ? record->FpsFactor : 1.0f;
    // When the character already plays this very animation from the phase before, it runs on
    // without a restart or a new blend.
    if (!(wasPlaying && state.CurrentAnimationId == ac.AnimationId &&
          PlayingAnimation(npc) == ac.AnimationId))
    {
        VmfAnimator::Context& animator = actor->m_AnimContext.m_AnimatorContext;
        const float speed = animator.GetSpeed();
        // The factor is in force only during the start call; the old speed is put back right after
        // it, on failure too, so it does not leak into other animations.
        if (factor != 1.0f && factor > 0.0f)
            animator.SetSpeed(factor);
        const bool bodyFlag =
            record != nullptr &&
            (record->Flags & (AnimInfo::F_DISABLE_COLLIDER | AnimInfo::F_VIRTUAL_DYNAMIC_PIVOT)) != 0;
        const int32_t sound = ac.SoundIndex == 255 ? -1 : int32_t(ac.SoundIndex);
        const int32_t option =
            (ac.Flags & AC::F_REVERSED) != 0 ? BaseActor::CUSTOM_ANIM_REVERSED : BaseActor::CUSTOM_ANIM_FORWARD;
        const bool started =
            actor->StartCustomAnimation(ac.AnimationId, fade, sound, false, option, 0.2f, bodyFlag, 0);
        animator.SetSpeed(speed);
        if (!started)
            return false;
    }
    const bool transition = (ac.Flags & (AC::F_TRANSITION_IN | AC::F_TRANSITION_OUT)) != 0;
    // A transition stores -1, so a following phase with the same animation does not match it and
    // gets a start of its own.
    state.CurrentAnimationId = transition ? -1 : ac.AnimationId;
    state.CurrentAnim = ac.pAnim;
    state.CurrentInfo = ac.pInfo;

    // The previous record is that of a phase that ended in this same update; when the phase
    // before this one ended earlier (this one waited for its turn, a weapon or a delay), its end
    // was not announced then and is not announced now: only this phase's record is.
    const AnimationObjectRecord current = RecordOf(ac);
    // When both phases use the same objects, neither end nor start is sent, and the receiver sees
    // one unbroken use. Otherwise the end goes out before the start.
    if (!(phaseEnded && SameObjects(previous, current)))
    {
        if (phaseEnded)
            SendRecord(npc, MSG_ANIMATION_OBJECTS_END, previous);
        SendRecord(npc, MSG_ANIMATION_OBJECTS_START, current);
    }

    PutCustomObjectsAway(npc);
    const AnimInfo* info = ac.pInfo;
    const bool infoBrush = info != nullptr && (info->Flags & AnimInfo::F_USE_BRUSH) != 0;
    // With no level object the state's own props are borrowed, and with one they are borrowed only
    // if this record uses props too. The old ones were put away just above, which also cleared the
    // attached flag.
    if (ac.LevelObjectId != -1 || infoBrush)
    {
        const bool recordBrush = record != nullptr && (record->Flags & AnimInfo::F_USE_BRUSH) != 0;
        if (ac.LevelObjectId == -1)
            npc.AcquireCustomAnimationObjects(info, -1);
        else if (recordBrush)
            npc.AcquireCustomAnimationObjects(info, ac.LevelObjectId);
        // Props with a connect time above 0 are only borrowed here; UpdateAnimationState hangs
        // them on the character when that time has passed.
        if (npc.m_Impl->m_NumCustomAnimationObjects > 0 && record != nullptr &&
            record->BrushConnectTime <= 0.0f)
        {
            npc.AttachCustomAnimationObjects(true);
            // Attaching shows every prop, so the hidden marks have to be applied after it.
            if (info != nullptr && info->pBrushInfo != nullptr)
                for (int32_t i = 0;
                     i < npc.m_Impl->m_NumCustomAnimationObjects && i < AnimInfo::BrushInfo::MAX_OBJECTS; ++i)
                    if (INode* node = npc.m_Impl->m_CustomAnimationObjects[i])
                        node->SetHidden(info->pBrushInfo->Hidden[i] != 0);
        }
    }

    // An effect that is already on under the same id is left alone, so it does not flicker between
    // phases.
    if (info != nullptr && ac.EffectId != -1 && ac.EffectId != npc.m_Impl->EffectId &&
        (info->SpecialFlags & AnimInfo::SF_USE_EFFECT) != 0)
    {
        npc.SwitchEffectOff();
        npc.SwitchEffectOn(ac);
    }
    if (info != nullptr && ac.LightId != -1 && ac.LightId != npc.m_Impl->LightId &&
        (info->SpecialFlags & AnimInfo::SF_USE_LIGHT) != 0)
    {
        npc.SwitchLightOff();
        npc.SwitchLightOn(ac);
    }

    state.PhaseTimer.Start();
    // From here on the phase counts as started. The flag is set only after the character accepted
    // the animation, so a failed start does not look like a playing phase.
    ac.Flags |= AC::F_PLAYING;
    if ((ac.Flags & AC::F_DISABLE_COLLIDER) != 0)
        actor->m_MoveController.m_Flags |= uint32_t(NodePhysicsFlags::DisabledDynamicCollider);
    if ((ac.Flags & AC::F_VIRTUAL_DYNAMIC_PIVOT) != 0)
        npc.m_dwFlag |= F_DYNAMIC_PIVOT;
    Head& head = npc.m_Impl->head;
    // Each hold is set or cleared outright, so none from the previous phase carries over.
    head.m_Flags = (ac.Flags & AC::F_PROTECT_HEAD) != 0 ? (head.m_Flags | Head::F_HOLD_YAW)
                                                        : (head.m_Flags & ~Head::F_HOLD_YAW);
    head.m_Flags = (ac.Flags & AC::F_PROTECT_HEAD_PITCH) != 0 ? (head.m_Flags | Head::F_HOLD_PITCH)
                                                              : (head.m_Flags & ~Head::F_HOLD_PITCH);
    npc.m_Impl->body.SetHoldFlags((ac.Flags & AC::F_PROTECT_TORSO) != 0,
                                  (ac.Flags & AC::F_PROTECT_TURN) != 0);

    if (info != nullptr && record != nullptr)
    {
        const int32_t n = std::min(int32_t(record->Notifications.Size()), AnimationState::MAX_NOTIFICATIONS);
        for (int32_t i = 0; i < n; ++i)
        {
            const AnimNotification& note = record->Notifications[uint32_t(i)];
            // One notification can fire several times: here at the start, in UpdateAnimationState
            // when its time has passed, and at the end with F_END.
            if ((note.Flags & AnimNotification::F_BEGIN) != 0)
                npc.FireAnimationNotification(note.Id);
            if (note.Time >= 0.0f)
                state.NotificationTimers[i].Start();
            else
                state.NotificationTimers[i].Stop();
        }
        // Timers of a previous record with more notifications would otherwise run on.
        for (int32_t i = n; i < AnimationState::MAX_NOTIFICATIONS; ++i)
            state.NotificationTimers[i].Stop();
    }
    if (record != nullptr && (record->Flags & AnimInfo::F_FORCE_SLEEP) != 0)
        npc.SendMessage(MSG_ANIMATION_SLEEP_START, utility::Variant());

    if (wasPlaying)
    {
        float remaining = 0.0f;
        if (Waiting(state.StartDelay))
            remaining = state.StartDelay.GetLimit() - state.StartDelay.GetTime();
        // Holds back the phase after this one for 85 % of the blend plus what is left of an
        // earlier delay: a fade of 0.2 s with 0.1 s left gives 0.27 s. GetAnimationStartAction
        // answers 3 while it runs.
        state.StartDelay.SetLimit(fade * 0.85f + std::max(remaining, 0.0f));
        state.StartDelay.Start();
    }
    return true;
}

// ---- the per-frame step --------------------------------------------------------------------------

bool BaseNPC::UpdateAnimationState()
{
    // One update ends or advances the playing phase, drops phases that need not start, then starts
    // at most one. True means that phases remain, false that the queue is empty. The rebuild
    // request waits behind the first test, so it is kept until there is a queue to rebuild.
    AnimationState& state = m_AnimationState;
    if (state.AnimationQueue.Size() == 0)
        return false;
    if ((state.RebuildFlags & 1) != 0)
    {
        RebuildAnimationQueue();
        state.RebuildFlags &= ~1u;
    }
    bool phaseEnded = false;
    AnimationObjectRecord previous;
    if (state.AnimationQueue.Size() > 0 && (state.AnimationQueue[0].Flags & AC::F_PLAYING) != 0)
    {
        if (!state.PhaseTimer.IsActive())
            state.PhaseTimer.Start(); // a playing phase without its timer times itself from now
        AC& ac = state.AnimationQueue[0];
        const bool over = IsAnimationPhaseOver();
        const float elapsed = Steps::PhaseElapsed(*this);
        const bool lastIn = (ac.Flags & (AC::F_TRANSITION_IN | AC::F_LAST_TRANSITION)) ==
                            (AC::F_TRANSITION_IN | AC::F_LAST_TRANSITION);
        const bool lastOut = (ac.Flags & (AC::F_TRANSITION_OUT | AC::F_LAST_TRANSITION)) ==
                             (AC::F_TRANSITION_OUT | AC::F_LAST_TRANSITION);
        // TransitionInTime lets the state count as entered before the transition has finished; -1
        // means that only its end does so.
        if (lastIn && ac.pInfo != nullptr && ac.pInfo->TransitionInTime != -1.0f &&
            elapsed > ac.pInfo->TransitionInTime)
            state.InStateAnimationId = ac.AnimationId;
        const Animation* record = ac.pAnim;
        if (over)
        {
            previous = Steps::RecordOf(ac);
            phaseEnded = true;
            // A transition that was stopped leaves InStateAnimationId alone: cut short on the way
            // in it has not entered the state, and cut short on the way out it has not left it.
            if (lastIn && (ac.Flags & AC::F_STOPPING) == 0)
                state.InStateAnimationId = ac.AnimationId;
            if (lastOut && (ac.Flags & AC::F_STOPPING) == 0)
                state.InStateAnimationId = -1;
            state.PhaseTimer.Stop();
            if ((ac.Flags & AC::F_DISABLE_COLLIDER) != 0 && m_Actor != nullptr)
                m_Actor->m_MoveController.m_Flags &= ~uint32_t(NodePhysicsFlags::DisabledDynamicCollider);
            if ((ac.Flags & AC::F_VIRTUAL_DYNAMIC_PIVOT) != 0)
                m_dwFlag &= ~F_DYNAMIC_PIVOT;
            m_Impl->head.m_Flags &= ~(Head::F_HOLD_PITCH | Head::F_HOLD_YAW);
            m_Impl->body.SetHoldFlags(false, false);
            if (record != nullptr && (record->Flags & AnimInfo::F_FORCE_SLEEP) != 0)
                SendMessage(MSG_ANIMATION_SLEEP_END, utility::Variant());
            SendMessage(MSG_ANIMATION_PHASE_END,
                        utility::Variant::MakeString(record != nullptr ? record->Name.Get() : ""));
            if (record != nullptr)
            {
                const int32_t n =
                    std::min(int32_t(record->Notifications.Size()), AnimationState::MAX_NOTIFICATIONS);
                for (int32_t i = 0; i < n; ++i)
                    if ((record->Notifications[uint32_t(i)].Flags & AnimNotification::F_END) != 0)
                        FireAnimationNotification(record->Notifications[uint32_t(i)].Id);
            }
            m_Impl->head.StopEffect();
            // Comes last, because ac refers to this element and must not be used after the erase.
            // What is needed later was saved in previous.
            state.AnimationQueue.Erase(0u);
        }
        else
        {
            if (record != nullptr)
            {
                // At most three notifications a record: the loader drops more with a warning.
                const int32_t n =
                    std::min(int32_t(record->Notifications.Size()), AnimationState::MAX_NOTIFICATIONS);
                for (int32_t i = 0; i < n; ++i)
                {
                    const AnimNotification& note = record->Notifications[uint32_t(i)];
                    utility::Timer& timer = state.NotificationTimers[i];
                    // Repeating notifications restart their timer and one-time ones stop it: a
                    // time of 0.5 with F_REPEAT fires about every 0.5 s, without it once.
                    if (note.Time == -1.0f || !Running(timer, note.Time))
                        continue;
                    FireAnimationNotification(note.Id);
                    if ((note.Flags & AnimNotification::F_REPEAT) != 0)
                        timer.Start();
                    else
                        timer.Stop();
                }
            }
            Impl& impl = *m_Impl;
            if (record != nullptr && (record->Flags & AnimInfo::F_USE_BRUSH) != 0 &&
                impl.m_NumCustomAnimationObjects > 0)
            {
                if (!HasFlag(F_CUSTOM_OBJECTS_ATTACHED))
                {
                    // A connect time of 0.5 and a release time of 2 keep the prop on the character
                    // from 0.5 s to 2 s; a negative release time keeps it until the phase gives
                    // way. After a release no props are left in the slots, so they are not hung
                    // again in this phase.
                    if (record->BrushConnectTime > 0.0f && elapsed > record->BrushConnectTime &&
                        (record->BrushReleaseTime < 0.0f || record->BrushReleaseTime > elapsed))
                    {
                        AttachCustomAnimationObjects(true);
                        const AnimInfo::BrushInfo* brush =
                            ac.pInfo != nullptr ? ac.pInfo->pBrushInfo : nullptr;
                        if (brush != nullptr)
                            for (int32_t i = 0;
                                 i < impl.m_NumCustomAnimationObjects && i < AnimInfo::BrushInfo::MAX_OBJECTS;
                                 ++i)
                                if (INode* node = impl.m_CustomAnimationObjects[i])
                                    node->SetHidden(brush->Hidden[i] != 0);
                    }
                }
                else
                {
                    const ExBrushParams* params = record->pBrushParams;
                    if (params != nullptr && m_Actor != nullptr && m_Actor->IsWorldMarked())
                        for (int32_t i = 0;
                             i < impl.m_NumCustomAnimationObjects && i < AnimInfo::BrushInfo::MAX_OBJECTS;
                             ++i)
                        {
                            INode* node = impl.m_CustomAnimationObjects[i];
                            if (node == nullptr)
                                continue;
                            // Hiding is tested after showing, so once both times have passed the
                            // prop is hidden.
                            if (params->ShowTime[i] > 0.0f && elapsed > params->ShowTime[i])
                                node->SetHidden(false);
                            if (params->HideTime[i] > 0.0f && elapsed > params->HideTime[i])
                                node->SetHidden(true);
                            const bool hidden = (node->GetFlags() & INode::HIDDEN) != 0;
                            if (params->AnimFps[i] > 0.0f && !hidden)
                            {
                                // The prop runs on the phase's clock, not on one of its own: at 30
                                // frames a second and 0.5 s elapsed t is 15. Once t reaches
                                // AnimLength it is no longer animated.
                                const float t = params->AnimFps[i] * elapsed;
                                auto* model = dynamic_cast<VmfNode*>(node);
                                if (model != nullptr && params->AnimLength[i] > t)
                                    model->GetModel().Animate(t);
                            }
                        }
                    if (record->BrushReleaseTime > 0.0f && elapsed > record->BrushReleaseTime)
                    {
                        AttachCustomAnimationObjects(false);
                        ReleaseCustomAnimationObjects(false);
                    }
                }
            }
            const bool useEffect = record != nullptr && (record->SpecialFlags & AnimInfo::SF_USE_EFFECT) != 0;
            // A playing record without the flag puts out an effect left on by an earlier phase,
            // and the light below follows the same rule.
            if (!useEffect)
                SwitchEffectOff();
            else if (ac.EffectId != impl.EffectId)
            {
                SwitchEffectOff();
                SwitchEffectOn(ac);
            }
            const bool useLight = record != nullptr && (record->SpecialFlags & AnimInfo::SF_USE_LIGHT) != 0;
            if (!useLight)
                SwitchLightOff();
            else if (ac.LightId != impl.LightId)
            {
                SwitchLightOff();
                SwitchLightOn(ac);
            }
            if (record != nullptr && (record->Flags & AnimInfo::F_DROP_RAISED_WEAPON) != 0 &&
                impl.fire.m_Weapon != nullptr && m_Actor != nullptr)
                m_Actor->DropHandItems();
        }
    }

    // Phases marked to stop before they started go without a start.
    while (state.AnimationQueue.Size() > 0 &&
           (state.AnimationQueue[0].Flags & (AC::F_PLAYING | AC::F_STOPPING)) == AC::F_STOPPING)
        state.AnimationQueue.Erase(0u);

    // Each pass erases the front phase, breaks or returns, so the loop ends. Several phases can be
    // dropped in one update, but only one is started.
    while (state.AnimationQueue.Size() > 0 && (state.AnimationQueue[0].Flags & AC::F_PLAYING) == 0)
    {
        const int32_t action = GetAnimationStartAction();
        AC& front = state.AnimationQueue[0];
        if (action == 0)
        {
            // The result is not used: on failure the phase stays at the front without F_PLAYING
            // and comes back here in a later update.
            Steps::StartFrontPhase(*this, phaseEnded, previous);
            break;
        }
        if (action == 1)
        {
            state.AnimationQueue.Erase(0u);
            continue;
        }
        if (action == 2)
        {
            // The request goes out at each update that finds the phase still blocked, and the
            // phase starts once m_Weapon has changed accordingly.
            const Fire& fire = m_Impl->fire;
            if ((front.Flags & AC::F_NEED_WEAPON) != 0 && fire.m_Weapon == nullptr)
                SendEvent(EVENT_RAISE_WEAPON);
            if ((front.Flags & AC::F_FORCE_HIDE_WEAPON) != 0 && fire.m_Weapon != nullptr)
                SendEvent(EVENT_HIDE_WEAPON);
            return true;
        }
        if (action == 3)
            return true;
        // Skipping the last transition in still counts as entering the state; with
        // InStateAnimationId left at -1 the matching transition out would be dropped as having
        // nothing to leave.
        if ((front.Flags & (AC::F_TRANSITION_IN | AC::F_LAST_TRANSITION)) ==
            (AC::F_TRANSITION_IN | AC::F_LAST_TRANSITION))
            state.InStateAnimationId = front.AnimationId;
        state.AnimationQueue.Erase(0u);
    }

    if (state.AnimationQueue.Size() == 0)
    {
        state.AnimationQueue.Clear(); // back to the in-place storage
        if (m_Actor != nullptr && Steps::PlayingAnimation(*this) != -1)
        {
            m_Actor->StopCustomAnimation(0.2f);
            state.CurrentAnimationId = -1;
        }
        state.CurrentAnim = nullptr;
        state.CurrentInfo = nullptr;
        // With no next phase to start, StartFrontPhase could not announce the end of the last
        // phase's objects or put its props away, so both happen here.
        if (phaseEnded)
        {
            Steps::SendRecord(*this, MSG_ANIMATION_OBJECTS_END, previous);
            Steps::PutCustomObjectsAway(*this);
        }
        SendMessage(MSG_ANIMATION_QUEUE_EMPTY, utility::Variant());
        state.InStateAnimationId = -1;
        return false;
    }
    return true;
}

} // namespace Vesk::kavrel::ai
