#include "links/scan_bench.h"

#include <chrono>
#include <vector>

#include "api/session.h"
#include "link/types/datatype.h"
#include "tarvel/tarvel.h"

namespace tarvel::bench {

namespace {

constexpr int kDeviceType = 0x100000;
constexpr int kDeviceName = 0x100800;
constexpr std::chrono::milliseconds kOneNodeWait{50};  // the tool's

int ScanOnce(api::Client& session) {
    std::vector<int64_t> nodes;
    for (int64_t n = 1; n <= 127; ++n) nodes.push_back(n);
    const link::types::DataType u32(link::types::DataType::kUnsigned32);
    std::vector<Result<int64_t>> types;
    if (session.AsksManyAtOnce()) {
        types = session.ReadIntOfEach(nodes, kDeviceType, u32, kOneNodeWait);
    } else {
        for (int64_t n : nodes) types.push_back(session.ReadIntOfEach(std::vector<int64_t>{n}, kDeviceType, u32, kOneNodeWait).front());
    }
    int found = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (!types[i].ok()) continue;
        free_string(read_string(static_cast<int>(nodes[i]), kDeviceName));
        ++found;
    }
    return found;
}

}  // namespace

std::optional<ScanFigures> ScanBus(LinkKind kind, int scans, std::string& error) {
    FreshLink link(kind, "1,2,3,4,5");
    error = link.Error();
    if (error.empty()) error = link.OpenSession();
    if (!error.empty()) return std::nullopt;
    std::shared_ptr<api::Client> session = api::getSession();
    if (!session) {
        error = "no session";
        return std::nullopt;
    }
    ScanFigures f;
    std::vector<PerCall> each;
    for (int i = 0; i < scans; ++i) {
        const Usage before = UsageNow();
        f.found = ScanOnce(*session);
        each.push_back(Between(before, UsageNow(), 1));
    }
    session.reset();
    free_string(close_session());
    f.per_scan = Median(each);
    return f;
}

}  // namespace tarvel::bench
