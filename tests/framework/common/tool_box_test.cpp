/*
 * Checks the process-wide tool registry, the scene starter that fills it, the two kinds of
 * singleton and the lookup of framework types by name. The registry outlives a test, so the
 * fixture empties it before and after each one and captures the log, because many outcomes are
 * visible just as log lines. The scene tests build a small scene through the engine and look at
 * what the starter registered. Singleton state is static per class, so those tests use a separate
 * class each time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "framework/common/component_singleton.h"
#include "framework/common/framework_types.h"
#include "framework/common/scene_hooks.h"
#include "framework/common/scene_starter.h"
#include "framework/common/singleton.h"
#include "framework/common/tool_box.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

using Runtime::LogChannel;
using Zentrik::Common::ToolBox;

namespace BoxTest {

class BaseController : public Runtime::Component {
  RUNTIME_TYPE(BaseController, "BoxTest.BaseController")
};
// Derives from a registered base so that the tests can pass a BaseController pointer to an object
// of this class and see which of the two names is used.
class GameController : public BaseController {
  RUNTIME_TYPE(GameController, "BoxTest.GameController")
};
// Not a component, so the box has to hold it through a shared_ptr instead of leaving its lifetime
// to the engine.
struct Formatter {
  int digits = 3;
};

class ConfMain : public Runtime::ConfigAsset, public Zentrik::Common::INeedInitialization {
  RUNTIME_TYPE(ConfMain, "BoxTest.ConfMain")
 public:
  int Value = 0;
  // Not passed to Reflect, unlike Value. It counts Initialize calls on this one object, which
  // tells a clone (1) from the authored asset (0).
  int initialized = 0;
  void Reflect(Runtime::FieldVisitor& v) override { Runtime::Field(v, "Value", Value); }
  void Initialize() override { ++initialized; }
};
class ConfSettings : public Runtime::ConfigAsset, public Zentrik::Common::INeedDestroy {
  RUNTIME_TYPE(ConfSettings, "BoxTest.ConfSettings")
 public:
  // Static because the clone that gets torn down is gone when the test looks. It adds up over all
  // instances and tests, so a test resets it before counting.
  static inline int teardowns = 0;
  void Teardown() override { ++teardowns; }
};
class ConfBroken : public Runtime::ConfigAsset, public Zentrik::Common::INeedInitialization {
  RUNTIME_TYPE(ConfBroken, "BoxTest.ConfBroken")
 public:
  // Throws so that a test can see the starter log the failure and carry on with the next asset.
  void Initialize() override { throw std::runtime_error("broken config"); }
};

// Reads the configuration in its own creation step, as the game controller does.
class EarlyReader : public Runtime::Component {
  RUNTIME_TYPE(EarlyReader, "BoxTest.EarlyReader")
 public:
  // Stays -1 when Awake finds no ConfMain, which differs from every Value the tests set.
  int seen = -1;
  void Awake() override {
    if (auto* c = ToolBox::Get<ConfMain>()) seen = c->Value;
  }
};

class ToolBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ToolBox::Clear();
    // Must follow ToolBox::Clear, which writes a "Toolbox Clear" line itself. In the other order
    // the tests that count that line would find one too many.
    log->Clear();
  }
  // Runs before the members are destroyed, so the box lets go of its components while the engine
  // still exists.
  void TearDown() override { ToolBox::Clear(); }
  // Declared before engine, so it is destroyed after it and still captures what the engine logs
  // while shutting down.
  Runtime::ScopedLogCapture log;
  Runtime::Engine engine;
};

TEST_F(ToolBoxTest, AddKeysByRunTimeClassAndLookupsByTheTypeArgument) {
  auto* controller = engine.CreateGameObject("GC")->AddComponent<GameController>();
  // The type argument is the base class, yet the entry is filed under GameController, the class of
  // the object itself. Lookups do not walk up the hierarchy, so asking for BaseController finds
  // nothing.
  ToolBox::Add<BaseController>(controller);
  EXPECT_EQ(ToolBox::Get<GameController>(), controller);
  EXPECT_TRUE(ToolBox::Has<GameController>());
  EXPECT_FALSE(ToolBox::Has<BaseController>());
  EXPECT_EQ(ToolBox::Get<BaseController>(), nullptr);
  // The list is compared whole: the failed Get logs one error, while Has and the successful Get
  // log none.
  EXPECT_EQ(log->Messages(LogChannel::Error),
            std::vector<std::string>{"ToolBox : not found BoxTest.BaseController"});
  EXPECT_FALSE(ToolBox::Remove<BaseController>());
  EXPECT_TRUE(ToolBox::Remove<GameController>());
  EXPECT_FALSE(ToolBox::Has<GameController>());
  // The cast gives the null a pointer type, since Add takes a shared_ptr as well as a component
  // pointer.
  EXPECT_THROW(ToolBox::Add<GameController>(static_cast<GameController*>(nullptr)),
               std::invalid_argument);
}

TEST_F(ToolBoxTest, SecondRegistrationIsRefusedAndTheFirstStays) {
  auto* first = engine.CreateGameObject("A")->AddComponent<GameController>();
  auto* second = engine.CreateGameObject("B")->AddComponent<GameController>();
  ToolBox::Add(first);
  // Clashes with the first entry although the type argument differs, because both objects are
  // GameControllers. The information line names the type argument, BaseController, and the warning
  // names the run-time class.
  ToolBox::Add<BaseController>(second);
  EXPECT_EQ(ToolBox::Get<GameController>(), first);
  EXPECT_EQ(log->Messages(LogChannel::Info),
            std::vector<std::string>{"Toolbox ADD PROBLEM BoxTest.BaseController"});
  auto warnings = log->Messages(LogChannel::Warning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("already been added"), std::string::npos);
  EXPECT_NE(warnings[0].find("BoxTest.GameController"), std::string::npos);
}

TEST_F(ToolBoxTest, OwnsPlainObjectsUntilClearAndDestroyedComponentsReadAsNone) {
  auto formatter = std::make_shared<Formatter>();
  std::weak_ptr<Formatter> watch = formatter;
  // Moving the pointer in leaves the box as the sole owner, so watch can expire on Clear. A copy
  // kept here would hold the object alive.
  ToolBox::Add(std::move(formatter));
  ASSERT_NE(ToolBox::Get<Formatter>(), nullptr);
  EXPECT_EQ(ToolBox::Get<Formatter>()->digits, 3);
  EXPECT_EQ(ToolBox::GetShared<Formatter>().get(), ToolBox::Get<Formatter>());

  Runtime::GameObject* go = engine.CreateGameObject("GC");
  auto* controller = go->AddComponent<GameController>();
  ToolBox::Add(controller);
  engine.Destroy(go);
  EXPECT_EQ(ToolBox::Get<GameController>(), controller);  // deferred: works until frame end
  // Ends the frame and carries out the pending destruction. The entry stays in the box but now
  // reads as null, without the "not found" error an unregistered type gives.
  engine.Step();
  EXPECT_EQ(ToolBox::Get<GameController>(), nullptr);
  EXPECT_EQ(ToolBox::GetShared<GameController>(), nullptr);
  EXPECT_TRUE(log->Messages(LogChannel::Error).empty());  // registered, just gone

  ToolBox::Clear();
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(ToolBox::Has<Formatter>());
  EXPECT_EQ(log->Count(LogChannel::Info, "Toolbox Clear"), 1u);
}

struct Beep {};
class BeepCounter : public Zentrik::Common::IReceive<Beep> {
 public:
  int count = 0;
  void HandleSignal(const Beep&) override { ++count; }
};

// The signal bus is kept apart from the registered tools: a receiver added before Clear must still
// get the signal sent after it.
TEST_F(ToolBoxTest, ClearLeavesTheGlobalSignalBusAlone) {
  BeepCounter counter;
  ToolBox::Signals().Add(&counter);
  ToolBox::Clear();
  ToolBox::Signals().Send(Beep{});
  // The counter lives on this test's stack and the bus outlives it, so leaving it registered would
  // keep a dangling pointer there.
  ToolBox::Signals().Remove(&counter);
  EXPECT_EQ(counter.count, 1);
  EXPECT_EQ(&ToolBox::Signals(), &ToolBox::Instance().Signals());
}

struct Counted {
  static inline std::atomic<int> made{0};
  static inline std::atomic<bool> failNext{false};
  Counted() {
    // exchange reads the flag and resets it in one step, so exactly one construction fails. The
    // throw comes before the count, so made counts finished objects.
    if (failNext.exchange(false)) throw std::runtime_error("no");
    ++made;
  }
};

// Needs Counted to be unused so far in the process, since the first Instance call has to be the
// one that fails. The eight threads then race for the retry: made must be 1 and all eight
// addresses equal.
TEST(SingletonTest, ConcurrentFirstUsesMakeOneInstanceAndAFailedCreationIsRetried) {
  using Zentrik::Common::Singleton;
  Counted::failNext = true;
  EXPECT_THROW(Singleton<Counted>::Instance(), std::runtime_error);
  std::vector<std::thread> threads;
  // Sized up front, so each thread writes its own slot and the vector never reallocates. The slots
  // are read after every join.
  std::vector<Counted*> seen(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&seen, i] { seen[i] = &Singleton<Counted>::Instance(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(Counted::made.load(), 1);
  for (Counted* p : seen) EXPECT_EQ(p, seen[0]);
}

// Adds a scene whose builder reads bundle and own at load time, so a test fills these two before
// it calls LoadScene. The builder runs again on every load and replaces reader.
class SceneStarterTest : public ToolBoxTest {
 protected:
  void SetUp() override {
    ToolBoxTest::SetUp();
    main->Value = 7;
    engine.RegisterScene({"Level", -1, [this](Runtime::Engine& e) { Build(e); }});
  }
  // The reader is created before the starter; execution order still runs the starter first.
  void Build(Runtime::Engine& e) {
    // Awake has to wait for EndBuild. The starter gets its asset lists after AddComponent, and
    // would otherwise wake with both of them empty.
    e.BeginBuild();
    Runtime::GameObject* readerGo = e.CreateGameObject("Reader");
    reader = readerGo->AddComponent<EarlyReader>();
    Runtime::GameObject* starterGo = e.CreateGameObject("Starter");
    auto* starter = starterGo->AddComponent<Zentrik::Common::SceneStarter>();
    starter->CommonTools = bundle;
    starter->Tools = own;
    e.EndBuild({readerGo, starterGo});
  }
  std::shared_ptr<ConfMain> main = std::make_shared<ConfMain>();
  std::shared_ptr<ConfSettings> settings = std::make_shared<ConfSettings>();
  std::shared_ptr<Zentrik::Common::ConfigBundle> bundle;
  std::vector<std::shared_ptr<Runtime::ConfigAsset>> own;
  EarlyReader* reader = nullptr;
};

TEST_F(SceneStarterTest, RegistersInitialisedClonesBeforeOtherComponentsWake) {
  own = {main, settings};  // no bundle
  engine.LoadScene(0);
  EXPECT_EQ(engine.time().targetFrameRate, 60);
  // 7 is the Value set in SetUp. Any other number, or -1, would mean that the reader woke before
  // the starter had registered the clone.
  EXPECT_EQ(reader->seen, 7);
  ConfMain* clone = ToolBox::Get<ConfMain>();
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone, main.get());
  EXPECT_EQ(clone->initialized, 1);
  EXPECT_EQ(main->initialized, 0);
  clone->Value = 99;  // play never reaches the authored asset
  EXPECT_EQ(main->Value, 7);
  EXPECT_NE(ToolBox::Get<ConfSettings>(), nullptr);
  EXPECT_TRUE(log->Messages(LogChannel::Warning).empty());
}

// The starter meets the bundle's ConfMain (Value 1) and ConfBroken, then null, main (Value 7) and
// settings. The first is registered, the second throws, null is logged as an exception, main is
// refused as a duplicate, and settings still gets in after all three problems.
TEST_F(SceneStarterTest, BundleComesFirstDuplicatesAndFailuresAreLoggedAndSkipped) {
  bundle = std::make_shared<Zentrik::Common::ConfigBundle>();
  auto bundled = std::make_shared<ConfMain>();
  bundled->Value = 1;
  bundle->Tools = {bundled, std::make_shared<ConfBroken>()};
  own = {nullptr, main, settings};
  engine.LoadScene(0);
  ASSERT_NE(ToolBox::Get<ConfMain>(), nullptr);
  EXPECT_EQ(ToolBox::Get<ConfMain>()->Value, 1);  // the bundle's clone won
  EXPECT_NE(ToolBox::Get<ConfSettings>(), nullptr);
  EXPECT_FALSE(ToolBox::Has<ConfBroken>());
  // The name is the asset base class because the starter adds its clones through that static type.
  EXPECT_EQ(log->Count(LogChannel::Info, "Toolbox ADD PROBLEM Runtime.ConfigAsset"), 1u);
  EXPECT_EQ(log->Count(LogChannel::Exception, "broken config"), 1u);
  EXPECT_EQ(log->Messages(LogChannel::Exception).size(), 2u);  // the broken one and the null one
}

TEST_F(SceneStarterTest, SceneEndCallsTeardownHooksThenEmptiesTheBox) {
  own = {main, settings};
  engine.LoadScene(0);
  // Reset after the first load, so that the count covers just the unloading done by the second
  // one.
  ConfSettings::teardowns = 0;
  log->Clear();
  engine.LoadScene(0);  // unload then build again: fresh clones
  EXPECT_EQ(ConfSettings::teardowns, 1);
  EXPECT_EQ(log->Count(LogChannel::Info, "Toolbox Clear"), 1u);
  ASSERT_NE(ToolBox::Get<ConfMain>(), nullptr);
  // Still 1, which shows a new clone initialised once and not the earlier one initialised again.
  EXPECT_EQ(ToolBox::Get<ConfMain>()->initialized, 1);
}

// One class per test: the quitting flag of a class is never reset.
template <int N>
class Solo : public Zentrik::Common::ComponentSingleton<Solo<N>> {
  RUNTIME_TYPE(Solo, "BoxTest.Solo")
 public:
  // The this-> is required: the base depends on N, so a plain Initialize would not be looked up in
  // it.
  void Awake() override { this->Initialize(); }
};

TEST_F(ToolBoxTest, ComponentSingletonIsCreatedOnceAndSurvivesSceneLoads) {
  engine.RegisterScene({"A", -1, nullptr});
  engine.LoadScene(0);
  Solo<1>* made = Solo<1>::Instance();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->gameObject()->GetName(), "Solo");
  // Loading again unloads the scene's ordinary objects, and the singleton's object must not be
  // among them.
  engine.LoadScene(0);
  EXPECT_FALSE(made->IsDestroyed());
  EXPECT_EQ(Solo<1>::Instance(), made);
  EXPECT_EQ(engine.FindObjectsOfType<Solo<1>>().size(), 1u);
}

TEST_F(ToolBoxTest, ComponentSingletonAdoptsTheOneInTheScene) {
  Runtime::GameObject* go = engine.CreateGameObject("Placed");
  auto* placed = go->AddComponent<Solo<2>>();
  // Counted before Instance, so an object created beside the placed one would show as a higher
  // count.
  const std::size_t objects = engine.RootObjects().size();
  EXPECT_EQ(Solo<2>::Instance(), placed);
  EXPECT_EQ(engine.RootObjects().size(), objects);
  EXPECT_EQ(go->GetName(), "Placed");
}

// Has no Awake, so placed components do not announce themselves and Instance has to search the
// scene for them.
template <int N>
class Unadopted : public Zentrik::Common::ComponentSingleton<Unadopted<N>> {
  RUNTIME_TYPE(Unadopted, "BoxTest.Unadopted")
};

TEST_F(ToolBoxTest, ComponentSingletonSearchFindingTwoLogsAndCreatesNothing) {
  auto* one = engine.CreateGameObject("One")->AddComponent<Unadopted<1>>();
  engine.CreateGameObject("Two")->AddComponent<Unadopted<1>>();
  const std::size_t objects = engine.RootObjects().size();
  // With two candidates Instance logs the error but still returns the first one, and adds no
  // third.
  EXPECT_EQ(Unadopted<1>::Instance(), one);
  EXPECT_EQ(engine.RootObjects().size(), objects);
  EXPECT_EQ(log->Count(LogChannel::Error,
                       "[Singleton] Something went really wrong  - there should "
                       "never be more than 1 singleton! Reopening the scene "
                       "might fix it."),
            1u);
}

TEST_F(ToolBoxTest, ComponentSingletonAnswersNoneAfterDisableOrQuit) {
  Solo<4>* solo = Solo<4>::Instance();
  ASSERT_NE(solo, nullptr);
  EXPECT_FALSE(Solo<4>::isQuittingOrChangingScene());
  solo->SetEnabled(false);
  EXPECT_TRUE(Solo<4>::isQuittingOrChangingScene());
  // Enabling the component again does not bring it back, because disabling has already set the
  // flag for the whole class.
  solo->SetEnabled(true);
  EXPECT_EQ(Solo<4>::Instance(), nullptr);
  // Compared before the Solo<5> part, where another refused Instance call would add to this list.
  EXPECT_EQ(log->Messages(LogChannel::Warning),
            std::vector<std::string>{"[Singleton] Instance 'BoxTest.Solo' already destroyed on "
                                     "application quit. Won't create again - returning null."});

  ASSERT_NE(Solo<5>::Instance(), nullptr);
  engine.SendApplicationQuit();
  EXPECT_EQ(Solo<5>::Instance(), nullptr);
}

}  // namespace BoxTest

namespace BoxTest {

TEST(FrameworkTypesTest, EveryLibraryComponentAndAssetIsFoundByName) {
  Zentrik::RegisterFrameworkTypes();
  // A fixed list: a new framework type is checked here once its name has been added.
  for (const char* name : {"Zentrik.Common.SceneStarter", "Zentrik.Common.ConfigBundle",
                           "Zentrik.Controllers.SignalReceiver", "Zentrik.Behaviour.Entity",
                           "Zentrik.Behaviour.Behaviour", "Zentrik.Helpers.TimerHelper",
                           "Zentrik.Behaviour.EntityLifeTime"}) {
    const Runtime::TypeInfo* info = Runtime::TypeRegistry::Find(name);
    ASSERT_NE(info, nullptr) << name;
    // Finding the name is not enough; a type needs a factory to be created by name.
    EXPECT_TRUE(static_cast<bool>(info->factory)) << name;
  }
  // This low order is what wakes the starter ahead of the components that read the box in their
  // own Awake.
  EXPECT_EQ(Runtime::TypeRegistry::Find("Zentrik.Common.SceneStarter")->executionOrder, -1000);
}

}  // namespace BoxTest
