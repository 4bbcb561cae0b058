// Writes a level's anchor parameter buffer and the body of the world file's anchor chunk
// ('AIAN'), for the tests and the data builder:
//
//     anchorchunk::Buffer b;
//     b.floats = {2.0f, 1.0f, 8.0f};
//     b.anchors.push_back({anchorchunk::Code("BNCH"), anchorchunk::Code("BN01")});
//     b.anchors.back().stringIndex = b.AddString("Scripts\\AI\\bench.lua");
//     std::vector<uint8_t> body = anchorchunk::Body(b);
//
// The buffer: seven words (format, reserved, anchors, floats, string bytes, ints, string
// parameters), the float pool, the int pool, the string bytes (padded to a multiple of 4), an
// offset per string parameter, and a record of 13 words per anchor (14 with the flags in the save
// form). Values are little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/AIChunkWriter.h"

namespace Vesk::anchorchunk
{

inline constexpr uint32_t TAG = 0x4149414E; // 'AIAN'
inline constexpr uint32_t NONE = 0xFFFFFFFFu;

using Point = aichunk::Point;

// A four-character code, the first character in the high byte, blanks filling up.
inline uint32_t Code(const char* text)
{
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i)
        code = code << 8 | uint8_t(text[0] != 0 ? *text++ : ' ');
    return code;
}

struct Record
{
    Record() = default;
    Record(uint32_t classCode, uint32_t anchorId) : classId(classCode), id(anchorId) {}

    uint32_t classId = 0;
    uint32_t id = 0;
    uint32_t floatIndex = 0;
    uint32_t stringIndex = 0;
    uint32_t intIndex = 0;
    uint32_t bools = 0;
    uint32_t guid = NONE;
    Point position;
    Point direction{0.0f, 0.0f, 1.0f};
    uint32_t flags = 4; // the save form's word 13
};

struct Buffer
{
    uint32_t format = 0x1000;
    uint32_t reserved = 0;
    std::vector<float> floats;
    std::vector<int32_t> ints;
    std::vector<uint8_t> stringBytes;  // padded to a multiple of 4 by Data
    std::vector<uint32_t> stringOffsets;
    std::vector<Record> anchors;
    bool saveForm = false;

    // Appends the text with its terminator and a string parameter at its offset; the parameter's
    // index.
    uint32_t AddString(const std::string& text)
    {
        stringOffsets.push_back(uint32_t(stringBytes.size()));
        stringBytes.insert(stringBytes.end(), text.begin(), text.end());
        stringBytes.push_back(0);
        return uint32_t(stringOffsets.size() - 1);
    }
};

// The parameter buffer.
inline std::vector<uint8_t> Data(const Buffer& b)
{
    std::vector<uint8_t> strings = b.stringBytes;
    while (strings.size() % 4 != 0)
        strings.push_back(0);
    aichunk::Bytes out;
    out.U32(b.format);
    out.U32(b.reserved);
    out.U32(uint32_t(b.anchors.size()));
    out.U32(uint32_t(b.floats.size()));
    out.U32(uint32_t(strings.size()));
    out.U32(uint32_t(b.ints.size()));
    out.U32(uint32_t(b.stringOffsets.size()));
    for (float f : b.floats)
        out.F32(f);
    for (int32_t i : b.ints)
        out.U32(uint32_t(i));
    out.Raw(strings.data(), strings.size());
    for (uint32_t o : b.stringOffsets)
        out.U32(o);
    for (const Record& r : b.anchors)
    {
        for (uint32_t w : {r.classId, r.id, r.floatIndex, r.stringIndex, r.intIndex, r.bools, r.guid})
            out.U32(w);
        out.P(r.position);
        out.P(r.direction);
        if (b.saveForm)
            out.U32(r.flags);
    }
    return out.data;
}

// Two anchors of the demo's classes: a bench (index 0, "BN01": three floats, an int and its
// script) and an alarm phone (index 1, "PH01") that shares no pool entry with it.
inline Buffer BenchAndPhone()
{
    Buffer b;
    b.floats = {2.0f, 1.0f, 8.0f, 3.0f};
    b.ints = {7};
    Record bench{Code("BNCH"), Code("BN01")};
    bench.stringIndex = b.AddString("Scripts\\AI\\bench.lua");
    Record phone{Code("ALRM"), Code("PH01")};
    phone.floatIndex = 3;
    phone.stringIndex = b.AddString("phone_call");
    phone.intIndex = 1; // the end of the int pool: the class has no ints
    b.anchors = {bench, phone};
    return b;
}

// The chunk's body: two words (the second the version; the level reads anchors from 0x200 on),
// the buffer's size, the buffer.
inline std::vector<uint8_t> Body(const Buffer& b, uint32_t version = 0x200)
{
    const std::vector<uint8_t> data = Data(b);
    aichunk::Bytes out;
    out.U32(0);
    out.U32(version);
    out.U32(uint32_t(data.size()));
    out.Raw(data.data(), data.size());
    return out.data;
}

} // namespace Vesk::anchorchunk
