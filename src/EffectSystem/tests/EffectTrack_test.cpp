// Effect animation tracks: locating the segment, smoothing, the random terms of scalar, colour
// and vector keys, bounded loading and the random table's seeding.
#include "EffectSystem/EffectTrack.h"

#include "Core/Rand.h"
#include "effects/EffectWriters.h"
#include "tests/support/LogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace Vesk
{
namespace
{

namespace ew = effectwriters;

// A random table of known values, so that every random term can be worked out by hand.
float E(int32_t row, int32_t column)
{
    // Row 11 gives 0.27 at column 0, 0.30 at column 1 and so on up to 0.48 at column 7, so a term
    // read from a wrong column shows. Values run from 0 to 0.49, inside the 0 to 0.5 range of the
    // real table.
    return float((row * 7 + column * 3) % 50) / 100.0f;
}

// The table is global, so each test sets it up afresh and closes it afterwards. Expected values
// below are computed with E and hold only while the table keeps these contents.
class EffectTrackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The table must exist before the loop writes to it. The assertion leaves SetUp on a null
        // pointer, so the fill never goes through one.
        EffectInitRandomTable();
        ASSERT_NE(g_pfRandomTable, nullptr);
        // Rows lie one after another: the entry for row r and column c is at r *
        // EFFECT_RANDOM_COLUMNS + c.
        for (int32_t r = 0; r < EFFECT_RANDOM_ROWS; ++r)
            for (int32_t c = 0; c < EFFECT_RANDOM_COLUMNS; ++c)
                g_pfRandomTable[r * EFFECT_RANDOM_COLUMNS + c] = E(r, c);
    }
    void TearDown() override { EffectCloseRandomTable(); }

    // Writes the keys to bytes and reads them back, requiring the reader to stop exactly at the
    // end. The bytes die on return while the track is evaluated later, so the track must hold its
    // own keys. A failed assertion here leaves only this helper; the calling test goes on.
    static void Load(EffectAnimTrack& track, ew::TrackKind kind, const std::vector<ew::TrackKey>& keys,
                     bool smooth = false)
    {
        const ew::Bytes bytes = ew::TrackBytes(kind, keys, smooth);
        ASSERT_EQ(track.Load(bytes.data(), bytes.data() + bytes.size(), kind), bytes.data() + bytes.size());
    }
};

// The range counts only when the flags ask for a random term, so a key with a range and no flag
// stays plain.
ew::TrackKey Scalar(float time, float value, float range = 0.0f, uint32_t flags = 0)
{
    return ew::ScalarKey(time, value, range, flags);
}

ew::TrackKey Vec(float time, Vector3 v, Vector3 r = {0, 0, 0}, uint32_t flags = 0)
{
    return ew::VectorKey(time, v.x, v.y, v.z, r.x, r.y, r.z, flags);
}

// Both vectors need four entries: the components are indexed without a check, and the range goes
// on as a bare pointer.
ew::TrackKey Col(float time, std::vector<uint8_t> c, std::vector<uint8_t> range = {0, 0, 0, 0}, uint32_t flags = 0)
{
    return ew::ColorKey(time, c[0], c[1], c[2], c[3], range.data(), flags);
}

