// The vegetation: its map reader (and the maps it refuses), the leaf grid and node tree, the cull
// with its levels of detail and grass window, the box query, the batches and pipes, the shadow
// casters per split, the wind and the index sorts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cstring>
#include <memory>
#include <set>
#include <thread>

#include "Core/Rand.h"
#include "TerrainWorld/PlanesStack.h"
#include "TerrainWorld/Vegetation.h"
#include "TerrainWorld/VegetationVars.h"
#include "Visibility/Camera.h"
#include "Visibility/QuadTree.h"
#include "support/ByteStream.h"
#include "support/LogLines.h"
#include "support/VegetationMapWriter.h"
#include "support/FuzzSeeds.h"

namespace Vesk::test
{
namespace
{

using Veg = Vegetation;

void WriteSeed(const std::vector<uint8_t>& bytes, const std::string& name)
{
    Vesk::test::WriteFuzzSeed("vegetation_map", name, bytes);
}

// Reads a map's bytes after the magic, as OpenMap does.
bool LoadBytes(Veg& veg, const std::vector<uint8_t>& bytes)
{
    ByteStream s(bytes);
    uint32_t magic = 0;
    s.Read(&magic, 4);
    return veg.Load(&s);
}

// Stands in for the models a map names: every object gets a near LOD of one group with the
// given copies and box (a far one too when asked), and the instance counts a model would give.
void GiveModels(Veg& veg, int32_t copies, const Box3& box, bool farLod = false, int32_t alphaRef = -1)
{
    for (int32_t i = 0; i < veg.m_NumObjects; ++i)
    {
        Veg::Object& o = veg.m_Objects[i];
        for (int32_t l = 0; l < (farLod ? 2 : 1); ++l)
        {
            o.Lods[l].NumGroups = 1;
            o.Lods[l].Copies = copies;
            o.Lods[l].ModelBox = box;
            o.Lods[l].HasBox = true;
            o.Lods[l].Groups[0].NumPrimitives = 10;
            o.Lods[l].Groups[0].NumVertices = 8;
            o.Lods[l].Groups[0].AlphaRef = alphaRef;
            o.Lods[l].Groups[0].Object_ = &o;
        }
        o.NumInstances = 0;
        if (o.FadeParams == nullptr)
            o.FadeParams = veg.m_NoFadeParams;
    }
    for (int32_t i = 0; i < veg.m_NumInstances; ++i)
        ++veg.m_Objects[veg.m_Instances[i].ObjectID].NumInstances;
}

const Box3 kUnitBox{{-1.0f, 0.0f, -1.0f}, {1.0f, 2.0f, 1.0f}};

vegmap::Map OneObject(uint32_t flags = 0)
{
    vegmap::Map m;
    vegmap::Object o;
    o.flags = flags;
    m.objects.push_back(o);
    return m;
}

// A world of 1024 x 1024 units in 16 x 16 leaves of 64 units.
struct World
{
    std::unique_ptr<Veg> veg = std::make_unique<Veg>();
    Veg::CullFrame frame;
    // Runs after the models are given, before Initialize (flags a model would have kept).
    std::function<void(Veg&)> patch;
    bool Build(const vegmap::Map& m, int32_t copies = 12, bool farLod = false, const Vector3* sun = nullptr,
               int32_t subdiv = 16, int32_t alphaRef = -1)
    {
        if (!LoadBytes(*veg, vegmap::Write(m)))
            return false;
        GiveModels(*veg, copies, kUnitBox, farLod, alphaRef);
        if (patch)
            patch(*veg);
        if (!veg->Initialize(1024.0f, 1024.0f, subdiv, nullptr, sun, 2))
            return false;
        veg->BindThreadFrame(0, frame);
        return true;
    }
};

Camera LookingNorth(const Vector3& eye, float far = 2000.0f)
{
    Camera c;
    c.SetProjection(1.5707963f, 1.0f, 0.5f, far);
    c.SetPosition(eye);
    return c;
}

// ---- The map file ----------------------------------------------------------------------------

TEST(VegetationMap, ReadsObjectsInstancesAndKeys)
{
    vegmap::Map m;
    vegmap::Object a, b, c, d;
    a.color[0] = a.color[1] = a.color[2] = 0.5f;
    b.color[0] = 0.5004f, b.color[1] = b.color[2] = 0.5f;
    c.color[0] = 0.502f, c.color[1] = c.color[2] = 0.5f;
    d.flags = 0x800 | 0x8;
    d.objectConstant[0] = 7.0f;
    d.name = std::string(600, 'n'); // a name longer than the reading buffer
    d.viewDistance = 30.0f;
    m.objects = {a, b, c, d};
    m.instances = {vegmap::Place(3, 1, 2, 3, 1.0f, 64), vegmap::Place(0, 0, 0, 0)};
    m.writeLiftFlag = false; // the file ends after the instances
    const std::vector<uint8_t> bytes = vegmap::Write(m);
    WriteSeed(bytes, "four_objects");
    Veg veg;
    ASSERT_TRUE(LoadBytes(veg, bytes));
    ASSERT_EQ(veg.m_NumObjects, 4);
    EXPECT_EQ(veg.m_Objects[1].ColorKey, 0u);
    EXPECT_EQ(veg.m_Objects[2].ColorKey, 2u);
    EXPECT_EQ(veg.m_Objects[3].ColorKey, 3u);
    // The record after the long name and the extra constant was read from the right place.
    EXPECT_EQ(veg.m_Objects[3].Flags & 0x8u, 0u);
    EXPECT_EQ(veg.m_Objects[3].ObjectConstant[0], 7.0f);
    EXPECT_EQ(veg.m_Objects[3].ObjectConstantKey, 3);
    EXPECT_EQ(veg.m_Objects[1].ObjectConstantKey, -1);
    EXPECT_EQ(veg.m_Objects[0].ObjectConstantKey, 0);
    EXPECT_FLOAT_EQ(veg.m_Objects[3].ViewDistanceSq, 90000.0f);
    EXPECT_NE(veg.m_Objects[3].Flags & Veg::FLAG_VIEW_DISTANCE, 0u);
    ASSERT_EQ(veg.m_NumInstances, 2);
    EXPECT_EQ(veg.m_Instances[0].ObjectID, 3);
    EXPECT_FLOAT_EQ(veg.m_Instances[0].Variation(), 0.5f);
    EXPECT_EQ(veg.m_Instances[0].World.m[3][2], 3.0f);
    EXPECT_EQ(veg.m_Instances[0].Lift, 0.0f);
}

TEST(VegetationMap, LiftsFollowTheShadowCastersInOrder)
{
    vegmap::Map m;
    vegmap::Object tree, bush;
    tree.flags = 0x1;
    m.objects = {tree, bush};
    m.instances = {vegmap::Place(0, 0, 0, 0), vegmap::Place(1, 0, 0, 0), vegmap::Place(0, 5, 0, 5)};
    m.hasLifts = true;
    m.lifts = {0.000001f, 2.5f};
    const std::vector<uint8_t> bytes = vegmap::Write(m);
    WriteSeed(bytes, "lifts");
    Veg veg;
    ASSERT_TRUE(LoadBytes(veg, bytes));
    EXPECT_EQ(veg.m_Instances[0].Lift, 0.0f); // at or below 0.00001: none
    EXPECT_EQ(veg.m_Instances[1].Lift, 0.0f);
    EXPECT_EQ(veg.m_Instances[2].Lift, 2.5f);
}

TEST(VegetationMap, BrokenMapsAreRefusedWhole)
{
    auto base = []
    {
        vegmap::Map m = OneObject();
        m.instances = {vegmap::Place(0, 0, 0, 0)};
        return m;
    };
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* warning;
    };
    std::vector<Case> cases;
    {
        vegmap::Map m = base();
        m.strings.clear();
        cases.push_back({"no_strings", vegmap::Write(m), nullptr});
    }
    {
        vegmap::Map m = base();
        m.version = 266;
        cases.push_back({"version", vegmap::Write(m), "WARNING: Invalid store version of vegetation object"});
    }
    {
        vegmap::Map m = base();
        m.objects.clear();
        cases.push_back({"no_objects", vegmap::Write(m), nullptr});
    }
    {
        vegmap::Map m = base();
        m.objects.assign(64, vegmap::Object());
        cases.push_back({"sixty_four_objects", vegmap::Write(m), "more than 63"});
    }
    {
        vegmap::Map m = base();
        m.instances.clear();
        cases.push_back({"no_instances", vegmap::Write(m), nullptr});
    }
    {
        std::vector<uint8_t> b = vegmap::Write(base());
        b.resize(b.size() - 10); // the instance record cut short
        cases.push_back({"short_instance", b, nullptr});
    }
    {
        std::vector<uint8_t> b = vegmap::Write(base());
        b.resize(60); // inside the object record
        cases.push_back({"short_object", b, nullptr});
    }
    {
        // A count of strings far beyond the bytes there.
        vegmap::Bytes b;
        vegmap::Magic(b);
        b.U32(0x7FFFFFFF);
        b.Text("x");
        cases.push_back({"string_count", b.data, nullptr});
    }
    {
        // An instance count far beyond the bytes there.
        std::vector<uint8_t> b = vegmap::Write(base());
        const size_t at = b.size() - 1 - 55 - 4;
        b[at + 3] = 0x40;
        cases.push_back({"instance_count", b, nullptr});
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteSeed(c.bytes, c.name);
        LogLines log;
        Veg veg;
        EXPECT_FALSE(LoadBytes(veg, c.bytes));
        EXPECT_EQ(veg.m_Objects, nullptr);
        EXPECT_EQ(veg.m_NumInstances, 0);
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.warning));
        }
    }
}

