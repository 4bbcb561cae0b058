// The actor's checks on the service thread (a light switched off, a sound heard) and the job that
// carries one: the job holds a copy of the payload and a copy of what the check reads of the
// actor (position, eye, view cones, room, current waypoint), taken on the AI thread when the job is
// made, so the service thread never reads the actor the AI thread is stepping.
#pragma once

#include <cstdint>

#include "AI/actors/AI_Actor.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/foundation/AI_Component.h"
#include "AI/manager/AI_IManager.h"
#include "AI/actors/AI_Sence.h"
#include "Core/AssertText.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class WayPoint;

// The payload of the sound check: filled from the heard sound when the check starts (position,
// type, source word, scale) and by the check (flags, distance).
struct Actor::UpdateSoundData
{
    enum : uint32_t
    {
        F_SEE_SOURCE = 0x1, // the actor sees the sound's position
        F_TRACED = 0x2,     // the line between the position and the eye is free (or seen)
    };
    uint32_t flags = 0;
    Vector3 position{0.0f, 0.0f, 0.0f};
    float distance = 0.0f;
    uint32_t soundType = 0;
    uint32_t source = 0;
    float scale = 0.0f;
};

// What a check reads of its actor, copied on the AI thread.
struct ActorCheckView
{
    Manager* manager = nullptr;
    Vector3 position{0.0f, 0.0f, 0.0f};
    Vector3 eye{0.0f, 0.0f, 0.0f};
    float heading = 0.0f;
    int32_t room = -1;
    // The actor's cones and jitters (the parent pointer names the manager's world only).
    Sense sense;
    const WayPoint* waypoint = nullptr;

    static ActorCheckView Of(Actor& actor);
    // The general cone's sight test of a point with the copied eye (flags as Sense's).
    bool CanSeePoint(const Vector3& point, uint32_t flags);
};

namespace actorchecks
{

// The two checks on a view: they write only the payload.
void CheckLightOff(ActorCheckView& view, Actor::LightOffData& data);
void CheckSound(ActorCheckView& view, Actor::UpdateSoundData& data);

// Queues the sound check of a heard sound (kind Actor::ASYNC_SOUND_CHECK); the caller fills the
// position, type, source word and scale of the payload.
void StartSoundCheck(Actor* actor, const Actor::UpdateSoundData& payload);

// A payload as the result of a job: a MsgData record whose size tells the kind.
template <class T> struct Record : MsgData
{
    Record() : MsgData(uint32_t(sizeof(Record)), 0) {}
    T data;
};

// The view of the job whose check runs on this thread now, or null.
ActorCheckView* CurrentView();
// The record of the job whose check runs on this thread now, or null.
MsgData* CurrentRecord();
// Reads a job's result: the record when the value is a MSG_DATA of that record's size (each
// failure is asserted, the size with sizeText), else null.
template <class T> const Record<T>* ResultRecord(const utility::Variant* value, const char* sizeText)
{
    const bool isData = value != nullptr && value->Type == utility::Variant::VARIANT_TYPE_MSG_DATA;
    VESK_ASSERT_TEXT(isData, "v.Type == Variant::VARIANT_TYPE_MSG_DATA");
    const MsgData* record = isData ? value->GetMsgData() : nullptr;
    const bool sized = record != nullptr && record->szLength == sizeof(Record<T>);
    VESK_ASSERT_TEXT(sized, sizeText);
    return sized ? static_cast<const Record<T>*>(record) : nullptr;
}

// Sets the current view and record for the bound function of one job step.
class Scope
{
public:
    Scope(ActorCheckView* view, MsgData* record);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    ActorCheckView* m_View;
    MsgData* m_Record;
};

} // namespace actorchecks

// A job of an actor on the service thread: a member function of the actor bound to a copy of its
// payload and a copy of the actor's view. The result comes back to the actor's IAsyncCallback
// with the job's kind.
template <class T> class CallbackAsyncWorker : public IAsyncWorker
{
public:
    using Function = uint32_t (Actor::*)(utility::Variant* result, const T& data);

    // Made in the AI dynamic space (null when it is full), with the creator's reference.
    static CallbackAsyncWorker* New(uint32_t kind, uint32_t request, Actor* actor, Function function,
                                    IAsyncCallback* callback, const T& payload)
    {
        return utility::new_dynamic<CallbackAsyncWorker>(kind, request, actor, function, callback, payload);
    }

    CallbackAsyncWorker(uint32_t kind, uint32_t request, Actor* actor, Function function, IAsyncCallback* callback,
                        const T& payload)
        : IAsyncWorker(kind, request, callback), m_Actor(actor), m_Function(function),
          m_View(ActorCheckView::Of(*actor))
    {
        m_Record.data = payload;
    }

    uint32_t ServiceUpdate(utility::Variant* result) override
    {
        actorchecks::Scope scope(&m_View, &m_Record);
        return (m_Actor->*m_Function)(result, m_Record.data);
    }

    const T& GetPayload() const { return m_Record.data; }
    ActorCheckView& GetView() { return m_View; }

private:
    Actor* m_Actor;
    Function m_Function;
    ActorCheckView m_View;
    actorchecks::Record<T> m_Record;
};

} // namespace Vesk::kavrel::ai
