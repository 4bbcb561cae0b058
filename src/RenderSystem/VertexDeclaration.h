// The element list of one vertex format and its device declaration.
#pragma once

#include "Platform/gpu/Device3D.h"

#include <cstdint>

namespace Vesk
{

class VertexDeclaration
{
public:
    static constexpr uint32_t MAX_NUM_ELEMENTS = 8; // the end marker included

    VertexDeclaration() = default;
    ~VertexDeclaration() { Clear(); }
    VertexDeclaration(const VertexDeclaration&) = delete;
    VertexDeclaration& operator=(const VertexDeclaration&) = delete;

    // Stream and offset are 8-bit values. A ninth element is an error and is not added.
    void AddElement(uint8_t stream, uint8_t offset, uint8_t type, uint8_t method, uint8_t usage,
                    uint8_t usageIndex);
    // Creates the device declaration from the elements (an old one is released first); false
    // without elements or when the device refuses them (logged with the element list).
    bool Create(IDirect3DDevice9* device);
    // Releases the declaration and forgets the elements.
    void Clear();

    IDirect3DVertexDeclaration9* GetDeclaration() const { return m_pDecl; }
    uint32_t GetVertexSize() const { return m_VertexSize; }
    uint32_t GetFormatId() const { return m_FormatId; }

    IDirect3DVertexDeclaration9* m_pDecl = nullptr;
    uint32_t m_NumElements = 0;
    D3DVERTEXELEMENT9 m_Elements[MAX_NUM_ELEMENTS] = {};
    uint32_t m_FormatId = 0;
    uint32_t m_VertexSize = 0;
};

} // namespace Vesk
