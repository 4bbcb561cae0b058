// Over random sphere, box, capsule and plane pairs: moving the first object along the contact
// normal by the depth plus a little removes the contact.
#include "CollisionTestUtil.h"
#include "RandomPairs.h"

#include <string>

using namespace Vesk;
using namespace Vesk::test;

namespace
{

class ContactProperty : public CollisionTest
{
};

enum Kind
{
    kSphere,
    kBox,
    kCapsule,
    kPlane
};

// One object of any of the four kinds with a random size and pose.
struct AnyObj
{
    CollisionGeomSphere sphere;
    CollisionGeomBox box;
    CollisionGeomCylinder capsule;
    CollisionGeomPlane plane;
    Matrix4 m;
    CollisionObject o;
    Kind kind;
    float radius = 0.0f; // sphere or capsule radius

    AnyObj(Kind k, PairRandom& rnd) : kind(k)
    {
        InitCollisionGeom(&sphere);
        InitCollisionGeom(&box);
        InitCollisionGeom(&capsule);
        InitCollisionGeom(&plane);
        m = rnd.Pose(1.0f);
        CollisionGeom* g = nullptr;
        switch (k)
        {
        case kSphere:
            sphere.Radius = radius = rnd.Range(0.2f, 1.2f);
            g = &sphere;
            break;
        case kBox:
            box.Size = Vector3(rnd.Range(0.3f, 2.5f), rnd.Range(0.3f, 2.5f), rnd.Range(0.3f, 2.5f));
            g = &box;
            break;
        case kCapsule:
            capsule.Radius = radius = rnd.Range(0.2f, 0.8f);
            capsule.Length = 2.0f * radius + rnd.Range(0.0f, 2.5f);
            capsule.Axis = static_cast<int32_t>(rnd.Range(0.0f, 2.999f));
            g = &capsule;
            break;
        case kPlane:
        {
            Vector3 n = rnd.Point(1.0f);
            if (n.GetLength() < 0.1f)
                n = Vector3(0, 1, 0);
            n.Normalize();
            plane.Normal = n;
            plane.Distance = rnd.Range(-0.5f, 0.5f);
            g = &plane;
            break;
        }
        }
        o = {g, &m, nullptr, nullptr};
    }
    AnyObj(const AnyObj&) = delete;
    void Move(const Vector3& v) { m.SetTranslationPart(m.GetTranslation() + v); }
};

// The penetration of the box pair along the generator's chosen axis, which can exceed every
// clipped contact point's depth.
float BoxBoxAxisDepth(const AnyObj& a, const AnyObj& b)
{
    BoxFrame f1, f2;
    float h1[3], h2[3];
    const AnyObj* objs[2] = {&a, &b};
    BoxFrame* frames[2] = {&f1, &f2};
    float* halves[2] = {h1, h2};
    for (int k = 0; k < 2; ++k)
    {
        frames[k]->Center = objs[k]->m.GetTranslation();
        for (int i = 0; i < 3; ++i)
            frames[k]->Axis[i] = objs[k]->m.GetRow(i);
        const Vector3& s = objs[k]->box.Size;
        halves[k][0] = s.x * 0.5f;
        halves[k][1] = s.y * 0.5f;
        halves[k][2] = s.z * 0.5f;
    }
    Vector3 n;
    float depth = 0.0f;
    int32_t code;
    CollisionContact scratch[8];
    GenerateBoxBoxContacts(f1, h1, f2, h2, &n, &depth, &code, 8, scratch);
    return depth;
}

} // namespace

TEST_F(ContactProperty, MovingAlongTheNormalSeparates)
{
    PairRandom rnd(12345);
    const Kind firsts[] = {kSphere, kBox, kCapsule};
    const Kind seconds[] = {kSphere, kBox, kCapsule, kPlane};
    int checked[3][4] = {};
    for (Kind ka : firsts)
        for (Kind kb : seconds)
            for (int trial = 0; trial < 300; ++trial)
            {
                AnyObj a(ka, rnd), b(kb, rnd);
                CollisionContact cs[8];
                const int32_t n = Collide(&a.o, &b.o, 8, cs, nullptr, nullptr);
                if (n == 0)
                {
                    // The box pair's own test can see a touch whose clipped face holds no
                    // point; every other pair's test agrees with its contacts.
                    if (!(ka == kBox && kb == kBox))
                    {
                        EXPECT_FALSE(TestOverlap(&a.o, &b.o));
                    }
                    continue;
                }
                float depth = 0.0f;
                for (int32_t i = 0; i < n; ++i)
                    depth = std::fmax(depth, cs[i].depth);
                // Cores that meet (distance 0) get the fixed normal (1, 0, 0) with the radii as
                // depth; that is a push out in no particular direction.
                const float radii = a.radius + (kb == kSphere || kb == kCapsule ? b.radius : 0.0f);
                if (kb != kPlane && (ka == kCapsule || kb == kCapsule) && depth >= radii * 0.999f)
                    continue;
                if (ka == kBox && kb == kBox)
                    depth = std::fmax(depth, BoxBoxAxisDepth(a, b));
                const Vector3 normal = cs[0].normal;
                for (int32_t i = 1; i < n; ++i)
                    ExpectVec(cs[i].normal, normal, 1e-4f, "one normal for all contacts");
                a.Move(normal * (depth + 1e-3f));
                SCOPED_TRACE("kinds " + std::to_string(ka) + "," + std::to_string(kb) + " trial " +
                             std::to_string(trial) + " depth " + std::to_string(depth));
                EXPECT_EQ(Collide(&a.o, &b.o, 8, cs, nullptr, nullptr), 0);
                EXPECT_FALSE(TestOverlap(&a.o, &b.o));
                ++checked[ka][kb];
            }
    // Enough of the random pairs touched to mean something.
    for (Kind ka : firsts)
        for (Kind kb : seconds)
            EXPECT_GT(checked[ka][kb], 30) << ka << "," << kb;
}
