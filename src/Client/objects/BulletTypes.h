// Bullet types: the kinds of cartridge that weapon and magazine templates point into. The table
// is fixed and lives for the whole process.
#pragma once

#include <cstdint>

namespace Vesk::kavrel
{

struct BulletType
{
    int32_t m_Kind;
    // A shot goes on through surfaces while this is above 0; each surface passed takes it to 0.75
    // of its value.
    float m_PenetrationReach;
    // Multiplies the weapon's penetration power.
    float m_PenetrationFactor;
};

inline constexpr uint32_t kNumBulletTypes = 4;
// The kind whose hits count as darts.
inline constexpr int32_t kBulletKindDart = 3;

// The table, in the order of the kinds (kind 0 first).
const BulletType* GetBulletTypes();

// The entry of the name's kind: "9mm" 2, "7.62mm" 1, "dart" 3 (compared without regard to case);
// any other name and a null name give kind 0, the first entry. Never null.
const BulletType* FindBulletType(const char* name);

} // namespace Vesk::kavrel
