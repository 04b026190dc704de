// Any bytes as a data file: a scene, a prefab or level, or a configuration asset. Whatever the
// input, the loader gives a result or a DataError; never a crash, a hang or another exception.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_loader.h"
#include "platform/core/ui_elements.h"

namespace {

// The references inside the input resolve against the bundled assets, read-only.
const char* AssetRoot() {
  const char* root = std::getenv("BROVANA_FUZZ_ASSETS");
  return root ? root : BROVANA_FUZZ_ASSETS_DIR;
}

void Run(std::string_view text) {
  Runtime::Engine engine;
  Runtime::AssetDatabase assets(AssetRoot());
  Runtime::SceneBuilder builder(engine, assets);
  const std::string name = assets.AddExternalText("fuzz.json", text);
  const nlohmann::json& j = assets.Json(name, "<fuzz>", "");
  if (j.is_object() && j.contains("objects")) {
    builder.BuildScene(name);
  } else if (j.is_object() && j.contains("type")) {
    assets.Asset(name, "<fuzz>", "");
  } else {
    builder.BuildPrefab(name, nullptr, false);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Runtime::Log::SetConsoleEnabled(false);
  Runtime::RegisterUiElementTypes();
  Runtime::SceneBuilder::SetDefaultObjectLimit(2000);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    Run(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const Runtime::DataError&) {
    // The expected answer to bad input.
  }
  return 0;
}
