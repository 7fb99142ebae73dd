/*
 * Takes the place of the window runner in builds without the desktop window, telling the user and
 * exiting with 2.
 */
#include <cstdio>

#include "app/run_window.h"

namespace tonegate {

int RunWindow(int&, char**, const Options&) {
  std::fputs("tonegate: built without the desktop window; run it with --headless\n", stderr);
  return 2;
}

}  // namespace tonegate
