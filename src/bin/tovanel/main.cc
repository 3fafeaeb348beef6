/*
 * Hands the command line to the desktop application's entry point and returns its status.
 */
#include "desktop/app/desktop_main.h"

int main(int argc, char** argv) {
  return tovanel::desktop::main(argc, argv);
}
