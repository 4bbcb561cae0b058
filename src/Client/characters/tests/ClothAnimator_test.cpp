// Cloth of characters' clothes: definitions read from their blocks (limits, rotations, LOD bones),
// the step's sub-steps and the 0.05 s limit, the wind of the character's own motion and the
// ambient ramp, the correction pass, the record of a cloth that was not set up, and the worker:
// started by the first registration, stopped by the last, stepping every registered animator once
// a wake-up, "r_clothes" off waking nothing, animators leaving while it steps.
#include "Client/characters/ClothAnimator.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"

#include "AI/tests/AI_MemoryStreams.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "UI/ConVar.h"
#include "UI/DebugOutput.h"
#include "World/SimpleWorld.h"

#include "Client/tests/ClothFigure.h"
#include "Client/tests/StubRagdoll.h"
#include "Client/tests/WalkerTemplate.h"
#include "mesh/MeshDemo.h"
#include "world/ClothWriters.h"
#include "objects/SurfaceWriters.h"
#include "support/LogLines.h"
#include "support/FuzzSeeds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace Vesk::kavrel
{
extern ConVar r_clothes;
extern ConVar r_clothes_lod;

namespace
{

void WriteFuzzSeed(const std::string& name, const std::vector<uint8_t>& bytes)
{
    Vesk::test::WriteFuzzSeed("cloth_definition", name, bytes);
}

// Reads the tree back as the template loader would hand the block over.
struct Definition
{
    explicit Definition(const VScriptSave::Block& root, const char* name)
    {
        image = objwriters::VScriptImage(root);
        WriteFuzzSeed(name, image);
        // The image after its magic word, as the file system hands it to the tree.
        const VScriptBlock* top =
            image.size() > 4 ? script.Load(image.data() + 4, uint32_t(image.size() - 4), name) : nullptr;
        block = top != nullptr && top->GetNumBlocks() > 0 ? top->GetBlock(0) : nullptr;
        EXPECT_NE(block, nullptr);
        EXPECT_TRUE(init.Load(block));
    }
    std::vector<uint8_t> image;
    VScript script;
    const VScriptBlock* block = nullptr;
    ClothAnimatorInit init;
};

TEST(ClothDefinitions, KeysLimitsAndRotations)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* c = root.NewBlock("Cloth", "coat");
    c->NewKey("ModelName")->AddString("models\\coat.vmf");
    c->NewKey("SimulatorType")->AddString("rungecutta4");
    c->NewKey("GravityFactor")->AddFloat(2.0f);
    c->NewKey("IdleWind")->AddBool(false);
    for (const char* s : {"a.state", "", "c.state"})
        c->NewKey("State")->AddString(s);
    for (int i = 0; i < 17; ++i)
    {
        VScriptSave::Block* col = c->NewBlock("Collider", "");
        col->NewKey("Geom")->AddString(i == 0 ? "CAPSULE" : "box");
        if (i == 0)
        {
            VScriptSave::Key* r = col->NewKey("Rotation");
            for (int k = 0; k < 3; ++k)
                r->AddFloat(1.0f);
            VScriptSave::Key* aa = col->NewKey("AxisAngle");
            for (float v : {0.0f, 2.0f, 0.0f, 90.0f})
                aa->AddFloat(v);
            VScriptSave::Key* b = col->NewKey("Bone");
            b->AddString("l_thigh");
            b->AddFloat(0.5f);
            col->NewKey("Bone")->AddString("r_thigh");
            VScriptSave::Key* bad = col->NewKey("Bone");
            bad->AddString("pelvis");
            bad->AddFloat(1.5f);
            VScriptSave::Key* whole = col->NewKey("Bone");
            whole->AddString("spine2");
            whole->AddInt(0);
            VScriptSave::Key* size = col->NewKey("Size");
            for (float v : {0.5f, 4.0f, 0.25f})
                size->AddFloat(v);
            VScriptSave::Key* offset = col->NewKey("Offset");
            for (float v : {0.1f, 0.2f, 0.3f})
                offset->AddFloat(v);
        }
    }
    for (int i = 0; i < 9; ++i)
    {
        VScriptSave::Block* b = c->NewBlock("Bone", ("tail" + std::to_string(i)).c_str());
        VScriptSave::Key* rot = b->NewKey("LodRotation");
        for (float v : {90.0f, 0.0f, 0.0f})
            rot->AddFloat(v);
        b->NewBlock("LodBone", "pelvis")->NewKey("Weight")->AddFloat(0.25f);
        b->NewBlock("LodBone", "spine2");
    }
    test::LogLines log;
    Definition d(root, "coat");
    const ClothAnimatorInit& init = d.init;
    EXPECT_STREQ(init.ModelName.Get(), "models\\coat.vmf");
    EXPECT_STREQ(init.Material.Get(), "Tie");
    EXPECT_EQ(init.SimulatorType, ClothAnimatorInit::SIM_RUNGE_KUTTA4);
    EXPECT_FLOAT_EQ(init.GravityFactor, 2.0f);
    EXPECT_FLOAT_EQ(init.MoveWindFactor, 3.0f);
    EXPECT_FALSE(init.IdleWind);
    ASSERT_EQ(init.NumStates, 2);
    EXPECT_STREQ(init.States[1].Get(), "");
    EXPECT_EQ(init.NumCollisionShapes, 16);
    EXPECT_TRUE(log.Contains("WARNING: To many colliders for cloth animator"));
    const ClothAnimatorInit::Collider& first = init.Colliders[0];
    EXPECT_EQ(first.Geom, ClothAnimatorInit::GEOM_CAPSULE);
    EXPECT_FLOAT_EQ(first.Size.y, 4.0f);
    EXPECT_FLOAT_EQ(first.Size.z, 0.25f);
    EXPECT_FLOAT_EQ(first.Offset.z, 0.3f);
    EXPECT_FLOAT_EQ(init.Colliders[1].Size.x, 1.0f) << "the default size";
    // The axis is normalised and the angle read in degrees; it replaces "Rotation".
    EXPECT_NEAR(first.Rotation.y, std::sin(float(M_PI) / 4.0f), 1e-5f);
    EXPECT_NEAR(first.Rotation.w, std::cos(float(M_PI) / 4.0f), 1e-5f);
    EXPECT_NEAR(first.Rotation.x, 0.0f, 1e-6f);
    ASSERT_EQ(first.NumBones, 4);
    EXPECT_FLOAT_EQ(first.BoneWeight[0], 0.5f);
    EXPECT_FLOAT_EQ(first.BoneWeight[1], 1.0f);
    EXPECT_FLOAT_EQ(first.BoneWeight[2], 1.5f); // warned about and kept
    EXPECT_FLOAT_EQ(first.BoneWeight[3], 0.0f); // a whole number, warned about and kept
    EXPECT_TRUE(log.Contains("<= 1.0f (spine2 0)"));
    EXPECT_TRUE(log.Contains("WARNING: collider.BoneWeight[j] > 0.0f && collider.BoneWeight[j] <= 1.0f"));
    EXPECT_EQ(init.NumBones, 9);
    // Two LOD bones a cloth bone, at most 16 entries.
    EXPECT_EQ(init.NumLods, 16);
    EXPECT_TRUE(log.Contains("WARNING: NumLods < ClothAnimator::MAX_LOD_INFO"));
    EXPECT_STREQ(init.Lods[0].ClothBone.Get(), "tail0");
    EXPECT_STREQ(init.Lods[1].LodBone.Get(), "spine2");
    EXPECT_FLOAT_EQ(init.Lods[0].Weight, 0.25f);
    EXPECT_FLOAT_EQ(init.Lods[1].Weight, 1.0f);
    EXPECT_NEAR(init.Lods[0].Rotation.x, float(M_PI) / 2.0f, 1e-6f);

    // The reader of templates hands out definitions; none for no block.
    std::unique_ptr<ClothInit> read(ClothDescriptionReader::Read(d.block));
    EXPECT_NE(dynamic_cast<ClothAnimatorInit*>(read.get()), nullptr);
    EXPECT_EQ(ClothDescriptionReader::Read(nullptr), nullptr);
}

// Numbers where texts belong (a collider's geometry, the model, a bone) are taken as missing.
TEST(ClothDefinitions, NumbersInPlaceOfTextsAreMissingValues)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* c = root.NewBlock("Cloth", "numbers");
    c->NewKey("ModelName")->AddFloat(3.0f);
    VScriptSave::Block* col = c->NewBlock("Collider", "");
    col->NewKey("Geom")->AddFloat(1.0f);
    col->NewKey("Bone")->AddInt(7);
    Definition d(root, "numbers");
    EXPECT_STREQ(d.init.ModelName.Get(), "");
    ASSERT_EQ(d.init.NumCollisionShapes, 1);
    EXPECT_EQ(d.init.Colliders[0].NumBones, 0);
}

