/*
 * Runs the engine's components inside a real Engine, first built directly in code, then loaded
 * from JSON scenes, then copied with Instantiate. The direct tests set a component up, step the
 * engine where time matters and read the result back. The data tests write a scene and its assets
 * to a temporary folder, and SceneBuilder turns them into objects whose fields are checked before
 * frames are run. The cloning test changes a copied object tree and checks that the source keeps
 * its own state.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/components/components.h"
#include "platform/core/log.h"
#include "platform/core/scene_loader.h"

using namespace Runtime;
namespace fs = std::filesystem;

namespace {

TEST(Animator, TriggerByHashStartsGestureAndIsConsumed) {
  ScopedLogCapture log;
  Engine engine;
  auto* animator = engine.CreateGameObject("Guest")->AddComponent<Animator>();
  const int wave = Animator::StringToHash("wave");
  EXPECT_EQ(wave, Animation::Params::kWave);
  // A trigger stays set until an engine step consumes it and starts the gesture, so it reads true
  // before Step and false after. The bool and float set beside it keep their values.
  animator->SetTrigger(wave);
  animator->SetBool(Animator::StringToHash("isSitting"), true);
  animator->SetFloat(Animator::StringToHash("forward"), 0.4f);
  EXPECT_TRUE(animator->GetTrigger(wave));
  engine.Step();
  EXPECT_FALSE(animator->GetTrigger(wave));
  EXPECT_EQ(animator->humanoid().ActiveGesture(), Animation::Gesture::Wave);
  EXPECT_TRUE(animator->GetBool(Animation::Params::kIsSitting));
  EXPECT_FLOAT_EQ(animator->GetFloat(Animation::Params::kForward), 0.4f);

  // Time scale 0: the animator does not advance.
  float t = animator->humanoid().GestureTime();
  engine.time().timeScale = 0;
  engine.RunFrames(5);
  EXPECT_FLOAT_EQ(animator->humanoid().GestureTime(), t);
  engine.time().timeScale = 1;
  engine.RunFrames(5);
  // Five frames of 1/60 s advance the gesture by about 0.083 s, counted from t because the five
  // frames at scale 0 added nothing.
  EXPECT_NEAR(animator->humanoid().GestureTime(), t + 5.0f / 60.0f, 1e-4f);
}

TEST(Camera, RayToFloorAndBackWithinAPixel) {
  ScopedLogCapture log;
  Engine engine;
  engine.SetScreenSize(800, 600);
  GameObject* other = engine.CreateGameObject("Other");
  // This camera is created first and has no tag, so the checks on main() show that the MainCamera
  // tag wins over creation order, and that an untagged camera steps in while the tagged object is
  // inactive.
  other->AddComponent<Camera>();
  GameObject* go = engine.CreateGameObject("Main Camera");
  go->SetTag("MainCamera");
  auto* cam = go->AddComponent<Camera>();
  cam->FieldOfView = 50;
  go->transform()->SetPosition({0, 10, -8});
  go->transform()->SetEulerAngles({55, 10, 0});
  EXPECT_EQ(Camera::main(), cam);
  go->SetActive(false);
  EXPECT_EQ(Camera::main(), other->GetComponent<Camera>());
  go->SetActive(true);

  // The camera stands 10 above this plane and is pitched 55 degrees towards it, so rays from near
  // the screen's edges still meet the floor. Projecting each hit back must give the starting
  // pixel, which ties ScreenPointToRay and WorldToScreenPoint to the same view.
  Plane floor(Vector3::Up(), Vector3::Zero());
  for (Vector3 screen : {Vector3(400, 300, 0), Vector3(10, 590, 0), Vector3(790, 200, 0)}) {
    Ray ray = Camera::main()->ScreenPointToRay(screen);
    float enter = 0;
    ASSERT_TRUE(floor.Raycast(ray, enter)) << screen.x << "," << screen.y;
    Vector3 hit = ray.GetPoint(enter);
    EXPECT_NEAR(hit.y, 0.0f, 1e-4f);
    Vector3 back = cam->WorldToScreenPoint(hit);
    EXPECT_NEAR(back.x, screen.x, 1.0f);
    EXPECT_NEAR(back.y, screen.y, 1.0f);
    // A positive z means the point is in front of the camera; x and y alone would not tell.
    EXPECT_GT(back.z, 0.0f);
  }
  // Near is a plain field, so a bad value is accepted here and rejected only when a ray is asked
  // for.
  cam->Near = -1;
  EXPECT_THROW(cam->ScreenPointToRay({0, 0, 0}), std::invalid_argument);
}

TEST(Camera, NoCameraIsNone) {
  Engine engine;
  EXPECT_EQ(Camera::main(), nullptr);
}

TEST(LineRenderer, PositionsAndGradient) {
  Engine engine;
  auto* line = engine.CreateGameObject("Line")->AddComponent<LineRenderer>();
  line->SetPositionCount(3);
  const Vector3 pts[] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
  // Only two of the three slots are written, so the third still holds the zero it got from
  // SetPositionCount.
  line->SetPositions(std::span<const Vector3>(pts, 2));
  EXPECT_TRUE(line->GetPosition(1) == Vector3(2, 0, 0));
  EXPECT_TRUE(line->GetPosition(2) == Vector3::Zero());
  line->SetPositions(pts);  // extra entries ignored
  EXPECT_EQ(line->positionCount(), 3);
  EXPECT_TRUE(line->GetPosition(2) == Vector3(3, 0, 0));
  line->SetPosition(0, {9, 9, 9});
  EXPECT_TRUE(line->polyline().GetPosition(0) == Vector3(9, 9, 9));
  // With a count of 3 the valid indices are 0 to 2. Single-point access throws outside them,
  // unlike the bulk SetPositions, which drops the surplus.
  EXPECT_THROW(line->SetPosition(3, {}), std::out_of_range);
  EXPECT_THROW(line->GetPosition(-1), std::out_of_range);
  EXPECT_THROW(line->SetPositionCount(-2), std::invalid_argument);
  line->SetColorGradient(Render::Gradient::Solid(Color(1, 0, 0, 1)));
  EXPECT_FLOAT_EQ(line->polyline().ColorAt(0.5f).g, 0.0f);
}

TEST(BezierPathComponent, WorldPointsAndBadAnchors) {
  Engine engine;
  GameObject* go = engine.CreateGameObject("Route");
  auto* path = go->AddComponent<BezierPathComponent>();
  // A new path has no anchors and so no curve to evaluate.
  EXPECT_THROW(path->GetPointAtTime(0), std::invalid_argument);
  path->Anchors = {{0, 0, 0}, {0, 0, 2}, {0, 0, 4}};
  go->transform()->SetPosition({1, 0, 1});
  go->transform()->SetEulerAngles({0, 90, 0});  // local +z becomes world +x
  EXPECT_TRUE(path->GetPointAtTime(0) == Vector3(1, 0, 1));
  // Halfway along three evenly spaced anchors is the middle one, local (0, 0, 2). The 90 degree
  // turn makes it (2, 0, 0) and the object's position moves it to (3, 0, 1).
  Vector3 mid = path->GetPointAtTime(0.5f);
  EXPECT_NEAR(mid.x, 3.0f, 1e-3f);
  EXPECT_NEAR(mid.z, 1.0f, 1e-3f);
  path->Anchors.push_back({0, 0, 6});  // edits are picked up
  // The new end (0, 0, 6) turns into (6, 0, 0) and lands at x = 7. The path was already evaluated
  // with three anchors, so a result kept from then would give 5.
  EXPECT_NEAR(path->GetPointAtTime(1).x, 7.0f, 1e-3f);
  // One control point does not fit four anchors, and the mismatch is reported on the next
  // evaluation, not on assignment.
  path->Controls = {{0, 0, 1}};
  EXPECT_THROW(path->GetPointAtTime(0.5f), std::invalid_argument);
}

// Gives each test its own asset folder, named after the process id and the test so that runs side
// by side do not share files. Component types are registered before any scene is built, since
// scenes refer to them by name.
class ComponentData : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterComponentTypes();
    root = fs::temp_directory_path() /
           ("brovana-components-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A leftover folder of the same name would mix old assets into this test, so it is cleared
    // first.
    fs::remove_all(root);
    fs::create_directories(root / "materials");
  }
  void TearDown() override { fs::remove_all(root); }
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // builder reads it. It creates no folders: rel must lie in root or in materials.
  void Write(const std::string& rel, const std::string& text) { std::ofstream(root / rel) << text; }
  fs::path root;
  ScopedLogCapture log;
};

TEST_F(ComponentData, SceneSetsComponentFields) {
  Write("materials/red.json", R"({"type": "Runtime.MaterialAsset", "name": "Red", "fields": {
      "Color": [1, 0, 0, 1], "Shader": "Unlit",
      "Floats": [{"Name": "_fillPercent", "Value": 0.25}]}})");
  // The table stands on the straight line between the waiter at x = -3 and its later goal at x =
  // 3. The gradient's colour keys are listed with time 1 before time 0 on purpose, and
  // NavMeshFloor is named without the Runtime prefix the others carry.
  Write("scene.json", R"({"name": "Diner", "objects": [
    {"name": "Floor", "components": [{"type": "NavMeshFloor", "fields": {"Size": [8, 6]}}]},
    {"name": "Table", "position": [0, 0, 0], "components": [
      {"type": "Runtime.NavMeshObstacle", "fields": {"Center": [0, 0.5, 0], "Size": [1, 1, 1]}},
      {"type": "Runtime.MeshRenderer", "fields": {"Mesh": "Cylinder",
                                                  "Material": {"asset": "materials/red.json"}}}]},
    {"name": "Waiter", "position": [-3, 0, 0], "components": [
      {"type": "Runtime.NavMeshAgent", "fields": {"Speed": 1.5, "Acceleration": 20,
        "AngularSpeed": 360, "AutoBraking": false, "StoppingDistance": 0.1, "Radius": 0.3}},
      {"type": "Runtime.Animator", "fields": {"PhaseOffset": 0.7}}]},
    {"name": "Line", "components": [{"type": "Runtime.LineRenderer", "fields": {
      "PositionCount": 4, "Width": 0.2,
      "ColorGradient": {"ColorKeys": [{"Color": [0, 0, 1, 1], "Time": 1},
                                      {"Color": [1, 0, 0, 1], "Time": 0}],
                        "AlphaKeys": [{"Alpha": 0.5, "Time": 0}]}}}]},
    {"name": "Fx", "components": [{"type": "Runtime.ParticleSystem", "fields": {
      "EmissionRate": 30, "StartLifetime": 0.5, "Seed": 7, "PlayOnAwake": true,
      "Material": {"asset": "materials/red.json"}}}]},
    {"name": "Cam", "tag": "MainCamera", "components": [
      {"type": "Runtime.Camera", "fields": {"FieldOfView": 40, "Near": 0.1, "Far": 50}}]},
    {"name": "Route", "components": [{"type": "Runtime.BezierPathComponent", "fields": {
      "Anchors": [[0, 0, 0], [1, 0, 1], [2, 0, 0]]}}]}
  ]})");
  Engine engine;
  AssetDatabase assets(root);
  SceneBuilder builder(engine, assets);
  builder.BuildScene("scene.json");

  auto* renderer = engine.Find("Table")->GetComponent<MeshRenderer>();
  EXPECT_EQ(renderer->Mesh, Render::MeshKind::Cylinder);
  ASSERT_TRUE(renderer->Material);
  EXPECT_EQ(renderer->material()->Shader(), "Unlit");
  EXPECT_FLOAT_EQ(renderer->material()->GetColor().g, 0.0f);
  EXPECT_FLOAT_EQ(renderer->material()->GetFloat("_fillPercent"), 0.25f);

  auto* agent = engine.Find("Waiter")->GetComponent<NavMeshAgent>();
  EXPECT_FLOAT_EQ(agent->speed(), 1.5f);
  EXPECT_FALSE(agent->autoBraking());
  EXPECT_FLOAT_EQ(agent->radius(), 0.3f);
  EXPECT_FLOAT_EQ(agent->agent().AngularSpeed(), 360.0f);
  EXPECT_FLOAT_EQ(engine.Find("Waiter")->GetComponent<Animator>()->PhaseOffset, 0.7f);

  auto* line = engine.Find("Line")->GetComponent<LineRenderer>();
  EXPECT_EQ(line->positionCount(), 4);
  EXPECT_FLOAT_EQ(line->width(), 0.2f);
  ASSERT_EQ(line->colorGradient().ColorKeys().size(), 2u);
  EXPECT_FLOAT_EQ(line->colorGradient().ColorKeys()[0].time, 0.0f);  // sorted
  // Halfway between red at 0 and blue at 1, red is 0.5. The single alpha key at time 0 holds for
  // the whole gradient, so alpha is 0.5 too.
  Color mid = line->colorGradient().Evaluate(0.5f);
  EXPECT_NEAR(mid.r, 0.5f, 1e-4f);
  EXPECT_NEAR(mid.a, 0.5f, 1e-4f);

  auto* fx = engine.Find("Fx")->GetComponent<ParticleSystem>();
  EXPECT_TRUE(fx->isPlaying());
  EXPECT_EQ(fx->settings().seed, 7u);
  EXPECT_EQ(fx->renderer().material, renderer->material());  // one asset, one shared material
  // Half a second at 30 particles per second emits about 15, well over the 5 asked for.
  engine.RunFrames(30);
  EXPECT_GT(fx->particleCount(), 5);

  EXPECT_FLOAT_EQ(Camera::main()->FieldOfView, 40.0f);
  EXPECT_NEAR(engine.Find("Route")->GetComponent<BezierPathComponent>()->GetPointAtTime(1).x, 2.0f,
              1e-4f);

  // The navigation mesh came from the scene's floor and table.
  ASSERT_TRUE(agent->SetDestination({3, 0, 0}));
  // The straight 6 units at speed 1.5 take about 4 s, or 240 frames, so 600 leave room for
  // speeding up and going round the table.
  EXPECT_TRUE(engine.RunUntil([&] { return agent->remainingDistance() == 0; }, 600));
  EXPECT_NEAR(engine.Find("Waiter")->transform()->position().x, 3.0f, 0.15f);
  EXPECT_TRUE(log->Messages(LogChannel::Exception).empty());
}

TEST_F(ComponentData, BadFieldValuesGiveDataErrors) {
  struct Case {
    const char* component;
    const char* why;
  };
  // Each fragment is placed in an otherwise valid scene, so the named field is the only reason to
  // fail. The misspelt "Colour" shows that unknown keys are errors rather than being ignored.
  for (const Case& c : {Case{R"({"type": "Runtime.MeshRenderer", "fields": {"Mesh": "Teapot"}})",
                             "unknown mesh name"},
                        Case{R"({"type": "Runtime.NavMeshAgent", "fields": {"Speed": "fast"}})",
                             "wrong field type"},
                        Case{R"({"type": "Runtime.LineRenderer", "fields": {
                                 "ColorGradient": {"ColorKeys": [{"Colour": [1, 1, 1, 1]}]}}})",
                             "unknown gradient key field"}}) {
    Write("bad.json", std::string(R"({"name": "Bad", "objects": [{"name": "X", "components": [)") +
                          c.component + "]}]}");
    Engine engine;
    AssetDatabase assets(root);
    SceneBuilder builder(engine, assets);
    EXPECT_THROW(builder.BuildScene("bad.json"), DataError) << c.why;
  }
}

TEST(Cloning, WaiterTreeCopiesAreIndependent) {
  ScopedLogCapture log;
  Engine engine;
  RegisterComponentTypes();
  engine.CreateGameObject("Floor")->AddComponent<NavMeshFloor>()->Size = {20, 20};
  auto asset = std::make_shared<MaterialAsset>();
  asset->Color = Color(0, 1, 0, 1);

  GameObject* waiter = engine.CreateGameObject("Waiter");
  auto* agent = waiter->AddComponent<NavMeshAgent>();
  agent->SetSpeed(2.5f);
  waiter->AddComponent<Animator>();
  GameObject* body = engine.CreateGameObject("Body", waiter->transform());
  // Body and Line are children of the waiter, so Instantiate has to copy the whole tree and not
  // just the root's components.
  body->AddComponent<MeshRenderer>()->SetMaterial(asset);
  GameObject* line = engine.CreateGameObject("Line", waiter->transform());
  line->AddComponent<LineRenderer>()->SetPositionCount(3);
  line->GetComponent<LineRenderer>()->SetPosition(1, {1, 2, 3});

  GameObject* copy = engine.Instantiate(waiter);
  copy->transform()->SetPosition({5, 0, 5});
  auto* copyAgent = copy->GetComponent<NavMeshAgent>();
  ASSERT_NE(copyAgent, nullptr);
  EXPECT_NE(copyAgent, agent);
  EXPECT_FLOAT_EQ(copyAgent->speed(), 2.5f);

  // Separate agents: only the copy walks.
  ASSERT_TRUE(copyAgent->SetDestination({5, 0, -5}));
  // Half a second at 2.5 units per second covers at most 1.25 units; the check asks for 0.5, which
  // allows for the agent gathering speed.
  engine.RunFrames(30);
  EXPECT_TRUE(waiter->transform()->position() == Vector3::Zero());
  EXPECT_LT(copy->transform()->position().z, 4.5f);

  // Separate animators.
  copy->GetComponent<Animator>()->SetBool(Animation::Params::kIsWalking, true);
  EXPECT_FALSE(waiter->GetComponent<Animator>()->GetBool(Animation::Params::kIsWalking));

  // Renderers: the authored material is shared until one is given a copy of its own.
  auto* copyBody = copy->transform()->Find("Body")->gameObject()->GetComponent<MeshRenderer>();
  auto* body0 = body->GetComponent<MeshRenderer>();
  EXPECT_EQ(copyBody->material(), body0->material());
  // Both renderers point at the same material, so setting the colour on it directly would tint the
  // original too. Cloning first keeps the change to the copy, and the original's red stays 0.
  auto tinted = copyBody->material()->Clone();
  tinted->SetColor(Color(1, 1, 0, 1));
  copyBody->SetMaterial(tinted);
  EXPECT_FLOAT_EQ(body0->material()->GetColor().r, 0.0f);

  auto* copyLine = copy->transform()->Find("Line")->gameObject()->GetComponent<LineRenderer>();
  EXPECT_TRUE(copyLine->GetPosition(1) == Vector3(1, 2, 3));
  // Clearing the point in the copy must leave the source's (1, 2, 3) alone, which holds only if
  // each line has its own positions.
  copyLine->SetPosition(1, {});
  EXPECT_TRUE(line->GetComponent<LineRenderer>()->GetPosition(1) == Vector3(1, 2, 3));
  EXPECT_TRUE(log->Messages(LogChannel::Exception).empty());
}

}  // namespace
