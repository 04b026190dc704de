#pragma once
// Shared pieces of the feedback, purchase and SDK start-up tests: a private data directory (and
// with it a fresh preference store), an engine with one scene built by the test, and a journal
// that several recorders write to so the order of calls across them can be checked.

#include <gtest/gtest.h>
#include "support/temp_data_dir.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "platform/io/files.h"
#include "platform/services/analytics.h"
#include "platform/services/haptics.h"

namespace SdkTest {

class TempDataDir : public TestSupport::TempDataDir {
 public:
  TempDataDir() : TestSupport::TempDataDir("sdk") {}
};

// Writes "haptic:<kind number>" to the journal for every pulse.
class JournalHaptics final : public Runtime::Services::IHaptics {
 public:
  explicit JournalHaptics(Runtime::Services::CallJournal journal) : journal_(std::move(journal)) {}
  void Play(Runtime::Services::HapticKind kind) override {
    journal_->push_back("haptic:" + std::to_string(static_cast<int>(kind)));
  }

 private:
  Runtime::Services::CallJournal journal_;
};

// An engine whose scene 0 is whatever `build` makes; LoadScene runs it again.
class SceneFixture : public ::testing::Test {
 protected:
  SceneFixture() {
    engine.RegisterScene({"SdkTest", 0, [this](Runtime::Engine& e) {
                            if (build) build(e);
                          }});
  }

  TempDataDir data;
  Runtime::ScopedLogCapture log;
  Runtime::Engine engine;
  std::function<void(Runtime::Engine&)> build;
};

}  // namespace SdkTest
