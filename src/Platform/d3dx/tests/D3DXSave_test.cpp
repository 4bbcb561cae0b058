// Screenshots and saved textures are written beside their name and renamed over it: they get the
// user's file mode, and a save that cannot be put in place fails and leaves nothing behind.
#include "Platform/d3dx/D3DXImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

TEST(D3DXSaveTest, ScreenshotHasTheUsersModeAndFailsWhole)
{
    const fs::path dir = fs::path(VESK_TEST_TMP_DIR) / "d3dx_save";
    fs::remove_all(dir);
    fs::create_directories(dir);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 8;
    pp.BackBufferHeight = 8;
    pp.Windowed = 1;
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &dev), D3D_OK);
    IDirect3DSurface9* s = nullptr;
    ASSERT_EQ(dev->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &s, nullptr), D3D_OK);

    const fs::path shot = dir / "shot.bmp";
    const mode_t oldMask = ::umask(022);
    EXPECT_EQ(D3DXSaveSurfaceToFileA(shot.string().c_str(), D3DXIFF_BMP, s, nullptr, nullptr), D3D_OK);
    ::umask(oldMask);
    struct stat st;
    ASSERT_EQ(::stat(shot.string().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // A folder in the file's place: the save fails and no temporary file stays.
    fs::create_directories(dir / "taken.bmp" / "inside");
    EXPECT_EQ(D3DXSaveSurfaceToFileA((dir / "taken.bmp").string().c_str(), D3DXIFF_BMP, s, nullptr, nullptr),
              E_FAIL);
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir))
        entries += e.path().filename() != "shot.bmp" && e.path().filename() != "taken.bmp";
    EXPECT_EQ(entries, 0u);

    s->Release();
    EXPECT_EQ(dev->Release(), 0u);
    d3d->Release();
}
