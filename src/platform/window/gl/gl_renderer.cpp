#include "platform/window/gl/gl_renderer.h"

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/window/mesh_data.h"

namespace Runtime::Window {

namespace {

// The mesh shaders are built in variants (SHADOW, DECAL, SURFACE): the software renderer runs
// every branch of a shader for every fragment, so what a draw does not need is left out.
//
// The software renderer keeps every interpolated value of every triangle it bins (48 bytes a
// vec4) and allocates its memory for them as it goes, so the shaders pass as few as they can:
// the normal with the lit flag, the colour, and only what a variant needs beyond that. Where a
// fragment lies in the light's view comes from its window position and depth (uWindowToLight).
constexpr const char* kMeshVertex = R"(
layout(location = 0) in vec3 aPosition;  // world space
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aParams;  // lit, decal, surface pattern
layout(location = 4) in vec2 aLocal;   // the mesh's own x and y times 2 (decals are cut from it)
uniform mat4 uViewProjection;
out vec4 vNormalLit;  // normal, lit (constant over a mesh)
out vec4 vColor;  // linear
#ifdef SURFACE
out vec3 vWorld;
#endif
#ifdef DECAL
out vec3 vLocal;  // local x and y times 2, and the decal's shape
#endif
void main() {
  vNormalLit = vec4(aNormal, aParams.x);
  vColor = aColor;  // already linear
#ifdef SURFACE
  vWorld = aPosition;
#endif
#ifdef DECAL
  vLocal = vec3(aLocal, aParams.y);
#endif
  gl_Position = uViewProjection * vec4(aPosition, 1.0);
}
)";

constexpr const char* kDepthVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
uniform mat4 uViewProjection;
void main() { gl_Position = uViewProjection * vec4(aPosition, 1.0); }
)";

constexpr const char* kDepthFragment = R"(#version 330 core
void main() {}
)";

// Rectangles given in normalised device coordinates, at depth 0.5 (uDepth, in normalised device
// coordinates, is 0 unless a program sets it).
constexpr const char* kQuadVertex = R"(#version 330 core
layout(location = 0) in vec2 aPosition;
uniform float uDepth;
void main() { gl_Position = vec4(aPosition, uDepth, 1.0); }
)";

// Puts the still casters' depth back where the moving casters were drawn last time (rectangles
// in the light's clip space), so a map that changed only there need not be copied whole.
constexpr const char* kRestoreFragment = R"(#version 330 core
uniform sampler2D uStill;
void main() { gl_FragDepth = texelFetch(uStill, ivec2(gl_FragCoord.xy), 0).r; }
)";

constexpr const char* kMeshFragment = R"(
in vec4 vNormalLit;
in vec4 vColor;
#ifdef SURFACE
in vec3 vWorld;
#endif
#ifdef DECAL
in vec3 vLocal;
#endif
uniform mat4 uWindowToLight;  // window x, y, depth to the shadow map's clip space
uniform vec3 uLightDirection;  // the way the light travels
uniform vec3 uSunColor;
uniform vec3 uSkyColor;
uniform vec3 uGroundColor;
uniform sampler2DShadow uShadowMap;
uniform vec2 uShadowTexel;
out vec4 fragColor;

#ifdef SURFACE
float Hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }

// Warm planks along x: rows 0.3 wide, each plank its own tone, dark seams between.
vec3 Boards(vec2 w) {
  float row = floor(w.y / 0.3);
  float along = w.x + Hash(vec2(row, 3.0)) * 1.7;
  float plank = floor(along / 1.7);
  float tone = 0.86 + 0.2 * Hash(vec2(row, plank));
  float fy = fract(w.y / 0.3) * 0.3, fx = fract(along / 1.7) * 1.7;
  float seam = smoothstep(0.0, 0.012, min(fy, 0.3 - fy)) * smoothstep(0.0, 0.02, min(fx, 1.7 - fx));
  float grain = 0.04 * sin(along * 7.0 + sin(w.y * 31.0) * 1.5 + plank * 5.0);
  return vec3((tone + grain) * mix(0.6, 1.0, seam));
}

// Square tiles 0.6 wide in two tones with grout lines.
vec3 Tiles(vec2 w) {
  vec2 cell = floor(w / 0.6);
  float checker = mod(cell.x + cell.y, 2.0);
  vec2 f = fract(w / 0.6) * 0.6;
  float grout = smoothstep(0.0, 0.015, min(min(f.x, 0.6 - f.x), min(f.y, 0.6 - f.y)));
  return vec3(mix(0.78, 1.0, checker) * mix(0.65, 1.0, grout));
}
#endif

#ifdef DECAL
float Box(vec2 p, vec2 b) {
  vec2 d = abs(p) - b;
  return length(max(d, 0.0)) + min(max(d.x, d.y), 0.0);
}

float Segment(vec2 p, vec2 a, vec2 b) {
  vec2 pa = p - a, ba = b - a;
  return length(pa - ba * clamp(dot(pa, ba) / dot(ba, ba), 0.0, 1.0));
}

float Triangle(vec2 p, float r) {
  const float k = 1.7320508;
  p.y += r * 0.25;
  p.x = abs(p.x) - r;
  p.y = p.y + r / k;
  if (p.x + k * p.y > 0.0) p = vec2(p.x - k * p.y, -k * p.x - p.y) / 2.0;
  p.x -= clamp(p.x, -2.0 * r, 0.0);
  return -length(p) * sign(p.y);
}

float Star(vec2 p, float r, float rf) {
  const vec2 k1 = vec2(0.809016994, -0.587785252);
  const vec2 k2 = vec2(-k1.x, k1.y);
  p.x = abs(p.x);
  p -= 2.0 * max(dot(k1, p), 0.0) * k1;
  p -= 2.0 * max(dot(k2, p), 0.0) * k2;
  p.x = abs(p.x);
  p.y -= r;
  vec2 ba = rf * vec2(-k1.y, k1.x) - vec2(0.0, 1.0);
  float h = clamp(dot(p, ba) / dot(ba, ba), 0.0, r);
  return length(p - ba * h) * sign(p.y * ba.x - p.x * ba.y);
}

// Signed distance to a decal's shape in a square of -1..1 (negative inside).
float Shape(int decal, vec2 p) {
  float r = length(p);
  if (decal == 1) return r - 0.78;
  if (decal == 2) return Box(p, vec2(0.64));
  if (decal == 3) return Triangle(p, 0.86);
  if (decal == 4) return (abs(p.x) / 0.62 + abs(p.y) / 0.95 - 1.0) * 0.5;
  if (decal == 5) return Star(p, 0.92, 0.45);
  if (decal == 6) return min(Box(p, vec2(0.8, 0.24)), Box(p, vec2(0.24, 0.8)));
  if (decal == 7)
    return min(Segment(p, vec2(-0.6, 0.02), vec2(-0.18, -0.42)),
               Segment(p, vec2(-0.18, -0.42), vec2(0.62, 0.46))) - 0.15;
  if (decal == 8) {
    float ring = abs(r - 0.86) - 0.09;
    float a = atan(p.y, p.x) / 6.2831853 * 12.0;
    float gap = (abs(fract(a) - 0.5) - 0.2) * 6.2831853 * r / 12.0;
    return max(ring, -gap);
  }
  if (decal == 9) return abs(r - 0.76) - 0.2;
  if (decal == 10) return r - 0.95;
  return -1.0;
}
#endif

#ifdef SHADOW
float ShadowAt() {
  vec4 light = uWindowToLight * vec4(gl_FragCoord.xyz, 1.0);
  vec3 p = light.xyz / light.w * 0.5 + 0.5;
  if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
  // Two taps, each a hardware-filtered 2 x 2 comparison, a texel and a half apart on a slant: a
  // soft edge two to three texels wide at half the price of four.
  vec2 o = vec2(0.75, 0.3) * uShadowTexel;
  float z = p.z - 0.0015;
  return 0.5 * (texture(uShadowMap, vec3(p.xy - o, z)) + texture(uShadowMap, vec3(p.xy + o, z)));
}
#endif

void main() {
  float alpha = vColor.a;
#ifdef DECAL
  float d = Shape(int(vLocal.z + 0.5), vLocal.xy);
  float w = max(fwidth(d), 1e-4);
  alpha *= clamp(0.5 - d / w, 0.0, 1.0);
  if (alpha < 0.004) discard;
#endif
  vec3 base = vColor.rgb;
#if SURFACE == 1
  base *= Boards(vWorld.xz);
#elif SURFACE == 2
  base *= Tiles(vWorld.xz);
#endif
  vec3 n = normalize(vNormalLit.xyz);
  float sun = max(dot(n, -uLightDirection), 0.0);
#ifdef SHADOW
  sun *= ShadowAt();
#endif
  vec3 ambient = mix(uGroundColor, uSkyColor, n.y * 0.5 + 0.5);
  vec3 lit = base * (ambient + uSunColor * sun);
  vec3 color = mix(base, lit, clamp(vNormalLit.w, 0.0, 1.0));
  fragColor = vec4(pow(color, vec3(1.0 / 2.2)), alpha);
}
)";

// Smooths edges after the fact, for contexts where multisampling is expensive: where the
// brightness changes sharply it blends along the edge (across the gradient's normal), over a
// span that grows with the contrast. The edge is found from the brightness of the four 2 x 2
// blocks round the pixel's corners, summed from its 3 x 3 neighbourhood read unfiltered: the
// same values as filtered reads at the corners, but a software renderer pays several unfiltered
// reads for one filtered one. Only the four reads along the edge are filtered.
constexpr const char* kEdgeFragment = R"(#version 330 core
uniform sampler2D uScene;
uniform vec2 uTexel;
out vec4 fragColor;
float Luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
void main() {
  ivec2 at = ivec2(gl_FragCoord.xy);
  ivec2 last = textureSize(uScene, 0) - 1;
  vec3 m = texelFetch(uScene, at, 0).rgb;
  float l[9];
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      l[j * 3 + i] =
          Luma(texelFetch(uScene, clamp(at + ivec2(i - 1, j - 1), ivec2(0), last), 0).rgb);
  float lm = l[4];
  // The blocks up-left, up-right, down-left and down-right of the pixel (y grows upwards).
  float a = 0.25 * (l[3] + l[4] + l[6] + l[7]);
  float b = 0.25 * (l[4] + l[5] + l[7] + l[8]);
  float c = 0.25 * (l[0] + l[1] + l[3] + l[4]);
  float d = 0.25 * (l[1] + l[2] + l[4] + l[5]);
  float lo = min(lm, min(min(a, b), min(c, d)));
  float hi = max(lm, max(max(a, b), max(c, d)));
  vec2 dir = vec2((c + d) - (a + b), (a + c) - (b + d));
  float shortest = min(abs(dir.x), abs(dir.y)) + max((a + b + c + d) * 0.03125, 0.0078125);
  dir = clamp(dir / shortest, vec2(-8.0), vec2(8.0)) * uTexel;
  vec2 uv = gl_FragCoord.xy * uTexel;
  vec3 inner = 0.5 * (texture(uScene, uv - dir / 6.0).rgb + texture(uScene, uv + dir / 6.0).rgb);
  vec3 outer = 0.5 * inner + 0.25 * (texture(uScene, uv - dir * 0.5).rgb +
                                     texture(uScene, uv + dir * 0.5).rgb);
  float lOuter = Luma(outer);
  vec3 color = lOuter < lo || lOuter > hi ? inner : outer;
  fragColor = vec4(hi - lo < max(0.03, hi * 0.1) ? m : color, 1.0);
}
)";

// Marks in the window's depth buffer where the edge pass is needed: depth 0 where the brightness
// steps against a pixel's four neighbours, 1 where it is flat. The edge pass then runs behind a
// depth test, and the software renderer shades no 4 x 4 block that fails it everywhere.
constexpr const char* kMarkFragment = R"(#version 330 core
uniform sampler2D uScene;
out vec4 fragColor;  // the scene's pixel, which the filter replaces where it runs
float Luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
void main() {
  ivec2 at = ivec2(gl_FragCoord.xy);
  ivec2 last = textureSize(uScene, 0) - 1;
  fragColor = texelFetch(uScene, at, 0);
  float lm = Luma(fragColor.rgb);
  float n = Luma(texelFetch(uScene, clamp(at + ivec2(0, 1), ivec2(0), last), 0).rgb);
  float s = Luma(texelFetch(uScene, clamp(at - ivec2(0, 1), ivec2(0), last), 0).rgb);
  float e = Luma(texelFetch(uScene, clamp(at + ivec2(1, 0), ivec2(0), last), 0).rgb);
  float w = Luma(texelFetch(uScene, clamp(at - ivec2(1, 0), ivec2(0), last), 0).rgb);
  float lo = min(lm, min(min(n, s), min(e, w))), hi = max(lm, max(max(n, s), max(e, w)));
  // The edge pass's own threshold, which it applies to its corner blocks: a block that steps
  // by that much has a neighbour here that steps by as much or more, except on a diagonal.
  gl_FragDepth = hi - lo < max(0.03, hi * 0.1) ? 1.0 : 0.0;
}
)";

// Cells about to be drawn again get the clear colour and, drawn at the far plane, its depth.
constexpr const char* kResetFragment = R"(#version 330 core
uniform vec4 uColor;
out vec4 fragColor;
void main() { fragColor = uColor; }
)";

