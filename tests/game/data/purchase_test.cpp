// Currency operations and the parameter upgrade: prices, what a purchase announces and in which
// order, and that a failed purchase changes nothing.

#include <string>

#include "framework/common/tool_box.h"
#include "game/configs/config_main.h"
#include "game/controllers/analytics.h"
#include "game/data/data_game_state.h"
#include "game/data/signals.h"
#include "presentation/sound_controller.h"
#include "support/sdk_test_support.h"

namespace {

using Brovana::Configs::ConfigMain;
using Brovana::Controllers::Analytics;
using Brovana::Controllers::SoundController;
using Brovana::Data::DataGameState;
using Runtime::LogChannel;
using Zentrik::Common::IReceive;
using Zentrik::Common::ToolBox;

// Writes every currency signal to the journal.
class CurrencySignals : public IReceive<Brovana::SignalUpgradeCharacter>,
                        public IReceive<Brovana::SignalAddMoney>,
                        public IReceive<Brovana::SignalAddHardCurrency> {
 public:
  // The journal is a shared pointer, so these entries land in the same list as those of the SDK
  // doubles and the haptics, and one comparison can check the order across all of them.
  explicit CurrencySignals(Runtime::Services::CallJournal journal) : journal_(std::move(journal)) {}
  void HandleSignal(const Brovana::SignalUpgradeCharacter&) override {
    journal_->push_back("signal.upgrade");
  }
  void HandleSignal(const Brovana::SignalAddMoney& s) override {
    // The amount keeps its sign: spending 4 is written as "signal.money:-4".
    journal_->push_back("signal.money:" + std::to_string(s.Money));
  }
  void HandleSignal(const Brovana::SignalAddHardCurrency& s) override {
    journal_->push_back("signal.hard:" + std::to_string(s.HardCurrency));
  }

 private:
  Runtime::Services::CallJournal journal_;
};

// Connects signals, haptics, analytics and the social SDK to one journal and loads a small scene
// with a sound controller. The connections go through static or shared objects, so TearDown has to
// undo them.
class PurchaseTest : public SdkTest::SceneFixture {
 protected:
  void SetUp() override {
    ToolBox::Clear();
    analytics->SetJournal(journal);
    social->SetJournal(journal);
    Analytics::SetSdks(analytics, social);
    SoundController::SetHaptics(std::make_shared<SdkTest::JournalHaptics>(journal));
    ToolBox::Signals().Add(&signals);

    // With these values the upgrade at level 1 costs 4, the price the tests below count on.
    config->BasePriceParameter1 = 3;
    config->PriceStepParameter1 = 0.5f;
    ToolBox::Add(config);
    // Set before LoadScene, which needs it to fill the scene. The Medium taptic for the UI is what
    // later appears in the journal as MediumImpact.
    build = [](Runtime::Engine& e) {
      auto* sound = e.CreateGameObject("Sound")->AddComponent<SoundController>();
      sound->ConfigTaptic = std::make_shared<Brovana::Configs::ConfigTaptic>();
      sound->ConfigTaptic->Ui = Brovana::Configs::TapticTypes::Medium;
    };
    engine.LoadScene(0);
  }
  void TearDown() override {
    // The listener was registered by its address and is a member of this fixture, so it must be
    // removed before the fixture is destroyed.
    ToolBox::Signals().Remove(&signals);
    SoundController::SetHaptics(nullptr);
    Analytics::SetSdks(nullptr, nullptr);
    ToolBox::Clear();
  }

