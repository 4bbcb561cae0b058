// Writes the body of a world file's global AI chunk ('AI  ') in any of its versions 0x1000 to
// 0x1005, for the tests and the data builder:
//
//     aichunk::GlobalData data;
//     data.version = 0x1005;
//     data.faders.push_back({'FAD1', {0, 0, 0}, 1.0f, 10.0f, "2D,loud"});
//     std::vector<uint8_t> body = aichunk::GlobalBody(data);
//
// Values are little-endian. Parts a version does not have are not written.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Vesk::aichunk
{

// The first character is in the high byte: 0x41 'A', 0x49 'I', then two blanks. GlobalBody does
// not write the tag; framing the chunk is up to the caller.
inline constexpr uint32_t TAG = 0x41492020; // 'AI  '

struct Point
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct Obstacle
{
    uint32_t id = 0;
    Point position;
    // The identity matrix.
    float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct VisionBox
{
    uint32_t id = 0;
    Point minimum, maximum;
    float density1 = 1.0f, density2 = 1.0f;
    uint32_t flags = 0; // written from version 0x1004
};

struct Fader
{
    uint32_t id = 0;
    Point position;
    float value1 = 0.0f, value2 = 0.0f;
    std::string text; // stored with a 16-bit length that counts the terminator
};

struct HideBodyBox
{
    uint32_t id = 0;
    Point minimum, maximum;
};

struct GlobalData
{
    // The default writes every section; a lower version leaves out the later lists even when they
    // hold entries.
    uint32_t version = 0x1005;
    uint32_t reserved = 0;
    Point boundsMin{-5000.0f, -1000.0f, -5000.0f};
    Point boundsMax{5000.0f, 1000.0f, 5000.0f};
    std::vector<Obstacle> obstacles;
    std::vector<VisionBox> visionBoxes;
    std::vector<Fader> faders;
    std::vector<HideBodyBox> hideBodyBoxes;
};

// A growing buffer where each call appends at the end, so the order of calls is the layout of the
// data.
class Bytes
{
public:
    std::vector<uint8_t> data;

    void Raw(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        data.insert(data.end(), b, b + n);
    }
    void U32(uint32_t v)
    {
        // Shifting sends the low byte first whatever the host's byte order: 0x1005 becomes 05 10
        // 00 00.
        for (int i = 0; i < 4; ++i)
            data.push_back(uint8_t(v >> (8 * i)));
    }
    void U16(uint16_t v)
    {
        data.push_back(uint8_t(v));
        data.push_back(uint8_t(v >> 8));
    }
    void F32(float f)
    {
        uint32_t v = 0;
        // Copies the bit pattern, not the numeric value: 1.0f is 0x3F800000 and is stored as 00 00
        // 80 3F.
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void P(const Point& p)
    {
        F32(p.x);
        F32(p.y);
        F32(p.z);
    }
};

// Writes a fixed head of 32 bytes (two words and two points), then one counted list for each
// version step reached. The lists carry no tags, so their order must stay as it is. Version 0x1000
// gives just the head; 0x1005 with empty lists gives 48 bytes, as each of the four counts is still
// written.
inline std::vector<uint8_t> GlobalBody(const GlobalData& d)
{
    Bytes out;
    out.U32(d.version);
    out.U32(d.reserved);
    out.P(d.boundsMin);
    out.P(d.boundsMax);
    if (d.version >= 0x1001)
    {
        out.U32(uint32_t(d.obstacles.size()));
        for (const Obstacle& o : d.obstacles)
        {
            // An obstacle takes 80 bytes: the id, 12 for the position and 64 for the matrix.
            out.U32(o.id);
            out.P(o.position);
            for (float f : o.transform)
                out.F32(f);
        }
    }
    if (d.version >= 0x1002)
    {
        out.U32(uint32_t(d.visionBoxes.size()));
        for (const VisionBox& b : d.visionBoxes)
        {
            out.U32(b.id);
            out.P(b.minimum);
            out.P(b.maximum);
            out.F32(b.density1);
            out.F32(b.density2);
            // The flags change the record's size, not just its content: 36 bytes before 0x1004 and
            // 40 from then on, so a reader needs the version to step through the list.
            if (d.version >= 0x1004)
                out.U32(b.flags);
        }
    }
    if (d.version >= 0x1003)
    {
        out.U32(uint32_t(d.faders.size()));
        for (const Fader& f : d.faders)
        {
            out.U32(f.id);
            out.P(f.position);
            out.F32(f.value1);
            out.F32(f.value2);
            // The length must fit 16 bits, so a text may have at most 65534 characters. "2D,loud"
            // has 7, so the length is 8 and the whole record takes 34 bytes.
            out.U16(uint16_t(f.text.size() + 1));
            out.Raw(f.text.c_str(), f.text.size() + 1);
        }
    }
    if (d.version >= 0x1005)
    {
        out.U32(uint32_t(d.hideBodyBoxes.size()));
        for (const HideBodyBox& b : d.hideBodyBoxes)
        {
            out.U32(b.id);
            out.P(b.minimum);
            out.P(b.maximum);
        }
    }
    return out.data;
}

} // namespace Vesk::aichunk
