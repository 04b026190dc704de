#pragma once
// The editor inside the engine: the editor scene (the session's plan and panel as interface
// elements, pointer input through the engine's event system), the live verdict, and test play
// of the edited level in the game scene, from which Escape or the end screen comes back to the
// editor with the level as it was. The window front-end (editor_window.h) adds the keys and the
// clipboard; tests drive the same scene through the engine's input queue.

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "editor/editor_session.h"
#include "editor/verdict.h"
#include "platform/core/engine.h"

namespace Brovana {
class GameSetup;
}

namespace Brovana::Editor {

struct EditorAppOptions {
  std::filesystem::path assets;
  // The brovana executable, for the verdict's checks; empty: no live verdict.
  std::filesystem::path binary;
  LevelDocument document;
  std::string fileName;  // the name Save uses
};

class EditorApp : public EditorHost {
 public:
  // The engine and the set-up must outlive the app. Registers the editor scene with the engine.
  EditorApp(Runtime::Engine& engine, GameSetup& setup, EditorAppOptions options);
  ~EditorApp() override;

  // Loads the editor scene now.
  void Start();
  EditorSession& session() { return *session_; }
  bool testing() const { return testing_; }
  // Escape: ends a test play; in the editor it stops editing the name.
  void Back();
  // Once a frame (an engine system calls it): the verdict, the end of a test play.
  void Frame();
  const Verdict* verdict() const { return verdict_ ? &verdict_->verdict() : nullptr; }
  int editorSceneIndex() const { return sceneIndex_; }

  // The window sets these; without them the clipboard is a string of this process.
  std::function<bool(const std::string&)> writeClipboard;
  std::function<std::optional<std::string>()> readClipboard;

  bool SetClipboard(const std::string& text) override;
  std::optional<std::string> Clipboard() override;
  void TestPlay(const LevelDocument& doc) override;

 private:
  void BuildScene();
  void ReturnToEditor(const std::string& message);

  Runtime::Engine& engine_;
  GameSetup& setup_;
  EditorAppOptions options_;
  std::unique_ptr<EditorSession> session_;
  std::unique_ptr<VerdictRunner> verdict_;
  int sceneIndex_ = -1;
  int checkedRevision_ = -1;
  bool testing_ = false;
  int endFrames_ = -1;  // frames the end screen has been up in a test play
  std::string endMessage_;
  std::filesystem::path dataDir_;
  std::optional<std::string> clipboard_;
  std::shared_ptr<Runtime::ISystem> system_;
};

}  // namespace Brovana::Editor
