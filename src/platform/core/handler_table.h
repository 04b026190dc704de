#pragma once
// A component's button handlers as one table of names and calls, read by both InvokeHandler and
// HasHandler, so that a new handler is one line and the two can never disagree:
//
//   constexpr Runtime::ButtonHandler<Foo> kHandlers[] = {
//       {"OnClickRestart", &Foo::OnClickRestart},
//       {"ToggleVibro", [](Foo& f) { f.SetVibro(!f.Vibro); }},
//   };
//   bool Foo::InvokeHandler(std::string_view name) {
//     return Runtime::InvokeButtonHandler(kHandlers, *this, name) || Base::InvokeHandler(name);
//   }

#include <cstddef>
#include <string_view>

namespace Runtime {

template <class T>
struct ButtonHandler {
  std::string_view name;
  void (T::*method)() = nullptr;  // exactly one of method and call is set
  void (*call)(T&) = nullptr;

  constexpr ButtonHandler(std::string_view n, void (T::*m)()) : name(n), method(m) {}
  constexpr ButtonHandler(std::string_view n, void (*c)(T&)) : name(n), call(c) {}
};

// Calls the handler called name on target; false when the table has none of that name.
template <class T, std::size_t N>
bool InvokeButtonHandler(const ButtonHandler<T> (&table)[N], T& target, std::string_view name) {
  for (const ButtonHandler<T>& h : table) {
    if (h.name != name) continue;
    if (h.method) {
      (target.*h.method)();
    } else {
      h.call(target);
    }
    return true;
  }
  return false;
}

template <class T, std::size_t N>
bool HasButtonHandler(const ButtonHandler<T> (&table)[N], std::string_view name) {
  for (const ButtonHandler<T>& h : table)
    if (h.name == name) return true;
  return false;
}

}  // namespace Runtime
