// Every type the game registers: a clone carries every declared field, and every public data
// member of a registered class is a declared field (or says why it is not).

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "framework/common/tool_box.h"
#include "game/game_setup.h"
#include "platform/core/engine.h"
#include "platform/core/json_io.h"
#include "platform/core/log.h"

namespace AllTypes {
namespace {

using Runtime::Component;
using Runtime::GameObject;
using Runtime::Object;
using Runtime::TypeInfo;

// Compares the exact dynamic type; an object of a derived class does not match.
bool IsOfType(const Component& c, std::type_index index) { return typeid(c) == index; }

// Sets every declared field to a value unlike its default, each one different, so that a field
// the clone drops or mixes up shows in the dump. Objects referenced are ones outside the cloned
// tree (they must stay as they are).
class Filler : public Runtime::FieldVisitor {
 public:
  explicit Filler(GameObject& outside) : outside_(outside) {}

  // A bool has only one other value, so it is flipped and takes no number from the counter.
  void Visit(std::string_view, bool& v) override { v = !v; }
  void Visit(std::string_view, std::int32_t& v) override { v += Next(); }
  void Visit(std::string_view, std::int64_t& v) override { v += Next(); }
  // Steps of 0.25 are exact in binary, so small values come through the dump without rounding
  // noise.
  void Visit(std::string_view, float& v) override { v += 0.25f * static_cast<float>(Next()); }
  void Visit(std::string_view, double& v) override { v += 0.25 * Next(); }
  void Visit(std::string_view, std::string& v) override { v += "#" + std::to_string(Next()); }
  void Visit(std::string_view, Runtime::Vector2& v) override {
    v = v + Runtime::Vector2{1.0f, static_cast<float>(Next())};
  }
  void Visit(std::string_view, Runtime::Vector3& v) override {
    v = v + Runtime::Vector3{1.0f, 2.0f, static_cast<float>(Next())};
  }
  void Visit(std::string_view, Runtime::Quaternion& v) override {
    v = Runtime::Quaternion{0.0f, std::sin(0.1f * Next()), 0.0f, 1.0f}.Normalized();
  }
  void Visit(std::string_view, Runtime::Color& v) override {
    // The counter goes into blue, kept within 0 to 0.99 by the remainder: 7 gives 0.07 and 107
    // gives 0.07 again.
    v = {0.5f, 0.25f, 0.01f * static_cast<float>(Next() % 100), 0.75f};
  }
  void Visit(std::string_view, Runtime::DateTime& v) override { v.ticks += Next(); }
  void VisitEnum(std::string_view, std::int32_t& v,
                 std::span<const std::pair<std::int32_t, const char*>> names) override {
    // Takes the first listed value that differs from the current one: with 0, 1 and 2 listed, 0
    // becomes 1 and 2 becomes 0. Staying on the list keeps the enum valid; only an enum without
    // names is simply raised by one.
    for (const auto& [value, name] : names)
      if (value != v) {
        v = value;
        return;
      }
    if (names.empty()) v += 1;
  }
  void VisitObject(std::string_view, Runtime::ObjectSlot& slot) override {
    // With no suitable target the slot keeps what it had.
    if (std::shared_ptr<Object> target = Target(slot)) slot.Set(target);
  }
  void VisitList(std::string_view, Runtime::ListSlot& list) override {
    // Lists and records share this depth count. A record type that contains itself would otherwise
    // be created and entered without end; the fourth level is left as it is.
    if (depth_ >= 3) return;
    ++depth_;
    // Two elements with different contents, so that a clone that swaps or repeats elements shows.
    list.Resize(2);
    for (std::size_t i = 0; i < list.Size(); ++i) list.VisitElement(*this, i);
    --depth_;
  }
  void VisitRecord(std::string_view, Runtime::RecordSlot& record) override {
    if (depth_ >= 3) return;
    ++depth_;
    // An absent record has no fields to fill, so one is created first.
    if (!record.Present()) record.Create();
    record.VisitFields(*this);
    --depth_;
  }

 private:
  // Counts up before returning, so the first number is 1 and adding it always changes the value.
  int Next() { return ++counter_; }

