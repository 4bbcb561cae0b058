// The common half of a load stream over flat bytes: every number and flag is read as its
// little-endian bytes through ReadBytes, and a value that could not be read comes back as zero
// with ok (when given) false. A reader derives from it and supplies the bytes, the chunk
// answers, the strings and the error it keeps.
#pragma once

#include <cstdint>

#include "Core/ILoad.h"

namespace Vesk
{

class FlatLoad : public ILoad
{
public:
    bool ReadInt(int32_t& out) override { return ReadBytes(&out, 4); }
    int32_t GetInt(bool* ok) override { return Get<int32_t>(ok); }
    bool ReadDword(uint32_t& out) override { return ReadBytes(&out, 4); }
    uint32_t GetDword(bool* ok) override { return Get<uint32_t>(ok); }
    bool ReadShort(int16_t& out) override { return ReadBytes(&out, 2); }
    int16_t GetShort(bool* ok) override { return Get<int16_t>(ok); }
    float GetFloat(bool* ok) override { return Get<float>(ok); }
    bool ReadFloat(float& out) override { return ReadBytes(&out, 4); }
    uint8_t GetChar(bool* ok) override { return Get<uint8_t>(ok); }
    bool ReadChar(uint8_t& out) override { return ReadBytes(&out, 1); }
    bool GetBool(bool* ok) override { return Get<uint8_t>(ok) != 0; }
    bool ReadBool(bool& out) override
    {
        uint8_t value = 0;
        const bool read = ReadBytes(&value, 1);
        out = value != 0;
        return read;
    }

protected:
    template <class T> T Get(bool* ok)
    {
        T value{};
        const bool read = ReadBytes(&value, sizeof(T));
        if (ok != nullptr)
            *ok = read;
        return read ? value : T{};
    }
};

} // namespace Vesk