constexpr const char* kCopyFragment = R"(#version 330 core
uniform sampler2D uScene;
out vec4 fragColor;
void main() { fragColor = texelFetch(uScene, ivec2(gl_FragCoord.xy), 0); }
)";

constexpr const char* kColorVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec2 aMask;
layout(location = 4) in float aShape;
layout(location = 5) in float aPattern;
uniform mat4 uViewProjection;
// Packed, as the mesh shader's values are (see there): a piece uses either its uv (ribbons)
// or its mask (round and soft pieces), never both, so one pair carries whichever it uses, beside
// its shape and pattern (constant over a piece).
out vec4 vColor;
out vec4 vCoordKind;
void main() {
  vColor = aColor;
  vCoordKind = vec4(aShape > 0.5 ? aMask : aUv, aShape, aPattern);
  gl_Position = uViewProjection * vec4(aPosition, 1.0);
}
)";

constexpr const char* kColorFragment = R"(#version 330 core
in vec4 vColor;
in vec4 vCoordKind;
out vec4 fragColor;

float Ink(float d, float w) { return clamp(0.5 - d / max(w, 1e-4), 0.0, 1.0); }

// Signed distance (in widths, negative inside) to a line pattern's ink at (widths along, 0..1
// across), cut at the ribbon's edges.
float Pattern(int p, vec2 uv) {
  float u = uv.x, v = uv.y - 0.5;
  float d = abs(v) - 0.5;
  if (p == 1) {
    float f = fract(u / 3.0) * 3.0;
    d = max(d, abs(f - 0.9) - 0.9);
  } else if (p == 2) {
    float f = fract(u / 1.6) * 1.6 - 0.8;
    d = length(vec2(f, v)) - 0.45;
  } else if (p == 3) {
    float f = fract(u / 4.5) * 4.5;
    d = max(d, min(abs(f - 1.125) - 1.125, length(vec2(f - 3.4, v)) - 0.4));
  } else if (p == 4) {
    d = abs(abs(v) - 0.32) - 0.18;
  } else if (p == 5) {
    float f = fract((u + v) / 1.1) * 1.1;
    d = max(d, (abs(f - 0.3) - 0.3) * 0.7071);
  }
  return d;
}

void main() {
  float alpha = vColor.a;
  vec3 color = vColor.rgb;
  int shape = int(vCoordKind.z + 0.5);
  float pattern = vCoordKind.w;
  vec2 uv = vCoordKind.xy;
  float r = length(vCoordKind.xy);
  if (shape == 1) {
    // A line's round join (under its segments): the same dark band round its rim.
    float wr = fwidth(r);
    alpha *= 1.0 - smoothstep(1.0 - 2.0 * wr, 1.0, r);
    color *= mix(0.45, 1.0, Ink(r - 1.0 + max(0.22, 1.1 * wr), wr));
  } else if (shape == 2) alpha *= 1.0 - smoothstep(0.5, 1.0, r);
  if (pattern > -0.5) {
    // A darker band just inside the ink's edge, so a line reads on a light floor whatever its
    // colour; it follows the pattern's shapes (dashes, dots, the two rails).
    float w = max(fwidth(uv.x), fwidth(uv.y));
    float d = Pattern(int(pattern + 0.5), uv);
    float band = max(0.11, 1.1 * w);
    alpha *= Ink(d, w);
    color *= mix(0.45, 1.0, Ink(d + band, w));
  }
  if (alpha < 0.004) discard;
  fragColor = vec4(color, alpha);
}
)";

// `source` after `prelude` (the version line and a variant's defines, or nothing).
GLuint Compile(GLenum type, const char* source, const std::string& prelude = {}) {
  GLuint s = glCreateShader(type);
  const char* parts[2] = {prelude.c_str(), source};
  glShaderSource(s, 2, parts, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    glDeleteShader(s);
    throw std::runtime_error(std::string("renderer: a shader does not compile: ") + log);
  }
  return s;
}

GLuint Link(const char* vertex, const char* fragment, const std::string& prelude = {}) {
  GLuint vs = Compile(GL_VERTEX_SHADER, vertex, prelude);
  GLuint fs = 0;
  try {
    fs = Compile(GL_FRAGMENT_SHADER, fragment, prelude);
  } catch (...) {
    glDeleteShader(vs);
    throw;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    glDeleteProgram(p);
    throw std::runtime_error(std::string("renderer: a shader program does not link: ") + log);
  }
  return p;
}

// One vertex as the mesh shader reads it: already in world space, so a whole pass is one draw
// (a software renderer pays for every draw and every instance, not for the vertex count alone).
// Packed to 32 bytes (from 64 as floats): a pass of moving meshes is built, uploaded and read
// by the driver every frame, and memory traffic is most of that.
struct GpuVertex {
  float position[3];
  std::uint32_t normal;    // unit normal, 10 bits a component (GL_INT_2_10_10_10_REV)
  std::uint16_t color[4];  // linear (made so once a draw, not per vertex on the driver's
                           // thread), 16 bits so that dark colours keep their tone
  std::uint8_t params[4];  // lit, decal, surface pattern
  std::int16_t local[2];   // the mesh's own x and y times 2, -1..1 as -32767..32767
};
static_assert(sizeof(GpuVertex) == 32, "a packed mesh vertex");

// To the nearest integer, without a library call (packing runs for every vertex of a frame);
// the values are clamped to small ranges first, and a NaN (a degenerate transform) becomes 0.
int Nearest(float v) {
  if (!(v > -1e6f && v < 1e6f)) return 0;
  return static_cast<int>(v + (v < 0 ? -0.5f : 0.5f));
}

std::uint32_t PackNormal(Vector3 n) {
  const float length = n.Magnitude();
  if (length > 1e-20f) n = n / length;
  auto bits = [](float v) {
    const auto i = static_cast<std::int32_t>(Nearest(std::clamp(v, -1.0f, 1.0f) * 511.0f));
    return static_cast<std::uint32_t>(i) & 0x3ffu;
  };
  return bits(n.x) | bits(n.y) << 10 | bits(n.z) << 20;
}

std::uint16_t UnitShort(float v) {
  return static_cast<std::uint16_t>(Nearest(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
}

std::int16_t LocalShort(float v) {
  return static_cast<std::int16_t>(Nearest(std::clamp(v * 2.0f, -1.0f, 1.0f) * 32767.0f));
}

// A corner in clip space: x, y and w.
struct ClipXYW {
  float x, y, w;
};
ClipXYW Clip(const Matrix4x4& m, const float* p) {
  return {m.at(0, 0) * p[0] + m.at(0, 1) * p[1] + m.at(0, 2) * p[2] + m.at(0, 3),
          m.at(1, 0) * p[0] + m.at(1, 1) * p[1] + m.at(1, 2) * p[2] + m.at(1, 3),
          m.at(3, 0) * p[0] + m.at(3, 1) * p[1] + m.at(3, 2) * p[2] + m.at(3, 3)};
}
// Whether the driver's back-face culling keeps a triangle: counter-clockwise on screen. One
// that reaches behind the eye is kept (the driver clips it first), and so is one a hair past
// edge-on, where rounding could decide either way.
bool FacesFront(const ClipXYW& a, const ClipXYW& b, const ClipXYW& c) {
  if (!(a.w > 1e-6f && b.w > 1e-6f && c.w > 1e-6f)) return true;
  const float ax = a.x / a.w, ay = a.y / a.w, bx = b.x / b.w, by = b.y / b.w;
  const float cx = c.x / c.w, cy = c.y / c.w;
  return !((bx - ax) * (cy - ay) - (cx - ax) * (by - ay) < -1e-9f);
}

constexpr Render::MeshKind kKinds[] = {Render::MeshKind::Cube,    Render::MeshKind::Sphere,
                                       Render::MeshKind::Capsule, Render::MeshKind::Cylinder,
                                       Render::MeshKind::Quad,    Render::MeshKind::Plane};

std::size_t KindIndex(Render::MeshKind k) {
  for (std::size_t i = 0; i < std::size(kKinds); ++i)
    if (kKinds[i] == k) return i;
  return 0;
}

// Points the bound vertex array's attributes 0.. at the fields of `Vertex` in the bound buffer:
// each field {components, offset}, all floats.
struct Attribute {
  GLint components;
  std::size_t offset;
  GLenum type = GL_FLOAT;
  GLboolean normalized = GL_FALSE;
};
template <class Vertex>
void SetLayout(std::initializer_list<Attribute> attributes) {
  GLuint location = 0;
  for (const Attribute& a : attributes) {
    glEnableVertexAttribArray(location);
    glVertexAttribPointer(location++, a.components, a.type, a.normalized,
                          static_cast<GLsizei>(sizeof(Vertex)),
                          reinterpret_cast<const void*>(a.offset));
  }
}

// Surface patterns the shaders know (MeshDraw::surface); anything else is drawn plain.
int SurfaceOf(const MeshDraw& d) { return d.surface == 1 || d.surface == 2 ? d.surface : 0; }

// A buffer object that only grows: a frame writes into the storage of the last.
struct GrowingBuffer {
  GLuint id = 0;
  std::size_t capacity = 0;
  void Upload(GLenum target, const void* data, std::size_t bytes) {
    glBindBuffer(target, id);
    if (bytes > capacity) {
      capacity = std::max(bytes, capacity * 2);
      glBufferData(target, static_cast<GLsizeiptr>(capacity), nullptr, GL_DYNAMIC_DRAW);
    }
    if (bytes) glBufferSubData(target, 0, static_cast<GLsizeiptr>(bytes), data);
  }
};

// A parallel projection along `light` that holds the box [lo, hi]. For a light from above, the
// map's columns follow the world's z and its rows the world's x (an oblique projection): the
// shadow edges of the room's walls and tables then run along the texels, where a slanted grid
// made them step once every few texels however the taps were filtered.
Matrix4x4 LightViewProjection(Vector3 light, Vector3 lo, Vector3 hi) {
  const Vector3 f = light.Normalized();
  Vector3 r = Vector3::Cross(std::fabs(f.y) > 0.99f ? Vector3::Forward() : Vector3::Up(), f);
  r = r.Normalized();
  Vector3 u = Vector3::Cross(f, r).Normalized();
  if (std::fabs(f.y) > 0.3f) {
    // Both stay across the light, so a texel still holds one ray; signs as r and u, so the
    // shadow pass's winding (and its culling) is unchanged.
    Vector3 a = Vector3::Cross(Vector3::Forward(), f).Normalized();
    Vector3 b = Vector3::Cross(Vector3::Right(), f).Normalized();
    r = Vector3::Dot(a, r) < 0 ? a * -1.0f : a;
    u = Vector3::Dot(b, u) < 0 ? b * -1.0f : b;
  }
  float mn[3] = {1e30f, 1e30f, 1e30f}, mx[3] = {-1e30f, -1e30f, -1e30f};
  for (int i = 0; i < 8; ++i) {
    Vector3 p{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z};
    const float k[3] = {Vector3::Dot(r, p), Vector3::Dot(u, p), Vector3::Dot(f, p)};
    for (int j = 0; j < 3; ++j) mn[j] = std::min(mn[j], k[j]), mx[j] = std::max(mx[j], k[j]);
  }
  Matrix4x4 m;
  const Vector3 axes[3] = {r, u, f};
  for (int row = 0; row < 3; ++row) {
    const float span = std::max(mx[row] - mn[row], 1e-3f);
    const float s = 2.0f / span;
    m.at(row, 0) = axes[row].x * s;
    m.at(row, 1) = axes[row].y * s;
    m.at(row, 2) = axes[row].z * s;
    m.at(row, 3) = -(mn[row] + mx[row]) * 0.5f * s;
  }
  m.at(3, 0) = m.at(3, 1) = m.at(3, 2) = 0;
  m.at(3, 3) = 1;
  return m;
}

// The light: a low warm sun from behind the left shoulder of the camera, a pale sky and a warm
// bounce from the floor (linear values).
const Vector3 kLightDirection = Vector3{0.45f, -1.0f, 0.3f}.Normalized();

Vector3 Lowest(Vector3 a, Vector3 b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}
Vector3 Highest(Vector3 a, Vector3 b) {
  return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}
constexpr float kSun[3] = {1.0f, 0.9f, 0.75f};
constexpr float kSky[3] = {0.42f, 0.44f, 0.5f};
constexpr float kGround[3] = {0.26f, 0.2f, 0.15f};

// A linear-filtered, edge-clamped 2D texture with no contents yet: the target of a pass.
GLuint NewTargetTexture(GLint internalFormat, int w, int h, GLenum format, GLenum type) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, w, h, 0, format, type, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return texture;
}

}  // namespace

// The triangles of one pass, built on the CPU as plain triangle lists and uploaded into
// buffers that only grow. Not indexed: the software renderer's vertex stage allocates a block
// for about every thousand indices it reads, but only one for about every four thousand vertices
// of a plain list, and that outweighs shading the shared corners more than once.
template <class Vertex>
struct TriangleStream {
  GLuint vao = 0;
  GrowingBuffer vbo;
  std::vector<Vertex> vertices;

  void Make(std::initializer_list<Attribute> layout) {
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo.id);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo.id);
    SetLayout<Vertex>(layout);
    glBindVertexArray(0);
  }
  void Free() {
    glDeleteBuffers(1, &vbo.id);
    glDeleteVertexArrays(1, &vao);
  }
  void Upload() {
    glBindVertexArray(vao);
    vbo.Upload(GL_ARRAY_BUFFER, vertices.data(), vertices.size() * sizeof(Vertex));
    glBindVertexArray(0);
  }
  // Draws `count` vertices from `first`; one draw call when there is anything.
  void Draw(int& calls, std::size_t first, std::size_t count) const {
    if (!count) return;
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(first), static_cast<GLsizei>(count));
    ++calls;
  }
};

