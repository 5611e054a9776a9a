#include "trace.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "driver/errors.h"
#include "link/util/transfer_log.h"
#include "meanings.h"
#include "output_file.h"
#include "progress.h"
#include "variant.h"

namespace tarvel::tool {

namespace {

using Bytes = std::vector<uint8_t>;

// A text transfer of more segments than this shows its progress.
constexpr uint64_t kFewSegments = 4;

// Set during static initialization, before main runs; the trace times count from here.
const auto kStart = std::chrono::steady_clock::now();

// The result is cut at 127 characters, so text of open length, such as the frame bytes and labels,
// is joined on outside. Strings must be passed as c_str().
std::string Printf(const char* format, auto... args) {
    char buf[128];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

// Two digits make a byte: "4008" gives 40 08. A lone last digit is dropped, and empty text gives
// no bytes, which the decoder takes as no answer.
Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string HexBytes(const Bytes& bytes) {
    std::string out;
    for (uint8_t b : bytes) out += (out.empty() ? "" : " ") + Printf("%02X", static_cast<unsigned>(b));
    return out;
}

// Low byte first: 1C 00 00 00 gives 28. Bytes past the end of the frame count as zero; count may
// be 4 at most, the width of the result.
uint32_t Le(const Bytes& sdo, size_t from, size_t count) {
    uint32_t v = 0;
    for (size_t i = 0; i < count && from + i < sdo.size(); ++i) v |= uint32_t{sdo[from + i]} << (8 * i);
    return v;
}

std::string OdText(uint32_t od) { return Printf("0x%04X:%02X", od >> 8, od & 0xFF); }

// Packs the index, sent low byte first, above the subindex: 40 08 10 00 gives 0x100800, which
// OdText prints as 0x1008:00. The frame must hold at least four bytes.
uint32_t OdOf(const Bytes& sdo) { return (uint32_t{sdo[1]} | uint32_t{sdo[2]} << 8) << 8 | sdo[3]; }

// Printable bytes as they are, the rest as \xHH.
std::string Quoted(const Bytes& sdo, size_t from, size_t count) {
    std::string out = "\"";
    for (size_t i = from; i < from + count && i < sdo.size(); ++i) {
        const uint8_t c = sdo[i];
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += Printf("\\x%02X", static_cast<unsigned>(c));
        }
    }
    return out + "\"";
}

std::string IdText(int64_t no, const Bytes& frame, bool answer) {
    if (frame.size() == 8 || (frame.empty() && answer)) {
        // CAN, or nothing came: the identifier the answer would have had.
        return Printf("%03X", static_cast<unsigned>((answer ? 0x580 : 0x600) + no));
    }
    // A 10-byte frame is shown with the node it carries itself, not the one that was addressed, so
    // a differing answer stands out.
    return Printf("node %u", static_cast<unsigned>(frame.empty() ? no : frame[0]));
}

// The padding keeps the bytes of "601" and "node 1" lines in one column. An empty frame shows as
// [0] and "--".
std::string FrameLine(double t, const char* direction, const std::string& id, const Bytes& frame,
                      const std::string& label) {
    std::string line = Printf("(%.6f) %s %-7s ", t, direction, id.c_str());
    line += Printf("%-4s ", ("[" + std::to_string(frame.size()) + "]").c_str());
    line += frame.empty() ? std::string("--") : HexBytes(frame);
    return line + "  " + label;
}

// The exchange's own request or answer among the frames met, or none.
std::optional<size_t> Find(const std::vector<MetFrame>& met, MetFrame::Source source, uint32_t id, const Bytes& bytes) {
    for (size_t i = 0; i < met.size(); ++i)
        if (met[i].source == source && met[i].frame.id == id && met[i].frame.Bytes() == bytes) return i;
    return std::nullopt;
}

constexpr char kNotTheTools[] = " (not the tool's)";

}  // namespace

std::string BusLine(const MetFrame& met, const std::string& mark) {
    const bool out = met.source == MetFrame::Source::Request || met.source == MetFrame::Source::Sent;
    return FrameLine(SecondsSinceStart(met.at), out ? "TX" : "RX", FrameIdText(met.frame), met.frame.Bytes(),
                     FrameWords(met.frame) + mark);
}

// The SDO message inside a frame: all 8 bytes on CAN, bytes 1..8 between node
// byte and checksum on the 10-byte links.
Bytes SdoOf(const Bytes& frame) {
    if (frame.size() == 10) return Bytes(frame.begin() + 1, frame.begin() + 9);
    return frame;
}

double SecondsSinceStart(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(t - kStart).count();
}

// Labels the request by its command byte. A text write is opened here, but the count of segments
// moves on in AnswerLabel, so the number shown is done + 1.
std::string FrameDecoder::RequestLabel(int64_t no, const Bytes& s, double t) {
    if (s.size() < 8) return "(not an SDO message)";
    const uint8_t c = s[0];
    const uint32_t od = OdOf(s);
    if (c == 0x40) return "read " + OdText(od);
    // The two commands differ in the toggle bit, which alternates from segment to segment.
    if (c == 0x60 || c == 0x70) {
        auto it = texts_.find(no);
        if (it == texts_.end() || it->second.write) return "upload segment without a transfer";
        last_text_ = &it->second;
        return Printf("read %s segment %llu of %llu", OdText(it->second.od).c_str(),
                      static_cast<unsigned long long>(it->second.done + 1),
                      static_cast<unsigned long long>(it->second.segments));
    }
    if (c == 0x20 || c == 0x21) {
        TextProgress p;
        p.write = true;
        p.od = od;
        // Bit 0 says that bytes 4 to 7 hold the length.
        p.bytes = (c & 1) ? Le(s, 4, 4) : 0;
        // A segment carries seven bytes, rounded up: 28 bytes need 4 segments, 29 need 5, and 0
        // need none.
        p.segments = (p.bytes + 6) / 7;
        p.started_s = t;
        texts_[no] = p;
        // Entries of a std::map stay in place when others are added, so this pointer holds until
        // the entry is erased.
        last_text_ = &texts_[no];
        return Printf("write %s: text of %llu bytes in %llu segments", OdText(od).c_str(),
                      static_cast<unsigned long long>(p.bytes), static_cast<unsigned long long>(p.segments));
    }
    // The lower five bits hold the toggle, the number of unused bytes and the last-segment flag,
    // so they are left out of the comparison.
    if ((c & 0xE0) == 0x00) {
        auto it = texts_.find(no);
        if (it == texts_.end() || !it->second.write) return "download segment without a transfer";
        last_text_ = &it->second;
        return Printf("write %s segment %llu of %llu", OdText(it->second.od).c_str(),
                      static_cast<unsigned long long>(it->second.done + 1),
                      static_cast<unsigned long long>(it->second.segments));
    }
    if ((c & 0xF3) == 0x23) {
        // Bits 2 and 3 count the unused data bytes: 0x2B leaves 2 unused, so 2 bytes are shown as
        // four hex digits.
        const unsigned size = 4 - ((c >> 2) & 3u);
        return "write " + OdText(od) + Printf(" = 0x%0*X", static_cast<int>(2 * size), Le(s, 4, size));
    }
    // Here the command does not say how many data bytes count, so no value is shown.
    if (c == 0x22) return "write " + OdText(od);
    if (c == 0x80) return "abort " + OdText(od);
    return Printf("command 0x%02X", static_cast<unsigned>(c));
}

std::string FrameDecoder::AnswerLabel(int64_t no, const Bytes& request, const Bytes& a, const std::string& tx) {
    const uint8_t c = request.empty() ? 0 : request[0];
    auto text = texts_.find(no);
    const bool segment = (c == 0x60 || c == 0x70 || (c & 0xE0) == 0x00) && text != texts_.end();
    if (a.size() < 8) {
        if (text != texts_.end()) text->second.finished = true;  // the transfer ends here
        return tx + ": no answer";
    }
    if (a[0] == 0x80) {
        if (text != texts_.end()) {
            text->second.finished = true;
            texts_.erase(text);
            last_text_ = nullptr;
        }
        return tx + ": " + DescribeError(Printf("0x%08X", Le(a, 4, 4)));
    }
    if (c == 0x40) {
        if (a[0] == 0x41) {
            TextProgress p;
            p.od = OdOf(request);
            p.bytes = Le(a, 4, 4);
            p.segments = (p.bytes + 6) / 7;
            p.finished = p.segments == 0;
            texts_[no] = p;
            last_text_ = &texts_[no];
            return tx + Printf(": text of %llu bytes in %llu segments", static_cast<unsigned long long>(p.bytes),
                               static_cast<unsigned long long>(p.segments));
        }
        if ((a[0] & 0xF3) == 0x43) {
            const unsigned size = 4 - ((a[0] >> 2) & 3u);
            return tx + Printf(" = 0x%0*X", static_cast<int>(2 * size), Le(a, 4, size));
        }
        return tx + Printf(": answer 0x%02X", static_cast<unsigned>(a[0]));
    }
    if (segment) {
        TextProgress& p = text->second;
        ++p.done;
        std::string out = tx;
        if (!p.write) {
            const unsigned free = (a[0] >> 1) & 7u;
            p.received += 7 - free;
            out += ": " + Quoted(a, 1, 7 - free);
            if (a[0] & 1) out += ", last";
            if ((a[0] & 0x0F) != 0) p.finished = true;
        } else {
            out += (a[0] & 0xE0) == 0x20 ? ": accepted" : Printf(": answer 0x%02X", static_cast<unsigned>(a[0]));
        }
        if (p.done >= p.segments) p.finished = true;
        return out;
    }
    if (a[0] == 0x60) {
        if (text != texts_.end() && text->second.write && text->second.segments == 0) text->second.finished = true;
        return tx + ": accepted";
    }
    return tx + Printf(": answer 0x%02X", static_cast<unsigned>(a[0]));
}

// The request is labelled before the answer because both work on the same transfer state. LastText
// refers to this exchange and its pointer holds until the next call.
FrameDecoder::Lines FrameDecoder::Decode(const TracedExchange& e) {
    last_text_ = nullptr;
    const Bytes request = SdoOf(e.request);
    const Bytes answer = SdoOf(e.answer);
    const std::string tx = RequestLabel(e.no, request, e.sent_s);
    std::string rx = AnswerLabel(e.no, request, answer, tx);
    if (!e.error.empty()) rx += " (" + e.error + ")";
    Lines lines{FrameLine(e.sent_s, "TX", IdText(e.no, e.request, false), e.request, tx),
                FrameLine(e.received_s, "RX", IdText(e.no, e.answer, true), e.answer, rx)};
    // A finished text transfer is forgotten once reported.
    if (last_text_ && last_text_->finished) {
        // Copied before the erase, which destroys the entry last_text_ points to; LastText can
        // then still report the end of the transfer.
        finished_ = *last_text_;
        texts_.erase(e.no);
        last_text_ = &finished_;
    }
    return lines;
}

namespace {

class Monitor {
public:
    explicit Monitor(const TrafficOptions& options) : options_(options) {}

