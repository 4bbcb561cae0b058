// The UI server: the one object through which all 2D drawing passes (HUD, menus, windows and
// controls, the console, the debug overlay), reached through g_sgUI. Every primitive becomes a
// list of pre-transformed triangles in back-buffer pixels, appended to one dynamic vertex buffer;
// triangles that share a texture go to the device in one draw call. A batch is drawn when a
// primitive needs another texture, when the buffer has no room for the next primitive, or when
// the scene ends. The server also keeps the fonts and draws text, the local and HUD strings, the
// top-level windows with their input, drag and drop and tooltips, the cursors and the sprite
// containers. Main thread only; no locks.
#pragma once

#include <cstdint>

#include "Core/Array.h"
#include "Core/BufString.h"
#include "Core/ListClass.h"
#include "RenderSystem/RestorableResource.h"
#include "UI/UIWindow.h"

class IDirect3DDevice9;

namespace Vesk
{

class Font;
class InputServer;
class PixelShader;
class RenderServer;
class RootServer;
class Texture;
class VertexBuffer;
class VertexDeclaration;
class VScriptBlock;

namespace Shader
{
class Pass;
}

namespace ui
{

class Sprite;
class SpriteContainer;

// The input of one frame, handed to every top-level window.
struct InputInfo
{
    int32_t m_MouseX;
    int32_t m_MouseY;
    int32_t m_Wheel;
    uint16_t m_Key;
    uint16_t m_Char;
    uint32_t m_Events;
};

// InputInfo::m_Events.
enum : uint32_t
{
    IE_LBUTTONDOWN = 0x1,
    IE_RBUTTONDOWN = 0x2,
    IE_LBUTTONUP = 0x4,
    IE_RBUTTONUP = 0x8,
    IE_DBLCLICK = 0x10,
};

// One batch vertex, 24 bytes: pixels, depth, ARGB colour, texture coordinates.
struct UIVertex
{
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(UIVertex) == 24, "the batch vertex is 24 bytes");

class Server : public RestorableResource
{
public:
    static constexpr uint32_t kTypeTag = MakeTypeTag('U', 'I', 'S', 'R');
    static constexpr int32_t kMaxVertices = 5556;
    static constexpr uint32_t kVertexSize = 24;
    static constexpr uint32_t kBufferBytes = kMaxVertices * kVertexSize; // 133344
    static constexpr int32_t kTextClipStackSize = 16;
    static constexpr int32_t CIRCLE_NUM_POINTS = 24;
    static constexpr int32_t kMaxTriangles = kMaxVertices / 3; // 1852
    static constexpr float kDoubleClickTime = 0.4f;
    static constexpr float kTooltipDelay = 0.3f;

    struct Cursor
    {
        int32_t m_HotX;
        int32_t m_HotY;
        int32_t m_Width;
        int32_t m_Height;
        Texture* m_Texture;
    };

    struct DDSprite
    {
        Sprite* m_Sprite;
        int32_t m_Width;
        int32_t m_Height;
        int32_t m_OffsetX;
        int32_t m_OffsetY;
        uint32_t m_Color;
    };

    struct LocalString
    {
        uint32_t m_Id;
        const char* m_Text;
    };

    struct TextClip
    {
        int32_t left, top, right, bottom;
    };

    Server();
    ~Server() override;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // ---- Device loss ----
    uint32_t ReleaseDeviceObjects() override;
    bool RestoreDeviceObjects(IDirect3DDevice9* device) override;
    uint32_t Priority() override { return 0; }
    uint32_t GetTypeTag() override { return kTypeTag; }

    // ---- Set-up and frame ----
    bool Initialize();
    void BeginScene();
    void EndScene(bool drawCursor);
    void Flush();
    void SetFullScreenViewport();
    void ClearDepth();
    void SetUIVertexShader();
    void RestoreUIVertexShader();
    void SetDiffusePixelShader();
    uint32_t GetWidth() const;
    uint32_t GetHeight() const;

