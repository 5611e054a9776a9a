#include "options.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "object_dictionary.h"

namespace tarvel::sim {

namespace {

// Decimal, or hexadecimal with 0x.
std::optional<uint64_t> ParseNumber(const std::string& text, uint64_t max) {
    // The whole text must be one number within 0..max: "0x1F" with max 255 gives 31, while "300",
    // "12ms", "-1" and "" all give nullopt.
    int base = 10;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // The size test leaves a bare "0x" to the decimal path, where the unread 'x' makes it fail.
    // from_chars does not accept the prefix itself, so it is skipped here.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        begin += 2;
    }
    uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value, base);
    // ec reports a missing digit or a value beyond 64 bits, and ptr != end catches trailing
    // characters. The range test comes last because value is meaningful only after a successful
    // conversion.
    if (ec != std::errc() || ptr != end || begin == end || value > max) return std::nullopt;
    return value;
}

// Reads a list such as "3,4" into {3, 4}. One bad part rejects the whole list, and so does an
// empty part between two commas.
std::optional<std::vector<size_t>> ParseSizes(const std::string& text) {
    std::vector<size_t> sizes;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        const auto n = ParseNumber(part, 1024);
        // Zero is refused because a piece of no bytes would split nothing off the answer.
        if (!n || *n == 0) return std::nullopt;
        sizes.push_back(static_cast<size_t>(*n));
    }
    // getline yields no part at all for an empty text, so that case is caught here and not in the
    // loop.
    if (sizes.empty()) return std::nullopt;
    return sizes;
}

// Consumes the fault option at args[i] (and its value). Returns the number of
// arguments used: 0 when args[i] is no fault option, -1 on error.
int ParseFaultOption(const std::vector<std::string>& args, size_t i, Faults& f, std::string& error) {
    const std::string& name = args[i];
    // Sets the field and returns 1, the number of arguments a flag uses, so each test below is a
    // single return.
    auto flag = [&](bool& field) {
        field = true;
        return 1;
    };
    if (name == "--silent") return flag(f.silent);
    if (name == "--bad-checksum") return flag(f.bad_checksum);
    if (name == "--wrong-node") return flag(f.wrong_node);
    if (name == "--stream") return flag(f.stream);
    if (name == "--ignore-halt") return flag(f.ignore_halt);

    // Names that take a value. Checking this list first lets unknown names return 0 before args[i
    // + 1] is touched, and gives one common message for a missing value. A new valued option needs
    // an entry here as well as its own handling below.
    static const char* const kValued[] = {"--delay-ms", "--split", "--split-pause-ms", "--extra",
                                          "--garbage",  "--count", "--abort",          "--repeat"};
    bool valued = false;
    for (const char* v : kValued) valued = valued || name == v;
    if (!valued) return 0;
    if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return -1;
    }
    const std::string& value = args[i + 1];
    // Sets the message and returns -1, so a failing branch can return it directly. f may already
    // hold earlier options by then; the callers discard it on error.
    auto bad = [&] {
        error = "invalid value for " + name + ": " + value;
        return -1;
    };
    if (name == "--split") {
        auto sizes = ParseSizes(value);
        if (!sizes) return bad();
        // A second --split replaces the first list and does not extend it.
        f.split = *sizes;
        return 2;
    }
    if (name == "--abort") {
        // Splits at the first '='. "0x6061:00=0x06020000" gives the object 0x606100 and the code
        // 0x06020000; an empty side fails in its own parser.
        const size_t eq = value.find('=');
        if (eq == std::string::npos) return bad();
        const auto od = ParseOd(value.substr(0, eq));
        const auto code = ParseNumber(value.substr(eq + 1), 0xFFFFFFFF);
        if (!od || !code) return bad();
        // Keyed by object: further --abort options add objects, and a repeated object keeps the
        // last code.
        f.aborts[*od] = static_cast<uint32_t>(*code);
        return 2;
    }
    // A count may use the full 32 bits. The other values, which are milliseconds, bytes or
    // repeats, stop at 60000, which also bounds the memory that --extra and --garbage can ask for.
    const auto n = ParseNumber(value, name == "--count" ? 0xFFFFFFFF : 60000);
    if (!n) return bad();
    // Exactly one of these six tests matches, since --split and --abort have returned above and
    // every other name was filtered out by kValued.
    if (name == "--delay-ms") f.answer_delay = std::chrono::milliseconds(*n);
    if (name == "--split-pause-ms") f.split_pause = std::chrono::milliseconds(*n);
    if (name == "--extra") f.extra_bytes.assign(static_cast<size_t>(*n), 0xEE);
    if (name == "--garbage") f.garbage = static_cast<size_t>(*n);
    if (name == "--repeat") f.repeat = static_cast<unsigned>(*n);
    if (name == "--count") f.count = static_cast<unsigned>(*n);
    return 2;
}

