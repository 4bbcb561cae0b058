// The AI player's save record: after the object's record, a pass of its own with the frame
// steps' state, the decamouflage actions with their timer slots, the rooms, the vision job in
// flight (made again on load, so its result is accepted) and the follower and attraction.
#include <algorithm>

#include "AI/foundation/AI_Alloc.h"
#include "AI/foundation/AI_CustomSaver.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/manager/AI_Player.h"
#include "AI/manager/AI_PlayerVisionJob.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/manager/AI_WayPointItem.h"
#include "Core/AssertText.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"

namespace Vesk::kavrel::ai
{

namespace
{
constexpr uint16_t PLAYER_DATA_VERSION = 0x1000;

// An actor reference goes through the object item (its type and its entity's save id).
// An actor reference ('a'); one whose actor did not come back loads as none.
void SaveActor(utility::SerializerEx& pass, Actor* actor)
{
    pass.Save(utility::ActorRefOrNull{&actor});
}

Actor* LoadActor(utility::SerializerEx& pass)
{
    Actor* actor = nullptr;
    utility::ActorRefOrNull item{&actor};
    pass.Load(item);
    return actor;
}
} // namespace

// The order of the calls is the record's format: no field carries a name here, so Load has to read
// the same types in the same order. A field added or moved in one method has to be added or moved
// in the other.
bool Player::Save(ISave* stream)
{
    VESK_ASSERT_TEXT(stream != nullptr, "stream");
    if (stream == nullptr || !Object::Save(stream))
        return false;
    utility::SerializerEx pass(m_Manager);
    if (!pass.Begin(nullptr, stream, PLAYER_DATA_VERSION, 0))
        return false;
    pass.Save(m_FlatDirection);
    pass.Save(m_FrameAngle);
    // The flag tells Load whether a timer and a form id follow; without it the reader could not
    // know where the cloth timers begin.
    pass.Save(m_Form != nullptr);
    if (m_Form != nullptr)
    {
        pass.Save(m_Form->timer);
        pass.Save(m_Form->formId);
    }
    pass.Save(m_ClothBeginTimer);
    pass.Save(m_ClothEndTimer);
    pass.Save(m_LockPickTimer);
    pass.Save(m_WeaponRaisedTimer);
    pass.Save(m_HitTimer);
    // The table size is written ahead of the entries so that Load can refuse a record made for
    // another size. All entries are written, used or not; the number in use, m_ActiveActions,
    // follows after the timers.
    pass.Save(uint32_t(MAX_DC_ACTIONS));
    for (uint32_t i = 0; i < MAX_DC_ACTIONS; ++i)
    {
        const DC_Info& info = m_DC_Info[i];
        pass.Save(info.dwId);
        pass.Save(info.dwFlags);
        pass.Save(info.fMinRadius);
        pass.Save(info.fMaxRadius);
        pass.Save(info.fTime);
        // A pointer is worthless in another run, so the action's timer travels as an index into
        // m_DC_Timers: a pointer to the fourth timer becomes 3, and no timer becomes -1. The next
        // line also turns an index outside the table into -1.
        const int32_t slot = info.pTimer != nullptr ? int32_t(info.pTimer - m_DC_Timers) : -1;
        pass.Save(slot >= 0 && slot < int32_t(MAX_DC_ACTIONS) ? slot : -1);
    }
    pass.Save(uint32_t(MAX_DC_ACTIONS));
    for (uint32_t i = 0; i < MAX_DC_ACTIONS; ++i)
        pass.Save(m_DC_Timers[i]);
    pass.Save(m_ActiveActions);
    pass.Save(m_FarPosition);
    pass.Save(m_FarMoveTimer);
    // Rooms and forms are handles of this run: they travel as the room's persistent id and the
    // form's name.
    pass.SaveCustom(&m_LastRoom, utility::SaveRoomRef);
    pass.SaveCustom(&m_PrevRoom, utility::SaveRoomRef);
    pass.Save(m_RoomTimer);
    pass.Save(m_dwFlags);
    // The zone visitor's pass, inside the player's.
    if (!pass.HasError())
    {
        // A player without a visitor writes an empty one's record.
        IZoneVisitor* none = m_ZoneVisitor == nullptr ? IZoneVisitor::New() : nullptr;
        // The visitor writes straight to the stream, between two fields of the open pass. Its
        // record has to be there even for a player without a visitor, since Load reads one at this
        // place in either case.
        IZoneVisitor* visitor = m_ZoneVisitor != nullptr ? m_ZoneVisitor : none;
        if (visitor == nullptr || !visitor->Save(stream, ZoneForms()))
            pass.SetError("Custom save error");
        if (none != nullptr)
            none->DeleteThis();
    }
    pass.SaveCustom(&m_ZoneFormId, utility::SaveFormRef);
    pass.Save(m_Visibility);
    pass.Save(m_Reserved1);
    pass.Save(m_VisionTimer);
    pass.Save(m_Reserved2);
    pass.Save(m_Reserved3);
    pass.SaveCustom(&m_DefaultZoneFormId, utility::SaveFormRef);
    pass.SaveCustom(&m_ReservedRoom, utility::SaveRoomRef);
    pass.Save(m_WeaponRaised);
    pass.Save(m_Stance);
    pass.Save(m_Index);
    const WayPoint* waypoint = m_WayPoint;
    pass.Save(utility::WayPointItem{&waypoint});
    pass.Save(utility::LightTimerItem{&m_WayPointTimer});
    pass.Save(m_TemplateValue);
    pass.Save(utility::LightTimerItem{&m_GoAsideTimer});
    pass.Save(m_WalkTimer);
    pass.Save(m_AimOffset);
    pass.Save(utility::LightTimerItem{&m_BodyCheckTimer});
    pass.Save(m_NeutralizePosition);
    SaveActor(pass, m_Follower);
    pass.Save(m_AimTimer);
    pass.Save(utility::LightTimerItem{&m_NearBodiesTimer});
    pass.Save(m_NearBodies.Size());
    for (uint32_t i = 0; i < m_NearBodies.Size(); ++i)
    {
        Object* body = m_NearBodies[i];
        pass.Save(utility::ObjectItem{&body});
    }
    const PlayerVisionJob* job = m_VisionWorker;
    pass.Save(job != nullptr);
    if (job != nullptr)
    {
        const PlayerVisionJob::Probe& probe = job->GetProbe();
        pass.Save(probe.mode);
        // This zero, and the zero vector, zero and false below, hold fixed places in the job's
        // record. Load reads them into locals and uses none of them; the priority is read and left
        // unused too.
        pass.Save(uint32_t(0));
        pass.Save(probe.position);
        pass.Save(Vector3(0.0f, 0.0f, 0.0f));
        pass.Save(uint32_t(0));
        pass.Save(probe.second);
        pass.Save(probe.first);
        pass.Save(false);
        pass.Save(uint32_t(job->GetPriority()));
        // The job's own request number is kept apart from m_VisionRequest, because OnAsyncResult
        // takes a result only when the two are equal. With both at 7 before the save, the job made
        // again on load carries 7 and is accepted.
        pass.Save(job->GetRequest());
    }
    pass.Save(m_VisionRequest);
    pass.Save(m_FollowMode);
    BaseEntity* weapon = m_FollowerWeapon;
    pass.Save(utility::WeaponRef{&weapon});
    SaveActor(pass, m_AttractActor);
    SaveActor(pass, m_WasAttractActor);
    pass.Save(m_NoLightZones);
    return !pass.HasError();
}

// Members are filled while the record is read, so an error part of the way through leaves the
// earlier fields already changed. The vision job is touched only after the whole pass has been
// read without error.
bool Player::Load(ILoad* stream)
{
    VESK_ASSERT_TEXT(stream != nullptr, "stream");
    if (stream == nullptr || !Object::Load(stream))
        return false;
    utility::SerializerEx pass(m_Manager);
    if (!pass.Begin(stream, nullptr, PLAYER_DATA_VERSION, 0))
        return false;
    pass.Load(m_FlatDirection);
    pass.Load(m_FrameAngle);
    bool hasForm = false;
    pass.Load(hasForm);
    if (hasForm)
    {
        // The record is read into a local first, so the player's form is replaced only when both
        // of its fields came through. A save without a form leaves m_Form as it is.
        FormRecord record;
        pass.Load(record.timer);
        pass.Load(record.formId);
        if (!pass.HasError())
        {
            if (m_Form != nullptr)
                utility::delete_static<FormRecord>(m_Form);
            m_Form = utility::new_static<FormRecord>(record);
        }
    }
    pass.Load(m_ClothBeginTimer);
    pass.Load(m_ClothEndTimer);
    pass.Load(m_LockPickTimer);
    pass.Load(m_WeaponRaisedTimer);
    pass.Load(m_HitTimer);
    uint32_t count = 0;
    pass.Load(count);
    // The arrays have a fixed size, so another count cannot be read in part: the fields after it
    // would be taken from the wrong place. The same check guards the timers below.
    if (!pass.HasError() && count != MAX_DC_ACTIONS)
        pass.SetError("Custom load error");
    for (uint32_t i = 0; i < MAX_DC_ACTIONS && !pass.HasError(); ++i)
    {
        DC_Info& info = m_DC_Info[i];
        info = DC_Info();
        pass.Load(info.dwId);
        pass.Load(info.dwFlags);
        pass.Load(info.fMinRadius);
        pass.Load(info.fMaxRadius);
        pass.Load(info.fTime);
        int32_t slot = -1;
        pass.Load(slot);
        // A slot index that names no timer slot is bad data: the action keeps no timer.
        info.pTimer = slot >= 0 && slot < int32_t(MAX_DC_ACTIONS) ? &m_DC_Timers[slot] : nullptr;
    }
    count = 0;
    pass.Load(count);
    if (!pass.HasError() && count != MAX_DC_ACTIONS)
        pass.SetError("Custom load error");
    for (uint32_t i = 0; i < MAX_DC_ACTIONS && !pass.HasError(); ++i)
        pass.Load(m_DC_Timers[i]);
    int32_t active = 0;
    pass.Load(active);
    // This is a count and not an index, so MAX_DC_ACTIONS itself is allowed. UpdateAsync walks
    // m_DC_Info up to this number, and a larger one would take it past the end of the array.
    if (!pass.HasError() && (active < 0 || active > int32_t(MAX_DC_ACTIONS)))
        pass.SetError("Custom load error");
    if (!pass.HasError())
        m_ActiveActions = active;
    pass.Load(m_FarPosition);
    pass.Load(m_FarMoveTimer);
    pass.LoadCustom(&m_LastRoom, utility::LoadRoomRef);
    pass.LoadCustom(&m_PrevRoom, utility::LoadRoomRef);
    pass.Load(m_RoomTimer);
    pass.Load(m_dwFlags);
    if (pass.CanRead())
    {
        // Without a visitor of his own the player reads into a temporary one and throws it away.
        // That moves the stream past the visitor's record, so the zone form id after it is read
        // from the right place.
        IZoneVisitor* none = m_ZoneVisitor == nullptr ? IZoneVisitor::New() : nullptr;
        IZoneVisitor* visitor = m_ZoneVisitor != nullptr ? m_ZoneVisitor : none;
        if (visitor == nullptr || !visitor->Load(stream, ZoneForms()))
            pass.SetError("Custom load error");
        if (none != nullptr)
            none->DeleteThis();
    }
    pass.LoadCustom(&m_ZoneFormId, utility::LoadFormRef);
    pass.Load(m_Visibility);
    pass.Load(m_Reserved1);
    pass.Load(m_VisionTimer);
    pass.Load(m_Reserved2);
    pass.Load(m_Reserved3);
    pass.LoadCustom(&m_DefaultZoneFormId, utility::LoadFormRef);
    pass.LoadCustom(&m_ReservedRoom, utility::LoadRoomRef);
    pass.Load(m_WeaponRaised);
    pass.Load(m_Stance);
    uint8_t index = m_Index;
    pass.Load(index);
    // The index is compared and never assigned: a record that belongs to a player with another
    // index is refused.
    if (!pass.HasError() && index != m_Index)
        pass.SetError("Custom load error");
    const WayPoint* waypoint = nullptr;
    utility::WayPointItem waypointItem{&waypoint};
    pass.Load(waypointItem);
    m_WayPoint = const_cast<WayPoint*>(waypoint);
    utility::LightTimerItem wayPointTimer{&m_WayPointTimer};
    pass.Load(wayPointTimer);
    pass.Load(m_TemplateValue);
    utility::LightTimerItem goAsideTimer{&m_GoAsideTimer};
    pass.Load(goAsideTimer);
    pass.Load(m_WalkTimer);
    pass.Load(m_AimOffset);
    utility::LightTimerItem bodyCheckTimer{&m_BodyCheckTimer};
    pass.Load(bodyCheckTimer);
    pass.Load(m_NeutralizePosition);
    m_Follower = LoadActor(pass);
    pass.Load(m_AimTimer);
    utility::LightTimerItem nearBodiesTimer{&m_NearBodiesTimer};
    pass.Load(nearBodiesTimer);
    uint32_t bodies = 0;
    pass.Load(bodies);
    m_NearBodies.Clear();
    // A count beyond what a save can hold is bad data, not a reason to read on.
    if (!pass.HasError() && bodies > 32)
        pass.SetError("Custom load error");
    for (uint32_t i = 0; i < bodies && !pass.HasError(); ++i)
    {
        Object* body = nullptr;
        utility::ObjectItem item{&body};
        pass.Load(item);
        // A body that was not found again is left out, so five saved bodies with one missing make
        // a list of four. The others keep their saved order, nearest first.
        if (body != nullptr)
            m_NearBodies.PushBack(body);
    }
    bool hasJob = false;
    pass.Load(hasJob);
    // The job's values wait in locals, because StartVisionJob may run only after the rest of the
    // record, m_VisionRequest included, has been read.
    PlayerVisionJob::Probe probe;
    uint32_t jobRequest = 0;
    if (hasJob)
    {
        uint32_t reserved = 0;
        Vector3 optionalPoint;
        uint32_t pointValid = 0;
        bool hasPoint = false;
        uint32_t priority = 0;
        pass.Load(probe.mode);
        pass.Load(reserved);
        pass.Load(probe.position);
        pass.Load(optionalPoint);
        pass.Load(pointValid);
        pass.Load(probe.second);
        pass.Load(probe.first);
        pass.Load(hasPoint);
        pass.Load(priority);
        pass.Load(jobRequest);
    }
    pass.Load(m_VisionRequest);
    pass.Load(m_FollowMode);
    BaseEntity* weapon = nullptr;
    utility::WeaponRef weaponItem{&weapon};
    pass.Load(weaponItem);
    m_FollowerWeapon = weapon;
    Actor* attract = LoadActor(pass);
    Actor* wasAttract = LoadActor(pass);
    // The flag word was loaded long before these actors, so the two tests below bring it in line
    // with them: StepAttraction asserts that a pending start or stop has an actor.
    m_AttractActor = attract;
    m_WasAttractActor = wasAttract;
    // A pending job whose actor was not found again has nobody to run on.
    if (m_AttractActor == nullptr)
        m_dwFlags &= ~F_START_ATTRACT_JOB;
    if (m_WasAttractActor == nullptr)
        m_dwFlags &= ~F_STOP_ATTRACT_JOB;
    pass.Load(m_NoLightZones);
    if (pass.HasError())
        return false;
    // The job in flight is made again, so its result is taken against the restored request.
    if (hasJob)
        StartVisionJob(jobRequest, probe.position, probe.mode, probe.first, probe.second);
    else
        DropVisionJob();
    return true;
}

} // namespace Vesk::kavrel::ai
