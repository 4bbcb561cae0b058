// Any bytes as the body of a saved game's "MAPP" chunk, read into a map of two floors with two
// marks and a sense mark: refused, or applied with the waypoint on one of its floors.
#include "Client/app/LevelMap.h"
#include "Core/FlatLoad.h"

#include "../QuietLog.h"

#include <cstdint>
#include <cstring>

namespace
{

// A flat reader over borrowed bytes, which must outlive it. Only ReadBytes hands out data; the
// chunk and string calls report failure.
class BytesLoad final : public Vesk::FlatLoad
{
public:
    BytesLoad(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    bool BeginChunk() override { return false; }
    bool EndChunk() override { return false; }
    bool IsChunkEnd() override { return m_Pos >= m_Size; }
    uint32_t GetChunkTag() override { return 0; }
    uint32_t GetChunkSize() override { return uint32_t(m_Size); }
    bool ReadBytes(void* out, uint32_t count) override
    {
        // Comparing with what is left avoids a sum that could overflow, and m_Pos never passes
        // m_Size, so the subtraction cannot wrap. With 10 bytes and m_Pos at 8, a read of 4 is
        // refused and m_Pos stays 8.
        if (count > m_Size - m_Pos)
            return false;
        std::memcpy(out, m_Data + m_Pos, count);
        m_Pos += count;
        return true;
    }
    bool ReadString(Vesk::BufString<32, 0>&) override { return false; }
    Vesk::BufString<32, 0> GetString(bool* ok) override
    {
        // The caller may pass null for the flag.
        if (ok != nullptr)
            *ok = false;
        return Vesk::BufString<32, 0>();
    }
    int32_t ReadCString(char*, uint32_t) override { return -1; }
    bool GetError(uint32_t*) override { return false; }
    void Release() override {}

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Pos = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk::kavrel;
    vfuzz::QuietLog();
    if (size > (1u << 16))
        return 0;
    LevelMap map(nullptr);
    // The arrays are built by hand, so each count must equal the length of its array.
    map.m_Floors = new LevelMap::Floor[2];
    map.m_NumFloors = 2;
    map.m_Marks = new LevelMap::Mark[2];
    map.m_NumMarks = 2;
    map.m_Marks[0].Id = Vesk::StringToFourCC("M1");
    map.m_Marks[1].Id = Vesk::StringToFourCC("M2");
    map.m_SenseMarks = new LevelMap::SenseMark[1];
    map.m_NumSenseMarks = 1;
    map.m_SenseMarks[0].Id = Vesk::StringToFourCC("S1");
    BytesLoad load(data, size);
    map.LoadState(&load);
    // Checked whether or not the state was accepted, since LoadState's result is not looked at.
    // With two floors the target may be -1, 0 or 1.
    if (map.m_TargetFloor < -1 || map.m_TargetFloor >= map.m_NumFloors)
        __builtin_trap();
    return 0;
}