TEST(ClothAnimators, SubStepsAndTheWind)
{
    ClothAnimator a;
    float steps[8];
    ASSERT_EQ(a.SubSteps(0.013f, steps, 8), 2);
    EXPECT_FLOAT_EQ(steps[0], 0.01f);
    EXPECT_NEAR(steps[1], 0.003f, 1e-6f);
    EXPECT_EQ(a.SubSteps(0.05f, steps, 8), 5);
    EXPECT_EQ(a.SubSteps(0.0f, steps, 8), 0);

    // Faster than 20 * sqrt(0.1) / 3 (about 2.11) units a second: the motion's own wind, against
    // the motion, its vertical part three quarters.
    a.SetFactors(1.5f, 3.0f, true);
    const Vector3 ambient(10.0f, 0.0f, 0.0f);
    Matrix4 at = Matrix4::IDENTITY;
    a.SetNodeMatrix(at);
    a.SetPrevNodeMatrix(at);
    at.SetTranslationPart(Vector3(0.0f, 0.0f, 0.25f)); // 2.5 a second over 0.1 s
    a.SetNodeMatrix(at);
    Vector3 w = a.ComputeWind(0.1f, ambient, false);
    EXPECT_NEAR(w.z, -2.5f / 20.0f * 3.0f, 1e-5f);
    EXPECT_FLOAT_EQ(a.GetIdleWindTime(), 0.0f);
    // Standing still: the ambient wind ramps up over a second, to a tenth of its strength.
    for (int i = 0; i < 5; ++i)
        w = a.ComputeWind(0.1f, ambient, false);
    EXPECT_NEAR(w.x, 10.0f * 0.5f * 0.1f, 1e-5f);
    for (int i = 0; i < 10; ++i)
        w = a.ComputeWind(0.1f, ambient, false);
    EXPECT_NEAR(w.x, 1.0f, 1e-5f);
    // Slow motion (2 a second) is too weak: the ambient wind goes on.
    at.SetTranslationPart(Vector3(0.0f, 0.0f, 0.45f));
    a.SetNodeMatrix(at);
    w = a.ComputeWind(0.1f, ambient, false);
    EXPECT_NEAR(w.x, 1.0f, 1e-5f);
    // Inside an area of the world, or without idle wind, none.
    EXPECT_FLOAT_EQ(a.ComputeWind(0.1f, ambient, true).x, 0.0f);
    a.SetFactors(1.5f, 3.0f, false);
    EXPECT_FLOAT_EQ(a.ComputeWind(0.1f, ambient, false).x, 0.0f);
}

