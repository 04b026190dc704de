#include "platform/window/gl/gl_renderer.h"

#include <GL/glew.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/window/mesh_data.h"

namespace Runtime::Window {

namespace {

constexpr const char* kMeshVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in float aCapsuleEnd;
uniform mat4 uModel;
uniform mat4 uViewProjection;
uniform mat3 uNormalMatrix;
uniform vec2 uCapsule;  // radius, half length; (1, 0) leaves a mesh as it is
out vec3 vNormal;
void main() {
  vec3 local = aPosition * uCapsule.x + vec3(0.0, aCapsuleEnd * uCapsule.y, 0.0);
  vNormal = uNormalMatrix * aNormal;
  gl_Position = uViewProjection * (uModel * vec4(local, 1.0));
}
)";

constexpr const char* kMeshFragment = R"(#version 330 core
in vec3 vNormal;
uniform vec4 uColor;
uniform vec3 uLightDirection;  // the way the light travels
uniform float uLit;
out vec4 fragColor;
void main() {
  vec3 n = normalize(vNormal);
  float diffuse = max(dot(n, -uLightDirection), 0.0);
  float ambient = mix(0.34, 0.48, n.y * 0.5 + 0.5);  // brighter from the sky than the ground
  vec3 lit = uColor.rgb * min(ambient + 0.62 * diffuse, 1.15);
  fragColor = vec4(mix(uColor.rgb, lit, uLit), uColor.a);
}
)";

constexpr const char* kColorVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec2 aUv;
uniform mat4 uViewProjection;
out vec4 vColor;
out vec2 vUv;
void main() {
  vColor = aColor;
  vUv = aUv;
  gl_Position = uViewProjection * vec4(aPosition, 1.0);
}
)";

constexpr const char* kColorFragment = R"(#version 330 core
in vec4 vColor;
in vec2 vUv;
uniform float uRound;  // 1: a soft disc inside the quad
out vec4 fragColor;
void main() {
  float r = length(vUv - vec2(0.5)) * 2.0;
  float alpha = vColor.a * mix(1.0, 1.0 - smoothstep(0.75, 1.0, r), uRound);
  if (alpha < 0.004) discard;
  fragColor = vec4(vColor.rgb, alpha);
}
)";

GLuint Compile(GLenum type, const char* source) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &source, nullptr);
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

GLuint Link(const char* vertex, const char* fragment) {
  GLuint vs = Compile(GL_VERTEX_SHADER, vertex);
  GLuint fs = 0;
  try {
    fs = Compile(GL_FRAGMENT_SHADER, fragment);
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

struct GpuMesh {
  GLuint vao = 0, vbo = 0, ibo = 0;
  GLsizei count = 0;
};

GpuMesh Upload(const MeshData& data) {
  GpuMesh m;
  glGenVertexArrays(1, &m.vao);
  glGenBuffers(1, &m.vbo);
  glGenBuffers(1, &m.ibo);
  glBindVertexArray(m.vao);
  glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.vertices.size() * sizeof(MeshVertex)),
               data.vertices.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER,
               static_cast<GLsizeiptr>(data.indices.size() * sizeof(std::uint32_t)),
               data.indices.data(), GL_STATIC_DRAW);
  const auto stride = static_cast<GLsizei>(sizeof(MeshVertex));
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(offsetof(MeshVertex, position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(offsetof(MeshVertex, normal)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(offsetof(MeshVertex, capsuleEnd)));
  glBindVertexArray(0);
  m.count = static_cast<GLsizei>(data.indices.size());
  return m;
}

// Inverse transpose of the model's upper 3x3, column-major, for transforming normals.
std::array<float, 9> NormalMatrix(const Matrix4x4& model) {
  Matrix4x4 inv = model.Inverse();
  std::array<float, 9> n{};
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 3; ++row) n[static_cast<std::size_t>(col * 3 + row)] = inv.at(col, row);
  return n;
}

float Determinant3(const Matrix4x4& m) {
  return m.at(0, 0) * (m.at(1, 1) * m.at(2, 2) - m.at(1, 2) * m.at(2, 1)) -
         m.at(0, 1) * (m.at(1, 0) * m.at(2, 2) - m.at(1, 2) * m.at(2, 0)) +
         m.at(0, 2) * (m.at(1, 0) * m.at(2, 1) - m.at(1, 1) * m.at(2, 0));
}

constexpr Render::MeshKind kKinds[] = {Render::MeshKind::Cube,    Render::MeshKind::Sphere,
                                       Render::MeshKind::Capsule, Render::MeshKind::Cylinder,
                                       Render::MeshKind::Quad,    Render::MeshKind::Plane};

}  // namespace

struct GlRenderer::Impl {
  GLuint meshProgram = 0, colorProgram = 0;
  GLint uModel = -1, uMeshViewProjection = -1, uNormalMatrix = -1, uCapsule = -1, uColor = -1,
        uLightDirection = -1, uLit = -1, uColorViewProjection = -1, uRound = -1;
  std::array<GpuMesh, std::size(kKinds)> meshes{};
  GLuint colorVao = 0, colorVbo = 0;

