#pragma once
// Frame timing. deltaTime is the scaled frame delta, capped by maximumDeltaTime; inside a fixed
// step DeltaTime() answers the fixed delta. Real time is unaffected by the time scale.

namespace Runtime {

struct TimeState {
  float deltaTime = 0;          // scaled
  float unscaledDeltaTime = 0;  // capped, unscaled
  double realDeltaTime = 0;     // the clock's advance this frame, neither capped nor scaled
  float timeScale = 1;
  float fixedDeltaTime = 0.02f;
  float maximumDeltaTime = 1.0f / 3.0f;
  double time = 0;          // scaled game time since start-up
  double unscaledTime = 0;  // capped real time since start-up
  double realtimeSinceStartup = 0;
  double fixedTime = 0;
  long long frameCount = 0;
  int targetFrameRate = -1;
  bool inFixedStep = false;

  float DeltaTime() const { return inFixedStep ? fixedDeltaTime : deltaTime; }
};

}  // namespace Runtime
