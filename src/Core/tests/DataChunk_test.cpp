/*
 * Tests a reading cursor over a chunk: a four-byte tag, a four-byte data size, then the data, with
 * the numbers stored low byte first. The helpers build such images in vectors, nested ones too,
 * and can declare a false size. A chunk either owns its image through Create or points into one
 * that the test must keep alive. Reads, skips, tokens and sub-chunk walks all move the same cursor
 * and may not leave the data, whatever the header claims.
 */
#include "Core/DataChunk.h"
#include "Core/Types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/FatalTrap.h"

namespace Vesk
{
namespace
{

// Writes the low byte first whatever the machine: 1000, or 0x3E8, becomes E8 03 00 00.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// The declared size goes into the header only and the data is appended as it is, so a test can
// make the two disagree. VESK_INVALID stands for the real size and so cannot itself be declared.
std::vector<uint8_t> Chunk(uint32_t tag, const std::vector<uint8_t>& data,
                           uint32_t declaredSize = VESK_INVALID)
{
    std::vector<uint8_t> out;
    PutU32(out, tag);
    PutU32(out, declaredSize == VESK_INVALID ? uint32_t(data.size()) : declaredSize);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The left side is taken by value, so it can be extended and returned without changing the
// caller's vector.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DataChunk, CreateOwnsAnImageWithHeaderAndData)
{
    DataChunk chunk;
    EXPECT_EQ(chunk.GetBytesLeft(), 0u);
    ASSERT_TRUE(chunk.Create(MakeFourCC('T', 'E', 'S', 'T'), 5, "hello"));
    EXPECT_TRUE(chunk.IsAllocated());
    EXPECT_EQ(chunk.GetTag(), MakeFourCC('T', 'E', 'S', 'T'));
    EXPECT_EQ(chunk.GetSize(), 5u);
    // The data begins behind the tag and the size, 4 + 4 bytes.
    EXPECT_EQ(chunk.GetData(), chunk.GetHeader() + 8);
    EXPECT_EQ(std::memcmp(chunk.GetData(), "hello", 5), 0);
    // Null data with a size is allowed; the contents are not checked here.
    ASSERT_TRUE(chunk.Create(1, 3, nullptr)); // the first image is released
    EXPECT_EQ(chunk.GetSize(), 3u);

    std::vector<uint8_t> image = Chunk(7, Bytes("abc"));
    // Attach returns the data size from the header and leaves the chunk pointing at an image it
    // does not own.
    EXPECT_EQ(chunk.Attach(image.data()), 3u);
    EXPECT_FALSE(chunk.IsAllocated());
    EXPECT_EQ(chunk.GetTag(), 7u);
}

TEST(DataChunk, ReadAndSkipStayInsideTheData)
{
    std::vector<uint8_t> image = Chunk(1, Bytes("0123456789"));
    DataChunk chunk(image.data());
    char buffer[16] = {};
    EXPECT_EQ(chunk.Read(buffer, 6), 6u);
    EXPECT_EQ(chunk.Read(buffer, 10), 4u); // four left
    EXPECT_EQ(std::string(buffer, 4), "6789");
    // The filler proves that a read at the end writes nothing, besides returning zero.
    std::memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(chunk.Read(buffer, 10), 0u);
    EXPECT_EQ(buffer[0], '#');

    struct
    {
        // The first skip places the cursor, the second is the one under test. From 5, -2 leads
        // back to 3 with 7 bytes left. From 5, 6 would reach 11 of 10, and from 3, -4 would reach
        // -1: both put the cursor at the end, not at the nearer limit.
        int32_t from, skip, expectedLeft;
    } skips[] = {{0, 3, 7}, {5, -2, 7}, {5, 5, 0}, {5, 6, 0}, {3, -4, 0}, {0, 0, 10}};
    for (const auto& s : skips)
    {
        DataChunk c(image.data());
        c.Skip(s.from);
        c.Skip(s.skip);
        EXPECT_EQ(c.GetBytesLeft(), uint32_t(s.expectedLeft)) << s.from << " " << s.skip;
    }
    DataChunk c(image.data());
    c.Skip(2);
    EXPECT_FATAL(c.Read(nullptr, 1), "Buffer");
}

TEST(DataChunk, ReadTokenStopsAtDelimiterMaximumAndEnd)
{
    std::vector<uint8_t> image = Chunk(1, Bytes("key=value;long_token"));
    DataChunk chunk(image.data());
    char buffer[32];
    // The delimiter is consumed but neither counted nor stored, so the next token begins with the
    // v of value. No terminator is relied on either, and the text is built from the returned
    // length.
    EXPECT_EQ(chunk.ReadToken(buffer, sizeof(buffer), "=;"), 3u);
    EXPECT_EQ(std::string(buffer, 3), "key");
    EXPECT_EQ(chunk.ReadToken(buffer, sizeof(buffer), "=;"), 5u);
    EXPECT_EQ(std::string(buffer, 5), "value");
    // The byte at the cut is passed over like a delimiter: of the remaining _token, the next call
    // returns token.
    EXPECT_EQ(chunk.ReadToken(buffer, 4, "=;"), 4u); // cut by the maximum
    EXPECT_EQ(std::string(buffer, 4), "long");
    // The last token runs to the end: the cursor stops there, not one beyond.
    EXPECT_EQ(chunk.ReadToken(buffer, sizeof(buffer), "=;"), 5u);
    EXPECT_EQ(std::string(buffer, 5), "token");
    EXPECT_EQ(chunk.GetBytesLeft(), 0u);
    EXPECT_EQ(chunk.ReadToken(buffer, sizeof(buffer), "=;"), 0u);
    EXPECT_EQ(chunk.GetBytesLeft(), 0u);
}

TEST(DataChunk, NextChunkWalksSubChunksAndRefusesBrokenOnes)
{
    std::vector<uint8_t> inner = Chunk(10, Bytes("ab")) + Chunk(11, {}) + Chunk(12, Bytes("xyz"));
    std::vector<uint8_t> image = Chunk(1, inner);
    DataChunk parent(image.data());
    DataChunk child;
    std::vector<uint32_t> tags;
    while (parent.NextChunk(child))
    {
        tags.push_back(child.GetTag());
        // A new child starts at the beginning of its own data. The empty chunk 11 in the middle
        // must not end the walk.
        EXPECT_EQ(child.GetBytesLeft(), child.GetSize());
    }
    EXPECT_EQ(tags, (std::vector<uint32_t>{10, 11, 12}));
    EXPECT_EQ(parent.GetBytesLeft(), 0u);

    // A sub-chunk whose size runs past the end: refused, cursor unchanged, and the child reads
    // no further than the parent's data.
    std::vector<uint8_t> overlong = Chunk(1, Chunk(20, Bytes("abcd"), 1000));
    DataChunk p2(overlong.data());
    EXPECT_FALSE(p2.NextChunk(child));
    // All 12 bytes remain: the 8 of the inner header and the 4 of its data.
    EXPECT_EQ(p2.GetBytesLeft(), 12u);
    EXPECT_EQ(child.GetTag(), 20u);
    // After a refusal the child still shows the declared size, so only its bytes left are a usable
    // limit for reading.
    EXPECT_EQ(child.GetSize(), 1000u);
    EXPECT_EQ(child.GetBytesLeft(), 4u);

    // Fewer bytes than a header left: refused without reading them.
    std::vector<uint8_t> stub = Chunk(1, Bytes("abcde"));
    DataChunk p3(stub.data());
    EXPECT_FALSE(p3.NextChunk(child));
    EXPECT_EQ(p3.GetBytesLeft(), 5u);
    // The child is detached here and no longer shows the chunk of the earlier walk.
    EXPECT_EQ(child.GetHeader(), nullptr);

    DataChunk owned;
    owned.Create(5, 0, nullptr);
    DataChunk p4(image.data());
    // A child that owns its image is refused, because pointing it elsewhere would lose that image.
    EXPECT_FATAL(p4.NextChunk(owned), "chunk.m_Allocated == false");
}

// Walks every sub-chunk and token of an arbitrary image: the reads must stay inside it.
TEST(DataChunk, ArbitraryBytesAreWalkedSafely)
{
    std::string dir = std::string(VESK_FUZZ_SEED_DIR) + "/data_chunk";
    std::filesystem::create_directories(dir);
    // A sound nested image, a sub-chunk that declares 99 bytes but has 4, data shorter than a
    // header, and an empty chunk.
    std::vector<std::vector<uint8_t>> seeds = {Chunk(1, Chunk(10, Bytes("ab")) + Chunk(12, Bytes("x;y"))),
                                               Chunk(1, Chunk(2, Bytes("abcd"), 99)), Chunk(1, Bytes("abc")),
                                               Chunk(3, {})};
    int n = 0;
    for (const auto& seed : seeds)
    {
        std::ofstream(dir + "/seed" + std::to_string(n++), std::ios::binary)
            .write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
        DataChunk parent(seed.data());
        DataChunk child;
        char token[8];
        // The bound ends the loop even if a walk stopped advancing.
        for (int guard = 0; guard < 64; ++guard)
        {
            if (!parent.NextChunk(child))
                break;
            while (child.ReadToken(token, sizeof(token), ";") > 0)
            {
            }
        }
    }
}

} // namespace
} // namespace Vesk
