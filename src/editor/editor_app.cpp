/*
 * Runs the level editor as a scene of the game's own engine and switches between editing and test
 * play. In the editor scene a surface component hands input to the session and redraws when the
 * session or the window has changed. A frame hook works in both modes: while editing it feeds the
 * level check, while testing it waits for an end screen. A test play moves saved data to its own
 * folder, and leaving it restores the directory and the preferences before the editor scene is
 * loaded again.
 */
#include "editor/editor_app.h"

#include <fmt/format.h>

#include "game/autoplay/level_validator.h"
#include "game/controllers/game_controller.h"
#include "game/game_setup.h"
#include "game/share/shared_scene.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "platform/core/ui_elements.h"
#include "platform/io/files.h"

namespace Brovana::Editor {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kEditorScene = "editor";
// The end screen of a test play stays up this many frames before the editor comes back.
constexpr int kEndScreenFrames = 100;

// The whole window: pointer presses that no button takes reach the session, and the session's
// plan and panel are shown by pooled interface elements below it.
class EditorSurface : public Runtime::Component,
                      public Runtime::IPointerDownHandler,
                      public Runtime::IPointerUpHandler,
                      public Runtime::IBeginDragHandler,
                      public Runtime::IDragHandler,
                      public Runtime::IEndDragHandler {
  RUNTIME_TYPE(EditorSurface, "Brovana.Editor.EditorSurface")
 public:
  // Set by BuildScene straight after the component is added; the handlers use it without a test.
  EditorSession* session = nullptr;  // the app's; it outlives the scene
  // Buttons live under their own root: under the surface, a press on one would be taken by the
  // surface's press handler and its click never come.
  Runtime::Ref<Runtime::Transform> panel;

  void OnPointerDown(const Runtime::PointerEventData& e) override {
    session->PointerDown(e.position);
  }
  void OnPointerUp(const Runtime::PointerEventData& e) override { session->PointerUp(e.position); }
  void OnBeginDrag(const Runtime::PointerEventData& e) override {
    // The move that began the drag is passed on too, so the session does not miss that first
    // stretch.
    session->PointerMove(e.position);
  }
  void OnDrag(const Runtime::PointerEventData& e) override { session->PointerMove(e.position); }
  // The release reaches the session through OnPointerUp.
  void OnEndDrag(const Runtime::PointerEventData&) override {}
  // Panel buttons name this surface as their target and a session command as their method, so
  // their clicks arrive here.
  bool InvokeHandler(std::string_view name) override { return session->Command(name); }
  // Commands are plain text known only to the session, so every name is accepted here and
  // Command's result tells whether it was taken.
  bool HasHandler(std::string_view) const override { return true; }

  void Update() override {
    Runtime::Engine& engine = gameObject()->engine();
    // Comes before the comparison so that View is built for the current window size.
    session->SetScreen(engine.screenWidth(), engine.screenHeight());
    // The remembered size starts at 0 by 0, so the first frame in a real window draws.
    if (session->revision() == shownRevision_ && engine.screenWidth() == shownW_ &&
        engine.screenHeight() == shownH_)
      return;
    shownRevision_ = session->revision();
    shownW_ = engine.screenWidth(), shownH_ = engine.screenHeight();
    Show(session->View());
  }

 private:
  // One pooled object with its components. Slots are hidden and reused, not destroyed, and
  // `button` is null for shapes.
  struct Slot {
    Runtime::GameObject* object;
    Runtime::UIElement* element;
    Runtime::Text* text;
    Runtime::Button* button;
  };

  // Grows the pool until slot `i` exists and shows it. The reference is good only until the pool
  // grows again, so finish with one slot before asking for the next.
  Slot& SlotAt(std::vector<Slot>& pool, std::size_t i, bool button) {
    while (pool.size() <= i) {
      Runtime::Engine& engine = gameObject()->engine();
      Runtime::GameObject* go = engine.CreateGameObject(button ? "EditorButton" : "EditorShape",
                                                        button ? panel.get() : transform());
      auto* e = go->AddComponent<Runtime::UIElement>();
      // Both anchors sit in one corner, which makes the offsets plain positions measured from it.
      e->AnchorMin = e->AnchorMax = {0, 0};
      // Shapes let presses through to the surface; only buttons catch them.
      e->RaycastTarget = button;
      e->SortOrder = button ? 2 : 1;
      auto* t = go->AddComponent<Runtime::Text>();
      Runtime::Button* b = nullptr;
      if (button) {
        b = go->AddComponent<Runtime::Button>();
        b->Target = Runtime::Ref<Runtime::Component>(this);
        // A button's caption goes into its Label, so its text component stays off.
        t->SetEnabled(false);
      }
      pool.push_back({go, e, t, b});
    }
    Slot& s = pool[i];
    s.object->SetActive(true);
    return s;
  }

  // Turns window pixels into interface units: at scale 2 a rectangle at x 100, 50 wide, spans 50
  // to 75.
  void Place(Slot& s, const ScreenRect& r, float scale) {
    s.element->OffsetMin = {r.x / scale, r.y / scale};
    s.element->OffsetMax = {(r.x + r.w) / scale, (r.y + r.h) / scale};
  }

  void Show(const PlanView& view) {
    Runtime::Engine& engine = gameObject()->engine();
    const float scale = Runtime::UiScale(engine.screenWidth(), engine.screenHeight());
    std::size_t i = 0;
    for (const PlanShape& shape : view.shapes) {
      Slot& s = SlotAt(shapes_, i++, false);
      Place(s, shape.rect, scale);
      s.element->BackgroundColor = shape.fill;
      s.text->SetEnabled(!shape.text.empty());
      s.text->text = shape.text;
      s.text->FontSize = shape.fontSize / scale;
      s.text->TextColor = shape.textColor;
    }
    // `i` goes on from the last slot used: with 8 pooled and 5 shapes, slots 5 to 7 are hidden.
    for (; i < shapes_.size(); ++i) shapes_[i].object->SetActive(false);
    i = 0;
    for (const PanelButton& button : view.buttons) {
      Slot& s = SlotAt(buttons_, i++, true);
      Place(s, button.rect, scale);
      s.element->BackgroundColor = button.fill;
      s.button->Label = button.label;
      s.button->Method = button.command;
      s.object->SetName("Button " + button.command);
    }
    for (; i < buttons_.size(); ++i) buttons_[i].object->SetActive(false);
  }

  std::vector<Slot> shapes_, buttons_;
  int shownRevision_ = -1;
  int shownW_ = 0, shownH_ = 0;
};

// Calls a function on each engine update. The engine shares ownership of it, so it can outlive the
// app, and Clear cuts the link.
class FrameHook : public Runtime::ISystem {
 public:
  explicit FrameHook(std::function<void()> f) : f_(std::move(f)) {}
  void Update(float) override {
    if (f_) f_();
  }
  void Clear() { f_ = {}; }

