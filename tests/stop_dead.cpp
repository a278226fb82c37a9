// stop_dead K -- COMMAND...: runs COMMAND and kills it dead (SIGKILL) as
// it enters its K-th system call counted from its first getdents64 (where
// a run lists its folder), before that call is made. Exits 0 and says
// "killed" when it did, else exits 1 once COMMAND ended by itself.
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[2], "--") != 0) return 2;
#ifndef __x86_64__
  return 3;  // the call's number is read from x86-64's registers
#endif
  const long stopAt = std::atol(argv[1]);
  const pid_t child = ::fork();
  if (child == 0) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    ::execvp(argv[3], argv + 3);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): ptrace takes its options in the place of a pointer
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  bool entering = true, counting = false;
  long calls = 0;
  ::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
  while (::waitpid(child, &status, 0) == child) {
    if (WIFEXITED(status) || WIFSIGNALED(status)) return 1;
    int signal = 0;
    if (WIFSTOPPED(status) && WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      if (entering) {
#ifdef __x86_64__
        user_regs_struct regs{};
        ::ptrace(PTRACE_GETREGS, child, nullptr, &regs);
        counting = counting || static_cast<long>(regs.orig_rax) == SYS_getdents64;
#endif
        if (counting && ++calls == stopAt) {
          ::kill(child, SIGKILL);
          ::waitpid(child, &status, 0);
          std::puts("killed");
          return 0;
        }
      }
      entering = !entering;
    } else if (WIFSTOPPED(status) && WSTOPSIG(status) != SIGSTOP && WSTOPSIG(status) != SIGTRAP) {
      signal = WSTOPSIG(status);
    }
    // NOLINTNEXTLINE(performance-no-int-to-ptr): and the signal to pass on
    ::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
  }
  return 1;
}
