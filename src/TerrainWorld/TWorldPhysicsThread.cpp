// The physics hand-off and the physics thread's pass: the main thread hands each frame's time
// over and takes the last pass's results while the worker is idle; the worker steps the three
// ODE worlds and the cloths at fixed rates until less than one step of time is left.
//
// The time accumulators are floats; every sum and comparison of the catch-up loops is made in
// double on their values and stored back as a float.
#include "TerrainWorld/TWorldPhysicsThread.h"

#include <cmath>

#include "Core/Log.h"
#include "Physics/PhysicsWorld.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsControllers.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "UI/ConVar.h"
#include "World/INode.h"

namespace Vesk
{

// The longest cloth sub-step is one over this rate, about 14.3 ms at 70. StepCloths may take a
// shorter one at the end of a pass.
ConVar ph_cloth_fps("ph_cloth_fps", 70.0f);
// When this is off the cloth clock still runs on, so switching it back on does not make the cloths
// catch up on the time between.
ConVar ph_simulate_clothes("ph_simulate_clothes", true);

namespace
{

// The step of a rate, or 0 with a warning when the rate cannot step (console input may set any
// value). The warning is given once per bad value, not every pass.
float StepOfRate(const ConVar& rate, float& lastWarned)
{
    const float fps = rate.GetFloat();
    if (fps > 0.0f && std::isfinite(fps))
    {
        // 1 is a valid rate and so never equals a bad one. Resetting to it means that a rate which
        // was right in between is warned about again when it goes bad.
        lastWarned = 1.0f;
        return float(1.0 / double(fps));
    }
    if (!(lastWarned == fps))
    {
        LogWarning("WARNING: %s is %g; its physics world is not stepped until it is above 0", rate.GetName(),
                   double(fps));
        lastWarned = fps;
    }
    return 0.0f;
}

float AddTime(float a, float b)
{
    return float(double(a) + double(b));
}

bool IsDue(float time, float simTime, float step)
{
    return double(time) - double(simTime) >= double(step);
}

// The simulated time advanced by one step; when the float sum cannot grow any more (after a
// very long run) both accumulators restart from the remainder so that the loop still ends.
void AdvanceSimTime(float& time, float& simTime, float step)
{
    // Floats thin out as they grow: at 524288 neighbouring values are 1/16 apart, so adding a step
    // of 1/64 rounds back to the same number and IsDue would stay true for ever.
    const float next = AddTime(simTime, step);
    if (next > simTime)
    {
        simTime = next;
        return;
    }
    // The step counts as done, and only the time still owed is kept. time must be computed before
    // simTime is cleared: 524288.0625 and 524288 with a step of 1/64 become 0.046875 and 0.
    time = float(double(time) - double(simTime) - double(step));
    simTime = 0.0f;
}

// One memory per rate, shared by all TerrainWorld objects. Each starts at a valid rate so that the
// first bad value is reported.
float s_LastWarnedMain = 1.0f;
float s_LastWarnedRagdoll = 1.0f;
float s_LastWarnedCloth = 1.0f;

} // namespace

// ---- Thread slots ----------------------------------------------------------------------------

void TerrainWorld::OnPhysicsThreadStart()
{
    LogPrintf("Start physics thread");
}

void TerrainWorld::OnPhysicsThreadStop()
{
    LogPrintf("Physics thread stopped");
}

void TerrainWorld::StartPhysicsThread()
{
    VESK_ASSERT_TEXT(m_PhysicsThread == nullptr, "m_PhysicsThread == NULL");
    // A second call leaves the existing thread alone and does not replace the pointer to it.
    if (m_PhysicsThread != nullptr)
        return;
    m_PhysicsThread = new PhysicsThread(this);
    m_PhysicsThread->m_Thread.Start(m_PhysicsThread, "Physics");
}

void TerrainWorld::SyncPhysicsThread(float dt)
{
    // SyncPhysics and SyncPhysicsBusy read the frame's time from this member, so it has to be
    // stored before the thread is resumed.
    m_PhysicsFrameTime = dt;
    VESK_ASSERT_TEXT(m_PhysicsThread != nullptr, "m_PhysicsThread != NULL");
    if (m_PhysicsThread == nullptr)
        return;
    m_PhysicsThread->m_Thread.TryResume();
}

void TerrainWorld::ProcessPhysics()
{
    // Both calls get the same time, which SyncPhysics set when it prepared this pass.
    StepWorlds(m_PhysicsStepTime);
    StepCloths(m_PhysicsStepTime);
}

// ---- The pass ----------------------------------------------------------------------------------

void TerrainWorld::StepWorlds(float h)
{
    // The rates are read once per pass, so a console change takes effect with the next pass and
    // the step cannot change inside the loop.
    const float dMain = StepOfRate(ph_fps, s_LastWarnedMain);
    const float dRagdoll = StepOfRate(ph_ragdoll_fps, s_LastWarnedRagdoll);
    // A world whose rate cannot step gathers no time either, so that a rate set right again
    // does not make it catch up on everything it missed.
    if (dMain > 0.0f)
        m_MainTime = AddTime(m_MainTime, h);
    if (dRagdoll > 0.0f)
        m_RagdollTime = AddTime(m_RagdollTime, h);

    ListStructContainer& bodies = m_ControllerLists.Get(TWCL_BODY);
    ListStructContainer& ragdolls = m_ControllerLists.Get(TWCL_RAGDOLL);
    ListStructContainer& vehicles = m_ControllerLists.Get(TWCL_VEHICLE);
    // Each turn takes at most one step per world, which keeps the worlds close together in time.
    // With h = 0.25, a main step of 0.125 and a ragdoll step of 0.0625, both step in the first two
    // turns and only the ragdolls in the last two. Time short of a full step stays in the
    // accumulators for the next pass.
    for (;;)
    {
        const bool ragdoll =
            dRagdoll > 0.0f && m_WorldODE_Ragdoll != nullptr && IsDue(m_RagdollTime, m_RagdollSimTime, dRagdoll);
        // The main and the vehicle world share one clock and one step. The test for leaving the
        // loop uses the flags that include the null checks: with neither world present mainDue
        // would stay true and the loop would not end.
        const bool mainDue = dMain > 0.0f && IsDue(m_MainTime, m_MainSimTime, dMain);
        const bool main = mainDue && m_WorldODE != nullptr;
        const bool vehicle = mainDue && m_WorldODE_Vehicle != nullptr;
        if (!ragdoll && !main && !vehicle)
            break;

        {
            // The lock covers the contact building and the controller updates but not the solver
            // steps between them, so other users of m_WorldLock wait for less than a whole turn.
            CriticalSectionGuard guard(m_WorldLock);
            if (ragdoll)
                BuildRagdollContacts(dRagdoll);
            if (main)
                BuildBodyContacts(dMain);
            if (vehicle)
                BuildVehicleContacts(dMain);
        }

        if ((main || vehicle) && m_WorldODE != nullptr)
            m_WorldODE->Step(dMain, 0);
        if (ragdoll)
            m_WorldODE_Ragdoll->StepQuick(dRagdoll, 25);
        if (vehicle)
            m_WorldODE_Vehicle->StepVehicle(dMain);

        {
            CriticalSectionGuard guard(m_WorldLock);
            if (main)
                ForEachSimController<TWorldBodyController>(bodies, [](TWorldBodyController& c) { c.RecordPose(); });
            if (ragdoll)
                ForEachSimController<TWorldRagdollController>(
                    ragdolls, [dRagdoll](TWorldRagdollController& c) { c.PostStep(dRagdoll); });
            if (main)
            {
                // Reset on each main step, so after the pass it holds the count of the last step
                // and not a sum. A pass without a main step leaves the earlier count standing.
                m_NumActiveVehicles = 0;
                ForEachSimController<TWorldVehicleController>(vehicles, [this, dMain](TWorldVehicleController& c) {
                    if (!c.IsActive())
                        return;
                    c.StepDynamics(dMain);
                    c.StepWheels(dMain);
                    ++m_NumActiveVehicles;
                });
            }
        }

        // Contact joints live for one turn: built before the step, kept while the controllers do
        // their work after it, and released here before the next turn builds new ones.
        if (main)
            m_WorldODE->ReleaseContactJoints();
        if (vehicle)
            m_WorldODE_Vehicle->ReleaseContactJoints();
        if (ragdoll)
            m_WorldODE_Ragdoll->ReleaseContactJoints();

        // The main clock advances when the main or the vehicle world stepped on it.
        if (main || vehicle)
            AdvanceSimTime(m_MainTime, m_MainSimTime, dMain);
        if (ragdoll)
            AdvanceSimTime(m_RagdollTime, m_RagdollSimTime, dRagdoll);
    }
}

void TerrainWorld::StepCloths(float h)
{
    ListStructContainer& cloths = m_ControllerLists.Get(TWCL_CLOTH);
    m_NumActiveCloths = m_NumPreparedCloths;
    const float dCloth = StepOfRate(ph_cloth_fps, s_LastWarnedCloth);
    if (dCloth > 0.0f)
    {
        m_ClothTime = AddTime(m_ClothTime, h);
        const bool simulate = ph_simulate_clothes.GetBool();
        while (double(m_ClothTime) > double(m_ClothSimTime))
        {
            const double left = double(m_ClothTime) - double(m_ClothSimTime);
            // Unlike the worlds, the cloths use up all their time, with a shorter last sub-step.
            // At 70 steps a second a pass of 0.05 s takes three steps of 0.0143 and one of 0.0071.
            const float s = float(left < double(dCloth) ? left : double(dCloth));
            if (simulate)
            {
                // Taken anew for each sub-step, so that the lock is free between them.
                CriticalSectionGuard guard(m_WorldLock);
                ForEachSimController<TWorldClothController>(cloths, [s](TWorldClothController& c) {
                    if (!c.IsDisabled() && (c.GetClothFlags() & TWorldClothController::CLOTH_NO_SIMULATION) == 0)
                        c.Simulate(s);
                });
            }
            const float next = AddTime(m_ClothSimTime, s);
            // A sub-step too small for the float sum ends the catch-up.
            m_ClothSimTime = next > m_ClothSimTime ? next : m_ClothTime;
        }
    }
    // EndPass runs for each enabled cloth even when the rate cannot step or simulation is off.
    CriticalSectionGuard guard(m_WorldLock);
    ForEachSimController<TWorldClothController>(cloths, [](TWorldClothController& c) {
        if (!c.IsDisabled())
            c.EndPass();
    });
}

// ---- The hand-off ------------------------------------------------------------------------------

void TerrainWorld::SyncPhysics()
{
    // The first half of SyncPhysics brings the finished pass's results into the nodes, the second
    // prepares the next pass. The members that describe the finished pass are therefore
    // overwritten only at the end.
    const float dt = m_PhysicsFrameTime;
    if (TPhysicsManager* manager = TPhysicsManager::m_Sg)
        manager->UpdateWind(dt);
    ApplyPendingObjectMatrices(true);
    DeliverCollisionEvents();
    DeactivateFrameNodes();
    ProcessExplodedNodes();
    ExecuteNodeCommands();

    ListStructContainer& scripts = m_ControllerLists.Get(TWCL_SCRIPT);
    // Script controllers are stepped by the frame time they were updated and collided with in the
    // previous call, not by the current one. The -1 marks that time as used until the end of this
    // method stores a new one.
    if (m_PhysicsPrevFrameTime > 0.0f)
    {
        const float prev = m_PhysicsPrevFrameTime;
        ForEachSimController<TWorldScriptController>(scripts, [this, prev](TWorldScriptController& c) {
            if (c.IsDisabled())
                return;
            c.Step(prev);
            if (INode* node = c.GetNode())
                SetNodeTransformFromPhysics(node, c.GetPose(), nullptr);
        });
        m_PhysicsPrevFrameTime = -1.0f;
    }

    // m_PhysicsStepTime still holds the time of the finished pass here.
    if (m_PhysicsStepTime > 0.0f)
        ApplyPhysicsResults(m_PhysicsStepTime);

    if (TPhysicsManager* manager = TPhysicsManager::m_Sg)
        manager->FlushReleases();
    ActivateFrameNodes();

    {
        ScopedSpinLock lock(&m_FramePhysicsLock);
        for (INode* node = m_FramePhysicsHead; node != nullptr;)
        {
            // The link is read first because the node's own copy is cleared before the loop moves
            // on.
            INode* next = node->m_NextFramePhysics;
            VESK_ASSERT_TEXT(node->m_FramePhysicsFlags == INode::FRAME_PHYSICS_ATLIST,
                             "node->m_FramePhysicsFlags == INode::FRAME_PHYSICS_ATLIST");
            node->m_FramePhysicsFlags = 0;
            node->m_NextFramePhysics = nullptr;
            node = next;
        }
        m_FramePhysicsHead = m_FramePhysicsTail = nullptr;
    }
    m_Flags &= ~uint32_t(TWF_TRIGGERS_CHANGED);

    // A pass simulates at most 0.4 s: after a stall of 2 s the other 1.6 s are dropped for the
    // worlds and cloths, which bounds the catch-up work. Script controllers and the standard
    // physics still get the full dt.
    const float h = dt < 0.4f ? dt : 0.4f;
    m_PhysicsBusyTime = 0.0f;

    WakeObjectsNearCamera();
    WakeVisibleObjects();
    UpdateScriptControllers(dt);
    PrepareStdPhysics(dt, false);
    CollideScriptControllers(dt);
    UpdateStdPhysics(dt, false);
    ApplyStdPhysics(dt, false);

    const Vector3 camera = GetPhysicsCameraPosition();
    ++m_PhysicsFrame;
    // Both throttles see the same frame number, camera and count of busy frames, so the count must
    // not be cleared before they have run.
    ThrottleRagdolls(h, m_PhysicsBusyCount, camera, m_PhysicsFrame);
    ThrottleCloths(h, m_PhysicsBusyCount, camera, m_PhysicsFrame);

    PrepareWorldsStep(h);
    PrepareClothCollision(h);

    m_PhysicsStepTime = h;
    m_PhysicsBusyCount = 0;
    m_PhysicsPrevFrameTime = dt;
    // The pass reads the nodes' velocities from this copy.
    TakeVelocitySnapshot();
}

// The frame's work while a pass is still running: only the standard physics moves on.
// m_PhysicsStepTime and the controllers' results stay untouched, because the worker is using them.
// The busy frames are counted for the throttles of the next SyncPhysics.
void TerrainWorld::SyncPhysicsBusy()
{
    const float dt = m_PhysicsFrameTime;
    m_Flags &= ~uint32_t(TWF_TRIGGERS_CHANGED);
    ApplyPendingObjectMatrices(false);
    PrepareStdPhysics(dt, true);
    UpdateStdPhysics(dt, true);
    ApplyStdPhysics(dt, true);
    ++m_PhysicsBusyCount;
    m_PhysicsBusyTime = AddTime(m_PhysicsBusyTime, dt);
}

void TerrainWorld::ApplyPhysicsResults(float time)
{
    ForEachSimController<TWorldBodyController>(m_ControllerLists.Get(TWCL_BODY), [this, time](TWorldBodyController& c) {
        if (c.IsDisabled())
            return;
        // Step comes before GetPose, so the node receives the pose for this time.
        c.Step(time);
        if (INode* node = c.GetNode())
            SetNodeTransformFromPhysics(node, c.GetPose(), nullptr);
    });
    ForEachSimController<TWorldRagdollController>(m_ControllerLists.Get(TWCL_RAGDOLL), [](TWorldRagdollController& c) {
        if (c.IsActive())
            c.ApplyResults();
    });
    ForEachSimController<TWorldVehicleController>(
        m_ControllerLists.Get(TWCL_VEHICLE), [time](TWorldVehicleController& c) {
            if (c.IsActive())
                c.ApplyResults();
            // Inactive vehicles reach this test too. An unchanged one is left alone, and a true
            // from UpdateAttached also ends the work before the node's matrix is written.
            if (!c.HasChanged() || c.UpdateAttached(time))
                return;
            INode* node = c.GetNode();
            if (node == nullptr)
                return;
            node->m_LocalMatrix = c.GetChassisMatrix();
            // Position and rotation are both derived from the new matrix, so that the node's three
            // forms of its transform agree before NotifyUpdate runs.
            node->m_Position = node->m_LocalMatrix.GetTranslation();
            node->m_Rotation.SetFromMatrix(node->m_LocalMatrix);
            node->m_INodeFlags |= INode::TRANSFORM_CHANGED;
            node->NotifyUpdate(1);
        });
    ForEachSimController<TWorldClothController>(m_ControllerLists.Get(TWCL_CLOTH), [this](TWorldClothController& c) {
        if (c.IsDisabled())
            return;
        c.AfterStep();
        INode* node = c.GetNode();
        // Only world models get their box from the cloth, and this check is also what makes the
        // cast to TWorldModel below valid.
        if (node == nullptr || !node->IsClassID(NODE_CLASSID_WORLD))
            return;
        float bounds[6];
        c.GetBounds(bounds);
        node->m_WorldBox.min = Vector3(bounds[0], bounds[1], bounds[2]);
        node->m_WorldBox.max = Vector3(bounds[3], bounds[4], bounds[5]);
        // Called after the box is written, so that the model is placed with its new bounds.
        PlaceWorldModel(static_cast<TWorldModel*>(node), true);
    });
}

} // namespace Vesk
