// Shape parameters of a controller's body: sizes, mass, centre of mass and inertia of each shape
// kind, built from the shape's box and the model's parameters.
#include <cmath>
#include <cstring>

#include "Core/Log.h"
#include "Core/Types.h"
#include "MeshSystem/VmfModelRef.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "World/VmfNode.h"

namespace Vesk
{

namespace
{

// A NaN also comes back as the minimum, since any comparison with it is false.
float AtLeast(float v, float minimum)
{
    return v > minimum ? v : minimum;
}

Vector3 AtLeast(const Vector3& v, float minimum)
{
    return Vector3(AtLeast(v.x, minimum), AtLeast(v.y, minimum), AtLeast(v.z, minimum));
}

float Volume(const Vector3& size)
{
    return size.x * size.y * size.z;
}

// One solid box of a two-part shape: size holds full side lengths, offset the box's centre. weight
// multiplies the volume before the density does, so it acts as a relative density and not as a
// share of the total mass.
struct BoxPart
{
    Vector3 size;
    Vector3 offset;
    float weight;
};

// The two boxes of a chair: a seat cut at the plane fraction along the split axis and a back.
void ChairBoxes(const Vector3& full, const TPhysicsManager::ModelParameterEx* parameters, BoxPart& a,
                BoxPart& b)
{
    const Vector3 S = AtLeast(full, 0.5f);
    Vector3 axis, normal;
    // The split runs along x only when x is strictly the longest side. In every other case, ties
    // and a longest z included, it runs along y.
    if (full.x > full.y && full.x > full.z)
    {
        axis = Vector3(1.0f, 0.0f, 0.0f);
        normal = Vector3(0.0f, -1.0f, 0.0f);
    }
    else
    {
        axis = Vector3(0.0f, 1.0f, 0.0f);
        normal = Vector3(0.0f, 0.0f, -1.0f);
    }
    float t = 0.4f;
    if (parameters != nullptr)
    {
        // Model parameters replace the normal and the plane fraction, but the split axis still
        // comes from the box's proportions.
        normal = parameters->Chair.ChairGeometryNormal;
        t = parameters->Chair.ChairGeometryPlane;
    }
    const float s = axis.Dot(S);
    // k is the length cut off the seat along the axis. With a side of 2 and t = 0.4, k is 1.2: the
    // seat keeps 0.8 centred at -0.6 (from -1 to -0.2), and the back takes the other 1.2 centred
    // at 0.4 (from -0.2 to 1).
    const float k = (1.0f - t) * s;
    const float d = normal.Dot(S);
    const Vector3 m = axis.Cross(normal);
    const float e = m.Dot(S);
    a.size = S - axis * k;
    a.offset = axis * (-0.5f * k);
    a.weight = 0.3f;
    // d and e may be negative, as d is with the default normals. Each is multiplied by the same
    // vector it was projected on, so the signs cancel and the sides come out positive for a normal
    // along a box axis.
    b.size = AtLeast(axis * k + normal * (0.2f * d) + m * e, 0.5f);
    // The back is a fifth of the depth thick and sits on the side the normal points away from. For
    // a depth of 2 its centre is 0.8 from the middle and it reaches from 0.6 to 1, flush with the
    // face, as long as the minimum size does not thicken it.
    b.offset = axis * (0.5f * t * s) - normal * (0.4f * std::fabs(d));
    b.weight = 0.7f;
}

void TwoBoxes(const Vector3& half, const TPhysicsManager::ModelParameterEx* parameters, BoxPart& a,
              BoxPart& b)
{
    if (parameters != nullptr)
    {
        // The parameters hold half sides, so they are doubled to match the full lengths BoxPart
        // expects.
        a.size = AtLeast(parameters->Boxes.vBox1Sides * 2.0f, 0.5f);
        b.size = AtLeast(parameters->Boxes.vBox2Sides * 2.0f, 0.5f);
        a.offset = parameters->Boxes.vBox1Offset;
        b.offset = parameters->Boxes.vBox2Offset;
    }
    else
    {
        a.size = b.size = half;
        a.offset = b.offset = Vector3(0.0f, 0.0f, 0.0f);
    }
    a.weight = b.weight = 1.0f;
}

} // namespace

// Moments of a uniform box about the origin, for a mass of one: the caller shifts the limits to
// pick the reference point and multiplies by mass or volume itself. out[0..2] are the moments
// about x, y and z; out[3..5] are the products yz, xz and xy, not negated. The mean of a product
// equals the product of the means here because the coordinates of a uniform box are independent. A
// box from -1 to 1 on all axes gives 2/3 for each moment and 0 for each product.
void TPhysicsManager::ComputeBoxInertia(float out[6], float x0, float x1, float y0, float y1, float z0,
                                        float z1)
{
    // Mean of a^2 over [a0, a1] and mean of a; a box of no extent gives the limits.
    auto second = [](float a0, float a1)
    { return a1 != a0 ? (a1 * a1 * a1 - a0 * a0 * a0) / (3.0f * (a1 - a0)) : a0 * a0; };
    auto mean = [](float a0, float a1) { return a1 != a0 ? (a1 * a1 - a0 * a0) / (2.0f * (a1 - a0)) : a0; };
    const float mx = second(x0, x1), my = second(y0, y1), mz = second(z0, z1);
    const float px = mean(x0, x1), py = mean(y0, y1), pz = mean(z0, z1);
    out[0] = my + mz;
    out[1] = mx + mz;
    out[2] = mx + my;
    out[3] = py * pz;
    out[4] = px * pz;
    out[5] = px * py;
}

// Finds the parameters and the box for a node, then leaves the arithmetic to the overload below.
// out is zeroed on refusal too, so a caller that ignores the result does not read stale values.
bool TPhysicsManager::BuildShapeParams(const PhysicsMaterialParams& material, uint32_t shapeKind, float scale,
                                       INode* node, ShapeParams& out, const Box3* box)
{
    // Shape kinds and nodes come from templates and world data: a missing one is refused.
    if (shapeKind == VESK_INVALID)
    {
        std::memset(&out, 0, sizeof(out));
        LogWarning("WARNING: Physics shape refused: shapeId != VESK_INVALID");
        return false;
    }
    if (node == nullptr)
    {
        std::memset(&out, 0, sizeof(out));
        LogWarning("WARNING: Physics shape refused: node != NULL");
        return false;
    }
    // A world model has the record its loader gave it; a model node's parameters are found by its
    // model's file name.
    const ModelParameterEx* parameters = nullptr;
    const VmfModelRef* model = nullptr;
    if (node->GetClassID() == NODE_CLASSID_WORLD)
        parameters = static_cast<TWorldModel*>(node)->m_ModelParameters;
    else if (node->GetClassID() == NODE_CLASSID_VMF)
    {
        model = static_cast<VmfNode*>(node)->GetModel().GetModel();
        if (model != nullptr)
            parameters = FindModelParameters(model->GetName());
    }
    // The node's box in its own frame: its world box about its position, else its model's box,
    // else the caller's box (the model's custom box, when it has one, wins over all of them).
    Box3 bounds;
    const Vector3 position = node->GetWorldPosition();
    // Only the position is taken off, so the box keeps the axes of the world box.
    bounds.min = node->m_WorldBox.min - position;
    bounds.max = node->m_WorldBox.max - position;
    if (model != nullptr)
    {
        float b[6];
        model->GetBoundingBox(0.0f, b, nullptr);
        bounds.min = Vector3(b[0], b[1], b[2]);
        bounds.max = Vector3(b[3], b[4], b[5]);
    }
    if (box != nullptr)
        bounds = *box;
    return BuildShapeParams(material, shapeKind, scale, parameters, bounds, out);
}

bool TPhysicsManager::BuildShapeParams(const PhysicsMaterialParams& material, uint32_t shapeKind, float scale,
                                       const ModelParameterEx* parameters, const Box3& bounds,
                                       ShapeParams& out)
{
    // Each case below fills just the fields its kind uses; the others are zero because of this
    // call.
    std::memset(&out, 0, sizeof(out));
    if (shapeKind >= PHYSICS_NUM_SHAPES)
    {
        LogWarning("WARNING: Unknown physics shape kind %u", shapeKind);
        return false;
    }
    out.ShapeFactor = (shapeKind == PHYSICS_SHAPE_BOX || shapeKind == PHYSICS_SHAPE_CHAIR ||
                       shapeKind == PHYSICS_SHAPE_BOX2)
                          ? 0.0f
                          : 0.4f;
    out.Bounds = bounds;
    if (parameters != nullptr && (parameters->Flags & 1u) != 0)
    {
        // CustomBoxSides are half extents: an offset of 0 and sides of 1 give a box from -1 to 1.
        out.Bounds.min = parameters->CustomBoxOffset - parameters->CustomBoxSides;
        out.Bounds.max = parameters->CustomBoxOffset + parameters->CustomBoxSides;
    }
    out.Center = out.CenterOfMass = (out.Bounds.min + out.Bounds.max) * 0.5f;
    const Vector3 half = (out.Bounds.max - out.Bounds.min) * 0.5f;
    const Vector3 full = half * 2.0f;
    // Density and scale reach only the mass. No inertia below contains rho, so scaling a body
    // leaves its Inertia as it was.
    const float rho = material.Density * scale;

    switch (shapeKind)
    {
    case PHYSICS_SHAPE_BOX:
    {
        // Size and inertia use sides raised to 0.5, the mass the true ones. A 0.1 x 2 x 2 plate
        // gets the size 0.5 x 2 x 2, but its mass is rho * 0.4 and not rho * 2.
        const Vector3 S = AtLeast(full, 0.5f);
        out.Size = S;
        out.Mass = rho * Volume(full);
        out.Inertia = Vector3((S.y * S.y + S.z * S.z) / 12.0f, (S.x * S.x + S.z * S.z) / 12.0f,
                              (S.x * S.x + S.y * S.y) / 12.0f);
        break;
    }
    case PHYSICS_SHAPE_SPHERE:
    {
        // The largest ball that fits in the box: half extents of 1, 2 and 3 give a radius of 1.
        const float r = std::fmin(half.x, std::fmin(half.y, half.z));
        out.Size.x = r;
        out.Mass = rho * 4.0f / 3.0f * V3D_PI * r * r * r;
        out.Inertia = Vector3(0.4f * r * r, 0.4f * r * r, 0.4f * r * r);
        break;
    }
    case PHYSICS_SHAPE_CAPSULE_X:
    case PHYSICS_SHAPE_CAPSULE_Y:
    case PHYSICS_SHAPE_CAPSULE_Z:
    {
        // The subtraction gives the axis index 0, 1 or 2 only while the three capsule kinds stay
        // consecutive, in the order X, Y, Z. The modulo then picks the two other axes.
        const uint32_t a = shapeKind - PHYSICS_SHAPE_CAPSULE_X;
        const float across = std::fmin(half[(a + 1) % 3], half[(a + 2) % 3]);
        const float r = 1.01f * across;
        const float L = 1.01f * full[a];
        out.Size.x = L;
        out.Size.y = r;
        out.Axis = int32_t(a);
        const float ball = 4.0f / 3.0f * V3D_PI * r * r * r;
        // L is the length over both caps, so the straight part is L - 2r. For half widths of 1 and
        // a full length of 4, r is 1.01, L is 4.04 and the straight part 2.02. A capsule too short
        // to have one weighs as a ball.
        out.Mass = L > 2.0f * r ? rho * (V3D_PI * r * r * (L - 2.0f * r) + ball) : rho * ball;
        const float C = V3D_PI * r * r * L;
        const float each =
            (0.4f * r * r + 0.375f * r * L + 0.25f * L * L) * ball + (0.25f * r * r + L * L / 12.0f) * C;
        // All three entries take the moment across the axis first, and the next line overwrites
        // the axis's own entry, so the order matters.
        out.Inertia = Vector3(each, each, each);
        out.Inertia[a] = (0.5f * C + 0.4f * ball) * r * r;
        break;
    }
    case PHYSICS_SHAPE_CYLINDER:
    {
        // The cylinder stands along y whatever the box's proportions, with its radius from the
        // narrower of x and z.
        const float r = std::fmin(half.x, half.z);
        const float L = 0.99f * full.y;
        // Side of the square inscribed in the round section: a radius of 1 gives 1.414, whose
        // diagonal is the diameter 2.
        const float side = std::sqrt(2.0f) * r;
        out.Axis = 1;
        out.Size = Vector3(L, r, side);
        out.Size2.x = AtLeast(full.y, 0.5f);
        out.Size2.y = side;
        out.Mass = rho * V3D_PI * r * r * L;
        out.Inertia = Vector3(L * L / 12.0f + r * r / 4.0f, r * r / 2.0f, L * L / 12.0f + r * r / 4.0f);
        break;
    }
    case PHYSICS_SHAPE_CHAIR:
    case PHYSICS_SHAPE_BOX2:
    {
        BoxPart a, b;
        if (shapeKind == PHYSICS_SHAPE_CHAIR)
            ChairBoxes(full, parameters, a, b);
        else
            TwoBoxes(half, parameters, a, b);
        out.Size = a.size;
        out.Size2 = b.size;
        out.Offset1 = a.offset;
        out.Offset2 = b.offset;
        const float va = Volume(a.size) * a.weight, vb = Volume(b.size) * b.weight;
        const float ma = rho * va, mb = rho * vb;
        out.Mass = ma + mb;
        // With almost no mass the division would blow up, so the centre of the box set above
        // stays.
        if (out.Mass > 1e-6f)
            out.CenterOfMass = (a.offset * ma + b.offset * mb) / out.Mass;
        // Each box's moments about the centre of mass, weighted by the boxes' masses (their
        // weighted volumes: the density cancels).
        float ia[6], ib[6];
        // These vectors run from each box's centre to the centre of mass, which mirrors the box
        // through the origin. Squares and pairwise products do not change when all signs flip, so
        // the moments are the same.
        const Vector3 ca = out.CenterOfMass - a.offset, cb = out.CenterOfMass - b.offset;
        const Vector3 ha = a.size * 0.5f, hb = b.size * 0.5f;
        ComputeBoxInertia(ia, ca.x - ha.x, ca.x + ha.x, ca.y - ha.y, ca.y + ha.y, ca.z - ha.z, ca.z + ha.z);
        ComputeBoxInertia(ib, cb.x - hb.x, cb.x + hb.x, cb.y - hb.y, cb.y + hb.y, cb.z - hb.z, cb.z + hb.z);
        // Weighting by volume keeps the inertia defined even for a density of zero. When both
        // volumes are zero, the zeros from the start stay.
        const float total = va + vb;
        if (total > 0.0f)
        {
            float w[6];
            for (int i = 0; i < 6; ++i)
                w[i] = (ia[i] * va + ib[i] * vb) / total;
            out.Inertia = Vector3(w[0], w[1], w[2]);
            out.InertiaProducts = Vector3(w[3], w[4], w[5]);
        }
        break;
    }
    // A kind below the limit that has no case keeps zero mass and sizes, yet the call still
    // succeeds.
    default:
        break;
    }
    return true;
}

} // namespace Vesk