    // ---- Primitives ----
    void DrawRect(float fx1, float fy1, float fx2, float fy2, uint32_t color);
    void DrawTexturedRect(float fx1, float fy1, float fx2, float fy2, uint32_t color, Texture* texture);
    // Corner colours: top-left, top-right, bottom-right, bottom-left.
    void DrawGradientRect(float fx1, float fy1, float fx2, float fy2, uint32_t c0, uint32_t c1, uint32_t c2,
                          uint32_t c3, Texture* texture);
    // Corners (x, y, z) top-left, top-right, bottom-right, bottom-left; uv: four (u, v) or null.
    void DrawQuad(const float* corners, const float* uv, uint32_t color, Texture* texture);
    // xy: three (x, y) pairs per triangle; colors: one per vertex.
    void DrawTriangles(const float* xy, int32_t nbTriangles, const uint32_t* colors);
    void DrawSpriteAt(const Sprite& sp, float x, float y, uint32_t color);
    void DrawSprite(const Sprite& sp, float fx1, float fy1, float fx2, float fy2);
    void DrawSprite(const Sprite& sp, float fx1, float fy1, float fx2, float fy2, uint32_t color);
    void DrawSpriteDepth(const Sprite& sp, float fx1, float fy1, float fx2, float fy2, float z, uint32_t color);
    void DrawSpriteRotated(const Sprite& sp, float fx1, float fy1, float fx2, float fy2, float angle,
                           uint32_t color, float pivotX, float pivotY, float scaleY);
    void DrawSpriteRotatedAbout(const Sprite& sp, float fx1, float fy1, float fx2, float fy2, float angle,
                                uint32_t color, const float* pivot);
    // sinCos: the sine, then the cosine.
    void DrawSpriteRotatedSinCos(const Sprite& sp, float fx1, float fy1, float fx2, float fy2,
                                 const float* sinCos, uint32_t color, const float* pivot);
    void DrawPieCCW(float cx, float cy, float rx, float ry, uint32_t color, float sweep, const Sprite* sp);
    void DrawPieCW(float cx, float cy, float rx, float ry, uint32_t color, float sweep, const Sprite* sp);

