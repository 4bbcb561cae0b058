// The NPC's record in the actor's save: its body, head and fire parts, its timers, the stuck
// detector, the policy status, the character's state, the queues (written, and empty after a
// load), the animation state, the dirty position, and the props of a custom animation. Loading
// rebuilds the animation queue and puts the props, the light and the effect back.
#include <cmath>
#include <cstring>

#include "AI/npc/AI_AnimationConfigurator.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/foundation/AI_Component.h"
#include "AI/manager/AI_ComponentInSlot.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/npc/AI_NpcDoors.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/manager/AI_WayPointItem.h"
#include "Animation/VmfAnimator.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "World/INode.h"

namespace Vesk::kavrel::ai
{

namespace
{
using utility::SerializerEx;

// Written ahead of the room number by SaveRoom and compared by LoadRoom, so a stream that has
// slipped out of step fails here instead of giving a wrong room.
constexpr uint32_t ROOM_TAG = 0x41565754;      // 'AVWT'
constexpr uint32_t ANIMATION_TAG = 0x44494E41; // 'ANID'
// Goes into the record ahead of the policy timers and again ahead of the policy words. Count
// refuses a record whose number differs, so a change of LAST_POLICY makes records saved before it
// fail to load.
constexpr uint32_t POLICY_COUNT = BaseNPC::LAST_POLICY;

// ---- item kinds of this record ----

// The stuck detector's velocity window in its 32-bit layout: the count, two bytes of padding,
// the 24 samples and their sum (304 bytes).
struct VelocityWindowItem
{
    // Points at the live window and owns nothing; the item is built on the stack for a single
    // Serialize call.
    BaseNPC::Impl::VelocityWindow* window;
};

// 16 bytes: a flag word and three floats.
struct FlaggedPointItem
{
    bool* flag;
    Vector3* point;
};

// An actor event's value: its three parameter words and its blend time.
struct EventValueItem
{
    BaseNPC::BaseActorEvent* event;
};

// True when none of the n floats is a NaN or an infinity; true as well for n of 0.
bool FiniteAll(const float* f, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (!std::isfinite(f[i]))
            return false;
    return true;
}

} // namespace

namespace utility
{
template <> struct SerializeAdapterObject<VelocityWindowItem> : PlainAdapterBase<VelocityWindowItem>
{
    // Two words, 24 vectors and the sum: 2 + 2 + 24 * 12 + 12 = 304. Write and Read must move
    // exactly these bytes in the same order.
    static constexpr uint32_t kSize = BaseNPC::Impl::VELOCITY_WINDOW_BYTES;
    static bool Write(ISave* s, char*, const VelocityWindowItem& v, IManager*, uint32_t)
    {
        const BaseNPC::Impl::VelocityWindow& w = *v.window;
        // The && chains stop at the first failed write, so nothing more goes to the stream after
        // it. The zero word is the padding that Read takes and ignores.
        bool ok = s->WriteWord(w.count) && s->WriteWord(0);
        for (const Vector3& p : w.samples)
            ok = ok && s->WriteVector3(p);
        return ok && s->WriteVector3(w.sum);
    }
    static bool Read(ILoad* l, char* e, VelocityWindowItem& v, IManager*, uint32_t)
    {
        // Read into a local copy, so that a short or refused record leaves the live window as it
        // was.
        BaseNPC::Impl::VelocityWindow w;
        uint16_t padding = 0;
        bool ok = ReadWordInto(l, w.count) && ReadWordInto(l, padding);
        for (Vector3& p : w.samples)
            ok = ok && ReadFloatsInto(l, &p.x, 3);
        ok = ok && ReadFloatsInto(l, &w.sum.x, 3);
        // A count equal to VELOCITY_WINDOW is a full window and passes; one more is refused, as
        // there is no sample behind it.
        if (!ok || w.count > BaseNPC::Impl::VELOCITY_WINDOW)
        {
            SafeStrCopy(e, "Save load error: velocity window", SERIALIZER_ERROR_TEXT_SIZE);
            return false;
        }
        *v.window = w;
        return true;
    }
};

template <> struct SerializeAdapterObject<FlaggedPointItem> : PlainAdapterBase<FlaggedPointItem>
{
    static constexpr uint32_t kSize = 16;
    static bool Write(ISave* s, char*, const FlaggedPointItem& v, IManager*, uint32_t)
    {
        // The flag takes a whole dword, always 1 or 0, which makes 4 + 12 = 16 bytes with the
        // point.
        return s->WriteDword(*v.flag ? 1u : 0u) && s->WriteVector3(*v.point);
    }
    static bool Read(ILoad* l, char* e, FlaggedPointItem& v, IManager*, uint32_t)
    {
        uint32_t flag = 0;
        float xyz[3];
        // All four values are read and tested before either target is touched, so flag and point
        // change together or not at all. Only the low byte of the flag word counts: 0x00000001
        // gives true, 0x00000100 gives false.
        if (!l->ReadDword(flag) || !ReadFloatsInto(l, xyz, 3) || !FiniteAll(xyz, 3))
        {
            SafeStrCopy(e, "Save load error: point", SERIALIZER_ERROR_TEXT_SIZE);
            return false;
        }
        *v.flag = (flag & 0xFF) != 0;
        *v.point = Vector3(xyz[0], xyz[1], xyz[2]);
        return true;
    }
};

template <> struct SerializeAdapterObject<EventValueItem> : PlainAdapterBase<EventValueItem>
{
    // Three parameter words and the blend time, 3 * 4 + 4 = 16 bytes, whatever the event kind
    // makes of its words.
    static constexpr uint32_t kSize = 16;
    static bool Write(ISave* s, char*, const EventValueItem& v, IManager*, uint32_t)
    {
        const auto& p = v.event->Param;
        return s->WriteDword(p.words[0]) && s->WriteDword(p.words[1]) && s->WriteDword(p.words[2]) &&
               s->WriteFloat(v.event->BlendTime);
    }
    static bool Read(ILoad* l, char*, EventValueItem& v, IManager*, uint32_t)
    {
        // Fills the event in place, so a failed read can leave it half filled. Items passes a
        // temporary that it drops afterwards, so this never reaches the NPC's queue.
        auto& p = v.event->Param;
        return l->ReadDword(p.words[0]) && l->ReadDword(p.words[1]) && l->ReadDword(p.words[2]) &&
               l->ReadFloat(v.event->BlendTime);
    }
};
} // namespace utility

// Nested in BaseNPC, so these static steps can reach its members whatever their access. Save and
// Load both run Items, which keeps a single list of fields for the two directions; Rebuild then
// follows on loading only.
struct BaseNPC::SaveSteps
{
    // An animation index of the NPC's character, saved by the animation's name.
    struct AnimationIndex
    {
        // The address of the member itself: SaveAnimation reads through it and LoadAnimation
        // stores the index it found through it.
        int32_t* id;
        const BaseNPC* npc;
    };

