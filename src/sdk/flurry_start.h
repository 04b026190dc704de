#pragma once
// Starts a session of the second analytics SDK before the first frame of the first scene that
// has analytics on (one session a process: the game scene is loaded for every level). The API keys
// are scene settings and secrets: they go to the SDK adapter only, never to a log or a file.

#include <string>

#include "platform/core/game_object.h"

class FlurryStart : public Runtime::Component {
  RUNTIME_TYPE(FlurryStart, "FlurryStart")
 public:
  std::string KEY_ANDROID;  // the key the session starts with; passed on unchecked
  std::string KEY_IOS;      // carried for the other platform; nothing reads it

  void Reflect(Runtime::FieldVisitor& v) override;
  void Start() override;
  bool WantsUpdates() const override { return false; }
};
