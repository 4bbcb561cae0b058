// Textures: reference-counted wrappers of device textures. Named textures are shared through the
// render server's texture cache (RenderServer::CreateTexture); the kinds are plain 2D textures,
// cube maps, volume textures, frame sequences and the textures behind render targets.
// TextureArray is the small fixed array of textures the effect system keeps.
#pragma once

#include "Core/BufString.h"
#include "Core/HashList.h"
#include "Core/ListClass.h"
#include "Platform/d3dx/D3DXImage.h"
#include "Platform/gpu/Device3D.h"

#include <cstdint>

namespace Vesk
{

enum TextureType : uint8_t
{
    TEXTURE_2D = 1,
    TEXTURE_CUBE = 2,
    TEXTURE_RT = 4,
    TEXTURE_VOLUME = 5,
    TEXTURE_ANIM = 6,
};

class Texture : public ListClass
{
public:
    // Flags.
    static constexpr uint16_t TF_CACHED = 0x1;    // listed in the texture cache
    static constexpr uint16_t TF_CONVERTED = 0x2; // loaded with colour conversion
    static constexpr uint16_t TF_16BIT = 0x4;     // loaded in 16-bit formats
    static constexpr uint16_t TF_3DC = 0x8;       // loaded from the two-channel normal-map file
    static constexpr uint16_t TF_HELD = 0x10;     // held across a reload

    // A cached texture leaves the cache. Every destructor asserts that no extra reference is
    // left.
    ~Texture() override;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Writes the device texture to a file; false without one.
    virtual bool SaveToFile(const char* fileName, D3DXIMAGE_FILEFORMAT format);

    // Gives up one reference: with extra references left the count drops and is returned;
    // otherwise the texture is deleted and -1 is returned.
    int32_t Release();
    void AddRef() { ++m_RefCount; }
    int32_t GetRef() const { return m_RefCount; }

    TextureType GetTextureType() const { return m_Type; }
    IDirect3DBaseTexture9* GetTexture() const { return m_pTexture; }
    uint16_t GetTextureWidth() const { return m_Width; }
    uint16_t GetTextureHeight() const { return m_Height; }
    const char* GetName() const { return m_Name.Get(); }
    void SetName(const char* name)
    {
        m_Name = name;
        m_NameHash = GetNameHashSum(m_Name.Get());
        m_Checked.root = CheckedRequest::kNone;
    }
    // The engine's name hash of the name (before it is cut to the cache's buckets).
    uint32_t GetNameHash() const { return m_NameHash; }
    uint16_t GetFlags() const { return m_Flags; }

    // What the texture cache keeps of the request that last found or made the texture and passed
    // the name check, so that the same request is not checked again: how the text before the rest
    // of its name resolved (the serial number of the server's resolution, 0 when the name is its
    // own rest) and the path separator of the time. Its rest was spelled exactly as the name after
    // the root's folder.
    struct CheckedRequest
    {
        static constexpr uint64_t kNone = ~uint64_t(0);
        uint64_t root = kNone;
        char separator = 0;
    };

protected:
    explicit Texture(TextureType type) : m_Type(type) {}
    // The width and height of level 0 of a 2D texture (1 x 1 when they cannot be read).
    void TakeLevelSize(IDirect3DTexture9* texture);
    // The start of every load from memory: the conversion flags stored; the server's device, or
    // null when there is nothing to load (or no device).
    IDirect3DDevice9* BeginLoad(const void* buffer, uint32_t size, bool convert, bool sixteenBit);

    IDirect3DBaseTexture9* m_pTexture = nullptr;
    TextureType m_Type;
    uint16_t m_Flags = 0;
    int32_t m_RefCount = 0;
    BufString<32, 0> m_Name;
    uint32_t m_NameHash = 0;
    // The request that last found or made this cached texture and passed the name check (see
    // CheckedRequest).
    CheckedRequest m_Checked;
    uint16_t m_Width = 0;
    uint16_t m_Height = 0;

    friend class RenderServer;
};

class Texture2D : public Texture
{
public:
    Texture2D() : Texture(TEXTURE_2D) {}
    ~Texture2D() override;

    // Loads the file through the file system. convert: reduce compressed and 32-bit formats;
    // sixteenBit: reduce to 16-bit formats; maxSize: the largest edge (0 none); mipLevels: 0 a
    // full chain, else that many levels. True when a device texture exists afterwards.
    bool CreateFromFile(const char* strFileName, bool convert, bool sixteenBit, uint16_t maxSize,
                        uint16_t mipLevels);
    bool CreateFromMemory(const void* buffer, uint32_t size, bool convert, bool sixteenBit, uint16_t maxSize,
                          uint16_t mipLevels);

    // An optional copy of the pixels: either the locked level-0 surface they belong to, or a heap
    // copy without a surface.
    void* m_CpuPixels = nullptr;
    IDirect3DSurface9* m_CpuSurface = nullptr;
    uint16_t m_MaxSize = 0;
    uint16_t m_MipLevels = 0;

private:
    bool CreateFrom3Dc(const uint8_t* data, uint32_t size);
};

class TextureCUBE : public Texture
{
public:
    TextureCUBE() : Texture(TEXTURE_CUBE) {}
    ~TextureCUBE() override;

