// The OpenGL entry points, called by name: the GL library hands each call to the context current
// on the thread (EGL's headless one or SDL's in a window), so no list of loaded pointers is kept.
// Include this before any other OpenGL header. Also the compile and link of a pair of programs.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

namespace Vesk::Gpu::Gl
{

// Compiles one stage; 0, with the driver's log added to `log`, when it does not compile.
inline GLuint CompileStage(GLenum stage, const std::string& text, std::string& log)
{
    GLuint s = glCreateShader(stage);
    const char* src = text.c_str();
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        char buf[4096] = {};
        glGetShaderInfoLog(s, sizeof buf - 1, nullptr, buf);
        log += buf;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// Links a vertex and a pixel program; 0, with the log, when either stage or the link fails.
inline GLuint LinkPair(const std::string& vs, const std::string& ps, std::string& log)
{
    GLuint v = CompileStage(GL_VERTEX_SHADER, vs, log);
    GLuint f = v ? CompileStage(GL_FRAGMENT_SHADER, ps, log) : 0;
    if (!v || !f)
    {
        if (v)
            glDeleteShader(v);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok)
    {
        char buf[4096] = {};
        glGetProgramInfoLog(p, sizeof buf - 1, nullptr, buf);
        log += buf;
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

} // namespace Vesk::Gpu::Gl
