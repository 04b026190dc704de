/*
 * Supplies components that tests attach to objects to watch the runtime from inside. Some append a
 * string for each callback they get, and one holds the reference fields that loading and cloning
 * must resolve. Recorder and First write into one static journal, so their entries fall into a
 * single order, while each DragProbe keeps its own list. Scene files can name these types once
 * RegisterTestTypes has run.
 */
#pragma once
// Small components used by the runtime's own tests.
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/input.h"

namespace CoreTest {

// Records every lifecycle moment as "name:Moment" into a shared journal.
class Recorder : public Runtime::Component {
  RUNTIME_TYPE(Recorder, "CoreTest.Recorder")
 public:
  // The list is built on first use and shared by the whole process, so entries outlive the engine
  // that caused them; a test that compares the full journal must clear it first.
  static std::vector<std::string>& Journal() {
    static std::vector<std::string> j;
    return j;
  }
  std::string Label;
  void Reflect(Runtime::FieldVisitor& v) override { Runtime::Field(v, "Label", Label); }
  // The label is read at the moment of the call, so Awake on a component not yet labelled is
  // written as ":Awake".
  void Log(const char* moment) { Journal().push_back(Label + ":" + moment); }
  void Awake() override { Log("Awake"); }
  void OnEnable() override { Log("OnEnable"); }
  void Start() override { Log("Start"); }
  void FixedUpdate() override { Log("FixedUpdate"); }
  void Update() override { Log("Update"); }
  void LateUpdate() override { Log("LateUpdate"); }
  void OnDisable() override { Log("OnDisable"); }
  void OnDestroy() override { Log("OnDestroy"); }
  void OnApplicationPause(bool p) override { Log(p ? "Pause" : "Resume"); }
};

// The order of -1000 makes its Awake run ahead of a Recorder's within one build, even when the
// Recorder was added earlier.
class First : public Runtime::Component {
  RUNTIME_TYPE_ORDERED(First, "CoreTest.First", -1000)
 public:
  void Awake() override { Recorder::Journal().push_back("First:Awake"); }
};

// Holds references of every kind, for loading and cloning tests.
class Holder : public Runtime::Component {
  RUNTIME_TYPE(Holder, "CoreTest.Holder")
 public:
  int Count = 0;
  float Speed = 1.5f;
  std::string Title;
  Runtime::Vector3 Offset;
  Runtime::Ref<Runtime::GameObject> Other;
  Runtime::Ref<Runtime::Transform> Spot;
  Runtime::Ref<Recorder> Rec;
  std::vector<Runtime::Ref<Runtime::Transform>> Points;
  // These strings are the keys that scene files use under "fields", so renaming one breaks the
  // JSON in the scene tests.
  void Reflect(Runtime::FieldVisitor& v) override {
    Runtime::Field(v, "Count", Count);
    Runtime::Field(v, "Speed", Speed);
    Runtime::Field(v, "Title", Title);
    Runtime::Field(v, "Offset", Offset);
    Runtime::Field(v, "Other", Other);
    Runtime::Field(v, "Spot", Spot);
    Runtime::Field(v, "Rec", Rec);
    Runtime::Field(v, "Points", Points);
  }
};

// A drag receiver that journals what it gets.
class DragProbe : public Runtime::Component,
                  public Runtime::IBeginDragHandler,
                  public Runtime::IDragHandler,
                  public Runtime::IEndDragHandler,
                  public Runtime::IPointerDownHandler,
                  public Runtime::IPointerUpHandler {
  RUNTIME_TYPE(DragProbe, "CoreTest.DragProbe")
 public:
  std::vector<std::string> events;
  void OnBeginDrag(const Runtime::PointerEventData& e) override { Add("begin", e); }
  void OnDrag(const Runtime::PointerEventData& e) override { Add("drag", e); }
  void OnEndDrag(const Runtime::PointerEventData& e) override { Add("end", e); }
  void OnPointerDown(const Runtime::PointerEventData& e) override { Add("down", e); }
  void OnPointerUp(const Runtime::PointerEventData& e) override { Add("up", e); }

 private:
  // Keeps only x, cut to a whole number: an event at (120, 100) becomes "begin@120". Vertical
  // movement does not show.
  void Add(const char* what, const Runtime::PointerEventData& e) {
    events.push_back(std::string(what) + "@" + std::to_string(static_cast<int>(e.position.x)));
  }
};

// Fixtures call this before every test, so adding a type that is already registered has to be
// harmless.
inline void RegisterTestTypes() {
  Runtime::TypeRegistry::Add<Recorder>();
  Runtime::TypeRegistry::Add<First>();
  Runtime::TypeRegistry::Add<Holder>();
  Runtime::TypeRegistry::Add<DragProbe>();
}

}  // namespace CoreTest