    bool OpenFile(std::string& error) {
        if (file_.Open(options_.file)) return true;
        error = "cannot write the trace to " + options_.file + ": " + file_.Error();
        return false;
    }

    void OnExchange(const link::util::ExchangeTrace& x) {
        TracedExchange e;
        e.no = x.no;
        e.request = FromHex(x.Send);
        e.answer = FromHex(x.Recv);
        e.sent_s = SecondsSinceStart(x.sent);
        e.received_s = SecondsSinceStart(x.received);
        // A read answer passes the write check as "invalid status"; the transfer takes it as it is.
        if (x.err && !(x.err == driver::Errors().InvalidStatus)) e.error = DescribeError(x.err.Message());

        // On a CAN link the bus view met the exchange's frames among the others on the bus.
        std::vector<MetFrame> met;
        std::optional<size_t> request, answer;
        if (options_.trace && options_.view_bus) {
            met = TakeMetFrames(x.received);
            request = Find(met, MetFrame::Source::Request, 0x600 + static_cast<uint32_t>(e.no), e.request);
            if (!e.answer.empty()) answer = Find(met, MetFrame::Source::Answer, 0x580 + static_cast<uint32_t>(e.no), e.answer);
            if (request) e.sent_s = SecondsSinceStart(met[*request].at);
            if (answer) e.received_s = SecondsSinceStart(met[*answer].at);
        }

        std::lock_guard lock(mutex_);
        last_[e.no] = e;
        const FrameDecoder::Lines lines = decoder_.Decode(e);
        if (const TextProgress* text = decoder_.LastText()) last_text_[e.no] = *text;
        if (options_.trace) {
            // The others' frames (and the tool's own NMT) where they came among
            // the exchange's; the requests and answers of exchanges are shown by
            // their own traces (a scan sends many requests at once).
            size_t shown = 0;
            auto others = [&](double until_s) {
                for (; shown < met.size() && SecondsSinceStart(met[shown].at) <= until_s; ++shown)
                    if (met[shown].source == MetFrame::Source::Other || met[shown].source == MetFrame::Source::Sent)
                        Emit(BusLine(met[shown], met[shown].Tools() ? "" : kNotTheTools));
            };
            others(request ? e.sent_s : -1);
            Emit(lines.tx);
            others(1e300);
            Emit(lines.rx);
        }
        if (options_.text_progress) ShowText(decoder_.LastText(), e.received_s);
    }

