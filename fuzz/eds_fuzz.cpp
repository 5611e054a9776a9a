// Feeds arbitrary bytes to the EDS/DCF reader. Any crash, sanitizer report,
// hang or leak is a finding; so is a description that was read and written
// but does not read back as itself, and an entry its own full name does not
// find.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "eds/reader.h"
#include "eds/writer.h"
#include "support/eds_summary.h"

using namespace tarvel;
using namespace tarvel::eds;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void RoundTrip(const Description& d, bool dcf) {
    Result<std::string> text = dcf ? WriteDcf(d) : WriteEds(d);
    if (!text) return;  // a text no file can hold (a control character in a name): refused, not lost
    Result<Description> back = ReadText(*text);
    if (!back) {
        // Compact objects written out may pass a bound the original kept to.
        Check(back.error().Message().find("more than") != std::string::npos);
        return;
    }
    if (dcf) {
        Check(testing::Summary(*back) == testing::Summary(d));
    } else {
        Check(back->Entries().size() == d.Entries().size());
        for (const Entry& e : back->Entries()) Check(!e.sub->parameter_value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Result<Description> d = ReadText(text);
    if (!d) {
        Check(!d.error().Message().empty());
        return 0;
    }
    for (const Entry& e : d->Entries()) {
        Result<Entry> found = d->FindName(e.FullName());
        Check(found.ok() ? found->Od() == e.Od() : found.error().Message().find(" names ") != std::string::npos);
    }
    (void)d->List(text.substr(0, 8));
    RoundTrip(*d, true);
    RoundTrip(*d, false);
    return 0;
}
