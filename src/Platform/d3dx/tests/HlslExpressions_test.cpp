// HLSL expressions compiled for every profile and run on the shader machine, against the same
// expression computed in C++.
#include "HlslRun.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{
using HlslTest::Vec4;

struct Inputs
{
    Vec4 a, b, c;
    float m[4][4]; // float4x4 M, row-major as HLSL indexes it
};

using Fn = std::function<Vec4(const Inputs&)>;

Vec4 Each(const Vec4& a, const std::function<float(float)>& f)
{
    return {f(a[0]), f(a[1]), f(a[2]), f(a[3])};
}
Vec4 Each2(const Vec4& a, const Vec4& b, const std::function<float(float, float)>& f)
{
    return {f(a[0], b[0]), f(a[1], b[1]), f(a[2], b[2]), f(a[3], b[3])};
}
Vec4 Splat(float v)
{
    return {v, v, v, v};
}
float Dot(const Vec4& a, const Vec4& b, int n)
{
    float s = 0;
    for (int i = 0; i < n; ++i)
        s += a[size_t(i)] * b[size_t(i)];
    return s;
}

struct Case
{
    const char* expr;
    Fn want;
    float tolerance;
    const char* profiles; // empty: every profile
};

const char* const kProfiles[] = {"vs_1_1", "vs_2_0", "vs_3_0", "ps_2_0", "ps_2_a", "ps_3_0"};

std::string Program(const char* expr, bool pixel)
{
    std::string common = "float4 A; float4 B; float4 C; float4x4 M;\n"
                         "float4 Value(float4 t) { return (" +
                         std::string(expr) + "); }\n";
    if (pixel)
        return common + "float4 PS(float4 t : TEXCOORD0) : COLOR { return Value(t); }\n";
    return common + "struct Out { float4 pos : POSITION; float4 r : TEXCOORD0; };\n"
                    "Out VS(float4 p : POSITION) { Out o; o.pos = p; o.r = Value(p); return o; }\n";
}

Vec4 Run(const std::vector<uint32_t>& tokens, bool pixel, const Inputs& in)
{
    HlslTest::Runner r(tokens);
    if (!r.Valid())
        return {};
    r.Set("A", {in.a});
    r.Set("B", {in.b});
    r.Set("C", {in.c});
    // Column-major: register j holds column j.
    std::vector<Vec4> cols(4);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            cols[size_t(j)][size_t(i)] = in.m[i][j];
    r.Set("M", cols);
    if (pixel)
        return r.Pixel({}).color[0];
    std::array<Vec4, 16> v{};
    v[0] = {0, 0, 0, 1};
    return r.Vertex(v)[{5, 0}];
}

void ExpectCases(const std::vector<Case>& cases)
{
    const Inputs sets[] = {
        {{0.5f, -1.25f, 2.0f, 3.0f},
         {-0.75f, 0.5f, 4.0f, -2.0f},
         {0.25f, 0.75f, -0.5f, 0.9f},
         {{1, 2, 0, 0.5f}, {0, 1, -1, 2}, {3, 0, 1, 0}, {0.25f, -1, 2, 1}}},
        {{-2.5f, 0.0f, 1.0f, -0.125f},
         {1.5f, 2.0f, -3.0f, -0.125f},
         {0.9f, 0.1f, 0.5f, -0.9f},
         {{0.5f, 0, 0, 0}, {0, 2, 0, 0}, {1, -1, 1, 0}, {4, 3, 2, 1}}},
    };
    for (const Case& c : cases)
        for (const char* prof : kProfiles)
        {
            if (*c.profiles && !std::strstr(c.profiles, prof))
                continue;
            bool pixel = prof[0] == 'p';
            HlslTest::Compiled comp = HlslTest::Compile(Program(c.expr, pixel), pixel ? "PS" : "VS", prof);
            ASSERT_TRUE(comp.Ok()) << prof << ": " << c.expr << "\n" << comp.errors;
            for (const Inputs& in : sets)
            {
                Vec4 got = Run(comp.tokens, pixel, in);
                Vec4 want = c.want(in);
                for (int k = 0; k < 4; ++k)
                {
                    float w = want[size_t(k)], g = got[size_t(k)];
                    float tol = c.tolerance * std::max(1.0f, std::fabs(w));
                    EXPECT_TRUE(std::fabs(g - w) <= tol || (std::isnan(w) && std::isnan(g)))
                        << prof << ": " << c.expr << " component " << k << ": got " << g << ", want " << w;
                }
            }
        }
}

