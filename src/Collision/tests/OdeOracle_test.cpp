// The dynamics library's own collider as an outside oracle: box-box, sphere-box and
// capsule-box normals and depths on random configurations agree within a tolerance.
#include "CollisionTestUtil.h"
#include "RandomPairs.h"

#include <ode/ode.h>

#include <string>

using namespace Vesk;
using namespace Vesk::test;

namespace
{

void EnsureOde()
{
    static const bool done = []
    {
        dInitODE2(0);
        return true;
    }();
    (void)done;
}

void Place(dGeomID g, const Matrix4& m)
{
    dGeomSetPosition(g, m.m[3][0], m.m[3][1], m.m[3][2]);
    // The library uses column vectors: its rotation is our matrix transposed.
    dMatrix3 R;
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            R[i * 4 + j] = m.m[j][i];
        R[i * 4 + 3] = 0;
    }
    dGeomSetRotation(g, R);
}

struct OracleResult
{
    int count = 0;
    Vector3 normal = Vector3::ZERO;
    float depth = 0.0f; // deepest contact
};

OracleResult Oracle(dGeomID a, dGeomID b)
{
    dContactGeom cg[8];
    OracleResult r;
    r.count = dCollide(a, b, 8, cg, sizeof(dContactGeom));
    for (int i = 0; i < r.count; ++i)
        if (i == 0 || cg[i].depth > r.depth)
        {
            r.depth = static_cast<float>(cg[i].depth);
            r.normal = Vector3(static_cast<float>(cg[i].normal[0]), static_cast<float>(cg[i].normal[1]),
                               static_cast<float>(cg[i].normal[2]));
        }
    return r;
}

class OdeOracle : public CollisionTest
{
protected:
    void SetUp() override
    {
        CollisionTest::SetUp();
        EnsureOde();
    }
};

} // namespace

TEST_F(OdeOracle, SphereBox)
{
    PairRandom rnd(777);
    int compared = 0;
    for (int trial = 0; trial < 500; ++trial)
    {
        SphereObj s(rnd.Range(0.2f, 1.0f), Vector3::ZERO);
        s.m = rnd.Pose(1.5f);
        BoxObj box(Vector3(rnd.Range(0.3f, 2.5f), rnd.Range(0.3f, 2.5f), rnd.Range(0.3f, 2.5f)),
                   Vector3::ZERO);
        box.m = rnd.Pose(0.5f);
        dGeomID gs = dCreateSphere(nullptr, s.g.Radius);
        dGeomID gb = dCreateBox(nullptr, box.g.Size.x, box.g.Size.y, box.g.Size.z);
        Place(gs, s.m);
        Place(gb, box.m);
        const OracleResult ode = Oracle(gs, gb);
        dGeomDestroy(gs);
        dGeomDestroy(gb);
        const int32_t n = Collide(&s.o, &box.o, 8, c, nullptr, nullptr);
        SCOPED_TRACE("trial " + std::to_string(trial));
        // Exactly touching configurations do not occur at random.
        ASSERT_EQ(n > 0, ode.count > 0);
        if (n == 0)
            continue;
        ExpectVec(c[0].normal, ode.normal, 1e-4f);
        EXPECT_NEAR(c[0].depth, ode.depth, 1e-4f);
        ++compared;
    }
    EXPECT_GT(compared, 100);
}

TEST_F(OdeOracle, BoxBox)
{
    PairRandom rnd(4242);
    int compared = 0, sameAxis = 0;
    for (int trial = 0; trial < 500; ++trial)
    {
        BoxObj a(Vector3(rnd.Range(0.3f, 2.5f), rnd.Range(0.3f, 2.5f), rnd.Range(0.3f, 2.5f)), Vector3::ZERO);
        BoxObj b(Vector3(rnd.Range(0.3f, 2.5f), rnd.Range(0.3f, 2.5f), rnd.Range(0.3f, 2.5f)), Vector3::ZERO);
        a.m = rnd.Pose(1.2f);
        b.m = rnd.Pose(0.3f);
        dGeomID ga = dCreateBox(nullptr, a.g.Size.x, a.g.Size.y, a.g.Size.z);
        dGeomID gb = dCreateBox(nullptr, b.g.Size.x, b.g.Size.y, b.g.Size.z);
        Place(ga, a.m);
        Place(gb, b.m);
        const OracleResult ode = Oracle(ga, gb);
        dGeomDestroy(ga);
        dGeomDestroy(gb);
        const int32_t n = Collide(&a.o, &b.o, 8, c, nullptr, nullptr);
        SCOPED_TRACE("trial " + std::to_string(trial));
        if (ode.count == 0)
        {
            // Apart for the oracle: a separating axis exists, so apart here too.
            EXPECT_EQ(n, 0);
            continue;
        }
        ASSERT_GT(n, 0);
        ++compared;
        // Both choose an axis of least penetration with a bias toward face axes; when the
        // normals agree the depths must too.
        if ((c[0].normal - ode.normal).GetLength() < 1e-3f)
        {
            ++sameAxis;
            float depth = 0.0f;
            for (int32_t i = 0; i < n; ++i)
                depth = std::fmax(depth, c[i].depth);
            EXPECT_NEAR(depth, ode.depth, 1e-3f);
        }
    }
    EXPECT_GT(compared, 100);
    // Near ties between axes may go either way, but nearly all agree.
    EXPECT_GT(sameAxis, compared * 95 / 100);
}

TEST_F(OdeOracle, CapsuleBox)
{
    PairRandom rnd(999);
    int compared = 0;
    for (int trial = 0; trial < 500; ++trial)
    {
        const float r = rnd.Range(0.2f, 0.7f);
        CylObj cap(r, 2.0f * r + rnd.Range(0.1f, 2.0f), 2, Vector3::ZERO);
        cap.m = rnd.Pose(1.5f);
        BoxObj box(Vector3(rnd.Range(0.3f, 2.5f), rnd.Range(0.3f, 2.5f), rnd.Range(0.3f, 2.5f)),
                   Vector3::ZERO);
        box.m = rnd.Pose(0.3f);
        // The library's capsule length is the straight part between the caps, along z.
        dGeomID gc = dCreateCapsule(nullptr, r, cap.g.Length - 2.0f * r);
        dGeomID gb = dCreateBox(nullptr, box.g.Size.x, box.g.Size.y, box.g.Size.z);
        Place(gc, cap.m);
        Place(gb, box.m);
        const OracleResult ode = Oracle(gc, gb);
        dGeomDestroy(gc);
        dGeomDestroy(gb);
        const int32_t n = Collide(&cap.o, &box.o, 8, c, nullptr, nullptr);
        SCOPED_TRACE("trial " + std::to_string(trial));
        ASSERT_EQ(n > 0, ode.count > 0);
        if (n == 0)
            continue;
        // A core reaching into the box has no closest-point normal; the two colliders push it
        // out differently.
        if (c[0].depth >= r * 0.999f)
            continue;
        ExpectVec(c[0].normal, ode.normal, 1e-3f);
        EXPECT_NEAR(c[0].depth, ode.depth, 1e-3f);
        ++compared;
    }
    EXPECT_GT(compared, 100);
}