  // An object of the slot's type that is not part of the cloned tree: a component on the outside
  // object (added when missing), or a fresh asset.
  std::shared_ptr<Object> Target(const Runtime::ObjectSlot& slot) {
    const std::type_index want = slot.ExpectedType();
    // The outside object already has its own transform, so these two types are answered directly,
    // without the registry.
    if (want == typeid(GameObject)) return outside_.shared_from_this();
    if (want == typeid(Runtime::Transform)) return outside_.transform()->shared_from_this();
    const TypeInfo* type = Runtime::TypeRegistry::Find(want);
    if (!type || !type->factory) return nullptr;
    // A strong slot can keep a fresh asset alive by itself. A component made by the factory alone
    // would belong to no game object, so it is refused.
    if (slot.IsStrong()) {
      std::shared_ptr<Object> made = type->factory();
      if (dynamic_cast<Component*>(made.get())) return nullptr;
      made->SetName("asset" + std::to_string(Next()));
      return made;
    }
    // Other slots get a component that the outside object holds, since nothing else would keep the
    // target alive. One of the exact type is reused, so several slots of that type refer to the
    // same component.
    for (const auto& c : outside_.components())
      if (IsOfType(*c, want)) return c;
    Component* added = outside_.AddComponent(*type);
    return added ? added->shared_from_this() : nullptr;
  }

  GameObject& outside_;
  int counter_ = 0;
  int depth_ = 0;
};

class AllTypesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ToolBox is cleared on both sides of a test because its contents are shared by the whole
    // process and would otherwise reach the next test.
    Zentrik::Common::ToolBox::Clear();
    Brovana::RegisterAllTypes();
  }
  void TearDown() override { Zentrik::Common::ToolBox::Clear(); }

  Runtime::ScopedLogCapture log;
};

TEST_F(AllTypesTest, ACloneOfEveryRegisteredTypeHasEveryFieldOfTheOriginal) {
  Runtime::Engine engine;
  // Inactive, so that no component wakes up: only the declared fields are compared.
  GameObject* outside = engine.CreateGameObject("Outside");
  outside->SetActive(false);
  int compared = 0;
  for (const TypeInfo& type : Runtime::TypeRegistry::All()) {
    // Types without a factory cannot be made here, and a Transform comes with its game object
    // instead of being added.
    if (!type.factory || type.index == typeid(Runtime::Transform)) continue;
    SCOPED_TRACE(type.fullName);
    // Made on its own to tell components from assets and to record the default values. A component
    // is then made again on a holder, while an asset probe is itself filled and cloned.
    std::shared_ptr<Object> probe = type.factory();
    const bool isComponent = dynamic_cast<Component*>(probe.get()) != nullptr;
    const nlohmann::json defaults = Runtime::DumpFields(*probe);

    Object* original = probe.get();
    GameObject* holder = nullptr;
    if (isComponent) {
      // A component is cloned through its game object, so it needs a holder of its own.
      holder = engine.CreateGameObject("Holder");
      holder->SetActive(false);
      original = holder->AddComponent(type);
      ASSERT_NE(original, nullptr);
    }
    Filler filler(*outside);
    // The filler reaches only what Reflect declares. A member that Reflect leaves out goes
    // unnoticed here and is the business of the header test below.
    original->Reflect(filler);
    const nlohmann::json filled = Runtime::DumpFields(*original);
    // A type without declared fields has an empty dump before and after, so there is no change to
    // ask for.
    if (!defaults.empty()) {
      EXPECT_NE(filled, defaults) << "the fields could not be changed";
    }

    nlohmann::json cloned;
    if (isComponent) {
      GameObject* copy = engine.Instantiate(holder);
      ASSERT_NE(copy, nullptr);
      Component* twin = nullptr;
      // The copied object may carry other components, so the twin is picked by exact type.
      for (const auto& c : copy->components())
        if (IsOfType(*c, type.index)) twin = c.get();
      ASSERT_NE(twin, nullptr);
      cloned = Runtime::DumpFields(*twin);
    } else {
      std::shared_ptr<Object> twin = engine.CloneAsset(*original);
      ASSERT_NE(twin, nullptr);
      cloned = Runtime::DumpFields(*twin);
    }
    EXPECT_EQ(cloned, filled);
    ++compared;
  }
  // Keeps the test from passing on an empty registry, where the loop would compare nothing.
  EXPECT_GT(compared, 50);
}

// ---------------------------------------------------------------- declared members

struct Member {
  std::string file;
  int line;
  std::string cls;
  std::string name;
};

// Each pass removes the innermost brackets, until a pass changes nothing: "std::map<int,
// std::vector<int>> a;" becomes "std::map<int, std::vector> a;" and then "std::map a;". The member
// pattern accepts neither angle brackets nor commas in a type.
std::string WithoutTemplateArguments(std::string s) {
  static const std::regex inner("<[^<>]*>");
  for (std::string prev; prev != s;) {
    prev = s;
    s = std::regex_replace(s, inner, "");
  }
  return s;
}

