// The first byte picks the record kind (cloth, body, motion); the rest is the record. A record
// that parses must have its names inside it and its record arrays within its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "TerrainWorld/TWorldModelsPhysicsInit.h"

#include "../QuietLog.h"

namespace
{

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// True when the n bytes at p lie wholly within the size bytes at data. Testing n <= size before
// the subtraction keeps size - n from wrapping; a 20-byte span in 100 bytes may start at offset 80
// at the latest.
bool Inside(const void* p, size_t n, const uint8_t* data, size_t size)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return b >= data && n <= size && b - data <= std::ptrdiff_t(size - n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    vfuzz::QuietLog();
    if (size < 1)
        return 0;
    const uint32_t kind = bytes[0] % 3u;
    const uint8_t* data = bytes + 1;
    const size_t n = size - 1;
    switch (kind)
    {
    case Vesk::PHYSICS_INIT_CLOTH:
    {
        Vesk::ClothPhysicsInit init;
        // A refused record is a normal outcome; the checks apply only to one that parsed.
        if (!Vesk::ParseClothPhysicsInit(data, n, init))
            break;
        // The added 1 counts the terminating zero, which must lie inside the record too.
        Check(init.fileName != nullptr && Inside(init.fileName, std::strlen(init.fileName) + 1, data, n));
        if (init.stateName)
            Check(Inside(init.stateName, std::strlen(init.stateName) + 1, data, n));
        // With a count of zero the pointer is not examined. Otherwise the whole array must fit: 3
        // records take 60 bytes here.
        Check(init.countA == 0 || Inside(init.recordsA, size_t(init.countA) * 20, data, n));
        Check(init.countB == 0 || Inside(init.recordsB, size_t(init.countB) * 80, data, n));
        break;
    }
    case Vesk::PHYSICS_INIT_BODY:
    {
        Vesk::BodyPhysicsInit init;
        if (Vesk::ParseBodyPhysicsInit(data, n, init))
            Check(init.numSprings <= Vesk::BodyPhysicsInit::kMaxSprings);
        break;
    }
    default:
    {
        Vesk::MotionPhysicsInit init;
        if (Vesk::ParseMotionPhysicsInit(data, n, init))
            Check(init.kind >= 1 && init.kind <= 7);
        break;
    }
    }
    return 0;
}
