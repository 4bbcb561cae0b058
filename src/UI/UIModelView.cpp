// The model view control.
#include "UI/UIModelView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Log.h"
#include "MeshSystem/VmfModelContext.h"
#include "RenderSystem/RenderServer.h"
#include "UI/UICheck.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

namespace Vesk::ui
{

namespace
{

// The first two pipelines, drawn in the order queued.
constexpr uint32_t kViewPipelines = PIPELINE_OPAQUE | PIPELINE_ALPHATEST;
constexpr int32_t kQueueOrder = 1;

// Truncates before clamping, so 0.5 gives 127 and anything from 1.0 up gives 255; a negative
// component gives 0 and cannot spill into the neighbouring bytes of a packed colour.
uint32_t PackedByte(float f)
{
    return uint32_t(std::clamp(TruncToInt(f * 255.0f), 0, 255));
}

} // namespace

// The light list points at members of this same object, so a view must be built here and not
// copied byte by byte: a copy's list would still point into the source. SetDefaults then only
// fills in values behind those pointers.
ModelViewCtrl::ModelViewCtrl()
{
    m_ModelMatrix.SetIdentity();
    m_Lights.m_List.Lights[0] = &m_Lights.m_Light;
    m_Lights.m_List.Colors = &m_Lights.m_Color;
    m_Lights.m_List.Attenuation = &m_Lights.m_Attenuation;
    SetDefaults();
}

// Deletes the main model only. Attached contexts and the animator belong to the owner, so their
// pointers are just dropped.
ModelViewCtrl::~ModelViewCtrl()
{
    delete m_pModel;
    m_pModel = nullptr;
    m_Attached.Clear();
}

void ModelViewCtrl::SetDefaults()
{
    Light& light = m_Lights.m_Light;
    light.Type = Light::DIRECTIONAL;
    light.Position[0] = 0.0f;
    light.Position[1] = 0.5f;
    light.Position[2] = -1.0f;
    light.Specular[0] = light.Specular[1] = light.Specular[2] = 0.5f;
    light.Intensity = 1.0f;
    m_Lights.m_Color = ShaderVector{{1.0f, 1.0f, 1.0f, 1.0f}};
    m_Lights.m_Attenuation = ShaderVector{{0.5f, 0.5f, 0.5f, 1.0f}};
    m_Lights.m_List.NumLights = 1;
    SetAmbient(0.0f, 0.0f, 0.0f);
    SetupCamera();
    m_ModelMatrix.SetIdentity();
}

void ModelViewCtrl::SetAmbient(float r, float g, float b)
{
    m_Lights.m_Ambient[0] = r;
    m_Lights.m_Ambient[1] = g;
    m_Lights.m_Ambient[2] = b;
}

// The aspect is height over width: a view of 200 by 100 gives 0.5. A width of zero keeps the
// camera's present aspect and avoids the division. The aspect is not tracked afterwards, so a
// resized view needs this call again.
void ModelViewCtrl::SetupCamera()
{
    const float aspect = m_Size.cx != 0 ? float(m_Size.cy) / float(m_Size.cx) : m_Camera.m_Aspect;
    m_Camera.SetProjection(kFieldOfView, aspect, kNearPlane, kFarPlane);
    m_Camera.SetFreeAxes(false);
    m_Camera.SetTarget(Vector3(0.0f, 0.0f, 0.0f));
}

void ModelViewCtrl::LookFrom(const Vector3& eye, const Vector3& target)
{
    m_Camera.SetPosition(eye);
    Vector3 d = target - eye;
    const float length = d.GetLength();
    // When eye and target coincide the direction stays the zero vector, which avoids a division by
    // zero.
    if (length > 0.0f)
        d = d * (1.0f / length);
    m_Camera.m_Direction = d;
    m_Camera.m_Target = target;
    m_Camera.m_TargetDistance = length;
}

void ModelViewCtrl::SetModelRotation(float angle)
{
    // The angle is kept even without a model, and SetModel applies it to the next one.
    m_Angle = angle;
    if (m_pModel == nullptr)
        return;
    // Moving the pivot to the origin before turning makes the model spin about its pivot, at the
    // point the default camera targets.
    Matrix4 move, turn;
    move.SetTranslation(Vector3(-m_Pivot.x, -m_Pivot.y, -m_Pivot.z));
    turn.SetRotationY(angle);
    move.Multiply(turn, m_ModelMatrix);
    m_pModel->UpdateTransforms(m_ModelMatrix);
}

void ModelViewCtrl::SetModel(VmfModelContext* model)
{
    // Setting the same context again must do nothing, as the code below would delete it and then
    // keep the dead pointer.
    if (model == m_pModel)
        return;
    delete m_pModel;
    m_pModel = model;
    m_Attached.Clear(); // their offsets named matrices of the old model
    SetModelRotation(m_Angle);
}

// Needs a main model first, since the index is checked against its meshes. Duplicates are not
// filtered: a context attached twice has two entries.
bool ModelViewCtrl::Attach(VmfModelContext* model, int32_t meshIndex)
{
    if (model == nullptr || m_pModel == nullptr || m_pModel->GetModel() == nullptr || meshIndex < 0 ||
        meshIndex >= m_pModel->GetModel()->GetNumMeshes())
        return false;
    m_Attached.Add({model, meshIndex * int32_t(sizeof(Matrix4))});
    return true;
}

Window* ModelViewCtrl::CreateReference()
{
    // The model is not handed to the new view. Both destructors would delete a shared context, so
    // each view needs one of its own.
    ModelViewCtrl* w = new ModelViewCtrl();
    RefBaseWindow(w);
    w->SetDefaults(); // the camera's aspect from the copied size
    return w;
}

D3DVIEWPORT9 ModelViewCtrl::ViewportRect() const
{
    const WindowRect& in = m_ViewInsets;
    D3DVIEWPORT9 vp = {};
    const int32_t x = std::max(0, m_ScreenPos.x + in.left), y = std::max(0, m_ScreenPos.y + in.top);
    vp.X = uint32_t(x);
    vp.Y = uint32_t(y);
    // Clamping before the cast matters: insets wider than the view would otherwise wrap to a huge
    // unsigned width. A size of 200 with insets of 10 on both sides gives 180; a zero width or
    // height makes Draw skip the 3D part.
    vp.Width = uint32_t(std::max(0, int32_t(m_Size.cx) - in.right - in.left));
    vp.Height = uint32_t(std::max(0, int32_t(m_Size.cy) - in.bottom - in.top));
    vp.MinZ = 0.0f;
    vp.MaxZ = 1.0f;
    return vp;
}

void ModelViewCtrl::OnInput(InputInfo* input, Server* server)
{
    if (!m_bMouseRotate)
        return;
    const int32_t mx = input->m_MouseX, my = input->m_MouseY;
    const bool inside = HitTest(mx, my);
    // A drag begins only when this view is the window found under the cursor, so a window lying
    // over it keeps the press. A release ends the drag wherever the mouse is.
    if ((input->m_Events & IE_LBUTTONDOWN) && inside && server != nullptr &&
        server->FindWindowUnderCursor(true) == this)
    {
        m_bRotating = true;
        m_LastMouse = {mx, my};
    }
    else if (input->m_Events & IE_LBUTTONUP)
        m_bRotating = false;
    if (!m_bRotating)
        return;
    // Moving 50 pixels to the left adds 0.5 radians. Outside the rectangle the model holds still,
    // but the last position is still updated below, so coming back in causes no jump.
    if (inside)
        SetModelRotation(m_Angle + float(m_LastMouse.x - mx) * kRadiansPerPixel);
    m_LastMouse = {mx, my};
}

void ModelViewCtrl::Draw(Server* server)
{
    const float sx = float(m_ScreenPos.x), sy = float(m_ScreenPos.y);
    if (m_Skin != nullptr)
        m_Skin->Draw(server, this);
    else if (m_DrawSprite != nullptr)
        server->DrawSprite(*m_DrawSprite, sx, sy, sx + float(m_Size.cx), sy + float(m_Size.cy),
                           m_dwWindowColor);
    if (m_pModel == nullptr)
        return;
    VESK_UI_CHECK(g_pRenderSg != nullptr, "g_pRenderSg");
    RenderManager* manager = g_pRenderSg != nullptr ? g_pRenderSg->GetRenderManager() : nullptr;
    IDirect3DDevice9* device = g_pRenderSg != nullptr ? g_pRenderSg->GetDevice() : nullptr;
    if (manager == nullptr || device == nullptr)
        return;

    // From here on the 2D batch is suspended until BeginScene at the end, so no path in between
    // may return early.
    server->EndScene(false);
    const float dt = server->m_fFrameTime;
    if (m_pAnimator != nullptr)
    {
        m_pAnimator->Update(dt * m_AnimatorSpeed);
        m_pModel->ResetTrackState();
        VESK_UI_CHECK(false, "0"); // a view shows its model in the rest pose
        m_pModel->SetRestPose();
    }
    // SetModelRotation also refreshes the model's transforms. A view that does not turn needs the
    // refresh only after the animator branch has reset the pose.
    if (std::fabs(m_AngularSpeed) > 0.0001f)
        SetModelRotation(m_Angle + dt * m_AngularSpeed);
    else if (m_pAnimator != nullptr)
        m_pModel->UpdateTransforms(m_ModelMatrix);
    if (!server->m_bDepthCleared)
        server->ClearDepth();
    device->SetRenderState(D3DRS_ZENABLE, 1);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    // The batch's last texture is no texture of the model's.
    g_pRenderSg->SetTexture(0, nullptr);

    D3DVIEWPORT9 saved = {};
    device->GetViewport(&saved);
    const D3DVIEWPORT9 view = ViewportRect();
    D3DMATRIX savedView = {}, savedProjection = {};
    if (view.Width > 0 && view.Height > 0)
    {
        g_pRenderSg->SetViewport(view);
        manager->Clear();
        // The matrices must be brought up to date before SetCamera and the copies below read them.
        if (m_Camera.IsProjectionDirty())
            m_Camera.UpdateProjection();
        if (m_Camera.IsViewDirty())
            m_Camera.Update();
        manager->SetCamera(&m_Camera.GetView(), &m_Camera.GetProjection(), nullptr);
        // Materials drawn by the fixed stages take the camera from the device's transforms.
        device->GetTransform(D3DTS_VIEW, &savedView);
        device->GetTransform(D3DTS_PROJECTION, &savedProjection);
        D3DMATRIX m;
        std::memcpy(m.m, m_Camera.GetView().m, sizeof(m.m));
        device->SetTransform(D3DTS_VIEW, &m);
        std::memcpy(m.m, m_Camera.GetProjection().m, sizeof(m.m));
        device->SetTransform(D3DTS_PROJECTION, &m);
        // The manager gets pointers into this view, not copies. They are cleared after rendering
        // so that it keeps none once the view is deleted.
        manager->m_CameraPosition = &m_Camera.GetPosition();
        manager->m_LightList = &m_Lights.m_List;
        const float* a = m_Lights.m_Ambient;
        manager->m_AmbientColor = ShaderVector{{a[0], a[1], a[2], 1.0f}};
        // Laid out as 0xAARRGGBB with full alpha: an ambient of 0.5, 0.25, 0 packs to 0xFF7F3F00.
        manager->m_AmbientPacked =
            0xFF000000u | PackedByte(a[0]) << 16 | PackedByte(a[1]) << 8 | PackedByte(a[2]);
        ModelRenderParams params;
        params.Flags = RENDER_USE_COLOR;
        manager->AddModelContext(m_pModel, params, nullptr, 0);
        const int32_t meshes = m_pModel->GetModel() != nullptr ? m_pModel->GetModel()->GetNumMeshes() : 0;
        for (const AttachTaged& a : m_Attached)
        {
            const int32_t index = a.m_MatrixOffset / int32_t(sizeof(Matrix4));
            if (a.m_Model == nullptr || index < 0 || index >= meshes ||
                m_pModel->GetWorldMatrices() == nullptr)
                continue;
            // Runs after the main model's rotation was applied, so a carried model follows this
            // frame's turn and not the last one's.
            a.m_Model->UpdateTransforms(m_pModel->GetWorldMatrix(index));
            manager->AddModelContext(a.m_Model, params, nullptr, 0);
        }
        // Sorting and rendering come after the main model and the attached ones have been queued.
        manager->SortPipelines(kViewPipelines, kQueueOrder);
        manager->Render(kViewPipelines);
        manager->m_LightList = nullptr;
        manager->m_CameraPosition = nullptr;
        device->SetTransform(D3DTS_VIEW, &savedView);
        device->SetTransform(D3DTS_PROJECTION, &savedProjection);
        g_pRenderSg->SetTransform(D3DTS_WORLD, nullptr);
    }
    // Done for an empty view as well, so the 2D drawing that follows finds the viewport it had
    // before.
    g_pRenderSg->SetViewport(saved);
    server->BeginScene();
}

} // namespace Vesk::ui