constexpr float kExact = 1e-6f, kClose = 1e-5f, kApprox = 2e-4f;

TEST(HlslExpressions, Arithmetic)
{
    std::vector<Case> cases = {
        {"A + B * C", [](const Inputs& i) { return Each2(i.a, Each2(i.b, i.c, std::multiplies<float>()), std::plus<float>()); }, kExact, ""},
        {"A * B - C", [](const Inputs& i) { return Each2(Each2(i.a, i.b, std::multiplies<float>()), i.c, std::minus<float>()); }, kExact, ""},
        {"-A / (abs(B) + 1)", [](const Inputs& i) { return Each2(i.a, i.b, [](float a, float b) { return -a / (std::fabs(b) + 1); }); }, kClose, ""},
        {"A / 4 + 3 % 2", [](const Inputs& i) { return Each(i.a, [](float a) { return a / 4 + 1; }); }, kExact, ""},
        {"fmod(A, B)", [](const Inputs& i) { return Each2(i.a, i.b, [](float a, float b) { return std::fmod(a, b); }); }, kClose, ""},
        {"A.wzyx * B.xxyy + C.yyyy", [](const Inputs& i) {
             return Vec4{i.a[3] * i.b[0] + i.c[1], i.a[2] * i.b[0] + i.c[1], i.a[1] * i.b[1] + i.c[1], i.a[0] * i.b[1] + i.c[1]}; }, kExact, ""},
        {"float4(A.xy, 1, B.z) * 2", [](const Inputs& i) { return Vec4{2 * i.a[0], 2 * i.a[1], 2, 2 * i.b[2]}; }, kExact, ""},
        {"A.x * B", [](const Inputs& i) { return Each(i.b, [&](float b) { return i.a[0] * b; }); }, kExact, ""},
        {"(float4)(int4)A", [](const Inputs& i) { return Each(i.a, [](float a) { return std::trunc(a); }); }, kExact, ""},
        {"int4(A * 3) / 2", [](const Inputs& i) { return Each(i.a, [](float a) { return float(int(a * 3) / 2); }); }, kClose, ""},
        {"int4(B) % 3", [](const Inputs& i) { return Each(i.b, [](float b) { return float(int(b) % 3); }); }, kClose, ""},
        {"float4(true, false, 2.5, -1) + (bool4)A", [](const Inputs& i) {
             return Vec4{1.0f + float(i.a[0] != 0), float(i.a[1] != 0), 2.5f + (i.a[2] != 0), -1.0f + (i.a[3] != 0)}; }, kExact, ""},
        {"abs(A) + saturate(B) + frac(C)", [](const Inputs& i) {
             Vec4 r;
             for (int k = 0; k < 4; ++k)
                 r[size_t(k)] = std::fabs(i.a[size_t(k)]) + std::clamp(i.b[size_t(k)], 0.0f, 1.0f) + (i.c[size_t(k)] - std::floor(i.c[size_t(k)]));
             return r; }, kClose, ""},
        {"floor(A) + ceil(B) * 10 + round(C) * 100", [](const Inputs& i) {
             Vec4 r;
             for (int k = 0; k < 4; ++k)
                 r[size_t(k)] = std::floor(i.a[size_t(k)]) + std::ceil(i.b[size_t(k)]) * 10 + std::floor(i.c[size_t(k)] + 0.5f) * 100;
             return r; }, kClose, ""},
        {"trunc(A * 1.5) + sign(B)", [](const Inputs& i) {
             return Each2(i.a, i.b, [](float a, float b) { return std::trunc(a * 1.5f) + float((b > 0) - (b < 0)); }); }, kClose, ""},
        {"min(A, B) + max(A, C) * 2 + clamp(B, -1, 1) * 4", [](const Inputs& i) {
             Vec4 r;
             for (int k = 0; k < 4; ++k)
                 r[size_t(k)] = std::min(i.a[size_t(k)], i.b[size_t(k)]) + std::max(i.a[size_t(k)], i.c[size_t(k)]) * 2 + std::clamp(i.b[size_t(k)], -1.0f, 1.0f) * 4;
             return r; }, kClose, ""},
        {"lerp(A, B, C)", [](const Inputs& i) {
             Vec4 r;
             for (int k = 0; k < 4; ++k)
                 r[size_t(k)] = i.a[size_t(k)] + (i.b[size_t(k)] - i.a[size_t(k)]) * i.c[size_t(k)];
             return r; }, kClose, ""},
        {"step(A, B) + smoothstep(-1, 2, A) * 2", [](const Inputs& i) {
             return Each2(i.a, i.b, [](float a, float b) {
                 float t = std::clamp((a + 1) / 3, 0.0f, 1.0f);
                 return (b >= a ? 1.0f : 0.0f) + t * t * (3 - 2 * t) * 2; }); }, kClose, ""},
    };
    ExpectCases(cases);
}