  // Must stay above the signals member, whose initializer copies this pointer; members are
  // initialized in the order of their declaration.
  Runtime::Services::CallJournal journal = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<Runtime::Services::RecordingAnalytics> analytics =
      std::make_shared<Runtime::Services::RecordingAnalytics>();
  std::shared_ptr<Runtime::Services::RecordingSocialSdk> social =
      std::make_shared<Runtime::Services::RecordingSocialSdk>();
  CurrencySignals signals{journal};
  std::shared_ptr<ConfigMain> config = std::make_shared<ConfigMain>();
  DataGameState state;
};

TEST_F(PurchaseTest, PriceIsComputedInSinglePrecisionAndTruncated) {
  struct Case {
    std::int64_t base;
    float step;
    std::int32_t level;
    std::int64_t price;
  };
  // The prices fit base * (1 + step * level) with the fraction cut off: 3 * 1.5 = 4.5 gives 4, and
  // 100 * 2.5 gives 250.
  for (const Case& c :
       {Case{3, 0.5f, 1, 4}, Case{3, 0.5f, 0, 3}, Case{100, 0.5f, 3, 250}, Case{10, 0.1f, 7, 17}}) {
    ConfigMain m;
    m.BasePriceParameter1 = c.base;
    m.PriceStepParameter1 = c.step;
    EXPECT_EQ(m.GetParameter1Price(c.level), c.price)
        << "base " << c.base << " step " << c.step << " level " << c.level;
  }
  EXPECT_EQ(ConfigMain().GetParameter1Val(0), 1);
}

TEST_F(PurchaseTest, UpgradeAnnouncesThenFeedsBackThenReports) {
  state.Money = 10;
  state.LevelParamter1 = 1;
  // The price at level 1 is 4, so 10 becomes 6 and the level becomes 2. Comparing the whole
  // journal pins the order as well as the content, and the reported level is the new one, so it
  // has to be raised before the report.
  state.BuyParameter1Upgrade();

  EXPECT_EQ(state.Money, 6);
  EXPECT_EQ(state.LevelParamter1, 2);
  EXPECT_EQ(
      *journal,
      (std::vector<std::string>{
          "signal.upgrade", "signal.money:-4",
          "haptic:" + std::to_string(static_cast<int>(Runtime::Services::HapticKind::MediumImpact)),
          "analytics.report:buy_parameter", "analytics.flush", "social.log:buy_parameter"}));
  ASSERT_EQ(analytics->Events().size(), 1u);
  EXPECT_EQ(analytics->Events()[0].params,
            (Runtime::Services::Params{{"level", Runtime::Services::ParamValue(2)}}));
}

TEST_F(PurchaseTest, FailedPurchasesChangeNothing) {
  state.Money = 3;  // the upgrade at level 1 costs 4
  state.HardCurrency = 2;
  state.LevelParamter1 = 1;
  state.BuyParameter1Upgrade();
  EXPECT_FALSE(state.BuySoft(4));
  EXPECT_FALSE(state.BuyHard(3));

  EXPECT_EQ(state.Money, 3);
  EXPECT_EQ(state.HardCurrency, 2);
  EXPECT_EQ(state.LevelParamter1, 1);
  EXPECT_TRUE(journal->empty()) << "no signal, feedback or report";
  // Two equal messages are expected because the upgrade and BuySoft(4) are both refused for the
  // same price; the last one comes from BuyHard.
  EXPECT_EQ(
      log->Messages(LogChannel::Error),
      (std::vector<std::string>{"Not enough money - cur: 3 price: 4",
                                "Not enough money - cur: 3 price: 4", "Not enough Hard Currency"}));
}

TEST_F(PurchaseTest, CurrencyChangesAndTheirSignals) {
  state.Money = 4;
  state.HardCurrency = 3;
  // A balance equal to the price is enough, so both purchases succeed and leave 0. AddMoney(-5)
  // then takes the money to -5: it does not stop at zero.
  EXPECT_TRUE(state.BuySoft(4));
  EXPECT_TRUE(state.BuyHard(3));
  state.AddMoney(-5);
  state.AddHard(7);

  EXPECT_EQ(state.Money, -5);
  EXPECT_EQ(state.HardCurrency, 7);
  // BuySoft announces nothing; its caller does.
  EXPECT_EQ(*journal,
            (std::vector<std::string>{"signal.hard:-3", "signal.money:-5", "signal.hard:7"}));
}

}  // namespace
