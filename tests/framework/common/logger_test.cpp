/*
 * Checks the exact lines a ZentrikLogger writes, by capturing the log and comparing messages per
 * channel. Most tests build an engine with two registered scenes, load one and then log, because
 * the line's prefix comes from the active scene and the tag. The capture is set up before the
 * engine and the logger, so it sees everything they write. Some tests destroy the engine midway to
 * show which scene name the logger still holds.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "framework/common/zentrik_logger.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

using Runtime::LogChannel;
using Zentrik::Common::ZentrikLogger;

namespace {

// The scenes are registered but not loaded, so index 0 is "Main" and 1 is "Second" once a test
// calls LoadScene. The unique_ptr lets a test end the engine before the logger.
std::unique_ptr<Runtime::Engine> EngineWithScenes() {
  auto engine = std::make_unique<Runtime::Engine>();
  engine->RegisterScene({"Main", -1, nullptr});
  engine->RegisterScene({"Second", -1, nullptr});
  return engine;
}

TEST(ZentrikLoggerTest, PrefixStartsUnknownAndFollowsTheActiveScene) {
  Runtime::ScopedLogCapture log;
  auto engine = EngineWithScenes();
  ZentrikLogger logger("Tag");  // no scene loaded: the query throws and is swallowed
  logger.LogDebug("a");
  engine->LoadScene(0);
  logger.LogDebug("b");
  engine->LoadScene(1);
  logger.LogDebug("c");
  engine.reset();  // no engine at all: the last name read stays
  logger.LogDebug(42);
  EXPECT_EQ(log->Messages(LogChannel::Info),
            (std::vector<std::string>{"[unknown]-[Tag] : a", "[Main]-[Tag] : b",
                                      "[Second]-[Tag] : c", "[Second]-[Tag] : 42"}));
}

// The false argument drops the scene part altogether, though "Main" is loaded: "[T] : M" rather
// than "[Main]-[T] : M".
TEST(ZentrikLoggerTest, WithoutScenePrefixLinesBeginWithTheTag) {
  Runtime::ScopedLogCapture log;
  auto engine = EngineWithScenes();
  engine->LoadScene(0);
  ZentrikLogger logger("T", false);
  logger.LogDebug("M");
  logger.LogError("E");
  EXPECT_EQ(log->Messages(LogChannel::Info), std::vector<std::string>{"[T] : M"});
  EXPECT_EQ(log->Messages(LogChannel::Error), std::vector<std::string>{"[T] : E"});
}

TEST(ZentrikLoggerTest, DisabledSilencesDebugAndErrorWithoutReadingTheScene) {
  Runtime::ScopedLogCapture log;
  auto engine = EngineWithScenes();
  engine->LoadScene(0);
  ZentrikLogger logger("T");
  engine->LoadScene(1);
  logger.Enabled = false;
  logger.LogDebug("hidden");
  logger.LogError("hidden");
  logger.LogDebug(3.5);
  EXPECT_TRUE(log->Entries().empty());
  // Without an engine the logger can only use the name it holds. Had a silenced call read the
  // scene, the next line would say "Second" instead of "Main".
  engine.reset();
  logger.Enabled = true;
  logger.LogDebug("shown");  // still the name read on construction: the silent calls read none
  EXPECT_EQ(log->Messages(LogChannel::Info), std::vector<std::string>{"[Main]-[T] : shown"});
}

TEST(ZentrikLoggerTest, ExceptionWritesErrorLineThenExceptionEvenWhenDisabled) {
  Runtime::ScopedLogCapture log;
  auto engine = EngineWithScenes();
  engine->LoadScene(0);
  ZentrikLogger logger("Old");
  logger.SetTag("New");
  logger.Enabled = false;
  // Disabling does not cover exceptions, and the prefix uses the tag set last, "New", not the one
  // given on construction.
  logger.LogException(std::runtime_error("boom"));
  auto entries = log->Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].channel, LogChannel::Error);
  EXPECT_EQ(entries[0].message, "[Main]-[New] : boom");
  EXPECT_EQ(entries[1].channel, LogChannel::Exception);
  EXPECT_NE(entries[1].message.find("runtime_error"), std::string::npos);
  EXPECT_NE(entries[1].message.find("boom"), std::string::npos);
}

TEST(ZentrikLoggerTest, NullTagAndMessagePrintEmptyAndContextIsPassedOn) {
  Runtime::ScopedLogCapture log;
  auto engine = EngineWithScenes();
  engine->LoadScene(0);
  // The cast selects the C string overload; a null tag prints as empty brackets and a null message
  // as nothing after the colon.
  ZentrikLogger logger(static_cast<const char*>(nullptr));
  logger.LogDebug(static_cast<const char*>(nullptr));
  logger.SetTag("T");
  logger.LogDebug("here", engine->CreateGameObject("Marker"));
  logger.LogError(static_cast<const char*>(nullptr));
  auto entries = log->Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].message, "[Main]-[] : ");
  EXPECT_EQ(entries[1].message, "[Main]-[T] : here");
  EXPECT_EQ(entries[1].context, "Marker");
  EXPECT_EQ(entries[2].message, "[Main]-[T] : ");
}

}  // namespace
