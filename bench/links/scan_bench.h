// What the tool's bus scan costs: `scan 1-127` with five simulated drives on
// the link, the device types through the link client's one-pass read of
// many nodes and the names with read_string, as tools/commands/scan.cpp
// does it.
#pragma once

#include <optional>
#include <string>

#include "links/fresh_link.h"
#include "links/usage.h"

namespace tarvel::bench {

struct ScanFigures {
    PerCall per_scan;  // wall time and processor time of one whole scan
    int found = 0;     // drives found by the last scan (five expected)
};

// Runs `scans` scans on a fresh link of `kind`; empty with `error` when the
// link does not open.
std::optional<ScanFigures> ScanBus(LinkKind kind, int scans, std::string& error);

}  // namespace tarvel::bench
