/*
 * Resolves a cartridge name in two steps, name to kind and kind to table entry, and hands out
 * pointers into one constant table.
 */
#include "Client/objects/BulletTypes.h"

#include "Core/BufString.h"

namespace Vesk::kavrel
{

namespace
{

constexpr BulletType kBulletTypes[kNumBulletTypes] = {
    {0, 0.0f, 0.0f},
    {1, 20.0f, 1.0f},
    {2, 0.0f, 0.0f},
    {3, 0.0f, 0.0f},
};

struct NamedKind
{
    const char* name;
    int32_t kind;
};

// Compared in this order.
constexpr NamedKind kBulletNames[] = {{"9mm", 2}, {"7.62mm", 1}, {"dart", 3}};

} // namespace

const BulletType* GetBulletTypes()
{
    return kBulletTypes;
}

const BulletType* FindBulletType(const char* name)
{
    // Kind 0 stands unless a name matches: "dart" gives 3 and so the fourth entry, while null
    // stays at the first.
    int32_t kind = 0;
    if (name != nullptr)
        for (const NamedKind& n : kBulletNames)
            if (faststricmp(name, n.name))
            {
                kind = n.kind;
                break;
            }
    for (const BulletType& b : kBulletTypes)
        if (b.m_Kind == kind)
            return &b;
    return &kBulletTypes[0];
}

} // namespace Vesk::kavrel
