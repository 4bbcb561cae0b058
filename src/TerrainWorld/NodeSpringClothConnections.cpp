// The springs of a cloth mesh, found from its triangles and its texture layout, and the formula
// that gives each spring its constants from the material coefficients. A library of its own: the
// data builder writes the springs of its cloth files with the same code the cloth runs.
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include "Core/Log.h"
#include "TerrainWorld/NodeSpringClothController.h"

namespace Vesk
{

namespace
{

using Connection = NodeSpringClothController::Connection;
constexpr float kEpsilon = 1e-6f;

struct SpringBuild
{
    const ClothSpringInput& In;
    std::vector<Connection>& Out;

    float U(uint32_t i) const { return In.Vertices[i].U; }
    float V(uint32_t i) const { return In.Vertices[i].V; }

    // The pairs joined so far, in either order: the same answer as a search of the list.
    std::unordered_set<uint32_t> Pairs;

    static uint32_t Key(uint32_t p, uint32_t q) { return p < q ? p << 16 | q : q << 16 | p; }
    bool Joined(uint32_t p, uint32_t q) const { return Pairs.count(Key(p, q)) != 0; }

    // The spring's shape: rest length from the positions, alignment from the texture layout.
    // Particles of equal texture coordinates get alignment 0 (warned), never a division by zero.
    void Add(uint32_t p, uint32_t q, float bend)
    {
        Connection c;
        c.Index1 = uint16_t(p);
        c.Index2 = uint16_t(q);
        const float* a = In.Vertices[p].Position;
        const float* b = In.Vertices[q].Position;
        const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
        c.InitialLength = std::sqrt(dx * dx + dy * dy + dz * dz);
        c.InvInitialLength = c.InitialLength > kEpsilon ? 1.0f / c.InitialLength
                                                        : NodeSpringClothController::MAX_INV_INITIAL_LENGTH;
        const float du = U(q) - U(p), dv = V(q) - V(p);
        const float l = std::sqrt(du * du + dv * dv);
        if (l > kEpsilon)
            c.AxisAlignment = std::fabs(std::fabs(du) / l - std::fabs(dv) / l);
        else
            LogWarning("WARNING: Cloth: the vertices %u and %u of a spring share their texture coordinates", p, q);
        c.BendFactor = bend;
        Out.push_back(c);
        Pairs.insert(Key(p, q));
    }

    // A particle other than p and q on the segment p-q in texture space.
    bool PointOnSegment(uint32_t p, uint32_t q) const
    {
        const float du = U(q) - U(p), dv = V(q) - V(p);
        for (uint32_t i = 0; i < In.NumVertices; ++i)
        {
            if (i == p || i == q)
                continue;
            const float ui = U(i), vi = V(i);
            if (std::fabs(dv) < 0.01f && std::fabs(du) > 0.0001f)
            {
                if (U(p) < ui && ui < U(q))
                    return true;
            }
            else if (std::fabs(du) < 0.01f && std::fabs(dv) > 0.0001f)
            {
                if (V(p) < vi && vi < V(q))
                    return true;
            }
            else if (std::fabs(du) > 0.0f && std::fabs(dv) > 0.0f)
            {
                const float tu = (ui - U(p)) / du, tv = (vi - V(p)) / dv;
                if (std::fabs(tu - tv) < 0.01f && tu > 0.0f && tu < 1.0f)
                    return true;
            }
        }
        return false;
    }