TEST(HlslExpressions, ComparisonsAndSelection)
{
    std::vector<Case> cases = {
        {"(A < B) + (A >= C) * 2 + (A > B) * 4 + (A <= B) * 8", [](const Inputs& i) {
             Vec4 r;
             for (int k = 0; k < 4; ++k)
             {
                 float a = i.a[size_t(k)], b = i.b[size_t(k)], c = i.c[size_t(k)];
                 r[size_t(k)] = float(a < b) + float(a >= c) * 2 + float(a > b) * 4 + float(a <= b) * 8;
             }
             return r; }, kExact, ""},
        {"(A == B) + (A != C) * 2", [](const Inputs& i) {
             return Vec4{float(i.a[0] == i.b[0]) + float(i.a[0] != i.c[0]) * 2, float(i.a[1] == i.b[1]) + float(i.a[1] != i.c[1]) * 2,
                         float(i.a[2] == i.b[2]) + float(i.a[2] != i.c[2]) * 2, float(i.a[3] == i.b[3]) + float(i.a[3] != i.c[3]) * 2}; }, kExact, ""},
        {"A.x > 0 ? B : C", [](const Inputs& i) { return i.a[0] > 0 ? i.b : i.c; }, kExact, ""},
        {"(A < B) ? A : B * 3", [](const Inputs& i) {
             return Each2(i.a, i.b, [](float a, float b) { return a < b ? a : b * 3; }); }, kExact, ""},
        {"(A.x < 0 && B.y > 0) || C.z > 0 ? 1 : -1", [](const Inputs& i) {
             return Splat((i.a[0] < 0 && i.b[1] > 0) || i.c[2] > 0 ? 1.0f : -1.0f); }, kExact, ""},
        {"!(A > 0) + any(A > 2) * 2 + all(B > -3) * 4", [](const Inputs& i) {
             bool any = false, all = true;
             for (int k = 0; k < 4; ++k)
             {
                 any = any || i.a[size_t(k)] > 2;
                 all = all && i.b[size_t(k)] > -3;
             }
             return Each(i.a, [&](float a) { return float(!(a > 0)) + float(any) * 2 + float(all) * 4; }); }, kExact, ""},
    };
    ExpectCases(cases);
}

