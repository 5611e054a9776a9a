// Windows has no pseudo-terminals for the simulator: --sim is not offered.
#include "sim_process.h"

namespace tarvel::tool {

SimStart StartSimProcess(const std::vector<std::string>&) { return {nullptr, "--sim is not available on Windows"}; }

bool SetSimCanHub(const std::string&, std::string& error) {
    error = "--sim is not available on Windows";
    return false;
}

}  // namespace tarvel::tool