    // The frames met outside the exchanges.
    void EmitBusFrames() {
        if (!options_.trace || !options_.view_bus) return;
        const std::vector<MetFrame> met = TakeMetFrames(std::chrono::steady_clock::time_point::max());
        std::lock_guard lock(mutex_);
        for (const MetFrame& m : met) Emit(BusLine(m, m.Tools() ? "" : kNotTheTools));
    }

    std::optional<TextProgress> LastText(int64_t no) {
        std::lock_guard lock(mutex_);
        const auto it = last_text_.find(no);
        if (it == last_text_.end()) return std::nullopt;
        return it->second;
    }

    std::optional<TracedExchange> Last(int64_t no) {
        std::lock_guard lock(mutex_);
        const auto it = last_.find(no);
        if (it == last_.end()) return std::nullopt;
        return it->second;
    }

    // False when the trace file lost lines (said when it happened).
    bool Close() {
        std::lock_guard lock(mutex_);
        const bool failed_before = file_.Failed();
        if (!file_.Close() && !failed_before) PrintLine(std::string(kToolName) + ": the trace is incomplete: " + file_.Error());
        return !file_.Failed();
    }

private:
    void Emit(const std::string& line) {
        if (file_.IsOpen()) WriteFile(line + "\n");
        else PrintLine(line);
    }

