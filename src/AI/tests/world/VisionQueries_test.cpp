// The vision queries on the demo world through the real world wrapper: the light term indoors
// and outdoors (with and without the outdoor map), the grass term with and without an eye, the
// weights, and the vision job on the real service thread, cut when its receiver goes.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "AI/foundation/AI_Alloc.h"
#include "AI/manager/AI_ServiceThread.h"
#include "AI/perception/AI_VisionAnalyzer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "AIWorldFixture.h"
#include "world/VisionMapWriters.h"

namespace Vesk::kavrel::ai::testkit
{
namespace
{

const Vector3 kUp{0.0f, 1.0f, 0.0f};
// In the outdoor map's shaded corner (byte 160) and in its open part (byte 0), outside every room.
const Vector3 kShaded = Vector3(-60.0f, 40.0f, -60.0f) * kDemoScale;
const Vector3 kOpen = Vector3(30.0f, 40.0f, -30.0f) * kDemoScale;
// The middle of the yard's grass patch.
const Vector3 kInGrass = Vector3(0.0f, 0.0f, 22.0f) * kDemoScale;
// Under the hall's floor, 2 below the room: 5 above it (where the light term asks for the room)
// is inside.
const Vector3 kIndoor{0.0f, -2.0f, -5.0f * kDemoScale};

class VisionQueries : public AIWorldTest
{
protected:
    VisionAnalyzer& Vision() { return *TheManager().GetComponent<VisionAnalyzer>(); }
    void LoadMaps()
    {
        const std::vector<uint8_t> outdoor = worldfile::DemoOutdoorVisionMap();
        test::MemoryLoad load(outdoor);
        ASSERT_TRUE(Vision().LoadOutdoorVisionMap(&load));
        const std::vector<uint8_t> grass = worldfile::DemoGrassVisionMap();
        ASSERT_TRUE(Vision().LoadGrassVisionMap(grass.data(), grass.size()));
    }
    float Above(const Vector3& p) { return std::fmax(Wrapper().GetLightLevel(p + kUp * 8.0f), Wrapper().GetLightLevel(p + kUp * 4.0f)); }
};

TEST_F(VisionQueries, TheLightTermByPlaceAndFlag)
{
    ASSERT_EQ(Wrapper().GetRoomId(kShaded + kUp * 5.0f), -1);
    ASSERT_EQ(Wrapper().GetRoomId(kIndoor), -1);
    ASSERT_GT(Wrapper().GetRoomId(kIndoor + kUp * 5.0f), 0);
    // Without the outdoor map the world's light serves everywhere.
    struct Case
    {
        Vector3 p;
        uint32_t flags;
        const char* what;
    } before[] = {
        {kIndoor, VISION_LIGHT, "the hall, above"},
        {kShaded, VISION_LIGHT, "outdoors without a map"},
    };
    for (const Case& c : before)
        EXPECT_FLOAT_EQ(Vision().ComputeVision(c.p, c.flags, nullptr), Above(c.p)) << c.what;
    EXPECT_FLOAT_EQ(Vision().ComputeVision(InHall(), VISION_LIGHT | VISION_LIGHT_AT_POSITION, nullptr),
                    Wrapper().GetLightLevel(InHall() + kUp * 2.0f));

    LoadMaps();
    const float shaded = 1.0f - 160.0f / 255.0f;
    EXPECT_NEAR(Vision().ComputeVision(kShaded, VISION_LIGHT, nullptr), shaded, 1e-5f);
    EXPECT_NEAR(Vision().ComputeVision(kOpen, VISION_LIGHT, nullptr), 1.0f, 1e-5f);
    // Indoors the map is never used, even one that hides everything.
    const float box[6] = {-100.0f * kDemoScale, -50.0f * kDemoScale, -100.0f * kDemoScale,
                          100.0f * kDemoScale,  50.0f * kDemoScale,  100.0f * kDemoScale};
    const std::vector<uint8_t> hiding = worldfile::OutdoorVisionMapChunk(box, std::vector<uint8_t>(16, 255));
    test::MemoryLoad load(hiding);
    ASSERT_TRUE(Vision().LoadOutdoorVisionMap(&load));
    EXPECT_FLOAT_EQ(Vision().ComputeVision(kOpen, VISION_LIGHT, nullptr), 0.0f);
    ASSERT_GT(Above(kIndoor), 0.0f);
    EXPECT_FLOAT_EQ(Vision().ComputeVision(kIndoor, VISION_LIGHT, nullptr), Above(kIndoor));
    EXPECT_FLOAT_EQ(Vision().ComputeVision(InHall(), VISION_LIGHT | VISION_LIGHT_AT_POSITION, nullptr),
                    Wrapper().GetLightLevel(InHall() + kUp * 2.0f));
    LoadMaps();
    // Flags 0 ask nothing; the grass flag alone ignores the light.
    EXPECT_FLOAT_EQ(Vision().ComputeVision(kShaded, 0, nullptr), 1.0f);
    EXPECT_FLOAT_EQ(Vision().ComputeVision(kShaded, VISION_GRASS, nullptr), 1.0f);

    VisionParams dark;
    dark.coeff0 = 0.0f;
    EXPECT_FLOAT_EQ(Vision().ComputeVision(kOpen, VISION_LIGHT, &dark), 0.0f);
    EXPECT_FLOAT_EQ(Vision().ComputeVision(kOpen, VISION_GRASS, &dark), 1.0f) << "the light is not asked";
    VisionParams bright;
    bright.coeff0 = 4.0f;
    EXPECT_FLOAT_EQ(Vision().ComputeVision(kShaded, VISION_LIGHT, &bright), 1.0f) << "clamped";
}

TEST_F(VisionQueries, TheGrassTermWithAndWithoutAnEye)
{
    LoadMaps();
    const float smoothed = Vision().SampleGrassSmoothed(kInGrass);
    ASSERT_LT(smoothed, 0.5f) << "the patch's thick middle";
    EXPECT_FLOAT_EQ(Vision().ComputeVision(kInGrass, VISION_GRASS, nullptr), smoothed);
    // Both terms: the smaller.
    const float light = Vision().ComputeVision(kInGrass, VISION_LIGHT, nullptr);
    EXPECT_FLOAT_EQ(Vision().ComputeVision(kInGrass, VISION_LIGHT | VISION_GRASS, nullptr), std::fmin(light, smoothed));

    VisionParams params;
    params.coeff1 = 0.5f;
    EXPECT_NEAR(Vision().ComputeVision(kInGrass, VISION_GRASS, &params), 1.0f - (1.0f - smoothed) * 0.5f, 1e-6f);
    params.coeff1 = 0.0f;
    EXPECT_FLOAT_EQ(Vision().ComputeVision(kInGrass, VISION_GRASS, &params), 1.0f);

    // An eye: near (under 5 horizontally) sees everything; far and level sees the grass along
    // the line; far and high looks down into it.
    struct Case
    {
        Vector3 eye;
        float expected;
        const char* what;
    } cases[] = {
        {kInGrass + Vector3(3.0f, 10.0f, 0.0f), 1.0f, "near"},
        {kInGrass + Vector3(0.0f, 0.0f, -100.0f), -1.0f, "far, level"},
        {kInGrass + Vector3(0.0f, 300.0f, -60.0f), -2.0f, "far, high"},
    };
    float level = 0.0f;
    for (const Case& c : cases)
    {
        VisionParams withEye;
        withEye.eye = &c.eye;
        const float v = Vision().ComputeVision(kInGrass, VISION_GRASS, &withEye);
        EXPECT_FLOAT_EQ(v, Vision().GetGrassToEye(kInGrass, c.eye)) << c.what;
        if (c.expected >= 0.0f)
            EXPECT_FLOAT_EQ(v, c.expected) << c.what;
        else if (c.expected == -1.0f)
        {
            // s0 = the grass at the spot; 20 and 30 along the line toward the eye still in the
            // patch (its near edge is 8 away: z 14), 40 outside it.
            const Vector3 dir(0.0f, 0.0f, -1.0f);
            const float s0 = Vision().SampleGrass(kInGrass);
            const float s20 = Vision().SampleGrass(kInGrass + dir * 20.0f);
            const float s30 = Vision().SampleGrass(kInGrass + dir * 30.0f);
            const float s40 = Vision().SampleGrass(kInGrass + dir * 40.0f);
            EXPECT_NEAR(v, (4.0f * s0 + 2.0f * s20 + s30 + 0.5f * s40) / 7.5f, 1e-5f) << c.what;
            level = v;
        }
        else
            EXPECT_GT(v, level) << c.what;
    }
}

TEST(VisionElevation, NearHighAndLevelEyes)
{
    const Vector3 target{0.0f, 0.0f, 0.0f};
    struct Case
    {
        Vector3 eye;
        float expected;
        const char* what;
    } cases[] = {
        {{4.99f, 100.0f, 0.0f}, 1.0f, "under 5 horizontally"},
        {{5.0f, 0.0f, 0.0f}, 0.9f, "level, 5 away"},
        {{25.0f, -10.0f, 0.0f}, 0.5f, "lower: no elevation term"},
        {{100.0f, 0.0f, 0.0f}, 0.0f, "level, past 50"},
        {{0.0f, 97.0f, 100.0f}, std::sqrt(0.5f), "45 degrees down, past 50"},
        {{0.0f, 1e6f, 100.0f}, 1.0f, "straight down"},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(VisionAnalyzer::GetElevationVisibility(target, c.eye), c.expected, 1e-4f) << c.what;
}

// Records the results the service thread delivers.
class Receiver : public IAsyncCallback
{
public:
    virtual ~Receiver() = default;
    void OnAsyncResult(uint32_t kind, uint32_t request, const utility::Variant* result) override
    {
        ++results;
        lastKind = kind;
        lastRequest = request;
        lastValue = result != nullptr ? result->GetFloat() : -1.0f;
    }
    int results = 0;
    uint32_t lastKind = 0;
    uint32_t lastRequest = 0;
    float lastValue = -1.0f;
};

TEST_F(VisionQueries, TheJobRunsOnTheServiceThreadAndIsCutWhenItsReceiverGoes)
{
    LoadMaps();
    ServiceThread& service = *TheManager().GetComponent<ServiceThread>();
    ASSERT_TRUE(service.Initialize());
    Receiver delivered;
    Receiver gone;
    const Vector3 eye = kInGrass + Vector3(0.0f, 0.0f, -100.0f);
    VisionParams params;
    params.coeff1 = 0.5f;
    params.eye = &eye;
    auto* job = utility::new_dynamic<ComputeVisionAsyncWorker>(&TheManager(), &delivered, 0x30001u, 7u, kInGrass,
                                                               uint32_t(VISION_GRASS | VISION_LIGHT), &params);
    auto* cut = utility::new_dynamic<ComputeVisionAsyncWorker>(&TheManager(), &gone, 0x30001u, 8u, kInGrass,
                                                               uint32_t(VISION_LIGHT), nullptr);
    ASSERT_NE(job, nullptr);
    ASSERT_NE(cut, nullptr);
    EXPECT_TRUE(job->HasEyeCopy());
    // The receiver of the second job goes before the service thread reaches it.
    EXPECT_TRUE(cut->OnEvent(AI_EVENT_OBJECT_DESTROYED, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, &gone), {}));
    EXPECT_FALSE(job->OnEvent(AI_EVENT_OBJECT_DESTROYED, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, &gone), {}));
    EXPECT_FALSE(job->OnEvent(1, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, &delivered), {})) << "only kind 0 cuts";
    const float expected = Vision().ComputeVision(kInGrass, VISION_GRASS | VISION_LIGHT, &params);
    service.AddWorker(job);
    service.AddWorker(cut);
    job->Release();
    cut->Release();
    for (int i = 0; i < 2000 && delivered.results == 0; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        service.UpdateAsync();
    }
    service.Shutdown();
    service.UpdateAsync();
    ASSERT_EQ(delivered.results, 1);
    EXPECT_EQ(delivered.lastKind, 0x30001u);
    EXPECT_EQ(delivered.lastRequest, 7u);
    EXPECT_FLOAT_EQ(delivered.lastValue, expected);
    EXPECT_EQ(gone.results, 0);

    // Run by hand: a job without a receiver and a cut one finish without a result.
    utility::Variant result;
    auto* orphan =
        utility::new_dynamic<ComputeVisionAsyncWorker>(&TheManager(), nullptr, 1u, ComputeVisionAsyncWorker::Probe{});
    EXPECT_EQ(orphan->ServiceUpdate(&result), uint32_t(ASYNC_FINISHED_NO_RESULT));
    orphan->Release();
    Receiver later;
    auto* own =
        utility::new_dynamic<ComputeVisionAsyncWorker>(&TheManager(), &later, 2u, ComputeVisionAsyncWorker::Probe{});
    EXPECT_EQ(own->ServiceUpdate(&result), uint32_t(ASYNC_FINISHED));
    EXPECT_TRUE(own->OnEvent(AI_EVENT_OBJECT_DESTROYED, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, &later), {}));
    EXPECT_EQ(own->ServiceUpdate(&result), uint32_t(ASYNC_FINISHED_NO_RESULT));
    EXPECT_EQ(own->GetState(), uint16_t(IAsyncWorker::STATE_FINISHED));
    own->Release();
}

} // namespace
} // namespace Vesk::kavrel::ai::testkit