TEST_F(EffectTrackTest, PlainEvaluationFindsTheSegment)
{
    EffectAnimTrack empty;
    EXPECT_EQ(empty.Evaluate(3.0f), 0.0f);
    // Filled with 9 so that a call that left the bytes alone would fail the check for zeros.
    uint8_t color[4] = {9, 9, 9, 9};
    empty.EvaluateRandom(1.0f, color, 0.1f, 0.2f, 3);
    EXPECT_EQ(color[0] | color[1] | color[2] | color[3], 0) << "no keys: all four bytes zero";

    EffectAnimTrack one;
    Load(one, ew::TRACK_SCALAR, {Scalar(5.0f, 7.0f)});
    for (float t : {-10.0f, 5.0f, 100.0f})
        EXPECT_EQ(one.Evaluate(t), 7.0f);

    // The two segments have different slopes, so a wrong choice shows: t 15 gives 10 + 20 * 0.5 =
    // 20, while running the first segment on would give 15.
    EffectAnimTrack track;
    Load(track, ew::TRACK_SCALAR, {Scalar(0.0f, 0.0f), Scalar(10.0f, 10.0f), Scalar(20.0f, 30.0f)});
    const struct
    {
        float t, expected;
    } cases[] = {
        {-1.0f, 0.0f},  // before the first key
        {0.0f, 0.0f},   // on the first key
        {5.0f, 5.0f},   // inside the first segment
        {10.0f, 10.0f}, // on an inner key: the segment starting there, f = 0
        {15.0f, 20.0f}, // inside the second segment
        {20.0f, 30.0f}, // on the last key
        {99.0f, 30.0f}, // after the last key
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(track.Evaluate(c.t), c.expected) << "t " << c.t;
}

TEST_F(EffectTrackTest, KeysOutOfOrderAndTimesThatAreNoNumber)
{
    // Keys out of order: inside the outer keys, the segment starts at the last key from the
    // back whose time is at or before t.
    EffectAnimTrack track;
    // At t 7 both key 1 (time 6) and key 2 (time 2) are at or before t. Key 2 is met first from
    // the back, giving 20 + 80 * 5/8 = 70.
    Load(track, ew::TRACK_SCALAR, {Scalar(0.0f, 0.0f), Scalar(6.0f, 6.0f), Scalar(2.0f, 20.0f), Scalar(10.0f, 100.0f)});
    const struct
    {
        float t, expected;
    } cases[] = {
        {1.0f, 1.0f},    // 0 <= 1 < 6, keys 2 and 1 are after t: the first segment
        {4.0f, 40.0f},   // key 2 (time 2) starts the segment up to key 3: 20 + 80 * 2/8
        {7.0f, 70.0f},   // still from key 2
        {-1.0f, 0.0f},   // before the first key
        {10.0f, 100.0f}, // the last key
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(track.Evaluate(c.t), c.expected) << "t " << c.t;

    // A time that is no number falls in no segment: the first key stands for the track, with
    // its random term from the lone key's columns.
    const float nan = std::nanf("");
    // Comparisons with such a time are all false, so neither the range checks nor the search for a
    // segment can settle on a key.
    EXPECT_EQ(track.Evaluate(nan), 0.0f);
    EffectAnimTrack random;
    // With two keys the lone key's column is n - 1 = 1, and E(3, 1) is 0.24, so the result is 1 +
    // (0.24 + 0.25) * 2 = 1.98.
    Load(random, ew::TRACK_SCALAR, {Scalar(0.0f, 1.0f, 2.0f, EFFECT_KEY_RANDOM), Scalar(1.0f, 5.0f)});
    float out = -1.0f;
    random.EvaluateRandom(nan, out, 0.25f, 0.0f, 3);
    EXPECT_FLOAT_EQ(out, 1.0f + (E(3, 1) + 0.25f) * 2.0f);
    uint8_t color[4] = {};
    EffectAnimTrack colors;
    Load(colors, ew::TRACK_COLOR, {Col(0, {1, 2, 3, 4}), Col(1, {9, 9, 9, 9})});
    colors.EvaluateRandom(nan, color, 0.0f, 0.0f, 3);
    EXPECT_EQ(color[0], 1);
    EXPECT_EQ(color[3], 4);

    // Infinite key times leave a segment without a fraction: its first key stands, in every
    // kind of track (the colour blend turns the fraction into an integer).
    const float inf = std::numeric_limits<float>::infinity();
    // Here the fraction would be infinity divided by infinity, which is no number, and blending
    // with it would spoil the result.
    EffectAnimTrack endless;
    Load(endless, ew::TRACK_SCALAR, {Scalar(-inf, 3.0f), Scalar(inf, 9.0f)});
    EXPECT_EQ(endless.Evaluate(0.5f), 3.0f);
    EffectAnimTrack endlessColors;
    Load(endlessColors, ew::TRACK_COLOR, {Col(-inf, {1, 2, 3, 4}), Col(1, {9, 9, 9, 9})});
    endlessColors.EvaluateRandom(0.5f, color, 0.0f, 0.0f, 3);
    EXPECT_EQ(color[0], 1);
    EXPECT_EQ(color[3], 4);
}

TEST_F(EffectTrackTest, OnlyVectorTracksEaseWithTheCosine)
{
    // The segment is 4 long, so f is t / 4, and the falling z axis checks that easing works the
    // same way downwards.
    const std::vector<ew::TrackKey> keys = {Vec(0.0f, {0, 0, 0}), Vec(4.0f, {8, 4, -4})};
    EffectAnimTrack smooth, linear;
    Load(smooth, ew::TRACK_VECTOR, keys, true);
    Load(linear, ew::TRACK_VECTOR, keys, false);
    Vector3 v;
    smooth.Evaluate(2.0f, v);
    EXPECT_NEAR(v.x, 4.0f, 1e-5f) << "the middle of a segment stays the middle";
    smooth.Evaluate(1.0f, v);
    // f = 0.25 eases to about 0.146, so x is about 1.17 where the linear track gives 2.
    const float eased = (1.0f - std::cos(0.25f * 3.14159265f)) / 2.0f;
    EXPECT_NEAR(v.x, 8.0f * eased, 1e-5f);
    EXPECT_NEAR(v.z, -4.0f * eased, 1e-5f);
    linear.Evaluate(1.0f, v);
    EXPECT_NEAR(v.x, 2.0f, 1e-5f);
    smooth.Evaluate(4.0f, v);
    EXPECT_EQ(v.y, 4.0f) << "the ends match the plain values";

    EffectAnimTrack scalar;
    // Loaded with the smooth flag set; easing would give about 1.17 instead of 2. The random path
    // is checked as well, and with unflagged keys it must give the plain value.
    Load(scalar, ew::TRACK_SCALAR, {Scalar(0.0f, 0.0f), Scalar(4.0f, 8.0f)}, true);
    EXPECT_FLOAT_EQ(scalar.Evaluate(1.0f), 2.0f) << "scalar tracks ignore the smooth flag";
    float s = 0.0f;
    scalar.EvaluateRandom(1.0f, s, 0.0f, 0.0f, 0);
    EXPECT_FLOAT_EQ(s, 2.0f);
}

TEST_F(EffectTrackTest, RandomTermsOfScalarColourAndVectorKeys)
{
    // The two differ so that swapping the left key's r1 and the right key's r2 changes the result.
    const float r1 = 0.25f, r2 = 0.125f;
    const int32_t row = 11;
    auto e = [&](int32_t c) { return E(row, c); };
    constexpr uint32_t R = EFFECT_KEY_RANDOM, R2 = EFFECT_KEY_RANDOM_TWO;

    struct ScalarCase
    {
        const char* what;
        std::vector<ew::TrackKey> keys;
        float t, expected;
    };
    // In the segment case k is 1 and f is 0.5: the left end is 1 + (0.30 + 0.25) * 2 = 2.1, the
    // right end 3 + (0.33 + 0.125) * 1 = 3.455, and the result 2.7775. Outside the keys the column
    // depends on the number of keys, not on which key is used.
    const ScalarCase scalars[] = {
        {"one key, flagged: column n-1", {Scalar(0, 2.0f, 4.0f, R)}, 3.0f, 2.0f + (e(0) + r1) * 4.0f},
        {"after the last key: column n-1 with r1",
         {Scalar(0, 1.0f), Scalar(1, 2.0f), Scalar(2, 3.0f, 2.0f, R)},
         5.0f,
         3.0f + (e(2) + r1) * 2.0f},
        {"before the first key: still column n-1",
         {Scalar(1, 1.0f, 2.0f, R), Scalar(2, 5.0f)},
         0.0f,
         1.0f + (e(1) + r1) * 2.0f},
        {"segment: left r1 at column k, right r2 at column k+1",
         {Scalar(0, 0.0f), Scalar(2, 1.0f, 2.0f, R), Scalar(4, 3.0f, 1.0f, R)},
         3.0f,
         (1.0f + (e(1) + r1) * 2.0f) + ((3.0f + (e(2) + r2) * 1.0f) - (1.0f + (e(1) + r1) * 2.0f)) * 0.5f},
        {"unflagged keys take no random part", {Scalar(0, 1.0f, 9.0f), Scalar(2, 3.0f, 9.0f)}, 1.0f, 2.0f},
        {"the two-sided flag means nothing to scalars", {Scalar(0, 1.0f, 9.0f, R2)}, 0.0f, 1.0f},
    };
    for (const ScalarCase& c : scalars)
    {
        EffectAnimTrack track;
        Load(track, ew::TRACK_SCALAR, c.keys);
        float out = 0.0f;
        track.EvaluateRandom(c.t, out, r1, r2, row);
        EXPECT_NEAR(out, c.expected, 1e-5f) << c.what;
    }

    // Colour: each component adds trunc((E + r) * range), then the segment blends with s/256.
    {
        // Component i reads column i. The second one gives 20 + trunc(0.55 * 50) = 20 + 27 = 47,
        // and a range of 0 leaves the third at 30 in spite of the flag.
        EffectAnimTrack one;
        Load(one, ew::TRACK_COLOR, {Col(0, {10, 20, 30, 40}, {100, 50, 0, 200}, R)});
        uint8_t c[4];
        one.EvaluateRandom(0.0f, c, r1, r2, row);
        EXPECT_EQ(c[0], uint8_t(10 + int((e(0) + r1) * 100)));
        EXPECT_EQ(c[1], uint8_t(20 + int((e(1) + r1) * 50)));
        EXPECT_EQ(c[2], 30);
        EXPECT_EQ(c[3], uint8_t(40 + int((e(3) + r1) * 200)));

        // Before the first of two keys: the lone key's columns start at n - 1 = 1.
        EffectAnimTrack two;
        Load(two, ew::TRACK_COLOR, {Col(2, {10, 20, 30, 40}, {100, 100, 100, 100}, R), Col(4, {0, 0, 0, 0})});
        two.EvaluateRandom(0.0f, c, r1, r2, row);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c[i], uint8_t(10 * (i + 1) + int((e(1 + i) + r1) * 100))) << "component " << i;

        EffectAnimTrack seg;
        // The left key's columns start at k = 0 and the right key's at k + 1, so the right key's
        // second component reads column 2.
        Load(seg, ew::TRACK_COLOR,
             {Col(0, {0, 200, 100, 255}, {80, 0, 0, 0}, R), Col(4, {255, 0, 100, 0}, {0, 40, 0, 0}, R)});
        seg.EvaluateRandom(1.0f, c, r1, r2, row);
        // The fraction is scaled by 255 and truncated, here to 63, but the blend shifts by 8,
        // which divides by 256. The first component is 41 + ((214 * 63) >> 8) = 41 + 52 = 93.
        const int s = int(0.25f * 255.0f);
        const int l0 = int((e(0) + r1) * 80), l1 = 200, r1c = int((e(2) + r2) * 40);
        EXPECT_EQ(c[0], uint8_t(l0 + (((255 - l0) * s) >> 8)));
        // The product is (18 - 200) * 63 = -11466. The shift rounds down to -45 and gives 155; a
        // division by 256 would round towards zero and give 156.
        EXPECT_EQ(c[1], uint8_t(l1 + (((r1c - l1) * s) >> 8))) << "a falling component shifts arithmetically";
        EXPECT_EQ(c[2], 100);
        EXPECT_EQ(c[3], uint8_t(255 + (((0 - 255) * s) >> 8)));
    }

    // Vectors: one-sided and two-sided terms, alone and in a segment.
    struct VectorCase
    {
        const char* what;
        std::vector<ew::TrackKey> keys;
        bool smooth;
        float t;
        Vector3 expected;
    };
    // Each axis has its own range, so mixed-up axes give different results.
    const Vector3 range(2.0f, 4.0f, 8.0f);
    // One-sided terms take three columns in a row from c0, one for each axis, with r1 added.
    auto one = [&](int32_t c0) { return Vector3(e(c0) + r1, e(c0 + 1) + r1, e(c0 + 2) + r1); };
    // Two-sided terms take six columns from c0, a pair for each axis, and subtract the second with
    // r2 from the first with r1, so the term can be negative.
    auto two = [&](int32_t c0)
    {
        return Vector3((e(c0) + r1) - (e(c0 + 1) + r2), (e(c0 + 2) + r1) - (e(c0 + 3) + r2),
                       (e(c0 + 4) + r1) - (e(c0 + 5) + r2));
    };
    auto scaled = [&](Vector3 a) { return Vector3(a.x * range.x, a.y * range.y, a.z * range.z); };
    const Vector3 base(1.0f, 2.0f, 3.0f);
    // Right key two-sided columns: x (k+5, k+2), y (k+3, k+1), z (k+4, k+6); here k = 1.
    const Vector3 rightTwo((e(6) + r1) - (e(3) + r2), (e(4) + r1) - (e(2) + r2), (e(5) + r1) - (e(7) + r2));
    // The right key's columns are not consecutive, so two() cannot stand in for rightTwo. On the x
    // axis left is 1 + 0.095 * 2 = 1.19 and right is 5 + 0.215 * 2 = 5.43, which meet at 3.31
    // halfway.
    const Vector3 left = base + scaled(two(1)), right = Vector3(5, 6, 7) + scaled(rightTwo);
    // In the one-sided segment the right key starts at column k + 1 = 2 and adds r2, unlike a lone
    // key, which adds r1. The smoothed case eases between ends that already hold their random
    // terms.
    const VectorCase vectors[] = {
        {"one key, one-sided", {Vec(0, base, range, R)}, false, 0.0f, base + scaled(one(0))},
        {"one key, two-sided", {Vec(0, base, range, R2)}, false, 0.0f, base + scaled(two(0))},
        {"after the last of two keys, two-sided from column 1",
         {Vec(0, {0, 0, 0}), Vec(1, base, range, R2)},
         false,
         2.0f,
         base + scaled(two(1))},
        {"one key, no flag", {Vec(0, base, range)}, false, 0.0f, base},
        {"segment, one-sided on both sides",
         {Vec(0, {0, 0, 0}), Vec(2, base, range, R), Vec(4, {5, 6, 7}, range, R)},
         false,
         3.0f,
         (base + scaled(one(1))) * 0.5f +
             (Vector3(5, 6, 7) + scaled(Vector3(e(2) + r2, e(3) + r2, e(4) + r2))) * 0.5f},
        {"segment, two-sided on both sides",
         {Vec(0, {0, 0, 0}), Vec(2, base, range, R2), Vec(4, {5, 6, 7}, range, R2)},
         false,
         3.0f,
         left + (right - left) * 0.5f},
        {"segment, two-sided and smoothed",
         {Vec(0, {0, 0, 0}), Vec(2, base, range, R2), Vec(4, {5, 6, 7}, range, R2)},
         true,
         2.5f,
         left + (right - left) * ((1.0f - std::cos(0.25f * 3.14159265f)) / 2.0f)},
    };
    for (const VectorCase& c : vectors)
    {
        EffectAnimTrack track;
        Load(track, ew::TRACK_VECTOR, c.keys, c.smooth);
        Vector3 out;
        track.EvaluateRandom(c.t, out, r1, r2, row);
        for (unsigned j = 0; j < 3; ++j)
            EXPECT_NEAR(out[j], c.expected[j], 1e-5f) << c.what << " axis " << j;
    }
}

TEST_F(EffectTrackTest, RowsGiveStableDifferentValuesAndBadRowsNone)
{
    EffectAnimTrack track;
    // For row 3 the ends are 1 + 0.31 * 10 = 4.1 and 1 + 0.34 * 10 = 4.4, so t 5 gives 4.25; row 4
    // gives 4.95.
    Load(track, ew::TRACK_SCALAR, {Scalar(0, 1.0f, 10.0f, EFFECT_KEY_RANDOM), Scalar(10, 1.0f, 10.0f, EFFECT_KEY_RANDOM)});
    float a1, a2, b;
    track.EvaluateRandom(5.0f, a1, 0.1f, 0.1f, 3);
    track.EvaluateRandom(5.0f, a2, 0.1f, 0.1f, 3);
    track.EvaluateRandom(5.0f, b, 0.1f, 0.1f, 4);
    EXPECT_EQ(a1, a2);
    EXPECT_NE(a1, b);
    // 255 is the first row past the end. The whole term drops out, r1 and r2 included: the added
    // 0.1 alone would give 2.
    for (int32_t row : {-1, 255, 1000})
    {
        float out = -1.0f;
        track.EvaluateRandom(5.0f, out, 0.1f, 0.1f, row);
        EXPECT_EQ(out, 1.0f) << "row " << row << " is out of the table: no random term";
    }
    // The first and the last row of the table take their random terms.
    for (int32_t row : {0, 254})
    {
        float out = -1.0f;
        track.EvaluateRandom(5.0f, out, 0.1f, 0.1f, row);
        const float left = 1.0f + (E(row, 0) + 0.1f) * 10.0f, right = 1.0f + (E(row, 1) + 0.1f) * 10.0f;
        EXPECT_FLOAT_EQ(out, left + (right - left) * 0.5f) << "row " << row;
    }
}

TEST_F(EffectTrackTest, LoadingStaysInsideItsData)
{
    std::vector<ew::TrackKey> keys;
    for (int i = 0; i < 5; ++i)
        keys.push_back(Vec(float(i), {float(i), 0, 0}));
    const ew::Bytes bytes = ew::TrackBytes(ew::TRACK_VECTOR, keys, true);
    EffectAnimTrack track;
    // A successful load returns the position just after the track, which lets a caller read on
    // from there.
    ASSERT_EQ(track.Load(bytes.data(), bytes.data() + bytes.size(), EFFECT_TRACK_VECTOR), bytes.data() + bytes.size());
    EXPECT_EQ(track.GetNumKeys(), 5);
    EXPECT_TRUE(track.IsSmooth());
    EXPECT_EQ(track.GetKeys()[4].Value[0], 4.0f);

    // Must exist before the refused loads, since the last check looks for a warning among the
    // lines it gathers.
    test::LogLines log;
    // The end pointer is the only thing that tells the loader about the cut; the last cut leaves
    // out a single byte. A failed load must leave no keys behind.
    for (size_t cut : {size_t(0), size_t(4), size_t(8), bytes.size() - 1})
    {
        EffectAnimTrack t;
        EXPECT_EQ(t.Load(bytes.data(), bytes.data() + cut, EFFECT_TRACK_VECTOR), nullptr) << "cut at " << cut;
        EXPECT_EQ(t.GetNumKeys(), 0);
    }
    // 251 keys are refused even when the data hold them.
    const ew::Bytes many = ew::TrackBytes(ew::TRACK_SCALAR, std::vector<ew::TrackKey>(251));
    EffectAnimTrack t;
    EXPECT_EQ(t.Load(many.data(), many.data() + many.size(), EFFECT_TRACK_SCALAR), nullptr);
    const ew::Bytes most = ew::TrackBytes(ew::TRACK_SCALAR, std::vector<ew::TrackKey>(250));
    // 250 is the highest count taken. The same track was refused just before, so a failed load
    // must leave it fit for another.
    EXPECT_NE(t.Load(most.data(), most.data() + most.size(), EFFECT_TRACK_SCALAR), nullptr);
    EXPECT_EQ(t.GetNumKeys(), 250);
    EXPECT_TRUE(log.Contains("WARNING: "));
}

TEST_F(EffectTrackTest, KeyStorageAndReferences)
{
    EffectAnimTrack track;
    ASSERT_TRUE(track.SetNumKeys(2));
    // Kept only to compare addresses; changing the count may move the keys, so it must not be read
    // after the next call.
    EffectAnimKey* inline2 = track.GetKeys();
    ASSERT_TRUE(track.SetNumKeys(3));
    EXPECT_NE(track.GetKeys(), inline2) << "three keys are allocated";
    track.GetKeys()[2].Time = 5.0f;
    ASSERT_TRUE(track.SetNumKeys(3));
    EXPECT_EQ(track.GetKeys()[2].Time, 5.0f) << "the same count keeps the keys";
    ASSERT_TRUE(track.SetNumKeys(0));
    EXPECT_EQ(track.GetKeys(), nullptr);
    EXPECT_FALSE(track.SetNumKeys(251));

    // The count starts at 0 with one owner: AddRef makes it 1, the first Release 0, and the second
    // -1, which deletes the track. It must therefore come from new and not be touched afterwards.
    auto* shared = new EffectAnimTrack;
    shared->AddRef();
    EXPECT_EQ(shared->Release(), 0);
    EXPECT_EQ(shared->Release(), -1) << "the last release deletes the track";
}

// The seed check below repeats this number in SeedRand, so the two must change together.
uint32_t FixedTick()
{
    return 12345;
}

// Does not use the fixture, which would overwrite the generated values with those of E.
TEST(EffectRandomTableTest, SeededFromTheFixedTickCount)
{
    const EffectTickSource previous = SetEffectTickSource(FixedTick);
    EffectInitRandomTable();
    // Copied before closing, as closing sets the table pointer to null. The table must hold at
    // least 65536 floats.
    std::vector<float> first(g_pfRandomTable, g_pfRandomTable + 65536);
    EffectCloseRandomTable();
    EXPECT_EQ(g_pfRandomTable, nullptr);
    // Moves the generator to another state, so the second table matches only if initialising seeds
    // it again from the tick source.
    SeedRand(999);
    EffectInitRandomTable();
    std::vector<float> second(g_pfRandomTable, g_pfRandomTable + 65536);
    EffectCloseRandomTable();
    // The tick source is global, so the earlier one is put back for the tests that follow.
    SetEffectTickSource(previous);
    EXPECT_EQ(first, second);
    // Seeding by hand with the tick count and drawing once must give the first entry: a draw of 0
    // maps to 0 and one of 32767 to 0.5.
    SeedRand(12345);
    EXPECT_EQ(first[0], float(Rand()) / 32767.0f * 0.5f);
    for (float v : first)
        ASSERT_TRUE(v >= 0.0f && v <= 0.5f);
}

} // namespace
} // namespace Vesk