    bool CreateFromFile(const char* strFileName, bool convert, bool sixteenBit, uint16_t maxSize,
                        uint16_t mipLevels);
    bool CreateFromMemory(const void* buffer, uint32_t size, bool convert, bool sixteenBit, uint16_t maxSize,
                          uint16_t mipLevels);
    // Wraps an existing cube texture (taking a reference of its own); false for none.
    bool SetTexture(IDirect3DCubeTexture9* texture);

    uint16_t m_MaxSize = 0;
    uint16_t m_MipLevels = 0;
    IDirect3DCubeTexture9* m_pCubeTexture = nullptr;
};

class TextureVolume : public Texture
{
public:
    TextureVolume() : Texture(TEXTURE_VOLUME) {}
    ~TextureVolume() override;

    bool CreateFromFile(const char* strFileName, bool convert, bool sixteenBit, uint16_t maxSize,
                        uint16_t mipLevels);
    bool CreateFromMemory(const void* buffer, uint32_t size, bool convert, bool sixteenBit, uint16_t maxSize,
                          uint16_t mipLevels);

    uint16_t m_MaxSize = 0;
    uint16_t m_MipLevels = 0;
    IDirect3DVolumeTexture9* m_pVolumeTexture = nullptr;
};

// A sequence of frames, each a cached texture of its own, named by a pattern with one integer
// placeholder ("anim%02d.tga"). It shows the current frame (the first after loading).
class TextureAnim : public Texture
{
public:
    TextureAnim() : Texture(TEXTURE_ANIM) {}
    ~TextureAnim() override;

    bool CreateFromFile(const char* strFileName, uint32_t numFrames);
    // Whether a pattern names frames safely: exactly one integer placeholder (%d, %i or %u with
    // flags and a width) and no other '%'.
    static bool IsFramePattern(const char* pattern);

    uint32_t GetNumFrames() const { return m_NumFrames; }
    Texture* GetFrame(uint32_t i) const { return i < m_NumFrames ? m_TextureFrames[i] : nullptr; }
    uint32_t GetCurrentFrame() const { return m_CurrentFrame; }
    // Shows frame i; false (the frame kept) when there is no such frame.
    bool SelectFrame(uint32_t i);

private:
    uint32_t m_NumFrames = 0;
    Texture** m_TextureFrames = nullptr;
    uint32_t m_CurrentFrame = 0;
};

// The colour or depth image of a render target, for effects to sample.
class TextureRT : public Texture
{
public:
    TextureRT();
    ~TextureRT() override;
    // Takes over the reference of the texture given (null: none) and releases the one before.
    void SetTexture(IDirect3DTexture9* texture, uint16_t width, uint16_t height);
};

// The loading options of a texture name: the text after its '<', a comma-separated list of
// name=value pairs ending in '>' ("mips=full,cube=true>").
struct TextureLoadOptions
{
    static constexpr int32_t kMaxFrames = 1024;

    uint16_t mipLevels = 1; // 0 a full chain
    int32_t frames = 1;     // a sequence above 1
    bool sixteenBit = false;
    bool cube = false;
    bool volume = false;
};
// Reads "mips" (then, only without it, "frames"), "bit32", "cube" (then, only without it,
// "volume") over the values given; a broken value is warned of and leaves the value.
void ReadTextureOptions(const char* options, TextureLoadOptions& inOut);
// Whether every option of a texture name (after its '<') that the reader takes has a whole value:
// a name from outside the data (a saved game) is checked with it before it is loaded (the loader
// would warn and leave a broken option at its default).
bool TextureOptionsReadable(const char* name);

// At most MAX_NUM_TEXTURES textures of the texture cache, by slot.
class TextureArray
{
public:
    static constexpr int32_t MAX_NUM_TEXTURES = 16;

    TextureArray() = default;
    ~TextureArray() { Clear(); }
    TextureArray(const TextureArray&) = delete;
    TextureArray& operator=(const TextureArray&) = delete;

    // Releases every texture (when the array owns references) and empties the array.
    void Clear();
    // Clears a non-empty array, then makes n empty slots.
    void SetCount(int32_t number);
    // Fills slot i from the texture cache; a present texture of the same name stays. Without a
    // name the slot stays empty. True when the slot holds what was asked for.
    bool Set(int32_t i, const char* name);
    // Appends a slot and sets it.
    bool Add(const char* name);

    int32_t GetNumTextures() const { return m_NumTextures; }
    Texture* GetTexture(int32_t i) const { return i >= 0 && i < m_NumTextures ? m_Textures[i] : nullptr; }
    bool OwnsReferences() const { return m_OwnsReferences; }
    void SetOwnsReferences(bool owns) { m_OwnsReferences = owns; }

private:
    Texture* m_Textures[MAX_NUM_TEXTURES] = {};
    int32_t m_NumTextures = 0;
    bool m_OwnsReferences = true;
};

} // namespace Vesk