// Reads "1,2,5" into {1, 2, 5}, keeping the order given. An empty list or one bad part fails the
// whole text.
std::optional<std::vector<uint8_t>> ParseNodes(const std::string& text) {
    std::vector<uint8_t> nodes;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        const auto n = ParseNumber(part, 255);
        if (!n) return std::nullopt;
        // Compares numbers and not texts, so "1,0x01" counts as a duplicate. Two drives with one
        // node number would both answer the same frame on a shared line.
        for (uint8_t seen : nodes)
            if (seen == *n) return std::nullopt;
        nodes.push_back(static_cast<uint8_t>(*n));
    }
    if (nodes.empty()) return std::nullopt;
    return nodes;
}

}  // namespace

// A list from --nodes wins over --node, wherever the two stand on the command line. With neither,
// the default node gives {1}, so the result is never empty.
std::vector<uint8_t> DriveNodes(const Options& options) {
    return options.nodes.empty() ? std::vector<uint8_t>{options.node} : options.nodes;
}

std::optional<uint16_t> ParseErrorCode(const std::string& text) {
    const auto code = ParseNumber(text, 0xFFFF);
    if (!code) return std::nullopt;
    return static_cast<uint16_t>(*code);
}

// Accepts one number of up to 24 bits, or index and sub-index around a colon. "0x606100" and
// "0x6061:00" give the same address.
std::optional<uint32_t> ParseOd(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        const auto od = ParseNumber(text, 0xFFFFFF);
        if (!od) return std::nullopt;
        return static_cast<uint32_t>(*od);
    }
    // The index follows the usual rule and is decimal without 0x, unlike the sub-index.
    // "0x6061:10" therefore means sub-index 16 and gives 0x606110.
    const auto index = ParseNumber(text.substr(0, colon), 0xFFFF);
    std::string sub = text.substr(colon + 1);
    // The prefix is added only when absent, so ":0x10" and ":10" agree. An empty sub-index becomes
    // "0x", which ParseNumber refuses.
    if (sub.size() < 2 || sub[0] != '0' || (sub[1] != 'x' && sub[1] != 'X')) sub = "0x" + sub;  // sub-index is hex
    const auto sub_index = ParseNumber(sub, 0xFF);
    if (!index || !sub_index) return std::nullopt;
    return Od(static_cast<uint16_t>(*index), static_cast<uint8_t>(*sub_index));
}

// An empty args succeeds and yields a default Faults, which clears whatever out held before.
bool ParseFaults(const std::vector<std::string>& args, Faults& out, std::string& error) {
    Faults f;
    for (size_t i = 0; i < args.size();) {
        const int used = ParseFaultOption(args, i, f, error);
        if (used < 0) return false;
        // Here 0 is an error because nothing but fault options may appear; ParseOptions treats the
        // same 0 as a cue to try the transports.
        if (used == 0) {
            error = "unknown fault option: " + args[i];
            return false;
        }
        i += static_cast<size_t>(used);
    }
    out = std::move(f);
    return true;
}