struct Stream : TriangleStream<GpuVertex> {
  // Consecutive vertices of one surface pattern, each drawn with its shader variant.
  struct Run {
    int surface;
    std::size_t first, count;
    std::size_t firstPiece = 0, pieceCount = 0;
  };
  // Where each draw's vertices lie (Build records them), so that a frame that draws only some
  // cells again can leave out the draws elsewhere.
  struct Piece {
    std::size_t draw;  // its index among the draws built from
    GLint first;
    GLsizei count;
  };
  std::vector<Run> runs;
  std::vector<Piece> pieces;

  void Clear() {
    vertices.clear();
    runs.clear();
    pieces.clear();
  }
  void Make() {
    TriangleStream::Make({{3, offsetof(GpuVertex, position)},
                          {4, offsetof(GpuVertex, normal), GL_INT_2_10_10_10_REV, GL_TRUE},
                          {4, offsetof(GpuVertex, color), GL_UNSIGNED_SHORT, GL_TRUE},
                          {4, offsetof(GpuVertex, params), GL_UNSIGNED_BYTE, GL_FALSE},
                          {2, offsetof(GpuVertex, local), GL_SHORT, GL_TRUE}});
  }
};

// The shadow casters' positions alone, in the world, for the depth pass: a fifth of a mesh
// vertex to build and upload, and meshes of their own (a shadow shows no segments).
static_assert(sizeof(Vector3) == 3 * sizeof(float), "shadow vertices are three packed floats");
struct ShadowStream : TriangleStream<Vector3> {
  void Clear() { vertices.clear(); }
  void Make() { TriangleStream::Make({{3, 0}}); }
  void Draw(int& calls) const { TriangleStream::Draw(calls, 0, vertices.size()); }
};

// One variant of the mesh shaders and where its uniforms are.
struct MeshProgram {
  GLuint id = 0;
  GLint viewProjection = -1, windowToLight = -1, lightDirection = -1, sun = -1, sky = -1,
        ground = -1, shadowMap = -1, shadowTexel = -1;

  void Make(bool shadow, bool decal, int surface) {
    std::string prelude = "#version 330 core\n";
    if (shadow) prelude += "#define SHADOW 1\n";
    if (decal) prelude += "#define DECAL 1\n";
    if (surface) prelude += "#define SURFACE " + std::to_string(surface) + "\n";
    id = Link(kMeshVertex, kMeshFragment, prelude);
    viewProjection = glGetUniformLocation(id, "uViewProjection");
    windowToLight = glGetUniformLocation(id, "uWindowToLight");
    lightDirection = glGetUniformLocation(id, "uLightDirection");
    sun = glGetUniformLocation(id, "uSunColor");
    sky = glGetUniformLocation(id, "uSkyColor");
    ground = glGetUniformLocation(id, "uGroundColor");
    shadowMap = glGetUniformLocation(id, "uShadowMap");
    shadowTexel = glGetUniformLocation(id, "uShadowTexel");
  }
};

namespace {

// What was built from the still scenery was built for: its key and the camera or light it was
// seen through. Anything else makes it stale.
struct StillStamp {
  bool valid = false;
  std::uint64_t key = 0;
  Matrix4x4 view;
  bool Fits(std::uint64_t k, const Matrix4x4& m) const {
    return valid && key == k && std::memcmp(view.m, m.m, sizeof m.m) == 0;
  }
  void Set(std::uint64_t k, const Matrix4x4& m) { valid = true, key = k, view = m; }
};

}  // namespace

struct GlRenderer::Impl {
  // [shadow][surface] for meshes, [shadow] for decals.
  MeshProgram meshPrograms[2][3], decalPrograms[2];
  GLuint depthProgram = 0, colorProgram = 0;
  GLint uDepthViewProjection = -1, uColorViewProjection = -1;
  std::array<MeshData, std::size(kKinds)> meshes{}, coarseMeshes{}, tinyMeshes{};
  // Screen pixels per world unit at distance 1 for this frame's camera (0: always full meshes).
  float pixelsPerUnit = 0;
  // This frame's camera position and forward axis (outlines face the eye).
  Vector3 eye, eyeForward{0, 0, 1};
  // Shadow map texels per world unit across the light's box (0 without shadows).
  float shadowTexelsPerUnit = 0;
  // The camera the still scenery's meshes were chosen for.
  StillStamp stillBuilt;
  Stream still, moving, blended, decals;
  ShadowStream shadowStill, shadowMoving;
  // The mesh detail each keyed draw was given, last frame (sorted by key) and this one.
  struct DetailOf {
    std::uintptr_t key;
    std::uint8_t detail;
  };
  mutable std::vector<DetailOf> detailBefore, detailNow;
  // Vertices of capsules and spheres appended since the counter was last reset.
  mutable std::size_t peopleVertices = 0;
  std::size_t stillPeopleVertices = 0;
  // One mesh's vertices placed in the world, before they are laid out as triangles.
  mutable std::vector<GpuVertex> scratch;
  mutable std::vector<ClipXYW> clipScratch;
  mutable CapsuleOutlineMesh outline;
  mutable std::vector<Vector3> shadowScratch;
  GrowingBuffer colorBuffer;
  GLuint colorVao = 0;

  int shadowSize = 0;
  // Where in the light's clip space each moving caster lies (x0, y0, x1, y1).
  struct LightRect {
    float x0, y0, x1, y1;
  };
  // Two maps, drawn in turn from each frame's casters: a frame's scene reads the one drawn last
  // while the other is drawn for the next frame, right after the scene. A software renderer
  // waits for every pass that reads a texture before it draws into that texture; this way the
  // map's triangles are set up while the scene's pixels are still being filled. Each map
  // remembers what it holds: the casters seen through `light`, and (with holdsStill) outside
  // `rects` the still casters' depth as it was at `stillVersion`.
  struct ShadowTarget {
    GLuint fbo = 0, texture = 0;
    bool ready = false;
    Matrix4x4 light;
    bool holdsStill = false;
    std::uint64_t stillVersion = 0;
    std::vector<LightRect> rects;
  };
  ShadowTarget maps[2];
  int mapInUse = 0;
  std::uint64_t stillVersion = 0;  // counts the still casters' depth drawn again
  const ShadowTarget& map() const { return maps[mapInUse]; }
  // The still casters' depth alone, drawn when they, the light's box or the map's size change;
  // a map starts as a copy of it (or is patched where the moving casters were) and adds them.
  GLuint stillShadowFbo = 0, stillShadowTexture = 0;
  StillStamp stillShadowDrawn;
  // What shadowStill was built for.
  StillStamp stillShadowBuilt;
  // The moving casters' vertices the map was last drawn with.
  std::vector<Vector3> movingShadowDrawn;
  // This frame's moving casters' rectangles.
  std::vector<LightRect> movingRects;
  TriangleStream<Vector2> restoreQuads;
  GLuint restoreProgram = 0;
  GLint uRestoreStill = -1;

  // Whether the moving casters are where the map has them, to a quarter of a texel: less than
  // the soft edge can show (a standing ragdoll drifts by a fraction of a millimetre a frame).
  bool MovingShadowFits() const {
    const std::vector<Vector3>& now = shadowMoving.vertices;
    if (now.size() != movingShadowDrawn.size()) return false;
    const float kSlack = shadowTexelsPerUnit > 0 ? 0.25f / shadowTexelsPerUnit : 0.0f;
    for (std::size_t i = 0; i < now.size(); ++i) {
      const Vector3 d = now[i] - movingShadowDrawn[i];
      if (std::fabs(d.x) > kSlack || std::fabs(d.y) > kSlack || std::fabs(d.z) > kSlack)
        return false;
    }
    return true;
  }
  GLuint msaaFbo = 0, msaaColor = 0, msaaDepth = 0;
  int msaaW = 0, msaaH = 0, msaaSamples = 0;
  bool msaaBroken = false;
  // On a software renderer: the scene's single-sampled target, kept between frames (with a
  // stencil), and the edge filter's program.
  GLuint edgeFbo = 0, edgeColor = 0, edgeDepth = 0, edgeProgram = 0;
  GLint uEdgeScene = -1, uEdgeTexel = -1;
  // Marks where the filter runs.
  GLuint markProgram = 0;
  GLint uMarkScene = -1;
  int edgeW = 0, edgeH = 0;
  // The smoothed picture (its depth holds the marks), kept between frames too.
  GLuint smoothFbo = 0, smoothColor = 0, smoothDepth = 0;
  int smoothW = 0, smoothH = 0;
  // Where the mark and the filter run this frame, as quads.
  TriangleStream<Vector2> edgeQuads;
  bool software = false;

  ~Impl() {
    for (Stream* st : {&still, &moving, &blended, &decals}) st->Free();
    shadowStill.Free();
    shadowMoving.Free();
    restoreQuads.Free();
    edgeQuads.Free();
    resetQuads.Free();
    copyQuads.Free();
    glDeleteProgram(resetProgram);
    glDeleteProgram(copyProgram);
    glDeleteProgram(restoreProgram);
    glDeleteBuffers(1, &colorBuffer.id);
    glDeleteVertexArrays(1, &colorVao);
    FreeShadow();
    FreeMsaa();
    FreeEdge();
    glDeleteProgram(edgeProgram);
    glDeleteProgram(markProgram);
    for (auto& row : meshPrograms)
      for (MeshProgram& p : row) glDeleteProgram(p.id);
    for (MeshProgram& p : decalPrograms) glDeleteProgram(p.id);
    glDeleteProgram(depthProgram);
    glDeleteProgram(colorProgram);
  }

  void FreeShadow() {
    for (ShadowTarget& t : maps) {
      glDeleteFramebuffers(1, &t.fbo);
      glDeleteTextures(1, &t.texture);
      t.fbo = t.texture = 0;
      t.ready = t.holdsStill = false;
    }
    glDeleteFramebuffers(1, &stillShadowFbo);
    glDeleteTextures(1, &stillShadowTexture);
    stillShadowFbo = stillShadowTexture = 0;
    shadowSize = 0;
    stillShadowDrawn.valid = false;
  }

