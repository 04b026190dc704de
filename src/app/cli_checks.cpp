/*
 * Builds the CLI11 validators that option definitions attach to their options. Each wraps a lambda
 * that gets the raw text and returns an empty string to accept it, or the message that CLI11 shows
 * after the option's name.
 */
#include "app/cli_checks.h"

#include <charconv>
#include <filesystem>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace Brovana::App::Checks {

CLI::Validator WholeNumber(std::int64_t min, std::int64_t max) {
  // An upper limit equal to a 32-bit maximum is worded as open: WholeNumber(0) says "0 or more",
  // WholeNumber(1, 100) says "from 1 to 100".
  std::string range = max == std::numeric_limits<std::int32_t>::max() ||
                              max == std::numeric_limits<std::uint32_t>::max()
                          ? fmt::format("{} or more", min)
                          : fmt::format("from {} to {}", min, max);
  return CLI::Validator(
      [min, max, range](std::string& value) -> std::string {
        const std::string expected = "expected a whole number " + range + ", got \"" + value + "\"";
        std::int64_t n = 0;
        const char* first = value.data();
        const char* last = first + value.size();
        // Without the minus test, a huge negative number would overflow the parse and be called
        // too large.
        if (value.empty() || (value[0] == '-' && min >= 0)) return expected;
        auto [end, ec] = std::from_chars(first, last, n);
        if (end != last) return expected;
        // On overflow from_chars still consumes the digits but leaves n at 0, so ec must be tested
        // beside n > max.
        if (ec == std::errc::result_out_of_range || n > max)
          return fmt::format("{} is too large; the largest allowed is {}", value, max);
        if (ec != std::errc() || n < min) return expected;
        return {};
      },
      "", "whole number");
}

CLI::Validator NonEmpty() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        return value.empty() ? std::string("must not be empty") : std::string();
      },
      "", "non-empty");
}

CLI::Validator ExistingFolder() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        if (value.empty()) return "must not be empty";
        std::error_code ec;
        if (!std::filesystem::is_directory(value, ec)) return "\"" + value + "\" is not a folder";
        return {};
      },
      "", "existing folder");
}

}  // namespace Brovana::App::Checks
