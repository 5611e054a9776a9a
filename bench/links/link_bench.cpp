// The library's exchanges beside the raw round trip of the same frames over
// the same path, on the serial link and on both CAN adapters.
//
// Raw and library paths run in alternating blocks on the same processes:
// one simulated drive (and, on CAN, one hub) per link and run, the raw
// participant and the library's session open side by side the whole time,
// so that both see the same hub (the same participants to forward to) and
// the same drive. Each round measures one block of each path; the ratio of
// a round compares two neighbouring blocks, and the medians over the rounds
// are the run's figures. Drift of a loaded machine then hits both paths of a
// round alike, where benchmarks of each path on its own, in any order, vary
// far more than the differences sought.
//
// Per call: wall time, processor time of the whole process (the library's
// writer thread included; the drive and the hub run in processes of their
// own) and of the calling thread, and context switches of the process.
//
//   raw          one request and its answer without the library
//   read_int     read_int through the C API (one exchange)
//   write_text   write_string of 300 bytes (44 exchanges)
//   read_text    read_string of 300 bytes (44 exchanges)
//   silent       read_int of a node nobody serves: the link's whole answer wait
//   scan         the tool's scan 1-127 with five drives on a link of its own
//                (scan_bench.h): 3 scans on CAN, 1 on serial
//
// Options: --runs N (3), --rounds N (21), --block N (200 calls), --links
// serial,pcan,cxcan, --no-text, --no-silent, --no-scan. Each run starts fresh processes;
// the summary gives the median of the runs' figures. The links pcan-polled
// and cxcan-polled are the CAN links over simulated vendor libraries without
// their receive notification (polled, as can::PollPacer paces it), to set
// beside pcan and cxcan.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "links/fresh_link.h"
#include "links/raw_round_trip.h"
#include "links/scan_bench.h"
#include "links/usage.h"
#include "tarvel/tarvel.h"

