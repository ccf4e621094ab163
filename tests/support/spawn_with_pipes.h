// Starts a program with a pipe to its standard input and one from its standard output.
#ifndef SPAWN_WITH_PIPES_H
#define SPAWN_WITH_PIPES_H

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

// The child's pid, or -1 when no child could be started. *to_child is the write end of the
// child's standard input, *from_child the read end of its standard output. With quiet_stderr
// the child's standard error goes to /dev/null.
inline pid_t spawn_with_pipes(const std::vector<std::string>& argv, bool quiet_stderr,
                              int* to_child, int* from_child) {
  int in_pipe[2], out_pipe[2];
  if (pipe(in_pipe) != 0) return -1;
  if (pipe(out_pipe) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    return -1;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    if (quiet_stderr) {
      int null_fd = open("/dev/null", O_WRONLY);
      if (null_fd >= 0) dup2(null_fd, 2);
    }
    close(in_pipe[0]);
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(out_pipe[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  *to_child = in_pipe[1];
  *from_child = out_pipe[0];
  return pid;
}

#endif
