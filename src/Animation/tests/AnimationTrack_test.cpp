// Animation tracks: record forms of every mode and type from memory and streams, damaged records,
// the key search with every kind of hint, interpolation in the three modes and preparation.
#include "Animation/AnimationTrack.h"

#include "Animation/tests/MeshTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace Vesk
{
namespace
{

using test::Bytes;
using writers::TrackKey;
using writers::TrackRecord;

// Any type other than 1 or 2 counts as four floats, so type 3 and type 4 both give 4.
int ComponentsOf(int type)
{
    return type == 1 ? 1 : (type == 2 ? 3 : 4);
}

// Keys whose every field differs, with NaN in the bytes readers skip.
TrackRecord DistinctKeys(uint8_t mode, uint8_t type, int count, uint8_t options = 0)
{
    // The numbers keep the fields apart: with up to five keys the values stay within 1 to 44, the
    // incoming tangents within 100 to 143 and the outgoing ones within 200 to 243. A reader that
    // takes the wrong field, key or component therefore gives a wrong number. All of them are
    // small whole numbers that a float holds exactly, which lets the tests compare them with
    // EXPECT_EQ.
    TrackRecord r;
    r.mode = mode;
    r.type = type;
    for (int k = 0; k < count; ++k)
    {
        TrackKey key;
        key.time = float(k) * 2.0f;
        for (int c = 0; c < 4; ++c)
        {
            // Key 1 of a point track gets the value (11, 12, 13), the incoming tangent (110, 111,
            // 112) and the outgoing tangent (210, 211, 212).
            key.value[size_t(c)] = float(10 * k + c + 1);
            key.tangentIn[size_t(c)] = float(100 + 10 * k + c);
            key.tangentOut[size_t(c)] = float(200 + 10 * k + c);
            // NaN compares unequal even to itself, so a skipped float that ends up in a value or a
            // tangent fails every EXPECT_EQ on it.
            key.skipped[size_t(c)] = std::numeric_limits<float>::quiet_NaN();
        }
        // The option bits choose which of the five floats below go into a TCB record. The floats
        // are filled in whatever the bits say, and a test can then tell an absent float from a
        // stored one.
        key.options = options;
        key.easeIn = 0.1f;
        key.easeOut = 0.2f;
        key.tension = 0.3f;
        key.bias = 0.4f;
        key.continuity = 0.5f;
        r.keys.push_back(key);
    }
    return r;
}

// Compares the bit patterns, which is stricter than ==: 0.0 and -0.0 differ here, while a NaN
// equals a NaN with the same bits.
bool SameBits(float a, float b)
{
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// One record form: the interpolation mode, the value type, whether the record is read from a
// stream or from memory, and the bytes that one key takes in it.
struct RecordCase
{
    uint8_t mode, type;
    bool stream;
    size_t keyBytes;
};

// Bytes per key of every record form (TCB keys without optional floats).
const RecordCase kRecordCases[] = {
    {1, 1, false, 8},  {1, 2, false, 16}, {1, 3, false, 36}, {2, 1, false, 17}, {2, 2, false, 41},
    {2, 3, false, 69}, {3, 1, false, 12}, {3, 2, false, 28}, {3, 3, false, 52}, {3, 1, true, 16},
    {1, 3, true, 36},  {2, 2, true, 41},  {3, 3, true, 52},
};

// Checks a loaded track against its record, using the key layout in memory: time, n value floats,
// five TCB floats, n incoming and n outgoing tangent floats. The record needs at least one key,
// because the end time is compared with the last one. A failed ASSERT leaves only this function,
// and the calling test goes on.
void ExpectKeysRead(const AnimationTrack& track, const TrackRecord& r, bool stream)
{
    const int n = ComponentsOf(r.type);
    ASSERT_EQ(track.GetNumKeys(), int32_t(r.keys.size()));
    EXPECT_EQ(track.GetInterpMode(), r.mode);
    EXPECT_EQ(track.GetTrackType(), r.type);
    EXPECT_TRUE(track.IsPrepared());
    EXPECT_EQ(track.GetEndTime(), r.keys.back().time);
    for (size_t k = 0; k < r.keys.size(); ++k)
    {
        const float* key = track.GetKey(int32_t(k));
        EXPECT_EQ(key[0], r.keys[k].time);
        for (int c = 0; c < n; ++c)
        {
            EXPECT_EQ(key[1 + c], r.keys[k].value[size_t(c)]) << "key " << k;
            // A linear key ends after its value, so reading a tangent slot would run into the next
            // key or past the block.
            if (r.mode == 1)
                continue;
            // The tangents start after 1 time, n value and 5 TCB floats. That gives slots 7 and 8
            // for a float key, 9 and 12 for a point key, and 10 and 14 for a rotation.
            const float a = key[6 + n + c], b = key[6 + 2 * n + c];
            EXPECT_EQ(a, r.keys[k].tangentIn[size_t(c)]);
            // TCB records hold both tangents. Cubic records hold one, which must land in both
            // slots, except the float form read from a stream: it holds two, and so takes 16 bytes
            // per key instead of 12.
            const bool bothTangents = r.mode == 2 || (r.type == 1 && stream);
            EXPECT_EQ(b, bothTangents ? r.keys[k].tangentOut[size_t(c)] : r.keys[k].tangentIn[size_t(c)]);
        }
    }
}

TEST(AnimationTrack, KeySizesByModeAndType)
{
    // Sizes are in bytes. With n value floats a linear key takes 4 * (1 + n) and a spline key 4 *
    // (6 + 3n), so a point key has 16 or 60. Type 4 is as large as a rotation key, although the
    // record loader refuses it.
    const int32_t expected[3][4] = {{8, 16, 20, 20}, {36, 60, 72, 72}, {36, 60, 72, 72}};
    for (int32_t mode = 1; mode <= 3; ++mode)
    {
        for (int32_t type = 1; type <= 4; ++type)
            EXPECT_EQ(AnimationTrack::GetKeySize(mode, type), expected[mode - 1][type - 1]) << mode << "," << type;
    }
    // An unknown mode or type gives size 0 rather than the size of some neighbouring table entry.
    EXPECT_EQ(AnimationTrack::GetKeySize(0, 1), 0);
    EXPECT_EQ(AnimationTrack::GetKeySize(1, 5), 0);
}

TEST(AnimationTrack, ReadsEveryRecordFormFromMemoryAndStreams)
{
    for (const RecordCase& c : kRecordCases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " type " << int(c.type) << " stream " << c.stream);
        const TrackRecord r = DistinctKeys(c.mode, c.type, 3);
        const Bytes bytes = writers::TrackRecordBytes(r, c.stream);
        // A record opens with four bytes: mode, type and a 16-bit key count, low byte first. Three
        // TCB point keys of 41 bytes make 4 + 123 = 127.
        ASSERT_EQ(bytes.size(), 4 + 3 * c.keyBytes);
        AnimationTrack track;
        if (!c.stream)
        {
            Bytes padded = bytes;
            padded.push_back(0xEE); // the next record begins here
            // The loader returns the position just after the record, not the end of the buffer,
            // which is how a caller walks through records that lie one after another.
            EXPECT_EQ(track.LoadFromMemory(padded.data(), padded.data() + padded.size()), padded.data() + bytes.size());
        }
        else
        {
            Bytes padded = bytes;
            // Four bytes follow the record, so the Tell check below fails if the loader reads
            // ahead or runs on to the end of the file.
            padded.insert(padded.end(), {1, 2, 3, 4});
            // The file is removed from the library's memory when this object goes out of scope, so
            // the stream has to be closed before that.
            test::MemoryFile file("track.bin", padded);
            IFileStream* stream = VFS_OpenFile("track.bin", VFS_OPEN_EXISTING);
            ASSERT_NE(stream, nullptr);
            EXPECT_TRUE(track.Load(stream));
            EXPECT_EQ(stream->Tell(), bytes.size());
            VFS_CloseFile(stream);
        }
        ExpectKeysRead(track, r, c.stream);
        // The seed is the bare record without the padding, under a name such as "form22m" for
        // memory or "form31s" for a stream.
        test::WriteSeed("mesh_track", "form" + std::to_string(c.mode) + std::to_string(c.type) + (c.stream ? "s" : "m"),
                        bytes);
    }
}

TEST(AnimationTrack, TcbOptionBitsSayWhichFloatsFollow)
{
    // (bit, float offset in a point3 key, value written)
    const struct
    {
        // Bits 0x01 to 0x10 stand for ease-in, ease-out, tension, bias and continuity in that
        // order. The key in memory has another order: tension, bias, continuity, ease-in,
        // ease-out.
        uint8_t options;
        float easeIn, easeOut, tension, bias, continuity;
    } kCases[] = {
        {0x00, 0, 0, 0, 0, 0},       {0x01, 0.1f, 0, 0, 0, 0},       {0x02, 0, 0.2f, 0, 0, 0},
        {0x04, 0, 0, 0.3f, 0, 0},    {0x08, 0, 0, 0, 0.4f, 0},       {0x10, 0, 0, 0, 0, 0.5f},
        {0x1F, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, {0x15, 0.1f, 0, 0.3f, 0, 0.5f},
    };
    for (const auto& c : kCases)
    {
        // The record's keys have all five floats set, but only those with their bit are written.
        // Options 0x15 write ease-in, tension and continuity, and the two others must read as 0.
        const TrackRecord r = DistinctKeys(2, 2, 2, c.options);
        const Bytes bytes = writers::TrackRecordBytes(r, false);
        AnimationTrack track;
        ASSERT_EQ(track.LoadFromMemory(bytes.data(), bytes.data() + bytes.size()), bytes.data() + bytes.size());
        // Key 1 is checked rather than key 0: if the reader took a wrong number of optional floats
        // for the first key, everything in the second would be shifted.
        const float* key = track.GetKey(1);
        EXPECT_EQ(key[4], c.tension) << int(c.options);
        EXPECT_EQ(key[5], c.bias) << int(c.options);
        EXPECT_EQ(key[6], c.continuity) << int(c.options);
        EXPECT_EQ(key[7], c.easeIn) << int(c.options);
        EXPECT_EQ(key[8], c.easeOut) << int(c.options);
        EXPECT_EQ(key[1], 11.0f); // the value follows the options
    }
}

TEST(AnimationTrack, RefusesUnknownModesTypesAndRecordsCutShort)
{
    {
        test::LogLines log;
        AnimationTrack track;
        // The record is otherwise whole: the count is 1 and eight bytes follow, enough for a
        // linear float key. Only the mode can be the reason for refusing it.
        const uint8_t badMode[] = {4, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(track.LoadFromMemory(badMode, badMode + sizeof(badMode)), nullptr);
        EXPECT_TRUE(log.Contains("Unknown animation track classID(4)"));
        // Type 4 has a key size in memory, yet it is not a type that a record may name.
        const uint8_t badType[] = {2, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(track.LoadFromMemory(badType, badType + sizeof(badType)), nullptr);
        EXPECT_TRUE(log.Contains("Unknown animation track type(4)"));
        // Mode and type are stored only when both are known.
        EXPECT_EQ(track.GetInterpMode(), ANIMATION_INTERP_LINEAR);
        EXPECT_EQ(track.GetTrackType(), ANIMTRACK_TYPE_FLOAT);
        // A count of zero is a valid record: the loader stores the mode and type, returns the
        // position after the four header bytes and leaves the 9 for the next reader.
        const uint8_t empty[] = {3, 3, 0, 0, 9};
        EXPECT_EQ(track.LoadFromMemory(empty, empty + sizeof(empty)), empty + 4);
        EXPECT_EQ(track.GetNumKeys(), 0);
        EXPECT_EQ(track.GetInterpMode(), ANIMATION_INTERP_CUBIC);
    }
    // Every cut of every form is refused and leaves no keys, in memory and in streams.
    for (const RecordCase& c : kRecordCases)
    {
        // With all five option bits set, a TCB key is 20 bytes longer than in the table, and the
        // cuts fall between the optional floats as well.
        const Bytes bytes = writers::TrackRecordBytes(DistinctKeys(c.mode, c.type, 2, 0x1F), c.stream);
        // The loop stops one byte short of the whole record, so each length tried is too short for
        // the two keys that the header promises.
        for (size_t cut = 0; cut < bytes.size(); ++cut)
        {
            test::LogLines quiet;
            AnimationTrack track;
            if (!c.stream)
            {
                // A copy of exactly the bytes left, so that a read past them is caught.
                const Bytes part(bytes.begin(), bytes.begin() + long(cut));
                // The cut at 0 is passed as two null pointers, so the loader has to refuse an
                // empty range before it reads the header.
                const uint8_t* begin = part.empty() ? nullptr : part.data();
                EXPECT_EQ(track.LoadFromMemory(begin, begin + part.size()), nullptr) << cut;
            }
            else if (cut > 0)
            {
                // MemoryFile adds no file for empty bytes, so there would be no stream to open for
                // a cut at 0. That cut is left to the memory forms.
                test::MemoryFile file("cut.bin", Bytes(bytes.begin(), bytes.begin() + long(cut)));
                IFileStream* stream = VFS_OpenFile("cut.bin", VFS_OPEN_EXISTING);
                ASSERT_NE(stream, nullptr);
                EXPECT_FALSE(track.Load(stream)) << cut;
                VFS_CloseFile(stream);
            }
            EXPECT_EQ(track.GetNumKeys(), 0) << cut;
        }
    }
    // A key count far past the data is refused before any room is made for it.
    const uint8_t huge[] = {1, 3, 0xFF, 0xFF, 0, 0, 0, 0};
    // The header asks for 65535 linear rotation keys of 36 bytes, more than 2 MB, while four bytes
    // follow it.
    AnimationTrack track;
    test::LogLines log;
    EXPECT_EQ(track.LoadFromMemory(huge, huge + sizeof(huge)), nullptr);
    EXPECT_EQ(track.GetNumAllocatedKeys(), 0);
    EXPECT_TRUE(log.Contains("WARNING: Animation track record runs past its end"));
}

// The key count alone can't tell whether the old block is large enough. Five linear float keys
// take 40 bytes and five TCB rotations 360, so a loader that kept the block because the count is
// the same would write far past its end.
TEST(AnimationTrack, ReloadingWithAnotherLayoutMakesRoomForIt)
{
    AnimationTrack track;
    const Bytes small = writers::TrackRecordBytes(DistinctKeys(1, 1, 5), false);
    ASSERT_NE(track.LoadFromMemory(small.data(), small.data() + small.size()), nullptr);
    // Five keys again, but of 72 bytes each instead of 8.
    const TrackRecord big = DistinctKeys(2, 3, 5);
    const Bytes bytes = writers::TrackRecordBytes(big, false);
    ASSERT_NE(track.LoadFromMemory(bytes.data(), bytes.data() + bytes.size()), nullptr);
    ExpectKeysRead(track, big, false);
}

// SetKeyCount makes room and SetNumKeys says how many keys are in use. GetKey goes by the room, so
// keys can be filled in before they count, and it gives null for an index past it.
TEST(AnimationTrack, SetKeyCountKeepsABlockOfTheSameCountAndReplacesAnother)
{
    AnimationTrack track;
    track.SetKeyCount(2);
    const float* first = track.GetKey(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(track.GetKey(2), nullptr);
    track.SetKeyCount(2);
    // The same count keeps the same block, so pointers to keys taken earlier still hold. After the
    // change to four keys the old pointer is not used again.
    EXPECT_EQ(track.GetKey(0), first);
    // A larger count gets room for every key.
    track.SetKeyCount(4);
    ASSERT_NE(track.GetKey(3), nullptr);
    EXPECT_EQ(track.GetNumKeys(), 0);
    track.SetKeyCount(0);
    EXPECT_EQ(track.GetKey(0), nullptr);
}

TEST(AnimationTrack, PointSamplesKeepEachComponent)
{
    const TrackRecord r = DistinctKeys(1, 2, 2); // key 0 (1, 2, 3), key 1 (11, 12, 13), times 0 and 2
    const Bytes bytes = writers::TrackRecordBytes(r, false);
    AnimationTrack track;
    // Time 1 is halfway between the keys at 0 and 2, so x is 1 + 0.5 * (11 - 1) = 6, and y and z
    // come to 7 and 8 in the same way.
    ASSERT_NE(track.LoadFromMemory(bytes.data(), bytes.data() + bytes.size()), nullptr);
    const struct
    {
        float t, x, y, z;
    } kCases[] = {{0.0f, 1, 2, 3}, {1.0f, 6, 7, 8}, {2.0f, 11, 12, 13}};
    for (const auto& c : kCases)
    {
        // The vector starts at -1, which no case expects, so a component that is never written
        // shows up.
        Vector3 v(-1, -1, -1);
        track.EvaluateVector3(c.t, v);
        EXPECT_FLOAT_EQ(v.x, c.x) << c.t;
        EXPECT_FLOAT_EQ(v.y, c.y) << c.t;
        EXPECT_FLOAT_EQ(v.z, c.z) << c.t;
    }
}

// A track from a record of keys at the given times; values are the key index times 10.
AnimationTrack* LinearFloatTrack(const std::vector<float>& times)
{
    TrackRecord r;
    r.mode = 1;
    r.type = 1;
    for (size_t k = 0; k < times.size(); ++k)
    {
        TrackKey key;
        key.time = times[k];
        key.value[0] = float(k) * 10.0f;
        r.keys.push_back(key);
    }
    const Bytes bytes = writers::TrackRecordBytes(r, false);
    // The caller owns the track and gives it up with Release. The record's bytes go away when this
    // function returns, so the track must hold its own copy of the keys.
    auto* track = new AnimationTrack();
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns a pointer.
    EXPECT_NE(track->LoadFromMemory(bytes.data(), bytes.data() + bytes.size()), nullptr);
    return track;
}

TEST(AnimationTrack, EndsAndKeyTimesGiveStoredValues)
{
    AnimationTrack* one = LinearFloatTrack({5.0f});
    for (float t : {-10.0f, 5.0f, 100.0f})
    {
        float v = -1.0f;
        // With a single key there is no interval: each time gives that key's value and index 0,
        // even with a hint of 3 that names no key.
        EXPECT_EQ(one->EvaluateFloat(t, v, 3), 0);
        EXPECT_EQ(v, 0.0f);
    }
    one->Release();

    AnimationTrack* track = LinearFloatTrack({0.0f, 0.3f, 0.7f, 1.1f});
    float v = 0.0f;
    // At the last key's time and beyond it the value is the last key's, but the index returned is
    // 0 and not the last interval.
    EXPECT_EQ(track->EvaluateFloat(1.1f, v), 0);
    EXPECT_EQ(v, 30.0f);
    EXPECT_EQ(track->EvaluateFloat(50.0f, v, 1), 0);
    EXPECT_EQ(v, 30.0f);
    EXPECT_EQ(track->EvaluateFloat(0.7f, v), 2);
    EXPECT_EQ(v, 20.0f);
    // Before the first key: the first interval with a negative u.
    EXPECT_EQ(track->EvaluateFloat(-0.3f, v), 0);
    EXPECT_FLOAT_EQ(v, -10.0f);
    // A track without keys, and a call for another value kind, write nothing.
    AnimationTrack empty;
    v = 7.0f;
    // The return value 0 is also a valid interval, so a caller can't see from it that nothing was
    // written. The output has to be set beforehand.
    EXPECT_EQ(empty.EvaluateFloat(1.0f, v), 0);
    EXPECT_EQ(v, 7.0f);
    Vector3 p(7.0f, 7.0f, 7.0f);
    EXPECT_EQ(track->EvaluateVector3(0.5f, p), 0);
    EXPECT_EQ(p, Vector3(7.0f, 7.0f, 7.0f));
    track->Release();
}

TEST(AnimationTrack, EqualKeyTimesSampleWithUZero)
{
    AnimationTrack* track = LinearFloatTrack({1.0f, 1.0f, 2.0f});
    float v = -1.0f;
    // The search lands on the interval between the two keys at time 1. Its length is 0, so u is
    // taken as 0 instead of dividing by it, and key 0's value comes out.
    EXPECT_EQ(track->EvaluateFloat(0.5f, v), 0); // (0, 1) has no length
    EXPECT_EQ(v, 0.0f);
    // Halfway between key 1 (10 at time 1) and key 2 (20 at time 2) the value is 15.
    EXPECT_EQ(track->EvaluateFloat(1.5f, v), 1);
    EXPECT_FLOAT_EQ(v, 15.0f);
    track->Release();
}

TEST(AnimationTrack, EveryHintGivesTheSearchsAnswer)
{
    const std::vector<float> times = {0.0f, 0.5f, 0.6f, 2.0f, 2.5f, 4.0f, 4.25f, 7.0f, 7.5f, 9.0f, 11.0f, 12.0f};
    AnimationTrack* track = LinearFloatTrack(times);
    const int32_t n = int32_t(times.size());
    // The first samples lie before the first key, after the last one and exactly on it. The loop
    // adds the other key times and the middle of each interval.
    std::vector<float> samples = {-1.0f, 13.0f, 12.0f};
    for (size_t k = 0; k + 1 < times.size(); ++k)
    {
        samples.push_back(times[k]);
        samples.push_back((times[k] + times[k + 1]) * 0.5f);
    }
    for (float t : samples)
    {
        float expected = 0.0f;
        // The answer for hint -1, which names no interval, is the one that the other hints are
        // compared with.
        const int32_t index = track->EvaluateFloat(t, expected, -1);
        // The search's interval: the last key at or before t, below the last key.
        int32_t reference = int32_t(std::upper_bound(times.begin(), times.end(), t) - times.begin()) - 1;
        // For t = 0.55 upper_bound points at key 2, so the interval is 1. For t = -1 it gives -1,
        // which is raised to 0. From the last key's time on, the track returns 0, so the reference
        // does too.
        reference = t >= times.back() ? 0 : std::clamp(reference, 0, n - 2);
        EXPECT_EQ(index, reference) << t;
        // The hints cover the right interval, its neighbours, intervals further off, both ends,
        // and indices that are negative or too large.
        for (int32_t hint : {-7, 0, 1, index - 3, index - 1, index, index + 1, index + 3, n - 2, n - 1, n, 999})
        {
            float v = 0.0f;
            EXPECT_EQ(track->EvaluateFloat(t, v, hint), index) << t << " hint " << hint;
            // A hint may shorten the search but must not change the result, not even in its last
            // bit.
            EXPECT_TRUE(SameBits(v, expected)) << t << " hint " << hint;
        }
    }
    track->Release();
}

// A two-key float track 0 -> 1 over times 0 .. 1 in TCB mode with zero tangents.
AnimationTrack* EasedTrack(float easeOut0, float easeIn1)
{
    TrackRecord r;
    r.mode = 2;
    r.type = 1;
    for (int k = 0; k < 2; ++k)
    {
        TrackKey key;
        key.time = float(k);
        key.value[0] = float(k);
        // Both bits are set on both keys, so an ease of zero is also stored in the record and read
        // back from it.
        key.options = ANIMKEY_OPT_EASE_IN | ANIMKEY_OPT_EASE_OUT;
        // Between the two keys only the first key's ease-out and the second key's ease-in act, so
        // the other two stay 0.
        key.easeOut = k == 0 ? easeOut0 : 0.0f;
        key.easeIn = k == 1 ? easeIn1 : 0.0f;
        r.keys.push_back(key);
    }
    const Bytes bytes = writers::TrackRecordBytes(r, false);
    auto* track = new AnimationTrack();
    EXPECT_NE(track->LoadFromMemory(bytes.data(), bytes.data() + bytes.size()), nullptr);
    return track;
}

TEST(AnimationTrack, TcbEaseCurve)
{
    const struct
    {
        // With k = 1 / (2 - e0 - e1), the eased u is k * u * u / e0 in the ease-out part, k * (2u
        // - e0) in the middle and 1 - k * (1 - u) * (1 - u) / e1 in the ease-in part. For 0.25,
        // 0.5 and u = 0.75, k is 0.8 and the result 1 - 0.8 * 0.0625 / 0.5 = 0.9.
        float e0, e1, u, eased;
    } kCases[] = {
        {0.0f, 0.0f, 0.25f, 0.25f},        // no ease
        {0.5f, 0.5f, 0.25f, 0.125f},       // in the ease-out part
        {0.5f, 0.5f, 0.5f, 0.5f},          // in the ease-in part
        {0.25f, 0.25f, 0.5f, 0.5f},        // the linear middle
        {1.0f, 1.0f, 0.25f, 0.125f},       // eases summing past 1 are scaled down
        {0.5f, 0.0f, 0.9f, 1.3f / 1.5f},   // no ease-in
        {0.0f, 0.5f, 0.1f, 0.2f / 1.5f},   // no ease-out
        {0.25f, 0.5f, 0.75f, 0.9f},        // in the ease-in part, eases unequal
    };
    for (const auto& c : kCases)
    {
        AnimationTrack* track = EasedTrack(c.e0, c.e1);
        float v = 0.0f;
        track->EvaluateFloat(c.u, v);
        const float h = c.eased;
        // With values 0 and 1 and zero tangents only the second key's Hermite weight remains, so
        // the sampled value shows the eased u directly. An eased u of 0.125 gives 0.04296875.
        EXPECT_NEAR(v, 3.0f * h * h - 2.0f * h * h * h, 1e-6f) << c.e0 << " " << c.e1 << " " << c.u;
        track->Release();
    }
}

TEST(AnimationTrack, CubicHermiteValues)
{
    TrackRecord r;
    r.mode = 3;
    r.type = 1;
    r.keys.resize(2);
    r.keys[0].time = 0.0f;
    r.keys[0].value[0] = 0.0f;
    // A cubic record in memory holds one tangent per key, which serves for both sides, so
    // tangentOut needs no value here.
    r.keys[0].tangentIn[0] = 2.0f;
    r.keys[1].time = 1.0f;
    r.keys[1].value[0] = 1.0f;
    r.keys[1].tangentIn[0] = -1.0f;
    const Bytes bytes = writers::TrackRecordBytes(r, false);
    AnimationTrack track;
    ASSERT_NE(track.LoadFromMemory(bytes.data(), bytes.data() + bytes.size()), nullptr);
    const struct
    {
        // At u = 0.5 the sum is 0.125 * 2 from the first tangent, 0.5 * 1 from the second value
        // and -0.125 * -1 from the second tangent, together 0.875. At u = 0.75 the curve rises
        // above both keys.
        float u, value;
    } kCases[] = {{0.5f, 0.875f}, {0.25f, 0.484375f}, {0.75f, 1.078125f}};
    for (const auto& c : kCases)
    {
        float v = 0.0f;
        track.EvaluateFloat(c.u, v);
        EXPECT_NEAR(v, c.value, 1e-6f) << c.u;
    }
    // The first key's value carries its own weight: 2 -> 1 with flat tangents is 1.5 halfway.
    r.keys[0].value[0] = 2.0f;
    r.keys[0].tangentIn[0] = 0.0f;
    r.keys[1].tangentIn[0] = 0.0f;
    const Bytes falling = writers::TrackRecordBytes(r, false);
    ASSERT_NE(track.LoadFromMemory(falling.data(), falling.data() + falling.size()), nullptr);
    float v = 0.0f;
    track.EvaluateFloat(0.5f, v);
    EXPECT_NEAR(v, 1.5f, 1e-6f);
}

Quaternion AxisAngle(float angle, const Vector3& axis)
{
    Quaternion q;
    q.SetAxisAngle(angle, axis);
    return q;
}

TEST(AnimationTrack, RotationsSlerpLinearlyAndSquadWithTheirControls)
{
    // Both axes have length 1 (0.36 + 0.64 = 1), so the results are unit quaternions.
    const Quaternion q0 = AxisAngle(0.2f, Vector3(0, 1, 0)), q1 = AxisAngle(1.4f, Vector3(0, 0.6f, 0.8f));
    for (uint8_t mode : {uint8_t(1), uint8_t(3)})
    {
        TrackRecord r;
        r.mode = mode;
        r.type = 3;
        r.keys.resize(2);
        for (int k = 0; k < 2; ++k)
        {
            const Quaternion& q = k == 0 ? q0 : q1;
            r.keys[size_t(k)].time = float(k);
            r.keys[size_t(k)].value = {q.x, q.y, q.z, q.w};
            r.keys[size_t(k)].tangentIn = r.keys[size_t(k)].value; // controls equal to the keys
        }
        const Bytes bytes = writers::TrackRecordBytes(r, false);
        AnimationTrack track;
        ASSERT_NE(track.LoadFromMemory(bytes.data(), bytes.data() + bytes.size()), nullptr);
        Quaternion out, expected;
        track.EvaluateQuat(0.3f, out);
        // When each control equals its key, squad slerps between two equal rotations and gives the
        // plain slerp of the keys. Both modes can therefore be held to the same expected value.
        SlerpDirect(expected, q0, q1, 0.3f);
        EXPECT_NEAR(out.x, expected.x, 1e-5f);
        EXPECT_NEAR(out.y, expected.y, 1e-5f);
        EXPECT_NEAR(out.z, expected.z, 1e-5f);
        EXPECT_NEAR(out.w, expected.w, 1e-5f);
    }
}

// A float or point track built in code: keys at times 0, 1, 2, ... with the values given.
void FillTrack(AnimationTrack& track, int32_t mode, int32_t type, const std::vector<std::array<float, 4>>& values)
{
    // The type and mode come first, because a track with keys refuses to change them and because
    // they set the key size that SetKeyCount makes room for.
    ASSERT_TRUE(track.SetTrackType(type));
    ASSERT_TRUE(track.SetInterpMode(mode));
    track.SetKeyCount(int32_t(values.size()));
    for (size_t k = 0; k < values.size(); ++k)
    {
        float* key = track.GetKey(int32_t(k));
        // GetKeySize is in bytes, so a quarter of it is the number of floats. Clearing the whole
        // key leaves the TCB floats and tangents at 0 wherever a test does not set them.
        std::fill(key, key + track.GetKeySize() / 4, 0.0f);
        key[0] = float(k);
        for (int c = 0; c < ComponentsOf(type); ++c)
            key[1 + c] = values[k][size_t(c)];
    }
    // The keys count only from here on. The track now has an end time, but its tangents are not
    // worked out until Prepare is called.
    track.SetNumKeys(int32_t(values.size()));
    EXPECT_EQ(track.GetEndTime(), float(values.size() - 1));
}

TEST(AnimationTrack, PreparesSplineTangents)
{
    // A is the slot of the incoming tangent and B that of the outgoing one.
    const int A = 7, B = 8; // float keys
    {
        AnimationTrack track;
        FillTrack(track, ANIMATION_INTERP_TCBSPL, ANIMTRACK_TYPE_FLOAT, {{0}, {1}, {3}});
        EXPECT_FALSE(track.IsPrepared());
        track.Prepare();
        EXPECT_TRUE(track.IsPrepared());
        // The middle key gets half the sum of the two steps, (1 + 2) / 2 = 1.5, on both sides. An
        // end key gets 1.5 times its own step less half the middle tangent: 1.5 - 0.75 = 0.75 at
        // the start and 3 - 0.75 = 2.25 at the end. The sides facing outwards stay 0.
        const float expected[3][2] = {{0.0f, 0.75f}, {1.5f, 1.5f}, {2.25f, 0.0f}};
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_FLOAT_EQ(track.GetKey(k)[A], expected[k][0]) << k;
            EXPECT_FLOAT_EQ(track.GetKey(k)[B], expected[k][1]) << k;
        }
    }
    {
        // The last key's tension scales its incoming tangent.
        AnimationTrack track;
        FillTrack(track, ANIMATION_INTERP_TCBSPL, ANIMTRACK_TYPE_FLOAT, {{0}, {1}, {3}});
        track.GetKey(2)[2] = 0.5f; // tension of key 2
        track.Prepare();
        // The tangent of 2.25 is multiplied by 1 - 0.5. The first key has tension 0 and keeps its
        // 0.75.
        EXPECT_FLOAT_EQ(track.GetKey(2)[A], 1.125f);
        EXPECT_FLOAT_EQ(track.GetKey(0)[B], 0.75f);
    }
    {
        AnimationTrack track;
        // With two keys there is no inner tangent to lean on, so both ends take the whole step of
        // 2. Key 0's tension halves its own tangent to 1 and leaves key 1's alone.
        FillTrack(track, ANIMATION_INTERP_TCBSPL, ANIMTRACK_TYPE_FLOAT, {{0}, {2}});
        track.GetKey(0)[2] = 0.5f; // tension of key 0
        track.Prepare();
        EXPECT_FLOAT_EQ(track.GetKey(0)[B], 1.0f);
        EXPECT_FLOAT_EQ(track.GetKey(1)[A], 2.0f);
    }
    {
        // Tension, continuity and bias, with keys unevenly apart (times 0, 1, 3).
        AnimationTrack track;
        FillTrack(track, ANIMATION_INTERP_TCBSPL, ANIMTRACK_TYPE_FLOAT, {{0}, {1}, {3}});
        track.GetKey(2)[0] = 3.0f;
        // Key 2's time moves from 2 to 3 after FillTrack has set the count, so the count is set
        // once more before preparing.
        track.SetNumKeys(3);
        track.GetKey(1)[3] = 0.5f; // bias
        track.GetKey(1)[4] = 0.5f; // continuity
        track.Prepare();
        EXPECT_FLOAT_EQ(track.GetKey(1)[A], 0.9375f);
        EXPECT_NEAR(track.GetKey(1)[B], 1.6041667f, 1e-6f);
        // The end tangents use the side of the middle key that faces them: 1.5 * 1 - 0.5 * 0.9375
        // = 1.03125 for key 0, and 1.5 * 2 - 0.5 * 1.6041667 = 2.1979167 for key 2.
        EXPECT_FLOAT_EQ(track.GetKey(0)[B], 1.03125f);
        EXPECT_NEAR(track.GetKey(2)[A], 2.1979167f, 1e-6f);
    }
    {
        // Cubic, open and closed (first and last values equal), in every component.
        AnimationTrack open, closed;
        FillTrack(open, ANIMATION_INTERP_CUBIC, ANIMTRACK_TYPE_POINT3, {{2, 0, 4}, {3, 1, 2}, {5, 3, 6}});
        FillTrack(closed, ANIMATION_INTERP_CUBIC, ANIMTRACK_TYPE_FLOAT, {{0}, {1}, {3}, {0}});
        open.Prepare();
        closed.Prepare();
        // An inner key gets half the difference of its neighbours, so x of key 1 is (5 - 2) / 2 =
        // 1.5. An open end gets half of its single step: (3 - 2) / 2 = 0.5 and (5 - 3) / 2 = 1.
        const float openTangents[3][3] = {{0.5f, 0.5f, -1.0f}, {1.5f, 1.5f, 1.0f}, {1.0f, 1.0f, 2.0f}};
        for (int k = 0; k < 3; ++k)
        {
            for (int c = 0; c < 3; ++c)
                EXPECT_FLOAT_EQ(open.GetKey(k)[9 + c], openTangents[k][c]) << k << "," << c;
        }
        // The ends of a closed track reach across the seam and skip the repeated key. Key 0 lies
        // between key 2 (3) and key 1 (1), so its tangent is (1 - 3) / 2 = -1, and key 3 gets the
        // same.
        const float closedTangents[] = {-1.0f, 1.5f, -0.5f, -1.0f};
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_FLOAT_EQ(closed.GetKey(k)[A], closedTangents[k]) << k;
            EXPECT_EQ(closed.GetKey(k)[A], closed.GetKey(k)[B]) << k;
        }
    }
    {
        // Point3 TCB: each component on its own.
        AnimationTrack track;
        // The three components are the float case above times 1, 2 and -1, so the middle tangents
        // are 1.5 times the same factors.
        FillTrack(track, ANIMATION_INTERP_TCBSPL, ANIMTRACK_TYPE_POINT3, {{0, 0, 0}, {1, 2, -1}, {3, 6, -3}});
        track.Prepare();
        EXPECT_FLOAT_EQ(track.GetKey(1)[9], 1.5f);
        EXPECT_FLOAT_EQ(track.GetKey(1)[10], 3.0f);
        EXPECT_FLOAT_EQ(track.GetKey(1)[11], -1.5f);
    }
}

TEST(AnimationTrack, PreparesSquadControlsOfCubicRotations)
{
    // Equal turns about one axis: the inner keys' controls are the keys themselves.
    std::vector<std::array<float, 4>> keys;
    // At an inner key the turns to the neighbour before and the neighbour after are equal and
    // opposite, so they cancel and leave the key itself as its control.
    for (int k = 0; k < 4; ++k)
    {
        const Quaternion q = AxisAngle(0.5f * float(k), Vector3(0, 1, 0));
        keys.push_back({q.x, q.y, q.z, q.w});
    }
    AnimationTrack track;
    FillTrack(track, ANIMATION_INTERP_CUBIC, ANIMTRACK_TYPE_QUAT, keys);
    track.Prepare();
    for (int k = 1; k < 3; ++k)
    {
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_NEAR(track.GetKey(k)[10 + c], keys[size_t(k)][size_t(c)], 1e-6f) << k;
            EXPECT_EQ(track.GetKey(k)[10 + c], track.GetKey(k)[14 + c]);
        }
    }
    // An open end has only one neighbour: its control leans toward it.
    EXPECT_GT(std::fabs(track.GetKey(0)[11] - keys[0][1]), 1e-3f);
    // Sampling between keys stays a unit rotation.
    Quaternion q;
    track.EvaluateQuat(1.3f, q);
    EXPECT_NEAR(q.Dot(q), 1.0f, 1e-4f);
    // A closed track (last key equal to the first): both ends take their neighbours across the
    // seam, so the first and the last key get the same control.
    keys[3] = keys[0];
    AnimationTrack closed;
    FillTrack(closed, ANIMATION_INTERP_CUBIC, ANIMTRACK_TYPE_QUAT, keys);
    closed.Prepare();
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(closed.GetKey(0)[10 + c], closed.GetKey(3)[10 + c], 1e-6f) << c;
    // Across the seam key 0's neighbours are turned by 1.0 and 0.5 to the same side. They don't
    // cancel, so the control must differ from the key.
    EXPECT_GT(std::fabs(closed.GetKey(0)[11] - keys[0][1]), 1e-3f);
}

TEST(AnimationTrack, ModeAndTypeChangesNeedATrackWithoutKeys)
{
    test::LogLines log;
    AnimationTrack* track = LinearFloatTrack({0.0f, 1.0f});
    EXPECT_FALSE(track->SetInterpMode(ANIMATION_INTERP_CUBIC));
    EXPECT_EQ(track->GetInterpMode(), ANIMATION_INTERP_LINEAR);
    EXPECT_FALSE(track->SetTrackType(ANIMTRACK_TYPE_POINT3));
    EXPECT_TRUE(log.Contains("WARNING: Animation track with keys keeps its interpolation mode 1 (asked for 3)"));
    // Asking for the mode that the track already has succeeds even with keys, since the layout
    // stays as it is.
    EXPECT_TRUE(track->SetInterpMode(ANIMATION_INTERP_LINEAR)); // unchanged: nothing to do
    track->Release();

    // TCB rotations take their control rotations from records only: the switch is refused.
    AnimationTrack rotation;
    ASSERT_TRUE(rotation.SetTrackType(ANIMTRACK_TYPE_QUAT));
    // The refusal needs no keys: type and mode are checked as a pair. The mode stays linear, and
    // the switch to cubic below still works.
    EXPECT_FALSE(rotation.SetInterpMode(ANIMATION_INTERP_TCBSPL));
    EXPECT_EQ(rotation.GetInterpMode(), ANIMATION_INTERP_LINEAR);
    EXPECT_TRUE(rotation.SetInterpMode(ANIMATION_INTERP_CUBIC));
    EXPECT_TRUE(log.Contains("WARNING: TCB rotation tracks take their control rotations from a track record"));
}

// The release hook is a plain function without user data, so it counts in a global, which the test
// sets to 0 before it starts.
int g_Released = 0;
void CountRelease(AnimationTrack*)
{
    ++g_Released;
}

TEST(AnimationTrack, ReleaseCountsReferencesAndCallsItsHookLast)
{
    g_Released = 0;
    AnimationTrack* track = LinearFloatTrack({0.0f, 1.0f});
    track->SetReleaseCallback(CountRelease);
    track->AddRef();
    // A new track's count starts at 0. AddRef makes it 1, the first Release returns 0 and keeps
    // the track, and the second returns -1 and ends it. A track that nobody added a reference to
    // therefore needs exactly one Release.
    EXPECT_EQ(track->Release(), 0);
    EXPECT_EQ(g_Released, 0);
    EXPECT_EQ(track->Release(), -1);
    // The pointer is dead by now, so the check reads the global counter and not the track.
    EXPECT_EQ(g_Released, 1);
}

} // namespace
} // namespace Vesk