    static bool SaveRoom(ISave* s, const void* value, IManager*)
    {
        return s->WriteDword(ROOM_TAG) && s->WriteInt(*static_cast<const int32_t*>(value));
    }
    static bool LoadRoom(ILoad* l, void* value, IManager*)
    {
        uint32_t tag = 0;
        int32_t room = -1;
        // The room is stored only after both the tag and the number were read, so a failure leaves
        // the old room in place.
        if (!l->ReadDword(tag) || tag != ROOM_TAG || !l->ReadInt(room))
            return false;
        *static_cast<int32_t*>(value) = room;
        return true;
    }

    static bool SaveAnimation(ISave* s, const void* value, IManager* manager)
    {
        // The name is saved rather than the index because an index is only a position in the
        // character's animation list, and that may differ when the record is loaded.
        const auto& item = *static_cast<const AnimationIndex*>(value);
        const VmfAnimator* animator =
            item.npc->m_Actor != nullptr ? item.npc->m_Actor->m_AnimContext.m_AnimatorContext.GetAnimator() : nullptr;
        const int32_t id = *item.id;
        // An index of -1 means no animation and is written as the tag and a false flag. This needs
        // no animator, so an NPC without a character can still be saved as long as its indices are
        // -1.
        const bool present = id != -1;
        if (!s->WriteDword(ANIMATION_TAG) || !s->WriteBool(present))
            return false;
        if (!present)
            return true;
        // An index that is present must name an animation of the current animator. Otherwise the
        // step fails, with the tag and the flag already in the stream.
        if (animator == nullptr || id < 0 || id >= animator->GetNumAnims())
            return false;
        BufString<32, 0> name;
        name = animator->GetAnimation(id).GetID();
        char error[utility::SERIALIZER_ERROR_TEXT_SIZE];
        return utility::SerializeAdapterObject<BufString<32, 0>>::Write(s, error, name, manager, 0);
    }
    static bool LoadAnimation(ILoad* l, void* value, IManager* manager)
    {
        auto& item = *static_cast<AnimationIndex*>(value);
        uint32_t tag = 0;
        bool present = false;
        if (!l->ReadDword(tag) || tag != ANIMATION_TAG || !l->ReadBool(present))
            return false;
        if (!present)
        {
            *item.id = -1;
            return true;
        }
        BufString<32, 0> name;
        char error[utility::SERIALIZER_ERROR_TEXT_SIZE];
        // The index is then looked up by name in the NPC's present character. A name that isn't
        // found does not fail the load; the index takes whatever FindAnimationId returns.
        if (!utility::SerializeAdapterObject<BufString<32, 0>>::Read(l, error, name, manager, 0))
            return false;
        *item.id = item.npc->FindAnimationId(name.Get());
        return true;
    }