 private:
  std::function<void()> f_;
};

// A screen that is unset or gone counts as not shown.
bool Shown(const Runtime::Ref<Runtime::GameObject>& screen) {
  const Runtime::GameObject* go = screen.get();
  return go && go->activeInHierarchy();
}

}  // namespace

EditorApp::EditorApp(Runtime::Engine& engine, GameSetup& setup, EditorAppOptions options)
    : engine_(engine), setup_(setup), options_(std::move(options)) {
  LevelDocument::MeasurePieces(options_.assets);
  // Kept from before any test play, as the directory to return to.
  dataDir_ = Runtime::IO::EnsureDataDirectory();
  session_ = std::make_unique<EditorSession>(*this, options_.document, options_.fileName);
  // Without a binary there is no runner, and Frame does no checking.
  if (!options_.binary.empty())
    verdict_ = std::make_unique<VerdictRunner>(options_.binary, options_.assets,
                                               dataDir_ / "editor" / "check");
  // Read before registering, so the count is the index the new scene gets: after 3 scenes it is 3.
  sceneIndex_ = engine_.SceneCount();
  engine_.RegisterScene({kEditorScene, -1, [this](Runtime::Engine&) { BuildScene(); }});
  system_ = std::make_shared<FrameHook>([this] { Frame(); });
  engine_.AddSystem(system_);
}

EditorApp::~EditorApp() {
  // The callback captures this app, so it must be dropped before the app is gone.
  if (auto* hook = dynamic_cast<FrameHook*>(system_.get())) hook->Clear();
  // Closing in the middle of a test play must still give the player's directory back.
  if (testing_) {
    Runtime::IO::SetDataDirectoryOverride(dataDir_);
    Runtime::Preferences::Reload();
  }
}

void EditorApp::BuildScene() {
  Runtime::GameObject* root = engine_.CreateGameObject("Editor");
  root->AddComponent<Runtime::UIElement>();
  auto* surface = root->AddComponent<EditorSurface>();
  surface->session = session_.get();
  surface->panel = engine_.CreateGameObject("EditorPanel")->transform();
}

void EditorApp::Start() { engine_.LoadScene(sceneIndex_); }

void EditorApp::Back() {
  if (testing_) {
    ReturnToEditor("test play ended (Escape)");
    return;
  }
  if (session_->editingName()) session_->KeyPressed(Key::Enter);
}

