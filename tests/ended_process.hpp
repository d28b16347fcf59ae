#pragma once
// The id of a process that has ended and been waited for: a number no
// running process holds, as a killed writer's leaves it in a leftover.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orbel::test {

inline pid_t ended_process() {
  pid_t const child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

}  // namespace orbel::test