  // Depth-only drawing into one of the shadow targets.
  void BeginDepth(GLuint fbo, const Matrix4x4& light) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, shadowSize, shadowSize);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    // One side of each closed mesh is enough for its shadow, and halves the triangles.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(2.0f, 4.0f);
    glUseProgram(depthProgram);
    glUniformMatrix4fv(uDepthViewProjection, 1, GL_FALSE, light.m);
  }

  // The shadow casters' depth as the light sees them, into the shadow map: the still casters'
  // depth copied from their own target (drawn again only when it no longer fits), then the
  // moving casters on top.
  void DrawShadowMap(const Matrix4x4& light, std::uint64_t stillKey, int& calls) {
    ShadowTarget& t = maps[1 - mapInUse];
    if (!stillShadowDrawn.Fits(stillKey, light) && stillShadowFbo) {
      BeginDepth(stillShadowFbo, light);
      glClear(GL_DEPTH_BUFFER_BIT);
      shadowStill.Draw(calls);
      stillShadowDrawn.Set(stillKey, light);
      ++stillVersion;
    }
    const bool holdsStill = stillShadowDrawn.valid && t.ready && t.holdsStill &&
                            t.stillVersion == stillVersion &&
                            std::memcmp(t.light.m, light.m, sizeof light.m) == 0;
    BeginDepth(t.fbo, light);
    if (holdsStill) {
      // Only where the moving casters were: a walking waiter covers a few hundred of the map's
      // million texels.
      restoreQuads.vertices.clear();
      for (const LightRect& r : t.rects)
        restoreQuads.vertices.insert(
            restoreQuads.vertices.end(),
            {Vector2{r.x0, r.y0}, Vector2{r.x1, r.y0}, Vector2{r.x1, r.y1}, Vector2{r.x0, r.y0},
             Vector2{r.x1, r.y1}, Vector2{r.x0, r.y1}});
      restoreQuads.Upload();
      glDisable(GL_CULL_FACE);
      glDisable(GL_POLYGON_OFFSET_FILL);
      glDepthFunc(GL_ALWAYS);
      glUseProgram(restoreProgram);
      glUniform1i(uRestoreStill, 0);
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, stillShadowTexture);
      restoreQuads.Draw(calls, 0, restoreQuads.vertices.size());
      glBindTexture(GL_TEXTURE_2D, 0);
      BeginDepth(t.fbo, light);
    } else if (stillShadowDrawn.valid) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, stillShadowFbo);
      glBlitFramebuffer(0, 0, shadowSize, shadowSize, 0, 0, shadowSize, shadowSize,
                        GL_DEPTH_BUFFER_BIT, GL_NEAREST);
      glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    } else {
      glClear(GL_DEPTH_BUFFER_BIT);
      shadowStill.Draw(calls);
    }
    shadowMoving.Draw(calls);
    movingShadowDrawn.assign(shadowMoving.vertices.begin(), shadowMoving.vertices.end());
    t.rects.assign(movingRects.begin(), movingRects.end());
    t.holdsStill = stillShadowDrawn.valid;
    t.stillVersion = stillVersion;
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    t.light = light;
    t.ready = true;
    mapInUse = 1 - mapInUse;
  }
  // A colour texture with a depth (or depth and stencil) renderbuffer, as one target.
  static bool MakeTarget(int w, int h, GLenum depthFormat, GLenum depthAttachment, GLuint& fbo,
                         GLuint& color, GLuint& depth) {
    color = NewTargetTexture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, depthFormat, w, h);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, depthAttachment, GL_RENDERBUFFER, depth);
    const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return ok;
  }
  static void FreeTarget(GLuint& fbo, GLuint& color, GLuint& depth) {
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &color);
    glDeleteRenderbuffers(1, &depth);
    fbo = color = depth = 0;
  }
  void FreeEdge() {
    FreeTarget(edgeFbo, edgeColor, edgeDepth);
    edgeW = edgeH = 0;
    FreeTarget(smoothFbo, smoothColor, smoothDepth);
    smoothW = smoothH = 0;
  }
  // A kept target of w x h, made anew when the size changed; false when it cannot be made.
  static bool EnsureTarget(int w, int h, GLenum depthFormat, GLenum depthAttachment, GLuint& fbo,
                           GLuint& color, GLuint& depth, int& width, int& height) {
    if (fbo && width == w && height == h) return true;
    FreeTarget(fbo, color, depth);
    width = height = 0;
    if (!MakeTarget(w, h, depthFormat, depthAttachment, fbo, color, depth)) {
      FreeTarget(fbo, color, depth);
      return false;
    }
    width = w, height = h;
    return true;
  }
  // The scene's own target, kept from frame to frame; its stencil says which cells a frame draws.
  bool EnsureEdge(int w, int h) {
    return EnsureTarget(w, h, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT, edgeFbo, edgeColor,
                        edgeDepth, edgeW, edgeH);
  }
  // The smoothed picture, kept too: only cells near a change are smoothed again.
  bool EnsureSmooth(int w, int h) {
    return EnsureTarget(w, h, GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT, smoothFbo, smoothColor,
                        smoothDepth, smoothW, smoothH);
  }

  // ---- Cells of the window (kCell pixels square) and what changed in them.
  //
  // On a software renderer every triangle and every pixel costs the CPU, and in a level most of
  // the room holds still from frame to frame. So the scene is kept in its own target and each
  // cell carries a hash of everything drawn over it (the draws whose window box touches it) and
  // one of the shadow casters whose shadow can fall on it, as the shadow map in use holds them.
  // A frame draws again only the cells where either changed (behind a stencil, with the draws
  // that touch them), and smooths edges again only a cell round those: the same picture as
  // drawing everything. The hashes are sums, so the order draws come in does not count: only
  // coplanar faces of two draws could tell it, and none of ours are.
  static constexpr int kCell = 8;
  struct CellBox {
    int x0 = 1, y0 = 1, x1 = 0, y1 = 0;
    bool Empty() const { return x0 > x1 || y0 > y1; }
  };
  int cellsW = 0, cellsH = 0;
  std::vector<std::uint64_t> cellHash, cellHashBefore;
  // silhouette: cells with a window box of an opaque or blended mesh other than a floor pattern,
  // the only places the edge filter has work (the floor's seams, decals, lines and particles
  // smooth their own edges in their shaders, and round the room there is only the clear colour).
  std::vector<std::uint8_t> silhouette, damaged, composite;
  // The casters' hashes of the map in use and of the one before, the still casters' part (kept
  // while footStillKey holds), and the cells where the map changed under them.
  std::vector<std::uint64_t> footNow, footBefore, footStill;
  std::uint64_t footStillKey = 0;
  bool footStillValid = false;
  std::vector<std::uint8_t> shadowDamage;
  // What can receive a shadow (the world boxes of the pieces of every lit draw on screen), and
  // a grid over the floor plane that finds them: a stretch of a caster's sweep that holds no
  // receiver darkens nothing, so its cells need not be drawn again.
  struct Receiver {
    Vector3 lo, hi;
    const MeshDraw* source;
  };
  std::vector<Receiver> receivers;
  int gridW = 0, gridH = 0;
  float gridX = 0, gridZ = 0, gridStep = 1;
  std::vector<std::uint32_t> gridStart, gridFill, gridItems;
  std::vector<float> gridTop;  // the highest receiver's top in each grid cell
  std::vector<CellBox> opaqueBoxes, blendedBoxes, decalBoxes;
  std::vector<std::uint8_t> opaqueTouch, blendedTouch, decalTouch;
  bool retainedValid = false;
  // Where most of the window changes every frame (every waiter walking, every guest swaying),
  // finding the changed cells (the survey, each moving caster's shadow sweep) costs more than
  // drawing a fraction of the window less saves. After kBusyFrames frames in a row that each drew
  // more than kBusyShare of it again, kBlindFrames frames draw everything without looking; then
  // the frames look again (the first two draw everything while the hashes and the shadow
  // footprints settle; the third is judged).
  static constexpr double kBusyShare = 0.25;
  static constexpr int kBusyFrames = 10, kBlindFrames = 60;
  int busyFrames = 0, blindLeft = 0, unjudged = 0;
  bool wasBlind = false;
  std::uint64_t contextKey = 0;
  std::uint8_t stencilRef = 0;
  std::size_t cellsDrawn = 0;
  TriangleStream<Vector2> resetQuads, copyQuads;
  GLuint resetProgram = 0, copyProgram = 0;
  GLint uResetColor = -1, uResetDepth = -1, uCopyScene = -1;
  std::vector<GLint> multiFirst;
  std::vector<GLsizei> multiCount;

  static std::uint64_t Mix(std::uint64_t h, std::uint64_t v) {
    // A bijection of h for each v: one changed word always changes the result.
    return (h ^ v) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
  }
  static std::uint64_t MixWords(std::uint64_t h, const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
      std::uint32_t w;
      std::memcpy(&w, p + i, 4);
      h = Mix(h, w);
    }
    return h;
  }
  // Spreads every bit of h over the result, so that sums of hashes stay apart.
  static std::uint64_t Finish(std::uint64_t h) {
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebull;
    return h ^ (h >> 31);
  }
  static std::uint64_t HashOf(const MeshDraw& d) {
    std::uint64_t h = MixWords(0x51ed27u, d.model.m, sizeof d.model.m);
    const float f[7] = {d.color.r,       d.color.g,           d.color.b, d.color.a,
                        d.capsuleRadius, d.capsuleHalfLength, d.depth};
    h = MixWords(h, f, sizeof f);
    return Finish(
        Mix(h, static_cast<std::uint64_t>(d.mesh) | static_cast<std::uint64_t>(d.lit) << 8 |
                   static_cast<std::uint64_t>(d.castsShadow) << 9 |
                   static_cast<std::uint64_t>(d.outlineWhenSmall) << 10 |
                   static_cast<std::uint64_t>(d.decal) << 16 |
                   static_cast<std::uint64_t>(static_cast<std::uint32_t>(d.surface)) << 32));
  }

  // The cells that the window box of `points` (world space) touches, grown by `grow` pixels;
  // every cell when a point is behind the camera (or not a number).
  CellBox CellsOf(const Vector3* points, int n, const Matrix4x4& m, int w, int h, int grow) const {
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (int i = 0; i < n; ++i) {
      const ClipXYW c = Clip(m, &points[i].x);
      const float cx = c.x, cy = c.y, cw = c.w;
      if (!(cw > 1e-4f) || !(std::fabs(cx) < 1e30f) || !(std::fabs(cy) < 1e30f))
        return {0, 0, cellsW - 1, cellsH - 1};
      x0 = std::min(x0, cx / cw), x1 = std::max(x1, cx / cw);
      y0 = std::min(y0, cy / cw), y1 = std::max(y1, cy / cw);
    }
    if (x1 < -1 || y1 < -1 || x0 > 1 || y0 > 1) return {};
    auto cell = [grow](float ndc, int size, int sign) {
      const float px = (std::clamp(ndc, -1.0f, 1.0f) * 0.5f + 0.5f) * static_cast<float>(size);
      return std::clamp(static_cast<int>(std::floor(px)) + sign * grow, 0, size - 1) / kCell;
    };
    return {cell(x0, w, -1), cell(y0, h, -1), cell(x1, w, 1), cell(y1, h, 1)};
  }

  // Calls fn(corners) with the eight world corners of each piece of a mesh draw's box: the
  // mesh's own box (mesh_kind.h), a little larger for the grown coarse caps, in pieces of under
  // 0.75 m along a long box (a wall seen at a slant would hold a strip of floor and of the void
  // beside it).
  // `grow` (world units) widens the box on every side.
  template <class Fn>
  static void ForEachBoxPiece(const MeshDraw& d, Fn&& fn, float grow = 0) {
    Vector3 half{0.5f, 0.5f, 0.5f};
    switch (d.mesh) {
      case Render::MeshKind::Capsule:
        half = {d.capsuleRadius, d.capsuleRadius + d.capsuleHalfLength, d.capsuleRadius};
        break;
      case Render::MeshKind::Sphere:
        half = {0.55f, 0.55f, 0.55f};
        break;
      case Render::MeshKind::Cylinder:
        half = {0.5f, 1.0f, 0.5f};
        break;
      case Render::MeshKind::Quad:
        half = {0.5f, 0.5f, 0.0f};
        break;
      case Render::MeshKind::Plane:
        half = {5.0f, 0.0f, 5.0f};
        break;
      default:
        break;
    }
    const Vector3 o{d.model.at(0, 3), d.model.at(1, 3), d.model.at(2, 3)};
    Vector3 axis[3];
    int longest = 0;
    float longestLength = 0;
    for (int k = 0; k < 3; ++k) {
      const float s = k == 0 ? half.x : k == 1 ? half.y : half.z;
      const Vector3 column{d.model.at(0, k), d.model.at(1, k), d.model.at(2, k)};
      const float columnLength = column.Magnitude();
      axis[k] = column * s;
      if (grow > 0 && columnLength > 1e-12f) axis[k] = axis[k] + column * (grow / columnLength);
      const float length = 2.0f * s * columnLength;
      if (length > longestLength) longest = k, longestLength = length;
    }
    constexpr float kPiece = 0.75f;
    const int pieces = std::clamp(static_cast<int>(std::ceil(longestLength / kPiece)), 1, 32);
    for (int piece = 0; piece < pieces; ++piece) {
      const float at = (2.0f * static_cast<float>(piece) + 1.0f) / static_cast<float>(pieces) - 1;
      Vector3 part[3] = {axis[0], axis[1], axis[2]};
      part[longest] = axis[longest] / static_cast<float>(pieces);
      const Vector3 centre = o + axis[longest] * at;
      Vector3 corners[8];
      for (int i = 0; i < 8; ++i)
        corners[i] = centre + (i & 1 ? part[0] : part[0] * -1.0f) +
                     (i & 2 ? part[1] : part[1] * -1.0f) + (i & 4 ? part[2] : part[2] * -1.0f);
      fn(corners);
    }
  }

  template <class Fn>
  void EachCell(const CellBox& b, Fn&& fn) const {
    for (int y = b.y0; y <= b.y1; ++y)
      for (int x = b.x0; x <= b.x1; ++x)
        fn(static_cast<std::size_t>(y) * static_cast<std::size_t>(cellsW) +
           static_cast<std::size_t>(x));
  }

  // This frame's cell hashes, silhouettes and draw boxes.
  // With `silhouettesOnly`, only the cells the edge filter needs (a frame that draws everything).
  void Survey(const SceneDrawList& list, const Matrix4x4& vp, int w, int h,
              bool silhouettesOnly = false) {
    cellsW = (w + kCell - 1) / kCell, cellsH = (h + kCell - 1) / kCell;
    const std::size_t n = static_cast<std::size_t>(cellsW) * static_cast<std::size_t>(cellsH);
    cellHash.assign(n, 0);
    silhouette.assign(n, 0);
    if (cellHashBefore.size() != n) cellHashBefore.assign(n, 0);
    if (shadowDamage.size() != n) shadowDamage.assign(n, 1);
    auto each = [this](const CellBox& b, auto&& fn) { EachCell(b, fn); };
    receivers.clear();
    auto meshes = [&](const std::vector<MeshDraw>& draws, std::vector<CellBox>& boxes,
                      bool silhouettes) {
      boxes.resize(draws.size());
      for (std::size_t i = 0; i < draws.size(); ++i) {
        const MeshDraw& d = draws[i];
        const bool edge = silhouettes && SurfaceOf(d) == 0;
        if (silhouettesOnly && !edge) continue;
        const std::uint64_t hd = silhouettesOnly ? 0 : HashOf(d);
        CellBox all;
        ForEachBoxPiece(d, [&](const Vector3* corners) {
          const CellBox b = CellsOf(corners, 8, vp, w, h, 2);
          if (b.Empty()) return;
          each(b, [&](std::size_t c) {
            cellHash[c] += hd;
            if (edge) silhouette[c] = 1;
          });
          if (silhouettesOnly) return;
          if (d.lit) {
            Receiver r{corners[0], corners[0], &d};
            for (int k = 1; k < 8; ++k)
              r.lo = Lowest(r.lo, corners[k]), r.hi = Highest(r.hi, corners[k]);
            receivers.push_back(r);
          }
          all = all.Empty() ? b
                            : CellBox{std::min(all.x0, b.x0), std::min(all.y0, b.y0),
                                      std::max(all.x1, b.x1), std::max(all.y1, b.y1)};
        });
        boxes[i] = all;
      }
    };
    meshes(list.opaque, opaqueBoxes, true);
    meshes(list.blended, blendedBoxes, true);
    if (silhouettesOnly) return;
    meshes(list.decals, decalBoxes, false);
    // Lines and particles, a triangle at a time.
    static_assert(sizeof(ColorVertex) == 13 * sizeof(float), "colour vertices are packed floats");
    auto triangles = [&](const std::vector<ColorVertex>& v, std::uint64_t salt) {
      for (std::size_t i = 0; i + 2 < v.size(); i += 3) {
        const Vector3 p[3] = {v[i].position, v[i + 1].position, v[i + 2].position};
        const CellBox b = CellsOf(p, 3, vp, w, h, 2);
        if (b.Empty()) continue;
        const std::uint64_t ht = Finish(MixWords(salt, &v[i], 3 * sizeof(ColorVertex)));
        each(b, [&](std::size_t c) { cellHash[c] += ht; });
      }
    };
    triangles(list.lines, 0x11e5);
    triangles(list.particles, 0x9a27);
  }

  // Buckets the receivers by the grid cells their boxes cover (counted, then filled in place,
  // so a steady frame allocates nothing).
  void BuildReceiverGrid() {
    gridW = gridH = 0;
    if (receivers.empty()) return;
    Vector3 lo = receivers.front().lo, hi = receivers.front().hi;
    for (const Receiver& r : receivers) lo = Lowest(lo, r.lo), hi = Highest(hi, r.hi);
    if (!(std::fabs(lo.x) < 1e6f && std::fabs(lo.z) < 1e6f && std::fabs(hi.x) < 1e6f &&
          std::fabs(hi.z) < 1e6f))
      return;  // no grid: every stretch counts
    constexpr int kMostCells = 64;
    gridStep = std::max({0.5f, (hi.x - lo.x) / kMostCells, (hi.z - lo.z) / kMostCells});
    gridX = lo.x, gridZ = lo.z;
    gridW = std::min(kMostCells, static_cast<int>((hi.x - lo.x) / gridStep) + 1);
    gridH = std::min(kMostCells, static_cast<int>((hi.z - lo.z) / gridStep) + 1);
    const std::size_t cells = static_cast<std::size_t>(gridW) * static_cast<std::size_t>(gridH);
    gridStart.assign(cells + 1, 0);
    gridTop.assign(cells, -1e30f);
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) {
        for (std::size_t i = 0; i < cells; ++i) gridStart[i + 1] += gridStart[i];
        gridFill.assign(gridStart.begin(), gridStart.end() - 1);
        gridItems.resize(gridStart[cells]);
      }
      for (std::size_t i = 0; i < receivers.size(); ++i) {
        int x0, z0, x1, z1;
        GridRange(receivers[i].lo, receivers[i].hi, x0, z0, x1, z1);
        for (int z = z0; z <= z1; ++z)
          for (int x = x0; x <= x1; ++x) {
            const std::size_t c = static_cast<std::size_t>(z * gridW + x);
            if (pass == 0) {
              ++gridStart[c + 1];
              gridTop[c] = std::max(gridTop[c], receivers[i].hi.y);
            } else {
              gridItems[gridFill[c]++] = static_cast<std::uint32_t>(i);
            }
          }
      }
    }
  }
  void GridRange(Vector3 lo, Vector3 hi, int& x0, int& z0, int& x1, int& z1) const {
    auto at = [this](float v, float origin, int size) {
      return std::clamp(static_cast<int>(std::floor((v - origin) / gridStep)), 0, size - 1);
    };
    x0 = at(lo.x, gridX, gridW), x1 = at(hi.x, gridX, gridW);
    z0 = at(lo.z, gridZ, gridH), z1 = at(hi.z, gridZ, gridH);
  }
  // Whether a receiver other than `self` meets the box [lo, hi].
  bool ReceiverIn(Vector3 lo, Vector3 hi, const MeshDraw* self) const {
    if (gridW <= 0 || gridH <= 0) return true;
    int x0, z0, x1, z1;
    GridRange(lo, hi, x0, z0, x1, z1);
    for (int z = z0; z <= z1; ++z)
      for (int x = x0; x <= x1; ++x) {
        const std::size_t c = static_cast<std::size_t>(z * gridW + x);
        if (lo.y > gridTop[c]) continue;  // above everything there (a head's sweep, mostly)
        for (std::uint32_t k = gridStart[c]; k < gridStart[c + 1]; ++k) {
          const Receiver& r = receivers[gridItems[k]];
          if (r.source != self && r.lo.x <= hi.x && r.hi.x >= lo.x && r.lo.y <= hi.y &&
              r.hi.y >= lo.y && r.lo.z <= hi.z && r.hi.z >= lo.z)
            return true;
        }
      }
    return false;
  }

  // Adds each caster's hash to the cells its shadow can fall on: between it and the lowest
  // receiver along the light, in kStretches pieces (the window box of a slanted sweep in one piece
  // would hold a wide triangle of floor on each side that no shadow reaches), each only where it
  // meets a receiver other than the caster itself (whose own cells change as it moves). The soft
  // edge and the taps reach under two texels further; the box is grown by two and a half.
  //
  // With `cache`, a keyed draw (a limb) that is as it was at the last map keeps the cells found
  // then: its shadow is the same, and where a receiver has moved into its sweep since, that
  // receiver's own cells are drawn again.
  static constexpr int kStretches = 6;
  struct FootOf {
    std::uintptr_t key;
    std::uint64_t hash;
    CellBox boxes[kStretches];
  };
  std::vector<FootOf> footCache, footCacheNext;  // sorted by key
  void Footprints(const MeshDraw* first, const MeshDraw* last, const Matrix4x4& vp, int w, int h,
                  float floorY, std::vector<std::uint64_t>& into, bool cache = false) {
    const float texel = shadowTexelsPerUnit > 0 ? 2.5f / shadowTexelsPerUnit : 0.05f;
    auto add = [&](const CellBox(&boxes)[kStretches], std::uint64_t hd) {
      for (const CellBox& b : boxes)
        if (!b.Empty()) EachCell(b, [&](std::size_t c) { into[c] += hd; });
    };
    for (const MeshDraw* d = first; d != last; ++d) {
      if (!d->castsShadow) continue;
      const std::uint64_t hd = HashOf(*d);
      const bool keep = cache && d->key;
      if (keep) {
        auto it = std::lower_bound(footCache.begin(), footCache.end(), d->key,
                                   [](const FootOf& f, std::uintptr_t key) { return f.key < key; });
        if (it != footCache.end() && it->key == d->key && it->hash == hd) {
          add(it->boxes, hd);
          footCacheNext.push_back(*it);
          continue;
        }
      }
      // Only a draw of one piece (a limb, never a long wall) is kept.
      FootOf f{d->key, hd, {}};
      int pieces = 0;
      ForEachBoxPiece(
          *d,
          [&](const Vector3* corners) {
            SweepCells(corners, vp, w, h, floorY, d, f.boxes);
            add(f.boxes, hd);
            ++pieces;
          },
          texel);
      if (keep && pieces == 1) footCacheNext.push_back(f);
    }
  }

  // The cells of the stretches of one box piece's sweep that meet a receiver.
  void SweepCells(const Vector3* corners, const Matrix4x4& vp, int w, int h, float floorY,
                  const MeshDraw* self, CellBox out[kStretches]) const {
    const float down = -kLightDirection.y;
    float t[8];
    for (int k = 0; k < 8; ++k)
      t[k] = down > 1e-3f ? std::max(0.0f, (corners[k].y - floorY) / down) : 0.0f;
    for (int part = 0; part < kStretches; ++part) {
      out[part] = CellBox{};
      const float from = static_cast<float>(part) / kStretches;
      const float to = static_cast<float>(part + 1) / kStretches;
      Vector3 p[16];
      for (int k = 0; k < 8; ++k) {
        p[k] = corners[k] + kLightDirection * (t[k] * from);
        p[8 + k] = corners[k] + kLightDirection * (t[k] * to);
      }
      Vector3 lo = p[0], hi = p[0];
      for (const Vector3& q : p) lo = Lowest(lo, q), hi = Highest(hi, q);
      if (ReceiverIn(lo, hi, self)) out[part] = CellsOf(p, 16, vp, w, h, 2);
    }
  }

  // The map was drawn from this frame's casters (the first stillOpaque of list.opaque and
  // stillCasters of list.shadowCasters still): where their hashes differ from those of the map
  // before, the next frame draws again. The still casters' part is kept while the still set, the
  // light and the view stay. The receivers' grid is built here, the only place that reads it.
  void ShadowMapRedrawn(const SceneDrawList& list, const Matrix4x4& vp, const Matrix4x4& light,
                        int w, int h, std::size_t stillOpaque, std::size_t stillCasters) {
    const std::size_t n = static_cast<std::size_t>(cellsW) * static_cast<std::size_t>(cellsH);
    const float floorY = list.hasBounds ? list.boundsMin.y : 0.0f;
    BuildReceiverGrid();
    std::uint64_t key = MixWords(list.staticKey, vp.m, sizeof vp.m);
    key = MixWords(key, light.m, sizeof light.m);
    key = Mix(Mix(key, static_cast<std::uint64_t>(w)), static_cast<std::uint64_t>(h));
    if (!footStillValid || footStillKey != key || footStill.size() != n) {
      footStill.assign(n, 0);
      Footprints(list.opaque.data(), list.opaque.data() + stillOpaque, vp, w, h, floorY, footStill);
      Footprints(list.shadowCasters.data(), list.shadowCasters.data() + stillCasters, vp, w, h,
                 floorY, footStill);
      footStillKey = key;
      footStillValid = true;
      footCache.clear();
    }
    footNow = footStill;
    footCacheNext.clear();
    Footprints(list.opaque.data() + stillOpaque, list.opaque.data() + list.opaque.size(), vp, w, h,
               floorY, footNow, true);
    Footprints(list.shadowCasters.data() + stillCasters,
               list.shadowCasters.data() + list.shadowCasters.size(), vp, w, h, floorY, footNow,
               true);
    std::sort(footCacheNext.begin(), footCacheNext.end(),
              [](const FootOf& a, const FootOf& b) { return a.key < b.key; });
    footCache.swap(footCacheNext);
    if (shadowDamage.size() != n) shadowDamage.assign(n, 1);
    for (std::size_t i = 0; i < n; ++i)
      shadowDamage[i] = shadowDamage[i] || footBefore.size() != n || footNow[i] != footBefore[i];
    footBefore.swap(footNow);
  }

  // Which cells this frame draws again, and which draws touch them; the count of cells.
  std::size_t MarkDamage(bool full) {
    const std::size_t n = cellHash.size();
    damaged.assign(n, 0);
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
      damaged[i] = full || cellHash[i] != cellHashBefore[i] || shadowDamage[i];
      count += damaged[i];
    }
    std::fill(shadowDamage.begin(), shadowDamage.end(), std::uint8_t{0});
    cellHashBefore.swap(cellHash);
    auto touches = [this](const std::vector<CellBox>& boxes, std::vector<std::uint8_t>& out) {
      out.resize(boxes.size());
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        const CellBox& b = boxes[i];
        bool any = false;
        for (int y = b.y0; y <= b.y1 && !any; ++y)
          for (int x = b.x0; x <= b.x1 && !any; ++x)
            any = damaged[static_cast<std::size_t>(y * cellsW + x)] != 0;
        out[i] = any;
      }
    };
    touches(opaqueBoxes, opaqueTouch);
    touches(blendedBoxes, blendedTouch);
    touches(decalBoxes, decalTouch);
    // The edge filter reads a few pixels round each pixel: smooth again a cell round the change.
    composite.assign(n, 0);
    for (int y = 0; y < cellsH; ++y)
      for (int x = 0; x < cellsW; ++x) {
        if (!damaged[static_cast<std::size_t>(y * cellsW + x)]) continue;
        for (int j = std::max(0, y - 1); j <= std::min(cellsH - 1, y + 1); ++j)
          for (int i = std::max(0, x - 1); i <= std::min(cellsW - 1, x + 1); ++i)
            composite[static_cast<std::size_t>(j * cellsW + i)] = 1;
      }
    return count;
  }

  // The cells where take(cell) holds, as quads in normalised device coordinates of a w x h
  // viewport: runs along each row, a run carried down while the rows below have the same one
  // (the software renderer keeps every triangle's data, so fewer and taller quads cost less).
  struct CellRun {
    int x0, x1, y0, y1;  // cells [x0, x1) x [y0, y1)
  };
  mutable std::vector<CellRun> openRuns, nextRuns;
  template <class Take>
  void CellQuads(int w, int h, Take&& take, TriangleStream<Vector2>& out) const {
    out.vertices.clear();
    auto ndc = [](int v, int size) {
      return static_cast<float>(v) / static_cast<float>(size) * 2.0f - 1.0f;
    };
    auto emit = [&](const CellRun& r) {
      const float l = ndc(r.x0 * kCell, w), rt = ndc(std::min(w, r.x1 * kCell), w);
      const float b = ndc(r.y0 * kCell, h), t = ndc(std::min(h, r.y1 * kCell), h);
      out.vertices.insert(out.vertices.end(), {Vector2{l, b}, Vector2{rt, b}, Vector2{rt, t},
                                               Vector2{l, b}, Vector2{rt, t}, Vector2{l, t}});
    };
    openRuns.clear();
    for (int y = 0; y <= cellsH; ++y) {
      nextRuns.clear();
      std::size_t open = 0;  // open runs are sorted by x0, as a row's runs are
      for (int x = 0; y < cellsH && x < cellsW;) {
        if (!take(static_cast<std::size_t>(y * cellsW + x))) {
          ++x;
          continue;
        }
        int end = x;
        while (end < cellsW && take(static_cast<std::size_t>(y * cellsW + end))) ++end;
        while (open < openRuns.size() && openRuns[open].x0 < x) emit(openRuns[open++]);
        if (open < openRuns.size() && openRuns[open].x0 == x && openRuns[open].x1 == end) {
          CellRun r = openRuns[open++];
          r.y1 = y + 1;
          nextRuns.push_back(r);
        } else {
          nextRuns.push_back({x, end, y, y + 1});
        }
        x = end;
      }
      while (open < openRuns.size()) emit(openRuns[open++]);
      openRuns.swap(nextRuns);
    }
  }

  // A stream's draws, each run with its variant; with `touches`, only the pieces of the draws
  // it marks, as one multi-draw a run.
  template <class Use>
  void DrawStream(const Stream& st, const std::uint8_t* touches, Use&& use, int& calls) {
    for (const Stream::Run& r : st.runs) {
      if (!touches) {
        use(r.surface);
        st.Draw(calls, r.first, r.count);
        continue;
      }
      multiFirst.clear();
      multiCount.clear();
      for (std::size_t i = r.firstPiece; i < r.firstPiece + r.pieceCount; ++i) {
        const Stream::Piece& p = st.pieces[i];
        if (!touches[p.draw]) continue;
        if (!multiFirst.empty() && multiFirst.back() + multiCount.back() == p.first)
          multiCount.back() += p.count;
        else
          multiFirst.push_back(p.first), multiCount.push_back(p.count);
      }
      if (multiFirst.empty()) continue;
      use(r.surface);
      glBindVertexArray(st.vao);
      glMultiDrawArrays(GL_TRIANGLES, multiFirst.data(), multiCount.data(),
                        static_cast<GLsizei>(multiFirst.size()));
      ++calls;
    }
  }

  void FreeMsaa() {
    glDeleteFramebuffers(1, &msaaFbo);
    glDeleteRenderbuffers(1, &msaaColor);
    glDeleteRenderbuffers(1, &msaaDepth);
    msaaFbo = msaaColor = msaaDepth = 0;
    msaaW = msaaH = msaaSamples = 0;
  }

  // A coarser mesh where a curved shape's radius covers only a few pixels: there the extra
  // segments would cost triangles (and the software renderer's time) without showing. Spheres
  // (hair caps) step down later, to the coarse mesh below 5 pixels, but sooner to the tiny one,
  // below 4 (its octagon is then within a third of a pixel of the round outline); their coarser
  // meshes are grown to cover what the full one covers (CoverScale): a coarse cap over a head
  // lets the head show through in patches. A limb smaller still is drawn as its outline
  // (CapsuleOutline): 8 triangles below 5 pixels, 4 below 3, against the coarse mesh's 64 and the
  // tiny one's 16 (half of those face away, but the driver still shades and sets up their corners).
  // Returns 0 full, 1 coarse, 2 tiny; for an outlined capsule 2 and 3 are outlines.
  int DetailFor(const MeshDraw& d) const {
    static constexpr float kSteps[] = {8, 3}, kOutlineSteps[] = {8, 5, 3}, kSphereSteps[] = {5, 4};
    if (!(pixelsPerUnit > 0) || !(d.depth > 0)) return 0;
    auto length = [&](int c) {
      return Vector3{d.model.at(0, c), d.model.at(1, c), d.model.at(2, c)}.Magnitude();
    };
    float radius = 0;
    const float* steps = kSteps;
    int stepCount = 2;
    switch (d.mesh) {
      case Render::MeshKind::Capsule:
        radius = d.capsuleRadius * std::max(length(0), length(2));
        if (d.outlineWhenSmall) steps = kOutlineSteps, stepCount = 3;
        break;
      case Render::MeshKind::Sphere:
        radius = 0.5f * std::max({length(0), length(1), length(2)});
        steps = kSphereSteps;
        break;
      case Render::MeshKind::Cylinder:
        radius = 0.5f * std::max(length(0), length(2));
        break;
      default:
        return 0;
    }
    const float pixels = radius * pixelsPerUnit / d.depth;
    int detail = 0;
    while (detail < stepCount && pixels < steps[detail]) ++detail;
    if (d.key) {
      // Hysteresis: a shape keeps the detail it was drawn with until its size is a tenth past
      // the step, so a person swaying or walking at a step's size does not flicker between
      // meshes.
      auto it = std::lower_bound(detailBefore.begin(), detailBefore.end(), d.key,
                                 [](const DetailOf& e, std::uintptr_t key) { return e.key < key; });
      if (it != detailBefore.end() && it->key == d.key && it->detail != detail &&
          it->detail <= stepCount) {
        constexpr float kBand = 1.1f;
        const int held = it->detail;
        if (detail < held && pixels < steps[held - 1] * kBand) detail = held;
        if (detail > held && pixels >= steps[held] / kBand) detail = held;
      }
      detailNow.push_back({d.key, static_cast<std::uint8_t>(detail)});
    }
    return detail;
  }
  const MeshData& MeshOf(const MeshDraw& d, int detail) const {
    const std::size_t k = KindIndex(d.mesh);
    return detail >= 2 ? tinyMeshes[k] : detail == 1 ? coarseMeshes[k] : meshes[k];
  }
  // Segments round each end of an outlined capsule at this detail, 0 for a mesh.
  static int OutlineCaps(const MeshDraw& d, int detail) {
    if (d.mesh != Render::MeshKind::Capsule || !d.outlineWhenSmall || detail < 2) return 0;
    return detail == 2 ? 4 : 2;
  }

  // Appends the triangles that `count` indices pick from `corners`; with `clip` (the corners in
  // the clip space of a pass that culls back faces), those the driver would cull are left out.
  template <class Vertex, class Index>
  static void EmitTriangles(const std::vector<Vertex>& corners, const Index* indices,
                            std::size_t count, const ClipXYW* clip, std::vector<Vertex>& out) {
    for (std::size_t t = 0; t + 2 < count; t += 3) {
      const Index a = indices[t], b = indices[t + 1], c = indices[t + 2];
      if (clip && !FacesFront(clip[a], clip[b], clip[c])) continue;
      out.insert(out.end(), {corners[a], corners[b], corners[c]});
    }
  }

  // Appends a draw's mesh, placed in the world, to a stream. With `cull` (the view and
  // projection of a pass that culls back faces), the triangles the driver would cull are left
  // out: a closed mesh turns half of them away, and the driver shades every corner it is given
  // before it culls.
  void Append(const MeshDraw& d, Stream& out, const Matrix4x4* cull = nullptr) const {
    const int surface = SurfaceOf(d);
    if (out.runs.empty() || out.runs.back().surface != surface)
      out.runs.push_back({surface, out.vertices.size(), 0, out.pieces.size(), 0});
    const std::size_t before = out.vertices.size();
    const int detail = DetailFor(d);
    const MeshData& mesh = MeshOf(d, detail);
    const int caps = OutlineCaps(d, detail);
    const std::uint8_t params[4] = {static_cast<std::uint8_t>(d.lit ? 1 : 0),
                                    static_cast<std::uint8_t>(d.decal),
                                    static_cast<std::uint8_t>(d.surface), 0};
    auto linear = [](float c) { return UnitShort(std::pow(std::clamp(c, 0.0f, 1.0f), 2.2f)); };
    const std::uint16_t color[4] = {linear(d.color.r), linear(d.color.g), linear(d.color.b),
                                    UnitShort(d.color.a)};
    scratch.clear();
    if (caps) {
      const Vector3 center{d.model.at(0, 3), d.model.at(1, 3), d.model.at(2, 3)};
      Vector3 view = center - eye;
      view = view.SqrMagnitude() > 1e-12f ? view.Normalized() : eyeForward;
      CapsuleOutline(d.model, d.capsuleRadius, d.capsuleHalfLength, view, caps, outline);
      for (int i = 0; i < outline.cornerCount; ++i) {
        const Vector3& p = outline.corners[i].position;
        scratch.push_back({{p.x, p.y, p.z},
                           PackNormal(outline.corners[i].normal),
                           {color[0], color[1], color[2], color[3]},
                           {params[0], params[1], params[2], params[3]},
                           {0, 0}});
      }
      // An outline faces the eye: nothing in it to cull.
      EmitTriangles(scratch, outline.indices, static_cast<std::size_t>(outline.indexCount), nullptr,
                    out.vertices);
    } else {
      // Normals go through the cofactor of the model's 3x3 (its inverse transpose times its
      // determinant); the shader normalises, so only the determinant's sign matters.
      const Vector3 a{d.model.at(0, 0), d.model.at(1, 0), d.model.at(2, 0)};
      const Vector3 b{d.model.at(0, 1), d.model.at(1, 1), d.model.at(2, 1)};
      const Vector3 c{d.model.at(0, 2), d.model.at(1, 2), d.model.at(2, 2)};
      const float sign = Vector3::Dot(a, Vector3::Cross(b, c)) < 0 ? -1.0f : 1.0f;
      const Vector3 na = Vector3::Cross(b, c) * sign, nb = Vector3::Cross(c, a) * sign,
                    nc = Vector3::Cross(a, b) * sign;
      const bool capsule = d.mesh == Render::MeshKind::Capsule;
      for (const MeshVertex& v : mesh.vertices) {
        const Vector3 local =
            capsule ? ShapeCapsuleVertex(v, d.capsuleRadius, d.capsuleHalfLength) : v.position;
        const Vector3 p = d.model.MultiplyPoint3x4(local);
        const Vector3 n = na * v.normal.x + nb * v.normal.y + nc * v.normal.z;
        scratch.push_back({{p.x, p.y, p.z},
                           PackNormal(n),
                           {color[0], color[1], color[2], color[3]},
                           {params[0], params[1], params[2], params[3]},
                           {LocalShort(v.position.x), LocalShort(v.position.y)}});
      }
      clipScratch.clear();
      if (cull)
        for (const GpuVertex& v : scratch) clipScratch.push_back(Clip(*cull, v.position));
      EmitTriangles(scratch, mesh.indices.data(), mesh.indices.size(),
                    cull ? clipScratch.data() : nullptr, out.vertices);
    }
    out.runs.back().count += out.vertices.size() - before;
    // People count as their meshes (or outlines) hold them, so the count follows the detail alone.
    if (d.mesh == Render::MeshKind::Capsule || d.mesh == Render::MeshKind::Sphere)
      peopleVertices += caps ? static_cast<std::size_t>(outline.indexCount) : mesh.indices.size();
  }

  // Grouped by surface pattern, one run each, with each draw's piece. With `touches`, only the
  // draws it marks are built (the others still settle their mesh detail, so that it does not
  // depend on which cells were drawn).
  void Build(const MeshDraw* first, const MeshDraw* last, Stream& out, const Matrix4x4& cull,
             const std::uint8_t* touches = nullptr) const {
    out.Clear();
    for (int surface : {0, 2, 1})
      for (const MeshDraw* d = first; d != last; ++d) {
        if (SurfaceOf(*d) != surface) continue;
        const auto index = static_cast<std::size_t>(d - first);
        if (touches && !touches[index]) {
          DetailFor(*d);
          continue;
        }
        const std::size_t begin = out.vertices.size();
        Append(*d, out, &cull);
        out.pieces.push_back(
            {index, static_cast<GLint>(begin), static_cast<GLsizei>(out.vertices.size() - begin)});
        ++out.runs.back().pieceCount;
      }
  }

  // The mesh a caster's shadow is drawn with, by how many texels of the shadow map its radius
  // covers: a shadow shows the outline only, softened over about three texels, so capsules are
  // drawn as their outline across the light with 2 or 4 segments round each end (`caps`, else 0
  // for a mesh), and spheres and cylinders with 4 to 16 sides.
  const MeshData& ShadowMeshFor(const MeshDraw& d, int& caps) const {
    const std::size_t k = KindIndex(d.mesh);
    auto length = [&](int c) {
      return Vector3{d.model.at(0, c), d.model.at(1, c), d.model.at(2, c)}.Magnitude();
    };
    caps = 0;
    switch (d.mesh) {
      case Render::MeshKind::Capsule: {
        const float texels = d.capsuleRadius * std::max(length(0), length(2)) * shadowTexelsPerUnit;
        // Outlines need a capsule without scale (limbs); others keep their meshes.
        const bool unscaled = std::fabs(length(0) - 1) < 1e-3f &&
                              std::fabs(length(1) - 1) < 1e-3f && std::fabs(length(2) - 1) < 1e-3f;
        if (unscaled && texels < 16) caps = texels < 6 ? 2 : 4;
        return texels < 6 ? tinyMeshes[k] : coarseMeshes[k];
      }
      case Render::MeshKind::Sphere:
        return tinyMeshes[k];
      case Render::MeshKind::Cylinder: {
        const float texels = 0.5f * std::max(length(0), length(2)) * shadowTexelsPerUnit;
        return texels < 4 ? tinyMeshes[k] : texels < 16 ? coarseMeshes[k] : meshes[k];
      }
      default:
        return meshes[k];
    }
  }

  // With `light`, each caster's rectangle in the light's clip space goes into `rects`, grown by
  // two texels (rasterisation reaches the texels its edges cross).
  // Triangles facing away from the light are left out, as the pass would cull them.
  void BuildShadow(const MeshDraw* first, const MeshDraw* last, ShadowStream& out,
                   const Matrix4x4& light, std::vector<LightRect>* rects = nullptr) {
    const float grow = shadowSize > 0 ? 4.0f / static_cast<float>(shadowSize) : 0.0f;
    for (const MeshDraw* d = first; d != last; ++d) {
      if (!d->castsShadow) continue;
      int caps = 0;
      const MeshData& mesh = ShadowMeshFor(*d, caps);
      const bool capsule = d->mesh == Render::MeshKind::Capsule;
      shadowScratch.clear();
      if (caps) {
        CapsuleOutline(d->model, d->capsuleRadius, d->capsuleHalfLength, kLightDirection, caps,
                       outline);
        for (int i = 0; i < outline.cornerCount; ++i)
          shadowScratch.push_back(outline.corners[i].position);
      } else {
        for (const MeshVertex& v : mesh.vertices)
          shadowScratch.push_back(d->model.MultiplyPoint3x4(
              capsule ? ShapeCapsuleVertex(v, d->capsuleRadius, d->capsuleHalfLength)
                      : v.position));
      }
      clipScratch.clear();
      for (const Vector3& p : shadowScratch) clipScratch.push_back(Clip(light, &p.x));
      // An outline faces the light: nothing in it to cull.
      if (caps)
        EmitTriangles(shadowScratch, outline.indices, static_cast<std::size_t>(outline.indexCount),
                      nullptr, out.vertices);
      else
        EmitTriangles(shadowScratch, mesh.indices.data(), mesh.indices.size(), clipScratch.data(),
                      out.vertices);
      if (!rects || shadowScratch.empty()) continue;
      LightRect r{1e30f, 1e30f, -1e30f, -1e30f};
      for (const ClipXYW& p : clipScratch) {
        r.x0 = std::min(r.x0, p.x), r.y0 = std::min(r.y0, p.y);
        r.x1 = std::max(r.x1, p.x), r.y1 = std::max(r.y1, p.y);
      }
      rects->push_back({std::max(-1.0f, r.x0 - grow), std::max(-1.0f, r.y0 - grow),
                        std::min(1.0f, r.x1 + grow), std::min(1.0f, r.y1 + grow)});
    }
  }

  bool EnsureShadow(int size) {
    if (maps[0].fbo && shadowSize == size) return true;
    FreeShadow();
    auto depthTarget = [size](GLuint& texture, GLuint& fbo) {
      texture = NewTargetTexture(GL_DEPTH_COMPONENT24, size, size, GL_DEPTH_COMPONENT, GL_FLOAT);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
      glGenFramebuffers(1, &fbo);
      glBindFramebuffer(GL_FRAMEBUFFER, fbo);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, texture, 0);
      glDrawBuffer(GL_NONE);
      glReadBuffer(GL_NONE);
      const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glBindTexture(GL_TEXTURE_2D, 0);
      return ok;
    };
    for (ShadowTarget& t : maps)
      if (!depthTarget(t.texture, t.fbo)) {
        FreeShadow();
        return false;
      }
    // Without the still casters' own target every map draws them itself. That target is read
    // as plain depth (restoring it), never compared.
    if (!depthTarget(stillShadowTexture, stillShadowFbo)) {
      glDeleteFramebuffers(1, &stillShadowFbo);
      glDeleteTextures(1, &stillShadowTexture);
      stillShadowFbo = stillShadowTexture = 0;
    } else {
      glBindTexture(GL_TEXTURE_2D, stillShadowTexture);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    shadowSize = size;
    return true;
  }

  // The multisampled target for a viewport, or 0 (draw straight to the window).
  int EnsureMsaa(int wanted, int w, int h) {
    if (wanted <= 1 || msaaBroken) return 0;
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    const int samples = std::min(wanted, static_cast<int>(maxSamples));
    if (samples <= 1) return 0;
    if (msaaFbo && msaaW == w && msaaH == h && msaaSamples == samples) return samples;
    FreeMsaa();
    glGenRenderbuffers(1, &msaaColor);
    glBindRenderbuffer(GL_RENDERBUFFER, msaaColor);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
    glGenRenderbuffers(1, &msaaDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, msaaDepth);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, w, h);
    glGenFramebuffers(1, &msaaFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaColor);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msaaDepth);
    const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
                    glGetError() == GL_NO_ERROR;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (!ok) {
      FreeMsaa();
      msaaBroken = true;
      Log::Warning("Renderer: no multisampled target here; drawing without anti-aliasing");
      return 0;
    }
    msaaW = w, msaaH = h, msaaSamples = samples;
    return samples;
  }

  void DrawColored(const std::vector<ColorVertex>& vertices, int& calls) {
    if (vertices.empty()) return;
    glBindVertexArray(colorVao);
    colorBuffer.Upload(GL_ARRAY_BUFFER, vertices.data(), vertices.size() * sizeof(ColorVertex));
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
    ++calls;
  }
};

