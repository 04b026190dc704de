#pragma once
// Named animation parameters (bools, floats, triggers) addressed by hashed names.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace Runtime::Animation {

// 32-bit FNV-1a of the name's bytes, reinterpreted as a signed int. Stable across runs and
// platforms, so hashes may be stored; usable at compile time.
constexpr int StringToHash(std::string_view name) {
  std::uint32_t h = 2166136261u;
  for (char c : name) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 16777619u;
  }
  return static_cast<int>(h);
}

// The parameters every character's animator understands.
namespace Params {
inline constexpr int kIsWalking = StringToHash("isWalking");      // bool
inline constexpr int kIsSitting = StringToHash("isSitting");      // bool
inline constexpr int kHasCargo = StringToHash("hasCargo");        // bool
inline constexpr int kForward = StringToHash("forward");          // float, walking pace
inline constexpr int kWave = StringToHash("wave");                // trigger
inline constexpr int kWaveSitting = StringToHash("waveSitting");  // trigger
inline constexpr int kInteract = StringToHash("interact");        // trigger
}  // namespace Params

// A bag of parameters. Any hash is accepted: setting an unknown one creates it, reading one
// that was never set gives false / 0 / not set. Bools, floats and triggers live apart, so one
// hash may name a bool and a float at once without either disturbing the other.
// A trigger stays set until the animator consumes it (ConsumeTrigger) or ResetTrigger clears it.
class AnimatorParameters {
 public:
  // Room for a few parameters and pending triggers is made with the parameters (copies too),
  // so that setting one during play never allocates.
  AnimatorParameters() { MakeRoom(); }
  AnimatorParameters(const AnimatorParameters& other)
      : bools_(other.bools_), floats_(other.floats_), triggers_(other.triggers_) {
    MakeRoom();
  }
  AnimatorParameters& operator=(const AnimatorParameters& other) {
    bools_ = other.bools_;
    floats_ = other.floats_;
    triggers_ = other.triggers_;
    MakeRoom();
    return *this;
  }
  AnimatorParameters(AnimatorParameters&&) = default;
  AnimatorParameters& operator=(AnimatorParameters&&) = default;

  // Inline: every animator reads its parameters every frame.
  void SetBool(int hash, bool value) { Set(bools_, hash, value); }
  bool GetBool(int hash) const {
    const bool* v = Find(bools_, hash);
    return v && *v;
  }
  void SetFloat(int hash, float value) { Set(floats_, hash, value); }
  float GetFloat(int hash) const { return GetFloat(hash, 0.0f); }
  // A float that was never set reads as `fallback`.
  float GetFloat(int hash, float fallback) const {
    const float* v = Find(floats_, hash);
    return v ? *v : fallback;
  }
  void SetTrigger(int hash) {
    if (!GetTrigger(hash)) triggers_.push_back(hash);
  }
  void ResetTrigger(int hash) { ConsumeTrigger(hash); }
  bool GetTrigger(int hash) const {
    return std::find(triggers_.begin(), triggers_.end(), hash) != triggers_.end();
  }
  // Whether any trigger waits to be consumed.
  bool AnyTrigger() const { return !triggers_.empty(); }
  // True (and clears it) when the trigger was set.
  bool ConsumeTrigger(int hash) {
    auto it = std::find(triggers_.begin(), triggers_.end(), hash);
    if (it == triggers_.end()) return false;
    *it = triggers_.back();
    triggers_.pop_back();
    return true;
  }

 private:
  // An animator reads its few parameters every frame: a short list in one block, searched in
  // order, beats a hash table's buckets and nodes.
  template <class V>
  using Slots = std::vector<std::pair<int, V>>;
  template <class V>
  static const V* Find(const Slots<V>& slots, int hash) {
    for (const auto& [h, v] : slots)
      if (h == hash) return &v;
    return nullptr;
  }
  template <class V>
  static void Set(Slots<V>& slots, int hash, V value) {
    for (auto& [h, v] : slots)
      if (h == hash) {
        v = value;
        return;
      }
    slots.emplace_back(hash, value);
  }
  void MakeRoom() {
    bools_.reserve(kRoom);
    floats_.reserve(kRoom);
    triggers_.reserve(kRoom);
  }
  static constexpr std::size_t kRoom = 4;
  Slots<bool> bools_;
  Slots<float> floats_;
  std::vector<int> triggers_;
};

}  // namespace Runtime::Animation
