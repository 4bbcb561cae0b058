// A box on a ground plane in a physics world: contacts from the collision library each step,
// friction and bounce from the manager's materials, and the box comes to rest on the plane.
#include <gtest/gtest.h>

#include <cmath>

#include "Collision/Collision.h"
#include "Physics/PhysicsWorld.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/tests/PhysicsTestSupport.h"

namespace Vesk
{
namespace
{

using namespace physicsconfig;
using test::Manager;

// 0.0125 seconds. With the gravity of 98.1 used here, a falling box gains about 1.23 of speed each
// step.
constexpr float kStep = 1.0f / 80.0f;

// One box over the plane y = 0, stepped with its contacts of each step.
struct BoxOnGround
{
    // Declared before the body, so the body is destroyed first, while the world it was added to
    // still exists.
    physics::World world;
    physics::Body body;
    CollisionGeomBox box;
    CollisionGeomPlane plane;
    // Refreshed from the body at each step; the collision object holds a pointer to it, not a
    // copy.
    Matrix4 transform;
    physics::SurfaceParameters surface{};

    // Both materials must be in the loaded configuration, since the box's material is read through
    // its pointer without a check.
    BoxOnGround(const char* material, const char* ground, const Vector3& start, const Vector3& velocity)
    {
        InitCollisionTables();
        world.SetGravity(0.0f, -98.1f, 0.0f);
        InitCollisionGeom(&box);
        box.Size = Vector3(2.0f, 2.0f, 2.0f);
        InitCollisionGeom(&plane);
        plane.Normal = Vector3(0.0f, 1.0f, 0.0f);
        plane.Distance = 0.0f;
        const TPhysicsManager::Material* m = Manager().FindMaterial(material);
        const TPhysicsManager::Material* g = Manager().FindMaterial(ground);
        physics::Mass mass;
        // The volume is 2 * 2 * 2 = 8, so the mass is the density times 8.
        mass.SetBoxTotal(m->Density * 8.0f, 2.0f, 2.0f, 2.0f);
        body.SetMass(mass);
        body.SetPosition(start);
        world.AddBody(body);
        body.SetLinearVel(velocity);
        // Bounce and its speed threshold need the bounce flag to have any effect on a contact.
        surface.mode = physics::CONTACT_BOUNCE | physics::CONTACT_APPROX1;
        // Friction and bounce are looked up for the pair, while the bounce speed comes from the
        // box's material alone.
        surface.mu = Manager().GetFriction(m, g);
        surface.bounce = Manager().GetBounce(m, g);
        surface.bounce_vel = m->BounceVelocity;
    }

    // The order matters: contacts are found at the current pose, made into joints, used by the
    // world's step, then released. Joints left in place would go on holding the box at old contact
    // points.
    void Step()
    {
        body.GetTransform(transform);
        const CollisionObject a{&box, &transform, nullptr, &body};
        // The ground has no body, so contacts push the box against something that cannot move.
        const CollisionObject b{&plane, &Matrix4::IDENTITY, nullptr, nullptr};
        CollisionContact contacts[8];
        const int32_t n = CollideObjects(&a, &b, 8, contacts);
        physics::AddContactJoints(world, contacts, n, &body, nullptr, surface);
        world.Step(kStep, 0);
        world.ReleaseContactJoints();
    }
};

class PhysicsRestingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Block root = test::NewRoot();
        Block* ground = AddMaterial(root, "Ground");
        SetFloat(ground, "Friction", 0.9f);
        Block* rubber = AddMaterial(root, "Rubber");
        SetFloat(rubber, "Bounce", 0.8f);
        SetFloat(rubber, "Friction", 0.9f);
        Block* metal = AddMaterial(root, "Metal");
        SetFloat(metal, "Bounce", 0.8f);
        SetFloat(metal, "Friction", 0.6f);
        // This pair entry overrides the 0.8 above for contact with the ground. The ice's pair
        // friction of 0.02 does the same to its 0.5.
        AddBounce(metal, "Ground", 0.05f);
        Block* ice = AddMaterial(root, "Ice");
        SetFloat(ice, "Friction", 0.5f);
        AddFriction(ice, "Ground", 0.02f);
        test::LoadConfig(root);
    }
};

