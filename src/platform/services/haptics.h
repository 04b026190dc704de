#pragma once
// Haptic feedback: short pulses the game fires and forgets.
//
// Desktops have no vibration motor, so SdlHaptics rumbles a game controller when one with
// rumble is plugged in and does nothing otherwise. Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

namespace Runtime::Services {

enum class HapticKind {
  LightImpact,
  MediumImpact,
  HeavyImpact,
  Success,
  Warning,
  Error,
};

class IHaptics {
 public:
  virtual ~IHaptics() = default;
  // Fire and forget; never throws.
  virtual void Play(HapticKind kind) = 0;
};

// Motor strengths (0..0xFFFF) and length of the controller rumble for one kind.
struct Rumble {
  std::uint16_t lowFrequency;
  std::uint16_t highFrequency;
  std::uint32_t durationMs;
};
// Impacts grow in strength and length; notifications are longer, Error the strongest.
Rumble RumbleFor(HapticKind kind);

// Rumbles the first game controller that has rumble. The SDL game-controller subsystem is
// started on the first Play (failure is remembered and makes every Play a no-op) and stopped
// on destruction. A controller that goes away is dropped, and the next Play looks again.
class SdlHaptics final : public IHaptics {
 public:
  SdlHaptics();
  ~SdlHaptics() override;
  SdlHaptics(const SdlHaptics&) = delete;
  SdlHaptics& operator=(const SdlHaptics&) = delete;

  void Play(HapticKind kind) override;
  // True while a controller with rumble is open (after a Play found one).
  bool HasDevice() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Remembers every kind played, in order, for tests.
class RecordingHaptics final : public IHaptics {
 public:
  void Play(HapticKind kind) override { played_.push_back(kind); }
  const std::vector<HapticKind>& Played() const { return played_; }
  void Clear() { played_.clear(); }

 private:
  std::vector<HapticKind> played_;
};

}  // namespace Runtime::Services
