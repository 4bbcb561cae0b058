// The headless run's knock-out, carry and hide.
#include "game/tests/showcase/DemoKnockOut.h"

#include <cmath>

#include "Client/characters/BaseActor.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseBodyHide.h"
#include "Client/objects/BaseEquipment.h"
#include "Client/characters/ClothAnimator.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "game/tests/showcase/DemoSaveGame.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "UI/ConVar.h"
#include "World/INodeRagdollController.h"
#include "game/DemoScale.h"

namespace Vesk::kavrel
{

namespace
{

constexpr uint32_t kGuardId = 0x47524431;  // 'GRD1'
constexpr uint32_t kPlayerId = 0x504C5952; // 'PLYR'
constexpr uint32_t kHitHead = 0x48454144;  // 'HEAD'
constexpr uint32_t kKnockOut = 1;          // the damage kind that knocks out

// World position rather than m_Position, which kPickup shows can belong to a node hanging from
// another actor's node.
Vector3 At(BaseActor& actor)
{
    return actor.GetModelNode().GetWorldPosition();
}

const char* Yes(bool b)
{
    return b ? "yes" : "no";
}

// Cloth off its level-of-detail pose: the tails are stepped by the cloth worker.
void SimulateCloth(bool on)
{
    // The variable is the inverse of the argument: simulation on means r_clothes_lod off. If no
    // such variable is registered, the call does nothing.
    if (ConVar* lod = ConVar::Find("r_clothes_lod"))
        lod->SetBool(!on);
}

// A running count, so a caller takes a reading before and after and subtracts. An actor without a
// cloth animator reads as 0.
uint32_t ClothSteps(const BaseActor& actor)
{
    return actor.m_ClothAnimator != nullptr ? actor.m_ClothAnimator->GetNumSimulated() : 0u;
}

} // namespace

BaseWearForm* FindDemoUniform(Level& level)
{
    // The general items are of mixed kinds, so the dynamic_cast filters out whatever is not a wear
    // form, and IsWorldAttached skips forms that are not in the world. List order decides which
    // one wins.
    for (ListStruct* l = level.m_GeneralItems.BeginIt; l != nullptr; l = l->NextIt)
        if (auto* wear = dynamic_cast<BaseWearForm*>(static_cast<ObjectClass*>(l));
            wear != nullptr && wear->IsWorldAttached())
            return wear;
    return nullptr;
}

BaseBodyHide* FindBodyHide(Level& level, int32_t saveId)
{
    if (level.m_BodyHideObjects == nullptr)
        return nullptr;
    // Slots of the array may be null and are stepped over. The search goes by save id because that
    // id finds the same crate again in the loaded level, where the old pointer is useless.
    for (int32_t i = 0; i < level.m_NumBodyHideObjects; ++i)
        if (BaseBodyHide* hide = level.m_BodyHideObjects[i];
            hide != nullptr && hide->GetWorldObjectSaveId() == saveId)
            return hide;
    return nullptr;
}

// Runs after ChangeClothes in kWait, so what it remembers as the player's own look is the uniform,
// not the clothes he began with. m_CoatSkin doubles as the flag that the coat is on: it stays at 0
// or above only if SetSkin succeeded.
void DemoKnockOut::PutOnCoat()
{
    m_CoatSkin = m_Player->m_Template != nullptr ? m_Player->m_Template->FindSkin("Coat") : -1;
    if (m_CoatSkin < 0)
    {
        LogPrintf("Coat: the player's template has no coat");
        return;
    }
    // Skin, mesh skin and mesh mask are read before SetSkin changes them, since TakeOffCoat needs
    // all three to restore the look. A negative mesh skin is stored as 0.
    m_OwnSkin = m_Player->GetSkinNumber();
    const VmfModelContext& model = m_Player->GetModelNode().GetModel();
    m_OwnMeshSkin = model.m_Skin < 0 ? 0 : model.m_Skin;
    m_OwnMask = model.GetEnabledMask();
    // Switched before the dressing, so the setting already holds while SetSkin works on the coat's
    // cloth.
    SimulateCloth(true);
    const bool dressed = m_Player->SetSkin(m_CoatSkin, 0, nullptr, nullptr, true);
    // The baseline for the count logged in kHide; steps made up to here are subtracted there.
    m_ClothSteps = ClothSteps(*m_Player);
    LogPrintf(
        "Coat: the player puts on his coat over it: %s (skin %d, was %d), its tails on the cloth worker: %s",
        dressed ? "dressed" : "refused", m_Player->GetSkinNumber(), m_OwnSkin,
        Yes(m_Player->m_ClothAnimator != nullptr));
    if (!dressed)
    {
        // A refused coat must not count as worn: with -1, TakeOffCoat and the kDone branch both
        // leave the cloth setting alone, so it is put back right here.
        m_CoatSkin = -1;
        SimulateCloth(false);
    }
}

// Takes the player as an argument because m_Player was cleared before the load; the caller looks
// him up in the new level. The cloth setting is restored even when he is null, as it does not
// depend on him.
void DemoKnockOut::TakeOffCoat(BaseActor* player)
{
    if (m_CoatSkin < 0)
        return;
    SimulateCloth(false);
    if (player == nullptr)
        return;
    // Compared before the change back, since this is the check that the saved game kept the coat.
    const bool coat = player->GetSkinNumber() == m_CoatSkin;
    LogPrintf("Coat: after the load the player wears his coat: %s, its cloth: %s", Yes(coat),
              Yes(player->m_ClothAnimator != nullptr));
    // The uniform's clothes again for what follows.
    const bool back = player->SetSkin(m_OwnSkin, m_OwnMeshSkin, &m_OwnMask, nullptr, true);
    LogPrintf("Coat: he takes it off: %s (skin %d)", back ? "done" : "refused", player->GetSkinNumber());
}

// Counts a frame as well as testing the limit, so it is called once for a frame spent waiting.
// With kStepLimit at 60, the first 59 calls return false and the 60th logs the line and ends the
// routine.
bool DemoKnockOut::TooLong(const char* what)
{
    if (++m_Frames < kStepLimit)
        return false;
    LogPrintf("Knock-out: %s after %d frames; the routine stops", what, m_Frames);
    m_Step = kDone;
    return true;
}

// A state machine that handles one step a frame: a case either waits by returning, moves on
// through Next, which also sets m_Frames back to 0, or gives up by setting kDone. The new step's
// case first runs on the following call.
void DemoKnockOut::Frame(bool ready)
{
    // Without the headless flag the step stays at kWait, so Done() keeps returning false.
    if (!m_Enabled)
        return;
    if (m_Step == kDone)
    {
        // A routine that gave up early still gives the cloth its level-of-detail pose back.
        if (m_CoatSkin >= 0)
            SimulateCloth(false);
        // Makes the restore happen once; on later frames in kDone the setting is no longer
        // touched.
        m_CoatSkin = -1;
        return;
    }
    // Frames without an active level are not counted against the step limit.
    Level* level = m_Process.GetActiveLevel();
    if (level == nullptr)
        return;
    // kReport is exempt because there the change of level is what the step waits for. Before kWait
    // has run, m_Level is still null and there is nothing to compare.
    if (m_Step != kReport && m_Level != nullptr && level != m_Level)
    {
        // Another level came in while the routine ran: its pointers are gone.
        LogPrintf("Knock-out: the level was replaced before the routine ended");
        m_Step = kDone;
        return;
    }
    switch (m_Step)
    {
    case kWait:
    {
        // Waiting here has no limit: m_Frames is not counted until the routine has begun. Later
        // steps do not look at ready.
        if (!ready)
            return;
        m_Level = level;
        // These pointers are kept across frames and belong to this level. They hold up to the save
        // step, which clears them, and the level check above ends the routine if the level changes
        // sooner.
        m_Guard = level->FindActorById(kGuardId);
        m_Player = level->FindActorById(kPlayerId);
        m_Crate = FindBodyHide(*level, kCrateSaveId);
        if (m_Guard == nullptr || m_Player == nullptr || m_Crate == nullptr ||
            m_Guard->GetModelNode().GetWorld() == nullptr || m_Player->GetModelNode().GetWorld() == nullptr)
        {
            LogPrintf("Knock-out: the level lacks %s in its world",
                      m_Crate == nullptr ? "the hiding crate" : "the guard or the player");
            m_Step = kDone;
            return;
        }
        // The player first puts on the guard's uniform lying in the hall: the uniform then holds
        // the clothes he wore.
        if (BaseWearForm* uniform = FindDemoUniform(*level))
        {
            // Read before the change so the log can show both skins. In that line a source skin of
            // 255 is printed as -1.
            const int32_t before = m_Player->GetSkinNumber();
            const bool worn = m_Player->ChangeClothes(nullptr, uniform);
            LogPrintf("Uniform: the player puts on <%s>: %s (skin %d, was %d; the uniform now holds skin %d)",
                      uniform->m_Name, worn ? "dressed" : "refused", m_Player->GetSkinNumber(), before,
                      int(uniform->m_SourceSkin) == 255 ? -1 : int(uniform->m_SourceSkin));
        }
        else
            LogPrintf("Uniform: the level has no wear form lying about");
        PutOnCoat();
        const Vector3 from = At(*m_Player), to = At(*m_Guard);
        // The height is taken while the guard still stands; once he is a ragdoll, his torso's
        // height no longer tells where the floor is.
        m_Floor = to.y;
        Vector3 direction = to - from;
        direction.y = 0.0f;
        // The blow is pushed along the ground from player to guard. An offset of (3, 0, 4) has
        // length 5 and becomes (0.6, 0, 0.8). If the two stand within about 0.001 of each other,
        // the vector is left as it is, which avoids dividing by zero.
        if (direction.GetSquaredLength() > 1e-6f)
            direction = direction * (1.0f / direction.GetLength());
        const bool disabled = m_Guard->Damage(kHitHead, kKnockOut, 0.0f, 1.0f, &direction, nullptr, 0);
        LogPrintf("Knock-out: the guard is %s at (%.2f, %.2f, %.2f), health %d, %s",
                  disabled ? "knocked out" : "not down", double(to.x), double(to.y), double(to.z),
                  int(m_Guard->m_Health),
                  m_Guard->m_Ragdoll != nullptr ? "falling as a ragdoll" : "no ragdoll");
        // Both are required: the next step waits for a fall, and without a ragdoll there is none.
        if (!disabled || m_Guard->m_Ragdoll == nullptr)
        {
            m_Step = kDone;
            return;
        }
        Next(kFall);
        return;
    }
    case kFall:
    {
        // Next left the count at 0, so with kFallFrames at 12 the body is looked at on the twelfth
        // frame of this step.
        if (++m_Frames < kFallFrames)
            return;
        INodeRagdollController* ragdoll = m_Guard->m_Ragdoll;
        const Vector3* torso = ragdoll != nullptr ? ragdoll->GetCentre() : nullptr;
        // The torso is used because the ragdoll may have carried the body away from where the
        // actor stood; the actor's own position is the fallback when no centre is given.
        const Vector3 lies = torso != nullptr ? *torso : At(*m_Guard);
        LogPrintf("Knock-out: the guard's torso lies at (%.2f, %.2f, %.2f) after %d frames", double(lies.x),
                  double(lies.y), double(lies.z), m_Frames);
        // The player is stepped beside the body (the store lies beyond the hall's door) and walks
        // up to it himself.
        Vector3 beside = lies + Vector3(0.0f, 0.0f, -1.0f * kDemoScale);
        beside.y = m_Floor; // where the guard stood
        // Yaw 0 looks along +z, and the player was put on the body's -z side, so he faces it.
        const float yaw = 0.0f;
        m_Player->SetTransform(beside, &yaw);
        // The knife's throw leaves him crouched, and the figure lifts a body only standing.
        if (m_Player->m_StandType != STAND_STAND)
        {
            m_Player->SetStandType(STAND_STAND);
            LogPrintf("Knock-out: the player stands up to lift the body (stand type %d)", m_Player->m_StandType);
        }
        const bool taken = m_Player->PickupBody(m_Guard);
        LogPrintf("Knock-out: the player steps beside him at (%.2f, %.2f, %.2f) and %s", double(beside.x),
                  double(beside.y), double(beside.z), taken ? "picks him up" : "cannot pick him up");
        if (!taken)
        {
            m_Step = kDone;
            return;
        }
        Next(kPickup);
        return;
    }
    case kPickup:
    {
        // Carried once the body hangs from the carrier and both events have ended.
        const bool hangs = m_Guard->GetModelNode().m_ParentNode == &m_Player->GetModelNode();
        // Tested before the wait below: if the player no longer holds this guard as his pickup,
        // the lift was dropped and waiting longer would not bring it back.
        if (m_Player->m_PickupBody != m_Guard)
        {
            LogPrintf("Knock-out: the pickup failed");
            m_Step = kDone;
            return;
        }
        if (!hangs || m_Player->GetAnimContext().GetNumRunningEvents() > 0 ||
            m_Guard->GetAnimContext().GetNumRunningEvents() > 0)
        {
            // On the last permitted frame the state of each condition is logged first, because
            // TooLong then ends the routine with just its own line. At m_Frames 59 this prints,
            // and TooLong raises the count to 60.
            if (m_Frames + 1 >= kStepLimit)
                LogPrintf("Knock-out: on his shoulder: %s, running events: %d and %d, the body blends: %s",
                          Yes(hangs), m_Player->GetAnimContext().GetNumRunningEvents(),
                          m_Guard->GetAnimContext().GetNumRunningEvents(),
                          Yes(m_Guard->HasFlag2(BaseActor::F2_BLENDRAGDOLL)));
            TooLong("the guard is still not on the player's shoulder");
            return;
        }
        LogPrintf("Knock-out: the player carries the guard after %d frames (ragdoll released: %s)",
                  m_Frames + 1, Yes(m_Guard->m_Ragdoll == nullptr));
        // The last stretch to the crate's use place, walked with the body on his shoulder.
        Vector3 place, facing;
        m_Crate->GetActorPlace(place, facing);
        // Flattened so that the offset and the yaw stay in the ground plane.
        facing.y = 0.0f;
        const Vector3 start = place + facing * kLastStretch;
        // The x part goes first because yaw is measured from +z: a facing of (0, 0, 1) gives 0,
        // and (1, 0, 0) gives a quarter turn.
        const float yaw = std::atan2(facing.x, facing.z);
        m_Player->SetTransform(Vector3(start.x, place.y, start.z), &yaw); // on the crate's floor
        // The speed is a share of the way per second, so 1.5 covers the stretch in about two
        // thirds of a second whatever its length. kCarry watches F2_BLENDTRANSFORM to see it end.
        m_Player->BlendTransform(place, 0.0f, kStretchSpeed, false, false);
        LogPrintf("Knock-out: he carries him from (%.2f, %.2f) to the crate's place at (%.2f, %.2f)",
                  double(start.x), double(start.z), double(place.x), double(place.z));
        Next(kCarry);
        return;
    }
    case kCarry:
    {
        // The walk and the attempts to hide the body share one count, so frames spent walking
        // reduce those left for trying.
        if (m_Player->HasFlag2(BaseActor::F2_BLENDTRANSFORM))
        {
            TooLong("the player is still on his way to the crate");
            return;
        }
        const Vector3 at = At(*m_Player);
        const bool fits = m_Crate->CanHideBodyFrom(m_Player);
        if (!fits && !m_PlaceTold)
        {
            // What the crate's rules see of him (his place may settle a frame after the move).
            m_PlaceTold = true;
            const BodyHidePlane& plane = m_Crate->GetPlane();
            const Vector3 n(plane.x, plane.y, plane.z);
            const INode& node = m_Player->GetModelNode();
            const Vector3 p = node.m_Position;
            const VmfNode& place = m_Crate->GetPlaceNode();
            const float dx = place.m_Position.x - p.x, dz = place.m_Position.z - p.z;
            // The plane distance is the normal's dot product with the position plus w; the facing
            // is the normal's dot product with the node's third matrix row, near 1 or -1 when the
            // two are parallel.
            LogPrintf(
                "Knock-out: not yet in the crate's place at (%.2f, %.2f, %.2f): before its plane by %.2f, "
                "facing %.2f, %.2f above its place's foot, %.2f from its middle, flags %u, a body in "
                "it: %s",
                double(p.x), double(p.y), double(p.z), double(n.Dot(p) + plane.w),
                double(n.Dot(node.m_WorldMatrixPtr->GetRow(2))), double(p.y - place.m_WorldBox.min.y),
                double(std::sqrt(dx * dx + dz * dz)), unsigned(m_Crate->GetFlags()),
                Yes(m_Crate->GetHiddenBody() != nullptr));
        }
        // His control may have taken the crate's hide action itself when he came into its place.
        const bool byControl =
            m_Player->m_BusyObject == m_Crate && m_Player->HasFlag2(BaseActor::F2_HIDEBODY);
        // The order matters: if his control has already begun the hide, HideCarriedBody is not
        // called a second time, and it is not tried while the crate's place does not fit.
        const bool hiding = byControl || (fits && m_Player->HideCarriedBody(m_Crate));
        if (byControl)
            LogPrintf("Knock-out: his control already puts the body in the crate");
        if (fits && !hiding && !m_HideTold)
        {
            m_HideTold = true;
            LogPrintf("Knock-out: the crate refuses the body for now (running events: %d and %d, busy: %s)",
                      m_Player->GetAnimContext().GetNumRunningEvents(),
                      m_Guard->GetAnimContext().GetNumRunningEvents(),
                      Yes(m_Player->HasFlag(BaseActor::F_BUSY)));
        }
        // Just arrived, his place or his step may still be settling: he tries again next frame.
        if (!hiding && m_Frames + 1 < kStepLimit)
        {
            // Here the call just counts the frame: the condition stops at 58, so the count reaches
            // 59 at most. On the following frame the code falls through to the summary below,
            // which tells a refused hide from a wrong place, and then gives up.
            TooLong("the player still cannot put the body in the crate");
            return;
        }
        LogPrintf("Knock-out: at the crate (%.2f, %.2f, %.2f) after %d frames: %s", double(at.x),
                  double(at.y), double(at.z), m_Frames + 1,
                  hiding ? "he puts the body in"
                         : (fits ? "the hide is refused" : "not in the crate's place"));
        if (!hiding)
        {
            m_Step = kDone;
            return;
        }
        Next(kHide);
        return;
    }
    case kHide:
        // The crate's own record decides, not the player's animation, so the step can end while he
        // is still busy.
        if (m_Crate->GetHiddenBody() != m_Guard)
        {
            TooLong("the body is still not in the crate");
            return;
        }
        LogPrintf("Knock-out: the guard is hidden in the crate after %d frames (out of sight: %s, the player "
                  "carries %s)",
                  m_Frames + 1, Yes((m_Guard->GetModelNode().m_INodeFlags & INode::HIDDEN) != 0),
                  m_Player->m_PickupBody != nullptr ? "a body" : "nothing");
        if (m_CoatSkin >= 0)
            LogPrintf("Coat: the cloth worker stepped the coat's tails %u times while he carried the body",
                      ClothSteps(*m_Player) - m_ClothSteps);
        Next(kSave);
        return;
    case kSave:
    {
        // Saved while the player's hiding of the body may still play: the loaded game plays the
        // rest of it and frees his hands (the report waits for it).
        LogPrintf("Knock-out: saved while the player hides the body: %s",
                  Yes(m_Player != nullptr && m_Player->HasFlag(BaseActor::F_BUSY)));
        DemoSaveGame::LogAI(*level, "before the knock-out save");
        // Noted in the same frame as the save and just before it, so the places compared after the
        // load are those the file should hold.
        KeepPlaces(*level);
        const int32_t result = m_Process.PostCommand(MainProcess::CMD_SAVE, kSaveSlot);
        LogPrintf("Knock-out: slot %d %s (%d)", kSaveSlot, result == 0 ? "written" : "not written", result);
        // Without a written slot the load would bring back nothing of this run, so the routine
        // ends before posting it.
        if (result != 0)
        {
            m_Step = kDone;
            return;
        }
        m_Process.PostCommand(MainProcess::CMD_LOAD, kSaveSlot); // at the end of this frame
        // The load replaces the level these point into. m_Level is kept, as kReport recognises the
        // new level by its difference from it.
        m_Guard = m_Player = nullptr;
        m_Crate = nullptr;
        Next(kReport);
        return;
    }
    case kReport:
    {
        // The old level stays active until the load has taken effect, so the same level means keep
        // waiting.
        if (level == m_Level)
        {
            TooLong("the saved game is still not back");
            return;
        }
        BaseBodyHide* crate = FindBodyHide(*level, kCrateSaveId);
        BaseActor* guard = level->FindActorById(kGuardId);
        // Guard and crate were both looked up anew, so this proves the link between them was
        // restored, not merely that each exists.
        const bool inside = crate != nullptr && guard != nullptr && crate->GetHiddenBody() == guard;
        LogPrintf("Knock-out: after the load the guard is %s (out of sight: %s, down: %s, health %d)",
                  inside ? "in the crate" : "not in the crate",
                  Yes(guard != nullptr && (guard->GetModelNode().m_INodeFlags & INode::HIDDEN) != 0),
                  Yes(guard != nullptr && guard->HasFlag(BaseActor::F_DOWN)),
                  guard != nullptr ? int(guard->m_Health) : -1);
        DemoSaveGame::LogAI(*level, "after the knock-out load");
        ReportPlaces(*level);
        // From here the loaded level is the routine's own; otherwise the level check at the top of
        // Frame would end the routine on the next call.
        m_Level = level;
        Next(kHandsFree);
        return;
    }
    case kHandsFree:
    {
        BaseActor* player = level->FindActorById(kPlayerId);
        // A missing player does not hold the step up: it goes on, and TakeOffCoat accepts null.
        if (player != nullptr && player->HasFlag(BaseActor::F_BUSY))
        {
            TooLong("the player's hands are still not free after the load");
            return;
        }
        LogPrintf("Knock-out: after the load the player's hands are free after %d frame(s)", m_Frames);
        // Off with the coat once the hiding has played out: a change of clothes binds his
        // animations anew and would end it unfinished.
        TakeOffCoat(player);
        m_Step = kDone;
        return;
    }
    default:
        return;
    }
}

void DemoKnockOut::KeepPlaces(Level& level)
{
    m_SavedPlaces.clear();
    for (ListStruct* l = level.m_Actors.BeginIt; l != nullptr; l = l->NextIt)
    {
        // The casts are unchecked, so they rely on the actor list holding nothing but BaseActor
        // objects. Names are copied into strings, which lets them outlive the level.
        auto* actor = static_cast<BaseActor*>(static_cast<ObjectClass*>(l));
        m_SavedPlaces.push_back({actor->GetName(), actor->GetModelNode().GetWorldPosition()});
    }
}

void DemoKnockOut::ReportPlaces(Level& level)
{
    // The saved game keeps the characters in their order (two may share a name: the player's
    // characters). Back where they were saved: within half the demo's unit (the walkers have
    // taken a step or two since); one that fell through a floor is far off.
    int32_t back = 0, missing = 0;
    const Place* farthest = nullptr;
    Vector3 farthestNow(0.0f, 0.0f, 0.0f);
    float worst = -1.0f;
    ListStruct* l = level.m_Actors.BeginIt;
    // Both lists are walked side by side and the names confirm the pairing. A lost character
    // shifts those after him: saved A, B, C against loaded A, C pairs B with C and C with nothing,
    // giving 2 missing.
    for (const Place& saved : m_SavedPlaces)
    {
        auto* actor = l != nullptr ? static_cast<BaseActor*>(static_cast<ObjectClass*>(l)) : nullptr;
        l = l != nullptr ? l->NextIt : nullptr;
        if (actor == nullptr || saved.name != actor->GetName())
        {
            ++missing;
            continue;
        }
        const Vector3 now = actor->GetModelNode().GetWorldPosition();
        const float d = (now - saved.at).GetLength();
        back += d <= 0.5f * kDemoScale ? 1 : 0;
        // worst starts at -1, so the first matched character is taken even if he is off by exactly
        // 0. If none matched, the log shows "none" and 0.
        if (d > worst)
        {
            worst = d;
            farthest = &saved;
            farthestNow = now;
        }
    }
    const Vector3 was = farthest != nullptr ? farthest->at : Vector3(0.0f, 0.0f, 0.0f);
    LogPrintf("Knock-out: after the load %d of %d characters are back where they were saved (%d missing; "
              "the farthest, <%s>, %.2f off: saved at (%.2f, %.2f, %.2f), now at (%.2f, %.2f, %.2f))",
              back, int32_t(m_SavedPlaces.size()), missing,
              farthest != nullptr ? farthest->name.c_str() : "none", double(worst < 0.0f ? 0.0f : worst),
              double(was.x), double(was.y), double(was.z), double(farthestNow.x), double(farthestNow.y),
              double(farthestNow.z));
    // Cleared after the log line, since farthest points into this vector.
    m_SavedPlaces.clear();
}

} // namespace Vesk::kavrel
