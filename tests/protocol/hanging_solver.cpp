// A stand-in for the solver program that takes its request and never
// answers, as a solve that runs for hours would look to the report. It
// makes the file "solver-started" in its working directory first, so that a
// test can act once a request is being worked on, not after a guess of time.
#include <fcntl.h>
#include <unistd.h>

int main() {
  char byte = 0;
  if (::read(STDIN_FILENO, &byte, 1) != 1) {
    return 1;
  }
  const int marker = ::open("solver-started", O_WRONLY | O_CREAT, 0644);
  if (marker >= 0) {
    ::close(marker);
  }
  for (;;) {
    ::pause();
  }
}
