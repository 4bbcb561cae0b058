// The compile-and-link of a translated pair for the translator's tests.
#pragma once

#include "Platform/gpu/gl/GlslTranslator.h"

#include "GlFunctions.h"

#include <string>

namespace GlTest
{

using Gl = GpuOracle::GlFunctions;

// Compiles one stage; 0 with the driver's log in `log` when it does not compile.
inline GLuint CompileStage(const Gl& gl, GLenum stage, const std::string& text, std::string& log)
{
    GLuint s = gl.CreateShader(stage);
    const char* src = text.c_str();
    gl.ShaderSource(s, 1, &src, nullptr);
    gl.CompileShader(s);
    GLint ok = 0;
    gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        char buf[4096] = {};
        gl.GetShaderInfoLog(s, sizeof buf, nullptr, buf);
        log += buf;
        gl.DeleteShader(s);
        return 0;
    }
    return s;
}

// Links a vertex and a pixel program; 0 with the log when either fails.
inline GLuint LinkPair(const Gl& gl, const std::string& vs, const std::string& ps, std::string& log)
{
    GLuint v = CompileStage(gl, GL_VERTEX_SHADER, vs, log);
    GLuint f = CompileStage(gl, GL_FRAGMENT_SHADER, ps, log);
    if (!v || !f)
    {
        if (v)
            gl.DeleteShader(v);
        if (f)
            gl.DeleteShader(f);
        return 0;
    }
    GLuint p = gl.CreateProgram();
    gl.AttachShader(p, v);
    gl.AttachShader(p, f);
    gl.LinkProgram(p);
    gl.DeleteShader(v);
    gl.DeleteShader(f);
    GLint ok = 0;
    gl.GetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok)
    {
        char buf[4096] = {};
        gl.GetProgramInfoLog(p, sizeof buf, nullptr, buf);
        log += buf;
        gl.DeleteProgram(p);
        return 0;
    }
    return p;
}

} // namespace GlTest
