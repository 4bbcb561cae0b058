// A world model's scripted motion from its motion init record: the controller, its script built
// from the record's kind, and its place as the model's physics controller.
#include "Core/Log.h"
#include "TerrainWorld/NodePhysicsScriptController.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldModelsPhysicsInit.h"
#include "TerrainWorld/TerrainWorld.h"

namespace Vesk
{

namespace
{

// The index is unsigned, so only the upper bound needs testing. A null result makes MakeMoveScript
// reject the whole record.
AnimationTrack* PhysicsTrack(TerrainWorld& world, uint16_t index)
{
    if (int32_t(index) >= world.m_PhysicsAnimationTracks.Size())
    {
        LogWarning("WARNING: Scripted physics: the world has no motion track %u", unsigned(index));
        return nullptr;
    }
    return world.m_PhysicsAnimationTracks[index];
}

} // namespace

// The script is built in a local and copied to the output only at the end, so a false return
// leaves the caller's script untouched.
bool MakeMoveScript(const MotionPhysicsInit& init, TerrainWorld& world, MoveScript& out)
{
    MoveScript s{};
    switch (init.kind)
    {
    case 1:
        s.Flags = MoveScript::F_USE_ANGULAR_VELOCITY;
        s.AngularVelocity = init.angularVel;
        break;
    case 2:
        s.Flags = MoveScript::F_USE_LINEAR_VELOCITY;
        s.LinearVelocity = init.linearVel;
        break;
    case 3:
        // The flags also say which union member is live: with F_USE_ANGULAR_PERIOD the shared word
        // holds a period, with F_USE_ROTATION_CURVE a track pointer.
        s.Flags = MoveScript::F_USE_ANGULAR_VELOCITY | MoveScript::F_USE_ANGULAR_PERIOD;
        s.AngularVelocity = init.angularVel;
        s.AngularPeriod = init.valueA;
        break;
    case 4:
        s.Flags = MoveScript::F_USE_LINEAR_VELOCITY | MoveScript::F_USE_LINEAR_PERIOD;
        s.LinearVelocity = init.linearVel;
        s.LinearPeriod = init.valueB;
        break;
    case 5:
        s.Flags = MoveScript::F_USE_OCEAN;
        // A fraction from 0 to 1 becomes a byte and is truncated, not rounded: 0.5 gives 127.5,
        // stored as 127.
        s.OceanLinearGain = uint8_t(init.valueB * 255.0f);
        s.OceanAngularGain = uint8_t(init.valueA * 255.0f);
        break;
    // Both kinds follow a position track and differ only in looping, which kind 6 adds below.
    case 6:
    case 7:
    {
        s.PositionCurve = PhysicsTrack(world, init.trackA);
        if (s.PositionCurve == nullptr)
            return false;
        s.Flags = MoveScript::F_USE_POSITION_CURVE;
        // Mode 0 takes the rotation from a second track and fails without it. Modes 2 and 3 turn
        // the body along the path instead; another mode leaves the position curve alone.
        if (init.trackMode == 0)
        {
            s.RotationCurve = PhysicsTrack(world, init.trackB);
            if (s.RotationCurve == nullptr)
                return false;
            s.Flags |= MoveScript::F_USE_ROTATION_CURVE;
        }
        else if (init.trackMode == 2)
            s.Flags |= MoveScript::F_ALIGN_TO_PATH_BANKED;
        else if (init.trackMode == 3)
            s.Flags |= MoveScript::F_ALIGN_TO_PATH;
        s.Flags |= MoveScript::F_RELATIVE_POSITION | MoveScript::F_RELATIVE_ROTATION;
        if (init.kind == 6)
            s.Flags |= MoveScript::F_LOOP_POSITION_CURVE | MoveScript::F_LOOP_ROTATION_CURVE;
        break;
    }
    default:
        return false;
    }
    // Pivot and axis can accompany any accepted kind. The second point is used as a direction, not
    // a position: (0, 3, 4) becomes the axis (0, 0.6, 0.8).
    if (init.hasPoints)
    {
        s.Flags |= MoveScript::F_USE_PIVOT | MoveScript::F_USE_AXIS;
        s.Pivot = init.pointA;
        s.Axis = init.pointB.GetNormalized();
    }
    out = s;
    return true;
}

bool CreateWorldModelScript(TWorldModel& model, TPhysicsManager& manager)
{
    TerrainWorld* world = model.m_TWorld;
    // A model that already has a physics controller is refused, so an existing one is never
    // replaced here.
    if (world == nullptr || model.m_World != world || model.m_PhysicsCtrl != nullptr)
        return false;
    MotionPhysicsInit init;
    if (model.m_PhysicsInit == nullptr || !ParseMotionPhysicsInit(model.m_PhysicsInit, model.m_PhysicsInitSize, init))
    {
        LogWarning("WARNING: Scripted physics of <%s>: no motion record", model.GetModelName());
        return false;
    }
    MoveScript script;
    if (!MakeMoveScript(init, *world, script))
        return false;
    // The indices are checked before the controller is created, so this exit has nothing to
    // dispose.
    if (model.m_PhysicsMaterial >= manager.GetNumMaterials() || model.m_PhysicsTemplate >= manager.GetNumTemplates())
    {
        LogWarning("WARNING: Scripted physics of <%s>: material %u or template %u out of range", model.GetModelName(),
                   unsigned(model.m_PhysicsMaterial), unsigned(model.m_PhysicsTemplate));
        return false;
    }
    auto* c =
        static_cast<NodePhysicsScriptController*>(manager.CreateController(NODECTRL_CLASSID_PHYSICS_SCRIPT, 0, true));
    if (c == nullptr)
        return false;
    // A shape number outside the known range falls back to a box.
    const int32_t shape =
        model.m_PhysicsShape < PHYSICS_NUM_SHAPES ? int32_t(model.m_PhysicsShape) : int32_t(PHYSICS_SHAPE_BOX);
    PhysicsMaterialParams* material = manager.GetMaterial(model.m_PhysicsMaterial);
    // Used when the material index is in range but its entry is null.
    PhysicsMaterialParams fallback{0.5f, 0.2f, 0.3f, 1.0f, 1.0f, 0.0f, nullptr, 1.0f, 1.0f, nullptr};
    if (!c->Initialize(material != nullptr ? material : &fallback, shape, manager.GetTemplate(model.m_PhysicsTemplate),
                       1.0f, &model))
    {
        // The model does not refer to the controller yet, so it goes straight back to the manager.
        manager.DisposeController_Impl(c);
        return false;
    }
    if ((init.flags & 0x1) != 0)
        c->SetAutoSleep(true);
    // The level's listener (the world's level value) hears of the object's motion and contacts.
    c->SetNotification(static_cast<IPhysicsNotification*>(world->GetLevelData()));
    // The script is a local, which is enough because a motion description is copied whole. The
    // listener is set first so that it is in place when the motion starts.
    c->Start(&script);
    // The model gets the controller only after the last step that can fail, so a false return
    // leaves its pointer as it was.
    model.m_PhysicsCtrl = c;
    world->SetNodeController_Impl(0, &model, c, nullptr);
    return true;
}

} // namespace Vesk