    // A door by the handle of its world object; 0xFFFFFFFF none.
    static bool SaveDoor(ISave* s, const void* value, IManager*)
    {
        const Door* door = *static_cast<Door* const*>(value);
        return s->WriteDword(INpcDoors::GetDoorHandle(door));
    }
    static bool LoadDoor(ILoad* l, void* value, IManager* manager)
    {
        uint32_t handle = 0;
        if (!l->ReadDword(handle))
            return false;
        Door*& door = *static_cast<Door**>(value);
        // Cleared before the lookup, so the door known before the load never survives a good read.
        // A handle that finds no door, or a manager without the door component, gives null and
        // still counts as success; only a failed read returns false.
        door = nullptr;
        if (handle == 0xFFFFFFFFu)
            return true;
        INpcDoors* rooms = ComponentInSlot<INpcDoors>(manager);
        door = rooms != nullptr ? rooms->FindDoorByHandle(handle) : nullptr;
        return true;
    }

    // Moves an IntervalTimer through a ParamTimer, with the interval as its parameter, so one
    // function serves both directions.
    static void Interval(SerializerEx& s, IntervalTimer& t)
    {
        utility::ParamTimer p(t.interval);
        // Assigns just the Timer part of p and leaves the interval given to its constructor alone.
        static_cast<utility::Timer&>(p) = t.timer;
        s.Serialize(p);
        // t changes only after a clean read with a usable interval; on any error it keeps its old
        // timer and interval.
        if (s.IsLoading() && !s.HasError())
        {
            // An interval may be endless (a timer that never runs out), never a NaN.
            if (std::isnan(p.GetParam()))
                s.SetError("Loaded object is incorrect");
            else
            {
                t.timer = p;
                t.interval = p.GetParam();
            }
        }
    }
    // A limited timer written as a timer and its interval.
    static void LimitAsInterval(SerializerEx& s, utility::LimitedTimer& t)
    {
        // The temporary takes the Timer part of t and its limit. On loading, Interval has already
        // refused a NaN, so SetLimit below never receives one.
        IntervalTimer i{t, t.GetLimit()};
        Interval(s, i);
        if (s.IsLoading() && !s.HasError())
        {
            static_cast<utility::Timer&>(t) = i.timer;
            t.SetLimit(i.interval);
        }
    }