TEST(HlslExpressions, VectorsAndMatrices)
{
    auto mulRow = [](const Vec4& v, const float m[4][4]) {
        Vec4 r{};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                r[size_t(j)] += v[size_t(i)] * m[i][j];
        return r;
    };
    std::vector<Case> cases = {
        {"dot(A, B) + dot(A.xyz, C.xyz) * 10 + dot(B.xy, C.zw) * 100", [](const Inputs& i) {
             return Splat(Dot(i.a, i.b, 4) + Dot(i.a, i.c, 3) * 10 + (i.b[0] * i.c[2] + i.b[1] * i.c[3]) * 100); }, kClose, ""},
        {"length(A.xyz) + distance(A, B) * 10", [](const Inputs& i) {
             Vec4 d = Each2(i.a, i.b, std::minus<float>());
             return Splat(std::sqrt(Dot(i.a, i.a, 3)) + std::sqrt(Dot(d, d, 4)) * 10); }, kClose, ""},
        {"normalize(A.xyz).xyzz + normalize(B)", [](const Inputs& i) {
             float la = std::sqrt(Dot(i.a, i.a, 3)), lb = std::sqrt(Dot(i.b, i.b, 4));
             return Vec4{i.a[0] / la + i.b[0] / lb, i.a[1] / la + i.b[1] / lb, i.a[2] / la + i.b[2] / lb, i.a[2] / la + i.b[3] / lb}; }, kClose, ""},
        {"cross(A.xyz, B.xyz).xyzz", [](const Inputs& i) {
             Vec4 r{i.a[1] * i.b[2] - i.a[2] * i.b[1], i.a[2] * i.b[0] - i.a[0] * i.b[2], i.a[0] * i.b[1] - i.a[1] * i.b[0], 0};
             r[3] = r[2];
             return r; }, kClose, ""},
        {"reflect(A.xyz, C.xyz).xyzz", [](const Inputs& i) {
             float d = Dot(i.a, i.c, 3);
             Vec4 r;
             for (int k = 0; k < 3; ++k)
                 r[size_t(k)] = i.a[size_t(k)] - 2 * d * i.c[size_t(k)];
             r[3] = r[2];
             return r; }, kClose, ""},
        {"mul(A, M)", [=](const Inputs& i) { return mulRow(i.a, i.m); }, kClose, ""},
        {"mul(M, A)", [](const Inputs& i) {
             Vec4 r{};
             for (int j = 0; j < 4; ++j)
                 for (int k = 0; k < 4; ++k)
                     r[size_t(j)] += i.m[j][k] * i.a[size_t(k)];
             return r; }, kClose, ""},
        {"float4(mul(A.xyz, (float3x3)M), M._m32)", [](const Inputs& i) {
             Vec4 r{0, 0, 0, i.m[3][2]};
             for (int j = 0; j < 3; ++j)
                 for (int k = 0; k < 3; ++k)
                     r[size_t(j)] += i.a[size_t(k)] * i.m[k][j];
             return r; }, kClose, ""},
        {"mul(A, transpose(M)) + M[1] * 2", [](const Inputs& i) {
             Vec4 r{};
             for (int j = 0; j < 4; ++j)
             {
                 for (int k = 0; k < 4; ++k)
                     r[size_t(j)] += i.a[size_t(k)] * i.m[j][k];
                 r[size_t(j)] += i.m[1][j] * 2;
             }
             return r; }, kClose, ""},
        {"mul(mul(A, M), M)", [=](const Inputs& i) { return mulRow(mulRow(i.a, i.m), i.m); }, 1e-4f, ""},
        {"determinant((float3x3)M) + dot(A, A)", [](const Inputs& i) {
             const auto& m = i.m;
             float d = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
             return Splat(d + Dot(i.a, i.a, 4)); }, kClose, ""},
        {"D3DCOLORtoUBYTE4(saturate(C))", [](const Inputs& i) {
             Vec4 s = Each(i.c, [](float c) { return std::clamp(c, 0.0f, 1.0f); });
             return Vec4{std::floor(s[2] * 255.001953f), std::floor(s[1] * 255.001953f), std::floor(s[0] * 255.001953f), std::floor(s[3] * 255.001953f)}; }, kExact, ""},
        {"lit(A.x, B.y, 2)", [](const Inputs& i) {
             float l = i.a[0], h = i.b[1];
             return Vec4{1, std::max(l, 0.0f), (l < 0 || h < 0) ? 0.0f : h * h, 1}; }, kClose, ""},
    };
    ExpectCases(cases);
}

