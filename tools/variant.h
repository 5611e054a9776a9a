// Which library this executable of the tool is built on. CMake sets
// TARVEL_TOOL_DEMO per executable: 0 for `tarvel` on the product library,
// 1 for `tarvel-demo` on the test and demo variant (libtarvel_sim), whose CAN
// calls reach simulated adapters on the virtual CAN bus.
#pragma once

#ifndef TARVEL_TOOL_DEMO
#  error "TARVEL_TOOL_DEMO must be set to 0 or 1 by the build"
#endif

namespace tarvel::tool {

inline constexpr bool kDemoBuild = TARVEL_TOOL_DEMO != 0;
inline constexpr const char* kToolName = kDemoBuild ? "tarvel-demo" : "tarvel";

}  // namespace tarvel::tool