// The mirror pass pairs a particle resting at x <= -0.05 with a later free one resting at its
// mirror (x sums and y differences within 0.05) and swaps them back along the side axis when they
// have crossed. Without a second collider there is no plane (a particle behind z = 0 stays) and
// the side axis is x.
TEST(ClothAnimators, TheCorrectionPass)
{
    ClothAnimator a;
    r_clothes_lod.SetBool(false);
    struct Case
    {
        const char* what;
        Vector3 restI, restJ;
        float xI, xJ; // where they are along x
        uint8_t flagJ;
        bool swapped;
    };
    const float past = std::nextafter(0.1f, 1.0f);
    const Case cases[] = {
        {"resting in order", {-1.0f, 0.5f, 0.0f}, {1.0f, 0.52f, 0.0f}, -1.0f, 1.0f, 1, false},
        {"crossed", {-1.0f, 0.5f, 0.0f}, {1.0f, 0.52f, 0.0f}, 2.0f, -3.0f, 1, true},
        {"crossed, the second held", {-1.0f, 0.5f, 0.0f}, {1.0f, 0.52f, 0.0f}, 2.0f, -3.0f, 0, false},
        {"first at -0.05", {-0.05f, 0.0f, 0.0f}, {0.05f, 0.0f, 0.0f}, 2.0f, -3.0f, 1, true},
        {"first right of -0.05", {-0.0499f, 0.0f, 0.0f}, {0.0499f, 0.0f, 0.0f}, 2.0f, -3.0f, 1, false},
        {"mirror 0.05 off in x", {-0.05f, 0.0f, 0.0f}, {0.1f, 0.0f, 0.0f}, 2.0f, -3.0f, 1, true},
        {"mirror more than 0.05 off in x", {-0.05f, 0.0f, 0.0f}, {past, 0.0f, 0.0f}, 2.0f, -3.0f, 1, false},
        {"mirror 0.05 off in y", {-1.0f, 0.05f, 0.0f}, {1.0f, 0.1f, 0.0f}, 2.0f, -3.0f, 1, true},
        {"mirror more than 0.05 off in y", {-1.0f, 0.05f, 0.0f}, {1.0f, past, 0.0f}, 2.0f, -3.0f, 1, false},
    };
    for (const Case& c : cases)
    {
        Vector3 p[3] = {{c.xI, 0.0f, 1.0f}, {c.xJ, 0.0f, 2.0f}, {0.0f, 0.0f, -3.0f}};
        const Vector3 rest[3] = {c.restI, c.restJ, {0.0f, 5.0f, 0.0f}}; // nobody's mirror
        const uint8_t flags[3] = {1, c.flagJ, 1};
        a.Postprocess(p, rest, flags, 3);
        EXPECT_FLOAT_EQ(p[0].x, c.swapped ? c.xJ : c.xI) << c.what;
        EXPECT_FLOAT_EQ(p[1].x, c.swapped ? c.xI : c.xJ) << c.what;
        EXPECT_FLOAT_EQ(p[0].z, 1.0f) << c.what << ": only along the side axis";
        EXPECT_FLOAT_EQ(p[2].z, -3.0f) << c.what << ": no plane";
    }
    // The second of a pair is never the first: a particle resting on the positive side pairs
    // with nobody after it.
    {
        Vector3 p[2] = {{-3.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}};
        const Vector3 rest[2] = {{1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}};
        const uint8_t flags[2] = {1, 1};
        a.Postprocess(p, rest, flags, 2);
        EXPECT_FLOAT_EQ(p[0].x, -3.0f);
    }
    // With "r_clothes_lod" nothing is corrected.
    r_clothes_lod.SetBool(true);
    Vector3 q[3] = {{2.0f, 0.0f, 0.0f}, {-2.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -3.0f}};
    const Vector3 rest[3] = {{-1.0f, 0.5f, 0.0f}, {1.0f, 0.52f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    const uint8_t flags[3] = {1, 1, 1};
    a.Postprocess(q, rest, flags, 3);
    EXPECT_FLOAT_EQ(q[0].x, 2.0f);
}

TEST(ClothAnimators, TheLodPoseBlendsItsBonesAndKeepsARotation)
{
    auto turn = [](float angle, const Vector3& at)
    {
        Quaternion q;
        q.SetAxisAngle(angle, Vector3(0.0f, 1.0f, 0.0f));
        Matrix4 m;
        q.ToMatrix(m);
        m.SetTranslationPart(at);
        return m;
    };
    const Matrix4 id = Matrix4::IDENTITY;
    // One LOD bone at full weight: the cloth bone takes its matrix.
    {
        const Matrix4 rest[1] = {id}, offsets[1] = {id}, current[1] = {turn(0.5f, Vector3(1.0f, 2.0f, 3.0f))};
        const float w[1] = {1.0f};
        const Matrix4 m = ClothAnimator::LodPose(rest, offsets, current, w, 1, id);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(m.m[r][c], current[0].m[r][c], 1e-5f) << r << c;
    }
    // Two halves turned either way: their sum is shrunk, the pose is a pure rotation again (no
    // turn), the position their weighted mean; the cloth bone's inverse rest comes first.
    {
        const Matrix4 rest[2] = {id, id}, offsets[2] = {id, id};
        const Matrix4 current[2] = {turn(0.6f, Vector3(0.0f, 0.0f, 0.0f)),
                                    turn(-0.6f, Vector3(4.0f, 0.0f, 0.0f))};
        const float w[2] = {0.25f, 0.75f};
        Matrix4 invRest = id;
        invRest.SetTranslationPart(Vector3(0.0f, -1.0f, 0.0f));
        const Matrix4 m = ClothAnimator::LodPose(rest, offsets, current, w, 2, invRest);
        EXPECT_NEAR(m.GetRow(0).GetLength(), 1.0f, 1e-5f);
        EXPECT_NEAR(m.GetRow(2).GetLength(), 1.0f, 1e-5f);
        EXPECT_NEAR(m.GetTranslation().x, 3.0f, 1e-4f);
        EXPECT_NEAR(m.GetTranslation().y, -1.0f, 1e-4f);
        // The shrunk sum turned a little towards the heavier half, as a unit rotation.
        EXPECT_NEAR(m.GetRow(0).Dot(current[1].GetRow(0)), std::cos(0.6f - std::atan(std::tan(0.6f) * 0.5f)),
                    2e-2f);
    }
}

TEST(ClothAnimators, AChainLinkIsHeldWithinItsLength)
{
    struct Case
    {
        float from; // a's distance from b along x
        float max;
        bool moved;
        float to;
    } cases[] = {
        {2.0f, 2.5f, false, 2.0f}, // short of the limit: left alone
        {2.5f, 2.5f, true, 2.5f},  // at it: put exactly there
        {5.0f, 2.5f, true, 2.5f},  // beyond: pulled in along the line
    };
    for (const Case& c : cases)
    {
        const Vector3 b(1.0f, 1.0f, 0.0f);
        Vector3 a = b + Vector3(c.from, 0.0f, 0.0f);
        EXPECT_EQ(ClothAnimator::LimitLink(a, b, c.max), c.moved) << c.from;
        EXPECT_NEAR(a.x, b.x + c.to, 1e-5f) << c.from;
        EXPECT_FLOAT_EQ(a.y, b.y);
    }
}

TEST(ClothAnimators, ACloththatWasNotSetUpSavesAnEmptyRecord)
{
    ClothAnimator a;
    ai::test::MemorySave save;
    ASSERT_TRUE(a.SaveState(&save));
    EXPECT_EQ(save.bytes, (std::vector<uint8_t>{0, 0, 0, 0}));
    // A record of another cloth is passed over whole; a cut one fails.
    std::vector<uint8_t> record = {3, 0, 0, 0, 9, 9, 9, 0xAA};
    ai::test::MemoryLoad load(record);
    EXPECT_TRUE(a.LoadState(&load));
    uint8_t after = 0;
    EXPECT_TRUE(load.ReadChar(after));
    EXPECT_EQ(after, 0xAA);
    ai::test::MemoryLoad cut(std::vector<uint8_t>{8, 0, 0, 0, 1});
    EXPECT_FALSE(a.LoadState(&cut));
    // Without a skeleton or physics nothing is set up.
    ClothAnimatorInit init;
    test::LogLines log;
    EXPECT_FALSE(a.Init(nullptr, nullptr, nullptr, init, 0));
    EXPECT_EQ(a.GetController(), nullptr);
}

// The overlay lists every animator while it lives, whichever goes first; its switch is off until
// set, and an animator shows nothing on it even while it is on.
TEST(ClothAnimators, EveryLivingAnimatorIsOnTheOverlayAndShowsNothing)
{
    TDebugOutput<ClothAnimator>* overlay = GetClothAnimatorDebugOutput();
    ASSERT_NE(overlay, nullptr);
    ConVar* on = ConVar::Find("ph_draw_cloth_animator");
    ASSERT_NE(on, nullptr);
    EXPECT_FALSE(on->GetBool());
    auto listed = [overlay](const ClothAnimator* a)
    {
        const std::vector<ClothAnimator*>& objects = overlay->GetObjects();
        return std::count(objects.begin(), objects.end(), a);
    };
    const ClothAnimator* gone = nullptr;
    {
        ClothAnimator first;
        auto second = std::make_unique<ClothAnimator>();
        const ClothAnimator* secondWas = second.get();
        EXPECT_EQ(listed(&first), 1);
        EXPECT_EQ(listed(secondWas), 1);
        second.reset();
        EXPECT_EQ(listed(secondWas), 0);
        EXPECT_EQ(listed(&first), 1);

        on->SetBool(true);
        DebugOutputDevice device;
        first.PrintDebug(nullptr, &device);
        on->SetBool(false);
        EXPECT_EQ(device.GetMessages().Size(), 0u);
        EXPECT_EQ(device.GetModificators().Size(), 0u);
        gone = &first;
    }
    EXPECT_EQ(listed(gone), 0);
}

using ClothOnAFigure = test::ClothFigureTest;

TEST_F(ClothOnAFigure, ItsCollidersAnchorsAndMaterialGoToTheCloth)
{
    std::unique_ptr<VmfNode> node = NewFigure();
    ClothAnimatorInit init = Definition();
    // Fixed at the origin; on the box at the grid's corner (2, 0); at b4's rest place, where no
    // particle lies; on a collider the definition does not have.
    const ClothAnimatorInit::Anchor anchors[] = {
        {Vector3(0.0f, 0.0f, 0.0f), -1},
        {Vector3(2.0f, 0.0f, 0.0f), 0},
        {Vector3(0.0f, 0.41f, 0.0f), -1},
        {Vector3(1.0f, -1.0f, 0.0f), 7},
        {Vector3(2.0f, -2.0f, 0.0f), 2}, // one past the last collider
    };
    for (const auto& anchor : anchors)
        init.Anchors[init.NumAnchors++] = anchor;
    ClothAnimator a;
    test::LogLines log;
    ASSERT_TRUE(a.Init(SkeletonOf(*node), node.get(), TPhysicsManager::m_Sg, init, 0));
    NodeClothController* cloth = a.GetController();
    ASSERT_NE(cloth, nullptr);

    // The material by name, its coefficients in the cloth's order.
    EXPECT_EQ(cloth->GetClothMaterial().WorldData, TPhysicsManager::m_Sg->FindMaterial("Canvas"));
    EXPECT_FLOAT_EQ(cloth->GetClothMaterial().Coeff[0], 0.7f); // "StretchFactor"
    EXPECT_EQ(a.m_MaterialId, static_cast<const void*>(TPhysicsManager::m_Sg->FindMaterial("Canvas")));

    // The colliders: shapes of their sizes, handed over in order with their priorities.
    ASSERT_EQ(a.GetNumColliders(), 2);
    ASSERT_EQ(cloth->GetNumColliders(), 2u);
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_EQ(cloth->GetCollider(i).Object, &a.GetCollider(int32_t(i)).Object);
    ASSERT_EQ(a.GetCollider(0).Shape->ClassID, COLOBJ_CLASSID_BOX);
    const Vector3 size = static_cast<const CollisionGeomBox*>(a.GetCollider(0).Shape)->Size;
    EXPECT_FLOAT_EQ(size.x, 1.0f);
    EXPECT_FLOAT_EQ(size.y, 2.0f);
    EXPECT_FLOAT_EQ(size.z, 3.0f);
    ASSERT_EQ(a.GetCollider(1).Shape->ClassID, COLOBJ_CLASSID_CYLINDER);
    const auto* capsule = static_cast<const CollisionGeomCylinder*>(a.GetCollider(1).Shape);
    EXPECT_FLOAT_EQ(capsule->Radius, 0.5f);
    EXPECT_FLOAT_EQ(capsule->Length, 4.0f);
    EXPECT_EQ(cloth->GetCollider(1).UserValue, 3u);
    // The box follows b0 at its offset.
    EXPECT_NEAR(a.GetCollider(0).Transform.GetTranslation().y, 0.5f, 1e-5f);

    // The anchors: the particle at the origin fixed, the corner's on the box; the others free.
    const NodeClothController::VertexData* v = cloth->GetVertexesData();
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(cloth->GetNumVertexes(), 9u);
    EXPECT_EQ(v[0].pConfig->AttachKind, 0u);
    EXPECT_EQ(v[2].pConfig->AttachKind, NodeClothController::ATTACH_COLLIDER);
    EXPECT_EQ(v[2].pConfig->AttachData, cloth->GetCollider(0).Id);
    for (uint32_t i : {1u, 3u, 4u, 5u, 6u, 7u, 8u})
        EXPECT_EQ(v[i].pConfig->AttachKind, NodeClothController::ATTACH_FREE) << i;
    EXPECT_TRUE(
        log.Contains("WARNING: Cloth animator: anchor 3 of <clothfigure.cloth> names collider 7 of 2"));
    EXPECT_TRUE(
        log.Contains("WARNING: Cloth animator: anchor 4 of <clothfigure.cloth> names collider 2 of 2"));
    // The cloth bones resting nearest to an anchor are marked: b2 (twice) and b4.
    ASSERT_EQ(a.GetNumBoneInfo(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(a.GetBoneInfo(i).Flags & 1u, i == 1 ? 0u : 1u) << i;

    // The cloth collides in the world: the figure moved, the colliders follow it there, and the
    // step hands their new place to the cloth.
    node->m_LocalMatrix.SetTranslationPart(Vector3(10.0f, 0.0f, 0.0f));
    a.SyncFromActor();
    const auto& box = a.GetCollider(0);
    EXPECT_NEAR(box.World.GetTranslation().x, box.Transform.GetTranslation().x + 10.0f, 1e-5f);
    EXPECT_NEAR(box.World.GetTranslation().y, 0.5f, 1e-5f);
    r_clothes_lod.SetBool(false);
    a.Simulate(0.02f);
    r_clothes_lod.SetBool(true);
    EXPECT_NEAR(cloth->GetCollider(0).CurTransform.GetTranslation().x, 10.0f, 1e-5f);

    // Let go: no collider is left behind.
    a.ReleasePhysics();
    EXPECT_EQ(a.GetNumColliders(), 0);
    EXPECT_EQ(a.GetController(), nullptr);
}

// The controller gets the definition's radius, its integration method (Euler 0, Runge-Kutta 2, any
// other 1), eight iterations, a step limit of 100 and its switches;
// a cloth bone keeps two LOD bones at most; the pose goes back to the recorded state only with a
// controller.
TEST_F(ClothOnAFigure, TheControllerTakesTheDefinitionsSettings)
{
    struct Case
    {
        int32_t simulator, method;
    };
    for (const Case& c : {Case{ClothAnimatorInit::SIM_EULER, 0}, Case{ClothAnimatorInit::SIM_RUNGE_KUTTA4, 2},
                          Case{ClothAnimatorInit::SIM_OTHER, 1}})
    {
        std::unique_ptr<VmfNode> node = NewFigure();
        ClothAnimatorInit init = Definition();
        init.SimulatorType = c.simulator;
        init.VertexRadius = 0.15f;
        for (const char* lod : {"b0", "b1", "b0"})
        {
            ClothAnimatorInit::LodInfo& l = init.Lods[init.NumLods++];
            l.LodBone = lod;
            l.ClothBone = "b2";
        }
        ClothAnimator a;
        ASSERT_TRUE(a.Init(SkeletonOf(*node), node.get(), TPhysicsManager::m_Sg, init, 0));
        const NodeClothController* cloth = a.GetController();
        ASSERT_NE(cloth, nullptr);
        EXPECT_EQ(cloth->GetIntegrationMethod(), c.method) << c.simulator;
        EXPECT_FLOAT_EQ(cloth->GetCollisionMargin(), 0.15f);
        EXPECT_EQ(cloth->GetIterations(), 8);
        EXPECT_FLOAT_EQ(cloth->GetStepLimit(), 100.0f);
        const uint32_t on = NodeClothController::FLAG_WIND | NodeClothController::FLAG_STEP_10 |
                            NodeClothController::FLAG_GRAVITY | NodeClothController::FLAG_COMMIT_COLLIDERS;
        const uint32_t off = NodeClothController::FLAG_STEP_20 | NodeClothController::FLAG_MAY_SLEEP |
                             NodeClothController::FLAG_WORLD_TRIANGLES;
        EXPECT_EQ(cloth->GetFlags() & (on | off), on);
        EXPECT_EQ(cloth->GetPostprocessor(), static_cast<IClothPostprocessor*>(&a));
        ASSERT_EQ(a.GetNumBoneInfo(), 3);
        EXPECT_EQ(a.GetBoneInfo(0).NumLodBones, 2) << "the third LOD entry of b2 is left out";
        EXPECT_EQ(a.GetBoneInfo(1).NumLodBones, 0);
        EXPECT_TRUE(a.ResetPose(0.03f));
    }
    ClothAnimator none;
    EXPECT_FALSE(none.ResetPose(0.03f));
}

// The chain limit links the cloth bones in the order of the particles they follow, not in the
// order the definition names them: a chain hanging down, each bone on its own row of a strip of
// cloth, named b4, b2, b3. Its middle bone pulled a unit away is brought back to 1.25 times its
// rest distance from the bone below it.
TEST_F(ClothOnAFigure, TheChainLimitFollowsTheClothsRowsWhateverOrderTheBonesAreNamedIn)
{
    writers::SkeletonDesc chain = test::Chain(5);
    for (writers::BoneDesc& b : chain.bones)
        b.position[1] = -b.position[1];
    AddFile("chaindown.skl", writers::SkeletonFile(chain));
    test::ModelDesc desc;
    desc.meshes = {test::SkinnedStrip("strip", "chaindown.skl", 5)};
    AddFile("chaindown.vmf", writers::ModelFile(desc));
    const worldfile::ClothMeshDesc mesh = worldfile::ClothGrid(2, 5, 1.0f, 0.4f, 1.0f);
    worldfile::ClothBytes file = worldfile::ClothChunk(mesh);
    const worldfile::ClothBytes springs = worldfile::ClothSpringsChunk(worldfile::ClothSpringsFor(mesh, 1.0f));
    file.insert(file.end(), springs.begin(), springs.end());
    AddFile("chaindown.cloth", writers::Bytes(file.begin(), file.end()));

    auto node = std::make_unique<VmfNode>();
    ASSERT_TRUE(node->LoadModel("chaindown.vmf", 0));
    ClothAnimatorInit init;
    init.ModelName = "chaindown.cloth";
    for (const char* b : {"b4", "b2", "b3"})
        init.Bones[init.NumBones++] = b;
    ClothAnimator a;
    ASSERT_TRUE(a.Init(SkeletonOf(*node), node.get(), TPhysicsManager::m_Sg, init, 0));
    ASSERT_EQ(a.GetNumEntries(), 3);
    // b4, b2 and b3 follow the first particle of rows 4, 2 and 3.
    EXPECT_EQ(a.GetEntry(0).VertexIndex, 8u);
    EXPECT_EQ(a.GetEntry(1).VertexIndex, 4u);
    EXPECT_EQ(a.GetEntry(2).VertexIndex, 6u);
    const Skeleton* skeleton = SkeletonOf(*node)->m_Skeleton;
    const auto place = [&](int32_t entry)
    {
        Matrix4 m;
        skeleton->GetBone(a.GetEntry(entry).BoneIndex)->m_RestMatrix.Multiply(a.GetEntry(entry).Result, m);
        return m.GetTranslation();
    };
    for (int32_t i = 0; i < 3; ++i)
        a.SetEntryResult(i, Matrix4::IDENTITY);
    Matrix4 pulled = Matrix4::IDENTITY;
    pulled.SetTranslationPart(Vector3(0.0f, 0.0f, 1.0f));
    a.SetEntryResult(2, pulled); // b3
    a.LimitChains();
    EXPECT_NEAR((place(2) - place(0)).GetLength(), 0.125f, 1e-4f) << "b3 within 1.25 x 0.1 of b4";
    EXPECT_NEAR((place(1) - place(2)).GetLength(), 0.125f, 1e-4f) << "b2 then within reach of b3";
    EXPECT_NEAR(place(0).y, -0.4f, 1e-5f) << "the chain's last bone stays";
    EXPECT_NEAR(place(0).z, 0.0f, 1e-5f);
}

// A figure turned a quarter about y and standing away from the origin: the cloth works in the
// figure's space, so its anchors hold the particles they hold at the origin, and a shift of the
// figure's node moves every particle by the shift turned into that space once.
TEST_F(ClothOnAFigure, ATurnedFigureAwayFromTheOriginKeepsItsClothInItsOwnSpace)
{
    std::unique_ptr<VmfNode> node = NewFigure();
    node->m_LocalMatrix.SetRotationY(1.5707964f);
    node->m_LocalMatrix.SetTranslationPart(Vector3(10.0f, 0.0f, 5.0f));
    ClothAnimatorInit init = Definition();
    init.Anchors[init.NumAnchors++] = {Vector3(0.0f, 0.0f, 0.0f), -1};
    init.Anchors[init.NumAnchors++] = {Vector3(2.0f, 0.0f, 0.0f), 0};
    ClothAnimator a;
    ASSERT_TRUE(a.Init(SkeletonOf(*node), node.get(), TPhysicsManager::m_Sg, init, 0));
    NodeClothController* cloth = a.GetController();
    ASSERT_NE(cloth, nullptr);
    const NodeClothController::VertexData* v = cloth->GetVertexesData();
    ASSERT_EQ(cloth->GetNumVertexes(), 9u);
    EXPECT_EQ(v[0].pConfig->AttachKind, 0u);
    EXPECT_EQ(v[2].pConfig->AttachKind, NodeClothController::ATTACH_COLLIDER);

    std::vector<Vector3> before;
    for (uint32_t i = 0; i < 9; ++i)
        before.emplace_back(v[i].Position[0], v[i].Position[1], v[i].Position[2]);
    const Vector3 d(1.0f, 0.0f, 0.0f); // the old place minus the new one
    Matrix4 inverse;
    node->m_LocalMatrix.GetInverse(inverse);
    const Vector3 expected = inverse.TransformVector(d);
    ASSERT_GT(std::fabs(expected.z), 0.99f); // the quarter turn takes x onto z
    node->m_LocalMatrix.SetTranslationPart(Vector3(9.0f, 0.0f, 5.0f));
    // The cloth bones' matrices go to the figure's skeleton and to a bone output at once.
    ClothAnimator::BoneOutput output[3] = {};
    {
        // A buffer with room for fewer records than cloth bones is not used.
        test::LogLines log;
        a.SetBoneOutput(output, 2);
        EXPECT_EQ(a.m_BoneOutput, nullptr);
        EXPECT_TRUE(log.Contains("a bone output of 2 for 3 bones is not used"));
    }
    a.SetBoneOutput(output, 3);
    EXPECT_EQ(a.m_BoneOutput, output);
    SkeletonContext* skeleton = SkeletonOf(*node);
    for (int32_t i = 0; i < 3; ++i)
        std::memset(&skeleton->m_BonesTM[2 + i], 0, sizeof(Matrix4));
    a.MoveBy(d);
    for (uint32_t i = 0; i < 9; ++i)
    {
        EXPECT_NEAR(v[i].Position[0] - before[i].x, expected.x, 1e-4f) << i;
        EXPECT_NEAR(v[i].Position[1] - before[i].y, expected.y, 1e-4f) << i;
        EXPECT_NEAR(v[i].Position[2] - before[i].z, expected.z, 1e-4f) << i;
    }
    for (int32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(output[i].BoneIndex, 2 + i);
        EXPECT_EQ(std::memcmp(&output[i].Matrix, &a.GetEntry(i).Result, sizeof(Matrix4)), 0) << i;
        EXPECT_EQ(std::memcmp(&skeleton->m_BonesTM[2 + i], &a.GetEntry(i).Result, sizeof(Matrix4)), 0) << i;
    }
    // The frame's synchronisation writes the output alone.
    std::memset(&skeleton->m_BonesTM[2], 0, sizeof(Matrix4));
    a.SyncFromActor();
    EXPECT_EQ(skeleton->m_BonesTM[2].m[0][0], 0.0f);
    a.SetBoneOutput(nullptr, 0);
    a.SyncFromActor();
    EXPECT_EQ(std::memcmp(&skeleton->m_BonesTM[2], &a.GetEntry(0).Result, sizeof(Matrix4)), 0);
}

// The correction runs on the cloth's own particles after each step: with the capsule (the second
// collider) tipped so that its y axis lies along z, every free particle ends in front of the plane
// through it; the held one stays where it is held.
TEST_F(ClothOnAFigure, TheCorrectionPassMovesTheClothsFreeParticlesInFrontOfThePlane)
{
    std::unique_ptr<VmfNode> node = NewFigure();
    ClothAnimatorInit init = Definition();
    init.Colliders[1].Rotation.SetAxisAngle(1.5707964f, Vector3(1.0f, 0.0f, 0.0f));
    init.Anchors[init.NumAnchors++] = {Vector3(0.0f, 0.0f, 0.0f), -1};
    // The plane's normal as the tipped capsule gives it; then the capsule is put half a unit
    // along it, so that the cloth (at z = 0) lies behind the plane.
    Vector3 n;
    {
        ClothAnimator probe;
        ASSERT_TRUE(probe.Init(SkeletonOf(*node), node.get(), TPhysicsManager::m_Sg, init, 0));
        probe.SyncFromActor();
        n = -probe.GetCollider(1).Transform.GetRow(1);
        n.y = 0.0f;
    }
    ASSERT_GT(n.GetLength(), 0.99f);
    ASSERT_GT(std::fabs(n.z), 0.99f);
    init.Colliders[1].Offset = n * 0.5f;
    ClothAnimator a;
    ASSERT_TRUE(a.Init(SkeletonOf(*node), node.get(), TPhysicsManager::m_Sg, init, 0));
    NodeClothController* cloth = a.GetController();
    ASSERT_NE(cloth, nullptr);
    ASSERT_EQ(a.GetRestPositions().size(), 9u);
    EXPECT_FLOAT_EQ(a.GetRestPositions()[2].x, 2.0f);
    a.SyncFromActor();
    const Vector3 origin = a.GetCollider(1).Transform.GetTranslation();
    const NodeClothController::VertexData* v = cloth->GetVertexesData();
    ASSERT_LT((Vector3(v[4].Position[0], v[4].Position[1], v[4].Position[2]) - origin).Dot(n), -0.49f);
    r_clothes_lod.SetBool(false);
    a.Simulate(0.02f);
    r_clothes_lod.SetBool(true);
    int32_t moved = 0;
    for (uint32_t i = 1; i < 9; ++i)
    {
        const Vector3 p(v[i].Position[0], v[i].Position[1], v[i].Position[2]);
        EXPECT_GE((p - origin).Dot(n), -1e-4f) << i;
        moved += std::fabs(p.z) > 0.4f ? 1 : 0;
    }
    EXPECT_EQ(moved, 8) << "every free particle was moved off the cloth's plane";
    EXPECT_FLOAT_EQ(v[0].Position[2], 0.0f);
}

// A world whose rooms hold every node, or none.
class RoomWorld : public SimpleWorld
{
public:
    WorldHandle GetNodeArea(INode*) override { return area; }
    WorldHandle area = AREA_NONE;
};

// Standing still, the figure's cloth takes the physics manager's wind of wave 0 (ramped in over a
// second), unless its world puts the figure in a room.
TEST_F(ClothOnAFigure, TheAmbientWindBlowsOnlyOutsideTheWorldsRooms)
{
    TPhysicsManager& manager = *TPhysicsManager::m_Sg;
    for (int32_t step = 0; step < 200 && manager.GetWindWave(0).GetSquaredLength() < 0.2f; ++step)
        manager.UpdateWind(0.1f);
    const Vector3 wave = manager.GetWindWave(0);
    ASSERT_GE(wave.GetSquaredLength(), 0.2f);
    struct Case
    {
        WorldHandle area;
        bool blows;
    };
    for (const Case& c : {Case{AREA_NONE, true}, Case{AREA_OUTSIDE, true}, Case{7, false}})
    {
        SCOPED_TRACE(c.area);
        std::unique_ptr<VmfNode> node = NewFigure();
        RoomWorld world;
        world.area = c.area;
        node->m_World = &world;
        ClothAnimator a;
        ASSERT_TRUE(a.Init(SkeletonOf(*node), node.get(), &manager, Definition(), 0));
        a.SyncFromActor();
        r_clothes_lod.SetBool(false);
        a.Simulate(0.02f);
        r_clothes_lod.SetBool(true);
        const Vector3 expected = c.blows ? wave * (0.02f * 0.1f) : Vector3(0.0f, 0.0f, 0.0f);
        const Vector3 got = a.GetController()->GetWindForce();
        EXPECT_NEAR(got.x, expected.x, 1e-6f);
        EXPECT_NEAR(got.y, expected.y, 1e-6f);
        EXPECT_NEAR(got.z, expected.z, 1e-6f);
        a.ReleasePhysics();
        node->m_World = nullptr;
    }
}

// The definition's state file places the particles at set-up, and the cloth returns there; a
// state that does not load is said and leaves the model's places.
TEST_F(ClothOnAFigure, TheChosenStateFilePlacesTheCloth)
{
    std::unique_ptr<VmfNode> node = NewFigure();
    ClothAnimatorInit init = Definition();
    std::vector<uint8_t> record;
    {
        ClothAnimator source;
        ASSERT_TRUE(source.Init(SkeletonOf(*node), node.get(), TPhysicsManager::m_Sg, init, 0));
        source.GetController()->Translate(Vector3(0.0f, 0.0f, 0.75f));
        record.resize(size_t(source.GetController()->GetStateSize()));
        ASSERT_TRUE(source.GetController()->SaveState(record.data()));
    }
    AddFile("coat_open.state", record);
    init.States[init.NumStates++] = "coat_missing.state";
    init.States[init.NumStates++] = "coat_open.state";
    struct Case
    {
        int32_t state;
        float z;
        bool warned;
    };
    for (const Case& c : {Case{1, 0.75f, false}, Case{0, 0.0f, true}})
    {
        SCOPED_TRACE(c.state);
        ClothAnimator a;
        test::LogLines log;
        ASSERT_TRUE(a.Init(SkeletonOf(*node), node.get(), TPhysicsManager::m_Sg, init, c.state));
        const NodeClothController* cloth = a.GetController();
        EXPECT_NEAR(cloth->GetVertexesData()[4].Position[2], c.z, 1e-5f);
        ASSERT_NE(cloth->GetInitialState(0), nullptr);
        EXPECT_NEAR(cloth->GetInitialState(0)[4 * 4 + 2], c.z, 1e-5f);
        EXPECT_EQ(
            log.Contains("WARNING: Cloth animator: the state <coat_missing.state> of <clothfigure.cloth> "
                         "does not load"),
            c.warned);
    }
}

TEST_F(ClothOnAFigure, AnUnknownShapeOrMaterial)
{
    std::unique_ptr<VmfNode> node = NewFigure();
    ClothAnimatorInit init = Definition();
    init.Material = "Silk";
    ClothAnimator a;
    ASSERT_TRUE(a.Init(SkeletonOf(*node), node.get(), TPhysicsManager::m_Sg, init, 0));
    EXPECT_EQ(a.m_MaterialId, nullptr); // no such material: the cloth keeps its own
    init.Colliders[1].Geom = ClothAnimatorInit::GEOM_UNKNOWN;
    test::LogLines log;
    EXPECT_FALSE(a.Init(SkeletonOf(*node), node.get(), TPhysicsManager::m_Sg, init, 0));
    EXPECT_TRUE(log.Contains("WARNING: Cloth animator: a collider of an unknown shape"));
    EXPECT_EQ(a.GetController(), nullptr);
    EXPECT_EQ(a.GetNumColliders(), 0);
}

// Waits for the pass the last wake-up started.
void Pass(ClothAnimationSystem& s, float dt)
{
    s.Update(dt);
    s.WaitPass();
}

TEST(ClothWorker, RegistrationStartsAndStopsTheThread)
{
    r_clothes.SetBool(true);
    ClothAnimationSystem system;
    ClothAnimator a, b;
    test::LogLines log;
    system.Register(&a);
    EXPECT_TRUE(system.IsRunning());
    system.Register(&a); // twice counts once
    system.Register(&b);
    EXPECT_EQ(system.GetNumRegistered(), 2);
    Pass(system, 0.2f);
    EXPECT_EQ(a.GetNumSimulated(), 1u);
    EXPECT_EQ(b.GetNumSimulated(), 1u);
    EXPECT_FLOAT_EQ(a.GetLastSimulated(), 0.05f); // a long frame steps 0.05 s only
    Pass(system, 0.013f);
    EXPECT_FLOAT_EQ(a.GetLastSimulated(), 0.013f);

    // "r_clothes" off: the worker is not woken.
    r_clothes.SetBool(false);
    Pass(system, 0.02f);
    EXPECT_EQ(a.GetNumSimulated(), 2u);
    r_clothes.SetBool(true);

    system.Unregister(&a);
    EXPECT_TRUE(system.IsRunning());
    system.Unregister(&a); // not registered any more: nothing
    system.Unregister(&b);
    EXPECT_FALSE(system.IsRunning());
    EXPECT_TRUE(log.Contains("Register cloth"));
    EXPECT_TRUE(log.Contains("Unregister cloth"));
}

TEST(ClothWorker, EveryRegisteredAnimatorIsStepped)
{
    r_clothes.SetBool(true);
    ClothAnimationSystem system;
    std::vector<std::unique_ptr<ClothAnimator>> animators;
    for (int i = 0; i < 40; ++i)
    {
        animators.push_back(std::make_unique<ClothAnimator>());
        system.Register(animators.back().get());
    }
    Pass(system, 0.016f);
    for (const auto& a : animators)
        EXPECT_EQ(a->GetNumSimulated(), 1u);
    for (const auto& a : animators)
        system.Unregister(a.get());
}

TEST(ClothWorker, AnimatorsComeAndGoWhileItSteps)
{
    r_clothes.SetBool(true);
    ClothAnimationSystem system;
    ClothAnimator keep;
    system.Register(&keep);
    for (int round = 0; round < 50; ++round)
    {
        auto passing = std::make_unique<ClothAnimator>();
        system.Register(passing.get());
        system.Update(0.016f); // not waited for: the worker may be stepping it now
        system.Unregister(passing.get());
        const uint32_t steps = passing->GetNumSimulated();
        passing.reset(); // gone: no step of this pass may reach it
        EXPECT_LE(steps, 1u);
        system.WaitPass();
    }
    EXPECT_GE(keep.GetNumSimulated(), 1u);
    system.Unregister(&keep);
}

} // namespace
} // namespace Vesk::kavrel

namespace Vesk::kavrel
{
namespace
{

// A world whose physics is the process's manager.
class PhysicsWorld : public SimpleWorld
{
public:
    IPhysicsManager* GetPhysicsManager() override { return TPhysicsManager::m_Sg; }
};

// The demo's player template in its coat: the figure's model on the coat's skeleton (the figure's
// bones and four cloth bones), the tails' cloth and the skin's cloth definition.
class DemoCoat : public test::ClothFigureTest
{
protected:
    void SetUp() override
    {
        ClothFigureTest::SetUp();
        BaseTemplateManager::RemoveAll();
        BaseActorTemplate::FreeProcessTables();
        auto add = [this](const auto& path, const auto& bytes) { AddFile(path, bytes); };
        ASSERT_TRUE(test::LoadDemoCombatTemplates(add));
        add(writers::kDemoCoatFigurePath, writers::SkeletonFile(writers::DemoCoatFigure()));
        add(writers::kDemoCoatModelPath, writers::DemoCoatFigureModel());
        add(writers::kDemoCoatClothPath, worldfile::DemoCoatCloth());
        m_Template = BaseActorTemplate::Find("Player");
        ASSERT_NE(m_Template, nullptr);
        m_Level.Initialize();
    }
    void TearDown() override
    {
        BaseTemplateManager::RemoveAll();
        ClothFigureTest::TearDown();
    }

    Level m_Level;
    PhysicsWorld m_World;
    BaseActorTemplate* m_Template = nullptr;
};

TEST_F(DemoCoat, ThePlayersCoatTailsHangBehindHisLegsAndSwingAsHeWalks)
{
    BaseCombatActor player;
    ASSERT_TRUE(player.Initialize(nullptr, nullptr, m_Template));
    player.SetName("player");
    player.m_Level = &m_Level;
    player.GetModelNode().m_World = &m_World;
    const int32_t coat = m_Template->FindSkin("Coat");
    ASSERT_GE(coat, 0);
    test::LogLines log;
    ASSERT_TRUE(player.SetSkin(coat, 0, nullptr, nullptr, false));
    EXPECT_FALSE(log.Contains("WARNING: Cloth"));
    EXPECT_FALSE(log.Contains("is not set up"));

    // The coat's cloth: two thigh capsules, four cloth bones each on the pelvis and a thigh, the
    // top row held; registered with the level's worker.
    ClothAnimator* a = player.m_ClothAnimator;
    ASSERT_NE(a, nullptr);
    NodeClothController* cloth = a->GetController();
    ASSERT_NE(cloth, nullptr);
    EXPECT_EQ(LevelClothSystem(&m_Level)->GetNumRegistered(), 1);
    EXPECT_EQ(a->GetNumColliders(), 2);
    ASSERT_EQ(a->GetNumBoneInfo(), 4);
    const Skeleton* skeleton = player.GetModelNode().GetModel().GetSkelContext(0).m_Skeleton;
    ASSERT_NE(skeleton, nullptr);
    for (int32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(a->GetBoneInfo(i).NumLodBones, 2) << i;
        EXPECT_EQ(a->GetBoneInfo(i).Index, skeleton->FindBone(writers::DemoCoatBones()[size_t(i)].c_str()))
            << i;
    }
    ASSERT_EQ(cloth->GetNumVertexes(), writers::kCoatColumns * writers::kCoatRows);
    const NodeClothController::VertexData* v = cloth->GetVertexesData();
    for (uint32_t i = 0; i < cloth->GetNumVertexes(); ++i)
        EXPECT_EQ(v[i].pConfig->AttachKind == NodeClothController::ATTACH_FREE, i >= writers::kCoatColumns)
            << i;

    // The LOD pose (the default): with the figure at rest the cloth bones rest too; with the
    // pelvis and the thighs lifted they are lifted as much.
    SkeletonContext& bones = player.GetModelNode().GetModel().GetSkelContext(0);
    for (const float lift : {0.0f, 0.1f})
    {
        SCOPED_TRACE(lift);
        for (int32_t b = 0; b < bones.GetNumMatrices(); ++b)
        {
            bones.m_BonesTM[b] = Matrix4::IDENTITY;
            bones.m_BonesTM[b].SetTranslationPart(Vector3(0.0f, lift, 0.0f));
        }
        player.SyncCloth();
        a->Simulate(0.02f);
        for (int32_t i = 0; i < 4; ++i)
        {
            const Vector3 t = a->GetEntry(i).Result.GetTranslation();
            EXPECT_NEAR(t.x, 0.0f, 1e-4f) << i;
            EXPECT_NEAR(t.y, lift, 1e-4f) << i;
            EXPECT_NEAR(t.z, 0.0f, 1e-4f) << i;
        }
    }

    // Simulated: he walks ahead (+z, where his toes point) for two seconds and stands for three.
    // Walking, the wind of his motion blows the tails back; standing, they fall back behind his
    // legs; they never reach into the legs nor fall further than their length allows.
    r_clothes_lod.SetBool(false);
    VmfNode& node = player.GetModelNode();
    const uint32_t bottom = writers::kCoatColumns * (writers::kCoatRows - 1) + 1; // the middle one
    auto frames = [&](int32_t count, float speed, float& z)
    {
        for (int32_t frame = 0; frame < count; ++frame)
        {
            node.m_LocalMatrix.SetTranslationPart(node.m_LocalMatrix.GetTranslation() +
                                                  Vector3(0.0f, 0.0f, speed / 30.0f));
            player.SyncCloth();
            LevelClothSystem(&m_Level)->Update(1.0f / 30.0f);
            LevelClothSystem(&m_Level)->WaitPass();
            for (uint32_t i = 0; i < cloth->GetNumVertexes(); ++i)
            {
                const float* p = v[i].Position;
                ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) << i;
                ASSERT_LT(p[2], 0.0f) << i << " stays behind the legs";
                ASSERT_GT(p[1], writers::kCoatTop - 1.3f * writers::kCoatLength) << i;
            }
        }
        z = v[bottom].Position[2];
    };
    float walking = 0.0f, standing = 0.0f;
    frames(60, 1.25f, walking);
    frames(90, 0.0f, standing);
    r_clothes_lod.SetBool(true);
    EXPECT_GT(a->GetNumSimulated(), 140u);
    EXPECT_LT(walking, writers::kCoatDepth - 0.2f) << "blown back";
    EXPECT_GT(standing, walking + 0.1f) << "fallen back";
    player.ReleaseClothAnimator();
    EXPECT_EQ(LevelClothSystem(&m_Level)->GetNumRegistered(), 0);
    player.GetModelNode().m_World = nullptr;
}

// A ragdoll poses the body in place of the animation: the coat still takes each new place of the
// figure's node, or it would hang frozen where the character fell.
TEST_F(DemoCoat, TheCoatFollowsARagdolledFigure)
{
    BaseCombatActor player;
    ASSERT_TRUE(player.Initialize(nullptr, nullptr, m_Template));
    player.m_Level = &m_Level;
    player.GetModelNode().m_World = &m_World;
    ASSERT_TRUE(player.SetSkin(m_Template->FindSkin("Coat"), 0, nullptr, nullptr, false));
    ClothAnimator* a = player.m_ClothAnimator;
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(player.m_NodeAnimator.m_Actor, &player);
    test::StubRagdoll ragdoll;
    player.m_Ragdoll = &ragdoll;
    for (const float x : {3.0f, 7.5f})
    {
        player.GetModelNode().m_LocalMatrix.SetTranslationPart(Vector3(x, 1.0f, -2.0f));
        player.m_NodeAnimator.Update(1.0f / 30.0f);
        EXPECT_FLOAT_EQ(a->m_NodeMatrix.GetTranslation().x, x);
        EXPECT_FLOAT_EQ(a->m_NodeMatrix.GetTranslation().z, -2.0f);
    }
    player.m_Ragdoll = nullptr;
    player.ReleaseClothAnimator();
    player.GetModelNode().m_World = nullptr;
}

// Saved and loaded, the player comes back in his coat with its tails where they were.
TEST_F(DemoCoat, TheCoatAndItsTailsComeBackFromTheCharactersRecord)
{
    BaseCombatActor player;
    ASSERT_TRUE(player.Initialize(nullptr, nullptr, m_Template));
    player.SetName("player");
    player.m_Level = &m_Level;
    player.GetModelNode().m_World = &m_World;
    ASSERT_TRUE(player.SetSkin(m_Template->FindSkin("Coat"), 0, nullptr, nullptr, false));
    ASSERT_NE(player.m_ClothAnimator, nullptr);
    r_clothes_lod.SetBool(false);
    for (int32_t frame = 0; frame < 20; ++frame)
    {
        player.GetModelNode().m_LocalMatrix.SetTranslationPart(Vector3(0.0f, 0.0f, 0.05f * float(frame)));
        player.SyncCloth();
        player.m_ClothAnimator->Simulate(1.0f / 30.0f);
    }
    r_clothes_lod.SetBool(true);
    const NodeClothController* cloth = player.m_ClothAnimator->GetController();
    ASSERT_NE(cloth, nullptr);
    const uint32_t n = cloth->GetNumVertexes();
    std::vector<float> places(cloth->GetVertexesData()[0].Position, cloth->GetVertexesData()[0].Position + 3);
    for (uint32_t i = 1; i < n; ++i)
        places.insert(places.end(), cloth->GetVertexesData()[i].Position,
                      cloth->GetVertexesData()[i].Position + 3);
    const uint32_t bottom = writers::kCoatColumns * (writers::kCoatRows - 1) + 1;
    ASSERT_LT(places[3 * bottom + 2], writers::kCoatDepth - 0.05f) << "blown back";
    ai::test::SerialSave save;
    ASSERT_TRUE(player.SaveState(&save));
    player.ReleaseClothAnimator();

    BaseCombatActor loaded;
    loaded.m_Template = m_Template;
    loaded.m_Level = &m_Level;
    loaded.GetModelNode().m_World = &m_World;
    ai::test::MemoryLoad load(std::vector<uint8_t>(save.bytes.begin() + 4, save.bytes.end()));
    test::LogLines log;
    ASSERT_TRUE(loaded.LoadState(&load));
    EXPECT_FALSE(log.Contains("WARNING: Cloth"));
    ASSERT_NE(loaded.m_ClothAnimator, nullptr);
    EXPECT_EQ(LevelClothSystem(&m_Level)->GetNumRegistered(), 1);
    const NodeClothController* back = loaded.m_ClothAnimator->GetController();
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->GetNumVertexes(), n);
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(back->GetVertexesData()[i].Position[k], places[3 * i + k]) << i;
    loaded.ReleaseClothAnimator();
    loaded.GetModelNode().m_World = nullptr;
    player.GetModelNode().m_World = nullptr;
}

} // namespace
} // namespace Vesk::kavrel
