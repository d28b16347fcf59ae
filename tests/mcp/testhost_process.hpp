#pragma once
// The control tests' orbel-control-testhost child, beside the adapter's own
// test support.

#include "control/testhost_process.hpp"
#include "mcp_test_support.hpp"
