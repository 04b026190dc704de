#pragma once
// Checks of command-line values that read as a person would write them, for any option:
//   opt->check(Checks::WholeNumber(0));   // "--levels: expected a whole number of 0 or more, got
//   -1" opt->check(Checks::NonEmpty());       // "--data-dir: must not be empty"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <limits>

namespace Brovana::App::Checks {

// An integer in min..max written in decimal digits (a leading minus allowed when min < 0).
CLI::Validator WholeNumber(std::int64_t min = 0,
                           std::int64_t max = std::numeric_limits<std::int32_t>::max());
CLI::Validator NonEmpty();
// A folder that exists (the asset folder).
CLI::Validator ExistingFolder();

}  // namespace Brovana::App::Checks
