// A record of every kind the AI save stream carries, written and read by one function: the
// serializer's round-trip test saves it (and keeps the bytes as fuzz seeds), the save fuzz target
// reads any bytes as it.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Angle.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/foundation/AI_Timer.h"
#include "Core/FixArray.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai::test
{

enum class SampleKind : uint32_t
{
    First = 1,
    Second = 7,
};

struct SaveSample
{
    uint32_t dword = 0;
    int32_t integer = 0;
    float real = 0.0f;
    uint16_t word = 0;
    uint8_t byte = 0;
    bool flag = false;
    Vector3 position{0, 0, 0};
    Box3 box{};
    utility::Angle heading;
    SampleKind kind = SampleKind::First;
    utility::RawRecord<16> record{};
    utility::Timer timer;
    utility::LimitedTimer limited;
    utility::ParamTimer param;
    utility::BidirectTimer bidirect;
    uint8_t buffer[24] = {};
    FixArray<uint32_t, 6> list;
    uint32_t newer = 0; // an item of a later version than the others
};

inline constexpr uint16_t kSampleVersion = 4098;
inline constexpr uint16_t kSampleMask = 0x3;

// Saves on a save pass, loads on a load pass; the caller has begun the pass.
inline void SerializeSample(utility::SerializerEx& s, SaveSample& v)
{
    s.CheckFourCC(0x53414D50); // 'SAMP'
    s.Serialize(v.dword);
    s.Serialize(v.integer);
    s.Serialize(v.real);
    {
        utility::SerializerBlock block(s, 4097, 0x1);
        s.Serialize(v.word);
        s.Serialize(v.byte);
        s.Serialize(v.flag);
        s.Serialize(v.position);
        s.Serialize(v.box);
        s.CheckPoint('a');
        {
            utility::SerializerBlock inner(s, 4097, 0x2);
            s.Serialize(v.heading);
            s.Serialize(v.kind);
            s.Serialize(v.record);
        }
    }
    s.SetVersion(4098);
    s.Serialize(v.newer);
    s.Serialize(v.timer);
    s.Serialize(v.limited);
    s.Serialize(v.param);
    s.Serialize(v.bidirect);
    if (s.IsSaving())
    {
        s.SaveBuffer(v.buffer, sizeof(v.buffer));
        s.SaveFixArray(v.list, [](utility::SerializerEx& out, uint32_t x) { out.Save(x); });
    }
    else
    {
        s.LoadBuffer(v.buffer, sizeof(v.buffer));
        s.LoadFixArray(v.list, [](utility::SerializerEx& in, uint32_t& x) { in.Load(x); });
    }
    s.CheckSum();
}

} // namespace Vesk::kavrel::ai::test
