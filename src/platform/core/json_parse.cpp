/*
 * Parses JSON text into a document while tracking the position of the value in hand, so that a
 * failure can be reported as a DataError with a JSON pointer. The library's parser sends its
 * events to PointerSax, which forwards them to the library's DOM builder and keeps a stack with
 * one frame per open object or array. On an error the stack is turned into a pointer, and
 * ParseDataText throws it with the problem text.
 */
#include "platform/core/json_parse.h"

#include <cstdint>
#include <vector>

#include "platform/core/json_io.h"

namespace Runtime {

using nlohmann::json;

namespace {

// Builds the document like the library's own parser and keeps the path to the value in hand.
class PointerSax {
 public:
  explicit PointerSax(json& result) : dom_(result, false) {}

  bool null() { return Value() && Done(dom_.null()); }
  bool boolean(bool v) { return Value() && Done(dom_.boolean(v)); }
  bool number_integer(json::number_integer_t v) { return Value() && Done(dom_.number_integer(v)); }
  bool number_unsigned(json::number_unsigned_t v) {
    return Value() && Done(dom_.number_unsigned(v));
  }
  bool number_float(json::number_float_t v, const json::string_t& s) {
    return Value() && Done(dom_.number_float(v, s));
  }
  bool string(json::string_t& v) { return Value() && Done(dom_.string(v)); }
  bool binary(json::binary_t& v) { return Value() && Done(dom_.binary(v)); }
  bool start_object(std::size_t n) {
    if (!Value()) return false;
    // An array frame starts at -1 because Value() steps the index before each element, giving the
    // first one 0.
    path_.push_back({false, {}, -1});
    return dom_.start_object(n);
  }
  bool key(json::string_t& k) {
    path_.back().key = k;
    path_.back().hasKey = true;
    return dom_.key(k);
  }
  bool end_object() {
    // The frame must go before Done(), which then clears the key in the parent that held this
    // object.
    path_.pop_back();
    return Done(dom_.end_object());
  }
  bool start_array(std::size_t n) {
    if (!Value()) return false;
    path_.push_back({true, {}, -1});
    return dom_.start_array(n);
  }
  bool end_array() {
    path_.pop_back();
    return Done(dom_.end_array());
  }
  bool parse_error(std::size_t, const std::string& token, const nlohmann::detail::exception& ex) {
    // The failing value has not been counted yet: in an array it is the next element.
    pointer_ = Pointer(true);
    if (ex.id == 406) {
      problem_ = "number " + token + " is out of range";
    } else {
      // Library messages open with a bracketed tag such as "[json.exception.parse_error.101] ";
      // the text after it is kept.
      std::string what = ex.what();
      auto p = what.find("] ");
      problem_ = "not valid JSON: " + (p == std::string::npos ? what : what.substr(p + 2));
    }
    return false;
  }

  const std::string& pointer() const { return pointer_; }
  const std::string& problem() const { return problem_; }

 private:
  struct Frame {
    bool array;
    std::string key;
    std::int64_t index;
    bool hasKey = false;
  };
  // Runs before each value, nested containers included. It returns true so that callers can chain
  // it with &&.
  bool Value() {
    if (!path_.empty() && path_.back().array) ++path_.back().index;
    return true;
  }
  // A member's value is complete: what follows is no longer at its key.
  bool Done(bool ok) {
    if (!path_.empty() && !path_.back().array) path_.back().hasKey = false;
    return ok;
  }
  // For {"a":[1,x]} the frames are key "a" and index 0; the pending step on the last array gives
  // "/a/1". An object between members adds no token, so the pointer then names the object itself.
  std::string Pointer(bool pending) const {
    std::string out;
    for (std::size_t i = 0; i < path_.size(); ++i) {
      const Frame& f = path_[i];
      if (f.array) {
        const bool last = i + 1 == path_.size();
        out += "/" + std::to_string(f.index + (pending && last ? 1 : 0));
      } else if (f.hasKey) {
        out += "/" + JsonPointerToken(f.key);
      }
    }
    return out;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  std::vector<Frame> path_;
  std::string pointer_, problem_;
};

}  // namespace

json ParseDataText(std::string_view text, const std::string& displayName) {
  json result;
  PointerSax sax(result);
  if (!json::sax_parse(text.begin(), text.end(), &sax)) {
    throw DataError(displayName, sax.pointer(), sax.problem());
  }
  return result;
}

}  // namespace Runtime
