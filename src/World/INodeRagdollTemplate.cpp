// The ragdoll template's loader: the defaults, then the "Mass", "Shapes", "Constaints", "AABB"
// and "AutoDisable" blocks and the top-level frame keys of a character's "Ragdoll" block.
#include <cstdint>

#include "Core/Log.h"
#include "Core/VScript.h"
#include "World/INodeRagdollController.h"

namespace Vesk
{

namespace
{

// A key of the right value types, or null: an absent key is no error, a key of other types is
// refused with a warning.
const VScriptKey* TypedKey(const char* name, const VScriptBlock* block, const char* letters)
{
    // The lookup covers this block only, so a key missing here is not searched for anywhere else
    // by this function.
    const VScriptKey* k = block->GetKey(name);
    if (k == nullptr)
        return nullptr;
    // The letters give one type per value: "f" is a single float, "fff" three floats, "i" one
    // integer. Passing this check is what lets the readers below fetch values by index.
    if (!k->CheckArgs(letters))
    {
        LogWarning("WARNING: Ragdoll key <%s> in <%s> is not of the form \"%s\"; ignored", name, block->GetName(),
                   letters);
        return nullptr;
    }
    return k;
}

// Writes out only when the key is present and well formed. Callers pass fields that already hold
// their defaults, so a missing or refused key leaves the default standing.
bool ReadFloat(const char* name, const VScriptBlock* block, float& out)
{
    const VScriptKey* k = TypedKey(name, block, "f");
    if (k == nullptr)
        return false;
    out = k->GetFloat(0);
    return true;
}

void ReadVector(const char* name, const VScriptBlock* block, Vector3& out)
{
    // The three components come from one key or not at all, so a vector is never half replaced.
    if (const VScriptKey* k = TypedKey(name, block, "fff"))
        out = Vector3(k->GetFloat(0), k->GetFloat(1), k->GetFloat(2));
}

// Integers are kept in 16 bits.
bool ReadInt16(const char* name, const VScriptBlock* block, uint16_t& out)
{
    const VScriptKey* k = TypedKey(name, block, "i");
    if (k == nullptr)
        return false;
    // Only the low 16 bits survive: -1 becomes 65535 and 70000 becomes 4464.
    out = uint16_t(uint32_t(k->GetInt(0)) & 0xFFFFu);
    return true;
}

// Derives the joint anchors from the torso's sides and the limb sizes, so those must be set first.
// Shape offsets do not enter into it. All nine anchors are overwritten, including any set by hand
// before the call.
void ComputeAnchors(RagdollTemplate& r)
{
    const float sx = r.Torso.Sides.x;
    const float sy = r.Torso.Sides.y;
    r.Anchors[RAGDOLL_JOINT_NECK] = Vector3(0.0f, sy * 0.5f, 0.0f);
    // The shoulder sits on the torso's side face, one arm radius below its top. With the default
    // torso (3 wide, 6.5 high) and radius 0.7 this gives (1.5, 2.55, 0); the right side mirrors x.
    r.Anchors[RAGDOLL_JOINT_SHOULDER_LEFT] = Vector3(sx * 0.5f, sy * 0.5f - r.UpperLeftArm.Radius, 0.0f);
    r.Anchors[RAGDOLL_JOINT_SHOULDER_RIGHT] = Vector3(-sx * 0.5f, sy * 0.5f - r.UpperRightArm.Radius, 0.0f);
    // Elbows lie half an upper arm out along x and knees half a hip limb down along y, measured
    // from zero and not from the torso: 2.25 and -2.75 with the defaults.
    r.Anchors[RAGDOLL_JOINT_ELBOW_LEFT] = Vector3(r.UpperLeftArm.Length * 0.5f, 0.0f, 0.0f);
    r.Anchors[RAGDOLL_JOINT_ELBOW_RIGHT] = Vector3(-r.UpperRightArm.Length * 0.5f, 0.0f, 0.0f);
    r.Anchors[RAGDOLL_JOINT_KNEE_LEFT] = Vector3(0.0f, -r.HipLeft.Length * 0.5f, 0.0f);
    r.Anchors[RAGDOLL_JOINT_KNEE_RIGHT] = Vector3(0.0f, -r.HipRight.Length * 0.5f, 0.0f);
    r.Anchors[RAGDOLL_JOINT_HIP_LEFT] = Vector3(sx * 0.5f, -sy * 0.5f, 0.0f);
    r.Anchors[RAGDOLL_JOINT_HIP_RIGHT] = Vector3(-sx * 0.5f, -sy * 0.5f, 0.0f);
}

RagdollLimbBody Limb(float length, float radius)
{
    return RagdollLimbBody{-1, Vector3(0.0f, 0.0f, 0.0f), length, radius, 0};
}

void ReadLimb(const VScriptBlock* shapes, const char* name, RagdollLimbBody& limb)
{
    const VScriptBlock* b = shapes->GetChildBlock(name);
    if (b == nullptr)
        return;
    ReadVector("offset", b, limb.Offset);
    ReadFloat("length", b, limb.Length);
    ReadFloat("radius", b, limb.Radius);
    // Read into a local, so that a refused value never reaches the limb.
    uint16_t axis = limb.Axis;
    if (ReadInt16("axis", b, axis))
    {
        // A negative axis is refused here too, since -1 has turned into 65535 by now.
        if (axis < 3)
            limb.Axis = axis;
        else
            LogWarning("WARNING: Ragdoll shape <%s> has axis %u (0, 1 or 2 expected); ignored", name, unsigned(axis));
    }
}

} // namespace

// Every block and key is optional and overrides the defaults set first, so a template needs to
// name only what differs.
void LoadRagdollTemplate(RagdollTemplate& r, const VScriptBlock* block)
{
    r.TorsoMass = 27.95f;
    r.UpperArmMass = 7.8f;
    r.ForeArmMass = 5.85f;
    r.HeadMass = 5.2f;
    r.HipMass = 9.75f;
    r.CalfMass = 13.0f;
    for (int32_t& id : r.ExtraIds)
        id = -1;

    const Vector3 zero(0.0f, 0.0f, 0.0f);
    r.Torso = RagdollBoxBody{-1, zero, Vector3(3.0f, 6.5f, 2.4f)};
    r.Head = RagdollSphereBody{-1, zero, 1.2f};
    r.UpperLeftArm = r.UpperRightArm = Limb(4.5f, 0.7f);
    r.ForeLeftArm = r.ForeRightArm = Limb(5.0f, 0.8f);
    r.HipLeft = r.HipRight = Limb(5.5f, 1.2f);
    r.CalfLeft = r.CalfRight = Limb(6.0f, 1.1f);
    r.BoxMin = Vector3(-2.5f, -10.5f, -2.5f);
    r.BoxMax = Vector3(2.5f, 7.5f, 2.5f);
    // Needed before the null check below, so that a template without a block still gets anchors
    // that fit the default shapes.
    ComputeAnchors(r);

    r.AutoDisableTime = 60.0f;
    r.AutoDisableLinearVelocity = 0.5f;
    r.AutoDisableAngularVelocity = 0.5f;
    r.AutoDisableSteps = 10;
    r.NumInterpolated = 0;
    r.BaseFrame = 0.0f;

    if (block == nullptr)
        return;

    if (const VScriptBlock* mass = block->GetChildBlock("Mass"))
    {
        // Masses are given once per kind of limb, while the shapes below are read separately for
        // left and right.
        ReadFloat("Torso", mass, r.TorsoMass);
        ReadFloat("UpperArms", mass, r.UpperArmMass);
        ReadFloat("ForeArms", mass, r.ForeArmMass);
        ReadFloat("Head", mass, r.HeadMass);
        ReadFloat("Hips", mass, r.HipMass);
        ReadFloat("Calfs", mass, r.CalfMass);
    }

    if (const VScriptBlock* shapes = block->GetChildBlock("Shapes"))
    {
        if (const VScriptBlock* torso = shapes->GetChildBlock("Torso"))
        {
            ReadVector("offset", torso, r.Torso.Offset);
            ReadVector("sides", torso, r.Torso.Sides);
        }
        if (const VScriptBlock* head = shapes->GetChildBlock("Head"))
        {
            ReadVector("offset", head, r.Head.Offset);
            ReadFloat("radius", head, r.Head.Radius);
        }
        ReadLimb(shapes, "UpperLeftArm", r.UpperLeftArm);
        ReadLimb(shapes, "UpperRightArm", r.UpperRightArm);
        ReadLimb(shapes, "ForeLeftArm", r.ForeLeftArm);
        ReadLimb(shapes, "ForeRightArm", r.ForeRightArm);
        ReadLimb(shapes, "HipLeft", r.HipLeft);
        ReadLimb(shapes, "HipRight", r.HipRight);
        ReadLimb(shapes, "CalfLeft", r.CalfLeft);
        ReadLimb(shapes, "CalfRight", r.CalfRight);
        // The sizes may have changed, so the anchors are derived again. This has to stay ahead of
        // the joint block, whose explicit offsets it would otherwise wipe out.
        ComputeAnchors(r);
    }

    // The block is spelled so in every template.
    if (const VScriptBlock* joints = block->GetChildBlock("Constaints"))
    {
        // Each name is paired with its joint, so the rows need not follow the enum's order.
        static const struct
        {
            const char* name;
            RagdollJoint joint;
        } kJoints[] = {
            {"Neck", RAGDOLL_JOINT_NECK},           {"ShoulderLeft", RAGDOLL_JOINT_SHOULDER_LEFT},
            {"ShoulderRight", RAGDOLL_JOINT_SHOULDER_RIGHT}, {"HipLeft", RAGDOLL_JOINT_HIP_LEFT},
            {"HipRight", RAGDOLL_JOINT_HIP_RIGHT},   {"ElbowLeft", RAGDOLL_JOINT_ELBOW_LEFT},
            {"ElbowRight", RAGDOLL_JOINT_ELBOW_RIGHT}, {"KneeLeft", RAGDOLL_JOINT_KNEE_LEFT},
            {"KneeRight", RAGDOLL_JOINT_KNEE_RIGHT},
        };
        // A joint that is not listed, or has no usable offset, keeps its derived anchor.
        for (const auto& j : kJoints)
            if (const VScriptBlock* b = joints->GetChildBlock(j.name))
                ReadVector("offset", b, r.Anchors[j.joint]);
    }

    if (const VScriptBlock* box = block->GetChildBlock("AABB"))
    {
        ReadVector("min", box, r.BoxMin);
        ReadVector("max", box, r.BoxMax);
    }

    if (const VScriptBlock* sleep = block->GetChildBlock("AutoDisable"))
    {
        ReadFloat("time", sleep, r.AutoDisableTime);
        ReadFloat("linearVelocity", sleep, r.AutoDisableLinearVelocity);
        ReadFloat("angularVelocity", sleep, r.AutoDisableAngularVelocity);
        uint16_t steps = 0;
        // Unlike the other keys, steps does not fall back to the default above: a block without a
        // usable value gives 5, while no block at all leaves 10.
        r.AutoDisableSteps = ReadInt16("steps", sleep, steps) ? int32_t(steps) : 5;
    }

    // These keys sit directly in the ragdoll block, not in a child block.
    ReadFloat("BaseFrame", block, r.BaseFrame);
    ReadFloat("PutRagdollFrame", block, r.PutRagdollFrame);
    ReadFloat("PutRagdollFps", block, r.PutRagdollFps);
}

} // namespace Vesk
