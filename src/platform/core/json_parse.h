#pragma once
// Parsing a data file's text with errors that say where: a syntax error or a number out of
// range is a DataError naming the file and the JSON pointer of the value being read.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace Runtime {

// Throws DataError(displayName, pointer, problem); problems read "not valid JSON: ..." or
// "number 1e400 is out of range".
nlohmann::json ParseDataText(std::string_view text, const std::string& displayName);

}  // namespace Runtime
