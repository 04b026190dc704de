// The vibration switch across starts of the game, which pulse each configured kind gives, and
// the controller and its vibration asset as the scene file declares them.

#include <filesystem>
#include <fstream>
#include <optional>

#include "framework/common/tool_box.h"
#include "platform/core/scene_loader.h"
#include "presentation/presentation_types.h"
#include "presentation/sound_controller.h"
#include "support/sdk_test_support.h"

namespace {

using Brovana::Configs::ConfigTaptic;
using Brovana::Configs::TapticTypes;
using Brovana::Controllers::SoundController;
using Runtime::Preferences;
using Runtime::Services::HapticKind;
using Runtime::Services::RecordingHaptics;
using Zentrik::Common::ToolBox;

class SoundControllerTest : public SdkTest::SceneFixture {
 protected:
  void SetUp() override {
    SoundController::SetHaptics(haptics);
    taptic->Collision = TapticTypes::Hard;
    taptic->CollectMoney = TapticTypes::Success;
    taptic->Ui = TapticTypes::Light;
    build = [this](Runtime::Engine& e) {
      e.CreateGameObject("Sound")->AddComponent<SoundController>()->ConfigTaptic = taptic;
    };
  }
  void TearDown() override { SoundController::SetHaptics(nullptr); }

  // A new start of the game: the preference store is read from disk again and the scene rebuilt.
  SoundController& Restart() {
    Preferences::Reload();
    engine.LoadScene(0);
    SoundController* sound = ToolBox::Get<SoundController>();
    if (!sound) throw std::logic_error("SoundController is not registered");
    return *sound;
  }
  static void PlayAll(SoundController& sound) {
    sound.PlayCollision();
    sound.PlayAddMoney();
    sound.PlayUi();
  }

  std::shared_ptr<RecordingHaptics> haptics = std::make_shared<RecordingHaptics>();
  std::shared_ptr<ConfigTaptic> taptic = std::make_shared<ConfigTaptic>();
};

TEST_F(SoundControllerTest, VibrationSwitchIsRememberedAcrossStartsOnceTheStoreSaves) {
  SoundController* sound = &Restart();
  EXPECT_TRUE(sound->Vibro) << "nothing stored means on";
  PlayAll(*sound);
  EXPECT_EQ(haptics->Played(),
            (std::vector<HapticKind>{HapticKind::HeavyImpact, HapticKind::Success,
                                     HapticKind::LightImpact}));

  haptics->Clear();
  sound->SetVibro(false);
  PlayAll(*sound);
  EXPECT_TRUE(haptics->Played().empty());
  Preferences::Save();

  sound = &Restart();
  EXPECT_FALSE(sound->Vibro);
  PlayAll(*sound);
  EXPECT_TRUE(haptics->Played().empty());

  // SetVibro does not flush: without a save the next start still reads the old value.
  sound->SetVibro(true);
  EXPECT_TRUE(sound->Vibro);
  sound = &Restart();
  EXPECT_FALSE(sound->Vibro);

  Preferences::DeleteAll();
  Preferences::Save();
  EXPECT_TRUE(Restart().Vibro) << "an emptied store means on again";
}

TEST_F(SoundControllerTest, OnlyAStoredOneMeansOn) {
  for (int stored : {1, 0, 2, -1}) {
    Preferences::SetInt(SoundController::kVibroPref, stored);
    Preferences::Save();
    EXPECT_EQ(Restart().Vibro, stored == 1) << "stored " << stored;
  }
}

TEST_F(SoundControllerTest, EachKindGivesItsPulseAndOthersNothing) {
  const std::vector<std::pair<int, std::optional<HapticKind>>> cases = {
      {-1, std::nullopt},
      {0, HapticKind::LightImpact},
      {1, HapticKind::MediumImpact},
      {2, HapticKind::HeavyImpact},
      {3, HapticKind::Success},
      {4, HapticKind::Warning},
      {5, HapticKind::Error},
      {6, std::nullopt},
      {1000, std::nullopt},
  };
  SoundController& sound = Restart();
  for (const auto& [value, kind] : cases) {
    haptics->Clear();
    taptic->Ui = static_cast<TapticTypes>(value);
    sound.PlayUi();
    if (kind) {
      EXPECT_EQ(haptics->Played(), std::vector<HapticKind>{*kind}) << "value " << value;
    } else {
      EXPECT_TRUE(haptics->Played().empty()) << "value " << value;
    }
  }
}

// The music lives with the controller and follows the sound switch, which is kept like the
// vibration switch.
TEST_F(SoundControllerTest, TheMusicPlaysWithTheControllerAndTheSwitchMutesIt) {
  auto mixer = std::make_shared<Runtime::Audio::Mixer>();
  SoundController::SetMixer(mixer);
  SoundController* sound = &Restart();
  EXPECT_TRUE(sound->Sound) << "nothing stored means on";
  EXPECT_TRUE(mixer->MusicOn());
  EXPECT_FALSE(mixer->Muted());
  sound->SetSound(false);
  EXPECT_TRUE(mixer->Muted());
  sound->PlaySound(Runtime::Audio::Sound::Chime);
  EXPECT_EQ(mixer->Plays(Runtime::Audio::Sound::Chime), 0);
  Preferences::Save();
  sound = &Restart();  // a new start remembers the switch: the music stays muted
  EXPECT_FALSE(sound->Sound);
  EXPECT_TRUE(mixer->Muted());
  EXPECT_TRUE(mixer->MusicOn());
  sound->SetSound(true);
  EXPECT_FALSE(mixer->Muted());
  engine.DestroyImmediate(sound->gameObject());  // the game scene gone: its music fades out
  EXPECT_FALSE(mixer->MusicOn());
  SoundController::SetMixer(nullptr);
}

// The controller as the game scene declares it, read through the scene loader.
TEST_F(SoundControllerTest, SceneFileDeclaresTheControllerAndItsVibrationsByName) {
  Brovana::RegisterPresentationTypes();
  const std::filesystem::path root = data.path() / "assets";
  std::filesystem::create_directories(root / "scenes");
  std::filesystem::create_directories(root / "configs");
  std::ofstream(root / "configs" / "config_taptic.json") << R"({
    "type": "Brovana.Configs.ConfigTaptic", "name": "ConfigTaptic",
    "fields": {"Collision": "Hard", "CollectMoney": "Success", "Ui": "Light"}})";
  std::ofstream(root / "scenes" / "sound.json") << R"({"name": "Sound", "objects": [
    {"name": "SoundController", "components": [{"type": "Brovana.Controllers.SoundController",
      "fields": {"ConfigTaptic": {"asset": "configs/config_taptic.json"}}}]}]})";
  Runtime::AssetDatabase assets(root);
  Runtime::SceneBuilder builder(engine, assets);
  engine.RegisterScene(
      {"Sound", 1, [&](Runtime::Engine&) { builder.BuildScene("scenes/sound.json"); }});
  engine.LoadScene(1);
  engine.Step();

  auto* sound = ToolBox::Get<SoundController>();
  ASSERT_NE(sound, nullptr);
  ASSERT_NE(sound->ConfigTaptic, nullptr);
  EXPECT_EQ(sound->ConfigTaptic->Collision, TapticTypes::Hard);
  EXPECT_EQ(sound->ConfigTaptic->CollectMoney, TapticTypes::Success);
}

}  // namespace
