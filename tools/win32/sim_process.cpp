// Windows has no pseudo-terminals for the simulator: --sim is not offered.
#include "sim_process.h"

namespace tarvel::tool {

SimStart StartSim(int) { return {nullptr, "--sim is not available on Windows"}; }

}  // namespace tarvel::tool
