// A stand-alone device vertex buffer that survives device resets (the user interface keeps its
// batch vertices in one). Its owner registers it with the render server; it unregisters itself
// when it is deleted.
#pragma once

#include "Platform/gpu/Device3D.h"
#include "RenderSystem/RestorableResource.h"

namespace Vesk
{

class VertexBuffer : public RestorableResource
{
public:
    static constexpr uint32_t kTypeTag = MakeTypeTag('V', 'B', 'U', 'F');

    VertexBuffer() = default;
    ~VertexBuffer() override;
    VertexBuffer(const VertexBuffer&) = delete;
    VertexBuffer& operator=(const VertexBuffer&) = delete;

    // Stores the size and the kind (static: write-only; else dynamic and write-only) and creates
    // the buffer on the render server's device.
    bool Initialize(uint32_t size, bool isStatic);

    uint32_t ReleaseDeviceObjects() override;
    bool RestoreDeviceObjects(IDirect3DDevice9* device) override;
    uint32_t GetTypeTag() override { return kTypeTag; }

    // The device buffer (null while released).
    IDirect3DVertexBuffer9* GetBuffer() const { return m_pVB; }

    IDirect3DVertexBuffer9* m_pVB = nullptr;
    uint32_t m_Size = 0;
    uint32_t m_WritePosition = 0; // the owner's
    bool m_bStatic = false;
    D3DPOOL m_Pool = D3DPOOL_DEFAULT;
    bool m_bLocked = false; // the owner's lock of m_pVB is open

private:
    void Unlock();
};

} // namespace Vesk
