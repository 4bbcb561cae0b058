// OpenGL entry points of version 2 and up that the test and benchmark code draws with, loaded
// through EGL once a context is current (MesaRenderer::RenderWith), and the compile and link of a
// pair of programs.
#pragma once

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

namespace GpuOracle
{

// Keeps one list of OpenGL functions, from which GlFunctions gets both its pointer members and the
// code that looks them up, and builds programs through those pointers. Load has to succeed before
// the table is handed to LinkPair, which compiles both stages with CompileStage and then links
// them. Failures come back as 0 with the driver's messages appended to the caller's log. To add a
// function, add one X(type, name) entry, with the name written without its gl prefix.
#define VESK_GL_FUNCTIONS(X)                                                                                 \
    X(PFNGLCREATESHADERPROC, CreateShader)                                                                   \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                                                   \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                                                 \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                                                     \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                                           \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                                                 \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                                                   \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                                                     \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                                                   \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                                         \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                                                       \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                                                 \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                                                   \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                                       \
    X(PFNGLUNIFORM4FVPROC, Uniform4fv)                                                                       \
    X(PFNGLUNIFORM4IVPROC, Uniform4iv)                                                                       \
    X(PFNGLUNIFORM1IVPROC, Uniform1iv)                                                                       \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                                                         \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                                                       \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                                                       \
    X(PFNGLBUFFERDATAPROC, BufferData)                                                                       \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                                                 \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                                             \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                                             \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                                       \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                                                     \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                                             \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                                                 \
    X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)                                                           \
    X(PFNGLUNIFORMMATRIX4X3FVPROC, UniformMatrix4x3fv)                                                       \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)

// Table of entry points, all null until Load runs. The compile and link helpers call through it
// without checking, so a table whose Load returned false must not be passed to them.
struct GlFunctions
{
// Turns each entry into a member, for example PFNGLUNIFORM1IPROC Uniform1i = nullptr;
#define VESK_DECLARE(type, name) type name = nullptr;
    VESK_GL_FUNCTIONS(VESK_DECLARE)
#undef VESK_DECLARE
    bool Load()
    {
        bool ok = true;
// The prefix is joined on as a string, so Uniform1i is looked up as "glUniform1i". A miss clears
// ok for good, but the remaining names are still looked up.
#define VESK_LOAD(type, name)                                                                                \
    name = reinterpret_cast<type>(eglGetProcAddress("gl" #name));                                            \
    ok = ok && name;
        VESK_GL_FUNCTIONS(VESK_LOAD)
#undef VESK_LOAD
        return ok;
    }
};

// Compiles one stage; 0 with the driver's log in `log` when it does not compile.
inline GLuint CompileStage(const GlFunctions& gl, GLenum stage, const std::string& text, std::string& log)
{
    GLuint s = gl.CreateShader(stage);
    // Points into text, which only has to live through the ShaderSource call, as GL copies the
    // source.
    const char* src = text.c_str();
    // The null length array makes GL read up to the terminating zero, hence c_str().
    gl.ShaderSource(s, 1, &src, nullptr);
    gl.CompileShader(s);
    GLint ok = 0;
    gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        // Room for 4095 characters and the terminator; GL cuts a longer log to fit.
        char buf[4096] = {};
        gl.GetShaderInfoLog(s, sizeof buf, nullptr, buf);
        // Appended rather than assigned, so messages from an earlier stage survive.
        log += buf;
        // The caller gets only 0 and could not free the shader itself.
        gl.DeleteShader(s);
        return 0;
    }
    return s;
}

// Links a vertex and a pixel program; 0 with the log when either fails.
inline GLuint LinkPair(const GlFunctions& gl, const std::string& vs, const std::string& ps, std::string& log)
{
    // Both stages are compiled before either result is tested, so one call reports the errors of
    // both.
    GLuint v = CompileStage(gl, GL_VERTEX_SHADER, vs, log);
    GLuint f = CompileStage(gl, GL_FRAGMENT_SHADER, ps, log);
    if (!v || !f)
    {
        // At most one of the two exists here, and it has no program to own it yet.
        if (v)
            gl.DeleteShader(v);
        if (f)
            gl.DeleteShader(f);
        return 0;
    }
    GLuint p = gl.CreateProgram();
    gl.AttachShader(p, v);
    gl.AttachShader(p, f);
    // No attribute locations are bound before linking, so they come from the shader text or the
    // driver's choice.
    gl.LinkProgram(p);
    // Attached shaders are only marked for deletion and go away with the program. This must stay
    // after AttachShader, and it leaves the caller a single object to manage.
    gl.DeleteShader(v);
    gl.DeleteShader(f);
    GLint ok = 0;
    gl.GetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok)
    {
        char buf[4096] = {};
        gl.GetProgramInfoLog(p, sizeof buf, nullptr, buf);
        log += buf;
        // Also frees the two shaders marked above.
        gl.DeleteProgram(p);
        return 0;
    }
    // The caller owns the program and frees it with DeleteProgram.
    return p;
}

} // namespace GpuOracle
