// Starts tarvel-drive-sim.exe with CreateProcess and reads the line it
// prints. On Windows the simulator offers the virtual CAN bus only: a serial
// drive would need a pseudo-terminal, which Windows has not.
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "sim_process.h"

namespace tarvel::tool {

namespace {

constexpr const wchar_t* kSimName = L"tarvel-drive-sim.exe";
constexpr auto kStartTimeout = std::chrono::seconds(5);

std::wstring Widen(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::wstring ExecutableDir() {
    std::vector<wchar_t> buf(32768);
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    std::wstring path(buf.data(), n);
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Beside the tool (installed), or the build tree's sim\ beside tools\.
std::wstring FindSim() {
    const std::wstring dir = ExecutableDir();
    for (const std::wstring& candidate : {dir + L"\\" + kSimName, dir + L"\\..\\sim\\" + kSimName})
        if (Exists(candidate)) return candidate;
    return {};
}

// One argument of a command line as CommandLineToArgvW reads it back.
std::wstring Quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

class WindowsSim : public SimProcess {
public:
    WindowsSim(HANDLE process, HANDLE out) : process_(process), out_(out) {}
    ~WindowsSim() override {
        // The simulator keeps nothing that outlives it: ending it is stopping it.
        TerminateProcess(process_, 0);
        WaitForSingleObject(process_, 5000);
        if (drain_.joinable()) drain_.join();  // its end of the pipe is closed now
        CloseHandle(out_);
        CloseHandle(process_);
    }

    const std::string& Address() const override { return address_; }

    std::string WaitForAddress() {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
        while (line.find('\n') == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) return "the drive simulator printed nothing within 5 s";
            DWORD waiting = 0;
            if (!PeekNamedPipe(out_, nullptr, 0, nullptr, &waiting, nullptr))
                return "the drive simulator ended before it printed its address";
            if (waiting == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            char buf[256];
            DWORD n = 0;
            if (!ReadFile(out_, buf, std::min<DWORD>(waiting, sizeof buf), &n, nullptr) || n == 0)
                return "the drive simulator ended before it printed its address";
            line.append(buf, n);
        }
        line.erase(line.find('\n'));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto space = line.find_last_of(" \t");
        address_ = space == std::string::npos ? line : line.substr(space + 1);
        if (address_.empty()) return "unexpected output of the drive simulator: " + line;
        // Whatever it prints later is read and dropped, so that it never blocks on a full pipe.
        drain_ = std::thread([out = out_] {
            char buf[256];
            DWORD n = 0;
            while (ReadFile(out, buf, sizeof buf, &n, nullptr) && n > 0) {}
        });
        return {};
    }

private:
    HANDLE process_;
    HANDLE out_;
    std::string address_;
    std::thread drain_;
};

}  // namespace

SimStart StartSimProcess(const std::vector<std::string>& options) {
    const std::wstring exe = FindSim();
    if (exe.empty()) return {nullptr, "tarvel-drive-sim.exe not found beside the tool or in the build tree"};

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return {nullptr, "cannot make a pipe for the simulator"};
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_in =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

    std::wstring command = Quoted(exe);
    for (const std::string& o : options) command += L" " + Quoted(Widen(o));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = null_in;
    si.hStdOutput = write_end;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    // A process group of its own: a Ctrl-C at the console reaches the tool alone.
    const BOOL started = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                                        nullptr, nullptr, &si, &pi);
    CloseHandle(write_end);
    if (null_in != INVALID_HANDLE_VALUE) CloseHandle(null_in);
    if (!started) {
        CloseHandle(read_end);
        return {nullptr, "cannot start tarvel-drive-sim.exe (error " + std::to_string(GetLastError()) + ")"};
    }
    CloseHandle(pi.hThread);
    auto sim = std::make_unique<WindowsSim>(pi.hProcess, read_end);
    if (std::string error = sim->WaitForAddress(); !error.empty()) return {nullptr, error};
    return {std::move(sim), {}};
}

bool SetSimCanHub(const std::string& address, std::string& error) {
    // The C run-time's copy of the environment, which the simulated vendor
    // libraries read with getenv, and the process's own.
    if (_putenv_s("TARVEL_SIM_CAN_HUB", address.c_str()) != 0 ||
        !SetEnvironmentVariableA("TARVEL_SIM_CAN_HUB", address.c_str())) {
        error = "cannot set TARVEL_SIM_CAN_HUB";
        return false;
    }
    return true;
}

const char* SerialSimUnavailable() {
    return "--sim (serial) is not available on Windows: the drive simulator serves a serial\n"
           "link on a pseudo-terminal, which Windows has not. It would need a virtual COM port\n"
           "pair (such as com0com) with the simulator on one end, which this tool does not set\n"
           "up. Try tarvel-demo --sim=can or --sim=cxcan, the simulator on a virtual CAN bus.";
}

}  // namespace tarvel::tool
