/*
 * Supplies the file handling beneath the Save and Load templates: naming, reading, writing and
 * JSON parsing. Names are built by PathFor, which checks the folder argument before any file is
 * touched. Failures travel as exceptions, which the loading templates catch, log and turn into
 * nullptr.
 */
#include "framework/common/tool_saver.h"

#include "platform/core/log.h"
#include "platform/io/files.h"

namespace Zentrik::Common {

bool ToolSaver::StaysInside(const std::string& path) {
  // Joined as text, the folder argument must start a new name below the data directory and
  // never climb out of it ("" would name a file beside the directory, "/../x" one above it).
  bool inside = !path.empty() && path.front() == '/';
  // Compares each part between slashes with "..". For "/a/.." the parts are "", "a" and "..", so
  // the last one refuses it, while "/a..b" passes because a part must match whole.
  for (std::size_t at = 0; inside && at <= path.size();) {
    std::size_t next = path.find('/', at);
    if (next == std::string::npos) next = path.size();
    if (path.compare(at, next - at, "..") == 0) inside = false;
    at = next + 1;
  }
  return inside;
}

std::string ToolSaver::PathFor(const std::string& path, std::string_view typeShortName) {
  if (!StaysInside(path))
    throw Runtime::IO::IOError("the save folder \"" + path +
                               "\" must begin with \"/\" and stay inside the data directory");
  // A trailing slash makes the prefix a folder: "/saves/" gives "/saves/_DataGameState".
  return Runtime::IO::DataDirectory().string() + path + "_" + std::string(typeShortName);
}

std::string ToolSaver::JsonPathFor(const std::string& path, std::string_view typeShortName) {
  return PathFor(path, typeShortName) + ".json";
}

void ToolSaver::WriteFile(const std::string& file, std::string_view bytes) {
  Runtime::IO::WriteFileAtomic(file, bytes);
}

std::string ToolSaver::ReadForLoad(const std::string& file) {
  std::optional<std::string> bytes = Runtime::IO::ReadFile(file);
  // Throwing here sends a missing file down the same path as any other load failure.
  if (!bytes) throw Runtime::IO::IOError(file + ": no such file");
  return std::move(*bytes);
}

nlohmann::json ToolSaver::ParseJsonFile(const std::string& file) {
  const std::string text = ReadForLoad(file);
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw Runtime::DataError(file, "", e.what());
  }
}

const Runtime::RefEncoder& ToolSaver::RefusingEncoder() {
  static const Runtime::RefEncoder encoder = [](const std::shared_ptr<Runtime::Object>& obj) {
    throw std::invalid_argument("ToolSaver: a save cannot hold the runtime object " +
                                obj->ToString());
    // Unreachable, but it makes the lambda's deduced return type json instead of void.
    return nlohmann::json();
  };
  return encoder;
}

void ToolSaver::LogLoadFailure(const std::exception& e) { Runtime::Log::Info(e.what()); }

}  // namespace Zentrik::Common