TEST_F(PhysicsRestingTest, DroppedBoxComesToRestOnThePlane)
{
    BoxOnGround drop("Metal", "Ground", Vector3(0.0f, 6.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
    int restPass = -1;
    // At most 400 passes, or 5 seconds. If the box never settles, restPass stays -1 and the
    // assertion below fails.
    for (int pass = 0; pass < 400 && restPass < 0; ++pass)
    {
        drop.Step();
        if (drop.body.IsAtRest(kStep))
            restPass = pass;
    }
    // The box falls 5 units before it touches, which takes about 25 passes. The bound catches a
    // box counted as resting while it is still in the air.
    ASSERT_GE(restPass, 19);
    // The box is 2 high, so its centre rests at y 1.
    EXPECT_NEAR(1.0f, drop.body.GetPosition().y, 0.05f);
    EXPECT_LT(drop.body.GetLinearVel().GetLength(), 0.2f);
    // A resting box stays where it is.
    const Vector3 rest = drop.body.GetPosition();
    for (int pass = 0; pass < 80; ++pass)
        drop.Step();
    EXPECT_NEAR(rest.y, drop.body.GetPosition().y, 0.01f);
}

TEST_F(PhysicsRestingTest, PairBounceDecidesHowHighTheBoxComesBack)
{
    // Metal bounces 0.8 against itself but 0.05 against the ground; rubber keeps its own 0.8.
    float highest[2] = {0.0f, 0.0f};
    const char* materials[2] = {"Rubber", "Metal"};
    for (int i = 0; i < 2; ++i)
    {
        BoxOnGround drop(materials[i], "Ground", Vector3(0.0f, 11.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
        bool falling = true;
        for (int pass = 0; pass < 200; ++pass)
        {
            drop.Step();
            const float vy = drop.body.GetLinearVel().y;
            // Heights count only once the box has turned upward; otherwise the start at 11 would
            // be the highest. The loop ends when it falls again, so just the first rebound is
            // measured.
            if (falling && vy > 0.0f)
                falling = false;
            if (!falling)
                highest[i] = std::fmax(highest[i], drop.body.GetPosition().y);
            if (!falling && vy < 0.0f)
                break;
        }
    }
    EXPECT_FLOAT_EQ(0.8f,
                    Manager().GetBounce(Manager().FindMaterial("Rubber"), Manager().FindMaterial("Ground")));
    // A fall of 10 ends at a speed of about 44. Keeping 0.8 of it lifts the centre to roughly 7.4,
    // while 0.05 lifts it to barely above 1, so both limits leave wide room.
    EXPECT_GT(highest[0], 4.0f);
    EXPECT_LT(highest[1], 1.5f);
}

TEST_F(PhysicsRestingTest, PairFrictionDecidesHowFarTheBoxSlides)
{
    float distance[2];
    const char* materials[2] = {"Ice", "Rubber"};
    for (int i = 0; i < 2; ++i)
    {
        BoxOnGround slide(materials[i], "Ground", Vector3(0.0f, 1.0f, 0.0f), Vector3(20.0f, 0.0f, 0.0f));
        for (int pass = 0; pass < 160; ++pass)
            slide.Step();
        distance[i] = slide.body.GetPosition().x;
    }
    // Over 2 seconds, friction of 0.02 lets the box slide about 36 units, while 0.9 stops it after
    // about 2.3. With the ice's own 0.5 it would slide about 4, too little to pass.
    EXPECT_GT(distance[0], 5.0f * distance[1]);
    // The rubber box must move as well, or a box stuck at zero would satisfy the ratio above.
    EXPECT_GT(distance[1], 0.5f);
}

} // namespace
} // namespace Vesk