TEST(VegetationMap, AnInstanceOfAMissingObjectIsSkippedWithAWarning)
{
    vegmap::Map m = OneObject();
    m.instances = {vegmap::Place(0, 0, 0, 0), vegmap::Place(5, 1, 0, 0), vegmap::Place(0, 2, 0, 0)};
    LogLines log;
    Veg veg;
    ASSERT_TRUE(LoadBytes(veg, vegmap::Write(m)));
    EXPECT_EQ(veg.m_NumInstances, 2);
    EXPECT_EQ(veg.m_Instances[1].World.m[3][0], 2.0f);
    EXPECT_TRUE(log.Contains("WARNING: Vegetation instance 1 names object 5"));
    EXPECT_TRUE(log.Contains("VegetatInstance: 108 324 36"));
}

TEST(VegetationMap, BatchCopiesFollowTheObjectsBatchSize)
{
    r_vegbatches_lod0.SetInt(12);
    const struct
    {
        int32_t batch, copies;
    } cases[] = {{1, 2}, {0, 2}, {5, 5}, {12, 12}, {40, 12}};
    for (const auto& c : cases)
        EXPECT_EQ(Veg::BatchCopies(0, c.batch), c.copies) << c.batch;
    r_vegbatches_lod0.SetInt(4);
    EXPECT_EQ(Veg::BatchCopies(0, 40), 4);
    r_vegbatches_lod0.SetInt(12);
}

TEST(VegetationMap, AMissingFileOrWrongMagicIsRefused)
{
    LogLines log;
    Veg veg;
    EXPECT_FALSE(veg.OpenMap("no-such-folder/no-such-map.veg"));
    EXPECT_FALSE(veg.OpenMap(nullptr));
}

// ---- The grid and the node tree ----------------------------------------------------------------

TEST(VegetationGrid, NodeCountsAndSubdivisionRule)
{
    const struct
    {
        int32_t subdiv, nodes;
        bool ok;
    } cases[] = {{64, 1365, true}, {4, 5, true}, {8, 21, true}, {6, 0, false}, {2, 0, false}, {0, 0, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.subdiv);
        vegmap::Map m = OneObject();
        m.instances = {vegmap::Place(0, 0, 0, 0)};
        Veg veg;
        ASSERT_TRUE(LoadBytes(veg, vegmap::Write(m)));
        GiveModels(veg, 12, kUnitBox);
        LogLines log;
        EXPECT_EQ(veg.Initialize(1024.0f, 1024.0f, c.subdiv, nullptr, nullptr, 2), c.ok);
        EXPECT_EQ(veg.m_NumNodes, c.nodes);
        if (!c.ok)
        {
            EXPECT_TRUE(log.Contains("power of two"));
        }
        else
        {
            EXPECT_EQ(veg.m_RootNode->Parent, nullptr);
        }
    }
}

TEST(VegetationGrid, GridEdgesAndStraddlingInstances)
{
    // Cells of 64: a box half a cell outside the grid is in no leaf; one reaching half a cell
    // into column 0 is in column 0 only; one across a border is in both leaves.
    vegmap::Map m = OneObject(0x10);
    m.instances = {vegmap::Place(0, -512.0f - 64.0f, 0, 0, 16.0f), // x from -592 to -560
                   vegmap::Place(0, -512.0f, 0, 0, 32.0f),         // x from -544 to -480
                   vegmap::Place(0, 0.0f, 0, 0, 2.0f)};            // x from -2 to 2
    World w;
    w.patch = [](Veg& v) { v.m_Objects[0].Flags |= Veg::FLAG_COLLIDABLE; };
    ASSERT_TRUE(w.Build(m));
    Veg& veg = *w.veg;
    const int32_t row = veg.LeafRow(0.0f);
    auto holds = [&](int32_t col, const Veg::Instance* inst)
    {
        const Veg::Leaf& leaf = veg.m_Leafs[col + row * veg.m_SizeofGrid];
        return std::find(leaf.Instances, leaf.Instances + leaf.NumInstances, inst) !=
               leaf.Instances + leaf.NumInstances;
    };
    EXPECT_EQ(veg.LeafColumn(-544.0f), -1);
    EXPECT_FALSE(holds(0, &veg.m_Instances[0]));
    EXPECT_TRUE(holds(0, &veg.m_Instances[1]));
    EXPECT_FALSE(holds(1, &veg.m_Instances[1]));
    EXPECT_TRUE(holds(7, &veg.m_Instances[2]));
    EXPECT_TRUE(holds(8, &veg.m_Instances[2]));

    // A query over both leaves lists the straddling instance once; max 0 writes nothing.
    Veg::Instance* out[8] = {};
    const Box3 query{{-10.0f, -10.0f, -10.0f}, {10.0f, 10.0f, 10.0f}};
    EXPECT_EQ(veg.CollectInstancesInBox(query, out, 8), 1);
    EXPECT_EQ(out[0], &veg.m_Instances[2]);
    out[0] = nullptr;
    EXPECT_EQ(veg.CollectInstancesInBox(query, out, 0), 0);
    EXPECT_EQ(out[0], nullptr);
    // Touching counts; a box wholly off the grid finds nothing.
    EXPECT_EQ(veg.CollectInstancesInBox({{2.0f, 4.0f, 2.0f}, {3.0f, 5.0f, 3.0f}}, out, 8), 1);
    EXPECT_EQ(veg.CollectInstancesInBox({{2.001f, 0.0f, 0.0f}, {3.0f, 1.0f, 1.0f}}, out, 8), 0);
    EXPECT_EQ(veg.CollectInstancesInBox({{5000.0f, 0.0f, 0.0f}, {6000.0f, 1.0f, 1.0f}}, out, 8), 0);
    // A position that is no number maps outside the grid.
    EXPECT_LT(veg.LeafColumn(std::nanf("")), 0);
    EXPECT_LT(veg.LeafRow(-std::nanf("")), 0);
}

