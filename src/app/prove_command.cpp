/*
 * Proves the level files one after another, going on after an unproven one and counting it, so the
 * exit status covers the whole list.
 */
#include "app/prove_command.h"

#include <cstdio>

#include "game/autoplay/prover.h"
#include "platform/core/log.h"

namespace Brovana::App {

int RunProve(const std::vector<std::string>& files, const std::filesystem::path& assets,
             bool verbose) {
  // The game's own log would drown the proof lines.
  Runtime::Log::SetConsoleEnabled(false);
  int unproven = 0;
  for (const std::string& f : files) {
    Autoplay::LevelProof proof = Autoplay::ProveLevel(f, assets);
    for (const std::string& p : proof.problems) std::fprintf(stderr, "%s\n", p.c_str());
    if (!proof.Proven())
      for (const std::string& why : proof.failures)
        std::fprintf(stderr, "%s: %s\n", f.c_str(), why.c_str());
    if (verbose && !proof.plan.empty())
      std::fprintf(stderr, "%s: plan: %s\n", f.c_str(), proof.plan.c_str());
    std::printf("%s\n", proof.Line().c_str());
    // Flushed per level, so that piped output shows each result as soon as it is known instead of
    // when the buffer fills.
    std::fflush(stdout);
    if (!proof.Proven()) ++unproven;
  }
  return unproven == 0 ? 0 : 1;
}

}  // namespace Brovana::App
