/*
 * Finds a message's epoch by checking at compile time whether the held payload type has that
 * member.
 */
#include "app/jobs/job_msg.hpp"

#include <type_traits>

namespace orbel::app {

std::optional<Epoch> JobMsg::epoch() const {
  return std::visit(
      [](auto const& m) -> std::optional<Epoch> {
        if constexpr (requires { m.epoch; }) return m.epoch;
        else return std::nullopt;
      },
      payload);
}

}  // namespace orbel::app