TEST(VegetationGrid, OnlyCollidableInstancesAnswerQueriesAndTheStampWraps)
{
    vegmap::Map m;
    vegmap::Object solid, soft;
    solid.flags = 0x10;
    m.objects = {solid, soft};
    m.instances = {vegmap::Place(1, 0, 0, 0), vegmap::Place(0, 0.5f, 0, 0), vegmap::Place(1, 1, 0, 0)};
    World w;
    w.patch = [](Veg& v) { v.m_Objects[0].Flags |= Veg::FLAG_COLLIDABLE; };
    ASSERT_TRUE(w.Build(m));
    Veg& veg = *w.veg;
    const Veg::Leaf& leaf = veg.m_Leafs[veg.LeafColumn(0.5f) + veg.LeafRow(0.0f) * veg.m_SizeofGrid];
    ASSERT_EQ(leaf.NumCollidables, 1);
    EXPECT_EQ(leaf.Collidables[0], &veg.m_Instances[1]);
    EXPECT_EQ(leaf.Collidables, leaf.Instances + leaf.NumInstances - 1); // the collidable ones last
    Veg::Instance* out[4] = {};
    veg.m_ThreadStamps[0] = 0xFFFE;
    EXPECT_EQ(veg.CollectInstancesInBox({{-5, -5, -5}, {5, 5, 5}}, out, 4), 1);
    EXPECT_EQ(out[0], &veg.m_Instances[1]);
    EXPECT_EQ(veg.m_ThreadStamps[0], 1); // the wrap restarted the stamp
    EXPECT_EQ(veg.CollectInstancesInBox({{-5, -5, -5}, {5, 5, 5}}, out, 4), 1);
}

TEST(VegetationGrid, GrassDistanceAndDetail)
{
    vegmap::Map m = OneObject(0x100);
    for (int32_t i = 0; i < 7; ++i)
        m.instances.push_back(vegmap::Place(0, float(i), 0, 10));
    World w;
    ASSERT_TRUE(w.Build(m));
    Veg& veg = *w.veg;
    const struct
    {
        float in, out;
    } cases[] = {{20.0f, 50.0f}, {5000.0f, 3000.0f}, {300.0f, 300.0f}};
    for (const auto& c : cases)
    {
        veg.SetGrassDistance(c.in);
        EXPECT_EQ(veg.m_GrassDistance, c.out);
        EXPECT_EQ(veg.m_GrassCellsX, int32_t(std::ceil(c.out / 64.0f)) + 1);
    }
    veg.SetGrassDetail(3);
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(veg.m_Instances[i].GrassEnabled(), (i % 3 == 0) ? 1u : 0u) << i;
    veg.SetGrassDetail(0);
    EXPECT_EQ(veg.m_GrassDetail, 1);
    EXPECT_EQ(veg.m_MaxAlphaInstances, 7);
}

TEST(VegetationGrid, ShadowRecordsReachTheGroundAlongTheSun)
{
    vegmap::Map m = OneObject(0x1);
    m.instances = {vegmap::Place(0, 0, 0, 0), vegmap::Place(0, 100, 0, 100)};
    m.hasLifts = true;
    m.lifts = {0.0f, 3.0f};
    const Vector3 sun(1.0f, -1.0f, 0.0f);
    World w;
    ASSERT_TRUE(w.Build(m, 12, false, &sun));
    Veg& veg = *w.veg;
    ASSERT_EQ(veg.m_NumShadowInstances, 2);
    // Box y 0..2, sun at 45 degrees: the top corner's ray reaches the ground 2 units further.
    EXPECT_FLOAT_EQ(veg.m_ShadowInstances[0].Box.max.x, 3.0f);
    EXPECT_FLOAT_EQ(veg.m_ShadowInstances[0].Box.min.y, 0.0f);
    // A lift of 3 puts the ground 3 below the box: 5 units along.
    EXPECT_FLOAT_EQ(veg.m_ShadowInstances[1].Box.max.x, 106.0f);
    EXPECT_FLOAT_EQ(veg.m_ShadowInstances[1].Box.min.y, -3.0f);
    EXPECT_EQ(veg.m_Instances[1].Shadow, &veg.m_ShadowInstances[1]);
    // A level sun builds none.
    LogLines log;
    const Vector3 level(1.0f, 0.0f, 0.0f);
    World w2;
    ASSERT_TRUE(w2.Build(m, 12, false, &level));
    EXPECT_EQ(w2.veg->m_NumShadowInstances, 0);
}

// ---- The cull --------------------------------------------------------------------------------

