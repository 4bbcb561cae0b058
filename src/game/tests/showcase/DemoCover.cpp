// The headless run's cover, vault, ladder and ledge.
#include "game/tests/showcase/DemoCover.h"

#include <cmath>

#include "Client/player/ActorControl.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/app/GameConfig.h"
#include "Client/app/GeomHelper.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "Platform/input/InputSource.h"
#include "World/ITraceCollision.h"
#include "World/IWorld.h"
#include "game/DemoScale.h"

namespace Vesk::kavrel
{

namespace
{

// A quarter turn in radians, the step between the headings that StandFor tries.
constexpr float kHalfPi = 1.5707964f;
namespace script = input::script;

// Appends the helper to one of the level's arrays (the level frees them with itself).
template <typename H>
void AddToLevel(H**& array, int32_t& count, H* helper)
{
    // Grows the array by exactly one: with two helpers it allocates three slots, copies slots 0
    // and 1 and puts the new one into slot 2. The old array is deleted, so a pointer to it kept
    // elsewhere is invalid afterwards.
    H** grown = new H*[size_t(count) + 1];
    for (int32_t i = 0; i < count; ++i)
        grown[i] = array[i];
    grown[count] = helper;
    delete[] array;
    array = grown;
    ++count;
}

// A wall along x facing -z, its centre and size given.
WallSnapHelper* MakeWall(const Vector3& centre, const Vector3& size)
{
    auto* w = new WallSnapHelper();
    w->m_Record.position = centre;
    w->m_Record.size = size;
    w->m_Record.id = 0x44435657; // 'DCVW'
    w->m_Size = size;
    w->m_Position = centre;
    w->m_XAxis = Vector3(1.0f, 0.0f, 0.0f);
    w->m_Normal = Vector3(0.0f, 0.0f, 1.0f);
    // The box reaches half the size to each side of the centre: centre (0, 10, 5) and size (40,
    // 20, 10) give (-20, 0, 0) to (20, 20, 10).
    w->m_WorldBox = Box3{centre - size * 0.5f, centre + size * 0.5f};
    return w;
}

// Moves an unrotated geometry helper of the kind to the centre with the size.
void PlaceGeom(GeomHelper* h, uint16_t kind, const Vector3& centre, const Vector3& size)
{
    // The placement is held in several forms (record, node, local matrix, world box, inverse), and
    // all of them have to be written together, because a helper may be placed more than once. This
    // routine uses kind 1 for the box, 2 for the ladder and 3 for the ledge.
    h->m_Record.kind = kind;
    h->m_Record.position = centre;
    h->m_Record.size = size;
    h->m_Size = size;
    h->m_HelperNode.m_Position = centre;
    h->m_HelperNode.m_Rotation = Quaternion::IDENTITY;
    h->m_HelperNode.m_Scale = Vector3(1.0f, 1.0f, 1.0f);
    Matrix4 m = Matrix4::IDENTITY;
    m.SetTranslationPart(centre);
    h->m_HelperNode.m_LocalMatrix = m;
    h->m_HelperNode.m_WorldBox = Box3{centre - size * 0.5f, centre + size * 0.5f};
    // The matrix holds just a translation, so a rigid inverse is enough; the size is kept apart
    // from it and does not scale it.
    m.GetInverseRigid(h->m_Inverse);
    h->m_HelperNode.SetTypeMask(GeomHelper::kNodeMask);
}

Vector3 At(const ActorControl* c)
{
    return c->m_ControlActor->GetModelNode().m_Position;
}

// The ground under open sky at the point: where the figure's shape, dropped from high above, comes
// to rest. The way out over a ladder's top and up onto a ledge needs that room over him; under a
// roof or the landscape the point itself is kept.
Vector3 UnderOpenSky(const ActorControl* c, const Vector3& at)
{
    // Without a template a default shape stands in, so the code below needs no separate case.
    const BaseActorTemplate* t = c->m_ControlActor->GetActorTemplate();
    const BaseActorTemplate::CollisionShape shape =
        t != nullptr ? t->m_Collision[BaseActorTemplate::SHAPE_DEFAULT] : BaseActorTemplate::CollisionShape{};
    IWorld* world = c->m_Level != nullptr ? c->m_Level->GetWorld() : nullptr;
    ITraceCollision* trace = world != nullptr ? world->GetTraceContext(0) : nullptr;
    if (trace == nullptr)
        return at;
    const Vector3 from = at + shape.m_Offset + Vector3(0.0f, 20.0f * float(kDemoScale), 0.0f);
    const Vector3 to = at + shape.m_Offset - Vector3(0.0f, 1.0f, 0.0f);
    // The stop begins at the far end of the sweep. If it stays there, the ground comes out one
    // unit below the point, fails the test at the end and the point itself is returned.
    Vector3 stop = to;
    trace->CheckQuad(shape.m_Radius, from, to, &stop, -1, 0, nullptr);
    const Vector3 ground = stop - shape.m_Offset;
    // Accepts ground that lies more than 1 above the point and more than 1 below the height of the
    // drop's start. The lower limit keeps the point when he already stands in the open; the upper
    // one rejects a shape that was stopped right where it started.
    return ground.y > at.y + 1.0f && ground.y < from.y - shape.m_Offset.y - 1.0f ? ground : at;
}

} // namespace

// Called once for each frame that a step has to wait. At the limit it lets go of the forward key
// and ends the whole routine, so a step that hangs cannot block the run; callers return in both
// cases and need not look at the answer.
bool DemoCover::TooLong(const char* what)
{
    if (++m_Frames < kStepLimit)
        return false;
    LogPrintf("Cover: %s after %d frames; the routine stops", what, m_Frames);
    HoldUp(false);
    m_Step = kDone;
    return true;
}

// Forgets the level's objects without deleting them, since the helpers belong to the level's
// arrays. A routine that has not left its first step keeps that step here and can still begin in
// another level.
void DemoCover::Release()
{
    // Has to come before the control is cleared: HoldUp finds the key through the control's
    // configuration and does nothing without it.
    HoldUp(false);
    m_Control = nullptr;
    m_Wall = nullptr;
    m_Box = m_Ladder = m_Ledge = nullptr;
    if (m_Step != kStart)
        m_Step = kDone;
    m_Level = nullptr;
}

// Sends the forward key only when its state changes, so a step may call this every frame without
// pressing it again.
void DemoCover::HoldUp(bool down)
{
    if (m_Control == nullptr || m_Control->m_Config == nullptr || down == m_UpHeld)
        return;
    const uint16_t key = m_Control->m_Config->m_KeysConfig.MoveForward;
    // The scripted input takes the key as one byte; a code of 256 or more would be cut to a
    // different key by the cast.
    if (key < 256)
        down ? script::PressKey(uint8_t(key)) : script::ReleaseKey(uint8_t(key));
    m_UpHeld = down;
}

// Moves the figure to the point and turns him through 0, 90, 180 and 270 degrees until the helper
// accepts him. On success he is left in the accepted heading; on failure he still stands at the
// point, in the last heading tried.
bool DemoCover::StandFor(GeomHelper* helper, const Vector3& at)
{
    BaseCombatActor* actor = m_Control->GetActor();
    for (int32_t k = 0; k < 4; ++k)
    {
        const float yaw = float(k) * kHalfPi;
        actor->SetTransform(at, &yaw);
        // Both angles are set along with the transform, so that no turn towards an earlier heading
        // is left over.
        actor->m_Angle = actor->m_TargetAngle = yaw;
        if (helper->CanUse(actor))
            return true;
    }
    return false;
}

void DemoCover::Frame(Level* level, bool ready)
{
    if (!m_Enabled || !ready || m_Step == kDone)
        return;
    // Before the start m_Level is null and whichever level comes is accepted; afterwards a
    // different level ends the routine, since the control and the helpers belong to the first one.
    if (level == nullptr || (m_Level != nullptr && level != m_Level))
    {
        Release();
        m_Step = kDone;
        return;
    }
    BaseCombatActor* actor = m_Control != nullptr ? m_Control->GetActor() : nullptr;
    // Measured ahead of the steps on each frame, so the ladder and ledge steps can log the highest
    // point reached, counted from the ground height they stored.
    if (actor != nullptr)
        m_Peak = std::fmax(m_Peak, At(m_Control).y - m_Ground);
    switch (m_Step)
    {
    case kStart:
    {
        m_Level = level;
        m_Control = level->m_Player != nullptr
                        ? static_cast<ActorControl*>(level->GetActorControl(level->m_Player))
                        : nullptr;
        actor = m_Control != nullptr ? m_Control->GetActor() : nullptr;
        if (actor == nullptr)
        {
            LogPrintf("Cover: the level has no controlled player");
            m_Step = kDone;
            return;
        }
        // The hands must be free before cover is taken. A weapon is put away only while no event
        // is running, and the step repeats until both conditions hold.
        if (actor->IsEventRunning() || actor->m_CurrentWeapon != nullptr)
        {
            if (actor->m_CurrentWeapon != nullptr && !actor->IsEventRunning())
                m_Control->HolsterWeapon();
            TooLong("the hands are still busy");
            return;
        }
        // The wall just ahead of him (its face 10 units along +z), the player with his back to it.
        m_Origin = At(m_Control);
        // The waits above return before this point, so the wall and the three helpers are added to
        // the level a single time.
        m_Wall = MakeWall(m_Origin + Vector3(0.0f, 10.0f, 5.0f), Vector3(40.0f, 20.0f, 10.0f));
        AddToLevel(level->m_WallSnapHelpers, level->m_NumWallSnapHelpers, m_Wall);
        m_Box = new GeomHelper();
        m_Ladder = new GeomHelper();
        m_Ledge = new GeomHelper();
        // These are registered empty and get their place later, when the box, ladder and ledge
        // steps call PlaceGeom.
        for (GeomHelper* h : {m_Box, m_Ladder, m_Ledge})
            AddToLevel(level->m_GeomHelpers, level->m_NumGeomHelpers, h);
        const float yaw = 3.1415927f;
        actor->SetTransform(m_Origin + Vector3(0.0f, 0.0f, 5.0f), &yaw);
        actor->m_Angle = actor->m_TargetAngle = yaw;
        // The control's own search goes first and may find a wall other than the new one; the new
        // wall is the fallback when it finds none.
        WallSnapHelper* found = m_Control->FindWallSnapHelper(nullptr);
        const bool taken = m_Control->SetCover(found != nullptr ? found : m_Wall, false);
        LogPrintf("Cover: the player takes cover at the wall (%s, %s, side %d)",
                  found != nullptr ? "found ahead" : "not found ahead", taken ? "snapped" : "refused",
                  actor->IsSnapedToWall());
        if (!taken)
        {
            m_Step = kDone;
            return;
        }
        Next(kCover);
        return;
    }
    case kCover:
        if (actor->IsEventRunning() || actor->HasFlag2(BaseActor::F2_BLENDTRANSFORM))
        {
            TooLong("the snap to the wall is still running");
            return;
        }
        // The pistol for the step out, when he has one.
        if (actor->m_WeaponSlots[WEAPON_SLOT_PISTOL] != nullptr && actor->m_CurrentWeapon == nullptr)
        {
            // Asked again on later frames until a weapon is in the hands; while an event runs, the
            // check above returns first.
            m_Control->SelectWeaponSlot(WEAPON_SLOT_PISTOL);
            TooLong("the pistol is still not in the hands");
            return;
        }
        // The call may end in a step out or in leaving cover altogether. The flag read in the log
        // tells which, and the next step deals with both.
        m_Control->StepOutOfCover();
        LogPrintf("Cover: the player steps out %s (%s, offset %.2f along, %.2f out)",
                  actor->m_CurrentWeapon != nullptr ? "with his pistol" : "with empty hands",
                  (m_Control->m_Flags2 & ActorControl::F2_COVERSTEPOUT) != 0 ? "stepped out" : "left cover",
                  double(m_Control->m_CoverStepOffset.x), double(-m_Control->m_CoverStepOffset.z));
        Next(kStepOut);
        return;
    case kStepOut:
        if (actor->HasFlag2(BaseActor::F2_BLENDTRANSFORM) || (m_Control->m_Flags & ActorControl::F_CLIMBBLENDPOS) != 0)
        {
            TooLong("the step out is still running");
            return;
        }
        {
            // Letting the aim go steps back by itself; otherwise he is asked to.
            const bool asked = (m_Control->m_Flags2 & ActorControl::F2_COVERSTEPOUT) != 0;
            // The flag was read before this call because the log has to tell whether he was still
            // out at that moment.
            if (asked)
                m_Control->StepBackIntoCover();
            LogPrintf("Cover: the player steps back into cover (%s, %s, side %d)", asked ? "asked" : "the aim let go",
                      (m_Control->m_Flags & ActorControl::F_WALLSNAP) != 0 ? "in cover" : "refused",
                      actor->IsSnapedToWall());
        }
        Next(kStepBack);
        return;
    case kStepBack:
        if (actor->IsEventRunning() || actor->HasFlag2(BaseActor::F2_BLENDTRANSFORM))
        {
            TooLong("the way back into cover is still running");
            return;
        }
        // If the way back was refused there is no cover to leave, and the routine simply goes on.
        if ((m_Control->m_Flags & ActorControl::F_WALLSNAP) != 0)
        {
            m_Control->SetCover(nullptr, false);
            LogPrintf("Cover: the player leaves cover (%s)",
                      (m_Control->m_Flags & ActorControl::F_COVEREXIT) != 0 ? "the exit animation" : "at once");
        }
        Next(kLeave);
        return;
    case kLeave:
        if ((m_Control->m_Flags & ActorControl::F_CLIMBBLENDPOS) != 0 || actor->IsEventRunning())
        {
            TooLong("the exit from cover is still running");
            return;
        }
        // The pistol goes away before the box, the ladder and the ledge are tried.
        if (actor->m_CurrentWeapon != nullptr)
        {
            m_Control->HolsterWeapon();
            TooLong("the pistol is still in the hands");
            return;
        }
        {
            // A box 10 high across his way, 2 ahead.
            const Vector3 at = At(m_Control);
            // On whichever side (ahead along +z or -z) the world leaves room beyond the box.
            bool stands = false, posed = false;
            for (const float side : {1.0f, -1.0f})
            {
                // The centre is 4.9 up at a height of 10, so the box spans -0.1 to 9.9 above his
                // feet and its bottom is slightly sunk in. With a depth of 6 around a distance of
                // 5 it reaches from 2 to 8 ahead of him.
                PlaceGeom(m_Box, 1, at + Vector3(0.0f, 4.9f, 5.0f * side), Vector3(30.0f, 10.0f, 6.0f));
                stands = StandFor(m_Box, at);
                GeomUsePose pose;
                float yaw = 0.0f;
                // Asked after StandFor, which may have turned him. A box that is usable but has no
                // way over it counts as a failure, and the other side is tried.
                posed = stands && m_Box->GetUsePose(actor, pose, yaw);
                if (posed)
                    break;
            }
            const bool vaults = posed && m_Control->UseGeomHelperClimb(m_Box);
            LogPrintf("Cover: the player vaults the box (%s)",
                      vaults ? "started"
                             : (!stands ? "not usable"
                                        : (!posed ? "no way over it"
                                                  : (actor->HasFlag(BaseActor::F_BUSY) ? "refused while busy" : "refused"))));
            // A vault that did not start skips its waiting step, and the ladder follows either
            // way.
            Next(vaults ? kVault : kLadder);
        }
        return;
    // The vault counts as finished once the current move command is no longer a climb.
    case kVault:
        if (ActorControl::MoveCommand(m_Control->m_CurrentMoveCommand) == ActorControl::MOVE_CLIMB)
        {
            TooLong("the vault is still running");
            return;
        }
        {
            const Vector3 at = At(m_Control);
            LogPrintf("Cover: the vault lands at (%.2f, %.2f, %.2f)", double(at.x), double(at.y), double(at.z));
        }
        Next(kLadder);
        return;
    case kLadder:
    {
        // A ladder 36 high where he stands, climbed from its foot.
        if (ActorControl::MoveCommand(m_Control->m_CurrentMoveCommand) == ActorControl::MOVE_FALLING ||
            actor->HasFlag(BaseActor::F_BUSY))
        {
            TooLong("the player is still falling");
            return;
        }
        const Vector3 here = At(m_Control);
        const Vector3 at = UnderOpenSky(m_Control, here);
        if (at.y != here.y)
            LogPrintf("Cover: the ladder goes on the open ground %.2f above the player, out from under what "
                      "covers him",
                      double(at.y - here.y));
        // Centred 18 up at a height of 36, the ladder runs from the ground at the point to 36
        // above it.
        PlaceGeom(m_Ladder, 2, at + Vector3(0.0f, 18.0f, 0.0f), Vector3(10.0f, 36.0f, 6.0f));
        // This also moves him to the ladder's foot, which may be the open ground high above where
        // he stood.
        const bool stands = StandFor(m_Ladder, at);
        const bool climbs = stands && m_Control->UseGeomHelperClimb(m_Ladder);
        LogPrintf("Cover: the player gets onto the ladder (%s)", climbs ? "from its foot" : (stands ? "refused" : "not usable"));
        // The peak starts again from the ladder's foot, so the earlier vault does not count: feet
        // at 36 above it are logged as 36.00.
        m_Ground = at.y;
        m_Peak = 0.0f;
        if (climbs)
            Next(kLadderUp);
        else
            Next(kLedge);
        return;
    }
    // The key is pressed only after the blend onto the ladder is over; a climb kind of 1 means
    // that he is on it.
    case kLadderUp:
        // Up the ladder with the forward key held, out at its top.
        if (m_Control->m_ClimbKind == 1 && (m_Control->m_Flags & ActorControl::F_CLIMBBLENDPOS) == 0)
            HoldUp(true);
        // Both have to be over, the hold on the ladder and the climb move, before the landing
        // place is logged.
        if (m_Control->m_ClimbKind == 1 ||
            ActorControl::MoveCommand(m_Control->m_CurrentMoveCommand) == ActorControl::MOVE_CLIMB)
        {
            TooLong("the ladder is still being climbed");
            return;
        }
        // Released before the next step, or he would keep walking forward while the ledge is
        // placed.
        HoldUp(false);
        {
            const Vector3 at = At(m_Control);
            LogPrintf("Cover: the player climbs out at the ladder's top, %.2f above its foot, and is down at (%.2f, "
                      "%.2f, %.2f)",
                      double(m_Peak), double(at.x), double(at.y), double(at.z));
        }
        Next(kLedge);
        return;
    case kLedge:
    {
        // A ledge whose top is 30 above his feet, once he is down from the ladder's top.
        if (ActorControl::MoveCommand(m_Control->m_CurrentMoveCommand) == ActorControl::MOVE_FALLING ||
            actor->HasFlag(BaseActor::F_BUSY) || actor->HasFlag(BaseActor::F_FALLING))
        {
            TooLong("the player is still falling");
            return;
        }
        const Vector3 at = At(m_Control);
        // Centred 25 up at a height of 10, the ledge spans 20 to 30 above his feet, and its depth
        // of 4 lies 2 to each side of him.
        PlaceGeom(m_Ledge, 3, at + Vector3(0.0f, 25.0f, 0.0f), Vector3(30.0f, 10.0f, 4.0f));
        const bool stands = StandFor(m_Ledge, at);
        const bool hangs = stands && m_Control->UseGeomHelperClimb(m_Ledge);
        m_Ground = at.y;
        m_Peak = 0.0f;
        LogPrintf("Cover: the player jumps up to the ledge (%s)", hangs ? "started" : (stands ? "refused" : "not usable"));
        // The ledge is the last exercise, so a refusal ends the routine instead of passing on to
        // another step.
        if (!hangs)
        {
            m_Step = kDone;
            return;
        }
        Next(kHang);
        return;
    }
    case kHang:
        if ((m_Control->m_Flags & ActorControl::F_CLIMBBLENDPOS) != 0)
        {
            TooLong("the jump to the ledge is still running");
            return;
        }
        LogPrintf("Cover: the player hangs from the ledge (%s)", m_Control->m_ClimbKind == 2 ? "hanging" : "fell");
        // A climb kind of 2 means hanging; with any other value there is nothing to climb up from.
        if (m_Control->m_ClimbKind != 2)
        {
            m_Step = kDone;
            return;
        }
        // The camera looks the way he faces: the forward key then means up.
        m_Control->m_CameraYaw = actor->m_Angle;
        HoldUp(true);
        Next(kClimbUp);
        return;
    case kClimbUp:
        // He has to have let go of the ledge and finished the climb move; until then the forward
        // key stays down.
        if (m_Control->m_ClimbKind == 2 ||
            ActorControl::MoveCommand(m_Control->m_CurrentMoveCommand) == ActorControl::MOVE_CLIMB)
        {
            TooLong("the climb onto the ledge is still running");
            return;
        }
        // The key must not stay pressed once the routine is done, because Frame returns early from
        // then on and would not release it.
        HoldUp(false);
        {
            const Vector3 at = At(m_Control);
            LogPrintf("Cover: the player climbs up onto the ledge, %.2f above the ground, and is down at (%.2f, "
                      "%.2f, %.2f)",
                      double(m_Peak), double(at.x), double(at.y), double(at.z));
        }
        m_Step = kDone;
        return;
    default:
        return;
    }
}

} // namespace Vesk::kavrel
