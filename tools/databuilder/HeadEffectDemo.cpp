#include "databuilder/HeadEffectDemo.h"

#include <cstring>

namespace Vesk::demo
{

namespace
{
void PutDword(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

void PutFloat(std::string& out, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    PutDword(out, bits);
}
} // namespace

std::string MakeBaseHeadFile(uint32_t flags, const std::vector<BaseHeadKey>& keys)
{
    std::string out = "NADH";
    PutDword(out, 0);
    PutDword(out, flags);
    PutDword(out, uint32_t(keys.size()));
    for (const BaseHeadKey& k : keys)
    {
        PutFloat(out, k.time);
        PutFloat(out, k.yaw);
        PutFloat(out, k.pitch);
    }
    return out;
}

std::string DemoHeadNod()
{
    // Down, a little up past level, and back, in just under a second.
    return MakeBaseHeadFile(
        1, {{0.0f, 0.0f, 0.0f}, {0.25f, 0.0f, 0.35f}, {0.5f, 0.0f, -0.1f}, {0.8f, 0.0f, 0.0f}});
}

std::string DemoHeadLookAround()
{
    // Left, right, back to the middle, over four seconds, again and again.
    return MakeBaseHeadFile(0, {{0.0f, 0.0f, 0.0f},
                                {1.0f, 0.6f, 0.05f},
                                {2.0f, 0.6f, 0.05f},
                                {3.0f, -0.6f, 0.0f},
                                {4.0f, 0.0f, 0.0f}});
}

} // namespace Vesk::demo
