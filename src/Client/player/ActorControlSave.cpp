// The player control's record in a saved game: a flat run of little-endian values after the magic
// 'ACTR', the version and the camera object's part. Objects are written as their saved ids,
// animations by name, takedown and weapon animation records by their unique ids, helpers by their
// level ids. Loading resolves what it can and leaves the rest null with a warning; only a broken
// record (wrong magic or version, no control actor, an unreadable string, a stream error) fails.
#include "Client/player/ActorControl.h"
#include "Client/player/ActorControlHands.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseItem.h"
#include "Client/app/GeomHelper.h"
#include "Client/app/GameHud.h"
#include "Client/app/Level.h"
#include "Core/AssertText.h"
#include "Core/BufString.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"

namespace Vesk::kavrel
{

namespace
{

// LoadState compares the first value with this before it assigns a member, so a stream that is out
// of step is refused with the control still unchanged.
constexpr uint32_t kMagic = 0x41435452u;       // 'ACTR'
constexpr uint32_t kScriptCamera = 0x53435054u; // 'SCPT'
// LoadState takes 0x100 up to and including 0x102, while SaveState writes just the newest. Values
// added later sit at the end of the record and are read behind a version check. The last of those
// checks compares with kVersion itself, so whoever raises kVersion must keep 0x102 there under a
// constant of its own, or records of 0x102 would lose their script code.
constexpr uint32_t kVersionFirst = 0x100;
constexpr uint32_t kVersionObject = 0x101; // the weapon animation's object
constexpr uint32_t kVersion = 0x102;       // the task's script code
// Means "none" for unique ids, level ids and the takedown block's index, where 0 can be a real
// value. Object pointers are different: they use 0 for none, see IdOf and Reader::Ptr.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kMaxAnimName = 128;

uint32_t IdOf(ISave* save, const ObjectClass* object)
{
    return object != nullptr ? save->GetSaveId(object) : 0u;
}

const VmfAnimator* AnimatorOf(BaseActor* actor)
{
    return actor != nullptr ? actor->GetAnimContext().m_AnimatorContext.GetAnimator() : nullptr;
}

// Gives the name under which an animation is saved; FindAnim turns it back into an index of the
// loaded actor's animator. No actor, no animator or an index outside the animator's range gives
// "", which loads as -1 without a warning. With 12 animations, 11 is the last index that has a
// name, and both -1 and 12 give "".
const char* AnimName(BaseActor* actor, int32_t id)
{
    const VmfAnimator* animator = AnimatorOf(actor);
    if (animator == nullptr || id < 0 || id >= animator->GetNumAnims())
        return "";
    return animator->GetAnimation(id).m_Name;
}

// Checks no result: SaveState asks the stream for errors once, at its end. The record carries no
// tags or field sizes, so each call here needs a Reader call of the same width at the same place,
// or all values after it are read shifted.
struct Writer
{
    ISave* s;
    void U32(uint32_t v) { s->WriteDword(v); }
    void I32(int32_t v) { s->WriteInt(v); }
    void F(float v) { s->WriteFloat(v); }
    void B(bool v) { s->WriteBool(v); }
    void U8(uint8_t v) { s->WriteChar(v); }
    void U16(uint16_t v) { s->WriteWord(v); }
    void V(const Vector3& v)
    {
        F(v.x);
        F(v.y);
        F(v.z);
    }
    void Id(const ObjectClass* o) { U32(IdOf(s, o)); }
    void Str(const char* t) { s->WriteString(t != nullptr ? t : ""); }
};

// Reads in order; the first failure sticks, so the checks can come at the end.
struct Reader
{
    ILoad* l;
    // Once this is false the && in each read keeps the stream from being touched again, and the
    // read returns its zero default. Members may therefore be filled with zeros after a failure,
    // which is why LoadState also tests ok wherever a value picks a branch, a lookup or a loop.
    bool ok = true;
    uint32_t U32()
    {
        uint32_t v = 0;
        ok = ok && l->ReadDword(v);
        return v;
    }
    int32_t I32()
    {
        int32_t v = 0;
        ok = ok && l->ReadInt(v);
        return v;
    }
    float F()
    {
        float v = 0.0f;
        ok = ok && l->ReadFloat(v);
        return v;
    }
    bool B()
    {
        bool v = false;
        ok = ok && l->ReadBool(v);
        return v;
    }
    uint8_t U8()
    {
        uint8_t v = 0;
        ok = ok && l->ReadChar(v);
        return v;
    }
    uint16_t U16()
    {
        int16_t v = 0;
        ok = ok && l->ReadShort(v);
        // The stream hands out a signed value; the cast brings back the bits that WriteWord was
        // given. A saved 65535 is read as -1 and becomes 65535 again.
        return uint16_t(v);
    }
    Vector3 V()
    {
        // The three reads stand in one declaration because its parts run from left to right. As
        // arguments of the constructor their order would be unspecified, and x, y and z could be
        // swapped.
        const float x = F(), y = F(), z = F();
        return Vector3(x, y, z);
    }
    // A name of at most 128 bytes; a longer or unreadable one breaks the record.
    bool Str(char (&out)[kMaxAnimName])
    {
        out[0] = '\0';
        if (!ok)
            return false;
        // ReadCString reports success with 0, unlike the other reads, which return true. On
        // failure the buffer is emptied again, so no half-read name is left in it.
        ok = l->ReadCString(out, kMaxAnimName) == 0;
        if (!ok)
            out[0] = '\0';
        return ok;
    }
    // An object of the save by its id: 0 gives null; an unknown one null with the warning.
    template <typename T>
    T* Ptr(const char* warning)
    {
        // The id is consumed before it is judged, so the stream stays in step whatever comes of
        // the lookup.
        const uint32_t id = U32();
        if (!ok || id == 0)
            return nullptr;
        // The dynamic_cast makes an object of another class count as not found, the same as an
        // unknown id. Neither case clears ok: the pointer is null and loading goes on. A null
        // warning text keeps the miss silent.
        T* object = dynamic_cast<T*>(static_cast<ObjectClass*>(ILoad::GetRegisteredPointer(id)));
        if (object == nullptr && warning != nullptr)
            LogWarning("%s", warning);
        return object;
    }
};

// End goes before Start, and ReadKey relies on that order. A key is nine floats: two vectors, two
// yaws and the rate.
void WriteKey(Writer& w, const ActorControl::ClimbKey& k)
{
    w.V(k.End);
    w.V(k.Start);
    w.F(k.StartYaw);
    w.F(k.EndYaw);
    w.F(k.Rate);
}

ActorControl::ClimbKey ReadKey(Reader& r)
{
    ActorControl::ClimbKey k;
    k.End = r.V();
    k.Start = r.V();
    k.StartYaw = r.F();
    k.EndYaw = r.F();
    k.Rate = r.F();
    return k;
}

// The warning is used as the format string and must hold exactly one %s, for the name. An empty
// name is a normal "no animation" and gives -1 silently; a name the animator doesn't know, or a
// missing actor or animator, gives -1 with the warning.
int32_t FindAnim(BaseActor* actor, const char* name, const char* warning)
{
    if (name[0] == '\0')
        return -1;
    const VmfAnimator* animator = AnimatorOf(actor);
    const int32_t id = animator != nullptr ? animator->FindAnimation(name) : -1;
    if (id < 0)
        LogWarning(warning, name);
    return id;
}

// Holds the printable form of a code for the length of one log call. The temporary lives until the
// end of the full expression, so its text may be passed to LogWarning directly, but a pointer to
// it must not be kept.
struct CodeText
{
    explicit CodeText(uint32_t code) { FourCCToString(code, text, sizeof(text)); }
    char text[8];
};

} // namespace

// Writes the members in the exact order in which LoadState reads them; the numbers in the comments
// mark the same groups in both functions. Of the cases that fail, a null stream and a failed
// camera part stop at once, while a write error shows only in the last line. A reference that
// can't be expressed is written as none with a warning and doesn't fail the save.
bool ActorControl::SaveState(ISave* save)
{
    if (save == nullptr)
        return false;
    Writer w{save};
    // 1 .. 4.
    w.U32(kMagic);
    w.U32(kVersion);
    // No class identifier is written here, yet LoadState passes over one before it calls
    // CameraObject::LoadState. That value comes from the head of the camera part.
    if (!CameraObject::SaveState(save))
        return false;
    BaseCombatActor* actor = m_ControlActor;
    // 5 .. 16.
    w.Id(actor);
    w.F(m_MoveAngle);
    w.F(m_CameraYaw);
    w.F(m_CameraPitch);
    w.U32(m_LastActorMove);
    w.V(m_CameraTarget);
    w.F(m_IdleTime);
    w.F(m_CameraHeight);
    w.F(m_CameraTargetHeight);
    w.B(m_FireRequest);
    w.B(m_LeftCoverForAction);
    // Signed values written through U32 keep their bits: -1 goes out as 0xFFFFFFFF, and the cast
    // to int32_t in LoadState makes it -1 again.
    w.U32(uint32_t(m_PendingStandType));
    w.U8(m_CrouchToggled ? 1 : 0);
    w.F(m_CameraFov);
    w.B(m_StartRightFoot);
    w.V(m_LastPosition);
    w.U32(m_Flags);
    // Both flag words are saved whole, mode bits included. LoadState needs F2_CADELAYEDANIM to
    // place the shared timer, and RestorePointers uses the instinct and sniper bits to switch
    // those modes on again.
    w.U32(m_Flags2);
    // 17 .. 21.
    for (float v : {m_AimZoom, m_WeaponViewBlend, m_StanceChangeTime, m_LeanAngle, m_Recoil, m_InPlaceTurn,
                    m_WeaponHoldCheckTime, m_HoldChangeDelay})
        w.F(v);
    w.V(m_LastAimPoint);
    w.V(m_PivotBoneOffset);
    w.F(m_SwayAmount);
    w.F(m_SwayPhase);
    w.F(m_SwayRoll);
    w.B(m_SwayPositive);
    w.B(m_OnStairs);
    w.F(m_StairSlope);
    // 22 .. 26.
    w.U32(m_NextMoveCommand);
    w.U32(m_CurrentMoveCommand);
    // The order inside these lists is the order in the record. LoadState repeats each list with
    // the same members, so a member added to, removed from or moved in one list needs the same
    // change in the other.
    for (float v : {m_WalkStartDelay, m_StopDelay, m_StopWaitTime, m_RunOffTime, m_FallDelay, m_FallTopHeight,
                    m_FireRunDelay, m_FireRetryDelay, m_ZoomDistanceScale, m_LowerWeaponCooldown})
        w.F(v);
    w.V(m_AutoTargetPoint);
    w.F(m_AimBlendY);
    w.F(m_KnifeTargetCheckTime);
    // One saved value serves the block fight, the attraction and the task idle.
    float shared = m_BlockFightBalance;
    // The attraction comes before the task idle when both apply, and the block fight's balance is
    // written when neither does. With no attract actor, F2_CADELAYEDANIM set and a task idle time
    // of 2.5, the record holds 2.5 and the balance is not saved.
    if (m_AttractActor != nullptr)
        shared = m_AttractTime;
    else if ((m_Flags2 & F2_CADELAYEDANIM) != 0)
        shared = m_TaskIdleTime;
    w.F(shared);
    // 27 .. 37.
    w.V(m_CoverDir);
    for (float v : {m_CameraDip, m_CameraDipBlend, m_CameraDipWeight, m_CameraDipRate, m_CoverViewBlend, m_CameraLift,
                    m_AnimationTaskCameraHeight, m_ClimbCameraTime, m_PivotBoneBlend})
        w.F(v);
    w.V(m_PivotOffset);
    for (float v : {m_PitchReturnTime, m_PitchReturnStart, m_YawReturnTime, m_YawReturnStart})
        w.F(v);
    w.V(m_ClimbPosition);
    for (float v : {m_IntroBlend, m_CoverStepSign, m_CameraHeightRate, m_InstinctEnergy})
        w.F(v);
    w.U32(uint32_t(m_PendingWeaponSlot));
    w.V(m_AttachPosition);
    w.U32(uint32_t(m_TurnKind));
    for (float v : {m_TurnStartDelay, m_TurnProgress, m_TurnAngle, m_TurnRemain, m_TurnMoveAngle, m_TurnEndDelay,
                    m_TurnCameraYaw, m_TurnRephaseDelay, m_LastRunEndTime, m_RunReverseTime, m_TurnRate,
                    m_TurnRephaseFrame})
        w.F(v);
    // 38 .. 44.
    w.Str(AnimName(actor, m_TurnAnim));
    w.F(m_BoxingTime);
    w.U8(m_BoxingCurrentPunch);
    w.U8(m_BoxingHitDone ? 1 : 0);
    w.Id(m_BoxingActor);
    w.Id(m_BoxingWeapon);
    w.Id(m_TakedownActor);
    w.F(m_TakedownTime);
    w.V(m_TakedownOffset);
    w.V(m_TakedownVictimStart);
    w.V(m_TakedownPlayerStart);
    w.Id(m_TakedownWeapon);
    // 45, 46.
    w.U32(m_TakedownAnimPtr != nullptr ? m_TakedownAnimPtr->m_UniqueId : kNone);
    uint32_t block = kNone;
    if (m_TakedownBlock != nullptr)
    {
        // The block is a pointer into the static takedown table, so its index is what gets saved:
        // a pointer to the third entry is written as 2. The loop stops at the first match. A
        // pointer from elsewhere is written as none and loads as null.
        for (uint32_t i = 0; i < BaseActorTemplate::ANIM_TAKEDOWN_NUM && block == kNone; ++i)
            if (m_TakedownBlock == &BaseActorTemplate::m_TakedownAnims[i])
                block = i;
        if (block == kNone)
            LogWarning("WARNING: Unknown takedownblock param in actorcontrol..");
    }
    w.U32(block);
    // 47. The action camera: none, the script camera, or a takedown animation's camera.
    if (m_ActionCameraAnim == nullptr)
        w.U32(kNone);
    else if (m_ActionCameraAnim == &m_ScriptCameraAnim)
    {
        // The count is limited before it is written, because the loop below reads that many
        // entries of Storage and LoadState expects exactly that many keys to follow.
        const int32_t count = std::clamp(m_ScriptCamera.NumKeys, 0, MAX_SCRIPT_CAMERA_KEYS);
        w.U32(kScriptCamera);
        w.I32(count);
        for (int32_t i = 0; i < count; ++i)
        {
            const ActionCameraKey& k = m_ScriptCamera.Storage[i];
            w.F(k.m_Yaw);
            w.F(k.m_Pitch);
            w.F(k.m_Time);
            w.F(k.m_Distance);
            w.U32(k.m_Blend);
        }
    }
    else
    {
        // A takedown camera takes two values, the unique id of its animation and its index there.
        // When the search fails, kNone is written alone, and LoadState then reads no index either.
        uint32_t uniqueId = 0, index = 0;
        if (BaseActorTemplate::FindTakedownCamera(m_ActionCameraAnim, uniqueId, index))
        {
            w.U32(uniqueId);
            w.I32(int32_t(index));
        }
        else
        {
            LogWarning("WARNING: Failed to find ActionCameraAnim index..");
            w.U32(kNone);
        }
    }
    // 48 .. 58.
    w.F(m_ActionCameraTime);
    w.F(m_ActionCameraDuration);
    w.I32(m_ActionCameraKey);
    w.F(m_ActionCameraSavedYaw);
    w.F(m_ActionCameraSavedPitch);
    w.F(m_ActionCameraYaw);
    w.F(m_ActionCameraDistance);
    w.F(m_ClimbBlend.Progress);
    w.I32(m_ClimbBlend.NumKeys);
    w.I32(m_ClimbBlend.CurrentKey);
    // The whole key array is written, whatever NumKeys says, so this part of the record has a
    // fixed length and LoadState can fill the array without knowing how many keys were in use.
    for (const ClimbKey& k : m_ClimbBlend.Keys)
        WriteKey(w, k);
    WriteKey(w, m_ClimbBlend.Victim);
    w.U16(m_ClimbKind);
    w.U16(m_ClimbModeMove);
    w.U8(m_ClimbDropNoise);
    w.Str(AnimName(actor, m_ClimbCancelAnim));
    w.U32(uint32_t(m_CustomAnimScriptId));
    w.U32(m_ClimbObject != nullptr ? m_ClimbObject->GetID() : kNone);
    w.U32(m_LastClimbObject != nullptr ? m_LastClimbObject->GetID() : kNone);
    w.F(m_CoverWeaponSide);
    w.V(m_CoverStepOffset);
    w.U32(m_SnapObject != nullptr ? m_SnapObject->GetID() : kNone);
    // 59 .. 62.
    for (const WeaponAnimDesc* anim : m_WeaponAnim)
        w.U32(anim != nullptr ? anim->m_UniqueId : kNone);
    w.F(m_WeaponAnimFade);
    w.F(m_WeaponAnimFadeTime);
    for (int32_t i = 0; i < MAX_WEAPON_ANIMS; ++i)
    {
        w.F(m_WeaponAnimTime[i]);
        w.F(m_WeaponAnimWeight[i]);
    }
    for (bool looping : m_WeaponAnimLooping)
        w.B(looping);
    // 63 .. 69.
    w.U32(m_CommandAI);
    w.Id(m_CommandAIActor);
    w.Id(m_CommandAIPushed);
    w.Id(m_ControlDecoy);
    w.Id(m_AttractActor);
    w.Id(m_ChooseGadget);
    w.Str(m_AnimationTask != nullptr ? m_AnimationTask->m_Name : "");
    w.I32(m_Reserved);
    w.Id(m_ThrowKnife);
    w.Id(m_AutoTarget);
    w.Id(m_RaiseTarget);
    w.Id(m_ActiveRaiseItem);
    w.Id(m_CurrentItem);
    w.Id(m_WeaponAnimObject);
    w.U32(uint32_t(m_AnimationTaskScriptId));
    // The single check for all the writes above, which report nothing themselves.
    return !save->GetError(nullptr);
}

// Members are assigned as they are read, so a false return after the header leaves the control
// partly filled. Missing objects, animations and helpers don't fail the load: they become null or
// -1, or take a fallback, mostly with a warning. RestorePointers does the work that needs the
// loaded flags and pointers together.
bool ActorControl::LoadState(ILoad* load)
{
    if (load == nullptr)
        return false;
    Reader r{load};
    const uint32_t magic = r.U32();
    if (!r.ok || magic != kMagic)
    {
        LogWarning("WARNING: Broken actor control serializations..");
        return false;
    }
    const uint32_t version = r.U32();
    if (!r.ok || version < kVersionFirst || version > kVersion)
        return false;
    // The level made the object itself: its class identifier is passed over.
    r.U32();
    if (!r.ok || !CameraObject::LoadState(load))
        return false;
    VESK_ASSERT_TEXT(m_Level != nullptr, "m_Level!=NULL");
    VESK_ASSERT_TEXT(m_Config != nullptr, "m_Config!=NULL");
    // 5. The control actor. A slot that had lost its character was saved with none: it loads
    // without one; a character that cannot be found breaks the record.
    const uint32_t actorId = r.U32();
    if (!r.ok)
        return false;
    // An id that leads to an object which is no BaseCombatActor ends up null too, and is refused
    // like an unknown one. The local pointer is used again further down to look up animation
    // names, so it has to be settled before them.
    BaseCombatActor* actor =
        actorId != 0 ? dynamic_cast<BaseCombatActor*>(static_cast<ObjectClass*>(ILoad::GetRegisteredPointer(actorId)))
                     : nullptr;
    if (actor == nullptr && actorId != 0)
    {
        LogWarning("WARNING: Failed to find control actor for actor control (0x%X)", actorId);
        return false;
    }
    m_ControlActor = actor;
    // 6 .. 16.
    m_MoveAngle = r.F();
    m_CameraYaw = r.F();
    m_CameraPitch = r.F();
    m_LastActorMove = r.U32();
    m_CameraTarget = r.V();
    m_IdleTime = r.F();
    m_CameraHeight = r.F();
    m_CameraTargetHeight = r.F();
    m_FireRequest = r.B();
    m_LeftCoverForAction = r.B();
    m_PendingStandType = int32_t(r.U32());
    m_CrouchToggled = r.U8() != 0;
    m_CameraFov = r.F();
    m_StartRightFoot = r.B();
    m_LastPosition = r.V();
    m_Flags = r.U32();
    m_Flags2 = r.U32();
    // 17 .. 21.
    for (float* v : {&m_AimZoom, &m_WeaponViewBlend, &m_StanceChangeTime, &m_LeanAngle, &m_Recoil, &m_InPlaceTurn,
                     &m_WeaponHoldCheckTime, &m_HoldChangeDelay})
        *v = r.F();
    m_LastAimPoint = r.V();
    m_PivotBoneOffset = r.V();
    m_SwayAmount = r.F();
    m_SwayPhase = r.F();
    m_SwayRoll = r.F();
    m_SwayPositive = r.B();
    m_OnStairs = r.B();
    m_StairSlope = r.F();
    // 22 .. 26.
    m_NextMoveCommand = r.U32();
    m_CurrentMoveCommand = r.U32();
    for (float* v : {&m_WalkStartDelay, &m_StopDelay, &m_StopWaitTime, &m_RunOffTime, &m_FallDelay, &m_FallTopHeight,
                     &m_FireRunDelay, &m_FireRetryDelay, &m_ZoomDistanceScale, &m_LowerWeaponCooldown})
        *v = r.F();
    m_AutoTargetPoint = r.V();
    m_AimBlendY = r.F();
    m_KnifeTargetCheckTime = r.F();
    // Which of the three the saved value belongs to is not sorted out here, as the attract actor
    // comes much later in the record. All three get it; a saved 2.5 sets each of them to 2.5.
    m_BlockFightBalance = m_AttractTime = m_TaskIdleTime = r.F();
    // 27 .. 37.
    m_CoverDir = r.V();
    for (float* v : {&m_CameraDip, &m_CameraDipBlend, &m_CameraDipWeight, &m_CameraDipRate, &m_CoverViewBlend,
                     &m_CameraLift, &m_AnimationTaskCameraHeight, &m_ClimbCameraTime, &m_PivotBoneBlend})
        *v = r.F();
    m_PivotOffset = r.V();
    for (float* v : {&m_PitchReturnTime, &m_PitchReturnStart, &m_YawReturnTime, &m_YawReturnStart})
        *v = r.F();
    m_ClimbPosition = r.V();
    for (float* v : {&m_IntroBlend, &m_CoverStepSign, &m_CameraHeightRate, &m_InstinctEnergy})
        *v = r.F();
    m_PendingWeaponSlot = int32_t(r.U32());
    m_AttachPosition = r.V();
    m_TurnKind = int32_t(r.U32());
    for (float* v : {&m_TurnStartDelay, &m_TurnProgress, &m_TurnAngle, &m_TurnRemain, &m_TurnMoveAngle,
                     &m_TurnEndDelay, &m_TurnCameraYaw, &m_TurnRephaseDelay, &m_LastRunEndTime, &m_RunReverseTime,
                     &m_TurnRate, &m_TurnRephaseFrame})
        *v = r.F();
    // 38.
    char name[kMaxAnimName];
    if (!r.Str(name))
        return false;
    m_TurnAnim = FindAnim(actor, name, "WARNING: Failed to find serialized anim <%s>..");
    // 39 .. 44.
    m_BoxingTime = r.F();
    m_BoxingCurrentPunch = r.U8();
    m_BoxingHitDone = r.U8() != 0;
    m_BoxingActor = r.Ptr<BaseActor>("WARNING: Failed to restore boxing actor pointer..");
    m_BoxingWeapon = r.Ptr<BaseCombatWeapon>("WARNING: Failed to restore boxing weapon pointer..");
    m_TakedownActor = r.Ptr<BaseCombatActor>("WARNING: Failed to restore takedown actor pointer..");
    m_TakedownTime = r.F();
    m_TakedownOffset = r.V();
    m_TakedownVictimStart = r.V();
    m_TakedownPlayerStart = r.V();
    m_TakedownWeapon = r.Ptr<BaseCombatWeapon>("WARNING: Failed to restore takedown weapon pointer..");
    // 45. A takedown animation gone from the data since the save falls back to the first back
    // animation of type 0, or to none when there is no such animation either.
    const uint32_t takedownId = r.U32();
    m_TakedownAnimPtr = nullptr;
    if (r.ok && takedownId != kNone)
    {
        m_TakedownAnimPtr = BaseActorTemplate::FindTakedownAnim(takedownId);
        if (m_TakedownAnimPtr == nullptr)
        {
            LogWarning("WARNING: Failed to restore takedownanimptr <%s>..", CodeText(takedownId).text);
            const TakedownInfo& first = BaseActorTemplate::m_TakedownAnims[0];
            m_TakedownAnimPtr = first.BackAnims != nullptr && first.m_NumBack > 0 ? first.BackAnims[0] : nullptr;
        }
    }
    // 46.
    const uint32_t block = r.U32();
    m_TakedownBlock = nullptr;
    if (r.ok && block != kNone)
    {
        // The index is checked before the table is touched. One that is out of range takes entry 0
        // with a warning, while kNone leaves the block null.
        if (block < BaseActorTemplate::ANIM_TAKEDOWN_NUM)
            m_TakedownBlock = &BaseActorTemplate::m_TakedownAnims[block];
        else
        {
            LogWarning("WARNING: Failed to restore takedownblock param..");
            m_TakedownBlock = &BaseActorTemplate::m_TakedownAnims[0];
        }
    }
    // 47.
    m_ActionCameraAnim = nullptr;
    const uint32_t cameraKind = r.U32();
    if (r.ok && cameraKind == kScriptCamera)
    {
        // The script camera has room for 8 keys, and all 8 come back. A larger count was never
        // written: its keys are read to stay in step, the first eight kept.
        const int32_t count = r.I32();
        if (r.ok && count > MAX_SCRIPT_CAMERA_KEYS)
            LogWarning("WARNING: Saved script camera has %d keys, %d are kept..", count, MAX_SCRIPT_CAMERA_KEYS);
        // A key is five values of 4 bytes, 20 bytes in all: yaw, pitch, time, distance and blend.
        const uint64_t keyBytes = 5u * 4u;
        // Refuses a count that can't fit the chunk before the loop starts on it: 100 keys need
        // 2000 bytes. The product is taken in 64 bits because 300,000,000 keys would give
        // 6,000,000,000, which overflows 32 bits. The negative test comes first, since a negative
        // count would turn into a huge one in the cast.
        if (r.ok && (count < 0 || uint64_t(count) * keyBytes > load->GetChunkSize()))
            return false;
        for (int32_t i = 0; i < count && r.ok; ++i)
        {
            ActionCameraKey k;
            k.m_Yaw = r.F();
            k.m_Pitch = r.F();
            k.m_Time = r.F();
            k.m_Distance = r.F();
            k.m_Blend = r.U32();
            m_ScriptCamera.Storage[std::min(i, MAX_SCRIPT_CAMERA_KEYS - 1)] = k;
        }
        m_ScriptCamera.Keys = m_ScriptCamera.Storage;
        m_ScriptCamera.NumKeys = std::min(count, MAX_SCRIPT_CAMERA_KEYS);
        m_ScriptCameraAnim.m_Keys = m_ScriptCamera.Storage;
        m_ScriptCameraAnim.NumKeys = uint32_t(m_ScriptCamera.NumKeys);
    }
    else if (r.ok && cameraKind != kNone)
    {
        // Read before the owner is looked up, so that an animation that no longer exists doesn't
        // leave the index in the stream for the next field.
        const int32_t index = r.I32();
        TakedownAnim* owner = BaseActorTemplate::FindTakedownAnim(cameraKind);
        // The test for at least one camera also guards the subtraction below, where 0 - 1 would
        // wrap to the largest unsigned value. An index beyond the cameras there are now takes the
        // last one: 5 with three cameras gives 2.
        if (r.ok && owner != nullptr && owner->m_NumCameras > 0)
        {
            // A negative index is a broken record: the camera is left out.
            if (index < 0)
                LogWarning("WARNING: Failed to restore action camera index %d..", index);
            else
                m_ActionCameraAnim =
                    &owner->m_Cameras[std::min(uint32_t(index), std::min<uint32_t>(owner->m_NumCameras,
                                                                                   BaseActorTemplate::MAX_TAKEDOWN_CAMERAS) - 1)];
        }
    }
    // 48 .. 58.
    m_ActionCameraTime = r.F();
    m_ActionCameraDuration = r.F();
    m_ActionCameraKey = r.I32();
    m_ActionCameraSavedYaw = r.F();
    m_ActionCameraSavedPitch = r.F();
    m_ActionCameraYaw = r.F();
    m_ActionCameraDistance = r.F();
    m_ClimbBlend.Progress = r.F();
    // Both values are limited because they are used with the fixed Keys array: the count may be as
    // large as kMaxKeys, the current key at most kMaxKeys - 1.
    m_ClimbBlend.NumKeys = std::clamp(r.I32(), 0, ClimbBlend::kMaxKeys);
    m_ClimbBlend.CurrentKey = std::clamp(r.I32(), 0, ClimbBlend::kMaxKeys - 1);
    for (ClimbKey& k : m_ClimbBlend.Keys)
        k = ReadKey(r);
    m_ClimbBlend.Victim = ReadKey(r);
    m_ClimbKind = r.U16();
    m_ClimbModeMove = r.U16();
    m_ClimbDropNoise = r.U8();
    if (!r.Str(name))
        return false;
    m_ClimbCancelAnim = FindAnim(actor, name, "WARNING: Failed to restore climbcancelanim <%s>..");
    m_CustomAnimScriptId = int32_t(r.U32());
    const uint32_t climbId = r.U32(), lastClimbId = r.U32();
    m_ClimbObject = m_LastClimbObject = nullptr;
    if (r.ok && climbId != kNone)
    {
        m_ClimbObject = m_Level != nullptr ? m_Level->FindClimbObject(climbId) : nullptr;
        if (m_ClimbObject == nullptr)
            LogWarning("WARNING: Failed to restore acontrol climbobject");
    }
    // Unlike the current climb object, a last one that isn't found is dropped without a warning.
    if (r.ok && lastClimbId != kNone)
        m_LastClimbObject = m_Level != nullptr ? m_Level->FindClimbObject(lastClimbId) : nullptr;
    m_CoverWeaponSide = r.F();
    m_CoverStepOffset = r.V();
    const uint32_t snapId = r.U32();
    m_SnapObject = nullptr;
    if (r.ok && snapId != kNone)
    {
        m_SnapObject = m_Level != nullptr ? m_Level->FindWallSnapHelper(snapId) : nullptr;
        if (m_SnapObject == nullptr)
            LogWarning("WARNING: Failed to restore wall snap object..");
    }
    // 59 .. 62.
    for (const WeaponAnimDesc*& anim : m_WeaponAnim)
    {
        const uint32_t id = r.U32();
        anim = nullptr;
        if (!r.ok || id == kNone)
            continue;
        // The hold animation has its own accessor and is compared first; other ids go to the
        // template's lookup. A slot without an animation has still consumed its id, so the later
        // slots keep their places, and its time, weight and looping values are read all the same.
        anim = id == TakedownHoldWeaponAnim()->m_UniqueId ? TakedownHoldWeaponAnim()
                                                          : BaseActorTemplate::FindWeaponAnim(id);
        if (anim == nullptr)
            LogWarning("WARNING: Failed to restore weaponanim <%s>..", CodeText(id).text);
    }
    m_WeaponAnimFade = r.F();
    m_WeaponAnimFadeTime = r.F();
    for (int32_t i = 0; i < MAX_WEAPON_ANIMS; ++i)
    {
        m_WeaponAnimTime[i] = r.F();
        m_WeaponAnimWeight[i] = r.F();
    }
    for (bool& looping : m_WeaponAnimLooping)
        looping = r.B();
    // 63 .. 67.
    m_CommandAI = r.U32();
    m_CommandAIActor = r.Ptr<BaseActor>("WARNING: Failed to restore commandAIActor pointer..");
    m_CommandAIPushed = r.Ptr<BaseActor>("WARNING: Failed to restore commandAIPushed pointer..");
    m_ControlDecoy = r.Ptr<BaseItem>("WARNING: Failed to restore controldecoy pointer..");
    m_AttractActor = r.Ptr<BaseActor>("WARNING: Failed to restore attractactor pointer..");
    m_ChooseGadget = r.Ptr<BaseItem>("WARNING: Failed to restore choosegadget pointer..");
    if (!r.Str(name))
        return false;
    m_AnimationTask = nullptr;
    if (name[0] != '\0')
    {
        // When the task is gone from the data the load goes on without it, and the actor's custom
        // animation is stopped, as there is no task left to go with it.
        m_AnimationTask = BaseActorTemplate::FindAnimationTask(name);
        if (m_AnimationTask == nullptr)
        {
            LogWarning("WARNING: Failed to find animation task <%s>..", name);
            if (actor != nullptr)
                actor->StopCustomAnimation(0.2f);
        }
    }
    // The delayed animation's time has no place of its own in the record and is taken from the
    // shared value. This works only because m_Flags2 and m_TaskIdleTime were read earlier.
    if ((m_Flags2 & F2_CADELAYEDANIM) != 0)
        m_AnimationTaskTime = m_TaskIdleTime;
    m_Reserved = r.I32();
    m_ThrowKnife = r.Ptr<BaseItem>("WARNING: Failed to restore throwKnife pointer..");
    m_AutoTarget = r.Ptr<BaseActor>("WARNING: Failed to restore autoTarget pointer..");
    m_RaiseTarget = r.Ptr<BaseActor>("WARNING: Failed to restore raiseTarget pointer..");
    m_ActiveRaiseItem = r.Ptr<BaseItem>("WARNING: Failed to restore activeraiseitem pointer..");
    m_CurrentItem = r.Ptr<BaseItem>("WARNING: Failed to restore currentitem pointer..");
    // 10.
    m_QuickSelect = false;
    m_QuickSelectGroup = QUICKSELECT_NONE;
    ResetTransientState();
    // 11.
    m_WeaponAnimObject = nullptr;
    // A record of version 0x100 ends before this point, and one of 0x101 has just the object's id
    // left. The defaults set before each check, null and -1, stand for what an older record
    // doesn't hold.
    if (version >= kVersionObject)
        m_WeaponAnimObject = r.Ptr<ObjectClass>(nullptr);
    m_AnimationTaskScriptId = -1;
    if (version >= kVersion)
        m_AnimationTaskScriptId = int32_t(r.U32());
    // 12.
    return r.ok && !load->GetError(nullptr);
}

// Goes by the flags and pointers that LoadState has filled, so it must run after it. Without a
// control actor it does nothing, and the mode flags stay as they were loaded.
void ActorControl::RestorePointers()
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr)
        return;
    // 1.
    m_Flags2 |= F2_RESTORING;
    actor->m_EventListener = this;
    actor->SetMoveControllerLink(uintptr_t(-1));
    // 2.
    if (actor->m_FirePrimary)
        actor->ReleaseTrigger();
    // 3.
    if ((m_Flags & F_SPYINSTINCT) != 0)
    {
        // The flag is cleared first so that SetInstinctMode(true) starts from the mode being off
        // and switches it on, instead of finding it on already. The sniper mode below is handled
        // the same way.
        m_Flags &= ~F_SPYINSTINCT;
        SetInstinctMode(true);
    }
    // 4.
    if ((m_Flags2 & F2_SNIPERMODE) != 0)
    {
        m_Flags2 &= ~F2_SNIPERMODE;
        SetSniperMode(true);
    }
    // 5.
    if (m_Level != nullptr && actor == m_Level->GetPlayer())
    {
        // The raised item is remembered before UpdateGadgets(true) runs, so the choice survives
        // whatever that call does to m_ActiveRaiseItem. It is put back only if a HUD slot still
        // holds that item; otherwise the result of UpdateGadgets stands. Only the level's current
        // player goes through this.
        BaseItem* raised = m_ActiveRaiseItem;
        UpdateGadgets(true);
        if (raised != nullptr)
            for (int32_t slot = 0; slot < NUM_GADGET_SLOTS; ++slot)
                if (ControlHud().GetGadgetSlot(slot) == raised)
                {
                    m_ActiveRaiseItem = raised;
                    ControlHud().SelectGadgetSlot(slot, true);
                    break;
                }
    }
    // F2_RESTORING is on through all the steps above, so the code they call can tell a restore
    // from an ordinary switch. The one early return comes before it is set, so it can't be left
    // on.
    m_Flags2 &= ~F2_RESTORING;
}

} // namespace Vesk::kavrel
