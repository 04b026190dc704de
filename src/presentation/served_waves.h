#pragma once
// The guests' thanks: when a table is served (the waiter has turned to its first guest and sets
// the tray down), its seated guests wave, one after another. It watches the tables' states, so
// the game flow needs no call for it; guests of tables still waiting keep their own rhythm.

#include <vector>

#include "characters/path_follower.h"
#include "platform/core/game_object.h"

namespace Brovana::Entities {
class EntityEndPoint;
}

namespace Brovana::Presentation {

class ServedWaves : public Runtime::Component {
  RUNTIME_TYPE(ServedWaves, "Brovana.Presentation.ServedWaves")
 public:
  float DelaySeconds = 0.5f;     // game time: the waiter's turn towards the guest
  float StaggerSeconds = 0.15f;  // between the guests of one table

  void Reflect(Runtime::FieldVisitor& v) override;
  void Update() override;

  // Waves asked for and not yet started (for tests).
  std::size_t Pending() const { return pending_.size(); }

 private:
  struct Table {
    Runtime::Ref<Entities::EntityEndPoint> end;
    bool served = false;
  };
  struct Wave {
    Runtime::Ref<PathFollower> guest;
    float due = 0;
  };
  bool FindTables();

  std::vector<Table> tables_;
  std::vector<Wave> pending_;
  int lookAgainIn_ = 0;
};

}  // namespace Brovana::Presentation
