#include "platform/linux/tty_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/posix/descriptors.h"
#include "platform/serial_port.h"

namespace tarvel::platform::posix {

namespace {

namespace fs = std::filesystem;

// How far up from a tty's device the USB device or a driver is looked for
// (ttyUSB: tty device -> interface -> USB device).
constexpr int kAncestorLevels = 4;
// Longer than any sysfs attribute we read.

Error OsError(int err) { return Error::New(std::error_code(err, std::generic_category()).message()); }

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
        std::string manufacturer = ReadFirstLine(dir / "manufacturer");
        std::string product = ReadFirstLine(dir / "product");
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

// The entry names of a directory, read through a descriptor of our own.
Result<std::vector<std::string>> EntryNames(const std::string& dir) {
    const int fd = OpenDescriptor(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return OsError(errno);
    DIR* stream = ::fdopendir(fd);
    if (stream == nullptr) {
        const int err = errno;
        ::close(fd);
        return OsError(err);
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (entry == nullptr) break;
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    const int err = errno;
    ::closedir(stream);
    if (err != 0) return OsError(err);
    return names;
}

}  // namespace

Result<std::map<std::string, std::string>> ListTtyPorts(const std::string& class_dir, const std::string& dev_dir) {
    Result<std::vector<std::string>> names = EntryNames(class_dir);
    if (!names) return EnumerationError(names.error());
    std::map<std::string, std::string> ports;
    for (const std::string& name : *names) {
        const fs::path entry = fs::path(class_dir) / name;
        std::error_code ignored;
        fs::path device = fs::canonical(entry / "device", ignored);
        if (ignored) continue;  // virtual terminals, ptys and the console have no device
        if (fs::exists(entry / "type", ignored) && ReadFirstLine(entry / "type") == "0") continue;
        fs::path node = fs::path(dev_dir) / name;
        if (!fs::exists(node, ignored)) continue;
        std::string description = UsbDescription(device);
        if (description.empty()) description = DriverDescription(device);
        ports[node.string()] = description;
    }
    return ports;
}

}  // namespace tarvel::platform::posix

namespace tarvel::platform {

Result<std::map<std::string, std::string>> ListSerialPorts() { return posix::ListTtyPorts("/sys/class/tty", "/dev"); }

}  // namespace tarvel::platform
