// Drawing the level: the camera, the outdoor switch, the aspect ratio, the player drawn in the
// pose of the previous render while the logic keeps the current one, the post-render calls and
// the second pass; and the loading screen the loader's stages draw.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Animation/Skeleton.h"
#include "Client/app/ClientSystem.h"
#include "Client/app/CutScene.h"
#include "Client/app/Level.h"
#include "Client/app/BaseEntity.h"
#include "World/VmfNode.h"
#include "Client/app/LevelCharacters.h"
#include "Client/app/Playthrough.h"
#include "Input/InputServer.h"
#include "MeshSystem/VmfModelContext.h"
#include "MeshSystem/VmfModelRef.h"
#include "RenderSystem/RenderServer.h"
#include "UI/ConVar.h"
#include "UI/Font.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

namespace Vesk::kavrel
{

namespace
{

// The bone matrices of the model's first skeleton context, or null.
SkeletonContext* PlayerSkeleton(VmfNode& node)
{
    VmfModelContext& model = node.GetModel();
    return model.GetNumSkelContexts() > 0 ? &model.GetSkelContext(0) : nullptr;
}

int32_t HelperCount(VmfNode& node)
{
    VmfModelContext& model = node.GetModel();
    if (model.m_WorldTransforms == nullptr || model.GetModel() == nullptr)
        return 0;
    const int32_t meshes = model.GetModel()->GetNumMeshes();
    return std::clamp(meshes, 0, Level::MAX_PLAYER_HELPERS);
}

void CapturePose(VmfNode& node, Level::Pose& pose, Matrix4* bones, Matrix4* helpers, int32_t maxBones)
{
    pose.world = node.GetWorldMatrix();
    pose.position = node.m_Position;
    pose.rotation = node.m_Rotation;
    pose.box = node.m_WorldBox;
    if (SkeletonContext* skeleton = PlayerSkeleton(node))
    {
        const int32_t count = std::min(skeleton->GetNumMatrices(), maxBones);
        if (skeleton->m_BonesTM != nullptr)
            std::copy(skeleton->m_BonesTM, skeleton->m_BonesTM + count, bones);
    }
    const int32_t numHelpers = HelperCount(node);
    const Matrix4* world = node.GetModel().m_WorldTransforms;
    for (int32_t i = 0; i < numHelpers; ++i)
        helpers[i] = world[i];
}

void ApplyPose(VmfNode& node, const Level::Pose& pose, const Matrix4* bones, const Matrix4* helpers, int32_t maxBones)
{
    node.m_Position = pose.position;
    node.m_Rotation = pose.rotation;
    if (node.IsRoot())
        node.m_LocalMatrix = pose.world;
    node.m_WorldBox = pose.box;
    if (SkeletonContext* skeleton = PlayerSkeleton(node))
    {
        const int32_t count = std::min(skeleton->GetNumMatrices(), maxBones);
        if (skeleton->m_BonesTM != nullptr)
            std::copy(bones, bones + count, skeleton->m_BonesTM);
    }
    const int32_t numHelpers = HelperCount(node);
    Matrix4* world = node.GetModel().m_WorldTransforms;
    for (int32_t i = 0; i < numHelpers; ++i)
        world[i] = helpers[i];
}

// The pre-render pass's draw: the world once through the cut-scene's camera, with no step.
void RenderCutSceneAhead(Level& level, CutScene& cutScene, void* data)
{
    if (IWorld* world = level.GetWorld())
        world->Render(*static_cast<const float*>(data), 0.0f, cutScene.GetCamera(), 0);
}

} // namespace

bool Level::ViewIsIndoors() const
{
    if (!cl_camplayer.GetBool() || m_ExternalCamera || m_Player == nullptr || m_World == nullptr)
        return false;
    const WorldHandle room = m_World->GetNodeArea(&Characters().ModelNodeOf(*CharacterOf(m_Player)));
    return room != VESK_INVALID && room != 0;
}

float Level::AspectFor(int32_t mode, float width, float height)
{
    if (mode == 1)
        return 0.5625f;
    if (mode != 0)
        return 0.75f;
    const float aspect = width > 0.0f ? height / width : 0.75f;
    // Near 4:3 screens (up to 5:4) draw as 4:3.
    if (aspect >= 0.75f && aspect < 0.81f)
        return 0.75f;
    return aspect;
}

void Level::Render(float time, float dt)
{
    if (m_ActiveCamera == nullptr)
        return;
    while (m_World != nullptr)
    {
        // The camera.
        CameraObject* cameraObject = cl_camplayer.GetBool() ? m_ActiveCamera : &m_FreeCamera;
        Camera* camera = cameraObject->GetCamera();

        // The outdoor switch: indoors only for the player's own view from inside a room.
        m_World->SetCullOption(0, ViewIsIndoors() ? 0 : 1);

        // Cut-scenes drawn once ahead from their cameras, so that what they show is loaded
        // before they play.
        if (m_CutScenePreRender)
            PreCacheCutScenes(RenderCutSceneAhead, &time);
        m_CutScenePreRender = false;

        // The aspect ratio.
        if (g_pRenderSg != nullptr)
        {
            const float aspect = AspectFor(int32_t(g_pRenderSg->GetAspectMode()), float(g_pRenderSg->GetWidth()),
                                           float(g_pRenderSg->GetHeight()));
            if (aspect != camera->m_Aspect)
                camera->SetProjection(camera->m_Fov, aspect, camera->m_Near, camera->m_Far);
        }

        // The player is drawn in the pose of the previous render.
        BaseActor* player = CharacterOf(m_Player);
        const int32_t a = m_PoseBufferA;
        const int32_t b = 1 - a;
        Pose current;
        if (player != nullptr)
        {
            VmfNode& node = Characters().ModelNodeOf(*player);
            CapturePose(node, current, m_PlayerBones[a], m_PlayerHelpers[a], MAX_PLAYER_BONES - 1);
            if (m_PrevPoseValid)
            {
                for (int32_t i = 0; i < m_NumBoneOverrides; ++i)
                {
                    const BoneOverride& bone = m_BoneOverrides[i];
                    if (bone.bone >= 0 && bone.bone < MAX_PLAYER_BONES)
                        m_PlayerBones[b][bone.bone] = bone.matrix;
                }
                ApplyPose(node, m_PrevPlayerPose, m_PlayerBones[b], m_PlayerHelpers[b], MAX_PLAYER_BONES - 1);
            }
            // The current pose becomes the previous one: buffer A (now holding it) becomes B.
            m_PrevPlayerPose = current;
            m_PoseBufferA = b;
            m_PrevPoseValid = true;
        }

        // The world.
        if ((m_Flags & FLAG_WORLD_NOT_DRAWN) != 0)
            m_World->AdvanceFrame();
        else
            m_World->Render(time, dt, camera, 0);

        // The current pose back on the player (in buffer B since the swap).
        if (player != nullptr)
            ApplyPose(Characters().ModelNodeOf(*player), current, m_PlayerBones[1 - m_PoseBufferA],
                      m_PlayerHelpers[1 - m_PoseBufferA], MAX_PLAYER_BONES - 1);

        // The post-render calls, from the last to the first.
        for (int32_t i = m_NumPostRenderUpdate - 1; i >= 0; --i)
            if (i < m_NumPostRenderUpdate)
                m_PostRenderUpdate[i]->PostRenderUpdate(dt);

        // One more pass with a step of 0 when asked.
        if ((m_Flags & FLAG_DRAW_TWICE) == 0)
            return;
        m_Flags &= ~FLAG_DRAW_TWICE;
        dt = 0.0f;
        if (m_ActiveCamera == nullptr)
            return;
    }
}

float Level::LoaderFrameOpacity(int32_t percent, int32_t i)
{
    const float third = 0.3333f;
    const float opacity = (float(percent) / 100.0f - float(i) * third) / third;
    return std::clamp(opacity, 0.0f, 1.0f);
}

void Level::DrawLoadingScreen(int32_t percent)
{
    ui::Server* ui = ui::g_sgUI;
    RenderServer* render = g_pRenderSg;
    m_LoadScreenPercent = percent;
    for (int32_t frame = 0; frame < 3; ++frame)
    {
        // The playthrough plays on through the load, on a clock that stands still (its waits for
        // the log go on): the loading screen's screenshot is taken as a player takes it. A failure
        // is kept, and the application's frame ends the game once the load is over.
        if (PlaythroughEnabled())
            PlaythroughFrame(0.0f, false, nullptr);
        if (g_sgInputServer != nullptr)
            g_sgInputServer->Update(0.0f);
        if (render == nullptr || render->GetDevice() == nullptr)
            continue;
        render->BeginFrame();
        render->GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u,
                                   1.0f, 0);
        if (ui != nullptr)
        {
            ui->BeginScene();
            ui->DrawWindows(0.005f);
            const float width = float(ui->GetWidth());
            const float height = float(ui->GetHeight());
            // The HUD's scale: the screen against the 1024 x 768 layout.
            const float scaleX = width / 1024.0f;
            const float scaleY = height / 768.0f;
            if (m_LoaderFrames[0] != nullptr)
                for (int32_t i = 0; i < NUM_LOADER_FRAMES; ++i)
                {
                    const float opacity = LoaderFrameOpacity(percent, i);
                    if (opacity < 0.0001f || m_LoaderFrames[i] == nullptr)
                        continue;
                    const ui::Sprite& sprite = *m_LoaderFrames[i];
                    const float w = float(sprite.m_Width) * scaleX * 0.8f;
                    const float h = float(sprite.m_Height) * scaleY * 0.8f;
                    const float left = (width - 3.0f * w) / 2.0f + float(i) * w;
                    const float top = 100.0f * scaleY;
                    const uint32_t alpha = uint32_t(opacity * 255.0f);
                    ui->DrawSprite(sprite, left, top, left + w, top + h, (alpha << 24) | 0x00FFF0F0u);
                }
            // The circle turns with the percentage; the words and the figure stand at its centre,
            // or in the corner when the HUD's sprites have no circle.
            float centre[2] = {width * 0.95f - 60.0f * scaleX, height * 0.95f - 40.0f * scaleY};
            if (const ui::Sprite* circle = ui->FindSprite("prog_circle"))
            {
                const float w = float(circle->m_Width) * scaleX * 0.65f;
                const float h = float(circle->m_Height) * scaleY * 0.65f;
                const float right = width * 0.95f;
                const float bottom = height * 0.95f;
                const float angle = float(percent) / 100.0f * 2.0f * float(M_PI);
                const uint32_t alpha = std::min(255u, uint32_t(64.0f + 192.0f * float(percent) / 100.0f));
                centre[0] = right - w * 0.5f;
                centre[1] = bottom - h * 0.5f;
                ui->DrawSpriteRotatedAbout(*circle, right - w, bottom - h, right, bottom, angle,
                                           (alpha << 24) | 0x00FFFFFFu, centre);
            }
            const Font* font = ui->GetNumFonts() > 2 ? ui->GetFont(2) : nullptr;
            if (font != nullptr && font->m_LineHeight > 0 && width > 0.0f && height > 0.0f)
            {
                // The text's own scale: 0.8 of the HUD's horizontal scale, the same across and down
                // (the font's own size at 1280 pixels wide), whatever scale the last window drawn
                // left on the server. The words are measured and drawn at that one scale, so that
                // they stand centred at every screen size.
                const float keepX = ui->m_TextScaleX, keepY = ui->m_TextScaleY;
                const float glyphs = 0.8f * scaleX * float(font->m_LineHeight);
                ui->m_TextScaleX = glyphs / width;
                ui->m_TextScaleY = glyphs / height;
                char text[16];
                std::snprintf(text, sizeof(text), "%d%%", percent);
                int32_t lw = 0, lh = 0, pw = 0, ph = 0;
                ui->GetTextExtent(2, "Loading...", lw, lh);
                ui->GetTextExtent(2, text, pw, ph);
                const float top = centre[1] - float(lh + ph) * 0.5f;
                ui->DrawTextScaled(2, (centre[0] - float(lw) * 0.5f) / width, top / height, 0xFFFFFFFFu, "Loading...");
                ui->DrawTextScaled(2, (centre[0] - float(pw) * 0.5f) / width, (top + float(lh)) / height, 0xFFFFFFFFu,
                                   text);
                ui->m_TextScaleX = keepX;
                ui->m_TextScaleY = keepY;
            }
            ui->EndScene(false);
        }
        render->EndFrame();
        render->Present(nullptr);
    }
    // What was typed while the screen showed is let go as at a frame's end.
    if (g_sgInputServer != nullptr)
        g_sgInputServer->EndFrame();
}

} // namespace Vesk::kavrel