TEST(VegetationCull, LodSplitAtTheBlendStartAndTheLodDistance)
{
    // The same row of trees in front of a camera at the centre and in front of one to the east:
    // the distances are the instances' from the camera.
    for (const float east : {0.0f, 300.0f})
    {
        SCOPED_TRACE(east);
        // LodDistance 100 and a near model of radius 10: the blend starts at 100 - 11 = 89.
        vegmap::Map m = OneObject();
        const float ds[] = {50.0f, 88.9f, 89.0f, 89.1f, 99.9f, 100.1f, 150.0f}; // exactly 89 blends
        uint8_t variation = 0; // each its own, to tell them apart
        for (float d : ds) // box centre at height 0
            m.instances.push_back(vegmap::Place(0, east, -1.0f, d, 1.0f, variation += 16));
        World w;
        w.patch = [](Veg& v)
        {
            Veg::Object& o = v.m_Objects[0];
            o.Flags |= Veg::FLAG_LOD_SWITCH;
            o.LodDistanceSq = 100.0f * 100.0f;
            o.LodBlendStartSq = (100.0f - 1.1f * 10.0f) * (100.0f - 1.1f * 10.0f);
        };
        ASSERT_TRUE(w.Build(m, 12, true));
        Camera cam = LookingNorth({east, 0.0f, 0.0f});
        w.veg->Cull(cam, 0, nullptr, nullptr, 0, true, false, false, w.frame);
        ASSERT_NE(w.frame.RenderObjects, nullptr);
        const Veg::RenderObject& r = *w.frame.RenderObjects;
        EXPECT_EQ(r.NumLod0, 2);
        EXPECT_EQ(r.NumFade, 3);
        EXPECT_EQ(r.NumLod1, 2);
        EXPECT_EQ(r.Lod0Indices[7 - 1], 1); // the fade marks fill from the end
        // The walk draws both models over the fading ones, and both lists go to the alpha-test pipe.
        w.veg->SetFrame(w.frame);
        w.veg->BeginFrameScratch();
        w.veg->BuildBatches();
        EXPECT_EQ(w.veg->m_NumNormalPipe, 2);
        EXPECT_EQ(w.veg->m_NumAlphaTestPipe, 2);
        EXPECT_EQ(w.veg->m_AlphaTestPipe[0]->FadeParams, w.veg->m_Objects[0].Lod0FadeParams);
        EXPECT_EQ(w.veg->m_AlphaTestPipe[1]->FadeParams, w.veg->m_Objects[0].Lod1FadeParams);
        EXPECT_EQ(w.veg->m_AlphaTestPipe[0]->First->Matrices, w.veg->m_AlphaTestPipe[1]->First->Matrices);
        // Their matrices and parameters run in the cull's fade order, one slot each.
        const Veg::Bucket& fade = *w.veg->m_AlphaTestPipe[0]->First;
        for (int32_t k = 0; k < r.NumFade; ++k)
        {
            EXPECT_EQ(fade.Params[k * 4 + 3], r.FadeInstances[k]->Variation());
            EXPECT_EQ(fade.Matrices[k * 12 + 11], r.FadeInstances[k]->World.m[3][2]);
        }
    }
}

// With split volumes the cull keeps what lies in front of every plane of at least one of them.
TEST(VegetationCull, SplitVolumesLeaveOutWhatLiesBehindEachOfThem)
{
    vegmap::Map m = OneObject();
    m.instances = {vegmap::Place(0, 0.0f, 0, 100.0f), vegmap::Place(0, 0.0f, 0, 300.0f)};
    World w;
    ASSERT_TRUE(w.Build(m));
    const TWorldPlane nearHalf{{0.0f, 0.0f, -1.0f}, 200.0f}; // z up to 200
    const TWorldPlane farHalf{{0.0f, 0.0f, 1.0f}, -250.0f};  // z from 250
    const VegetationVolume nearOnly[1] = {{&nearHalf, 1}};
    const VegetationVolume both[2] = {{&nearHalf, 1}, {&farHalf, 1}};
    const struct
    {
        const char* what;
        const VegetationVolume* volumes;
        int32_t num, trees;
    } cases[] = {{"no split", nullptr, 0, 2}, {"the near half only", nearOnly, 1, 1}, {"both halves", both, 2, 2}};
    Camera cam = LookingNorth({0.0f, 5.0f, 0.0f});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        w.veg->Cull(cam, 0, nullptr, c.volumes, c.num, true, false, false, w.frame);
        ASSERT_NE(w.frame.RenderObjects, nullptr);
        EXPECT_EQ(w.frame.RenderObjects->NumLod0, c.trees);
    }
}

TEST(VegetationCull, AStraddlingInstanceIsListedOnceAndHiddenCellsAreSkipped)
{
    vegmap::Map m = OneObject();
    m.instances = {vegmap::Place(0, 0.0f, 0, 100.0f, 2.0f), vegmap::Place(0, 200.0f, 0, 300.0f)};
    World w;
    ASSERT_TRUE(w.Build(m));
    Veg& veg = *w.veg;
    Camera cam = LookingNorth({0.0f, 5.0f, 0.0f});
    veg.Cull(cam, 0, nullptr, nullptr, 0, true, false, false, w.frame);
    ASSERT_NE(w.frame.RenderObjects, nullptr);
    EXPECT_EQ(w.frame.RenderObjects->NumLod0, 2);
    EXPECT_EQ(w.frame.RenderObjects->Next, nullptr);

    // The world found only the camera's cells visible: the far tree's leaf is skipped.
    std::vector<uint32_t> stamps(size_t(veg.m_SizeofGrid * veg.m_SizeofGrid), 0);
    for (int32_t i = 0; i < veg.m_SizeofGrid * veg.m_SizeofGrid; ++i)
        veg.m_Leafs[i].CellStamp = &stamps[size_t(i)];
    stamps[size_t(veg.LeafColumn(0.0f) + veg.LeafRow(100.0f) * veg.m_SizeofGrid)] = 7;
    stamps[size_t(veg.LeafColumn(-1.0f) + veg.LeafRow(100.0f) * veg.m_SizeofGrid)] = 7;
    veg.Cull(cam, 7, nullptr, nullptr, 0, true, false, false, w.frame);
    ASSERT_NE(w.frame.RenderObjects, nullptr);
    EXPECT_EQ(w.frame.RenderObjects->NumLod0, 1);

    // Behind the camera: nothing.
    Camera back = LookingNorth({0.0f, 5.0f, 600.0f});
    veg.Cull(back, 7, nullptr, nullptr, 0, true, false, false, w.frame);
    EXPECT_EQ(w.frame.RenderObjects, nullptr);
}

// The occluders of the frame hide a whole leaf (its sphere) or one instance (its box); what they
// do not hide is listed.
TEST(VegetationCull, OccludedLeavesAndInstancesAreLeftOut)
{
    struct Occluders final : IVegetationOcclusion
    {
        float leafBeyondZ = 1.0e9f, boxBeyondX = 1.0e9f;
        bool IsBoxOccluded(const Box3& box) override
        {
            return box.min.x > boxBeyondX || box.min.z > leafBeyondZ;
        }
        bool IsSphereOccluded(const Vector3& centre, float, const Box3&) override
        {
            return centre.z > leafBeyondZ;
        }
    };
    vegmap::Map m = OneObject();
    // Two in one leaf near the camera, one in a leaf farther on.
    m.instances = {vegmap::Place(0, 10.0f, 0, 40.0f), vegmap::Place(0, 30.0f, 0, 40.0f),
                   vegmap::Place(0, 10.0f, 0, 160.0f)};
    World w;
    ASSERT_TRUE(w.Build(m));
    Camera cam = LookingNorth({20.0f, 5.0f, 0.0f});
    const struct
    {
        float leafBeyondZ, boxBeyondX;
        int32_t listed;
    } cases[] = {
        {1.0e9f, 1.0e9f, 3}, {100.0f, 1.0e9f, 2}, {1.0e9f, 20.0f, 2}, {100.0f, 20.0f, 1}, {0.0f, 1.0e9f, 0}};
    for (const auto& c : cases)
    {
        Occluders occluders;
        occluders.leafBeyondZ = c.leafBeyondZ;
        occluders.boxBeyondX = c.boxBeyondX;
        w.veg->Cull(cam, 0, &occluders, nullptr, 0, true, false, false, w.frame);
        const int32_t listed = w.frame.RenderObjects != nullptr ? w.frame.RenderObjects->NumLod0 : 0;
        EXPECT_EQ(listed, c.listed) << c.leafBeyondZ << " " << c.boxBeyondX;
    }
}

