// The drawing half of the debug output system, which needs the UI toolkit, the renderer and the
// camera: made after the UI server, it registers itself with the system, and it must go before
// the UI server and the render server do. Each Draw of the system it shows the frame's messages
// over the rendered picture, as a sorted list in the top-left corner and as labels at their 3D
// positions (hidden where the trace query finds geometry between the label and the camera), and
// it offers the frame's modificators as a column of 32 rows of controls at the right edge: a
// horizontal scroll bar for a float, a check box for a boolean, a drop-down list for a choice,
// each with a text to its left. Changing a control writes through the modifier into the value
// of the class that offered it. It also keeps the debug texture that outputs may draw pixels
// into. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Math/Vector3.h"
#include "RenderSystem/RestorableResource.h"
#include "UI/DebugOutput.h"
#include "UI/UIWindow.h"

class IDirect3DTexture9;

namespace Vesk
{

class Texture2D;

namespace ui
{

class ButtonCtrl;
class ComboBoxCtrl;
class ScrollBarCtrl;
class TextCtrl;

class DebugOutputDraw final : public IDebugOutputDraw, public IWindowListener
{
public:
    static constexpr int32_t kRows = 32;
    static constexpr uint32_t kTypeTag = MakeTypeTag('D', 'B', 'G', 'T');
    static constexpr const char* kCheckedImage = "ui\\checked.tga";
    static constexpr const char* kUncheckedImage = "ui\\unchecked.tga";

    // One row of the overlay; the controls belong to the overlay window.
    struct Row
    {
        ScrollBarCtrl* scroll = nullptr;
        ButtonCtrl* button = nullptr;
        ComboBoxCtrl* combo = nullptr;
        TextCtrl* text = nullptr;
        DebugOutputDevice::IModifier* modifier = nullptr; // valid until the next Draw
        std::string label;
    };

    // Registers with the debug output system.
    DebugOutputDraw();
    // Takes itself back from the system, closes the overlay window and frees the images and the
    // debug texture.
    ~DebugOutputDraw() override;
    DebugOutputDraw(const DebugOutputDraw&) = delete;
    DebugOutputDraw& operator=(const DebugOutputDraw&) = delete;

    // ---- The system's drawing half ----
    void ResetWorldTransform(RenderServer* rs) override;
    void Render(RenderServer* rs, Camera* camera, const VArray<DebugOutputDevice::Message>& messages,
                ITraceCollision* trace) override;
    void UpdateModifierWindow(const VArray<DebugOutputDevice::Modificator>& modificators) override;
    void ForgetModifiers() override;
    void Release() override;
    // The square debug texture of ui_debug_texture_size texels, made at the first lock (and again
    // after a device reset); null when it cannot be made or locked.
    void* LockTexture(uint16_t* size, uint32_t* pitch) override;
    void UnlockTexture() override;
    void SetTexture() override;

    // ---- The overlay controls' listener ----
    bool WantsInput() override { return false; }
    bool OnInput(Window*, InputInfo*) override { return true; }
    int32_t OnEvent(WindowEvent* event) override;
    void OnOwnerDraw(Server* server, Window* window) override;

    Window* GetWindow() const { return m_Window; }
    const Row& GetRow(int32_t i) const { return m_Rows[size_t(i)]; }
    int32_t GetNumShownRows() const { return m_NumShown; }
    IDirect3DTexture9* GetDebugTexture() const { return m_lpDirect3DTexture9; }
    Texture2D* GetCheckedImage() const { return m_Checked; }
    Texture2D* GetUncheckedImage() const { return m_Unchecked; }

private:
    // The debug texture lives in the default pool: it goes before a device reset (so that the
    // reset can succeed) and is made again at the next lock.
    class TextureResource final : public RestorableResource
    {
    public:
        explicit TextureResource(DebugOutputDraw& owner) : m_Owner(owner) {}
        uint32_t ReleaseDeviceObjects() override;
        bool RestoreDeviceObjects(IDirect3DDevice9*) override { return true; }
        uint32_t GetTypeTag() override { return kTypeTag; }

    private:
        DebugOutputDraw& m_Owner;
    };

    void CreateWindow();
    void LoadImages();
    void ReleaseDebugTexture();
    void DropDeviceTexture();
    void HideRowsFrom(int32_t first);

    Window* m_Window = nullptr;
    Server* m_WindowServer = nullptr; // the UI server the window belongs to
    std::array<Row, kRows> m_Rows;
    int32_t m_NumShown = 0;
    Texture2D* m_Checked = nullptr;
    Texture2D* m_Unchecked = nullptr;
    bool m_CursorSwitched = false;
    int32_t m_SavedCursor = -1;
    IDirect3DTexture9* m_lpDirect3DTexture9 = nullptr;
    uint16_t m_TextureSize = 0;
    RenderServer* m_TextureServer = nullptr; // where the texture is registered for resets
    TextureResource m_TextureResource{*this};
};

} // namespace ui
} // namespace Vesk
