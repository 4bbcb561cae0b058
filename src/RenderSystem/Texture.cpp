// The texture kinds: loading 2D, cube and volume textures from files and memory with the size
// and format rules of the loading options, the two-channel normal-map loader, frame sequences and
// the textures behind render targets.
#include "RenderSystem/Texture.h"

#include "Core/AssertText.h"
#include "Core/LoadBuffer.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "RenderSystem/RenderServer.h"
#include "resvault/resvault.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace Vesk
{

namespace
{

// Header flags and caps of a DDS surface description.
constexpr uint32_t DDSD_HEIGHT = 0x2;
constexpr uint32_t DDSD_WIDTH = 0x4;
constexpr uint32_t DDSD_PIXELFORMAT = 0x1000;
constexpr uint32_t DDSD_MIPMAPCOUNT = 0x20000;
constexpr uint32_t DDSD_LINEARSIZE = 0x80000;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8;
constexpr uint32_t DDSCAPS_MIPMAP = 0x400000;
// The value the description's first field must hold. With the magic in front, the level data
// starts at byte 128 of the file.
constexpr uint32_t kDdsHeaderSize = 124;
// Offsets in the surface description (after the 4-byte magic).
constexpr size_t kDdsFlags = 4, kDdsHeight = 8, kDdsWidth = 12, kDdsMipCount = 24, kDdsPixelFlags = 76,
                 kDdsFourCC = 80, kDdsCaps = 104;
// Larger edges are refused, which also keeps both edges within the 16-bit size members.
constexpr uint32_t kMaxEdge = 8192;

uint32_t Get32(const uint8_t* p)
{
    // Copied bytewise because the buffer need not be aligned for a 32-bit read.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The names the three kinds use in their messages.
struct KindNames
{
    const char* file;   // "texture", "cube texture", "volume texture"
    const char* memory; // "memory texture", ...
};
constexpr KindNames k2D = {"texture", "memory texture"};
constexpr KindNames kCube = {"cube texture", "memory cube texture"};
constexpr KindNames kVolume = {"volume texture", "memory volume texture"};

// Reads a file into the load buffer and hands it to the texture's memory loader.
template <class T>
bool LoadFromFile(T& texture, const KindNames& names, const char* strFileName, bool convert, bool sixteenBit,
                  uint16_t maxSize, uint16_t mipLevels)
{
    VESK_ASSERT_TEXT(strFileName != nullptr, "strFileName");
    if (strFileName == nullptr)
        return false;
    // From here on each path has to close the stream before it returns.
    IFileStream* stream = VFS_OpenFile(strFileName, VFS_OPEN_EXISTING);
    if (stream == nullptr)
    {
        LogPrintf("WARNING: Can't open %s: %s", names.file, strFileName);
        return false;
    }
    const uint32_t size = stream->GetSize();
    // An empty file is turned away before a buffer is requested for it.
    if (size == 0)
    {
        VFS_CloseFile(stream);
        LogPrintf("WARNING: Can't load %s: %s: invalid stream", names.file, strFileName);
        return false;
    }
    void* buffer = LoadBuffer::Alloc(size);
    // The nested conditions let a failed allocation, read or load fall through to the same cleanup
    // below.
    if (buffer != nullptr && stream->Read(buffer, size))
        if (!texture.CreateFromMemory(buffer, size, convert, sixteenBit, maxSize, mipLevels))
            LogPrintf("WARNING: Failed to load %s: %s", names.file, strFileName);
    LoadBuffer::Free(buffer);
    VFS_CloseFile(stream);
    return texture.GetTexture() != nullptr;
}

// The format a source format is created in: the conversion (option off) and the 16-bit tables.
D3DFORMAT CreationFormat(D3DFORMAT format, bool convert, bool sixteenBit, const void* buffer)
{
    // Only logs: the format passes through unchanged, so the creation call that follows gets to
    // accept or refuse it.
    auto unsupported = [&](D3DFORMAT f)
    {
        LogError("Unsupported format %d in memory(0x%X)", int32_t(f),
                 uint32_t(reinterpret_cast<uintptr_t>(buffer)));
    };
    // Converting follows a loading option the application sets: it is no fault, so it reports no
    // assertion (which would end the process) and only maps the format.
    if (convert)
    {
        // Compressed formats are mapped to uncompressed ones by the alpha they carry: DXT1 to one
        // alpha bit, DXT2 to DXT5 to four. Palettized images become R5G6B5.
        switch (format)
        {
        case D3DFMT_X8R8G8B8:
        case D3DFMT_R8G8B8:
            format = D3DFMT_R8G8B8;
            break;
        case D3DFMT_A8R8G8B8:
            break;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_P8:
            format = D3DFMT_R5G6B5;
            break;
        case D3DFMT_A1R5G5B5:
        case D3DFMT_DXT1:
            format = D3DFMT_A1R5G5B5;
            break;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5:
            format = D3DFMT_A4R4G4B4;
            break;
        case D3DFMT_L8:
        case D3DFMT_A8L8:
            break;
        default:
            unsupported(format);
            break;
        }
    }
    // Works on the result of the first table when both options are set: X8R8G8B8 becomes R8G8B8
    // above and R5G6B5 here. With this option alone DXT5 stays compressed, but with both it has
    // already become A4R4G4B4.
    if (sixteenBit)
    {
        switch (format)
        {
        case D3DFMT_R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_P8:
            format = D3DFMT_R5G6B5;
            break;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_A4R4G4B4:
            format = D3DFMT_A4R4G4B4;
            break;
        // These already take sixteen bits a pixel or less, so there is nothing to reduce.
        case D3DFMT_A1R5G5B5:
        case D3DFMT_DXT1:
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5:
        case D3DFMT_L8:
        case D3DFMT_A8L8:
            break;
        default:
            unsupported(format);
            break;
        }
    }
    VESK_ASSERT_TEXT(format != D3DFMT_UNKNOWN, "d3dFormat != D3DFMT_UNKNOWN");
    return format;
}

// The scale that brings an image whose larger edge is `largest` within the maximum size (the
// second limit, when set and below that edge, wins); 1 when it fits.
float ScaleFor(uint32_t largest, uint16_t maxSize)
{
    // A maximum of 0 means no limit. An image that fits the maximum returns here, before the
    // server's scale limit is even read.
    if (maxSize == 0 || largest <= maxSize)
        return 1.0f;
    uint32_t limit = 0;
    if (g_pRenderSg != nullptr)
        g_pRenderSg->GetTextureOption(RenderServer::TO_SCALE_LIMIT, &limit);
    // For an edge of 2048 and a maximum of 1024 the scale is 0.5. With a server limit of 512 it is
    // 0.25 instead.
    return limit != 0 && limit < largest ? float(limit) / float(largest) : float(maxSize) / float(largest);
}

uint32_t Scaled(uint32_t edge, float scale)
{
    // Truncates, but keeps at least one texel: an edge of 2 at scale 0.25 gives 0.5, which
    // truncates to 0 and is raised to 1.
    return std::max(1u, uint32_t(scale * float(edge)));
}

uint32_t FilterFor(bool sixteenBit)
{
    // Dithering hides the banding that appears when colours are reduced to 16-bit formats.
    return D3DX_FILTER_LINEAR | (sixteenBit ? D3DX_FILTER_DITHER : 0);
}

uint32_t MipArgument(uint16_t mipLevels)
{
    // A level count of 0 asks D3DX for the complete mip chain.
    return mipLevels == 0 ? D3DX_DEFAULT : mipLevels;
}

// Null when there is no server or no device. The assertions may return, so callers test the
// result.
IDirect3DDevice9* ServerDevice()
{
    VESK_ASSERT(g_pRenderSg);
    IDirect3DDevice9* pDevice = g_pRenderSg != nullptr ? g_pRenderSg->GetDevice() : nullptr;
    VESK_ASSERT(pDevice);
    return pDevice;
}

// Reads the image's information; false (with the kind's warning) when it cannot, or (with the
// warning given) when a cube or volume texture was asked for and the image is another kind.
bool ImageInfo(const void* buffer, uint32_t size, const KindNames& names, D3DXIMAGE_INFO& info,
               D3DRESOURCETYPE kind = D3DRTYPE_TEXTURE, const char* otherKind = nullptr)
{
    // Reads only the description of the image, so size and format are known before the texture is
    // created.
    const HRESULT hr = D3DXGetImageInfoFromFileInMemory(buffer, size, &info);
    if (FAILED(hr))
    {
        LogPrintf("WARNING: Can't load %s: 0x%X, failed code 1 (0x%X)", names.memory,
                  uint32_t(reinterpret_cast<uintptr_t>(buffer)), uint32_t(hr));
        return false;
    }
    // The 2D loader passes no warning text and so skips this test; the cube and volume loaders
    // rely on it.
    if (otherKind != nullptr && info.ResourceType != kind)
    {
        LogPrintf("%s", otherKind);
        return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Texture

Texture::~Texture()
{
    VESK_ASSERT_TEXT(m_RefCount == 0, "m_RefCount==0");
    // A cached texture is known to the server by its address, so it has to be withdrawn before its
    // memory goes.
    if ((m_Flags & TF_CACHED) && g_pRenderSg != nullptr)
        g_pRenderSg->RemoveTexture(this);
}

int32_t Texture::Release()
{
    // The count holds the references beyond the first. A count of 1 drops to 0 and 0 is returned
    // with the object still alive; the next call deletes it and returns -1. A result of 0
    // therefore does not mean destroyed.
    if (m_RefCount > 0)
        return --m_RefCount;
    VESK_DELETE("Texture::Release", this);
    return -1;
}

bool Texture::SaveToFile(const char* fileName, D3DXIMAGE_FILEFORMAT format)
{
    if (m_pTexture == nullptr)
        return false;
    return SUCCEEDED(D3DXSaveTextureToFileA(fileName, format, m_pTexture, nullptr));
}

// The common start of the three memory loaders: checks the input, records the two options in the
// flags and returns the device, or null when loading cannot go on.
IDirect3DDevice9* Texture::BeginLoad(const void* buffer, uint32_t size, bool convert, bool sixteenBit)
{
    VESK_ASSERT_TEXT(buffer != nullptr, "Buffer");
    if (buffer == nullptr || size == 0)
        return nullptr;
    // Replaces only the two option bits. The others, TF_CACHED among them, must survive a reload.
    m_Flags = uint16_t((m_Flags & ~(TF_CONVERTED | TF_16BIT)) | (convert ? TF_CONVERTED : 0) |
                       (sixteenBit ? TF_16BIT : 0));
    return ServerDevice();
}

// Takes the size from the created texture and not from the file, because scaling and D3DX's own
// rounding can make them differ.
void Texture::TakeLevelSize(IDirect3DTexture9* texture)
{
    D3DSURFACE_DESC desc{};
    if (texture == nullptr || FAILED(texture->GetLevelDesc(0, &desc)))
    {
        VESK_ASSERT_TEXT(false, "0");
        // A size of 1 x 1 stands in when the description cannot be read, so that neither edge is
        // left at zero.
        desc.Width = desc.Height = 1;
    }
    m_Width = uint16_t(desc.Width);
    m_Height = uint16_t(desc.Height);
}

// ---------------------------------------------------------------------------------------
// Texture2D

Texture2D::~Texture2D()
{
    // The base destructor does not release the device texture, so each kind gives up its own
    // reference.
    if (m_pTexture != nullptr)
        m_pTexture->Release();
    m_pTexture = nullptr;
    // The CPU copy has two forms. With a surface the lock is ended before the release; the pixel
    // pointer is deleted as an array only when there is no surface.
    if (m_CpuSurface != nullptr)
    {
        m_CpuSurface->UnlockRect();
        m_CpuSurface->Release();
    }
    else if (m_CpuPixels != nullptr)
        VESK_DELETE_ARRAY("Texture2D", static_cast<uint8_t*>(m_CpuPixels));
    m_CpuSurface = nullptr;
    m_CpuPixels = nullptr;
}

bool Texture2D::CreateFromFile(const char* strFileName, bool convert, bool sixteenBit, uint16_t maxSize,
                               uint16_t mipLevels)
{
    return LoadFromFile(*this, k2D, strFileName, convert, sixteenBit, maxSize, mipLevels);
}

// Builds the new texture completely before the old one is released, so a failed load leaves the
// previous device texture in place. The requested limits and option flags are recorded first and
// change even then.
bool Texture2D::CreateFromMemory(const void* buffer, uint32_t size, bool convert, bool sixteenBit,
                                 uint16_t maxSize, uint16_t mipLevels)
{
    m_MaxSize = maxSize;
    m_MipLevels = mipLevels;
    IDirect3DDevice9* pDevice = BeginLoad(buffer, size, convert, sixteenBit);
    if (pDevice == nullptr)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    // The size test asks for 4 + 80 + 4 = 88 bytes, just enough to read the FourCC. The extra 4 in
    // each offset skips the magic. A match goes to the block loader, which does not apply the
    // maximum size or the format tables.
    if (size >= 4 + kDdsFourCC + 4 && !std::memcmp(bytes, "DDS ", 4) &&
        (Get32(bytes + 4 + kDdsPixelFlags) & DDPF_FOURCC) &&
        Get32(bytes + 4 + kDdsFourCC) == uint32_t(D3DFMT_ATI2))
        return CreateFrom3Dc(bytes + 4, size - 4);

    D3DXIMAGE_INFO info{};
    if (!ImageInfo(buffer, size, k2D, info))
        return false;
    // The defaults let D3DX take the size from the file; they are replaced only when the image has
    // to shrink.
    uint32_t width = D3DX_DEFAULT, height = D3DX_DEFAULT;
    // The larger edge sets one scale for both, which keeps the proportions: 2048 x 512 with a
    // maximum of 1024 becomes 1024 x 256.
    const float scale = ScaleFor(std::max(info.Width, info.Height), maxSize);
    if (scale != 1.0f)
    {
        width = Scaled(info.Width, scale);
        height = Scaled(info.Height, scale);
    }
    const D3DFORMAT format = CreationFormat(info.Format, convert, sixteenBit, buffer);
    IDirect3DTexture9* texture = nullptr;
    // The managed pool keeps a system-memory copy, so Direct3D can bring the texture back after a
    // device reset without another load.
    const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
        pDevice, buffer, size, width, height, MipArgument(mipLevels), 0, format, D3DPOOL_MANAGED,
        FilterFor(sixteenBit), D3DX_DEFAULT, 0, nullptr, nullptr, &texture);
    if (FAILED(hr) || texture == nullptr)
    {
        LogPrintf("Failed to load memory texture (0x%X), code(0x%X)",
                  uint32_t(reinterpret_cast<uintptr_t>(buffer)), uint32_t(hr));
        return false;
    }
    // Released only now that its replacement exists.
    if (m_pTexture != nullptr)
        m_pTexture->Release();
    m_pTexture = texture;
    TakeLevelSize(texture);
    return true;
}

// A DDS file of the two-channel block format: every level's blocks follow the header in turn.
// The header and each level are checked against the bytes there are.
bool Texture2D::CreateFrom3Dc(const uint8_t* dds, uint32_t size)
{
    // The pointer stands after the magic, so the size field is at offset 0. The length is tested
    // first because the reads below reach far into the header.
    if (size < kDdsHeaderSize || Get32(dds) != kDdsHeaderSize)
        return false;
    const uint32_t flags = Get32(dds + kDdsFlags);
    // A header without one of these four fields declared is refused, since the values read below
    // would mean nothing.
    const uint32_t needed = DDSD_PIXELFORMAT | DDSD_WIDTH | DDSD_HEIGHT | DDSD_LINEARSIZE;
    if ((flags & needed) != needed)
        return false;
    uint32_t width = Get32(dds + kDdsWidth), height = Get32(dds + kDdsHeight);
    // Bounding the edges here also bounds the level loops and the byte sums that follow.
    if (width == 0 || height == 0 || width > kMaxEdge || height > kMaxEdge)
        return false;
    const uint32_t caps = Get32(dds + kDdsCaps);
    const uint32_t fileLevels = Get32(dds + kDdsMipCount);
    uint32_t levels = 1;
    // The file's level count is used only when the flag and both caps agree; otherwise there is
    // one level. A request within the file's count wins: of 10 levels, asking for 4 gives 4, while
    // asking for 0 or 12 gives 10.
    if ((flags & DDSD_MIPMAPCOUNT) && (caps & DDSCAPS_MIPMAP) && (caps & DDSCAPS_COMPLEX))
        levels = m_MipLevels != 0 && m_MipLevels <= fileLevels ? m_MipLevels : fileLevels;
    // No more levels than the chain of this size has.
    uint32_t chain = 1;
    // Counts halvings down to 1 x 1, with the shorter edge held at 1: 256 x 64 gives 9 levels.
    for (uint32_t w = width, h = height; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2))
        ++chain;
    levels = std::min(levels, chain);
    // Happens when the header announces mip levels but gives their count as 0.
    if (levels == 0)
        return false;
    // Every level must be in the file before anything is created.
    uint64_t total = 0;
    // Edges are rounded up to whole 4 x 4 blocks, so even a 1 x 1 level takes 16 bytes. An 8 x 8
    // image with 4 levels needs 64 + 16 + 16 + 16 = 112 bytes.
    for (uint32_t l = 0, w = width, h = height; l < levels;
         ++l, w = std::max(1u, w / 2), h = std::max(1u, h / 2))
        total += uint64_t(std::max(1u, (w + 3) / 4)) * std::max(1u, (h + 3) / 4) * 16;
    // The subtraction cannot wrap, because the size was found to be at least the header's at the
    // top.
    if (total > size - kDdsHeaderSize)
        return false;

    IDirect3DDevice9* pDevice = ServerDevice();
    IDirect3DTexture9* texture = nullptr;
    // A missing device is turned into an error code, so it shares the failure path and its message
    // below.
    const HRESULT hr = pDevice != nullptr ? pDevice->CreateTexture(width, height, levels, 0, D3DFMT_ATI2,
                                                                   D3DPOOL_MANAGED, &texture, nullptr)
                                          : D3DERR_INVALIDCALL;
    if (FAILED(hr) || texture == nullptr)
    {
        LogPrintf("WARNING: Unable to create 3dc texture (%d,%d,%d), code(0x%X)", int32_t(width),
                  int32_t(height), int32_t(levels), uint32_t(hr));
        return false;
    }
    // The file's levels lie packed one after another, so a single pointer runs through them and is
    // never reset.
    const uint8_t* data = dds + kDdsHeaderSize;
    uint32_t w = width, h = height;
    for (uint32_t l = 0; l < levels; ++l)
    {
        // A managed texture is not dynamic: its levels are locked without discarding.
        D3DLOCKED_RECT locked{};
        const HRESULT lock = texture->LockRect(l, &locked, nullptr, 0);
        if (FAILED(lock))
        {
            // A level without its data is no texture.
            LogPrintf("WARNING: Failed to lock mip level %d for 3dc texture, code (0x%X)", int32_t(l),
                      uint32_t(lock));
            // Only the new texture is dropped; the member still holds whatever it held before the
            // call.
            texture->Release();
            return false;
        }
        // Rows of 4 x 4 blocks of 16 bytes.
        const uint32_t rowBytes = std::max(1u, (w + 3) / 4) * 16, rows = std::max(1u, (h + 3) / 4);
        // Copied row by row because the locked pitch may be wider than the packed file row. The
        // comma joins the pointer step to the copy, so both belong to the loop body.
        for (uint32_t r = 0; r < rows; ++r)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(r) * uint32_t(locked.Pitch), data,
                        rowBytes),
                data += rowBytes;
        texture->UnlockRect(l);
        // Must shrink exactly as in the sum above, or the copy would read other bytes than the
        // ones that were checked.
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    if (m_pTexture != nullptr)
        m_pTexture->Release();
    m_pTexture = texture;
    m_Width = uint16_t(width);
    m_Height = uint16_t(height);
    return true;
}

// ---------------------------------------------------------------------------------------
// TextureCUBE

TextureCUBE::~TextureCUBE()
{
    // Both pointers name one object with one reference, so it is released once and both are
    // cleared.
    if (m_pCubeTexture != nullptr)
        m_pCubeTexture->Release();
    m_pCubeTexture = nullptr;
    m_pTexture = nullptr;
}

bool TextureCUBE::CreateFromFile(const char* strFileName, bool convert, bool sixteenBit, uint16_t maxSize,
                                 uint16_t mipLevels)
{
    return LoadFromFile(*this, kCube, strFileName, convert, sixteenBit, maxSize, mipLevels);
}

bool TextureCUBE::CreateFromMemory(const void* buffer, uint32_t size, bool convert, bool sixteenBit,
                                   uint16_t maxSize, uint16_t mipLevels)
{
    m_MaxSize = maxSize;
    m_MipLevels = mipLevels;
    IDirect3DDevice9* pDevice = BeginLoad(buffer, size, convert, sixteenBit);
    if (pDevice == nullptr)
        return false;
    D3DXIMAGE_INFO info{};
    // The kind is checked before creation, so an ordinary 2D image ends here with its own warning.
    if (!ImageInfo(buffer, size, kCube, info, D3DRTYPE_CUBETEXTURE, "WARNING: Texture is not cubemap"))
        return false;
    // The faces of a cube map are square, so the width alone decides the scale and a single edge
    // is passed on.
    const float scale = ScaleFor(info.Width, maxSize);
    const uint32_t edge = scale != 1.0f ? Scaled(info.Width, scale) : D3DX_DEFAULT;
    const D3DFORMAT format = CreationFormat(info.Format, convert, sixteenBit, buffer);
    IDirect3DCubeTexture9* cube = nullptr;
    const HRESULT hr = D3DXCreateCubeTextureFromFileInMemoryEx(
        pDevice, buffer, size, edge, MipArgument(mipLevels), 0, format, D3DPOOL_MANAGED,
        FilterFor(sixteenBit), D3DX_DEFAULT, 0, nullptr, nullptr, &cube);
    if (FAILED(hr) || cube == nullptr)
    {
        LogPrintf("Failed to load memory cube texture (0x%X), code(0x%X)",
                  uint32_t(reinterpret_cast<uintptr_t>(buffer)), uint32_t(hr));
        return false;
    }
    if (m_pCubeTexture != nullptr)
        m_pCubeTexture->Release();
    m_pCubeTexture = cube;
    // The general pointer is a second name for the same object and adds no reference.
    m_pTexture = cube;
    D3DSURFACE_DESC desc{};
    if (FAILED(cube->GetLevelDesc(0, &desc)))
        desc.Width = desc.Height = 1;
    m_Width = uint16_t(desc.Width);
    m_Height = uint16_t(desc.Height);
    return true;
}

// Wraps a cube texture made elsewhere. It adds its own reference, so the caller keeps and must
// still release the one it has. Null is refused and leaves the current texture in place.
bool TextureCUBE::SetTexture(IDirect3DCubeTexture9* texture)
{
    if (texture == nullptr)
        return false;
    // Added before the old one is released: when the same texture is passed again, releasing first
    // could destroy it.
    texture->AddRef();
    if (m_pCubeTexture != nullptr)
        m_pCubeTexture->Release();
    m_pCubeTexture = texture;
    m_pTexture = texture;
    m_Flags = uint16_t((m_Flags & ~TF_16BIT) | TF_CONVERTED);
    m_MaxSize = 4096;
    // Taken from the texture itself, as no loading request exists here to record.
    m_MipLevels = uint16_t(texture->GetLevelCount());
    D3DSURFACE_DESC desc{};
    if (FAILED(texture->GetLevelDesc(0, &desc)))
        desc.Width = desc.Height = 1;
    m_Width = uint16_t(desc.Width);
    m_Height = uint16_t(desc.Height);
    return true;
}

// ---------------------------------------------------------------------------------------
// TextureVolume

TextureVolume::~TextureVolume()
{
    // As with the cube kind, the two pointers share one reference.
    if (m_pVolumeTexture != nullptr)
        m_pVolumeTexture->Release();
    m_pVolumeTexture = nullptr;
    m_pTexture = nullptr;
}

bool TextureVolume::CreateFromFile(const char* strFileName, bool convert, bool sixteenBit, uint16_t maxSize,
                                   uint16_t mipLevels)
{
    return LoadFromFile(*this, kVolume, strFileName, convert, sixteenBit, maxSize, mipLevels);
}

bool TextureVolume::CreateFromMemory(const void* buffer, uint32_t size, bool convert, bool sixteenBit,
                                     uint16_t maxSize, uint16_t mipLevels)
{
    m_MaxSize = maxSize;
    m_MipLevels = mipLevels;
    IDirect3DDevice9* pDevice = BeginLoad(buffer, size, convert, sixteenBit);
    if (pDevice == nullptr)
        return false;
    D3DXIMAGE_INFO info{};
    if (!ImageInfo(buffer, size, kVolume, info, D3DRTYPE_VOLUMETEXTURE,
                   "WARNING: Texture is not volume texture"))
        return false;
    uint32_t width = D3DX_DEFAULT, height = D3DX_DEFAULT, depth = D3DX_DEFAULT;
    // The largest of the three edges sets one scale for all of them: 256 x 256 x 64 with a maximum
    // of 128 becomes 128 x 128 x 32.
    const float scale = ScaleFor(std::max({info.Width, info.Height, info.Depth}), maxSize);
    if (scale != 1.0f)
    {
        width = Scaled(info.Width, scale);
        height = Scaled(info.Height, scale);
        depth = Scaled(info.Depth, scale);
    }
    const D3DFORMAT format = CreationFormat(info.Format, convert, sixteenBit, buffer);
    IDirect3DVolumeTexture9* volume = nullptr;
    const HRESULT hr = D3DXCreateVolumeTextureFromFileInMemoryEx(
        pDevice, buffer, size, width, height, depth, MipArgument(mipLevels), 0, format, D3DPOOL_MANAGED,
        FilterFor(sixteenBit), D3DX_DEFAULT, 0, nullptr, nullptr, &volume);
    if (FAILED(hr) || volume == nullptr)
    {
        LogPrintf("Failed to load memory volume texture (0x%X), code(0x%X)",
                  uint32_t(reinterpret_cast<uintptr_t>(buffer)), uint32_t(hr));
        return false;
    }
    if (m_pVolumeTexture != nullptr)
        m_pVolumeTexture->Release();
    m_pVolumeTexture = volume;
    m_pTexture = volume;
    // Only width and height are recorded from the description; the depth is not kept here.
    D3DVOLUME_DESC desc{};
    if (FAILED(volume->GetLevelDesc(0, &desc)))
        desc.Width = desc.Height = 1;
    m_Width = uint16_t(desc.Width);
    m_Height = uint16_t(desc.Height);
    return true;
}

// ---------------------------------------------------------------------------------------
// TextureAnim

namespace
{

// The placeholder of a frame pattern: '%', flags, a width and a precision of at most three
// digits each, then d, i or u. Its length, or 0 when there is none.
size_t PlaceholderLength(const char* p)
{
    // Starts behind the '%', which the caller has already found.
    size_t n = 1;
    // The test for the terminator is needed because strchr also finds '\0' in its set and would
    // run past the end of the pattern.
    while (p[n] != '\0' && std::strchr("-+ 0#", p[n]) != nullptr)
        ++n;
    // The first round reads the width, the second the precision, and the second runs only after a
    // dot.
    for (int part = 0; part < 2; ++part)
    {
        if (part == 1)
        {
            if (p[n] != '.')
                break;
            ++n;
        }
        size_t digits = 0;
        while (p[n] >= '0' && p[n] <= '9' && digits < 3)
            ++n, ++digits;
        // A fourth digit makes the whole placeholder invalid.
        if (p[n] >= '0' && p[n] <= '9')
            return 0;
    }
    // "%03d" gives 4. "%s", "%ld" and "%%" give 0, because the character after the optional parts
    // must be the conversion itself.
    return (p[n] == 'd' || p[n] == 'i' || p[n] == 'u') ? n + 1 : 0;
}

} // namespace

// Accepts "fire%02d.dds"; refuses "fire.dds" for having no placeholder, "a%d_%d.dds" for having
// two and "50%%.dds" for a '%' that starts none.
bool TextureAnim::IsFramePattern(const char* pattern)
{
    if (pattern == nullptr)
        return false;
    int placeholders = 0;
    for (const char* p = pattern; *p != '\0'; ++p)
    {
        if (*p != '%')
            continue;
        const size_t length = PlaceholderLength(p);
        if (length == 0 || ++placeholders > 1)
            return false;
        // Moves to the placeholder's last character; the loop's own step then goes past it.
        p += length - 1;
    }
    return placeholders == 1;
}

TextureAnim::~TextureAnim()
{
    // Each stored frame holds one reference from the server's CreateTexture. The current device
    // texture is borrowed from a frame, so it is only cleared and not released.
    for (uint32_t i = 0; i < m_NumFrames; ++i)
        if (m_TextureFrames[i] != nullptr)
            m_TextureFrames[i]->Release();
    VESK_DELETE_ARRAY("TextureAnim", m_TextureFrames);
    m_TextureFrames = nullptr;
    m_NumFrames = 0;
    m_pTexture = nullptr;
}

bool TextureAnim::CreateFromFile(const char* strFileName, uint32_t numFrames)
{
    // A sequence is loaded once per object: a second call would lose the frames already held.
    VESK_ASSERT_TEXT(m_TextureFrames == nullptr, "m_TextureFrames==NULL");
    if (m_TextureFrames != nullptr || strFileName == nullptr || g_pRenderSg == nullptr)
        return false;
    // The pattern comes from data: it is formatted only when it holds one integer placeholder and
    // no other '%', and only through a format made of that placeholder alone.
    const size_t length = std::strlen(strFileName);
    // Formatting an unchecked name could make snprintf read arguments that were not passed, so it
    // is refused before that point.
    if (length >= 500 || !IsFramePattern(strFileName))
    {
        LogPrintf("WARNING: Invalid frame sequence name <%s>", strFileName);
        return false;
    }
    // Always found, as the pattern was just seen to hold a placeholder.
    const char* at = std::strchr(strFileName, '%');
    const size_t placeholder = PlaceholderLength(at);
    const std::string prefix(strFileName, at), spec(at, placeholder), suffix(at + placeholder);
    // Caps the request before it sizes the array.
    numFrames = std::min<uint32_t>(numFrames, TextureLoadOptions::kMaxFrames);
    m_TextureFrames = VESK_NEW("TextureAnim::CreateFromFile") Texture* [numFrames]();
    for (uint32_t i = 0; i < numFrames; ++i)
    {
        char number[32];
        // The format holds nothing but the placeholder, and snprintf cuts a very wide number to
        // the 31 characters that fit.
        std::snprintf(number, sizeof(number), spec.c_str(), int32_t(i));
        const std::string path = prefix + number + suffix;
        // A frame that cannot be loaded is skipped and the rest move up: with numbers 0, 1 and 3
        // present, number 3 lands in slot 2. Slots below m_NumFrames are therefore filled without
        // gaps.
        if (Texture* frame = g_pRenderSg->CreateTexture(path.c_str()))
            m_TextureFrames[m_NumFrames++] = frame;
    }
    // Without a single frame the array is dropped and the pointer cleared, which lets a later call
    // try again.
    if (m_NumFrames == 0)
    {
        VESK_DELETE_ARRAY("TextureAnim::CreateFromFile", m_TextureFrames);
        m_TextureFrames = nullptr;
        return false;
    }
    m_CurrentFrame = 0;
    // Borrowed from the first frame, which stays alive as long as the array does.
    m_pTexture = m_TextureFrames[0]->GetTexture();
    m_Width = m_TextureFrames[0]->GetTextureWidth();
    m_Height = m_TextureFrames[0]->GetTextureHeight();
    return true;
}

// Switches the device texture to another loaded frame. An index out of range changes nothing, and
// the recorded width and height remain those of the first frame.
bool TextureAnim::SelectFrame(uint32_t i)
{
    if (i >= m_NumFrames || m_TextureFrames[i] == nullptr)
        return false;
    m_CurrentFrame = i;
    m_pTexture = m_TextureFrames[i]->GetTexture();
    return true;
}

// ---------------------------------------------------------------------------------------
// TextureRT

TextureRT::TextureRT() : Texture(TEXTURE_RT)
{
    m_Name = "TextureRT";
}

TextureRT::~TextureRT()
{
    // Setting null releases the texture still held.
    SetTexture(nullptr, 0, 0);
}

// Takes over the caller's reference without adding one, unlike the cube kind's SetTexture. The
// size comes from the caller and is not read from the texture.
void TextureRT::SetTexture(IDirect3DTexture9* texture, uint16_t width, uint16_t height)
{
    if (m_pTexture != nullptr)
        m_pTexture->Release();
    m_pTexture = texture;
    m_Width = width;
    m_Height = height;
}

} // namespace Vesk
