#pragma once
// One tool call on its way from a connection to the window's control service.

#include <string>

#include "control/profile_table.hpp"
#include "core/channel.hpp"
#include "core/json/value.hpp"

namespace orbel::control {

// The call's answer: its result envelope as a value tree.
using ReplySender = core::ReplySender<json::Value>;

struct AgentCall {
  // Takes exactly one envelope; dropping every copy unanswered makes the
  // connection answer NOT_READY at once.
  ReplySender reply;
  std::string request_id;  // "req_" + first 8 characters of the instance id + "_" + frame number
  std::string tool;
  std::string client;  // the connection's Hello `client`
  json::Value args;    // null when the request had none
  // The profile entry the connection's handshake found, and the name it was
  // found under. Whether a call is judged by this copy or by the table's
  // current entry is the consumer's decision.
  std::string profile_name;
  ProfileEntry profile;
  // Counted by the window's read desk as waiting (read_snapshot.hpp).
  bool counted = false;
};

using CallSender = core::QueueSender<AgentCall>;
using CallReceiver = core::QueueReceiver<AgentCall>;

}  // namespace orbel::control
