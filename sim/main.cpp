// tarvel-drive-sim: the simulated drive as a program (see --help).
#include <cstdio>
#include <iostream>
#include <sstream>

#include "drive.h"
#include "options.h"
#include "linux/stop_wait.h"
#include "transport.h"

using namespace tarvel::sim;

namespace {

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

void RunCommand(Drive& drive, const std::string& line) {
    const std::vector<std::string> words = Words(line);
    if (words.empty()) return;
    if (words.size() == 1 && words[0] == "clear") {
        drive.ClearFaults();
        std::cout << "ok" << std::endl;
        return;
    }
    if (words.size() == 1 && words[0] == "drive-fault") {
        drive.TriggerFault();
        std::cout << "ok" << std::endl;
        return;
    }
    Faults faults;
    std::string error;
    if (!ParseFaults(words, faults, error)) {
        std::cout << "error: " << error << std::endl;
        return;
    }
    drive.SetFaults(std::move(faults));
    std::cout << "ok" << std::endl;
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

    StopSignal stop;  // before serving: a stop that comes early still removes the links
    Drive drive(options.node);
    drive.SetFaults(options.faults);
    if (options.torque_nm) drive.SetTorque(*options.torque_nm);
    std::vector<std::unique_ptr<Service>> services;
    for (const std::string& name : options.transports) {
        for (const Transport& t : Transports()) {
            if (t.name != name) continue;
            std::map<std::string, std::string> own;
            for (const TransportOption& opt : t.options)
                if (auto it = options.transport_options.find(opt.name); it != options.transport_options.end())
                    own.insert(*it);
            auto service = t.start(drive, own, error);
            if (!service) {
                std::cerr << "tarvel-drive-sim: " << error << "\n";
                return 1;
            }
            std::cout << service->Address() << std::endl;
            services.push_back(std::move(service));
        }
    }

    std::function<void(const std::string&)> on_line;
    if (options.commands) on_line = [&drive](const std::string& line) { RunCommand(drive, line); };
    stop.Wait(on_line);
    services.clear();  // stops serving and removes the links
    return 0;
}
