// A stand-in service program for the installer tests: runs without arguments until it is
// stopped (SIGTERM), as the real service does.
#include <unistd.h>

int main() {
    for (;;) {
        ::pause();
    }
}