namespace tarvel::bench {
namespace {

constexpr int kTestU32 = 0x211006;
constexpr int kTestText = 0x210000;
constexpr int kSilentNode = 9;  // no drive answers for it
constexpr int kTextBytes = 300;
// A text of kTextBytes: the opening exchange and one per 7 bytes.
constexpr int kTextExchanges = 1 + (kTextBytes + 6) / 7;
// The second channel of the cxcan adapter joins the bus with the first and is
// never used: the hub forgets it 3 s after it joined. Measuring starts after
// that, so that every block sees the same participants.
constexpr auto kCxcanSettle = std::chrono::milliseconds(3500);

// A link as the benchmark runs it: its kind, and a knob of the simulated
// vendor library set while its session opens.
struct LinkChoice {
    const char* name;
    LinkKind kind;
    const char* knob = nullptr;
    const char* value = nullptr;
};

const LinkChoice kChoices[] = {
    {"serial", LinkKind::Serial},
    {"pcan", LinkKind::Pcan},
    {"cxcan", LinkKind::Cxcan},
    {"pcan-polled", LinkKind::Pcan, "TARVEL_SIM_PCAN_RECEIVE_EVENT", "none"},
    {"cxcan-polled", LinkKind::Cxcan, "TARVEL_SIM_CXCAN_RECEIVE_WAIT", "none"},
};

struct Options {
    int runs = 3;
    int rounds = 21;
    int block = 200;
    int text_calls = 5;
    int silent_calls = 3;
    bool text = true;
    bool silent = true;
    bool scan = true;
    std::vector<const LinkChoice*> links{&kChoices[0], &kChoices[1], &kChoices[2]};
};

// One run of one link: the medians over its rounds.
struct Figures {
    double load = -1;
    PerCall raw, read_int;
    double ratio = 0;      // read_int against raw, wall time
    double cpu_ratio = 0;  // read_int against raw, processor time of the process
    PerCall write_text, read_text;  // per exchange
    double write_rate = 0, read_rate = 0;  // against the raw segment rate
    std::optional<PerCall> silent;         // per call
    std::string silent_result;
    std::optional<ScanFigures> scan;       // per scan
};

bool IsOk(char* result, std::string& error) {
    const std::string text = result;
    free_string(result);
    if (text.rfind(R"({"ok":true)", 0) == 0) return true;
    error = text;
    return false;
}

char* TheText() {
    static std::string text(kTextBytes, 'x');
    return text.data();
}

// Runs `calls` calls after one that is not measured (it takes in what the
// other path left on the link); empty with `error` when one fails.
template <typename Call>
std::optional<PerCall> Block(int calls, Call call, std::string& error) {
    if (!call(error)) return std::nullopt;
    const Usage before = UsageNow();
    for (int i = 0; i < calls; ++i) {
        if (!call(error)) return std::nullopt;
    }
    return Between(before, UsageNow(), calls);
}

PerCall PerExchange(PerCall text) {
    for (double* f : {&text.wall_us, &text.process_cpu_us, &text.thread_cpu_us, &text.switches}) *f /= kTextExchanges;
    return text;
}

// The text's bytes per second against the 7 bytes a raw round trip can carry.
double RateAgainstRaw(const PerCall& text_call, const PerCall& raw) {
    return (kTextBytes / text_call.wall_us) / (7.0 / raw.wall_us);
}

std::optional<Figures> RunLink(const LinkChoice& choice, const Options& o, std::string& error) {
    const LinkKind kind = choice.kind;
    Figures f;
    FreshLink link(kind);
    error = link.Error();
    if (error.empty()) {
        // The simulated libraries read their knobs when a channel opens.
        if (choice.knob) setenv(choice.knob, choice.value, 1);
        error = link.OpenSession();
        if (choice.knob) unsetenv(choice.knob);
    }
    if (!error.empty()) return std::nullopt;
    auto raw_path = OpenRawPath(kind, link.Address(), error);
    if (!raw_path) return std::nullopt;
    if (kind == LinkKind::Cxcan) std::this_thread::sleep_for(kCxcanSettle);
    f.load = LoadAverage();

    static char type[] = "U32";
    auto raw = [&](std::string& e) { return raw_path->RoundTrip(e); };
    auto read = [&](std::string& e) { return IsOk(read_int(1, kTestU32, type), e); };
    auto write_text = [&](std::string& e) { return IsOk(write_string(1, kTestText, TheText()), e); };
    auto read_text = [&](std::string& e) { return IsOk(read_string(1, kTestText), e); };

    std::vector<PerCall> raws, reads, writes, text_reads;
    std::vector<double> ratios, cpu_ratios, write_rates, read_rates;
    for (int round = 0; round < o.rounds; ++round) {
        raw_path->Drain();
        auto r = Block(o.block, raw, error);
        if (!r) return std::nullopt;
        auto l = Block(o.block, read, error);
        if (!l) return std::nullopt;
        raws.push_back(*r);
        reads.push_back(*l);
        ratios.push_back(l->wall_us / r->wall_us);
        cpu_ratios.push_back(l->process_cpu_us / r->process_cpu_us);
        if (!o.text) continue;
        auto w = Block(o.text_calls, write_text, error);
        if (!w) return std::nullopt;
        auto t = Block(o.text_calls, read_text, error);
        if (!t) return std::nullopt;
        writes.push_back(PerExchange(*w));
        text_reads.push_back(PerExchange(*t));
        write_rates.push_back(RateAgainstRaw(*w, *r));
        read_rates.push_back(RateAgainstRaw(*t, *r));
    }
    f.raw = Median(raws);
    f.read_int = Median(reads);
    f.ratio = Median(ratios);
    f.cpu_ratio = Median(cpu_ratios);
    if (o.text) {
        f.write_text = Median(writes);
        f.read_text = Median(text_reads);
        f.write_rate = Median(write_rates);
        f.read_rate = Median(read_rates);
    }
    if (o.silent) {
        // Each call fails after the link's answer wait; its result is the same every time.
        std::string result;
        auto silent = [&](std::string& e) {
            char* text = read_int(kSilentNode, kTestU32, type);
            result = text;
            free_string(text);
            e.clear();
            return true;
        };
        f.silent = Block(o.silent_calls, silent, error);
        f.silent_result = result;
    }
    free_string(close_session());
    if (o.scan) {
        // On a link of its own with five drives; serial asks node after node (some 6.5 s a scan).
        f.scan = ScanBus(kind, kind == LinkKind::Serial ? 1 : 3, error);
        if (!f.scan) return std::nullopt;
    }
    return f;
}

void Print(const LinkChoice& choice, const Figures& f, const Options& o) {
    std::printf("%s (load %.2f): raw %.1f us, read_int %.1f us, ratio %.3f\n", choice.name, f.load, f.raw.wall_us,
                f.read_int.wall_us, f.ratio);
    std::printf(
        "  cpu per exchange: raw %.1f us (calling thread %.1f), read_int %.1f us (calling thread %.1f), ratio %.2f;"
        " context switches raw %.2f, read_int %.2f\n",
        f.raw.process_cpu_us, f.raw.thread_cpu_us, f.read_int.process_cpu_us, f.read_int.thread_cpu_us, f.cpu_ratio,
        f.raw.switches, f.read_int.switches);
    if (o.text) {
        std::printf(
            "  text of %d bytes: write %.2f, read %.2f of the raw segment rate (%.1f kB/s);"
            " per exchange write %.1f us (cpu %.1f), read %.1f us (cpu %.1f)\n",
            kTextBytes, f.write_rate, f.read_rate, 7.0 / f.raw.wall_us * 1e3, f.write_text.wall_us,
            f.write_text.process_cpu_us, f.read_text.wall_us, f.read_text.process_cpu_us);
    }
    if (f.silent) {
        std::printf("  silent node: %.1f ms per call, cpu %.2f ms (calling thread %.2f ms): %s\n",
                    f.silent->wall_us / 1e3, f.silent->process_cpu_us / 1e3, f.silent->thread_cpu_us / 1e3,
                    f.silent_result.c_str());
    }
    if (f.scan) {
        std::printf("  scan 1-127 with five drives: %.3f s, cpu %.1f ms; %d found\n", f.scan->per_scan.wall_us / 1e6,
                    f.scan->per_scan.process_cpu_us / 1e3, f.scan->found);
    }
}

// The median of each figure over the runs.
Figures MedianOf(const std::vector<Figures>& runs) {
    auto of = [&](auto get) {
        std::vector<double> v;
        for (const Figures& f : runs) v.push_back(get(f));
        return Median(std::move(v));
    };
    auto per_call = [&](auto get) {
        std::vector<PerCall> v;
        for (const Figures& f : runs) v.push_back(get(f));
        return Median(v);
    };
    Figures m;
    m.load = of([](const Figures& f) { return f.load; });
    m.raw = per_call([](const Figures& f) { return f.raw; });
    m.read_int = per_call([](const Figures& f) { return f.read_int; });
    m.ratio = of([](const Figures& f) { return f.ratio; });
    m.cpu_ratio = of([](const Figures& f) { return f.cpu_ratio; });
    m.write_text = per_call([](const Figures& f) { return f.write_text; });
    m.read_text = per_call([](const Figures& f) { return f.read_text; });
    m.write_rate = of([](const Figures& f) { return f.write_rate; });
    m.read_rate = of([](const Figures& f) { return f.read_rate; });
    if (runs.front().silent) {
        m.silent = per_call([](const Figures& f) { return f.silent.value_or(PerCall{}); });
        m.silent_result = runs.front().silent_result;
    }
    if (runs.front().scan) {
        m.scan = ScanFigures{per_call([](const Figures& f) { return f.scan.value_or(ScanFigures{}).per_scan; }),
                             runs.front().scan->found};
    }
    return m;
}

bool ParseLinks(const char* text, std::vector<const LinkChoice*>& links) {
    links.clear();
    std::string all = text;
    size_t start = 0;
    while (start <= all.size()) {
        const size_t comma = std::min(all.find(',', start), all.size());
        const std::string name = all.substr(start, comma - start);
        const LinkChoice* found = nullptr;
        for (const LinkChoice& c : kChoices) {
            if (name == c.name) found = &c;
        }
        if (!found) return false;
        links.push_back(found);
        start = comma + 1;
    }
    return !links.empty();
}

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--no-text") {
            o.text = false;
        } else if (a == "--no-silent") {
            o.silent = false;
        } else if (a == "--no-scan") {
            o.scan = false;
        } else if (a == "--links" && has_value) {
            if (!ParseLinks(argv[++i], o.links)) return false;
        } else if ((a == "--runs" || a == "--rounds" || a == "--block") && has_value) {
            const int n = std::atoi(argv[++i]);
            if (n <= 0) return false;
            (a == "--runs" ? o.runs : a == "--rounds" ? o.rounds : o.block) = n;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace
}  // namespace tarvel::bench

int main(int argc, char** argv) {
    using namespace tarvel::bench;
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: %s [--runs N] [--rounds N] [--block N] [--links serial,pcan,cxcan,pcan-polled,"
                     "cxcan-polled] [--no-text] [--no-silent] [--no-scan]\n",
                     argv[0]);
        return 2;
    }
    std::printf("%d runs of %d rounds, blocks of %d calls (text: %d calls); medians over the rounds\n", o.runs,
                o.rounds, o.block, o.text_calls);
    std::map<const LinkChoice*, std::vector<Figures>> all;
    int failures = 0;
    for (int run = 1; run <= o.runs; ++run) {
        std::printf("\nrun %d\n", run);
        for (const LinkChoice* choice : o.links) {
            std::string error;
            auto f = RunLink(*choice, o, error);
            if (!f) {
                std::printf("%s: failed: %s\n", choice->name, error.c_str());
                ++failures;
                continue;
            }
            Print(*choice, *f, o);
            all[choice].push_back(*f);
            std::fflush(stdout);
        }
    }
    if (o.runs > 1) {
        std::printf("\nmedian of the runs\n");
        for (const LinkChoice* choice : o.links) {
            if (!all[choice].empty()) Print(*choice, MedianOf(all[choice]), o);
        }
    }
    return failures == 0 ? 0 : 1;
}
