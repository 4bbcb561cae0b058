// The std physics controller's save record 'NPSC': its size and order, the round trip, and the
// records it refuses without changing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AI/tests/AI_MemoryStreams.h"
#include "World/NodePhysicsController.h"

namespace Vesk
{
namespace
{

using kavrel::ai::test::MemoryLoad;
using kavrel::ai::test::MemorySave;

// Reads the record as 4-byte words, so index 38 starts at byte 152. memcpy avoids alignment
// trouble. Nothing checks the index, which must stay below a quarter of the size.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t index)
{
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + index * 4, 4);
    return v;
}

float FloatWord(const std::vector<uint8_t>& bytes, size_t index)
{
    float v = 0;
    std::memcpy(&v, bytes.data() + index * 4, 4);
    return v;
}

// A controller with distinct values in the saved fields and in some that are not saved.
void Fill(NodePhysicsController& c)
{
    // The vertical extent of 4 is seen twice in the record: as itself, and in the dynamic
    // transform's height, 20 + 0.08 * 4 = 20.32.
    c.m_Extents = Vector3(2.0f, 4.0f, 2.0f);
    Matrix4 m = Matrix4::IDENTITY;
    m.SetTranslationPart(Vector3(10.0f, 20.0f, 30.0f));
    c.SetTransform(m);
    c.m_Motion = Vector3(1.0f, 2.0f, 3.0f);
    c.m_CarryVelocity = Vector3(0.5f, 0.0f, 0.0f);
    c.m_CollectMask = 7;
    c.m_FallFactor = 3.5f;
    // The shift needs a horizontal part, since a purely vertical one would be dropped and leave
    // zeros in the record.
    c.SetShift(Vector3(1.0f, 0.0f, 1.0f));
    c.m_StuckTime = 0.75f;
    c.StartPush(Vector3(0.0f, 0.0f, 9.0f), 2.0f);
    c.SetControlWeight(0.75f);
    // The second argument is the one expected back as the radius, at word 55.
    c.SetExTestSphere(1.5f, 0.5f);
    c.m_TriggerMask = 0x30;
    c.m_SavedMatrix.SetTranslationPart(Vector3(-1.0f, -2.0f, -3.0f));
    c.m_LastSurface = 5; // not saved
}

TEST(NodePhysicsControllerSave, TheRecordIs404BytesInItsOrderAndLoadsBackToTheSameBytes)
{
    NodePhysicsController a;
    Fill(a);
    MemorySave first;
    ASSERT_TRUE(a.Save(first));
    // 404 bytes are 101 words. This stops the test on a wrong size, because the reads below do not
    // check their index.
    ASSERT_EQ(first.bytes.size(), 404u);
#ifdef VESK_FUZZ_SEED_DIR
    kavrel::ai::test::WriteFuzzSeed("npsc_state", {}, first.bytes);
#endif
    EXPECT_EQ(Word(first.bytes, 0), 0x4E505343u);
    EXPECT_EQ(Word(first.bytes, 1), 256u);
    EXPECT_FLOAT_EQ(FloatWord(first.bytes, 2), 1.0f) << "move";
    EXPECT_FLOAT_EQ(FloatWord(first.bytes, 8), 0.5f) << "carry velocity";
    EXPECT_FLOAT_EQ(FloatWord(first.bytes, 14), 4.0f) << "solver parameter A";
    EXPECT_EQ(Word(first.bytes, 17), 7u) << "collision category";
    EXPECT_FLOAT_EQ(FloatWord(first.bytes, 21), 3.5f) << "fall factor";
    EXPECT_FLOAT_EQ(FloatWord(first.bytes, 25), 1.0f) << "shift";
    EXPECT_FLOAT_EQ(FloatWord(first.bytes, 29), 10.0f) << "position";
    EXPECT_FLOAT_EQ(FloatWord(first.bytes, 37), 0.75f) << "dynamic block time";
    // Compared with the live flags and not a number, because calls in Fill such as SetShift and
    // StartPush set bits of their own.
    EXPECT_EQ(Word(first.bytes, 38), a.m_Flags) << "flags";
    EXPECT_FLOAT_EQ(FloatWord(first.bytes, 40), 4.0f) << "extents";
    EXPECT_FLOAT_EQ(FloatWord(first.bytes, 50), 9.0f) << "push vector";
    EXPECT_FLOAT_EQ(FloatWord(first.bytes, 51), 2.0f) << "push duration";
    EXPECT_FLOAT_EQ(FloatWord(first.bytes, 53), 0.75f) << "control weight";
    EXPECT_FLOAT_EQ(FloatWord(first.bytes, 55), 0.5f) << "ex-test radius";
    EXPECT_EQ(Word(first.bytes, 66), 0x30u) << "trigger mask";
    // Fill writes m_Extents directly and does not call SetSize, so the cylinder still has the
    // constructor's radius 4 and length 20.
    EXPECT_FLOAT_EQ(FloatWord(first.bytes, 67), 4.0f) << "cylinder radius";
    EXPECT_FLOAT_EQ(FloatWord(first.bytes, 68), 20.0f) << "cylinder height";
    // A matrix takes 16 words, with its translation at elements 12 to 14. This one starts at word
    // 69 and the saved one at 85, which ends at 101, the end of the record.
    EXPECT_FLOAT_EQ(FloatWord(first.bytes, 69 + 13), 20.0f + 0.08f * 4.0f) << "dynamic transform's y";
    EXPECT_FLOAT_EQ(FloatWord(first.bytes, 85 + 12), -1.0f) << "saved matrix";

    NodePhysicsController b;
    MemoryLoad load(first.bytes);
    ASSERT_TRUE(b.Load(load));
    EXPECT_EQ(load.Position(), 404u);
    EXPECT_EQ(b.m_LastSurface, 0);
    MemorySave second;
    ASSERT_TRUE(b.Save(second));
    // Saving the loaded controller again compares the words not checked one by one above.
    EXPECT_EQ(first.bytes, second.bytes);

    MemorySave failing;
    // The stream gives out partway through the 404 bytes, and Save has to report that.
    failing.failAfter = 200;
    EXPECT_FALSE(a.Save(failing));
}

TEST(NodePhysicsControllerSave, APendingSizeIsAppliedAfterTheRead)
{
    NodePhysicsController a;
    // The last argument leaves the size pending, so the record is written before the size has been
    // applied.
    a.SetSize(Vector3(1.0f, 5.0f, 1.0f), 1.5f, nullptr, false);
    MemorySave save;
    ASSERT_TRUE(a.Save(save));
    NodePhysicsController b;
    MemoryLoad load(save.bytes);
    ASSERT_TRUE(b.Load(load));
    EXPECT_EQ(b.m_Flags & NodePhysicsFlags::PendingShape, 0u);
    EXPECT_FLOAT_EQ(b.m_Extents.y, 5.0f);
    EXPECT_FLOAT_EQ(b.GetCylinder().Radius, 1.5f);
    // The cylinder's length is 2.16 times the vertical extent, here 10.8.
    EXPECT_FLOAT_EQ(b.GetCylinder().Length, 5.0f * 2.16f);
}

TEST(NodePhysicsControllerSave, OtherTagsVersionsAndShortRecordsChangeNothing)
{
    NodePhysicsController a;
    Fill(a);
    MemorySave save;
    ASSERT_TRUE(a.Save(save));
    // Each case overwrites one word and cuts the record to length; readTo is where the stream must
    // stand after the refusal. A wrong tag or version is refused after the first 8 bytes. With 403
    // bytes, the last whole word ends at 400.
    const struct
    {
        const char* what;
        size_t word;
        uint32_t value;
        size_t length;
        size_t readTo;
    } cases[] = {
        {"version 257", 1, 257, 404, 8},
        {"another tag", 0, 0x4E505344, 404, 8},
        {"one byte short", 1, 256, 403, 400},
        {"tag only", 1, 256, 4, 4},
    };
    for (const auto& c : cases)
    {
        std::vector<uint8_t> bytes = save.bytes;
        // The word is patched before the cut, since in the 4-byte case word 1 would lie beyond the
        // end.
        std::memcpy(bytes.data() + c.word * 4, &c.value, 4);
        bytes.resize(c.length);
        NodePhysicsController b;
        MemoryLoad load(bytes);
        EXPECT_FALSE(b.Load(load)) << c.what;
        EXPECT_EQ(load.Position(), c.readTo) << c.what;
        // These are the constructor's values. The record holds a fall factor of 3.5, so a partly
        // applied load would show here.
        EXPECT_EQ(b.m_Flags, 0x207u) << c.what;
        EXPECT_FLOAT_EQ(b.m_FallFactor, 1.0f) << c.what;
        EXPECT_FLOAT_EQ(b.GetCylinder().Radius, 4.0f) << c.what;
    }
}

} // namespace
} // namespace Vesk
