// Which level a demo routine runs on. A level loaded after another may be allocated at the freed
// one's address, so a routine that kept the pointer would take the new level for the old one and
// go on with the old level's actors; the level's serial number tells them apart.
#pragma once

#include <cstdint>

namespace Vesk::kavrel
{

class Level;

class DemoLevelId
{
public:
    DemoLevelId() = default;
    DemoLevelId(const Level* level); // NOLINT(google-explicit-constructor): a routine's plain "m_Level = level"

    friend bool operator==(const DemoLevelId& id, const Level* level) { return id.m_Serial == SerialOf(level); }

private:
    static uint64_t SerialOf(const Level* level);

    uint64_t m_Serial = 0; // 0: no level
};

} // namespace Vesk::kavrel