    static void Count(SerializerEx& s, uint32_t expected)
    {
        // Saving writes the expected number; loading overwrites it with the saved one and
        // compares. A record with 12 entries read where 13 are expected sets the error here,
        // before the entries after it would be read as the wrong fields.
        uint32_t count = expected;
        s.Serialize(count);
        if (s.IsLoading() && !s.HasError() && count != expected)
            s.SetError("Save load error: policy count");
    }

    static void AnimationId(SerializerEx& s, BaseNPC& npc, int32_t& id)
    {
        // The item lives on the stack and holds addresses only, so it must not be kept beyond this
        // call.
        AnimationIndex item{&id, &npc};
        if (s.IsSaving())
            s.SaveCustom(&item, SaveAnimation);
        else
            s.LoadCustom(&item, LoadAnimation);
    }

    static void Phase(SerializerEx& s, BaseNPC& npc, AnimationState::AC& ac)
    {
        // The order of these lines is the layout of one phase in the record. A field added,
        // removed or moved here changes the format for saving and loading alike. The items for
        // pInfo and pAnim take the address of the pointer, so that loading can replace the pointer
        // itself.
        AnimationId(s, npc, ac.AnimationId);
        s.Serialize(ac.Length);
        s.Serialize(ac.StopTime);
        s.Serialize(ac.FadeIn);
        s.Serialize(ac.FadeOut);
        utility::AnimInfoItem info{&ac.pInfo};
        s.Serialize(info);
        s.Serialize(ac.LevelObjectId);
        s.Serialize(ac.SoundName);
        s.Serialize(ac.ChairId);
        s.Serialize(ac.EffectId);
        s.Serialize(ac.LightId);
        s.Serialize(ac.SoundIndex);
        s.Serialize(ac.SpareByte);
        s.Serialize(ac.SpareWord);
        s.Serialize(ac.Flags);
        utility::AnimationItem anim{&ac.pAnim};
        s.Serialize(anim);
        s.Serialize(ac.AwaitTimer);
    }

