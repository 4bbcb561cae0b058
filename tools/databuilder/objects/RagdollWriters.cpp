// The demo figure's ragdoll: a torso a little wider than the defaults, with its neck set by hand.
#include "objects/RagdollWriters.h"

#include "objects/ActorWriters.h"

namespace Vesk::objwriters
{

namespace
{

void Limb(VScriptSave::Block& shapes, const char* name, float x, float length, float radius, int32_t axis)
{
    VScriptSave::Block* b = shapes.NewBlock(name);
    AddFloatKey(*b, "offset", {x, 0.0f, 0.0f});
    AddFloatKey(*b, "length", {length});
    AddFloatKey(*b, "radius", {radius});
    AddIntKey(*b, "axis", axis);
}

} // namespace

void AddRagdollTemplate(VScriptSave::Block& ragdoll)
{
    VScriptSave::Block* mass = ragdoll.NewBlock("Mass");
    AddFloatKey(*mass, "Torso", {30.0f});
    AddFloatKey(*mass, "UpperArms", {7.5f});
    AddFloatKey(*mass, "ForeArms", {5.5f});
    AddFloatKey(*mass, "Head", {5.0f});
    AddFloatKey(*mass, "Hips", {10.0f});
    AddFloatKey(*mass, "Calfs", {12.5f});

    VScriptSave::Block* shapes = ragdoll.NewBlock("Shapes");
    VScriptSave::Block* torso = shapes->NewBlock("Torso");
    AddFloatKey(*torso, "offset", {0.0f, 0.5f, 0.0f});
    AddFloatKey(*torso, "sides", {3.6f, 7.0f, 2.4f});
    VScriptSave::Block* head = shapes->NewBlock("Head");
    AddFloatKey(*head, "offset", {0.0f, 1.0f, 0.0f});
    AddFloatKey(*head, "radius", {1.3f});
    Limb(*shapes, "UpperLeftArm", 2.2f, 4.5f, 0.7f, 0);
    Limb(*shapes, "UpperRightArm", -2.2f, 4.5f, 0.7f, 0);
    Limb(*shapes, "ForeLeftArm", 2.5f, 5.0f, 0.6f, 0);
    Limb(*shapes, "ForeRightArm", -2.5f, 5.0f, 0.6f, 0);
    Limb(*shapes, "HipLeft", 0.0f, 5.5f, 1.1f, 1);
    Limb(*shapes, "HipRight", 0.0f, 5.5f, 1.1f, 1);
    Limb(*shapes, "CalfLeft", 0.0f, 6.0f, 1.0f, 1);
    Limb(*shapes, "CalfRight", 0.0f, 6.0f, 1.0f, 1);

    // The file format spells the joints' block so.
    VScriptSave::Block* joints = ragdoll.NewBlock("Constaints");
    AddFloatKey(*joints->NewBlock("Neck"), "offset", {0.0f, 3.6f, 0.1f});
    AddFloatKey(*joints->NewBlock("ShoulderLeft"), "offset", {1.8f, 2.8f, 0.0f});
    AddFloatKey(*joints->NewBlock("ShoulderRight"), "offset", {-1.8f, 2.8f, 0.0f});
    AddFloatKey(*joints->NewBlock("ElbowLeft"), "offset", {2.25f, 0.0f, 0.0f});
    AddFloatKey(*joints->NewBlock("ElbowRight"), "offset", {-2.25f, 0.0f, 0.0f});
    AddFloatKey(*joints->NewBlock("KneeLeft"), "offset", {0.0f, -2.75f, 0.0f});
    AddFloatKey(*joints->NewBlock("KneeRight"), "offset", {0.0f, -2.75f, 0.0f});
    AddFloatKey(*joints->NewBlock("HipLeft"), "offset", {1.2f, -3.5f, 0.0f});
    AddFloatKey(*joints->NewBlock("HipRight"), "offset", {-1.2f, -3.5f, 0.0f});

    VScriptSave::Block* box = ragdoll.NewBlock("AABB");
    AddFloatKey(*box, "min", {-3.0f, -11.0f, -3.0f});
    AddFloatKey(*box, "max", {3.0f, 8.0f, 3.0f});

    VScriptSave::Block* sleep = ragdoll.NewBlock("AutoDisable");
    AddFloatKey(*sleep, "time", {30.0f});
    AddFloatKey(*sleep, "linearVelocity", {0.4f});
    AddFloatKey(*sleep, "angularVelocity", {0.6f});
    AddIntKey(*sleep, "steps", 8);

    AddFloatKey(ragdoll, "BaseFrame", {0.0f});
    AddFloatKey(ragdoll, "PutRagdollFrame", {12.0f});
    AddFloatKey(ragdoll, "PutRagdollFps", {30.0f});
}

} // namespace Vesk::objwriters
