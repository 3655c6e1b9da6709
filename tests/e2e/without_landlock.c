/* Runs a program as on a kernel without Landlock: a seccomp filter, inherited
   by everything the program starts, answers Landlock's system calls with
   ENOSYS. Usage: without_landlock PROGRAM [ARG]... */
#include <errno.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#define REFUSE(nr)                                 \
  BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (nr), 0, 1), \
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS)

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: without_landlock PROGRAM [ARG]...\n");
    return 2;
  }
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      REFUSE(SYS_landlock_create_ruleset),
      REFUSE(SYS_landlock_add_rule),
      REFUSE(SYS_landlock_restrict_self),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {sizeof filter / sizeof filter[0], filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    perror("without_landlock: seccomp");
    return 1;
  }
  execv(argv[1], argv + 1);
  perror("without_landlock: exec");
  return 127;
}
