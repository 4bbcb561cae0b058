// The polyline walker of the NPC's course samples, and the stuck window's 304 bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AI/actors/AI_BaseNPC.h"

namespace Vesk::kavrel::ai
{
namespace
{

// Asks a fixed number of times instead of stopping at the end, so calls on an exhausted curve are
// tested too. HasPoint is read after Next because it speaks for the point just returned; the value
// alone cannot tell, as the origin may be a real sample.
std::vector<Vector3> Walk(const std::vector<Vector3>& points, float step, int asks)
{
    PathCurve curve(points.data(), uint32_t(points.size()), step);
    std::vector<Vector3> got;
    for (int i = 0; i < asks; ++i)
    {
        const Vector3 p = curve.Next();
        if (curve.HasPoint())
            got.push_back(p);
        else
            EXPECT_EQ(p.GetSquaredLength(), 0.0f) << "an exhausted curve gives the origin";
    }
    return got;
}

TEST(NPCPathCurve, SamplesLieAtMultiplesOfTheStepAndSegmentsOfNoLengthAreSteppedOver)
{
    struct Case
    {
        const char* what;
        std::vector<Vector3> points;
        float step;
        std::vector<Vector3> samples;
    };
    // In the corner case the samples lie 0, 3 and 6 along the line. The first segment is 4 long,
    // so 6 falls 2 into the second, at (4, 0, 2); 9 is past the whole length of 8.
    const Case cases[] = {
        {"one segment of 10", {{0, 0, 0}, {10, 0, 0}}, 6.25f, {{0, 0, 0}, {6.25f, 0, 0}}},
        {"the end counts", {{0, 0, 0}, {10, 0, 0}}, 5.0f, {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}}},
        {"round a corner", {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}}, 3.0f, {{0, 0, 0}, {3, 0, 0}, {4, 0, 2}}},
        {"a repeated point", {{0, 0, 0}, {4, 0, 0}, {4, 0, 0}, {4, 0, 4}}, 2.0f,
         {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {4, 0, 2}, {4, 0, 4}}},
        {"only a repeated point", {{1, 0, 1}, {1, 0, 1}}, 2.0f, {}},
        {"through the origin", {{-2, 0, 0}, {2, 0, 0}}, 2.0f, {{-2, 0, 0}, {0, 0, 0}, {2, 0, 0}}},
    };
    for (const Case& c : cases)
    {
        // Eight asks are more than the longest list of five samples, so each case also runs past
        // its end.
        const std::vector<Vector3> got = Walk(c.points, c.step, 8);
        // Must stop the test on a mismatch, since the loop below indexes the expected samples by
        // the size of got.
        ASSERT_EQ(got.size(), c.samples.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_LT((got[i] - c.samples[i]).GetLength(), 1e-5f) << c.what << " " << i;
    }
}

TEST(NPCPathCurve, AStepItCannotUseGivesNoSamples)
{
    const std::vector<Vector3> line = {{0, 0, 0}, {10, 0, 0}};
    EXPECT_TRUE(Walk(line, 0.0f, 4).empty());
    EXPECT_TRUE(Walk(line, 50.0f, 4).empty());
    // A step of 49 is accepted but longer than the line of 10, so only the start is sampled.
    EXPECT_EQ(Walk(line, 49.0f, 4).size(), 1u);
}

TEST(NPCStuckWindow, ThreeHundredFourBytesFieldByFieldAndACountAbove24Refused)
{
    BaseNPC::Impl::VelocityWindow w;
    w.count = 3;
    for (uint32_t i = 0; i < BaseNPC::Impl::VELOCITY_WINDOW; ++i)
        w.samples[i] = Vector3(float(i), -float(i), 0.5f);
    w.sum = Vector3(1.0f, 2.0f, 3.0f);
    // 4 bytes of count and padding, 24 samples of 12 and a sum of 12 make 304; the extra byte
    // shows a write past the end.
    uint8_t bytes[BaseNPC::Impl::VELOCITY_WINDOW_BYTES + 1];
    // A filler other than zero proves that Pack itself writes the padding zeros.
    std::memset(bytes, 0xAB, sizeof(bytes));
    w.Pack(bytes);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 0) << "padding";
    EXPECT_EQ(bytes[3], 0);
    // Sample 1's x is 1.0f: 00 00 80 3F.
    EXPECT_EQ(bytes[4 + 12 + 3], 0x3F);
    EXPECT_EQ(bytes[4 + 12 + 2], 0x80);
    // The sum's z (3.0f, 00 00 40 40) ends the record.
    EXPECT_EQ(bytes[303], 0x40);
    EXPECT_EQ(bytes[304], 0xAB) << "nothing beyond 304";

    BaseNPC::Impl::VelocityWindow back;
    ASSERT_TRUE(back.Unpack(bytes));
    EXPECT_EQ(back.count, 3);
    EXPECT_EQ(back.samples[23].x, 23.0f);
    EXPECT_EQ(back.sum.y, 2.0f);

    bytes[0] = 25;
    EXPECT_FALSE(back.Unpack(bytes));
    EXPECT_EQ(back.count, 3) << "a refused window is left alone";
    // 24 is the full window and still valid; only the count byte differs from the refused record.
    bytes[0] = 24;
    EXPECT_TRUE(back.Unpack(bytes));
}

} // namespace
} // namespace Vesk::kavrel::ai
