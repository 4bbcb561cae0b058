/*
 * Steps a world in fixed frames of 1/60 second, finds four machines by save id and measures how
 * far each one moves. RunDemoMachines takes its reference poses after one warm-up frame, then
 * keeps the extremes against them; LogDemoMachines steps nothing and only reads the controllers'
 * state. Controllers are recognised by dynamic_cast, so machines that are absent or driven by
 * another kind of controller drop out as null. One static listener serves every run, so its counts
 * have to be cleared before a run is measured.
 */
#include "game/tests/showcase/DemoMachines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "Core/Log.h"
#include "TerrainWorld/NodeBodyPhysicsController.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TerrainWorld.h"
#include "game/DemoScale.h"

namespace Vesk::kavrel
{

namespace
{

constexpr int32_t kLoggedNotices = 3;

DemoLiftListener g_LiftListener;

TWorldModel* Find(TerrainWorld& world, uint32_t saveId)
{
    return world.FindBrushBySaveID(saveId);
}

// Null comes back for a missing model, for a model without a controller and for a controller of
// another type, so callers need a single check.
template <class T> T* ControllerOf(TWorldModel* model)
{
    return model != nullptr ? dynamic_cast<T*>(model->m_PhysicsCtrl) : nullptr;
}

// The door's turn about its hinge: the angle between its panel's direction now and at load.
float TurnDegrees(const TWorldModel& door, const Vector3& closed)
{
    const Vector3 x = door.GetWorldMatrix().TransformVector(Vector3(1.0f, 0.0f, 0.0f));
    // Rounding can push the dot product of two unit vectors just past 1, where acos would return
    // NaN. The angle has no sign: a dot of 0 gives 90 degrees whichever way the door swung.
    const float c = std::clamp(x.Dot(closed), -1.0f, 1.0f);
    return std::acos(c) * 57.29578f;
}

} // namespace

void DemoLiftListener::OnPhysicsLocked(INode* node, uintptr_t)
{
    // The count goes up before the test, so notices past the third are still counted, only not
    // logged.
    if (++m_Locked <= kLoggedNotices)
        LogPrintf("Demo lift: locked at (%.2f, %.2f, %.2f)", double(node->GetWorldPosition().x),
                  double(node->GetWorldPosition().y), double(node->GetWorldPosition().z));
}

void DemoLiftListener::OnPhysicsUnlocked(INode* node, uintptr_t)
{
    if (++m_Unlocked <= kLoggedNotices)
        LogPrintf("Demo lift: unlocked at (%.2f, %.2f, %.2f)", double(node->GetWorldPosition().x),
                  double(node->GetWorldPosition().y), double(node->GetWorldPosition().z));
}

DemoMachinesResult RunDemoMachines(TerrainWorld& world, float seconds)
{
    DemoMachinesResult r;
    const float dt = 1.0f / 60.0f;
    float time = world.GetWorldTime();
    // Time advances before the update, so the first step runs at the world's time plus 1/60. The
    // wait at the end lets the caller read positions that no running pass is still changing.
    auto frame = [&]() {
        time += dt;
        world.Update(time, dt, 1);
        world.SuspendThreads(2); // the pass just started has ended
    };
    frame(); // the machines woken at load get their controllers
    TWorldModel* door = Find(world, kDemoDoorSaveId);
    TWorldModel* lamp = Find(world, kDemoLampSaveId);
    TWorldModel* buoy = Find(world, kDemoBuoySaveId);
    TWorldModel* lift = Find(world, kDemoLiftSaveId);
    auto* doorBody = ControllerOf<NodeBodyPhysicsController>(door);
    auto* lampBody = ControllerOf<NodeBodyPhysicsController>(lamp);
    auto* buoyScript = ControllerOf<NodePhysicsScriptController>(buoy);
    auto* liftScript = ControllerOf<NodePhysicsScriptController>(lift);
    // Finding the controller is not enough here: the door's must have a hinge as its world joint,
    // and the lamp's exactly two springs. A machine that fails this is still measured below if its
    // model exists.
    r.door = doorBody != nullptr && doorBody->GetWorldJointType() == NodeBodyPhysicsController::WORLD_JOINT_HINGE;
    r.lamp = lampBody != nullptr && lampBody->GetNumSprings() == 2;
    r.buoy = buoyScript != nullptr;
    r.lift = liftScript != nullptr;
    if (!r.door && !r.lamp && !r.buoy && !r.lift)
    {
        LogPrintf("Demo machines: none in this world");
        return r;
    }
    g_LiftListener.Reset();
    if (liftScript != nullptr)
        liftScript->SetNotification(&g_LiftListener);
    const Vector3 closed =
        door != nullptr ? door->GetWorldMatrix().TransformVector(Vector3(1.0f, 0.0f, 0.0f)) : Vector3(1, 0, 0);
    const Vector3 hung = lamp != nullptr ? lamp->GetWorldPosition() : Vector3(0, 0, 0);
    // Both extremes start at the present height; left at 0, the lowest would stay 0 for a buoy
    // that floats above it.
    r.buoyLow = r.buoyHigh = buoy != nullptr ? buoy->GetWorldPosition().y : 0.0f;
    r.liftTop = lift != nullptr ? lift->GetWorldPosition().y : 0.0f;
    // t counts from 0 apart from the world's clock; 6 seconds make about 360 frames. The push
    // spans about 12 of them, and its force is proportional to the door's mass, so a heavier door
    // gets the same acceleration.
    for (float t = 0.0f; t < seconds; t += dt)
    {
        // From half a second in, a fifth of a second of a hand's push at the door's free edge
        // (the hinge is on the panel's +x edge).
        if (t >= 0.5f && t < 0.7f && doorBody != nullptr)
            doorBody->AddForceAtPoint(Vector3(0.0f, 0.0f, doorBody->GetMass() * (4.0f * kDemoScale)),
                                      door->GetWorldPosition() - closed * (1.2f * kDemoScale));
        // The push has to be added before this step to act in it, and the readings below belong to
        // the step just finished.
        frame();
        if (door != nullptr)
            r.doorTurn = std::max(r.doorTurn, TurnDegrees(*door, closed));
        if (lamp != nullptr)
            r.lampSway = std::max(r.lampSway, (lamp->GetWorldPosition() - hung).GetLength());
        if (buoy != nullptr)
        {
            r.buoyLow = std::min(r.buoyLow, buoy->GetWorldPosition().y);
            r.buoyHigh = std::max(r.buoyHigh, buoy->GetWorldPosition().y);
        }
        if (lift != nullptr)
            r.liftTop = std::max(r.liftTop, lift->GetWorldPosition().y);
    }
    r.locked = g_LiftListener.Locked();
    r.unlocked = g_LiftListener.Unlocked();
    LogPrintf("Demo machines: the door swung %.0f degrees, the lamp swayed %.2f, the buoy rode the waves from "
              "%.2f to %.2f, the lift rose to %.2f and was locked %d and unlocked %d time(s)",
              double(r.doorTurn), double(r.lampSway), double(r.buoyLow), double(r.buoyHigh), double(r.liftTop),
              r.locked, r.unlocked);
    return r;
}

void LogDemoMachines(TerrainWorld& world, const char* when)
{
    std::string line;
    const struct
    {
        uint32_t id;
        const char* name;
    } machines[] = {{kDemoDoorSaveId, "door"},
                    {kDemoLampSaveId, "lamp"},
                    {kDemoBuoySaveId, "buoy"},
                    {kDemoLiftSaveId, "lift"}};
    for (const auto& m : machines)
    {
        TWorldModel* model = Find(world, m.id);
        // Machines without a controller are left out of the line instead of being reported as
        // empty.
        auto* c = model != nullptr ? dynamic_cast<INodePhysicsController*>(model->m_PhysicsCtrl) : nullptr;
        if (c == nullptr)
            continue;
        // A longer text is cut at 159 characters by snprintf, not written past the end.
        char part[160];
        if (auto* body = dynamic_cast<NodeBodyPhysicsController*>(c))
            // The joint state the blob carries, and whether a state read back still waits for the
            // joint's entry into the world.
            std::snprintf(part, sizeof part, "%s%s %d bytes (joint %d, %d spring(s), joint state %d bytes%s)",
                          line.empty() ? "" : ", ", m.name, body->GetStateSize(), body->GetWorldJointType(),
                          body->GetNumSprings(), body->GetJointStateBytes(),
                          body->GetSavedJointState() != nullptr ? ", waiting" : "");
        else if (auto* script = dynamic_cast<NodePhysicsScriptController*>(c))
            std::snprintf(part, sizeof part, "%s%s %d bytes (script time %.2f s)", line.empty() ? "" : ", ", m.name,
                          script->GetStateSize(), double(script->GetScriptTime()));
        else
            continue;
        // Each part brings its own leading comma, chosen by whether the line is still empty, so
        // skipped machines leave no stray separators.
        line += part;
    }
    LogPrintf("Demo machines %s: %s", when, line.empty() ? "none" : line.c_str());
}

} // namespace Vesk::kavrel