TEST(VegetationCull, GrassIsCollectedInTheWindowWhileGrassIsOn)
{
    vegmap::Map m = OneObject(0x100);
    for (int32_t i = 0; i < 5; ++i)
        m.instances.push_back(vegmap::Place(0, 0.0f, 0, 10.0f + 10.0f * float(i)));
    m.instances.push_back(vegmap::Place(0, 0.0f, 0, 480.0f)); // beyond the grass distance
    World w;
    ASSERT_TRUE(w.Build(m));
    Veg& veg = *w.veg;
    Camera cam = LookingNorth({0.0f, 5.0f, 0.0f});
    r_grassdist.SetFloat(5000.0f);
    veg.Cull(cam, 0, nullptr, nullptr, 0, true, true, false, w.frame);
    EXPECT_EQ(r_grassdist.GetFloat(), 3000.0f);
    EXPECT_EQ(w.frame.NumAlphaInstances, 6);
    r_grassdist.SetFloat(20.0f);
    veg.Cull(cam, 0, nullptr, nullptr, 0, true, true, false, w.frame);
    EXPECT_EQ(r_grassdist.GetFloat(), 50.0f);
    EXPECT_EQ(w.frame.NumAlphaInstances, 4); // the one at 50 lies just beyond, 5 units up
    r_grass.SetBool(false);
    veg.Cull(cam, 0, nullptr, nullptr, 0, true, true, false, w.frame);
    EXPECT_EQ(w.frame.NumAlphaInstances, 0);
    r_grass.SetBool(true);
    r_grassdist.SetFloat(800.0f);
    // The window at the grid's corner is cut to the grid.
    Camera corner = LookingNorth({-510.0f, 5.0f, -510.0f});
    veg.Cull(corner, 0, nullptr, nullptr, 0, true, true, false, w.frame);
    EXPECT_GE(w.frame.NumAlphaInstances, 0);
}

// Near a corner of the grid the grass window is cut to the grid, at either end, and still
// lists the grass of the corner's leaves.
TEST(VegetationCull, GrassWindowsAtTheGridsCornersAreCutToTheGrid)
{
    const struct
    {
        float x, z; // the grass; the camera stands 30 units south of it
    } corners[] = {{500.0f, 500.0f}, {-500.0f, -480.0f}, {500.0f, -480.0f}, {-500.0f, 500.0f}};
    for (const auto& c : corners)
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
        vegmap::Map m = OneObject(0x100);
        m.instances.push_back(vegmap::Place(0, c.x, 0, c.z));
        World w;
        ASSERT_TRUE(w.Build(m));
        Camera cam = LookingNorth({c.x, 5.0f, c.z - 30.0f});
        w.veg->Cull(cam, 0, nullptr, nullptr, 0, true, true, false, w.frame);
        EXPECT_EQ(w.frame.NumAlphaInstances, 1);
    }
}

