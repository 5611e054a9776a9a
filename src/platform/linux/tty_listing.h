// Linux serial-port listing from sysfs, with the directories as arguments so
// that a test can hand it a made-up tree.
#pragma once

#include <map>
#include <string>

#include "base/result.h"

namespace tarvel::platform::posix {

// The ttys of `class_dir` (normally /sys/class/tty) that have a device and a
// node in `dev_dir` (normally /dev): node path -> description. Serial-core
// ports whose "type" is 0 (no UART behind them, the 8250 placeholders) are
// left out.
Result<std::map<std::string, std::string>> ListTtyPorts(const std::string& class_dir, const std::string& dev_dir);

}  // namespace tarvel::platform::posix
