#include "links/fresh_link.h"

#include "tarvel/tarvel.h"

namespace tarvel::bench {

// These names become part of the benchmark names, which LinkReporter looks up by literal; a
// changed name drops its link from the summary.
const char* KindName(LinkKind kind) {
    switch (kind) {
        case LinkKind::Serial: return "serial";
        case LinkKind::Pcan: return "pcan";
        case LinkKind::Cxcan: return "cxcan";
    }
    return "?";
}

FreshLink::FreshLink(LinkKind kind, const std::string& nodes) : kind_(kind) {
    if (kind == LinkKind::Serial) {
        auto started = tool::StartSimProcess({"--serial", "--nodes", nodes});
        drive_ = std::move(started.process);
        error_ = started.error;
        if (drive_) address_ = drive_->Address();
        return;
    }
    auto hub = tool::StartSimProcess({"--can-hub", "0"});
    if (!hub.process) {
        error_ = "hub: " + hub.error;
        return;
    }
    hub_ = std::move(hub.process);
    address_ = hub_->Address();
    auto drive = tool::StartSimProcess({"--can", address_, "--nodes", nodes});
    if (!drive.process) {
        error_ = "drive: " + drive.error;
        return;
    }
    drive_ = std::move(drive.process);
    tool::SetSimCanHub(address_, error_);
}

std::string FreshLink::OpenSession() const {
    std::string address = address_, rate = "500K", port;
    char* result = nullptr;
    switch (kind_) {
        case LinkKind::Serial: result = create_serial_port(address.data(), 115200); break;
        case LinkKind::Pcan:
            port = "USB0";
            result = create_pcan_port(port.data(), rate.data());
            break;
        case LinkKind::Cxcan:
            port = "CAN1";
            result = create_cxcan_port(port.data(), rate.data());
            break;
    }
    // Copied before free_string, because a failure text is returned to the caller.
    std::string text = result;
    free_string(result);
    return text.rfind(R"({"ok":true)", 0) == 0 ? "" : text;
}

}  // namespace tarvel::bench
