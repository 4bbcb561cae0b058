// The effect system's small arrays of cached textures.
#include "Core/AssertText.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"

namespace Vesk
{

void TextureArray::Clear()
{
    for (int32_t i = 0; i < m_NumTextures; ++i)
    {
        // An array that doesn't own references only forgets its pointers; an owning one gives up
        // one reference per filled slot, which may delete the texture.
        if (m_OwnsReferences && m_Textures[i] != nullptr)
            m_Textures[i]->Release();
        m_Textures[i] = nullptr;
    }
    m_NumTextures = 0;
}

void TextureArray::SetCount(int32_t number)
{
    if (m_NumTextures != 0)
        Clear();
    if (number <= 0)
        return;
    VESK_ASSERT_TEXT(number <= MAX_NUM_TEXTURES, "number <= MAX_NUM_TEXTURES");
    // Slots past the old count are already null, so raising the count is enough. A request for 20
    // ends with 16 empty slots.
    m_NumTextures = number <= MAX_NUM_TEXTURES ? number : MAX_NUM_TEXTURES;
}

bool TextureArray::Set(int32_t i, const char* name)
{
    VESK_ASSERT_TEXT(i >= 0 && i < m_NumTextures, "i >= 0 && i < m_NumTextures");
    if (i < 0 || i >= m_NumTextures)
        return false;
    Texture*& slot = m_Textures[i];
    // Comparing names before releasing lets a matching texture keep its reference. A null name
    // skips the comparison and empties the slot.
    if (m_OwnsReferences && slot != nullptr)
    {
        if (name != nullptr && faststricmp(slot->GetName(), name))
            return true;
        slot->Release();
    }
    slot = nullptr;
    if (name == nullptr)
        return true;
    VESK_ASSERT(g_pRenderSg);
    if (g_pRenderSg == nullptr)
        return false;
    slot = g_pRenderSg->CreateTexture(name);
    return slot != nullptr;
}

bool TextureArray::Add(const char* name)
{
    VESK_ASSERT_TEXT(m_NumTextures + 1 <= MAX_NUM_TEXTURES, "(m_NumTextures+1) <= MAX_NUM_TEXTURES");
    if (m_NumTextures + 1 > MAX_NUM_TEXTURES)
        return false;
    // The count grows first because Set rejects an index at or past it. If loading fails, the
    // empty slot stays: 3 becomes 4 although false is returned.
    m_Textures[m_NumTextures++] = nullptr;
    return Set(m_NumTextures - 1, name);
}

} // namespace Vesk
