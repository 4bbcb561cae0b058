/*
 * Draws a list of triangles with fixed-function OpenGL into an off-screen EGL surface and hands
 * the pixels back as ARGB rows. The constructor makes one context and keeps its EGL handles.
 * RenderWith then makes a surface of the asked size for each call, makes the context current on
 * it, clears, runs the caller's drawing, reads the pixels back and lets the context go again.
 * Render is RenderWith with DrawScene as the drawing, so DrawScene runs with the context current.
 */
#include "MesaScene.h"

#include "Platform/gpu/gl/GlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

namespace GpuOracle
{

MesaRenderer::MesaRenderer()
{
    m_Gl = Vesk::Gpu::Gl::CreateHeadlessContext(Vesk::Gpu::Gl::Profile::Compatibility, &m_Error);
    if (!m_Gl)
        return;
    // RenderWith makes the context current on a surface of its own at each call, so none stays
    // bound between calls.
    m_Gl->ReleaseCurrent();
    const Vesk::Gpu::Gl::EglHandles egl = Vesk::Gpu::Gl::GetEglHandles(*m_Gl);
    m_Display = egl.display;
    m_Context = egl.context;
    m_Config = egl.config;
    m_Ok = true;
}

MesaRenderer::~MesaRenderer() = default;

namespace
{
void DrawScene(uint32_t width, uint32_t height, const std::vector<OracleTexture>& textures,
               const std::vector<OracleDraw>& draws)
{
    // With near 0 and far -1 the projection gives 2z - 1, which the default depth range maps back
    // to z: 0.5 becomes 0, then 0.5 again.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Top-down pixel coordinates; window depth equals the vertex z.
    glOrtho(0, width, height, 0, 0, -1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_CULL_FACE);
    // OpenGL starts with GL_LESS. This lets a later triangle at an equal depth replace the earlier
    // one.
    glDepthFunc(GL_LEQUAL);

    std::vector<GLuint> names(textures.size());
    if (!names.empty())
        glGenTextures(GLsizei(names.size()), names.data());
    for (size_t i = 0; i < textures.size(); ++i)
    {
        std::vector<uint8_t> rgba;
        for (uint32_t c : textures[i].argb)
        {
            // The shifts write bytes in R, G, B, A order whatever the machine's byte order:
            // 0xFF204080 becomes 20 40 80 FF.
            rgba.push_back(uint8_t(c >> 16));
            rgba.push_back(uint8_t(c >> 8));
            rgba.push_back(uint8_t(c));
            rgba.push_back(uint8_t(c >> 24));
        }
        glBindTexture(GL_TEXTURE_2D, names[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(textures[i].width), GLsizei(textures[i].height), 0,
                     GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }

    for (const OracleDraw& d : draws)
    {
        // OpenGL state carries over from draw to draw, so each switch is set both ways.
        if (d.depthTest)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
        if (d.blend)
        {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        else
            glDisable(GL_BLEND);
        // An index of -1, or one past the textures given, draws with the vertex colour alone.
        if (d.texture >= 0 && size_t(d.texture) < names.size())
        {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, names[size_t(d.texture)]);
            // The filter belongs to the texture object, and two draws may share one. OpenGL's
            // default minifying filter also wants mip levels, and just level 0 is loaded here.
            GLint filter = d.linearFilter ? GL_LINEAR : GL_NEAREST;
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        }
        else
            glDisable(GL_TEXTURE_2D);
        glBegin(GL_TRIANGLES);
        for (const OracleVertex& v : d.triangles)
        {
            glColor4ub(GLubyte(v.argb >> 16), GLubyte(v.argb >> 8), GLubyte(v.argb), GLubyte(v.argb >> 24));
            glTexCoord2f(v.u, v.v);
            // OpenGL samples pixel centres at half-integers, the device at integers.
            glVertex3f(v.x + 0.5f, v.y + 0.5f, v.z);
        }
        glEnd();
    }
    if (!names.empty())
        glDeleteTextures(GLsizei(names.size()), names.data());
}
} // namespace

std::vector<uint32_t> MesaRenderer::RenderWith(uint32_t width, uint32_t height, uint32_t clearArgb,
                                               const std::function<void()>& draw)
{
    std::vector<uint32_t> out;
    if (!m_Ok)
        return out;
    const EGLint pb[] = {EGL_WIDTH, EGLint(width), EGL_HEIGHT, EGLint(height), EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(m_Display, m_Config, pb);
    if (surface == EGL_NO_SURFACE || !eglMakeCurrent(m_Display, surface, surface, m_Context))
        return out;
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    glClearColor(float((clearArgb >> 16) & 255) / 255.0f, float((clearArgb >> 8) & 255) / 255.0f,
                 float(clearArgb & 255) / 255.0f, float(clearArgb >> 24) / 255.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw();
    glFinish();
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    out.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            // glReadPixels gives the bottom row first: at height 120, output row 0 comes from row
            // 119.
            const uint8_t* p = &rgba[(size_t(height - 1 - y) * width + x) * 4];
            // Alpha is set to 255 whatever was drawn, so callers can compare colour but not alpha.
            out[size_t(y) * width + x] = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        }
    // The surface is unbound first, since EGL puts off destroying a surface that is still current.
    eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(m_Display, surface);
    return out;
}

std::vector<uint32_t> MesaRenderer::Render(uint32_t width, uint32_t height, uint32_t clearArgb,
                                           const std::vector<OracleTexture>& textures,
                                           const std::vector<OracleDraw>& draws)
{
    return RenderWith(width, height, clearArgb, [&] { DrawScene(width, height, textures, draws); });
}

} // namespace GpuOracle
