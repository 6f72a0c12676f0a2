#include "model/spawner.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "driver/run.h"
#include "model/fake_services.h"

namespace listhop::model {

namespace {

int spawner = -1;     // the socket to the spawner
pid_t spawnerOf = 0;  // the process that started it (a fork has none)

constexpr std::size_t kMostParameter = 4096;

// The spawner: for each request (the parameter, with the two pipe ends)
// a run's process; its pid goes back. Ends when the checker does.
[[noreturn]] void Serve(int socket) {
  signal(SIGCHLD, SIG_IGN);  // the runs are reaped as they end
  for (;;) {
    char parameter[kMostParameter];
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
    iovec data{parameter, sizeof parameter};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(socket, &message, 0);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (n <= 0 || header == nullptr || header->cmsg_type != SCM_RIGHTS) _exit(0);
    int fds[2];
    std::memcpy(fds, CMSG_DATA(header), sizeof fds);
    const pid_t pid = fork();
    if (pid == 0) {
      close(socket);
      signal(SIGCHLD, SIG_DFL);
      ConnectToChecker(fds[0], fds[1]);
      driver::Run({std::string(parameter, static_cast<std::size_t>(n))});
      _exit(98);  // a run ends through the checker's exit
    }
    close(fds[0]);
    close(fds[1]);
    if (send(socket, &pid, sizeof pid, 0) != static_cast<ssize_t>(sizeof pid)) _exit(0);
  }
}

}  // namespace

void StartSpawner() {
  if (spawner >= 0 && spawnerOf == getpid()) return;
  // A spawner inherited through a fork is the parent's.
  if (spawner >= 0) close(spawner);
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) throw std::runtime_error("socketpair failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(pair[0]);
    Serve(pair[1]);
  }
  close(pair[1]);
  spawner = pair[0];
  spawnerOf = getpid();
}

pid_t SpawnRun(int requestFd, int replyFd, const std::string& parameter) {
  StartSpawner();
  if (parameter.size() > kMostParameter) throw std::runtime_error("parameter too long");
  int fds[2] = {requestFd, replyFd};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
  iovec data{const_cast<char*>(parameter.data()), parameter.size()};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof fds);
  std::memcpy(CMSG_DATA(header), fds, sizeof fds);
  pid_t pid = -1;
  const bool sent = sendmsg(spawner, &message, 0) == static_cast<ssize_t>(parameter.size());
  close(requestFd);
  close(replyFd);
  if (!sent || recv(spawner, &pid, sizeof pid, 0) != static_cast<ssize_t>(sizeof pid) || pid < 0) {
    throw std::runtime_error("the spawner failed");
  }
  return pid;
}

}  // namespace listhop::model
