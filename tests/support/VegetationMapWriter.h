// Writes vegetation map files ('VVEG'), for the tests and the data builder:
//
//     vegmap::Map m;
//     m.objects.push_back({.name = "tree", .batchSize = 12, .lod0 = "models:tree.vmf"});
//     m.instances.push_back(vegmap::Place(0, {10, 0, 20}));
//     std::vector<uint8_t> bytes = vegmap::Write(m);
//
// Values are little-endian; each instance is a packed 55-byte record.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Vesk::vegmap
{

struct Object
{
    std::string name = "plant";
    int32_t batchSize = 12;
    uint32_t flags = 0;
    std::string lod0;
    std::string lod1;
    float viewDistance = 0.0f; // tens of units
    float lodDistance = 0.0f;  // tens of units
    float bendScale = 1.0f;
    float bendParam = 0.5f;
    float color[3] = {1.0f, 1.0f, 1.0f};
    float objectConstant[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // written when flags has 0x800
};

struct Instance
{
    uint16_t objectId = 0;
    uint8_t variation = 0;
    float rows[12] = {1, 0, 0, 0, 1, 0,
                      0, 0, 1, 0, 0, 0}; // three rows of rotation and scale, then the translation
};

struct Map
{
    std::vector<std::string> strings = {"made by the tests"};
    uint32_t version = 272;
    std::vector<Object> objects;
    std::vector<Instance> instances;
    bool hasLifts = false;
    std::vector<float> lifts;  // one per instance of a shadow-casting object, in order
    bool writeLiftFlag = true; // false: the file ends after the instances
};

inline Instance Place(uint16_t objectId, float x, float y, float z, float scale = 1.0f, uint8_t variation = 0)
{
    Instance i;
    i.objectId = objectId;
    i.variation = variation;
    i.rows[0] = i.rows[4] = i.rows[8] = scale;
    i.rows[9] = x;
    i.rows[10] = y;
    i.rows[11] = z;
    return i;
}

class Bytes
{
public:
    void U8(uint8_t v) { data.push_back(v); }
    void U16(uint16_t v)
    {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v)
    {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    void F32(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Zeros(size_t n) { data.insert(data.end(), n, 0); }
    // A sized string: its length with the terminating zero, then the bytes and the zero.
    void Text(const std::string& s)
    {
        U16(uint16_t(s.size() + 1));
        data.insert(data.end(), s.begin(), s.end());
        U8(0);
    }
    std::vector<uint8_t> data;
};

// The magic as the file holds it: the code 'VVEG' as a number, first character highest.
inline void Magic(Bytes& b)
{
    b.U32((uint32_t('V') << 24) | (uint32_t('V') << 16) | (uint32_t('E') << 8) | uint32_t('G'));
}

inline void WriteObject(Bytes& b, const Object& o)
{
    b.U32(0); // the word before each record
    b.Text(o.name);
    b.U32(uint32_t(o.batchSize));
    b.U32(o.flags);
    b.U32(0);
    b.Text(o.lod0);
    b.Text(o.lod1);
    b.Text("");
    b.Zeros(36 + 4 + 12);
    b.F32(o.viewDistance);
    b.F32(o.lodDistance);
    b.F32(o.bendScale);
    b.F32(o.bendParam);
    b.U32(0);
    for (float c : o.color)
        b.F32(c);
    if ((o.flags & 0x800u) != 0)
        for (float c : o.objectConstant)
            b.F32(c);
}

inline void WriteInstance(Bytes& b, const Instance& i)
{
    b.U16(i.objectId);
    b.U32(0);
    b.U8(i.variation);
    for (float v : i.rows)
        b.F32(v);
}

inline std::vector<uint8_t> Write(const Map& m)
{
    Bytes b;
    Magic(b);
    b.U32(uint32_t(m.strings.size()));
    for (const std::string& s : m.strings)
        b.Text(s);
    b.U32(m.version);
    b.U32(uint32_t(m.objects.size()));
    for (const Object& o : m.objects)
        WriteObject(b, o);
    b.U32(uint32_t(m.instances.size()));
    for (const Instance& i : m.instances)
        WriteInstance(b, i);
    if (m.writeLiftFlag)
    {
        b.U8(m.hasLifts ? 1 : 0);
        if (m.hasLifts)
            for (float l : m.lifts)
                b.F32(l);
    }
    return b.data;
}

} // namespace Vesk::vegmap