  ~Impl() {
    for (GpuMesh& m : meshes) {
      glDeleteBuffers(1, &m.vbo);
      glDeleteBuffers(1, &m.ibo);
      glDeleteVertexArrays(1, &m.vao);
    }
    glDeleteBuffers(1, &colorVbo);
    glDeleteVertexArrays(1, &colorVao);
    glDeleteProgram(meshProgram);
    glDeleteProgram(colorProgram);
  }

  const GpuMesh& Mesh(Render::MeshKind k) const {
    for (std::size_t i = 0; i < std::size(kKinds); ++i)
      if (kKinds[i] == k) return meshes[i];
    return meshes[0];
  }

  void DrawMeshes(const std::vector<MeshDraw>& draws) {
    for (const MeshDraw& d : draws) {
      glUniformMatrix4fv(uModel, 1, GL_FALSE, d.model.m);
      std::array<float, 9> n = NormalMatrix(d.model);
      glUniformMatrix3fv(uNormalMatrix, 1, GL_FALSE, n.data());
      if (d.mesh == Render::MeshKind::Capsule)
        glUniform2f(uCapsule, d.capsuleRadius, d.capsuleHalfLength);
      else
        glUniform2f(uCapsule, 1.0f, 0.0f);
      glUniform4f(uColor, d.color.r, d.color.g, d.color.b, d.color.a);
      glUniform1f(uLit, d.lit ? 1.0f : 0.0f);
      // A mirroring placement turns the winding around.
      glFrontFace(Determinant3(d.model) < 0 ? GL_CW : GL_CCW);
      const GpuMesh& mesh = Mesh(d.mesh);
      glBindVertexArray(mesh.vao);
      glDrawElements(GL_TRIANGLES, mesh.count, GL_UNSIGNED_INT, nullptr);
    }
    glFrontFace(GL_CCW);
  }

  void DrawColored(const std::vector<ColorVertex>& vertices, bool round) {
    if (vertices.empty()) return;
    glUniform1f(uRound, round ? 1.0f : 0.0f);
    glBindVertexArray(colorVao);
    glBindBuffer(GL_ARRAY_BUFFER, colorVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(ColorVertex)),
                 vertices.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
  }
};

GlRenderer::GlRenderer() : impl_(std::make_unique<Impl>()) {
  Impl& g = *impl_;
  g.meshProgram = Link(kMeshVertex, kMeshFragment);
  g.colorProgram = Link(kColorVertex, kColorFragment);
  g.uModel = glGetUniformLocation(g.meshProgram, "uModel");
  g.uMeshViewProjection = glGetUniformLocation(g.meshProgram, "uViewProjection");
  g.uNormalMatrix = glGetUniformLocation(g.meshProgram, "uNormalMatrix");
  g.uCapsule = glGetUniformLocation(g.meshProgram, "uCapsule");
  g.uColor = glGetUniformLocation(g.meshProgram, "uColor");
  g.uLightDirection = glGetUniformLocation(g.meshProgram, "uLightDirection");
  g.uLit = glGetUniformLocation(g.meshProgram, "uLit");
  g.uColorViewProjection = glGetUniformLocation(g.colorProgram, "uViewProjection");
  g.uRound = glGetUniformLocation(g.colorProgram, "uRound");
  for (std::size_t i = 0; i < std::size(kKinds); ++i) g.meshes[i] = Upload(BuildMesh(kKinds[i]));

  glGenVertexArrays(1, &g.colorVao);
  glGenBuffers(1, &g.colorVbo);
  glBindVertexArray(g.colorVao);
  glBindBuffer(GL_ARRAY_BUFFER, g.colorVbo);
  const auto stride = static_cast<GLsizei>(sizeof(ColorVertex));
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(offsetof(ColorVertex, position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(offsetof(ColorVertex, color)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(offsetof(ColorVertex, uv)));
  glBindVertexArray(0);
}

GlRenderer::~GlRenderer() = default;

void GlRenderer::Draw(const SceneDrawList& list, int viewportWidth, int viewportHeight) {
  Impl& g = *impl_;
  glViewport(0, 0, viewportWidth, viewportHeight);
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glClearColor(kClearColor.r, kClearColor.g, kClearColor.b, kClearColor.a);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (!list.hasCamera) return;

  const Matrix4x4 viewProjection = list.camera.ViewProjectionMatrix();
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glDisable(GL_BLEND);

  glUseProgram(g.meshProgram);
  glUniformMatrix4fv(g.uMeshViewProjection, 1, GL_FALSE, viewProjection.m);
  const Vector3 light = Vector3{0.35f, -1.0f, 0.45f}.Normalized();
  glUniform3f(g.uLightDirection, light.x, light.y, light.z);
  g.DrawMeshes(list.opaque);

  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  g.DrawMeshes(list.blended);

  // Lines lie on the floor: pull them forward in depth so they win against it.
  glDisable(GL_CULL_FACE);
  glUseProgram(g.colorProgram);
  glUniformMatrix4fv(g.uColorViewProjection, 1, GL_FALSE, viewProjection.m);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(-1.0f, -4.0f);
  g.DrawColored(list.lines, false);
  glDisable(GL_POLYGON_OFFSET_FILL);
  g.DrawColored(list.particles, true);

  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glBindVertexArray(0);
  glUseProgram(0);
}

}  // namespace Runtime::Window
