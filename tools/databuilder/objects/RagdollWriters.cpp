// The demo figure's ragdoll, in the figure's own scale (it is 1.8 units tall): a torso from the
// pelvis to the neck, limbs along their bones' y, the neck set by hand.
#include "objects/RagdollWriters.h"

#include "objects/ActorWriters.h"

namespace Vesk::objwriters
{

namespace
{

// Adds one limb's block under the name its "Bones" entry also uses. The offset moves along x
// alone, and the axis is a coordinate's index, so 1 means y.
void Limb(VScriptSave::Block& shapes, const char* name, float x, float length, float radius, int32_t axis)
{
    VScriptSave::Block* b = shapes.NewBlock(name);
    AddLengthKey(*b, "offset", {x, 0.0f, 0.0f});
    AddLengthKey(*b, "length", {length});
    AddLengthKey(*b, "radius", {radius});
    AddIntKey(*b, "axis", axis);
}

} // namespace

// Fills the block in the order masses, shapes, joints, box, sleep rule, frame keys and bones.
// Distances go through AddLengthKey and plain numbers through AddFloatKey or AddIntKey; a new key
// has to keep to that split.
void AddRagdollTemplate(VScriptSave::Block& ragdoll)
{
    // Limbs come in pairs here: one key such as "Calfs" serves the left and the right leg, while
    // the shapes below are given side by side.
    VScriptSave::Block* mass = ragdoll.NewBlock("Mass");
    AddFloatKey(*mass, "Torso", {30.0f});
    AddFloatKey(*mass, "UpperArms", {7.5f});
    AddFloatKey(*mass, "ForeArms", {5.5f});
    AddFloatKey(*mass, "Head", {5.0f});
    AddFloatKey(*mass, "Hips", {10.0f});
    AddFloatKey(*mass, "Calfs", {12.5f});

    VScriptSave::Block* shapes = ragdoll.NewBlock("Shapes");
    VScriptSave::Block* torso = shapes->NewBlock("Torso");
    AddLengthKey(*torso, "offset", {0.0f, 0.0f, 0.0f});
    // Full side lengths, not halves: half of the 0.65 height is 0.325, the depth at which the hip
    // joints below sit.
    AddLengthKey(*torso, "sides", {0.3f, 0.65f, 0.24f});
    VScriptSave::Block* head = shapes->NewBlock("Head");
    AddLengthKey(*head, "offset", {0.0f, 0.0f, 0.0f});
    AddLengthKey(*head, "radius", {0.12f});
    // The figure's arms and legs run along their bones' y.
    Limb(*shapes, "UpperLeftArm", 0.0f, 0.45f, 0.07f, 1);
    Limb(*shapes, "UpperRightArm", 0.0f, 0.45f, 0.07f, 1);
    Limb(*shapes, "ForeLeftArm", 0.0f, 0.5f, 0.08f, 1);
    Limb(*shapes, "ForeRightArm", 0.0f, 0.5f, 0.08f, 1);
    Limb(*shapes, "HipLeft", 0.0f, 0.55f, 0.12f, 1);
    Limb(*shapes, "HipRight", 0.0f, 0.55f, 0.12f, 1);
    Limb(*shapes, "CalfLeft", 0.0f, 0.6f, 0.11f, 1);
    Limb(*shapes, "CalfRight", 0.0f, 0.6f, 0.11f, 1);

    // The file format spells the joints' block so. The neck sits a little forward of the torso's
    // top; the others are where the shapes meet.
    VScriptSave::Block* joints = ragdoll.NewBlock("Constaints");
    AddLengthKey(*joints->NewBlock("Neck"), "offset", {0.0f, 0.33f, 0.01f});
    // The left side is positive x and the right side its mirror. The shoulders' 0.15 is half the
    // torso's width of 0.3, so a change to the torso's sides has to be carried over here by hand.
    AddLengthKey(*joints->NewBlock("ShoulderLeft"), "offset", {0.15f, 0.26f, 0.0f});
    AddLengthKey(*joints->NewBlock("ShoulderRight"), "offset", {-0.15f, 0.26f, 0.0f});
    AddLengthKey(*joints->NewBlock("ElbowLeft"), "offset", {0.225f, 0.0f, 0.0f});
    AddLengthKey(*joints->NewBlock("ElbowRight"), "offset", {-0.225f, 0.0f, 0.0f});
    // Half the thigh's length of 0.55 below its middle, which is 0.275.
    AddLengthKey(*joints->NewBlock("KneeLeft"), "offset", {0.0f, -0.275f, 0.0f});
    AddLengthKey(*joints->NewBlock("KneeRight"), "offset", {0.0f, -0.275f, 0.0f});
    // The torso's bottom corners: half its width of 0.3 to the side and half its height of 0.65
    // down.
    AddLengthKey(*joints->NewBlock("HipLeft"), "offset", {0.15f, -0.325f, 0.0f});
    AddLengthKey(*joints->NewBlock("HipRight"), "offset", {-0.15f, -0.325f, 0.0f});

    VScriptSave::Block* box = ragdoll.NewBlock("AABB");
    // From -1.05 to 0.75 the box is 1.8 high, the figure's whole height, with more of it below the
    // origin than above.
    AddLengthKey(*box, "min", {-0.25f, -1.05f, -0.25f});
    AddLengthKey(*box, "max", {0.25f, 0.75f, 0.25f});

    VScriptSave::Block* sleep = ragdoll.NewBlock("AutoDisable");
    AddFloatKey(*sleep, "time", {30.0f});
    // A linear velocity is a distance over time, so it is written as a length; the angular one
    // below holds no distance and stays a plain number.
    AddLengthKey(*sleep, "linearVelocity", {0.1f});
    AddFloatKey(*sleep, "angularVelocity", {0.6f});
    AddIntKey(*sleep, "steps", 8);

    AddFloatKey(ragdoll, "BaseFrame", {0.0f});
    AddFloatKey(ragdoll, "PutRagdollFrame", {12.0f});
    AddFloatKey(ragdoll, "PutRagdollFps", {30.0f});

    // The figure's bones for the bodies, the pelvis and the hands.
    VScriptSave::Block* bones = ragdoll.NewBlock("Bones");
    // Each pair is the key and then the bone. The first ten keys repeat the names under "Shapes"
    // and must stay equal to them; the last three, ending in "Link", have no shape of their own.
    static const char* const kBones[][2] = {{"Torso", "spine2"},
                                            {"Head", "head"},
                                            {"UpperLeftArm", "l_upperarm"},
                                            {"UpperRightArm", "r_upperarm"},
                                            {"ForeLeftArm", "l_forearm"},
                                            {"ForeRightArm", "r_forearm"},
                                            {"HipLeft", "l_thigh"},
                                            {"HipRight", "r_thigh"},
                                            {"CalfLeft", "l_calf"},
                                            {"CalfRight", "r_calf"},
                                            {"PelvisLink", "pelvis"},
                                            {"LeftHandLink", "l_hand"},
                                            {"RightHandLink", "r_hand"}};
    for (const auto& b : kBones)
        AddStringKey(*bones, b[0], b[1]);
}

} // namespace Vesk::objwriters