// The public data members of the runtime types declared in a header. A member that is state of
// a running object, not a serialised field, says so with "not serialised" in its comment.
std::vector<Member> PublicMembers(const std::filesystem::path& header) {
  // The scan goes line by line and leans on the layout of the headers: class heads and the closing
  // "};" in the first column, access labels indented by one space, members by two. A header laid
  // out differently yields fewer members, not an error.
  static const std::regex classHead(R"(^(class|struct) (\w+)\b[^;]*\{\s*$)");
  static const std::regex access(R"(^ (public|private|protected):)");
  // The second group is the name: "float Speed = 2.0f;" gives Speed. The initialiser, with = or
  // braces, is optional.
  static const std::regex member(R"(^([\w:*& ]+?)[\s*&](\w+)\s*(=.*|\{.*\})?;$)");
  std::vector<Member> out;
  std::ifstream in(header);
  std::string line, cls, previous;
  bool isPublic = false, runtimeType = false;
  // previous is updated in the loop header so that the continue statements below cannot skip it.
  for (int n = 1; std::getline(in, line); ++n, previous = line) {
    std::smatch m;
    if (std::regex_search(line, m, classHead)) {
      cls = m[2];
      isPublic = m[1] == "struct";
      runtimeType = false;
      continue;
    }
    if (cls.empty()) continue;
    if (line.rfind("};", 0) == 0) {
      cls.clear();
      continue;
    }
    if (line.find("RUNTIME_TYPE") != std::string::npos) {
      // Members count from this line on, as public until a label says otherwise. Those above it
      // are passed over because runtimeType is still false.
      runtimeType = isPublic = true;
      continue;
    }
    if (std::regex_search(line, m, access)) {
      isPublic = m[1] == "public";
      continue;
    }
    // A letter in the third column means an indent of exactly two spaces, which leaves out
    // function bodies, continued lines and members of nested types.
    if (!isPublic || !runtimeType || line.size() < 3 || line.rfind("  ", 0) != 0 ||
        !std::isalpha(static_cast<unsigned char>(line[2])))
      continue;
    const std::size_t slash = line.find("//");
    // The marker may stand at the end of the member's line or on the line above it.
    if (line.find("not serialised") != std::string::npos ||
        previous.find("not serialised") != std::string::npos)
      continue;
    std::string code = WithoutTemplateArguments(line.substr(0, slash));
    // For a blank string the search gives npos, and npos + 1 is 0, so everything is erased.
    code.erase(code.find_last_not_of(" \t") + 1);
    code.erase(0, code.find_first_not_of(" \t"));
    // Only the part before an initialiser is searched for a parenthesis: "int n = Count();" stays
    // a member, while "int Count();" is dropped as a function.
    const std::string head = code.substr(0, code.find_first_of("={"));
    if (code.empty() || code.back() != ';' || head.find('(') != std::string::npos) continue;
    // These words start lines that declare no field of an object. The text is cleared because a
    // continue here would only go on to the next word; the check after the loop then skips the
    // line.
    for (const char* word :
         {"static ", "using ", "friend ", "typedef ", "enum ", "class ", "struct ", "virtual ",
          "template", "explicit ", "constexpr ", "inline ", "return "})
      if (code.rfind(word, 0) == 0) code.clear();
    if (code.empty() || !std::regex_match(code, m, member)) continue;
    out.push_back({header.string(), n, cls, m[2]});
  }
  return out;
}

std::string Lower(std::string s) {
  // tolower is undefined for negative values, hence the cast through unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST_F(AllTypesTest, EveryPublicMemberOfARegisteredTypeIsADeclaredField) {
  // Declared field names of each registered class that can be made, by short class name.
  std::map<std::string, std::set<std::string>> fields;
  for (const TypeInfo& type : Runtime::TypeRegistry::All()) {
    if (!type.factory) continue;
    std::shared_ptr<Object> probe = type.factory();
    const nlohmann::json dump = Runtime::DumpFields(*probe);
    // Names are compared in lower case on both sides, so a declared name may differ from its
    // member in capitals.
    for (const auto& [name, value] : dump.items()) fields[type.shortName].insert(Lower(name));
  }
  int checked = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::string(BROVANA_SOURCE_DIR) + "/src")) {
    if (entry.path().extension() != ".h") continue;
    for (const Member& m : PublicMembers(entry.path())) {
      auto it = fields.find(m.cls);
      if (it == fields.end()) continue;  // not registered, or cannot be made
      ++checked;
      EXPECT_TRUE(it->second.count(Lower(m.name)))
          << m.file << ":" << m.line << ": " << m.cls << "::" << m.name
          << " is public but missing from Reflect (a clone or a data file would drop it); "
             "declare it, or say \"not serialised\" in its comment";
    }
  }
  // If the headers' layout stopped matching the patterns, nothing would be checked and the test
  // would pass; this count prevents that.
  EXPECT_GT(checked, 50);
}

}  // namespace
}  // namespace AllTypes
