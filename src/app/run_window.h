#pragma once

#include "app/station.h"

namespace tonegate {

// Runs the TNC with its desktop window until the window is closed or a signal ends it.
int RunWindow(int& argc, char** argv, const Options& options);

}  // namespace tonegate
