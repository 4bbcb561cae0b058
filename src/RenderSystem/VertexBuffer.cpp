/*
 * Creates, drops and recreates one device vertex buffer from a stored size and usage. Initialize
 * records those values and then takes the same path as a later restore. No vertices are copied
 * here, so the owner has to write them again after a release.
 */
#include "RenderSystem/VertexBuffer.h"

#include "Core/Log.h"
#include "RenderSystem/PoolAllocator.h"
#include "RenderSystem/RenderServer.h"

namespace Vesk
{

VertexBuffer::~VertexBuffer()
{
    ReleaseDeviceObjects();
    // A buffer deleted while still registered would be released and restored after its end.
    if (g_pRenderSg != nullptr)
        g_pRenderSg->UnregisterRestorableResource(this);
}

bool VertexBuffer::Initialize(uint32_t size, bool isStatic)
{
    m_Size = size;
    m_bStatic = isStatic;
    VESK_ASSERT(g_pRenderSg);
    return RestoreDeviceObjects(g_pRenderSg != nullptr ? g_pRenderSg->GetDevice() : nullptr);
}

void VertexBuffer::Unlock()
{
    if (m_bLocked && m_pVB != nullptr)
        m_pVB->Unlock();
    m_bLocked = false;
}

uint32_t VertexBuffer::ReleaseDeviceObjects()
{
    // Must come before the pointer is cleared, since Unlock skips a null buffer.
    Unlock();
    if (m_pVB != nullptr)
        m_pVB->Release();
    m_pVB = nullptr;
    m_WritePosition = 0;
    return 1;
}

bool VertexBuffer::RestoreDeviceObjects(IDirect3DDevice9* device)
{
    Unlock();
    const bool ok = PoolAllocator::RecreateBuffer(
        m_pVB, device, m_Size, m_Size, "Failed to restore vertex buffer, code(0x%X), size(%d)",
        [&](IDirect3DDevice9* d, IDirect3DVertexBuffer9** out)
        {
            // Direct3D 9 accepts discard and no-overwrite locks only on buffers created with
            // dynamic usage.
            return d->CreateVertexBuffer(
                m_Size, m_bStatic ? D3DUSAGE_WRITEONLY : D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, m_Pool,
                out, nullptr);
        });
    // On failure the write position stays as it was.
    if (ok)
        m_WritePosition = 0;
    return ok;
}

} // namespace Vesk
