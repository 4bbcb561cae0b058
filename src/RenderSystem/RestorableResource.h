// Render resources that keep something in the device's default pool: the render server releases
// them before every device reset and restores them after it, highest priority first.
#pragma once

#include <cstdint>

class IDirect3DDevice9;

namespace Vesk
{

// Four-character type tags (first character in the highest byte).
constexpr uint32_t MakeTypeTag(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}

class RestorableResource
{
public:
    virtual ~RestorableResource() = default;
    // Frees what the object keeps in default-pool video memory; every implementation returns
    // nonzero.
    virtual uint32_t ReleaseDeviceObjects() = 0;
    // Recreates what ReleaseDeviceObjects freed; false when that failed (the server logs it and
    // tries again at its next restore pass).
    virtual bool RestoreDeviceObjects(IDirect3DDevice9* device) = 0;
    // Restore order, higher first: render targets answer 255, everything else 0.
    virtual uint32_t Priority() { return 0; }
    virtual uint32_t GetTypeTag() = 0;
};

} // namespace Vesk
