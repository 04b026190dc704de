#pragma once
// `brovana validate --prove FILE...`: plays each level file headless and prints its proof.

#include <filesystem>
#include <string>
#include <vector>

namespace Brovana::App {

// One line per level on standard output, the reasons for each unproven level on standard
// error. Exit status 0 when every level was proven, else 1.
// With `verbose` the winning plan of each level goes to standard error too.
int RunProve(const std::vector<std::string>& files, const std::filesystem::path& assets,
             bool verbose = false);

}  // namespace Brovana::App