// The directory is restored before the reload, so the preferences are read from the player's own
// data and not from the test's.
void EditorApp::ReturnToEditor(const std::string& message) {
  testing_ = false;
  endFrames_ = -1;
  Runtime::IO::SetDataDirectoryOverride(dataDir_);
  Runtime::Preferences::Reload();
  engine_.LoadSceneAsync(sceneIndex_);
  session_->SetMessage(message);
}

void EditorApp::Frame() {
  if (testing_) {
    // Until the load is done, the search below could meet the scene being replaced.
    if (engine_.LoadPending()) return;
    auto* c = engine_.FindObjectOfType<Controllers::GameController>();
    // -1 means no end screen has been seen. Only the first sighting sets the message, so a later
    // change of screens does not alter the result.
    if (endFrames_ < 0 && c && (Shown(c->ScreenComplete) || Shown(c->ScreenRestart))) {
      endFrames_ = 0;
      endMessage_ = Shown(c->ScreenComplete) ? "test play: won" : "test play: lost";
    }
    // The frame of the sighting already counts as 1, so the return comes on the 100th frame.
    if (endFrames_ >= 0 && ++endFrames_ >= kEndScreenFrames) ReturnToEditor(endMessage_);
    return;
  }
  if (!verdict_) return;
  if (session_->documentRevision() != checkedRevision_) {
    // Noted even when the level has gaps, so an incomplete level is looked at once per edit and
    // not on each frame.
    checkedRevision_ = session_->documentRevision();
    if (session_->document().Gaps().empty())
      verdict_->Request(session_->document().ToJson().dump(2) + "\n");
  }
  // Asked on every editing frame, as the answer to a request may come in any later one.
  verdict_->Poll();
  session_->SetVerdictLine(verdict_->verdict().Summary());
}

bool EditorApp::SetClipboard(const std::string& text) {
  // A callback set by the host takes over; otherwise the text stays inside the app. Set both
  // callbacks or neither, or reading and writing use different places.
  if (writeClipboard) return writeClipboard(text);
  clipboard_ = text;
  return true;
}

std::optional<std::string> EditorApp::Clipboard() {
  if (readClipboard) return readClipboard();
  return clipboard_;
}

// Everything that can fail is done first: gaps, files, validation and the scene. Only then are the
// data directory, the preferences and the mode switched, so a failure leaves the editor running
// with a message.
void EditorApp::TestPlay(const LevelDocument& doc) {
  if (testing_) return;
  if (auto gaps = doc.Gaps(); !gaps.empty()) {
    session_->SetMessage("cannot test play: " + gaps.front());
    return;
  }
  const fs::path folder = dataDir_ / "editor" / "test-play";
  const fs::path levelFile = folder / "level.json";
  const fs::path sceneFile = folder / "game.json";
  const json level = doc.ToJson();
  try {
    std::error_code ec;
    // Clears the progress of the last test play. The error code keeps a failed removal from
    // throwing, while creating the folder may throw into the handler below.
    fs::remove_all(folder / "data", ec);
    fs::create_directories(folder / "data");
    // Written before validation, because the validator reads the level from this path.
    Runtime::IO::WriteFileAtomic(levelFile, level.dump(2) + "\n");
    const auto problems = Autoplay::ValidateLevelFile(levelFile, options_.assets);
    if (!problems.empty()) {
      session_->SetMessage("cannot test play: " + problems.front().where + ": " +
                           problems.front().problem);
      return;
    }
    // The game scene with the edited level as its only level, as a shared code plays.
    json scene = setup_.assets().Json(GameSetup::kGameScene, "", "");
    scene = Share::SceneWithOnlyLevel(std::move(scene),
                                      setup_.assets().AddDocument(levelFile.string(), level));
    Runtime::IO::WriteFileAtomic(sceneFile, scene.dump(2) + "\n");
    // Last in the block, so an earlier failure leaves the game scene in use as it was.
    setup_.UseGameScene(setup_.assets().AddDocument(sceneFile.string(), scene));
  } catch (const std::exception& e) {
    session_->SetMessage(std::string("cannot test play: ") + e.what());
    return;
  }
  // Its progress lives beside it, never in the player's save.
  Runtime::IO::SetDataDirectoryOverride(folder / "data");
  Runtime::Preferences::Reload();
  // Set before the load is asked for, so the next Frame already takes the test branch and waits
  // for the scene.
  testing_ = true;
  endFrames_ = -1;
  engine_.LoadSceneAsync(0);
}

}  // namespace Brovana::Editor
