/*
 * Snapshots the service's session state by value, so later changes leave the record alone.
 */
#include "app/agent/presented.hpp"

#include "control/service.hpp"

namespace orbel::app::agent {

PresentedRecord presented_from(control::ControlService const& service) {
  if (!service.session) return {};
  return {true, service.session->view_revision};
}

}  // namespace orbel::app::agent
