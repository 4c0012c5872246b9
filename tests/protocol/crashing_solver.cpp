// A stand-in for the solver program that dies by a signal, as the real one
// does when its Fortran runtime runs out of memory: the report must survive it.
#include <csignal>

int main() {
  std::raise(SIGSEGV);
  return 0;
}