    // The items after the parts, in their order, for both directions. Loading reads the queues
    // into temporaries; what the record rebuilds is done by the caller.
    static void Items(SerializerEx& s, ISave* saver, ILoad* loader, IManager* manager, BaseNPC& npc,
                      uint32_t& customMask)
    {
        // Each Serialize call below writes when saving and reads when loading, so the order of the
        // statements is the record format. Fields that decide what follows, such as counts, an
        // event's Id and m_dwFlag, must stay ahead of the items that depend on them.
        Impl& impl = *npc.m_Impl;
        s.Serialize(impl.StatusTimer);
        Count(s, POLICY_COUNT);
        for (utility::Timer& t : impl.PolicyTimers)
            s.Serialize(t);
        s.Serialize(impl.HoldTimer);
        s.Serialize(impl.NoRunTimer);
        s.Serialize(impl.StuckTimer);
        s.Serialize(impl.DoorCheckTimer);
        Interval(s, impl.ObstacleProbeTimer);
        s.Serialize(impl.EventDelay);
        s.Serialize(impl.CustomAnimationDelay);
        s.Serialize(impl.StuckSamplePosition);
        s.Serialize(impl.StuckSampleTimer);
        s.Serialize(impl.StuckEvaluationTimer);
        s.Serialize(impl.Stuck);
        s.Serialize(impl.ReportedStuck);
        VelocityWindowItem window{&impl.Velocity};
        s.Serialize(window);
        s.Serialize(impl.AfterVelocityTimer);
        Interval(s, impl.StrafeTimer);
        s.Serialize(impl.LightId);
        s.Serialize(impl.EffectId);

        // Goes through a local because the record holds the level as one byte; only levels from 0
        // to 255 come back unchanged.
        uint8_t attention = uint8_t(npc.m_AttentionLevel);
        s.Serialize(attention);
        if (s.IsLoading())
            npc.m_AttentionLevel = attention;
        s.Serialize(npc.m_MoveDirection);
        s.Serialize(npc.m_FaceDirection);
        s.Serialize(npc.m_dwFinishRoomId);
        s.Serialize(npc.m_MoveAngle);
        s.Serialize(npc.m_dwRequestId);
        s.Serialize(npc.m_dwNewRequestId);
        s.CheckPoint('s');

        // The policy status: its own pass on the same stream.
        if (!s.HasError())
        {
            // Save passes only the saver and Load only the loader, so the saver pointer tells the
            // direction. The status uses the raw stream, so its bytes lie exactly between the
            // items before and after this block, and both directions must call it at this point.
            const bool ok = saver != nullptr ? npc.m_Status.Save(saver, manager) : npc.m_Status.Load(loader, manager);
            if (!ok)
                s.SetError("Save load error: policy status");
        }

        s.Serialize(npc.m_NewStatusKind);
        Count(s, POLICY_COUNT);
        for (uint32_t& word : npc.m_NewPolicy)
            s.Serialize(word);
        s.Serialize(npc.m_dwCheckFlags);
        s.Serialize(npc.m_dwFlag);
        // The item wants the address of a pointer to const, so the member goes through this local
        // and is put back after loading.
        const WayPoint* held = npc.m_pHeldWayPoint;
        utility::WayPointItem heldItem{&held};
        s.Serialize(heldItem);
        if (s.IsLoading())
            npc.m_pHeldWayPoint = const_cast<WayPoint*>(held);
        s.CheckPoint('b');

        BaseActorState& state = npc.m_BaseActorState;
        s.Serialize(state.Position);
        if (s.IsSaving())
            s.SaveCustom(&state.RoomId, SaveRoom);
        else
            s.LoadCustom(&state.RoomId, LoadRoom);
        s.Serialize(state.CustomAnimationIndex);
        s.Serialize(state.StateWord);
        s.Serialize(state.Gait);
        s.Serialize(state.StandType);
        s.Serialize(state.Box);

        // The command and event queues: written, read into temporaries and dropped.
        int32_t commands = int32_t(npc.m_ActorCommands.Size());
        s.Serialize(commands);
        for (int32_t i = 0; i < commands && !s.HasError(); ++i)
        {
            // On loading this is an empty command that is filled and thrown away. The reads are
            // still needed, because they move the stream on to the fields behind the queue.
            BaseActorCommand c = s.IsSaving() ? npc.m_ActorCommands[uint32_t(i)] : BaseActorCommand{};
            s.Serialize(c.type);
            s.Serialize(c.value);
        }
        int32_t events = int32_t(npc.m_ActorEvents.Size());
        s.Serialize(events);
        for (int32_t i = 0; i < events && !s.HasError(); ++i)
        {
            BaseActorEvent e = s.IsSaving() ? npc.m_ActorEvents[uint32_t(i)] : BaseActorEvent{};
            // Must be known before the branch below, since the Id decides whether an entity
            // reference or a 16-byte value follows.
            s.Serialize(e.Id);
            // An event without text is saved as an empty string. On loading the text is read to
            // keep the stream in step, but it is not given to the event.
            BufString<32, 0> text;
            if (s.IsSaving() && e.Text.Get() != nullptr)
                text = e.Text.Get();
            s.Serialize(text);
            s.Serialize(e.QueueTimer);
            // The item events carry their item as an entity reference (a drop's item is null);
            // every other event its 16-byte value.
            if (e.Id == EVENT_PICKUP_ITEM || e.Id == EVENT_DROP_ITEM)
            {
                utility::EntityItem item{&e.pPickUpItem};
                s.Serialize(item);
            }
            else
            {
                EventValueItem value{&e};
                s.Serialize(value);
            }
        }

        s.Serialize(npc.m_EnemyDistance);
        s.Serialize(npc.m_EnemyDistance2);
        s.Serialize(npc.m_EnemySoundDistance);
        s.Serialize(npc.m_EnemyPathDistance);
        LimitAsInterval(s, npc.m_SoundDistanceTimer);
        LimitAsInterval(s, npc.m_PathDistanceTimer);

        const WayPoint* nearest = npc.m_pNearestWayPoint;
        utility::WayPointItem nearestItem{&nearest};
        s.Serialize(nearestItem);
        if (s.IsLoading())
            npc.m_pNearestWayPoint = const_cast<WayPoint*>(nearest);
        LimitAsInterval(s, npc.m_NearestWayPointTimer);
        Interval(s, npc.m_BlockCheckTimer);
        Interval(s, npc.m_DirectWayCheckTimer);
        s.Serialize(npc.m_PathProbeTimer);

        AnimationState& a = npc.m_AnimationState;
        s.Serialize(a.PhaseTimer);
        Count(s, uint32_t(AnimationState::MAX_NOTIFICATIONS));
        for (utility::Timer& t : a.NotificationTimers)
            s.Serialize(t);
        AnimationId(s, npc, a.CurrentAnimationId);
        int32_t phases = int32_t(a.AnimationQueue.Size());
        s.Serialize(phases);
        if (s.IsLoading())
            a.AnimationQueue.Clear();
        for (int32_t i = 0; i < phases && !s.HasError(); ++i)
        {
            // Saving works on a copy of the entry, loading on a fresh one that joins the queue
            // only after the whole phase was read without error. The queue was emptied above, so
            // phases from before the load don't mix with the saved ones.
            AnimationState::AC ac = s.IsSaving() ? a.AnimationQueue[uint32_t(i)] : AnimationState::AC{};
            Phase(s, npc, ac);
            if (s.IsLoading() && !s.HasError())
                a.AnimationQueue.PushBack(ac);
        }
        AnimationId(s, npc, a.InStateAnimationId);
        s.Serialize(a.RebuildFlags);
        s.Serialize(a.StartDelay);
        utility::AnimInfoItem currentInfo{&a.CurrentInfo};
        s.Serialize(currentInfo);
        utility::AnimationItem currentAnim{&a.CurrentAnim};
        s.Serialize(currentAnim);
        // The number of entries actually saved, not the capacity, so the loop below reads just as
        // many as were written.
        int32_t answered = a.AnsweredEvents.Size();
        s.Serialize(answered);
        if (s.IsLoading())
            a.AnsweredEvents.Clear();
        for (int32_t i = 0; i < answered && !s.HasError(); ++i)
        {
            AnimationState::AnsweredEvent entry = s.IsSaving() ? a.AnsweredEvents[i] : AnimationState::AnsweredEvent{};
            s.Serialize(entry.key);
            s.Serialize(entry.timer);
            if (s.IsLoading() && !s.HasError())
            {
                // Entries beyond the capacity are read and dropped with a warning, not treated as
                // an error. With two entries too many, the last two are lost, yet the stream stays
                // in step and the rest of the load goes on.
                if (a.AnsweredEvents.Size() >= int32_t(AnimationState::MAX_ANSWERED_EVENTS))
                    LogWarning("WARNING: Assertion failed! (m_Size < sz): a saved NPC answers too many events");
                else
                    a.AnsweredEvents.PushBack(entry);
            }
        }

        s.Serialize(npc.m_DirtyFromPosition);
        s.Serialize(npc.m_DirtyToPosition);
        s.Serialize(npc.m_DirtyIdleTimer);
        s.Serialize(npc.m_DirtyReturnTimer);
        utility::ObjectItem enemy{&npc.m_pEnemy};
        s.Serialize(enemy);
        // The address of the member is passed, so LoadDoor can replace the pointer. The door
        // itself is not saved here, only its handle.
        if (s.IsSaving())
            s.SaveCustom(&npc.m_pDoor, SaveDoor);
        else
            s.LoadCustom(&npc.m_pDoor, LoadDoor);
        s.Serialize(npc.m_dwDoorRequestId);
        s.Serialize(npc.m_HomePosition);
        // The gait timer stands twice; both items go to the same member.
        Interval(s, npc.m_GaitTimer);
        // On loading, this second copy is the one that stays. Dropping either line would shift
        // every field behind it.
        Interval(s, npc.m_GaitTimer);

        s.Serialize(npc.m_BlockedTimer);
        s.Serialize(npc.m_CustomDangerWalkAnimation);
        s.Serialize(npc.m_CustomDangerAnimation);
        s.Serialize(npc.m_dwBaseMovePolicy);
        // Ties the active flag and the point together as one 16-byte item, so a point that isn't
        // finite leaves both untouched.
        FlaggedPointItem reference{&npc.m_MoveTemplateRef.active, &npc.m_MoveTemplateRef.point};
        s.Serialize(reference);
        s.Serialize(npc.m_CameraDistance);
        s.Serialize(npc.m_CustomConditions);

        int32_t objects = impl.m_NumCustomAnimationObjects;
        s.Serialize(objects);
        // The count bounds the bits of the mask and the walk over the object array, so a negative
        // one or one above MAX_CUSTOM_OBJECTS is refused. The maximum itself is allowed.
        if (s.IsLoading() && !s.HasError() && (objects < 0 || objects > int32_t(Impl::MAX_CUSTOM_OBJECTS)))
            s.SetError("Loaded object is incorrect");
        // With no objects, the animation info, the level object and the mask are all absent from
        // the record.
        if (objects > 0)
        {
            utility::AnimInfoItem info{&impl.m_CustomAnimationInfo};
            s.Serialize(info);
            s.Serialize(impl.m_CustomAnimationLevelObjectId);
            // When loading, m_dwFlag already holds the saved flags, as it was read further up.
            // Both directions therefore agree on whether a mask follows.
            if ((npc.m_dwFlag & F_CUSTOM_OBJECTS_ATTACHED) != 0)
            {
                if (s.IsSaving())
                {
                    // Bit i stands for object i being hidden. With objects 0 and 2 hidden the mask
                    // is 1 + 4 = 5; an empty slot leaves its bit at 0.
                    customMask = 0;
                    for (int32_t i = 0; i < objects; ++i)
                        if (impl.m_CustomAnimationObjects[i] != nullptr &&
                            (impl.m_CustomAnimationObjects[i]->GetFlags() & INode::HIDDEN) != 0)
                            customMask |= 1u << uint32_t(i);
                }
                // Without the attached flag no mask is written, and on loading the caller's 0
                // remains, which hides nothing.
                s.Serialize(customMask);
            }
        }
        if (s.IsLoading())
        {
            // The count comes back through the re-made objects.
            impl.m_NumCustomAnimationObjects = 0;
            // The record had no info or level object in this case, so the members still hold
            // values from before the load. They are cleared because Rebuild takes an info that is
            // not null as the order to fetch props.
            if (objects <= 0)
            {
                impl.m_CustomAnimationInfo = nullptr;
                impl.m_CustomAnimationLevelObjectId = -1;
            }
        }
    }

