// Image files for the graphics device: reading DDS (2D, cube and volume, every mip), TGA, BMP
// and JPEG from memory into textures, with the size, mip, format and filter options the texture
// cache passes; and writing surfaces and textures to BMP or DDS files.
#pragma once

#include "Platform/gpu/Device3D.h"

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint32_t D3DX_DEFAULT = 0xFFFFFFFFu;
inline constexpr uint32_t D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFEu;
inline constexpr uint32_t D3DX_FROM_FILE = 0xFFFFFFFDu;

inline constexpr uint32_t D3DX_FILTER_NONE = 1;
inline constexpr uint32_t D3DX_FILTER_POINT = 2;
inline constexpr uint32_t D3DX_FILTER_LINEAR = 3;
inline constexpr uint32_t D3DX_FILTER_TRIANGLE = 4;
inline constexpr uint32_t D3DX_FILTER_BOX = 5;
inline constexpr uint32_t D3DX_FILTER_DITHER = 0x80000;

inline constexpr HRESULT D3DXERR_INVALIDDATA = int32_t(0x88760B59u);

enum D3DXIMAGE_FILEFORMAT : uint32_t
{
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
};

struct D3DXIMAGE_INFO
{
    uint32_t Width;
    uint32_t Height;
    uint32_t Depth;
    uint32_t MipLevels;
    D3DFORMAT Format;
    D3DRESOURCETYPE ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

// Reads the header of an image file in memory. D3DXERR_INVALIDDATA for anything it cannot read.
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, uint32_t size, D3DXIMAGE_INFO* info);

// Width, height, depth and mip levels of D3DX_DEFAULT (or 0 for the levels) take the file's
// size and a full mip chain; a format of D3DFMT_UNKNOWN keeps the file's. Colour keys and
// palettes are not used by the engine and must be 0 / null.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, uint32_t size,
                                            uint32_t width, uint32_t height, uint32_t mipLevels,
                                            uint32_t usage, D3DFORMAT format, D3DPOOL pool, uint32_t filter,
                                            uint32_t mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo,
                                            void* palette, IDirect3DTexture9** texture);
HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, uint32_t size,
                                                uint32_t edge, uint32_t mipLevels, uint32_t usage,
                                                D3DFORMAT format, D3DPOOL pool, uint32_t filter,
                                                uint32_t mipFilter, D3DCOLOR colorKey,
                                                D3DXIMAGE_INFO* srcInfo, void* palette,
                                                IDirect3DCubeTexture9** texture);
HRESULT D3DXCreateVolumeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, uint32_t size,
                                                  uint32_t width, uint32_t height, uint32_t depth,
                                                  uint32_t mipLevels, uint32_t usage, D3DFORMAT format,
                                                  D3DPOOL pool, uint32_t filter, uint32_t mipFilter,
                                                  D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo, void* palette,
                                                  IDirect3DVolumeTexture9** texture);

// Writes the rectangle of a surface (null: all of it) as a 24-bit BMP, or a texture's first
// level as BMP or the whole texture as DDS. The file is written beside its final name and
// renamed over it only when complete.
HRESULT D3DXSaveSurfaceToFileA(const char* fileName, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
                               const void* palette, const RECT* rect);
HRESULT D3DXSaveTextureToFileA(const char* fileName, D3DXIMAGE_FILEFORMAT format,
                               IDirect3DBaseTexture9* texture, const void* palette);

namespace Vesk::d3dx
{

// A decoded image: one entry per face (6 for cube maps), each a chain of levels stored in the
// file's format; a volume level holds its slices one after the other.
struct ImageLevel
{
    uint32_t width = 0, height = 0, depth = 1;
    std::vector<uint8_t> bits; // rows of RowPitch(format, width) bytes
};

struct Image
{
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE type = D3DRTYPE_TEXTURE;
    D3DXIMAGE_FILEFORMAT fileFormat = D3DXIFF_BMP;
    std::vector<std::vector<ImageLevel>> faces;
};

// Decodes a whole file; false (with no partial result) for data it cannot read.
bool DecodeImage(const uint8_t* data, size_t size, Image& image);

} // namespace Vesk::d3dx
