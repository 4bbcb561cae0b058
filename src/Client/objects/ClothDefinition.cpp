/*
 * Turns one script block into a cloth definition by overwriting defaults: a key that is absent or
 * of the wrong type leaves the member as it was. Read makes the object and hands the block to
 * Load, which takes the single settings first, then walks the sub-blocks in file order. Colliders,
 * bones, LOD links and anchors go into fixed arrays, each with its own count, and entries beyond
 * an array's size are skipped. The small helpers at the top do the type checks.
 */
#include "Client/objects/ClothDefinition.h"

#include <cstring>
#include <strings.h>

#include "Core/Log.h"
#include "Core/VScript.h"

namespace Vesk::kavrel
{

namespace
{

constexpr float kDegrees = 3.14159265358979323846f / 180.0f;

// The key's i-th value when it is a text (a number where a text belongs counts as none).
const char* TextOf(const VScriptKey* k, uint32_t i = 0)
{
    // A missing key and a missing value both end here, so callers can pass the result of GetKey
    // straight in.
    if (k == nullptr || k->GetNumValues() <= i)
        return nullptr;
    const uint32_t type = k->GetValues()[i]->Type;
    return type == VScriptKey::T_STRING || type == VScriptKey::T_TOKEN ? k->GetText(i) : nullptr;
}

// Needs at least n values and ignores further ones. Whole numbers are converted, so 2 and 2.0 read
// the same. With n of 1 a false result leaves the target untouched, which lets the callers pass a
// member holding its default.
bool Floats(const VScriptBlock* b, const char* key, float* out, uint32_t n)
{
    const VScriptKey* k = b->GetKey(key);
    if (k == nullptr || k->GetNumValues() < n)
        return false;
    for (uint32_t i = 0; i < n; ++i)
    {
        const VScriptValue* v = k->GetValues()[i];
        if (v->Type == VScriptKey::T_FLOAT)
            out[i] = v->Float;
        else if (v->Type == VScriptKey::T_INT)
            out[i] = float(v->Int);
        else
            return false;
    }
    return true;
}

bool Same(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

} // namespace

// The counts go on from their present values, so a second call on the same object would append to
// the arrays, not replace them.
bool ClothAnimatorInit::Load(const VScriptBlock* block)
{
    // Without a block the defaults stand, and that still counts as success.
    if (block == nullptr)
        return true;
    if (const char* t = TextOf(block->GetKey("ModelName")))
        ModelName = t;
    if (const char* t = TextOf(block->GetKey("Material")))
        Material = t;
    Floats(block, "VertexRadius", &VertexRadius, 1);
    if (const char* t = TextOf(block->GetKey("ClassID")))
        ClassID = t;
    bool b = IdleWind;
    if (block->GetBool("IdleWind", b))
        IdleWind = b;
    Floats(block, "GravityFactor", &GravityFactor, 1);
    Floats(block, "MoveWindFactor", &MoveWindFactor, 1);
    // A missing key keeps the default, while a text that matches neither name selects SIM_OTHER.
    if (const char* t = TextOf(block->GetKey("SimulatorType")))
        SimulatorType =
            Same(t, "Euler") ? SIM_EULER : (Same(t, "RungeCutta4") ? SIM_RUNGE_KUTTA4 : SIM_OTHER);
    // "State" may occur more than once, so the keys are walked by index. A state without a text
    // still takes a slot, as an empty string; those after the second are dropped without a
    // warning.
    for (uint32_t i = 0; i < block->GetNumKeys(); ++i)
    {
        const VScriptKey* k = block->GetKey(int32_t(i));
        if (std::strcmp(k->GetName(), "State") != 0 || NumStates >= MAX_STATES)
            continue;
        const char* t = TextOf(k);
        States[NumStates++] = t != nullptr ? t : "";
    }

    // One flag per array, so that each overflow is logged once per call however many entries are
    // dropped.
    bool saidColliders = false, saidBones = false, saidAnchors = false, saidLods = false;
    for (uint32_t i = 0; i < block->GetNumBlocks(); ++i)
    {
        const VScriptBlock* sub = block->GetBlock(int32_t(i));
        const char* name = sub->GetName();
        if (std::strcmp(name, "Collider") == 0)
        {
            if (NumCollisionShapes >= MAX_COLLIDERS)
            {
                if (!saidColliders)
                    LogWarning("WARNING: To many colliders for cloth animator");
                saidColliders = true;
                continue;
            }
            Collider& c = Colliders[NumCollisionShapes++];
            const char* geom = TextOf(sub->GetKey("Geom"));
            // Names of shapes match in any case, unlike the block names. Without the key the
            // cylinder default stays; an unrecognised text becomes GEOM_UNKNOWN.
            if (geom != nullptr)
                c.Geom = Same(geom, "box")        ? GEOM_BOX
                         : Same(geom, "sphere")   ? GEOM_SPHERE
                         : Same(geom, "cylinder") ? GEOM_CYLINDER
                         : Same(geom, "capsule")  ? GEOM_CAPSULE
                                                  : GEOM_UNKNOWN;
            float v[4];
            if (Floats(sub, "Size", v, 3))
                c.Size = Vector3(v[0], v[1], v[2]);
            if (Floats(sub, "Offset", v, 3))
                c.Offset = Vector3(v[0], v[1], v[2]);
            if (Floats(sub, "Rotation", v, 3))
                c.Rotation.SetEulerAngles(Vector3(v[0], v[1], v[2]));
            // Read after "Rotation", so it wins when a collider has both. The values are the axis
            // and then the angle in degrees: 0 0 2 90 gives the axis 0 0 1 and about 1.571
            // radians.
            if (Floats(sub, "AxisAngle", v, 4))
            {
                Vector3 axis(v[0], v[1], v[2]);
                const float l = axis.GetLength();
                // An axis of almost no length is left as it is, which avoids a division by zero.
                if (l > 0.000001f)
                    axis = axis * (1.0f / l);
                c.Rotation.SetAxisAngle(v[3] * kDegrees, axis);
            }
            int32_t priority = 0;
            if (sub->GetInt("Priority", priority))
                c.Priority = priority;
            for (uint32_t j = 0; j < sub->GetNumKeys(); ++j)
            {
                const VScriptKey* k = sub->GetKey(int32_t(j));
                if (std::strcmp(k->GetName(), "Bone") != 0 || c.NumBones >= MAX_COLLIDER_BONES)
                    continue;
                const char* bone = TextOf(k);
                // A bone without a text takes no slot, so the names and weights stay packed from
                // index 0.
                if (bone == nullptr)
                    continue;
                // The weight is a number like any other of the block: written whole, it counts too.
                float w = 1.0f;
                if (k->GetNumValues() > 1 && k->GetValues()[1]->Type == VScriptKey::T_FLOAT)
                    w = k->GetValues()[1]->Float;
                else if (k->GetNumValues() > 1 && k->GetValues()[1]->Type == VScriptKey::T_INT)
                    w = float(k->GetValues()[1]->Int);
                // Written as a negated range so that a NaN is reported too.
                if (!(w > 0.0f && w <= 1.0f))
                    LogWarning(
                        "WARNING: collider.BoneWeight[j] > 0.0f && collider.BoneWeight[j] <= 1.0f (%s %g)",
                        bone, double(w));
                c.Bones[c.NumBones] = bone;
                c.BoneWeight[c.NumBones++] = w;
            }
        }
        else if (std::strcmp(name, "Bone") == 0)
        {
            // Skipping a bone here also skips the LodBone blocks inside it.
            if (NumBones >= MAX_BONES)
            {
                if (!saidBones)
                    LogWarning("WARNING: To many cloth bones for cloth animator");
                saidBones = true;
                continue;
            }
            Bones[NumBones++] = sub->GetId();
            // Position and rotation belong to the cloth bone and are copied into every LOD entry
            // made from its sub-blocks. Two LodBone blocks give two entries with the same offset
            // but their own weights.
            float pos[3] = {0.0f, 0.0f, 0.0f}, rot[3] = {0.0f, 0.0f, 0.0f};
            Floats(sub, "LodPosition", pos, 3);
            Floats(sub, "LodRotation", rot, 3);
            for (uint32_t j = 0; j < sub->GetNumBlocks(); ++j)
            {
                const VScriptBlock* lod = sub->GetBlock(int32_t(j));
                if (std::strcmp(lod->GetName(), "LodBone") != 0)
                    continue;
                if (NumLods >= MAX_LOD_INFO)
                {
                    if (!saidLods)
                        LogWarning("WARNING: NumLods < ClothAnimator::MAX_LOD_INFO");
                    saidLods = true;
                    continue;
                }
                LodInfo& l = Lods[NumLods++];
                l.LodBone = lod->GetId();
                l.ClothBone = sub->GetId();
                float w = 1.0f;
                Floats(lod, "Weight", &w, 1);
                l.Weight = w;
                l.Position = Vector3(pos[0], pos[1], pos[2]);
                // The file gives degrees and the entry keeps radians: 180 becomes about 3.1416.
                l.Rotation = Vector3(rot[0] * kDegrees, rot[1] * kDegrees, rot[2] * kDegrees);
            }
        }
        else if (std::strcmp(name, "Anchor") == 0)
        {
            if (NumAnchors >= MAX_ANCHORS)
            {
                if (!saidAnchors)
                    LogWarning("WARNING: To many anchors for cloth animator");
                saidAnchors = true;
                continue;
            }
            Anchor& a = Anchors[NumAnchors++];
            float v[3];
            if (Floats(sub, "Position", v, 3))
                a.Position = Vector3(v[0], v[1], v[2]);
            // Anchors without the key keep -1 and so are tied to no collider.
            int32_t collider = -1;
            if (sub->GetInt("Collider", collider))
                a.Collider = collider;
        }
    }
    return true;
}

// The caller owns the result and can delete it through ClothInit, whose destructor is virtual.
ClothInit* ClothDescriptionReader::Read(const VScriptBlock* block)
{
    if (block == nullptr)
        return nullptr;
    auto* init = new ClothAnimatorInit();
    init->Load(block);
    return init;
}

} // namespace Vesk::kavrel