bool ParseOptions(const std::vector<std::string>& args, const std::vector<Transport>& transports, Options& out,
                  std::string& error) {
    Options o;
    for (size_t i = 0; i < args.size();) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            o.help = true;
            ++i;
            continue;
        }
        if (a == "--commands") {
            o.commands = true;
            ++i;
            continue;
        }
        if (a == "--node") {
            const auto n = i + 1 < args.size() ? ParseNumber(args[i + 1], 255) : std::nullopt;
            if (!n) {
                error = "--node needs a node number 0..255";
                return false;
            }
            o.node = static_cast<uint8_t>(*n);
            i += 2;
            continue;
        }
        if (a == "--nodes") {
            const auto nodes = i + 1 < args.size() ? ParseNodes(args[i + 1]) : std::nullopt;
            if (!nodes) {
                error = "--nodes needs node numbers 0..255, each once, such as 1,2,5";
                return false;
            }
            o.nodes = *nodes;
            i += 2;
            continue;
        }
        if (a == "--fault") {
            const auto code = i + 1 < args.size() ? ParseErrorCode(args[i + 1]) : std::nullopt;
            if (!code) {
                error = "--fault needs an error code 0..0xFFFF";
                return false;
            }
            o.fault = *code;
            i += 2;
            continue;
        }
        if (a == "--eds" || a == "--write-eds") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = a + " needs a file";
                return false;
            }
            (a == "--eds" ? o.eds : o.write_eds) = args[i + 1];
            i += 2;
            continue;
        }
        if (a == "--torque-nm") {
            double nm = 0;
            const std::string v = i + 1 < args.size() ? args[i + 1] : "";
            const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), nm);
            if (v.empty() || ec != std::errc() || ptr != v.data() + v.size() || !std::isfinite(nm) ||
                std::abs(nm) > 1000) {
                error = "--torque-nm needs a torque in Nm, -1000..1000";
                return false;
            }
            o.torque_nm = nm;
            i += 2;
            continue;
        }
        const int used = ParseFaultOption(args, i, o.faults, error);
        if (used < 0) return false;
        if (used > 0) {
            i += static_cast<size_t>(used);
            continue;
        }
        bool known = false;
        for (const Transport& t : transports) {
            if (a == "--" + t.name) {
                o.transports.push_back(t.name);
                known = true;
                ++i;
                // A transport with an option of its own name takes that
                // option's value right after its flag: --can 127.0.0.1:PORT.
                for (const TransportOption& opt : t.options) {
                    if (opt.name != t.name || opt.value_name.empty()) continue;
                    if (i >= args.size()) {
                        error = a + " needs a value";
                        return false;
                    }
                    o.transport_options[opt.name] = args[i++];
                }
                break;
            }
            for (const TransportOption& opt : t.options) {
                if (a != "--" + opt.name) continue;
                if (!opt.value_name.empty() && i + 1 >= args.size()) {
                    error = a + " needs a value";
                    return false;
                }
                o.transport_options[opt.name] = opt.value_name.empty() ? "" : args[i + 1];
                i += opt.value_name.empty() ? 1 : 2;
                known = true;
                break;
            }
            if (known) break;
        }
        if (!known) {
            error = "unknown option: " + a;
            return false;
        }
    }
    if (o.help) {
        out = std::move(o);
        return true;
    }
    // Every transport option must belong to a chosen transport.
    for (const auto& [name, value] : o.transport_options) {
        bool owned = false;
        for (const Transport& t : transports) {
            bool chosen = false;
            for (const std::string& c : o.transports) chosen = chosen || c == t.name;
            for (const TransportOption& opt : t.options) owned = owned || (chosen && opt.name == name);
        }
        if (!owned) {
            error = "--" + name + " belongs to a transport that was not chosen";
            return false;
        }
    }
    if (!o.write_eds.empty()) {
        if (!o.transports.empty() || !o.eds.empty()) {
            error = "--write-eds writes the built-in drive's EDS and serves nothing: give it alone";
            return false;
        }
        out = std::move(o);
        return true;
    }
    if (o.transports.empty()) {
        error = "choose a transport";
        for (const Transport& t : transports) error += " --" + t.name;
        return false;
    }
    out = std::move(o);
    return true;
}

