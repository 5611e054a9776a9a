// The drive the end-to-end tests talk to, and how to reach it.
//
// Natively the simulator runs in the test process on a pseudo-terminal, and
// tests can change its faults and objects directly. Under Wine the simulator
// is a native process started by the test's wrapper script, with its pty
// linked as a COM port of the Wine prefix; tests that need direct access skip.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvel::e2e {

// Port names of the simulated drives (node 1): one that answers, one that
// has fallen silent.
std::string DrivePort();
std::string SilentDrivePort();

// Direct access to the drive behind DrivePort(); false when there is none.
bool HasDirectAccess();
std::optional<int64_t> GetInt(uint32_t od);
// The next `count` answers come in pieces of 4 and 6 bytes.
bool SplitNextAnswers(unsigned count);
// Replaces the drive's faults by those of the simulator's fault options
// ("--delay-ms", "400", "--count", "1"); no options clears them.
bool SetFaults(const std::vector<std::string>& options);

}  // namespace tarvel::e2e
