/*
 * Maps each haptic kind to a fixed rumble and plays it on a connected game controller. Play starts
 * the SDL subsystem on first use, gets a controller from Impl::Find and sends the rumble. The
 * controller stays open between calls, so the scan is repeated only after it is lost or refuses.
 * Each failure along the way ends Play quietly.
 */
#include "platform/services/haptics.h"

#include <SDL.h>

namespace Runtime::Services {

Rumble RumbleFor(HapticKind kind) {
  switch (kind) {
    case HapticKind::LightImpact:
      return {0x3000, 0x5000, 40};
    case HapticKind::MediumImpact:
      return {0x6000, 0x8000, 60};
    case HapticKind::HeavyImpact:
      return {0xA000, 0xC000, 90};
    case HapticKind::Success:
      return {0x4000, 0x9000, 120};
    case HapticKind::Warning:
      return {0x8000, 0x8000, 180};
    case HapticKind::Error:
      return {0xD000, 0xD000, 250};
  }
  // Reached only by a value outside the enum, which gets zero strength and zero length.
  return {0, 0, 0};
}

struct SdlHaptics::Impl {
  enum class Subsystem { NotTried, Running, Failed };
  Subsystem subsystem = Subsystem::NotTried;
  std::unique_ptr<SDL_GameController, decltype(&SDL_GameControllerClose)> controller{
      nullptr, &SDL_GameControllerClose};

  bool EnsureSubsystem() {
    // One attempt moves the state away from NotTried for good, so a failed start is not retried on
    // each pulse.
    if (subsystem == Subsystem::NotTried) {
      subsystem =
          SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0 ? Subsystem::Running : Subsystem::Failed;
    }
    return subsystem == Subsystem::Running;
  }

  void Drop() { controller.reset(); }

  SDL_GameController* Find() {
    // The open controller is reused only while still attached; otherwise it is closed and the
    // devices are scanned afresh.
    if (controller != nullptr && SDL_GameControllerGetAttached(controller.get()) == SDL_TRUE) {
      return controller.get();
    }
    Drop();
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
      if (SDL_IsGameController(i) != SDL_TRUE) continue;
      controller.reset(SDL_GameControllerOpen(i));
      if (controller != nullptr && SDL_GameControllerHasRumble(controller.get()) == SDL_TRUE) {
        return controller.get();
      }
      // Closes a controller without rumble before trying the next, so a finished scan leaves
      // either a usable one or null.
      controller.reset();
    }
    return nullptr;
  }

  ~Impl() {
    // The controller must be closed while the subsystem still runs; the member's own destructor
    // would act only after the quit below.
    Drop();
    if (subsystem == Subsystem::Running) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }
};

SdlHaptics::SdlHaptics() : impl_(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is a complete type, as unique_ptr needs that to delete it.
SdlHaptics::~SdlHaptics() = default;

void SdlHaptics::Play(HapticKind kind) {
  if (!impl_->EnsureSubsystem()) return;
  SDL_GameController* c = impl_->Find();
  if (c == nullptr) return;
  const Rumble r = RumbleFor(kind);
  if (SDL_GameControllerRumble(c, r.lowFrequency, r.highFrequency, r.durationMs) != 0) {
    // The device refused (unplugged between the check and the call): look again next time.
    impl_->Drop();
  }
}

// Reads the held pointer without asking SDL, so an unplugged controller still counts until the
// next Play notices.
bool SdlHaptics::HasDevice() const { return impl_->controller != nullptr; }

}  // namespace Runtime::Services
