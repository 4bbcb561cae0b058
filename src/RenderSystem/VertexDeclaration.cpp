/*
 * Collects the elements of one vertex format and turns them into a device declaration. AddElement
 * fills the list first, then Create copies it, appends the end marker and hands it to the device;
 * elements added later take effect only with the next Create.
 */
#include "RenderSystem/VertexDeclaration.h"

#include "Core/AssertText.h"
#include "Core/Log.h"

namespace Vesk
{

void VertexDeclaration::AddElement(uint8_t stream, uint8_t offset, uint8_t type, uint8_t method,
                                   uint8_t usage, uint8_t usageIndex)
{
    if (m_NumElements >= MAX_NUM_ELEMENTS)
    {
        VESK_ASSERT_TEXT(false, "m_NumElements<MAX_NUM_ELEMENTS");
        return;
    }
    m_Elements[m_NumElements++] = {stream, offset, type, method, usage, usageIndex};
}

bool VertexDeclaration::Create(IDirect3DDevice9* device)
{
    // These exits come before the release below, so an earlier declaration survives them.
    if (m_NumElements == 0 || device == nullptr)
        return false;
    if (m_pDecl != nullptr)
        m_pDecl->Release();
    m_pDecl = nullptr;
    // The device reads up to the end marker: a list without one gets it here.
    D3DVERTEXELEMENT9 list[MAX_NUM_ELEMENTS + 1];
    for (uint32_t i = 0; i < m_NumElements; ++i)
        list[i] = m_Elements[i];
    list[m_NumElements] = D3DDECL_END;
    const HRESULT hr = device->CreateVertexDeclaration(list, &m_pDecl);
    // A success code that comes with a null pointer counts as a failure too, so true guarantees a
    // non-null declaration.
    if (SUCCEEDED(hr) && m_pDecl != nullptr)
        return true;
    m_pDecl = nullptr;
    LogPrintf("Failed to create vertex declaration, code(0x%X)", uint32_t(hr));
    LogPrintf("Vertex decl: ");
    for (uint32_t i = 0; i < m_NumElements; ++i)
    {
        const D3DVERTEXELEMENT9& e = m_Elements[i];
        LogPrintf(" stm(%d),ofs(%d),type(%d),method(%d),usage(%d),idx(%d)", e.Stream, e.Offset, e.Type,
                  e.Method, e.Usage, e.UsageIndex);
    }
    return false;
}

void VertexDeclaration::Clear()
{
    if (m_pDecl != nullptr)
        m_pDecl->Release();
    m_pDecl = nullptr;
    m_NumElements = 0;
}

} // namespace Vesk
