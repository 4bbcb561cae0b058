// Hand-written assembly versions of the demo's cube and Gaussian blur programs, with the
// constant registers they read: what the compiled HLSL is compared with, in images and speed.
#pragma once

namespace HlslDemo
{

// Cube: c0-c3 TWorldViewProjection, c4-c6 TWorld, c7 LightDirection, c8 LightColor,
// c9 TAmbientColor.
inline const char* const kCubeVsAsm = R"(vs_2_0
dcl_position v0
dcl_normal v1
dcl_texcoord0 v2
def c10, 0, 1, 0, 0
m4x4 oPos, v0, c0
m3x3 r0.xyz, v1, c4
nrm r1.xyz, r0
dp3 r0.w, r1, c7
max r0.w, r0.w, c10.x
min r0.w, r0.w, c10.y
mad oD0.xyz, c8, r0.w, c9
mov oD0.w, c10.y
mov oT0.xy, v2
)";

inline const char* const kCubePsAsm = R"(ps_2_0
def c0, 0.5, 2, 0.8, 5
def c1, 3, -2, 0.25, 0
dcl v0
dcl t0.xy
dcl_2d s0
texld r0, t0, s0
add r1.xy, t0, -c0.x
abs r1.xy, r1
mul r1.xy, r1, c0.y
max r1.x, r1.x, r1.y
add r1.x, r1.x, -c0.z
mul_sat r1.x, r1.x, c0.w
mad r1.y, r1.x, c1.y, c1.x
mul r1.x, r1.x, r1.x
mul r1.x, r1.x, r1.y
mul r1.x, r1.x, c1.z
mad r0.xyz, r0, v0, r1.x
mov oC0, r0
)";

// Gaussian blur, 9 taps, horizontal: vertex c0 = sizes; pixel c0, c1 = weights. Model 2.0
// pixel programs read .zw into .xy only through one move per component.
inline const char* const kGaussVsAsm = R"(vs_2_0
dcl_position v0
dcl_texcoord0 v1
def c1, 1, 2, 3, 4
mad oPos.xy, c0, v0.w, v0
mov oPos.zw, v0
mov oT0.xy, v1
mad oT1.x, -c0.z, c1.x, v1.x
mad oT1.z, c0.z, c1.x, v1.x
mov oT1.yw, v1.y
mad oT2.x, -c0.z, c1.y, v1.x
mad oT2.z, c0.z, c1.y, v1.x
mov oT2.yw, v1.y
mad oT3.x, -c0.z, c1.z, v1.x
mad oT3.z, c0.z, c1.z, v1.x
mov oT3.yw, v1.y
mad oT4.x, -c0.z, c1.w, v1.x
mad oT4.z, c0.z, c1.w, v1.x
mov oT4.yw, v1.y
)";

inline const char* const kGaussPsAsm = R"(ps_2_0
dcl t0.xy
dcl t1
dcl t2
dcl t3
dcl t4
dcl_2d s0
mov r1.x, t1.z
mov r1.y, t1.w
mov r2.x, t2.z
mov r2.y, t2.w
mov r3.x, t3.z
mov r3.y, t3.w
mov r4.x, t4.z
mov r4.y, t4.w
texld r0, t0, s0
texld r5, t1, s0
texld r1, r1, s0
texld r6, t2, s0
texld r2, r2, s0
texld r7, t3, s0
texld r3, r3, s0
texld r8, t4, s0
texld r4, r4, s0
mul r0, r0, c0.x
add r1, r1, r5
mad r0, r1, c1.x, r0
add r2, r2, r6
mad r0, r2, c1.y, r0
add r3, r3, r7
mad r0, r3, c1.z, r0
add r4, r4, r8
mad r0, r4, c1.w, r0
mov oC0, r0
)";


} // namespace HlslDemo