    // An axis-aligned, non-bend spring crossing the segment p-q in texture space.
    bool Crosses(uint32_t p, uint32_t q) const
    {
        const float du = U(q) - U(p), dv = V(q) - V(p);
        for (const Connection& c : Out)
        {
            if (c.BendFactor > 0.85f)
                continue;
            const float du2 = U(c.Index2) - U(c.Index1), dv2 = V(c.Index2) - V(c.Index1);
            const float l2 = std::sqrt(du2 * du2 + dv2 * dv2);
            if (!(l2 > kEpsilon) || (std::fabs(du2) / l2 < 0.85f && std::fabs(dv2) / l2 < 0.85f))
                continue;
            const float m = du2 * dv - dv2 * du;
            if (std::fabs(m) < kEpsilon)
                continue;
            const float eu = U(c.Index1) - U(p), ev = V(c.Index1) - V(p);
            const float r = (ev * du2 - eu * dv2) / m;
            const float s = (ev * du - eu * dv) / m;
            if (r >= 0.0f && r <= 1.0f && s >= 0.0f && s <= 1.0f && r > 0.01f && r < 0.99f)
                return true;
        }
        return false;
    }
};

} // namespace

bool BuildClothConnections(const ClothSpringInput& input, std::vector<Connection>& out)
{
    out.clear();
    const uint32_t numTriangles = input.NumIndices / 3;
    if (numTriangles > 0 && (input.Indices == nullptr || input.Vertices == nullptr))
        return false;
    for (uint32_t k = 0; k < 3 * numTriangles; ++k)
        if (input.Indices[k] >= input.NumVertices)
        {
            LogWarning("WARNING: Cloth: a spring names the vertex %u of %u", input.Indices[k], input.NumVertices);
            return false;
        }
    out.reserve(1024);
    SpringBuild b{input, out, {}};

    for (uint32_t t = 0; t < numTriangles; ++t)
    {
        const uint32_t i[3] = {input.Indices[3 * t], input.Indices[3 * t + 1], input.Indices[3 * t + 2]};
        for (uint32_t e = 0; e < 3; ++e)
        {
            const uint32_t p = i[e], q = i[(e + 1) % 3];
            // A triangle that names a vertex twice has no spring along that edge.
            if (p == q || b.Joined(p, q))
                continue;
            b.Add(p, q, 0.0f);
        }
    }

    const size_t numEdges = out.size();
    for (size_t j = 0; j + 1 < numEdges; ++j)
        for (size_t k = j + 1; k < numEdges; ++k)
        {
            const uint32_t e = out[j].Index1, c = out[j].Index2;
            const uint32_t bb = out[k].Index1, d = out[k].Index2;
            uint32_t p, q;
            if (bb == e)
            {
                p = c;
                q = d;
            }
            else if (e == d)
            {
                p = bb;
                q = c;
            }
            else if (c == d)
            {
                p = e;
                q = bb;
            }
            else if (bb == c)
            {
                p = e;
                q = d;
            }
            else
                continue;
            if (p == q || b.Joined(p, q))
                continue;
            const float du = b.U(q) - b.U(p), dv = b.V(q) - b.V(p);
            const float l = std::sqrt(du * du + dv * dv);
            if (!(l > kEpsilon))
                continue;
            const float cu = std::fabs(du) / l, cv = std::fabs(dv) / l;
            if (out[j].AxisAlignment > 0.85f && out[k].AxisAlignment > 0.85f && (cu > 0.95f || cv > 0.95f))
                b.Add(p, q, std::fmax(cu, cv));
            else if (cu < 0.85f && cv < 0.85f && !b.PointOnSegment(p, q) && !b.Crosses(p, q))
                b.Add(p, q, 0.0f);
        }
    return true;
}

void ApplyClothSpringCoefficients(Connection& c, const float* coeff, float totalMass, float gravityLength,
                                  float mass1, float mass2)
{
    const float a = c.AxisAlignment, b = c.BendFactor;
    const float g = gravityLength > 1.0f ? gravityLength : 1.0f;
    // (L + 0.1) / L through the stored inverse, which a zero length holds as 1000000.
    const float k = (c.InitialLength + 0.1f) * c.InvInitialLength * totalMass * g;
    c.Stiffness = ((coeff[0] * a + coeff[1] * (1.0f - a)) * (1.0f - b) + coeff[2] * b) * k;
    c.Compression = ((coeff[6] * a + coeff[7] * (1.0f - a)) * (1.0f - b) + coeff[8] * b) * k;
    const float strongest = std::fmax(std::fmax(c.Stiffness, c.Compression), 0.0f);
    c.Damping = ((coeff[3] * a + coeff[4] * (1.0f - a)) * (1.0f - b) + coeff[5] * b) * 0.5f *
                std::sqrt(strongest * (mass2 + mass1) * c.InvInitialLength);
}

void GetSpringClothDefaultCoefficients(float coeff[ClothMaterial::MAX_COEFF])
{
    static constexpr float kDefaults[21] = {0.6f,  0.4f,  0.0f, 0.95f, 0.95f, 0.25f, 0.1f,
                                            0.1f,  0.25f, 0.15f, 0.001f, 0.5f, 0.15f, 0.1f,
                                            0.05f, 0.2f,  3.5f, 0.05f, 0.25f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < ClothMaterial::MAX_COEFF; ++i)
        coeff[i] = i < 21 ? kDefaults[i] : 0.0f;
}

} // namespace Vesk
