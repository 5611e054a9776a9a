#include "platform/posix/tty_listing.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/serial_port.h"

namespace tarvel::platform::posix {

namespace {

namespace fs = std::filesystem;

// How far up from a tty's device the USB device or a driver is looked for
// (ttyUSB: tty device -> interface -> USB device).
constexpr int kAncestorLevels = 4;

std::string ReadLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

std::string LinkName(const fs::path& link) {
    std::error_code ec;
    fs::path target = fs::read_symlink(link, ec);
    return ec ? std::string() : target.filename().string();
}

// The USB manufacturer and product strings of the nearest USB device above.
std::string UsbDescription(fs::path dir) {
    for (int level = 0; level <= kAncestorLevels && dir.has_relative_path(); ++level, dir = dir.parent_path()) {
        std::error_code ec;
        if (!fs::exists(dir / "idVendor", ec)) continue;
        std::string manufacturer = ReadLine(dir / "manufacturer");
        std::string product = ReadLine(dir / "product");
        if (manufacturer.empty()) return product;
        if (product.empty()) return manufacturer;
        return manufacturer + " " + product;
    }
    return {};
}

// The nearest driver above, past the kernel's own serial-base port layer.
std::string DriverDescription(fs::path dir) {
    for (int level = 0; level <= kAncestorLevels && dir.has_relative_path(); ++level, dir = dir.parent_path()) {
        if (LinkName(dir / "subsystem") == "serial-base") continue;
        std::string driver = LinkName(dir / "driver");
        if (!driver.empty()) return driver;
    }
    return {};
}

}  // namespace

Result<std::map<std::string, std::string>> ListTtyPorts(const std::string& class_dir, const std::string& dev_dir) {
    std::map<std::string, std::string> ports;
    std::error_code ec;
    fs::directory_iterator it(class_dir, ec);
    if (ec) return EnumerationError(Error::New(ec.message()));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path entry = it->path();
        const std::string name = entry.filename().string();
        std::error_code ignored;
        fs::path device = fs::canonical(entry / "device", ignored);
        if (ignored) continue;  // virtual terminals, ptys and the console have no device
        if (fs::exists(entry / "type", ignored) && ReadLine(entry / "type") == "0") continue;
        fs::path node = fs::path(dev_dir) / name;
        if (!fs::exists(node, ignored)) continue;
        std::string description = UsbDescription(device);
        if (description.empty()) description = DriverDescription(device);
        ports[node.string()] = description;
    }
    if (ec) return EnumerationError(Error::New(ec.message()));
    return ports;
}

}  // namespace tarvel::platform::posix