std::string Usage(const std::vector<Transport>& transports) {
    std::string u =
        "usage: tarvel-drive-sim --<transport> [transport options] [--node N] [--eds FILE] [faults] [--commands]\n"
        "       tarvel-drive-sim --write-eds FILE\n"
        "\n"
        "A simulated servo drive (CANopen SDO server, CiA 402 drive) for tests and demos.\n"
        "It serves until SIGINT or SIGTERM and prints, once serving, one line per transport\n"
        "with the address a host opens.\n"
        "\n"
        "On every transport it has the objects a CANopen master reads: identity 0x1018\n"
        "(serial number = node number), producer heartbeat time 0x1017, error register\n"
        "0x1001, supported drive modes 0x6502 (profile position). On --can it is a whole\n"
        "CANopen node: NMT commands (0x000; start, stop, pre-operational, reset node,\n"
        "reset communication), the boot-up message at start and after every reset, a\n"
        "heartbeat with the NMT state every 0x1017 ms, an EMCY (0x080+N) when a fault\n"
        "occurs and the no-error EMCY when it is reset; stopped, it answers no SDO.\n"
        "\n"
        "Transports:\n";
    for (const Transport& t : transports) {
        u += "  --" + t.name + "\n      " + t.help + "\n";
        for (const TransportOption& opt : t.options)
            u +=
                "  --" + opt.name + (opt.value_name.empty() ? "" : " " + opt.value_name) + "\n      " + opt.help + "\n";
    }
    u += "\n"
         "General:\n"
         "  --node N            node number of the drive, 0..255 (default 1)\n"
         "  --nodes A,B,...     simulate several drives with these node numbers, each with\n"
         "                      its own dictionary, on the same link (one pty, one bus)\n"
         "  --fault CODE        start in Fault with the error code CODE (0x603F, 0x1001,\n"
         "                      0x1003), as after a fault inside the drive\n"
         "  --torque-nm X       torque the motor delivers while enabled (default 2), shown as iq\n"
         "  --eds FILE          take the objects of an EDS or DCF file: each with its name,\n"
         "                      data type, access, DefaultValue (a DCF's ParameterValue first;\n"
         "                      $NODEID is the node number) and LowLimit/HighLimit, with the\n"
         "                      aborts of CiA 301; beside them the objects the simulated\n"
         "                      drive works with (0x6040, 0x6041, 0x6060, 0x607A, ...), the\n"
         "                      file's where it has them (in the same data type)\n"
         "  --write-eds FILE    write the EDS of the built-in drive to FILE and exit\n"
         "  --commands          read fault commands from standard input, one per line: fault\n"
         "                      options as below (they replace the current faults), 'clear',\n"
         "                      'drive-fault' or 'fault CODE' (the drive goes into Fault with\n"
         "                      the error code 0x1000 or CODE and, on CAN, sends its EMCY;\n"
         "                      reset with controlword 0x80); a line that\n"
         "                      begins 'node N' is for that drive only, the others for all;\n"
         "                      each line is answered on standard output with 'ok' or 'error: ...'\n"
         "  --help              this text\n"
         "\n"
         "Faults (numbers decimal or 0x hexadecimal):\n"
         "  --delay-ms N        wait N ms before answering\n"
         "  --silent            serve requests but send no answers\n"
         "  --split A,B,...     send each answer in pieces of A, B, ... bytes (the rest last)\n"
         "  --split-pause-ms N  pause between the pieces (default 50)\n"
         "  --extra N           append N bytes (0xEE) to every answer\n"
         "  --bad-checksum      answers carry a wrong checksum\n"
         "  --wrong-node        answers carry the node byte N+1\n"
         "  --garbage N         send N bytes of noise instead of each answer\n"
         "  --repeat N          send each answer 1 + N times in a burst (serial framing)\n"
         "  --count N           the faults above hold for the next N answers only\n"
         "  --abort OD=CODE     answer every transfer on object OD (0x606100 or 0x6061:00)\n"
         "                      with abort CODE (repeatable)\n"
         "  --stream            keep sending bytes without pause (a line that never falls silent)\n"
         "  --ignore-halt       controlword bit 8 (halt) has no effect\n";
    return u;
}

}  // namespace tarvel::sim