    void WriteFile(const std::string& text) {
        if (file_.Failed()) return;
        file_.Write(text);
        if (file_.Failed()) PrintLine(std::string(kToolName) + ": the trace is incomplete: " + file_.Error());
    }

    void ShowText(const TextProgress* p, double now) {
        // With kFewSegments at 4, a text of 28 bytes shows nothing and one of 29 does, from its
        // first answered segment on.
        if (!p || p->segments <= kFewSegments || (p->done == 0 && !p->finished)) return;
        if (p->finished) {
            ClearProgress();
            return;
        }
        // The cap keeps the unsigned subtraction of the bytes left below from wrapping round.
        const uint64_t bytes = std::min<uint64_t>(p->done * 7, p->bytes);
        const double elapsed = now - p->started_s;
        const double rate = elapsed > 0 ? static_cast<double>(bytes) / elapsed : 0;
        std::string line =
            Printf("%s 0x%04X:%02X: %llu of %llu bytes", p->write ? "write-text" : "read-text", p->od >> 8,
                   p->od & 0xFF, static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(p->bytes));
        // Without a rate the time left would be a division by zero, so both are left out.
        if (rate > 0)
            line += ", " + RateText(rate) + ", " + DurationText(static_cast<double>(p->bytes - bytes) / rate) + " left";
        ShowProgress(line);
    }

    const TrafficOptions options_;
    OutputFile file_;
    std::mutex mutex_;
    FrameDecoder decoder_;
    std::map<int64_t, TracedExchange> last_;  // the last exchange with each node
    std::map<int64_t, TextProgress> last_text_;  // and its last text transfer
};

std::shared_ptr<Monitor>& Installed() {
    static std::shared_ptr<Monitor> monitor;
    return monitor;
}

}  // namespace

bool StartTrafficMonitor(const TrafficOptions& options, std::string& error) {
    auto monitor = std::make_shared<Monitor>(options);
    if (options.trace && !options.file.empty() && !monitor->OpenFile(error)) return false;
    if (options.view_bus && !StartBusView({options.trace, options.bus_log, options.can_channel}, error)) return false;
    Installed() = monitor;
    link::util::SetExchangeTracer([monitor](const link::util::ExchangeTrace& x) { monitor->OnExchange(x); });
    return true;
}

bool StopTrafficMonitor() {
    link::util::SetExchangeTracer({});
    TraceBusFrames();
    const bool logged = StopBusView();
    std::shared_ptr<Monitor> monitor = std::move(Installed());
    return (!monitor || monitor->Close()) && logged;
}

void TraceBusFrames() {
    if (const std::shared_ptr<Monitor>& monitor = Installed()) monitor->EmitBusFrames();
}

std::optional<TextProgress> LastTextTransfer(int64_t node) {
    const std::shared_ptr<Monitor>& monitor = Installed();
    if (!monitor) return std::nullopt;
    return monitor->LastText(node);
}

std::optional<TracedExchange> LastExchange(int64_t node) {
    const std::shared_ptr<Monitor>& monitor = Installed();
    if (!monitor) return std::nullopt;
    return monitor->Last(node);
}

}  // namespace tarvel::tool
