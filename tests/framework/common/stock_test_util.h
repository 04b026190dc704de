/*
 * Gives the tests two records to save and a directory to save them in. Each record lists its
 * fields in Reflect, which hands every name and member to a visitor. The names passed there and
 * kFullTypeName go into the saved bytes, so changing one makes the stored sample in
 * tool_saver_test.cpp stop matching.
 */
#pragma once
// Shared fixtures of the library-stock tests: a private data directory and save records.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include "support/temp_data_dir.h"

#include "platform/core/reflect.h"
#include "platform/io/files.h"

namespace StockTest {

class TempDataDir : public TestSupport::TempDataDir {
 public:
  TempDataDir() : TestSupport::TempDataDir("stock") {}
};

// The gap between 0 and 3 keeps an enumerator's value apart from its position, so storing Busy as
// 1 would show.
enum class Mood : std::int32_t { Calm = 0, Busy = 3 };

struct Inner {
  std::int32_t Level = 0;
  std::string Label;
  void Reflect(Runtime::FieldVisitor& v) {
    Runtime::Field(v, "Level", Level);
    Runtime::Field(v, "Label", Label);
  }
  // Lets ExpectSame compare Nested, Items and the object behind Maybe by value.
  bool operator==(const Inner&) const = default;
};

// One field of every kind the reflection knows (references aside: saves cannot hold them).
struct EveryField {
  static constexpr const char* kFullTypeName = "StockTest.Data.EveryField";
  bool Flag = false;
  std::int32_t Small = 0;
  std::int64_t Large = 0;
  float Single = 0;
  double Wide = 0;
  std::string Text;
  Runtime::Vector2 Flat;
  Runtime::Vector3 Spot;
  Runtime::Quaternion Turn;
  Runtime::Color Tint;
  Runtime::DateTime When;
  Mood State = Mood::Calm;
  Inner Nested;
  // May be null, and a save has to keep null apart from a default Inner.
  std::shared_ptr<Inner> Maybe;
  std::vector<std::int32_t> Numbers;
  std::vector<Inner> Items;

  void Reflect(Runtime::FieldVisitor& v) {
    Runtime::Field(v, "Flag", Flag);
    Runtime::Field(v, "Small", Small);
    Runtime::Field(v, "Large", Large);
    Runtime::Field(v, "Single", Single);
    Runtime::Field(v, "Wide", Wide);
    Runtime::Field(v, "Text", Text);
    Runtime::Field(v, "Flat", Flat);
    Runtime::Field(v, "Spot", Spot);
    Runtime::Field(v, "Turn", Turn);
    Runtime::Field(v, "Tint", Tint);
    Runtime::Field(v, "When", When);
    Runtime::Field(v, "State", State);
    Runtime::Field(v, "Nested", Nested);
    Runtime::Field(v, "Maybe", Maybe);
    Runtime::Field(v, "Numbers", Numbers);
    Runtime::Field(v, "Items", Items);
  }
};

// The record the game saves, in miniature.
struct DataGameState {
  // File names use the part after the last dot, here DataGameState.
  static constexpr const char* kFullTypeName = "Brovana.Data.DataGameState";
  std::int32_t CurrentLevel = 1;
  std::string Note;
  void Reflect(Runtime::FieldVisitor& v) {
    Runtime::Field(v, "CurrentLevel", CurrentLevel);
    Runtime::Field(v, "Note", Note);
  }
};

}  // namespace StockTest
