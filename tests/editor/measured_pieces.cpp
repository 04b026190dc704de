// Every editor test keeps its items by the pieces measured from the bundled prefabs, as
// `brovana edit` does before it opens a level.

#include <gtest/gtest.h>

#include "editor/level_document.h"

namespace {

class MeasuredPieces : public ::testing::Environment {
 public:
  void SetUp() override { Brovana::Editor::LevelDocument::MeasurePieces(BROVANA_ASSETS_DIR); }
};

// GoogleTest owns its environments.
[[maybe_unused]] ::testing::Environment* const kMeasured =
    ::testing::AddGlobalTestEnvironment(new MeasuredPieces);

}  // namespace
