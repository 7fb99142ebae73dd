/*
 * Runs a callback as an unprivileged user and returns its string. When not root it calls the
 * callback directly; otherwise a forked child drops to uid and gid 65534 and writes the result
 * through a pipe.
 */
#include "support/unprivileged.h"

#include <sys/wait.h>
#include <unistd.h>

namespace tonegate::test {

std::string AsUnprivilegedUser(const std::function<std::string()>& attempt) {
  if (::geteuid() != 0) return attempt();
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    ::close(pipeFds[0]);
    // The group is dropped before the user, because after setuid the process can no longer change
    // its group.
    const std::string result = (::setgid(65534) == 0 && ::setuid(65534) == 0) ? attempt() : "setuid failed";
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string result;
  char buffer[512];
  ssize_t n = 0;
  // Reads until end of file, which comes once the child exits. The parent closes its own write end
  // first, or read would never see end of file.
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
    result.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return result;
}

}  // namespace tonegate::test