    // ---- Fonts and text ----
    bool LoadFont(const char* strFont, const char* strFontTexture);
    int32_t GetNumFonts() const { return m_FntArr.Size(); }
    Font* GetFont(int32_t font) const;
    void GetTextExtentPixels(int32_t font, const char* str, int32_t& width, int32_t& height);
    void GetTextExtent(int32_t font, const char* str, int32_t& width, int32_t& height);
    void GetFontScale(int32_t font, float& sx, float& sy);
    void DrawText(int32_t font, float x, float y, uint32_t color, const char* szStr);
    void DrawTextScaled(int32_t font, float fx, float fy, uint32_t color, const char* szStr);
    void DrawTextScaledDepth(int32_t font, float fx, float fy, float z, uint32_t color, const char* szStr);
    // sinCos: the sine, then the cosine; pivot and size (width, height) may be null.
    void DrawTextRotated(int32_t font, float x, float y, uint32_t color, const char* szStr, const float* sinCos,
                         const float* pivot, const int32_t* size);
    void PushTextClip(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void PopTextClip();

    // ---- Strings ----
    void LoadLocalStrings(const char* path);
    // The same from the root block of a loaded strings file.
    void LoadLocalStrings(const VScriptBlock* root);
    const char* GetLocalString(uint32_t id) const;
    void CreateHudStrings(int32_t count);
    // The four-character id of a key name: the first four characters, blanks filling.
    static uint32_t MakeStringId(const char* name);

    // ---- Windows ----
    Window* NewWindow(int32_t kind);
    // The kind of a class name (compared without regard to case), -1 for a name not in the table.
    static int32_t FindClassKind(const char* className);
    Window* NewWindow(const char* className);
    Window* NewWindowRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void CloseWindow(Window* pWnd);
    void CloseAllWindows();
    void ProcessInput();
    void DrawWindows(float frameTime);
    Window* FindWindowUnderCursor(bool skipHidden);
    void HideTooltip() { m_TooltipState = 2; }
    Window* GetFirstWindow() const { return static_cast<Window*>(m_Windows.m_Head); }

    // ---- Drag and drop ----
    bool BeginDragDrop(Window* sourceWindow);
    bool AddDragSprite(Sprite* sprite, int32_t offsetX, int32_t offsetY, int32_t width, int32_t height,
                       uint32_t color);
    void EndDragDrop();

    // ---- Cursors, sprites, skins ----
    bool LoadCursor(int32_t hotX, int32_t hotY, int32_t width, int32_t height, const char* strTexture);
    void SetCursor(int32_t nCur);
    SpriteContainer* LoadSprites(uint32_t id, const char* path);
    Sprite* FindSprite(const char* name) const;
    int32_t GetNumSkins() const;
    Skin* GetSkin(int32_t skinID) const;

    // ---- Members ----
    bool m_bEnabled = true;
    Window* m_DDSource = nullptr;
    Window* m_DDTarget = nullptr;
    Array<DDSprite> m_DDSprites{8};
    Array<Font*> m_FntArr{8};
    Array<Cursor> m_CursArr{4};
    ListClassContainer m_Windows;
    int32_t m_VBPos = 0;
    int32_t m_NumBatchTris = 0;
    int32_t m_BatchStart = 0;
    TextClip m_TextClip = {0, 0, 0, 0};
    RenderServer* m_Renderer = nullptr;
    RootServer* m_Root = nullptr;
    VertexBuffer* m_VB = nullptr;
    InputServer* m_InpServer = nullptr;
    float m_TextScaleX = 1.0f;
    float m_TextScaleY = 1.0f;
    UIVertex* m_pLocked = nullptr;
    bool m_bSceneEnding = false;
    bool m_bInBeginScene = false;
    Texture* m_CurTexture = nullptr;
    Shader::Pass* m_uiShader = nullptr;
    VertexDeclaration* m_uiVtxDecl = nullptr;
    PixelShader* m_uiShaderDiffuse = nullptr;
    PixelShader* m_uiShaderAlpha = nullptr;
    TextClip m_tcStack[kTextClipStackSize] = {};
    int32_t m_tcStackTop = 0;
    int32_t m_nCurCursor = -1;
    uint32_t m_MouseButtons = 0;
    uint32_t m_CursorColor = 0xFFFFFFFFu;
    ListClassContainer m_SpriteContainers;
    float m_fFrameTime = 1.0f;
    uint32_t m_DefWindowColor = 0x9E646464u;
    uint32_t m_FrameColor = 0xFF646464u;
    uint32_t m_CaptionColor = 0xC8FF9B32u;
    uint32_t m_CaptionTextColor = 0xFF000000u;
    Window* m_TooltipWindow = nullptr;
    int32_t m_TooltipMouseX = -1;
    int32_t m_TooltipMouseY = -1;
    uint32_t m_TooltipState = 0;
    float m_TooltipHoverTime = 0.0f;
    float m_TooltipAlpha = 0.0f;
    WindowRect m_TooltipRect = {0, 0, 0, 0};
    BufString<32, 0> m_TooltipText;
    ListClassContainer m_Skins;
    bool m_bDepthCleared = false;
    bool m_bInInput = false;
    Array<Window*> m_PendingClose{32};
    Array<Window*> m_PopupWindows{8};
    bool m_bClickConsumed = false;
    float m_fLastClickTime = -1000.0f;
    InputInfo m_Input = {};
    LocalString* m_LocalStrings = nullptr;
    char* m_LocalStringsArena = nullptr;
    int32_t m_NumLocalStrings = 0;
    const char** m_HudStrings = nullptr;
    int32_t m_NumHudStrings = 0;
    bool m_bCustomPixelShader = false;
    // The combo box whose list is open takes the mouse from the other controls.
    Window* m_CaptureWindow = nullptr;

    // The sound callback the toolkit's owner installs for the toolkit's own sounds: it takes an
    // effect id of the owner's sound manager. Without one the toolkit stays silent.
    using SoundCallback = void (*)(int32_t effectId);
    void SetSoundCallback(SoundCallback callback) { m_SoundCallback = callback; }
    SoundCallback GetSoundCallback() const { return m_SoundCallback; }
    void PlaySound(int32_t effectId) const
    {
        if (m_SoundCallback != nullptr)
            m_SoundCallback(effectId);
    }
    SoundCallback m_SoundCallback = nullptr;

    // m_CurTexture before any primitive of the scene has chosen one.
    static Texture* NoTextureChosen() { return reinterpret_cast<Texture*>(~uintptr_t(0)); }

private:
    // The common steps of a primitive: room for n vertices and texture t; where they go, or
    // null when nothing can be drawn (no buffer, a failed lock).
    UIVertex* Reserve(int32_t n, Texture* t);
    void Commit(int32_t n);
    void ChooseTexture(Texture* t);
    void Quad(UIVertex* v, float l, float t, float r, float b, float z, const uint32_t* colors, const float* u,
              const float* vv);
    void SpriteQuads(const Sprite& sp, float fx1, float fy1, float fx2, float fy2, float z, uint32_t color,
                     const float* turn, const float* pivot);
    void Pie(float cx, float cy, float rx, float ry, uint32_t color, float sweep, const Sprite* sp, bool ccw);
    void LoadVertexShaderConstant();
    // Text.
    bool CheckFont(int32_t font, const char* str, bool drawing);
    UIVertex* GlyphRoom();
    void TextScaled(int32_t font, float fx, float fy, float z, uint32_t color, const char* szStr);
    void ScaledGlyphs(const Font& f, float x, float y, float sx, float sy, float z, uint32_t color, const char* text,
                      bool clipRight, const float* turn);
    void FreeStrings();
    void DrawTooltip();
    void DestroyWindow(Window* w);

    bool m_bWarnedFont = false;
};

extern Server* g_sgUI;

} // namespace ui
} // namespace Vesk