// Whatever the camera's pitch, every tree whose centre projects inside the picture is listed:
// the truth comes from the view and projection matrices, not from the planes the cull uses. A
// camera aimed at a point leaves free-axes mode first: with free axes it keeps its up axis
// whatever the target, and a steep look down gives a skewed view that shows nothing.
TEST(VegetationCull, ATreeInViewIsListedWhateverThePitch)
{
    vegmap::Map m = OneObject();
    for (int32_t z = 0; z < 40; ++z)
        for (int32_t x = 0; x < 40; ++x)
            m.instances.push_back(
                vegmap::Place(0, -200.0f + 10.0f * float(x), 0, -200.0f + 10.0f * float(z)));
    World w;
    ASSERT_TRUE(w.Build(m));
    Veg& veg = *w.veg;
    const struct
    {
        Vector3 eye, target;
    } views[] = {
        {{0.0f, 40.0f, -150.0f}, {0.0f, 0.0f, 0.0f}},   // the benchmark's kind of view
        {{0.0f, 60.0f, -20.0f}, {0.0f, 0.0f, 10.0f}},   // steep
        {{5.0f, 80.0f, 0.0f}, {5.0f, 0.0f, 3.0f}},      // nearly straight down
        {{0.0f, 30.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},      // straight down
        {{20.0f, 50.0f, 20.0f}, {-10.0f, 0.0f, -5.0f}}, // steep, looking south-west
    };
    for (const auto& v : views)
    {
        Camera cam;
        cam.SetFreeAxes(false);
        cam.SetProjection(1.2f, 0.75f, 1.0f, 2000.0f); // height over width
        cam.SetPosition(v.eye);
        cam.SetTarget(v.target);
        cam.Update();
        Matrix4 vp;
        cam.GetView().Multiply(cam.GetProjection(), vp);
        std::set<const Veg::Instance*> inView;
        for (int32_t i = 0; i < veg.m_NumInstances; ++i)
        {
            const Vector3 c = veg.m_Instances[i].Centre();
            float h[4];
            for (int32_t k = 0; k < 4; ++k)
                h[k] = c.x * vp.m[0][k] + c.y * vp.m[1][k] + c.z * vp.m[2][k] + vp.m[3][k];
            if (h[3] > 1.0f && std::fabs(h[0]) < h[3] && std::fabs(h[1]) < h[3] && h[2] > 0.0f && h[2] < h[3])
                inView.insert(&veg.m_Instances[i]);
        }
        ASSERT_FALSE(inView.empty()) << v.eye.y;
        veg.Cull(cam, 0, nullptr, nullptr, 0, true, false, false, w.frame);
        std::set<const Veg::Instance*> listed;
        for (const Veg::RenderObject* r = w.frame.RenderObjects; r != nullptr; r = r->Next)
            for (int32_t k = 0; k < r->NumLod0; ++k)
                listed.insert(r->Lod0Instances[k]);
        int32_t missed = 0;
        for (const Veg::Instance* in : inView)
            missed += listed.count(in) == 0 ? 1 : 0;
        EXPECT_EQ(missed, 0) << "of " << inView.size() << " in view from " << v.eye.x << " " << v.eye.y << " "
                             << v.eye.z;
    }
}

// Brute force against the cull at steep pitches: a tree any of whose box's sample points (a grid
// of 5 x 5 x 5, corners included) projects inside the picture through the camera's own view and
// projection must be listed; extra survivors are fine. Trees stand 16 units tall and 16 wide on
// a field of 64-unit leaves; the views look down on it from above and up at it from among the
// trunks, with the camera turned by its angles (free axes and look mode) and by a target. The
// cells in view are stamped by a world quad tree whose height range is the world's default, 0 to
// 0, as the world's cull stamps them: looking steeply down, the tops of the trees under the
// picture's lower edge are in view where the ground of their cell is not.
TEST(VegetationCull, SteeplyPitchedCamerasKeepEveryTreeInView)
{
    vegmap::Map m = OneObject();
    for (int32_t z = 0; z < 40; ++z)
        for (int32_t x = 0; x < 40; ++x)
            m.instances.push_back(vegmap::Place(0, -200.0f + 10.0f * float(x) + float((x * 7 + z * 3) % 5),
                                                float((x + z) % 3), -200.0f + 10.0f * float(z), 8.0f));
    World w;
    ASSERT_TRUE(w.Build(m));
    Veg& veg = *w.veg;
    QuadTree tree;
    ASSERT_TRUE(tree.CreateTree(1024.0f, 1024.0f, 0.0f, 0.0f, 16));
    ASSERT_TRUE(veg.AttachToQuadTree(&tree));
    VisibilityData visible;
    visible.SetChannelSize(64);
    auto inView = [](const Matrix4& vp, const Box3& b)
    {
        for (int32_t i = 0; i < 125; ++i)
        {
            const float fx = float(i % 5) / 4.0f, fy = float(i / 5 % 5) / 4.0f, fz = float(i / 25) / 4.0f;
            const Vector3 p(b.min.x + (b.max.x - b.min.x) * fx, b.min.y + (b.max.y - b.min.y) * fy,
                            b.min.z + (b.max.z - b.min.z) * fz);
            float h[4];
            for (int32_t k = 0; k < 4; ++k)
                h[k] = p.x * vp.m[0][k] + p.y * vp.m[1][k] + p.z * vp.m[2][k] + vp.m[3][k];
            if (h[3] > 0.0f && std::fabs(h[0]) <= h[3] && std::fabs(h[1]) <= h[3] && h[2] >= 0.0f &&
                h[2] <= h[3])
                return true;
        }
        return false;
    };
    enum Turn
    {
        FREE_ANGLES,
        LOOK_ANGLES,
        LOOK_TARGET,
        FREE_TARGET
    };
    const float kDeg = 3.14159265f / 180.0f;
    int32_t views = 0;
    for (const float eyeY : {60.0f, 3.0f}) // above the field looking down, among the trunks looking up
        for (const float pitch : {60.0f, 70.0f, 80.0f, 85.0f, 88.0f, 89.0f})
            for (const float yaw : {0.0f, 37.0f, 135.0f, 270.0f})
                for (const Turn turn : {FREE_ANGLES, LOOK_ANGLES, LOOK_TARGET, FREE_TARGET})
                {
                    const float down = eyeY > 10.0f ? 1.0f : -1.0f;
                    const float a = pitch * kDeg * down, y = yaw * kDeg;
                    const Vector3 eye(3.0f, eyeY, 7.0f);
                    Camera cam;
                    cam.SetProjection(1.2f, 0.75f, 1.0f, 2000.0f);
                    cam.SetPosition(eye);
                    if (turn == FREE_ANGLES || turn == LOOK_ANGLES)
                    {
                        cam.SetFreeAxes(turn == FREE_ANGLES);
                        cam.SetAngles(Vector3(a, y, 0.0f));
                    }
                    else
                    {
                        cam.SetFreeAxes(turn == FREE_TARGET);
                        const Vector3 dir(std::sin(y) * std::cos(a), -std::sin(a), std::cos(y) * std::cos(a));
                        cam.SetTarget(eye + dir * 30.0f);
                    }
                    cam.Update();
                    Matrix4 vp;
                    cam.GetView().Multiply(cam.GetProjection(), vp);
                    const uint32_t stamp = tree.BeginMark(1);
                    visible.ResetCounts();
                    tree.CollectVisible(&cam, &visible, 0xFFFFFFFFu, 0, 4, 1);
                    veg.Cull(cam, stamp, nullptr, nullptr, 0, true, false, false, w.frame);
                    std::set<const Veg::Instance*> listed;
                    for (const Veg::RenderObject* r = w.frame.RenderObjects; r != nullptr; r = r->Next)
                        for (int32_t k = 0; k < r->NumLod0; ++k)
                            listed.insert(r->Lod0Instances[k]);
                    int32_t seen = 0, missed = 0;
                    for (int32_t i = 0; i < veg.m_NumInstances; ++i)
                        if (inView(vp, veg.m_Instances[i].Box))
                        {
                            ++seen;
                            missed += listed.count(&veg.m_Instances[i]) == 0 ? 1 : 0;
                        }
                    views += seen > 0 ? 1 : 0;
                    EXPECT_EQ(missed, 0)
                        << "of " << seen << " in view at height " << eyeY << ", pitch " << pitch << ", yaw "
                        << yaw << ", turn " << int(turn) << ", forward " << cam.GetView().m[0][2] << " "
                        << cam.GetView().m[1][2] << " " << cam.GetView().m[2][2];
                }
    EXPECT_GT(views, 150); // most views see some trees
}

// ---- Batches and pipes -----------------------------------------------------------------------

// Culls a row of n instances in front of the camera and builds the main walk.
struct BatchWorld : World
{
    Camera cam = LookingNorth({0.0f, 5.0f, 0.0f});
    bool Make(int32_t n, int32_t copies, int32_t alphaRef = -1)
    {
        vegmap::Map m = OneObject();
        for (int32_t i = 0; i < n; ++i)
            m.instances.push_back(vegmap::Place(0, float(i % 20) - 10.0f, 0, 30.0f + float(i / 20)));
        if (!Build(m, copies, false, nullptr, 16, alphaRef))
            return false;
        veg->Cull(cam, 0, nullptr, nullptr, 0, true, false, false, frame);
        veg->SetFrame(frame);
        veg->BeginFrameScratch();
        veg->m_NumNormalPipe = veg->m_NumAlphaTestPipe = 0;
        return true;
    }
    int32_t Buckets(const Veg::BucketList* list) const
    {
        int32_t k = 0;
        for (const Veg::Bucket* b = list->First; b != nullptr; b = b->Next)
            ++k;
        return k;
    }
};

TEST(VegetationBatches, BatchesOfTheCopyCount)
{
    const struct
    {
        int32_t n, copies, buckets, last;
    } cases[] = {{12, 12, 1, 12}, {13, 12, 2, 1}, {1, 12, 1, 1}, {400, 256, 2, 144}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.n);
        BatchWorld w;
        ASSERT_TRUE(w.Make(c.n, c.copies));
        w.veg->BuildBatches();
        ASSERT_EQ(w.veg->m_NumNormalPipe, 1);
        EXPECT_EQ(w.veg->m_NumAlphaTestPipe, 0);
        const Veg::BucketList* list = w.veg->m_NormalPipe[0];
        EXPECT_EQ(w.Buckets(list), c.buckets);
        EXPECT_EQ(list->Last->NumInstances, c.last);
        EXPECT_EQ(list->Last->NumPrimitives, c.last * 10);
        EXPECT_EQ(list->Last->NumVertices, c.last * 8);
    }
}

