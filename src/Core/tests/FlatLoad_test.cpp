// The flat load stream's values: each read as its little-endian bytes in turn, and a value past
// the end given back as zero with ok false (a flag as false).
#include "Core/FlatLoad.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Vesk
{
namespace
{

// Bytes in a vector; a read past the end fails and reads nothing.
class BytesLoad final : public FlatLoad
{
public:
    // Takes its own copy of the bytes, so a test can pass a temporary list and the stream still
    // owns its data for its whole life.
    explicit BytesLoad(std::vector<uint8_t> bytes) : m_Bytes(std::move(bytes)) {}

    bool BeginChunk() override { return false; }
    bool EndChunk() override { return false; }
    bool IsChunkEnd() override { return m_At == m_Bytes.size(); }
    uint32_t GetChunkTag() override { return 0; }
    uint32_t GetChunkSize() override { return uint32_t(m_Bytes.size() - m_At); }
    bool ReadBytes(void* buffer, uint32_t count) override
    {
        // Compares the count with what is left instead of adding it to m_At, so a huge count
        // cannot wrap the sum. m_At never passes the size, so the subtraction cannot go below
        // zero. A refused read leaves m_At where it was.
        if (count > m_Bytes.size() - m_At)
            return false;
        // The data pointer of an empty vector may be null, and memcpy needs valid pointers even
        // for zero bytes, so an empty read skips the copy and still succeeds.
        if (count > 0)
            std::memcpy(buffer, m_Bytes.data() + m_At, count);
        m_At += count;
        return true;
    }
    bool ReadString(BufString<32, 0>&) override { return false; }
    BufString<32, 0> GetString(bool* ok) override
    {
        if (ok != nullptr)
            *ok = false;
        return {};
    }
    int32_t ReadCString(char*, uint32_t) override { return -1; }
    bool GetError(uint32_t*) override { return false; }
    void Release() override {}

private:
    std::vector<uint8_t> m_Bytes;
    size_t m_At = 0;
};

TEST(FlatLoadTest, ValuesAreReadLittleEndianInTurn)
{
    // 21 bytes, consumed in this order: int (4), dword (4), short (2), float (4), two flags (1
    // each), char (1), dword (4). Changing the width of one read shifts every value after it.
    BytesLoad load({0xFE, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12, 0x34, 0x12, 0x00, 0x00, 0xC0, 0x3F, 0x02, 0x00,
                    0x7F, 0xFF, 0xFF, 0xFF, 0xFF});
    bool ok = false;
    EXPECT_EQ(load.GetInt(&ok), -2);
    EXPECT_TRUE(ok);
    uint32_t dword = 0;
    EXPECT_TRUE(load.ReadDword(dword));
    EXPECT_EQ(dword, 0x12345678u);
    int16_t shortValue = 0;
    EXPECT_TRUE(load.ReadShort(shortValue));
    EXPECT_EQ(shortValue, 0x1234);
    // The bytes 00 00 C0 3F form 0x3FC00000, which is 1.5 as an IEEE float.
    EXPECT_EQ(load.GetFloat(&ok), 1.5f);
    EXPECT_TRUE(load.GetBool(&ok)) << "any byte but zero is true";
    bool flag = true;
    EXPECT_TRUE(load.ReadBool(flag));
    EXPECT_FALSE(flag);
    uint8_t c = 0;
    EXPECT_TRUE(load.ReadChar(c));
    EXPECT_EQ(c, 0x7F);
    // The ok pointer may be null when the caller does not want the result.
    EXPECT_EQ(load.GetDword(nullptr), 0xFFFFFFFFu);
    EXPECT_TRUE(load.IsChunkEnd());
}

TEST(FlatLoadTest, AValuePastTheEndIsZeroAndNotOk)
{
    BytesLoad load({0x11, 0x22, 0x33});
    bool ok = true;
    // An int needs four bytes and three are left. The failed read consumes nothing, so the short
    // below still starts at 0x11 and gives 0x2211.
    EXPECT_EQ(load.GetInt(&ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(load.GetShort(&ok), 0x2211);
    EXPECT_TRUE(ok);
    EXPECT_EQ(load.GetShort(&ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(load.GetFloat(&ok), 0.0f);
    EXPECT_FALSE(ok);
    // The failed short left 0x33 in place. As a flag it is nonzero, hence true, and it uses up the
    // last byte.
    EXPECT_TRUE(load.GetBool(&ok));
    EXPECT_TRUE(ok);
    // Starts as true, so the false checked below must have been written by the failing read.
    bool flag = true;
    EXPECT_FALSE(load.ReadBool(flag));
    EXPECT_FALSE(flag) << "a flag that could not be read is false";
    EXPECT_FALSE(load.GetBool(&ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ(load.GetChar(&ok), 0);
    EXPECT_FALSE(ok);
}

} // namespace
} // namespace Vesk
