// The input is a cloth state record read into a cloth of four vertices, with and without the
// sphere constraint, enabled and disabled. A record that is taken has the size of the cloth's
// own record with its enabled word, and its positions come back unchanged when written again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../QuietLog.h"
#include "../cloth_chunk/ClothFuzz.h"

namespace
{

using Vesk::NodeClothController;

// Two triangles over a square, in memory order (position, tangent, normal, u, v).
void MakeSquare(NodeClothController& cloth)
{
    const NodeClothController::RenderVertex v[4] = {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0, 0},
                                                    {{1, 0, 0}, {1, 0, 0}, {0, 0, 1}, 1, 0},
                                                    {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, 0, 1},
                                                    {{1, 1, 0}, {1, 0, 0}, {0, 0, 1}, 1, 1}};
    const uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
    vfuzz::Check(cloth.Create(1.0f, v, 4, indices, 6));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    vfuzz::QuietLog();
    vfuzz::StartCloth();
    if (size > (1u << 16))
        return 0;
    for (int32_t shape = 0; shape < 4; ++shape)
    {
        vfuzz::FuzzCloth cloth;
        MakeSquare(cloth);
        const bool sphere = (shape & 1) != 0;
        cloth.SetSphereConstraintEnabled(sphere);
        cloth.Enable((shape & 2) != 0);
        if (!cloth.LoadState(bytes, uint32_t(size)))
            continue;
        int32_t enabled = 0;
        const uint32_t at = 4 + 12 * 4 * (sphere ? 2 : 1);
        vfuzz::Check(size >= at + 4);
        std::memcpy(&enabled, bytes + at, 4);
        vfuzz::Check(size == NodeClothController::StateSize(4, sphere, enabled != 0));
        std::vector<uint8_t> again(size_t(cloth.GetStateSize()));
        vfuzz::Check(cloth.SaveState(again.data()));
        vfuzz::Check(std::memcmp(again.data() + 4, bytes + 4, 48) == 0);
    }
    return 0;
}