TEST(VegetationBatches, SortedFrontToBackAndAlphaGroupsGoToTheAlphaPipe)
{
    BatchWorld w;
    ASSERT_TRUE(w.Make(40, 12, 128));
    r_vegsort.SetBool(true);
    w.veg->BuildBatches();
    EXPECT_EQ(w.veg->m_NumNormalPipe, 0);
    ASSERT_EQ(w.veg->m_NumAlphaTestPipe, 1);
    float last = -1e9f;
    for (const Veg::Bucket* b = w.veg->m_AlphaTestPipe[0]->First; b != nullptr; b = b->Next)
        for (int32_t i = 0; i < b->NumInstances; ++i)
        {
            const float z = b->Matrices[i * 12 + 2 * 4 + 3]; // third column, translation row
            EXPECT_GE(z, last);
            last = z;
        }
}

TEST(VegetationBatches, ParamsCarryWindBendAndVariation)
{
    BatchWorld w;
    ASSERT_TRUE(w.Make(1, 12));
    Veg& veg = *w.veg;
    veg.m_Objects[0].BendScale = 2.0f;
    veg.m_Objects[0].BendParam = 0.25f;
    veg.m_Instances[0].World.m[0][3] = 0.75f;
    for (Vector3& v : veg.m_WindVectors)
        v = Vector3(0.5f, 0.0f, -1.5f);
    veg.BuildBatches();
    const float* p = veg.m_NormalPipe[0]->First->Params;
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(p[1], 0.25f);
    EXPECT_EQ(p[2], -3.0f);
    EXPECT_EQ(p[3], 0.75f);
}

vegmap::Map ThreeInARow(uint32_t flags)
{
    vegmap::Map m = OneObject(flags);
    m.instances = {vegmap::Place(0, -10.0f, 0, 30.0f), vegmap::Place(0, -5.0f, 0, 30.0f),
                   vegmap::Place(0, 0.0f, 0, 30.0f)};
    return m;
}

// Plane 1 inside where x < -5: the box at -10 wholly, the one at -5 straddles, the one at 0 lies out.
void SplitAtMinusFive(TWorldPlane split[2])
{
    split[0].Normal = Vector3(1.0f, 0.0f, 0.0f);
    split[0].Distance = 1000.0f;
    split[1].Normal = Vector3(-1.0f, 0.0f, 0.0f);
    split[1].Distance = -5.0f;
}

TEST(VegetationBatches, SplitWalksConsumeWhatLiesInsideTheSplit)
{
    World w;
    ASSERT_TRUE(w.Build(ThreeInARow(0)));
    Veg& veg = *w.veg;
    Camera cam = LookingNorth({0.0f, 5.0f, 0.0f});
    veg.Cull(cam, 0, nullptr, nullptr, 0, true, false, false, w.frame);
    veg.SetFrame(w.frame);
    TWorldPlane split[2];
    SplitAtMinusFive(split);
    veg.BuildSplitBatches(split);
    ASSERT_EQ(veg.m_NumNormalPipe, 1);
    EXPECT_EQ(veg.m_NormalPipe[0]->First->NumInstances, 2);
    // The same split again: only the straddling one is left in it.
    veg.m_NumNormalPipe = 0;
    veg.BuildSplitBatches(split);
    ASSERT_EQ(veg.m_NumNormalPipe, 1);
    EXPECT_EQ(veg.m_NormalPipe[0]->First->NumInstances, 1);
    // The final walk without a split takes what no split consumed.
    veg.m_NumNormalPipe = 0;
    veg.BuildSplitBatches(nullptr);
    ASSERT_EQ(veg.m_NumNormalPipe, 1);
    EXPECT_EQ(veg.m_NormalPipe[0]->First->NumInstances, 2);
    // A full walk after them skips the consumed position too.
    veg.m_NumNormalPipe = 0;
    veg.BuildBatches();
    EXPECT_EQ(veg.m_NormalPipe[0]->First->NumInstances, 2);
}

TEST(VegetationBatches, ShadowCastersInsideASplitAreDrawnOnce)
{
    const Vector3 sun(0.0f, -1.0f, 0.0f);
    World w;
    ASSERT_TRUE(w.Build(ThreeInARow(0x1), 12, false, &sun));
    Veg& veg = *w.veg;
    Camera cam = LookingNorth({0.0f, 5.0f, 0.0f});
    veg.Cull(cam, 0, nullptr, nullptr, 0, true, false, false, w.frame);
    veg.SetFrame(w.frame);
    ASSERT_NE(veg.m_ShadowObjects, nullptr);
    ASSERT_EQ(veg.m_ShadowObjects->NumShadowCasters, 3);
    TWorldPlane split[2];
    SplitAtMinusFive(split);
    TWorldPlane light[6];
    for (TWorldPlane& p : light)
        p.Normal = Vector3(0, 0, 0), p.Distance = 1.0f; // everything inside
    Matrix4 id;
    id.SetIdentity();
    EXPECT_TRUE(veg.BuildShadowBatches(split, light, id, id));
    EXPECT_EQ(veg.m_NormalPipe[0]->First->NumInstances, 2);
    EXPECT_EQ(veg.m_ShadowObjects->NumShadowCasters, 2);
    EXPECT_EQ(veg.m_NormalPipe[0]->First->Params[3], 0.0f);
    // A caster outside the light's volume is not drawn, but still leaves when it lies inside.
    light[0].Distance = -1.0f;
    split[1].Distance = 1000.0f;
    EXPECT_FALSE(veg.BuildShadowBatches(split, light, id, id));
    EXPECT_EQ(veg.m_ShadowObjects->NumShadowCasters, 0);
}

TEST(VegetationBatches, LongShadowBatchesGetABlockOfTheirOwn)
{
    // 256 copies of 16 floats fill a whole block of instance data.
    vegmap::Map m = OneObject(0x1);
    for (int32_t i = 0; i < 300; ++i)
        m.instances.push_back(vegmap::Place(0, float(i % 20) - 10.0f, 0, 30.0f + float(i / 20)));
    const Vector3 sun(0.0f, -1.0f, 0.0f);
    World w;
    ASSERT_TRUE(w.Build(m, 256, false, &sun));
    Veg& veg = *w.veg;
    Camera cam = LookingNorth({0.0f, 5.0f, 0.0f});
    veg.Cull(cam, 0, nullptr, nullptr, 0, true, false, false, w.frame);
    veg.SetFrame(w.frame);
    TWorldPlane split[2];
    split[0].Normal = split[1].Normal = Vector3(0, 0, 0);
    split[0].Distance = 1.0f;
    split[1].Distance = 0.0f;
    TWorldPlane light[6];
    for (TWorldPlane& p : light)
        p.Normal = Vector3(0, 0, 0), p.Distance = 1.0f;
    Matrix4 id;
    id.SetIdentity();
    ASSERT_TRUE(veg.BuildShadowBatches(split, light, id, id));
    const Veg::Bucket* first = veg.m_NormalPipe[0]->First;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->NumInstances, 256);
    ASSERT_NE(first->Next, nullptr);
    EXPECT_EQ(first->Next->NumInstances, 44);
    EXPECT_EQ(first->Matrices[255 * 16 + 15], 1.0f); // the last instance's translation w, written in bounds
}