GlRenderer::GlRenderer() : impl_(std::make_unique<Impl>()) {
  Impl& g = *impl_;
  for (int shadow = 0; shadow < 2; ++shadow) {
    for (int surface = 0; surface < 3; ++surface)
      g.meshPrograms[shadow][surface].Make(shadow, false, surface);
    g.decalPrograms[shadow].Make(shadow, true, 0);
  }
  g.depthProgram = Link(kDepthVertex, kDepthFragment);
  g.restoreProgram = Link(kQuadVertex, kRestoreFragment);
  g.uRestoreStill = glGetUniformLocation(g.restoreProgram, "uStill");
  g.colorProgram = Link(kColorVertex, kColorFragment);
  g.edgeProgram = Link(kQuadVertex, kEdgeFragment);
  g.markProgram = Link(kQuadVertex, kMarkFragment);
  g.resetProgram = Link(kQuadVertex, kResetFragment);
  g.uResetColor = glGetUniformLocation(g.resetProgram, "uColor");
  g.uResetDepth = glGetUniformLocation(g.resetProgram, "uDepth");
  g.copyProgram = Link(kQuadVertex, kCopyFragment);
  g.uCopyScene = glGetUniformLocation(g.copyProgram, "uScene");
  g.uMarkScene = glGetUniformLocation(g.markProgram, "uScene");
  g.uEdgeScene = glGetUniformLocation(g.edgeProgram, "uScene");
  g.uEdgeTexel = glGetUniformLocation(g.edgeProgram, "uTexel");
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const std::string name = renderer ? renderer : "";
  g.software = name.find("llvmpipe") != std::string::npos ||
               name.find("softpipe") != std::string::npos ||
               name.find("Software") != std::string::npos;
  g.uDepthViewProjection = glGetUniformLocation(g.depthProgram, "uViewProjection");
  g.uColorViewProjection = glGetUniformLocation(g.colorProgram, "uViewProjection");
  glGenBuffers(1, &g.colorBuffer.id);
  for (std::size_t i = 0; i < std::size(kKinds); ++i) {
    g.meshes[i] = BuildMesh(kKinds[i]);
    for (auto [detail, out] : {std::pair{MeshDetail::Coarse, &g.coarseMeshes[i]},
                               std::pair{MeshDetail::Tiny, &g.tinyMeshes[i]}}) {
      *out = BuildMesh(kKinds[i], detail);
      const float grow = CoverScale(kKinds[i], detail);
      for (MeshVertex& v : out->vertices) v.position = v.position * grow;
    }
  }
  for (Stream* st : {&g.still, &g.moving, &g.blended, &g.decals}) st->Make();
  g.shadowStill.Make();
  g.shadowMoving.Make();
  g.restoreQuads.Make({{2, 0}});
  g.edgeQuads.Make({{2, 0}});
  g.resetQuads.Make({{2, 0}});
  g.copyQuads.Make({{2, 0}});

  glGenVertexArrays(1, &g.colorVao);
  glBindVertexArray(g.colorVao);
  glBindBuffer(GL_ARRAY_BUFFER, g.colorBuffer.id);
  SetLayout<ColorVertex>({{3, offsetof(ColorVertex, position)},
                          {4, offsetof(ColorVertex, color)},
                          {2, offsetof(ColorVertex, uv)},
                          {2, offsetof(ColorVertex, mask)},
                          {1, offsetof(ColorVertex, shape)},
                          {1, offsetof(ColorVertex, pattern)}});
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

GlRenderer::~GlRenderer() = default;

void GlRenderer::Draw(const SceneDrawList& list, int viewportWidth, int viewportHeight) {
  Impl& g = *impl_;
  int calls = 0;
  const int w = viewportWidth, h = viewportHeight;
  // A software renderer keeps the scene in its own target and draws again only what changed;
  // multisampling on it (when the edge filter is not wanted) draws everything every frame.
  const bool wantsSamples = settings_.msaaSamples > 1;
  const bool retained = list.hasCamera && g.software &&
                        (!wantsSamples || settings_.edgeFilterOnSoftware) && g.EnsureEdge(w, h);
  const bool edge = retained && wantsSamples && g.EnsureSmooth(w, h);
  const int samples = list.hasCamera && !retained ? g.EnsureMsaa(settings_.msaaSamples, w, h) : 0;
  samplesUsed_ = std::max(1, samples);
  edgeFiltered_ = edge;
  const GLuint target = retained ? g.edgeFbo : samples > 1 ? g.msaaFbo : 0;
  // In the kept target the clear colour is a whole step of its 8 bits, so that a cell cleared by
  // a quad (see below) holds exactly what a clear leaves.
  auto step8 = [](float c) { return std::round(std::clamp(c, 0.0f, 1.0f) * 255.0f) / 255.0f; };
  const Color clear = retained ? Color{step8(kClearColor.r), step8(kClearColor.g),
                                       step8(kClearColor.b), step8(kClearColor.a)}
                               : kClearColor;
  auto clearTarget = [&] {
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    glViewport(0, 0, w, h);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glStencilMask(0xff);
    glClearColor(clear.r, clear.g, clear.b, clear.a);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | (retained ? GL_STENCIL_BUFFER_BIT : 0));
  };
  if (!list.hasCamera) {
    edgeFiltered_ = false;
    g.retainedValid = false;
    clearTarget();
    drawCalls_ = 0;
    cellsDrawn_ = 1;
    return;
  }
  if (!retained) g.retainedValid = false;

  const auto split = std::find_if(list.opaque.begin(), list.opaque.end(),
                                  [](const MeshDraw& d) { return !d.still; });
  const std::size_t stillCount = static_cast<std::size_t>(split - list.opaque.begin());
  const float tanHalf = std::tan(list.camera.FieldOfView() * 0.5f * kPi / 180.0f);
  g.pixelsPerUnit = static_cast<float>(list.camera.Height()) * 0.5f / tanHalf;
  g.eye = list.camera.Position();
  g.eyeForward = list.camera.Forward();
  const Matrix4x4 viewProjection = list.camera.ViewProjectionMatrix();

  bool shadows = settings_.shadows && list.hasBounds &&
                 g.EnsureShadow(std::clamp(settings_.shadowMapSize, 256, 4096));
  // The floor is part of the bounds, so the map covers the whole room. The box is rounded out to
  // half metres, so that a waiter's bobbing head does not move the light (and make the still
  // casters' depth be drawn again) every frame.
  const std::size_t stillCasters =
      static_cast<std::size_t>(std::find_if(list.shadowCasters.begin(), list.shadowCasters.end(),
                                            [](const MeshDraw& d) { return !d.still; }) -
                               list.shadowCasters.begin());
  Matrix4x4 light;
  bool shadowChanged = true;
  bool otherLight = true;  // the map in use was drawn through another light, or none
  if (shadows) {
    auto out = [](Vector3 v, float sign) {
      auto step = [sign](float x) {
        return sign < 0 ? std::floor(x * 2.0f) * 0.5f : std::ceil(x * 2.0f) * 0.5f;
      };
      return Vector3{step(v.x), step(v.y), step(v.z)};
    };
    light = LightViewProjection(kLightDirection, out(list.boundsMin, -1), out(list.boundsMax, 1));
    auto row = [&light](int i) {
      return Vector3{light.at(i, 0), light.at(i, 1), light.at(i, 2)}.Magnitude();
    };
    g.shadowTexelsPerUnit = static_cast<float>(g.shadowSize) * 0.5f * std::max(row(0), row(1));
    const MeshDraw* casters = list.shadowCasters.data();
    if (!g.stillShadowBuilt.Fits(list.staticKey, light)) {
      g.shadowStill.Clear();
      g.BuildShadow(list.opaque.data(), list.opaque.data() + stillCount, g.shadowStill, light);
      g.BuildShadow(casters, casters + stillCasters, g.shadowStill, light);
      g.shadowStill.Upload();
      g.stillShadowBuilt.Set(list.staticKey, light);
    }
    g.shadowMoving.Clear();
    g.movingRects.clear();
    g.BuildShadow(list.opaque.data() + stillCount, list.opaque.data() + list.opaque.size(),
                  g.shadowMoving, light, &g.movingRects);
    g.BuildShadow(casters + stillCasters, casters + list.shadowCasters.size(), g.shadowMoving,
                  light, &g.movingRects);
    shadows = !g.shadowStill.vertices.empty() || !g.shadowMoving.vertices.empty();
    // The map is drawn again only when something in it changed: in the drawing phase nothing
    // moves, and a ragdoll standing at rest shifts by far less than a texel.
    otherLight = !g.map().ready || std::memcmp(g.map().light.m, light.m, sizeof light.m) != 0;
    shadowChanged =
        otherLight || !g.stillShadowDrawn.Fits(list.staticKey, light) || !g.MovingShadowFits();
    if (shadowChanged) g.shadowMoving.Upload();
  }

  // Which cells to draw again. Everything when what every pixel depends on changed: the window,
  // the camera, the light, the settings. A change of the still scenery counts through the cell
  // hashes of its draws and of its shadows, as any other draw's.
  bool partial = false;
  bool looking = false;  // the cells' hashes and the shadows' footprints are kept this frame
  if (retained) {
    std::uint64_t context = Impl::MixWords(0xc0de, viewProjection.m, sizeof viewProjection.m);
    if (shadows) context = Impl::MixWords(context, light.m, sizeof light.m);
    const std::uint64_t flags[] = {static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h),
                                   static_cast<std::uint64_t>(shadows),
                                   static_cast<std::uint64_t>(edge),
                                   static_cast<std::uint64_t>(settings_.shadowMapSize)};
    for (std::uint64_t f : flags) context = Impl::Mix(context, f);
    const bool newContext = context != g.contextKey;
    g.contextKey = context;
    // A new room or view may be a calm one: look again at once.
    if (newContext) g.blindLeft = 0, g.busyFrames = 0;
    looking = settings_.redrawChangedOnly && g.blindLeft == 0;
    if (!looking) {
      if (g.blindLeft > 0) --g.blindLeft;
      g.Survey(list, viewProjection, w, h, true);
      g.retainedValid = false;
      g.wasBlind = true;
      cellsDrawn_ = 1;
    } else {
      if (g.wasBlind) {
        // The shadow footprints were not kept: this frame's map is drawn again and every cell
        // counts as shadowed anew.
        g.wasBlind = false;
        g.footBefore.clear();
        g.unjudged = 2;
        if (shadows && !shadowChanged) shadowChanged = true, g.shadowMoving.Upload();
      }
      g.Survey(list, viewProjection, w, h);
      const bool full = !g.retainedValid || newContext || (shadows && !g.map().ready);
      g.retainedValid = true;
      g.cellsDrawn = g.MarkDamage(full);
      partial = !full;
      cellsDrawn_ = g.damaged.empty()
                        ? 1
                        : static_cast<double>(g.cellsDrawn) / static_cast<double>(g.damaged.size());
      if (g.unjudged > 0) {
        --g.unjudged;
      } else if (partial) {
        g.busyFrames = cellsDrawn_ > Impl::kBusyShare ? g.busyFrames + 1 : 0;
        if (g.busyFrames >= Impl::kBusyFrames) g.blindLeft = Impl::kBlindFrames, g.busyFrames = 0;
      }
    }
  } else {
    cellsDrawn_ = 1;
  }
  const bool drawScene = !partial || g.cellsDrawn > 0;

  // Still scenery is built and uploaded only when it changed; the rest every frame.
  // The still scenery's detail depends on the camera too.
  if (!g.stillBuilt.Fits(list.stillMeshKey, viewProjection)) {
    g.peopleVertices = 0;
    g.Build(list.opaque.data(), list.opaque.data() + stillCount, g.still, viewProjection);
    g.stillPeopleVertices = g.peopleVertices;
    g.still.Upload();
    g.stillBuilt.Set(list.stillMeshKey, viewProjection);
    ++stillUploads_;
  }
  const std::uint8_t* stillTouch = partial ? g.opaqueTouch.data() : nullptr;
  g.peopleVertices = 0;
  g.Build(list.opaque.data() + stillCount, list.opaque.data() + list.opaque.size(), g.moving,
          viewProjection, partial ? g.opaqueTouch.data() + stillCount : nullptr);
  const std::size_t movingPeopleVertices = g.peopleVertices;
  g.moving.Upload();
  g.blended.Clear();
  for (std::size_t i = 0; i < list.blended.size(); ++i)
    if (!partial || g.blendedTouch[i]) g.Append(list.blended[i], g.blended, &viewProjection);
  g.blended.Upload();
  g.decals.Clear();
  for (std::size_t i = 0; i < list.decals.size(); ++i)
    if (!partial || g.decalTouch[i]) g.Append(list.decals[i], g.decals);
  g.decals.Upload();

  // The map drawn at the end of the last frame is finished by now; drawing it here instead would
  // make this frame wait for it before the scene can read it.
  census_ = {};
  // A map seen through another light (the first frame, a new room) would throw the shadows of
  // what it holds across this one: then this frame draws its own map first and waits for it.
  if (shadows && otherLight) {
    g.DrawShadowMap(light, list.staticKey, calls), ++shadowMapsDrawn_;
    if (looking) g.ShadowMapRedrawn(list, viewProjection, light, w, h, stillCount, stillCasters);
    shadowChanged = false;  // it holds this frame's casters
  }
  // From a fragment's window position and depth to where the map's light saw that point.
  Matrix4x4 windowToNdc;
  windowToNdc.at(0, 0) = 2.0f / static_cast<float>(w);
  windowToNdc.at(1, 1) = 2.0f / static_cast<float>(h);
  windowToNdc.at(2, 2) = 2.0f;
  windowToNdc.at(0, 3) = windowToNdc.at(1, 3) = windowToNdc.at(2, 3) = -1.0f;
  const Matrix4x4 windowToLight = g.map().light * viewProjection.Inverse() * windowToNdc;

  std::size_t stillDrawnVertices = 0;
  if (drawScene) {
    if (partial) {
      // The cells to draw again get the clear colour and depth and this frame's stencil value;
      // the scene is drawn where the stencil holds it. The value changes every frame, so no
      // clear is needed until it wraps.
      glBindFramebuffer(GL_FRAMEBUFFER, target);
      glViewport(0, 0, w, h);
      glDisable(GL_SCISSOR_TEST);
      glStencilMask(0xff);
      if (++g.stencilRef == 0) {
        glClearStencil(0);
        glClear(GL_STENCIL_BUFFER_BIT);
        g.stencilRef = 1;
      }
      g.CellQuads(
          w, h, [&g](std::size_t c) { return g.damaged[c] != 0; }, g.resetQuads);
      g.resetQuads.Upload();
      glEnable(GL_STENCIL_TEST);
      glStencilFunc(GL_ALWAYS, g.stencilRef, 0xff);
      glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(GL_ALWAYS);
      glDepthMask(GL_TRUE);
      glDisable(GL_BLEND);
      glDisable(GL_CULL_FACE);
      glUseProgram(g.resetProgram);
      glUniform4f(g.uResetColor, clear.r, clear.g, clear.b, clear.a);
      glUniform1f(g.uResetDepth, 1.0f);
      g.resetQuads.Draw(calls, 0, g.resetQuads.vertices.size());
      glStencilFunc(GL_EQUAL, g.stencilRef, 0xff);
      glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
      glStencilMask(0);
    } else {
      clearTarget();
    }
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, shadows ? g.map().texture : 0);
    const float texel = shadows ? 1.0f / static_cast<float>(g.shadowSize) : 0.0f;
    const MeshProgram* bound = nullptr;
    auto use = [&](const MeshProgram& p) {
      if (bound == &p) return;
      bound = &p;
      glUseProgram(p.id);
      glUniformMatrix4fv(p.viewProjection, 1, GL_FALSE, viewProjection.m);
      glUniformMatrix4fv(p.windowToLight, 1, GL_FALSE, windowToLight.m);
      glUniform3f(p.lightDirection, kLightDirection.x, kLightDirection.y, kLightDirection.z);
      glUniform3fv(p.sun, 1, kSun);
      glUniform3fv(p.sky, 1, kSky);
      glUniform3fv(p.ground, 1, kGround);
      glUniform1i(p.shadowMap, 0);
      glUniform2f(p.shadowTexel, texel, texel);
    };
    // Each run with its surface's variant; decals with theirs.
    auto meshes = [&](const Stream& st, const std::uint8_t* touches, bool decal) {
      g.DrawStream(
          st, touches,
          [&](int surface) {
            use(decal ? g.decalPrograms[shadows] : g.meshPrograms[shadows][surface]);
          },
          calls);
    };
    meshes(g.still, stillTouch, false);
    if (stillTouch) {
      for (const Stream::Piece& p : g.still.pieces)
        if (stillTouch[p.draw]) stillDrawnVertices += static_cast<std::size_t>(p.count);
    } else {
      stillDrawnVertices = g.still.vertices.size();
    }
    meshes(g.moving, nullptr, false);

    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    meshes(g.blended, nullptr, false);

    // Decals and lines lie on what is under them: pull them forward in depth so they win.
    glDisable(GL_CULL_FACE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-1.0f, -4.0f);
    meshes(g.decals, nullptr, true);
    glUseProgram(g.colorProgram);
    glUniformMatrix4fv(g.uColorViewProjection, 1, GL_FALSE, viewProjection.m);
    g.DrawColored(list.lines, calls);
    glDisable(GL_POLYGON_OFFSET_FILL);
    g.DrawColored(list.particles, calls);

    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glStencilMask(0xff);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // The next frame's shadow map, from this frame's casters, into the map the scene did not read.
  if (shadows) {
    if (shadowChanged) {
      census_.shadowStill = g.stillShadowDrawn.Fits(list.staticKey, light)
                                ? 0
                                : static_cast<long long>(g.shadowStill.vertices.size() / 3);
      census_.shadowMoving = static_cast<long long>(g.shadowMoving.vertices.size() / 3);
      g.DrawShadowMap(light, list.staticKey, calls), ++shadowMapsDrawn_;
      if (looking) g.ShadowMapRedrawn(list, viewProjection, light, w, h, stillCount, stillCasters);
    }
  } else {
    g.maps[0].ready = g.maps[1].ready = false;
  }
  auto blitToWindow = [&](GLuint from) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  };
  if (edge) {
    if (drawScene) {
      // Only round what has silhouettes: there a cheap pass copies the scene and marks in the
      // smoothed target's depth the pixels whose brightness steps, and the filter runs behind a
      // depth test on the marked ones. The software renderer shades no 4 x 4 block that fails
      // it everywhere, so only silhouettes, seams and shadow edges on furniture and people pay
      // for the filter. Elsewhere near a change the scene is copied as it is.
      glBindFramebuffer(GL_FRAMEBUFFER, g.smoothFbo);
      glViewport(0, 0, w, h);
      if (!partial) {
        // The whole scene in one blit, which the software renderer runs on its fast path for
        // plain copies: about a third of the price of a pass that reads the scene.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, g.edgeFbo);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, g.smoothFbo);
      }
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, g.edgeColor);
      if (partial) {
        g.CellQuads(
            w, h, [&g](std::size_t c) { return g.composite[c] && !g.silhouette[c]; }, g.copyQuads);
        if (!g.copyQuads.vertices.empty()) {
          g.copyQuads.Upload();
          glUseProgram(g.copyProgram);
          glUniform1i(g.uCopyScene, 0);
          g.copyQuads.Draw(calls, 0, g.copyQuads.vertices.size());
        }
      }
      g.CellQuads(
          w, h,
          [&g, partial](std::size_t c) { return g.silhouette[c] && (!partial || g.composite[c]); },
          g.edgeQuads);
      if (!g.edgeQuads.vertices.empty()) {
        g.edgeQuads.Upload();
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_ALWAYS);
        glUseProgram(g.markProgram);
        glUniform1i(g.uMarkScene, 0);
        g.edgeQuads.Draw(calls, 0, g.edgeQuads.vertices.size());
        // At depth 0.5: drawn where the mark is 0.
        glDepthMask(GL_FALSE);
        glDepthFunc(GL_GREATER);
        glUseProgram(g.edgeProgram);
        glUniform1i(g.uEdgeScene, 0);
        glUniform2f(g.uEdgeTexel, 1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h));
        g.edgeQuads.Draw(calls, 0, g.edgeQuads.vertices.size());
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_DEPTH_TEST);
      }
      glBindVertexArray(0);
      glBindTexture(GL_TEXTURE_2D, 0);
      glUseProgram(0);
    }
    blitToWindow(g.smoothFbo);
  } else if (target) {
    blitToWindow(target);
  }
  glBindVertexArray(0);
  glUseProgram(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  std::sort(g.detailNow.begin(), g.detailNow.end(),
            [](const Impl::DetailOf& a, const Impl::DetailOf& b) { return a.key < b.key; });
  g.detailBefore.swap(g.detailNow);
  g.detailNow.clear();
  drawCalls_ = calls;
  auto triangles = [](std::size_t vertices) { return static_cast<long long>(vertices / 3); };
  census_.still = drawScene ? triangles(stillDrawnVertices) : 0;
  census_.moving = drawScene ? triangles(g.moving.vertices.size()) : 0;
  census_.blended = drawScene ? triangles(g.blended.vertices.size()) : 0;
  census_.decals = drawScene ? triangles(g.decals.vertices.size()) : 0;
  census_.people = triangles((stillTouch ? 0 : g.stillPeopleVertices) + movingPeopleVertices);
  census_.lines = drawScene ? triangles(list.lines.size()) : 0;
  census_.particles = drawScene ? triangles(list.particles.size()) : 0;
}

}  // namespace Runtime::Window