    // What loading rebuilds: the props, the light and the effect of the front phase.
    static void Rebuild(BaseNPC& npc, uint32_t customMask)
    {
        // Runs only after a load without errors, since it relies on the loaded flags, ids and
        // animation queue. The props must be fetched first, as attaching and hiding further down
        // work on the array they fill.
        Impl& impl = *npc.m_Impl;
        // The info and the level object are copied first, so the call below gets the loaded
        // values.
        const AnimInfo* info = impl.m_CustomAnimationInfo;
        const int32_t levelObject = impl.m_CustomAnimationLevelObjectId;
        if (info != nullptr)
            npc.AcquireCustomAnimationObjects(info, levelObject);
        auto& queue = npc.m_AnimationState.AnimationQueue;
        if (queue.Size() > 0)
        {
            // Only the front phase gets its light and effect back. Each needs two ids other than
            // -1: the NPC's own, which tells that it was on when saved, and the one of the phase.
            const AnimationState::AC& front = queue[0];
            if (impl.LightId != -1 && front.LightId != -1)
                npc.SwitchLightOn(front);
            if (impl.EffectId != -1 && front.EffectId != -1)
                npc.SwitchEffectOn(front);
        }
        if ((npc.m_dwFlag & F_CUSTOM_OBJECTS_ATTACHED) != 0)
        {
            // The loaded flag describes the saved NPC, while the props were only just fetched. It
            // is cleared so that the attaching starts from the unattached state.
            npc.m_dwFlag &= ~F_CUSTOM_OBJECTS_ATTACHED;
            npc.AttachCustomAnimationObjects(true);
            // Hiding comes after attaching and goes by index: a mask of 5 hides objects 0 and 2.
            // This relies on the props being fetched in the same order as when the mask was built.
            for (int32_t i = 0; i < impl.m_NumCustomAnimationObjects; ++i)
                if (impl.m_CustomAnimationObjects[i] != nullptr && (customMask & (1u << uint32_t(i))) != 0)
                    impl.m_CustomAnimationObjects[i]->SetHidden(true);
        }
    }
};

// Writes the body, the head and the fire part on the raw stream and then the remaining items
// through the pass. Load reads them in this same order. A false return can leave a partly written
// record in the stream, so the caller has to discard it.
bool BaseNPC::Save(ISave* stream, IManager* manager)
{
    VESK_ASSERT_TEXT(stream != nullptr, "stream != NULL");
    if (stream == nullptr)
        return false;
    // Begin comes before the parts, so whatever it puts in the stream for SAVE_VERSION stands
    // ahead of them.
    SerializerEx pass(manager);
    if (!pass.Begin(nullptr, stream, SAVE_VERSION, 0))
        return false;
    if (!m_Impl->body.Save(stream, manager) || !m_Impl->head.Save(stream, manager) ||
        !m_Impl->fire.Save(stream, manager))
        return false;
    uint32_t mask = 0;
    SaveSteps::Items(pass, stream, nullptr, manager, *this, mask);
    return !pass.HasError();
}

// Loads in place, without a way back: a false return can leave the NPC with some parts or fields
// replaced. If a part fails, the present props are still held; once Items has started they are
// released, and a failure there skips Rebuild, so no saved props, light or effect return.
bool BaseNPC::Load(ILoad* stream, IManager* manager)
{
    VESK_ASSERT_TEXT(stream != nullptr, "stream != NULL");
    if (stream == nullptr)
        return false;
    SerializerEx pass(manager);
    if (!pass.Begin(stream, nullptr, SAVE_VERSION, 0))
        return false;
    // The && order is the order of the record, and the first part that fails keeps the ones after
    // it from reading.
    if (!m_Impl->body.Load(stream, manager) || !m_Impl->head.Load(stream, manager) ||
        !m_Impl->fire.Load(stream, manager))
        return false;
    // The props of a custom animation that plays now go back before the record replaces them.
    ReleaseCustomAnimationObjects(false);
    // Stays 0 unless the record carries a mask, so Rebuild then leaves the props visible.
    uint32_t mask = 0;
    SaveSteps::Items(pass, nullptr, stream, manager, *this, mask);
    // Emptied even when the pass failed, so commands and events queued before the load never act
    // on the loaded state.
    m_ActorCommands.Clear();
    m_ActorEvents.Clear();
    if (pass.HasError())
        return false;
    SaveSteps::Rebuild(*this, mask);
    return true;
}

} // namespace Vesk::kavrel::ai
