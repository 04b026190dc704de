/*
 * Gives the stages of a table and their names as text, one name row per stage.
 */
#pragma once
// Where a table stands in the level's flow.

#include <cstdint>
#include <utility>

#include "platform/core/reflect.h"

namespace Brovana::Entities {

enum class EndPointState : std::int32_t {
  NONE = 0,
  // Set on a waiter's tables when a drag on its marker begins, and again when the drag ends short.
  WAITING_DRAW = 1,
  // Set when the line being drawn comes close enough to the table.
  WAITING_MOVE = 2,
  COMPLETE = 3
};

}  // namespace Brovana::Entities

namespace Runtime {
template <>
struct EnumNames<Brovana::Entities::EndPointState> {
  static constexpr std::pair<Brovana::Entities::EndPointState, const char*> values[] = {
      {Brovana::Entities::EndPointState::NONE, "NONE"},
      {Brovana::Entities::EndPointState::WAITING_DRAW, "WAITING_DRAW"},
      {Brovana::Entities::EndPointState::WAITING_MOVE, "WAITING_MOVE"},
      {Brovana::Entities::EndPointState::COMPLETE, "COMPLETE"}};
};
}  // namespace Runtime
