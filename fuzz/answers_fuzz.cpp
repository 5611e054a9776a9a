// Feeds arbitrary answer byte streams, cut into arbitrary pieces, through a
// scripted link into integer and text transfers. Any crash, sanitizer
// report, hang or leak is a finding; the results themselves may be anything.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "support/fake_driver.h"
#include "link/handler/adapter.h"
#include "log/logger.h"

using namespace tarvel;
using tarvel::testing::FakeDriver;
using tarvel::testing::Frame;

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    bool Empty() const { return at >= size; }
};

const char* const kTypes[] = {"Integer8", "Integer16", "Integer32", "Unsigned8", "Unsigned16", "Unsigned32", "", "x"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The logger would flood standard error; keep its records away.
    static const bool quiet = [] {
        log::SetSink([](const log::Record&) {});
        return true;
    }();
    (void)quiet;

    Input in{data, size};
    const uint8_t op = in.Byte();
    const bool can = op & 0x80;
    auto fake = std::make_unique<FakeDriver>(driver::DriverRule{!can, !can});
    FakeDriver* raw = fake.get();
    // The answers of successive exchanges: [pieces count][piece length][bytes]...
    while (!in.Empty()) {
        std::vector<Frame> pieces;
        const int count = in.Byte() % 5;
        for (int p = 0; p < count && !in.Empty(); ++p) {
            const size_t len = in.Byte() % 14;
            Frame piece;
            for (size_t i = 0; i < len && !in.Empty(); ++i) piece.push_back(in.Byte());
            pieces.push_back(std::move(piece));
        }
        raw->Answer(std::move(pieces));
    }
    auto adapter = link::handler::NewAdapter(std::move(fake));
    const auto ctx = link::util::Deadline::After(std::chrono::seconds(5));
    // Never the restart object: its two-second wait would only slow the search.
    const int64_t od = 0x100800 + (op & 0x0F);
    const link::types::DataType type(kTypes[(op >> 4) & 0x07]);
    switch (op % 4) {
        case 0: (void)adapter->RInt(ctx, 1, type, od); break;
        case 1: (void)adapter->WInt(ctx, 1, od, -123456, type); break;
        case 2: (void)adapter->RTxt(ctx, 1, od); break;
        case 3: (void)adapter->WTxt(ctx, 1, od, std::string(reinterpret_cast<const char*>(data), size % 40)); break;
    }
    (void)adapter->Close();
    return 0;
}
