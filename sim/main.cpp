// tarvel-drive-sim: the simulated drive as a program (see --help).
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>

#include "description/describe.h"
#include "description/from_description.h"
#include "drive.h"
#include "eds/reader.h"
#include "options.h"
#include "stop_wait.h"
#include "transport.h"

using namespace tarvel::sim;

namespace {

using Drives = std::vector<std::unique_ptr<Drive>>;

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    // Runs of blanks count as one separator, and a blank line gives an empty vector, which
    // RunCommandLine ignores without an answer.
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// One command line of --commands for `drives`; the answer line to print.
std::string RunCommand(const std::vector<Drive*>& drives, const std::vector<std::string>& words) {
    if (words.size() == 1 && words[0] == "clear") {
        for (Drive* d : drives) d->ClearFaults();
        return "ok";
    }
    if (words.size() == 1 && words[0] == "drive-fault") {
        for (Drive* d : drives) d->TriggerFault();
        return "ok";
    }
    if (words.size() == 2 && words[0] == "fault") {
        // The result is an optional, so code 0 is told apart from text that does not parse.
        const auto code = ParseErrorCode(words[1]);
        if (!code) return "error: fault needs an error code 0..0xFFFF";
        for (Drive* d : drives) d->InjectFault(*code);
        return "ok";
    }
    // Any other line is taken as fault settings. They are parsed in full into a fresh object
    // before a drive is touched, so a line with an error changes no drive.
    Faults faults;
    std::string error;
    if (!ParseFaults(words, faults, error)) return "error: " + error;
    for (Drive* d : drives) d->SetFaults(faults);
    return "ok";
}

void RunCommandLine(const Drives& drives, const std::string& line) {
    std::vector<std::string> words = Words(line);
    if (words.empty()) return;
    std::vector<Drive*> targets;
    if (words[0] == "node") {
        // The error code parser also reads the node number. A missing or unreadable number gives
        // nullopt, which matches no drive and so ends in the same error as an unknown node.
        const auto node = words.size() > 1 ? ParseErrorCode(words[1]) : std::nullopt;
        for (const auto& d : drives)
            if (node && d->Node() == *node) targets.push_back(d.get());
        if (targets.empty()) {
            std::cout << "error: no simulated drive with that node number" << std::endl;
            return;
        }
        // A target was found, so words[1] exists and two words can be erased: "node 3 clear" goes
        // on as "clear", for drive 3 alone.
        words.erase(words.begin(), words.begin() + 2);
    } else {
        for (const auto& d : drives) targets.push_back(d.get());
    }
    // endl flushes, so a program that reads the answers through a pipe gets each one before it
    // sends the next line.
    std::cout << RunCommand(targets, words) << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    Options options;
    std::string error;
    if (!ParseOptions(args, Transports(), options, error)) {
        std::cerr << "tarvel-drive-sim: " << error << "\n(see tarvel-drive-sim --help)\n";
        return 2;
    }
    if (options.help) {
        std::cout << Usage(Transports());
        return 0;
    }

    if (!options.write_eds.empty()) {
        if (tarvel::Error e = description::WriteBuiltInEds(options.write_eds); e) {
            std::cerr << "tarvel-drive-sim: " << e.Message() << "\n";
            return 1;
        }
        return 0;
    }
    std::optional<tarvel::eds::Description> described;
    if (!options.eds.empty()) {
        tarvel::Result<tarvel::eds::Description> read = tarvel::eds::ReadFile(options.eds);
        if (!read) {
            std::cerr << "tarvel-drive-sim: " << read.error().Message() << "\n";
            return 1;
        }
        // The first few say what kind of mending the file needs; all of them would bury the address line.
        constexpr size_t kWarningsShown = 5;
        const auto& warnings = read->warnings;
        for (size_t i = 0; i < warnings.size() && i < kWarningsShown; ++i)
            std::cerr << "tarvel-drive-sim: " << options.eds << ": warning: " << ToString(warnings[i]) << "\n";
        if (warnings.size() > kWarningsShown)
            std::cerr << "tarvel-drive-sim: " << options.eds << ": " << warnings.size() - kWarningsShown
                      << " more warnings\n";
        described = std::move(*read);
    }

    StopSignal stop;  // before serving: a stop that comes early still removes the links
    Drives drives;
    std::vector<Drive*> all;
    for (uint8_t node : DriveNodes(options)) {
        if (described) {
            tarvel::Result<ObjectDictionary> dictionary = description::DictionaryFromDescription(*described, node);
            if (!dictionary) {
                std::cerr << "tarvel-drive-sim: " << options.eds << ": " << dictionary.error().Message() << "\n";
                return 1;
            }
            drives.push_back(std::make_unique<Drive>(node, std::move(*dictionary)));
        } else {
            drives.push_back(std::make_unique<Drive>(node));
        }
        Drive& drive = *drives.back();
        drive.SetFaults(options.faults);
        if (options.torque_nm) drive.SetTorque(*options.torque_nm);
        if (options.fault) drive.InjectFault(*options.fault, true);  // powers up in Fault
        all.push_back(&drive);
    }
    std::vector<std::unique_ptr<Service>> services;
    for (const std::string& name : options.transports) {
        for (const Transport& t : Transports()) {
            if (t.name != name) continue;
            std::map<std::string, std::string> own;
            for (const TransportOption& opt : t.options)
                if (auto it = options.transport_options.find(opt.name); it != options.transport_options.end())
                    own.insert(*it);
            // One service for all drives where the transport can, else one per drive.
            std::vector<std::unique_ptr<Service>> started;
            if (const StartAll* start_all = StartAllOf(t.name); start_all && all.size() > 1) {
                started.push_back((*start_all)(all, own, error));
            } else if (IsDriveFree(t.name)) {
                started.push_back(t.start(*all.front(), own, error));
            } else {
                for (Drive* d : all) {
                    started.push_back(t.start(*d, own, error));
                    if (!started.back()) break;
                }
            }
            for (const auto& service : started) {
                if (!service) {
                    std::cerr << "tarvel-drive-sim: " << error << "\n";
                    return 1;
                }
            }
            // One line per transport: the address a host opens.
            std::cout << started.front()->Address() << std::endl;
            for (auto& service : started) services.push_back(std::move(service));
        }
    }

    std::function<void(const std::string&)> on_line;
    if (options.commands) on_line = [&drives](const std::string& line) { RunCommandLine(drives, line); };
    stop.Wait(on_line);
    services.clear();  // stops serving and removes the links
    return 0;
}
