/* Loaded into `tovanel` (and so into the service it starts) with
 * LD_PRELOAD: while the file named by TOVANEL_E2E_HOLD_SERVICE exists, a
 * starting tovanel-service waits before it does anything, as on a slow
 * machine. The journeys use it to see the window before the service
 * answers. Every other program, and a service without the variable, starts
 * as usual. The wait ends after 20 seconds whatever happens. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

__attribute__((constructor)) static void hold_service_start(void) {
  const char* hold = getenv("TOVANEL_E2E_HOLD_SERVICE");
  if (hold == NULL || *hold == '\0') return;
  if (strcmp(program_invocation_short_name, "tovanel-service") != 0) return;
  const struct timespec step = {0, 20 * 1000 * 1000};
  for (int i = 0; i < 1000 && access(hold, F_OK) == 0; ++i) {
    struct timespec left = step;
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
}