TEST(HlslExpressions, ExponentialsAndTrigonometry)
{
    std::vector<Case> cases = {
        {"sqrt(abs(A)) + rsqrt(abs(B) + 1)", [](const Inputs& i) {
             return Each2(i.a, i.b, [](float a, float b) { return std::sqrt(std::fabs(a)) + 1 / std::sqrt(std::fabs(b) + 1); }); }, kClose, ""},
        {"pow(abs(A), 2.5) + pow(abs(B), 2) + pow(abs(C) + 1, B)", [](const Inputs& i) {
             Vec4 r;
             for (int k = 0; k < 4; ++k)
                 r[size_t(k)] = std::pow(std::fabs(i.a[size_t(k)]), 2.5f) + i.b[size_t(k)] * i.b[size_t(k)] + std::pow(std::fabs(i.c[size_t(k)]) + 1, i.b[size_t(k)]);
             return r; }, 1e-4f, ""},
        {"exp(C) + exp2(B)", [](const Inputs& i) {
             return Each2(i.c, i.b, [](float c, float b) { return std::exp(c) + std::exp2(b); }); }, 1e-5f, ""},
        {"log(abs(A) + 1) + log2(abs(B) + 1) + log10(abs(C) + 1)", [](const Inputs& i) {
             Vec4 r;
             for (int k = 0; k < 4; ++k)
                 r[size_t(k)] = std::log(std::fabs(i.a[size_t(k)]) + 1) + std::log2(std::fabs(i.b[size_t(k)]) + 1) + std::log10(std::fabs(i.c[size_t(k)]) + 1);
             return r; }, 1e-5f, ""},
        {"float4(sin(A.xy), cos(B.zw) * 2)", [](const Inputs& i) {
             return Vec4{std::sin(i.a[0]), std::sin(i.a[1]), std::cos(i.b[2]) * 2, std::cos(i.b[3]) * 2}; }, kApprox, ""},
        {"sin(A * 7)", [](const Inputs& i) { return Each(i.a, [](float a) { return std::sin(a * 7); }); }, kApprox, ""},
        {"tan(C)", [](const Inputs& i) { return Each(i.c, [](float c) { return std::tan(c); }); }, kApprox, ""},
        {"asin(C) + acos(C) * 2", [](const Inputs& i) {
             return Each(i.c, [](float c) { return std::asin(c) + std::acos(c) * 2; }); }, kApprox, ""},
        {"atan(A)", [](const Inputs& i) { return Each(i.a, [](float a) { return std::atan(a); }); }, kApprox, ""},
        {"atan2(A, B)", [](const Inputs& i) {
             return Each2(i.a, i.b, [](float a, float b) { return std::atan2(a, b); }); }, kApprox, ""},
        {"sinh(C) + cosh(C) * 2 + tanh(A) * 4", [](const Inputs& i) {
             return Each2(i.c, i.a, [](float c, float a) { return std::sinh(c) + std::cosh(c) * 2 + std::tanh(a) * 4; }); }, 1e-4f, ""},
        {"radians(A) + degrees(C)", [](const Inputs& i) {
             return Each2(i.a, i.c, [](float a, float c) { return a * 3.14159265f / 180 + c * 180 / 3.14159265f; }); }, kClose, ""},
    };
    ExpectCases(cases);
}

} // namespace