TEST(VegetationBatches, GrassBatchesStopAtTwentyAndAtObjectChanges)
{
    vegmap::Map m;
    vegmap::Object a, b;
    a.flags = b.flags = 0x100;
    m.objects = {a, b};
    for (int32_t i = 0; i < 30; ++i)
        m.instances.push_back(vegmap::Place(0, 0.0f, 0, 10.0f + float(i)));
    // Two objects alternating in depth.
    m.instances.push_back(vegmap::Place(1, 1.0f, 0, 100.5f));
    m.instances.push_back(vegmap::Place(0, 1.0f, 0, 101.5f));
    m.instances.push_back(vegmap::Place(1, 1.0f, 0, 102.5f));
    World w;
    ASSERT_TRUE(w.Build(m, 64)); // a copy count above the 20 a grass batch holds
    Veg& veg = *w.veg;
    Camera cam = LookingNorth({0.0f, 5.0f, 0.0f});
    veg.Cull(cam, 0, nullptr, nullptr, 0, true, true, false, w.frame);
    veg.SetFrame(w.frame);
    ASSERT_EQ(veg.m_RenderNumAlphaInstances, 33);
    std::vector<Veg::AlphaBatch> batches;
    veg.BuildAlphaBatches(batches);
    ASSERT_EQ(batches.size(), 5u);
    EXPECT_EQ(batches[0].Count, 1); // the three alternating, farthest first
    EXPECT_EQ(batches[1].Count, 1);
    EXPECT_EQ(batches[2].Count, 1);
    EXPECT_EQ(batches[3].Count, 20);
    EXPECT_EQ(batches[4].Count, 10);
}

// ---- Wind ------------------------------------------------------------------------------------

TEST(VegetationWind, SnapsFirstThenLagsWithTheStepHeldAtPointThree)
{
    SeedRand(5);
    Veg veg;
    veg.UpdateWind(0.1f);
    float peak = 0.0f;
    for (float v : veg.m_WindTable)
        peak = std::max(peak, std::fabs(v));
    EXPECT_FLOAT_EQ(peak, 1.0f);
    EXPECT_FLOAT_EQ(veg.m_WindTime, 0.5f);
    const float t0 = float(0.2199999988079071f * 8.0 * veg.m_WindTable[0]);
    EXPECT_FLOAT_EQ(veg.m_WindVectors[0].x, t0); // snapped
    EXPECT_FLOAT_EQ(veg.m_WindVectors[0].z, float(1.76 * veg.m_WindTable[512]));
    const Vector3 before = veg.m_WindVectors[1];
    veg.UpdateWind(1.0f); // held at 0.3: the clock moves 1.5, the vectors 0.15 of the way
    EXPECT_FLOAT_EQ(veg.m_WindTime, 2.0f);
    const float target = float(0.2199999988079071f * 8.0 * veg.m_WindTable[3]);
    EXPECT_NEAR(veg.m_WindVectors[1].x, before.x + (target - before.x) * 0.15f, 1e-6f);
    const float targetZ = float(0.2199999988079071f * 8.0 * veg.m_WindTable[(3 - 512) & 1023]);
    EXPECT_NEAR(veg.m_WindVectors[1].z, before.z + (targetZ - before.z) * 0.15f, 1e-6f);
    EXPECT_EQ(veg.m_WindVectors[1].y, 0.0f);
    // Past a multiple of 1024 the index wraps without a jump.
    veg.m_WindTime = 1023.5f;
    veg.UpdateWind(0.2f);
    EXPECT_EQ(int32_t(veg.m_WindTime), 1024);
}

// The plants' random numbers are their own: a level's batches hold the same wind and bend
// whichever thread loads and draws them, and whatever that thread drew before.
TEST(VegetationWind, TheBatchesAreTheSameWhicheverThreadBuildsThemFirst)
{
    struct Drawn
    {
        std::vector<int32_t> windIndices;
        std::vector<float> params;
        float table[Veg::WIND_TABLE_SIZE];
    };
    auto draw = [](uint32_t threadSeed, int32_t earlierDraws, Drawn& out)
    {
        SeedRand(threadSeed);
        for (int32_t i = 0; i < earlierDraws; ++i)
            Rand();
        BatchWorld w;
        ASSERT_TRUE(w.Make(40, 12));
        for (int32_t i = 0; i < 3; ++i)
            w.veg->UpdateWind(0.1f);
        w.veg->BuildBatches();
        for (int32_t i = 0; i < w.veg->m_NumInstances; ++i)
            out.windIndices.push_back(w.veg->m_Instances[i].WindIndex);
        ASSERT_GT(w.veg->m_NumNormalPipe, 0);
        for (const Veg::Bucket* b = w.veg->m_NormalPipe[0]->First; b != nullptr; b = b->Next)
            out.params.insert(out.params.end(), b->Params, b->Params + 4 * b->NumInstances);
        std::copy(std::begin(w.veg->m_WindTable), std::end(w.veg->m_WindTable), out.table);
        RandSequence thread(threadSeed);
        for (int32_t i = 0; i < earlierDraws; ++i)
            thread.Next();
        EXPECT_EQ(Rand(), thread.Next()) << "the plants left the thread's own numbers alone";
    };
    Drawn here, again, there;
    draw(1, 0, here);
    draw(99, 17, again);
    std::thread other([&]() { draw(12345, 3, there); });
    other.join();
    ASSERT_EQ(here.params.size(), size_t(40 * 4));
    // The 40 instances do not all pick one wind vector, so the bend differs between them.
    EXPECT_GT(std::set<int32_t>(here.windIndices.begin(), here.windIndices.end()).size(), 4u);
    for (const Drawn* d : {&again, &there})
    {
        EXPECT_EQ(d->windIndices, here.windIndices);
        EXPECT_EQ(d->params, here.params);
        EXPECT_EQ(std::memcmp(d->table, here.table, sizeof here.table), 0);
    }
}

// ---- Sorting ---------------------------------------------------------------------------------

TEST(VegetationSort, SortsLikeTheStandardSortForEverySize)
{
    SeedRand(11);
    for (int32_t n : {0, 1, 2, 6, 7, 8, 40, 41, 200, 1000})
    {
        std::vector<float> keys(static_cast<size_t>(n));
        for (float& k : keys)
            k = float(Rand() % 50); // many equal keys
        std::vector<uint16_t> idx(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            idx[size_t(i)] = uint16_t(i);
        std::vector<uint16_t> down = idx;
        SortIndicesByKey(keys.data(), idx.data(), n);
        SortIndicesByKeyDescending(keys.data(), down.data(), n);
        for (int32_t i = 1; i < n; ++i)
        {
            EXPECT_LE(keys[idx[size_t(i - 1)]], keys[idx[size_t(i)]]) << n;
            EXPECT_GE(keys[down[size_t(i - 1)]], keys[down[size_t(i)]]) << n;
        }
        std::vector<uint16_t> seen = idx;
        std::sort(seen.begin(), seen.end());
        for (int32_t i = 0; i < n; ++i)
            EXPECT_EQ(seen[size_t(i)], i);
    }
}

} // namespace
} // namespace Vesk::test
