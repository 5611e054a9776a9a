// The simulated drives of the end-to-end tests under Wine: native processes
// started by the wrapper script, reached as COM ports named in the
// environment (set by the script, read by the test only).
#include <cstdlib>

#include "e2e/drive_under_test.h"

namespace tarvel::e2e {

namespace {
std::string FromEnvironment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value ? value : fallback;
}
}  // namespace

std::string DrivePort() { return FromEnvironment("TARVEL_TEST_DRIVE_PORT", "COM5"); }
std::string SilentDrivePort() { return FromEnvironment("TARVEL_TEST_SILENT_PORT", "COM6"); }
bool HasDirectAccess() { return false; }
std::optional<int64_t> GetInt(uint32_t) { return std::nullopt; }
bool SplitNextAnswers(unsigned) { return false; }
bool SetFaults(const std::vector<std::string>&) { return false; }

}  // namespace tarvel::e2e
