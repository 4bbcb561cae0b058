// A reference-counted block of bytes handed out by the D3DX-shaped services (compiled code,
// error text, adjacency, bone-combination tables).
#pragma once

#include "Platform/gpu/Device3D.h"

#include <cstdint>
#include <vector>

class ID3DXBuffer : public IUnknown
{
public:
    explicit ID3DXBuffer(uint32_t size) : m_Bytes(size, 0) {}
    void* GetBufferPointer() { return m_Bytes.empty() ? nullptr : m_Bytes.data(); }
    uint32_t GetBufferSize() const { return uint32_t(m_Bytes.size()); }

private:
    std::vector<uint8_t> m_Bytes;
};

inline HRESULT D3DXCreateBuffer(uint32_t size, ID3DXBuffer** buffer)
{
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = new ID3DXBuffer(size);
    return D3D_OK;
}
