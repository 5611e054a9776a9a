// Serial ports over the Win32 communications API.
//
// The handle does synchronous I/O: Wine's serial layer ignores COMMTIMEOUTS
// for overlapped reads, and the read timing must be the same on Windows and
// under Wine. So no call can block beyond a bound: a read ends after the read
// timeout, and a write is done in slices of at most kWriteSliceMs, between
// which it sees a Close. Close also cancels the calls in progress where the
// system supports that (Windows does; Wine lets them run to their bound).
#include <windows.h>

#include <chrono>

#include "platform/call_gate.h"
#include "platform/serial_port.h"
#include "platform/win32/wide_text.h"

namespace tarvel::platform {

namespace {

// How long Close waits for the calls inside to end; more than any bound below
// for the read timeouts in use.
constexpr std::chrono::milliseconds kCloseWait{5000};
// The longest one WriteFile may block on a line that takes no more bytes.
constexpr DWORD kWriteSliceMs = 100;

// Failures other than the fixed ones carry the system's text.
Error WinError(DWORD code) { return Error::New(win32::SystemErrorText(code)); }

Error ClosedHandleError() { return WinError(ERROR_INVALID_HANDLE); }

// What reads, drains and timeout changes on a closed port fail with.
Error ClosedPort() { return PortClosedError(ClosedHandleError()); }

// What a read on a port whose device was removed fails with.
bool IsHangUp(DWORD err) { return err == ERROR_DEVICE_NOT_CONNECTED || err == ERROR_DEVICE_REMOVED; }

// Neither the port nor its claim is ever inherited by a child process.
SECURITY_ATTRIBUTES NotInherited() { return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE}; }

// "COM3" -> "\\.\COM3", which also reaches COM10 and above; paths stay as given.
std::string DevicePath(const std::string& name) {
    if (name.rfind("\\\\", 0) == 0 || name.find_first_of("\\/:") != std::string::npos) return name;
    return "\\\\.\\" + name;
}

// A read returns as soon as one byte is there, or after `read_ms` with none;
// 0 returns at once with what is waiting.
COMMTIMEOUTS Timeouts(int64_t read_ms) {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    if (read_ms > 0) {
        t.ReadTotalTimeoutMultiplier = MAXDWORD;
        t.ReadTotalTimeoutConstant = read_ms >= MAXDWORD ? MAXDWORD - 1 : static_cast<DWORD>(read_ms);
    }
    t.WriteTotalTimeoutConstant = kWriteSliceMs;
    return t;
}

bool ApplyLineSettings(HANDLE port, DWORD baud) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(port, &dcb)) return false;
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!::SetCommState(port, &dcb)) return false;
    COMMTIMEOUTS timeouts = Timeouts(0);
    if (!::SetCommTimeouts(port, &timeouts)) return false;
    // Bytes that reached the line before we opened it (the tail of an answer
    // to an earlier host) would be taken for the answer to our first request.
    ::PurgeComm(port, PURGE_RXCLEAR);
    return true;
}

// Windows' serial drivers refuse a second open of a port; Wine does not. A
// named event per port keeps our own opens exclusive on both. nullptr: held.
HANDLE TakePortClaim(const std::string& device_path) {
    std::wstring name = win32::Widen(device_path.rfind("\\\\.\\", 0) == 0 ? device_path.substr(4) : device_path);
    for (wchar_t& c : name) {
        if (c == L'\\') c = L'/';  // a backslash would name a namespace
    }
    ::CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
    std::wstring claim = L"Local\\tarvel.serial." + name;
    SECURITY_ATTRIBUTES attributes = NotInherited();
    HANDLE event = ::CreateEventW(&attributes, TRUE, FALSE, claim.c_str());
    if (event && ::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(event);
        return nullptr;
    }
    return event;
}

bool IsWriteSliceTimeout(DWORD err) { return err == ERROR_TIMEOUT || err == WAIT_TIMEOUT || err == ERROR_SEM_TIMEOUT; }

}  // namespace

struct SerialPort::Impl {
    HANDLE port = INVALID_HANDLE_VALUE;
    HANDLE claim = nullptr;
    CallGate gate{[this] { return Release(); }};

    Error Release() {
        Error err;
        if (port != INVALID_HANDLE_VALUE && !::CloseHandle(port)) err = WinError(::GetLastError());
        port = INVALID_HANDLE_VALUE;
        if (claim) ::CloseHandle(claim);
        claim = nullptr;
        return err;
    }
};

SerialPort::SerialPort(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SerialPort::~SerialPort() {
    IgnoreError(Close(), "a destructor has nobody to tell");
    impl_->gate.WaitReleased();
}

Result<std::unique_ptr<SerialPort>> SerialPort::Open(const std::string& name, int64_t baud) {
    const SerialErrors& errors = SerialPortErrors();
    if (baud == 0) baud = kDefaultBaud;

    const std::string device_path = DevicePath(name);
    std::wstring path = win32::Widen(device_path);
    SECURITY_ATTRIBUTES attributes = NotInherited();
    HANDLE port = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &attributes, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        DWORD err = ::GetLastError();
        if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION) return errors.Busy;
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return errors.NotFound;
        return WinError(err);
    }
    if (baud < 0 || baud >= MAXDWORD || !ApplyLineSettings(port, static_cast<DWORD>(baud))) {
        ::CloseHandle(port);
        return errors.Invalid;
    }
    HANDLE claim = TakePortClaim(device_path);
    if (!claim) {
        ::CloseHandle(port);
        return errors.Busy;
    }

    auto impl = std::make_unique<Impl>();
    impl->port = port;
    impl->claim = claim;
    return std::unique_ptr<SerialPort>(new SerialPort(std::move(impl)));
}

SerialIo SerialPort::Read(std::span<uint8_t> buffer) {
    CallGate::Call call(impl_->gate);
    if (!call) return {0, ClosedPort()};
    if (buffer.empty()) return {};

    DWORD length = buffer.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(buffer.size());
    DWORD got = 0;
    BOOL ok = ::ReadFile(impl_->port, buffer.data(), length, &got, nullptr);
    DWORD err = ok ? ERROR_SUCCESS : ::GetLastError();
    if (impl_->gate.Closing()) return {0, ClosedPort()};
    if (!ok && IsHangUp(err)) return {0, SerialPortErrors().HungUp, true};
    if (!ok) return {0, WinError(err)};
    return {got, {}};
}

SerialIo SerialPort::Write(std::span<const uint8_t> bytes) {
    CallGate::Call call(impl_->gate);
    if (!call) return {0, ClosedPort()};

    size_t done = 0;
    while (done < bytes.size()) {
        if (impl_->gate.Closing()) return {done, ClosedPort()};
        size_t rest = bytes.size() - done;
        DWORD length = rest > MAXDWORD ? MAXDWORD : static_cast<DWORD>(rest);
        DWORD put = 0;
        BOOL ok = ::WriteFile(impl_->port, bytes.data() + done, length, &put, nullptr);
        DWORD err = ok ? ERROR_SUCCESS : ::GetLastError();
        done += put;
        if (!ok && !IsWriteSliceTimeout(err)) {
            return {done, impl_->gate.Closing() ? ClosedPort()
                          : IsHangUp(err)       ? SerialPortErrors().HungUp
                                                : WinError(err)};
        }
        // A slice that ran out leaves the rest for the next one.
    }
    return {done, {}};
}

bool SerialPort::HasWriteAtOnce() { return false; }

SerialIo SerialPort::WriteAtOnce(std::span<const uint8_t>) { return {0, WinError(ERROR_NOT_SUPPORTED)}; }

Error SerialPort::DiscardInput() {
    CallGate::Call call(impl_->gate);
    if (!call) return ClosedPort();
    if (!::PurgeComm(impl_->port, PURGE_RXCLEAR)) {
        const DWORD err = ::GetLastError();
        return IsHangUp(err) ? SerialPortErrors().HungUp : WinError(err);
    }
    return {};
}

Error SerialPort::Drain() {
    CallGate::Call call(impl_->gate);
    if (!call) return ClosedPort();
    if (!::FlushFileBuffers(impl_->port)) {
        const DWORD err = ::GetLastError();
        if (impl_->gate.Closing()) return ClosedPort();
        return IsHangUp(err) ? SerialPortErrors().HungUp : WinError(err);
    }
    return {};
}

Error SerialPort::SetReadTimeout(int64_t timeout_ms) {
    CallGate::Call call(impl_->gate);
    if (!call) return ClosedPort();
    if (timeout_ms < 0) return Error::New("invalid read timeout: " + std::to_string(timeout_ms) + " ms");
    COMMTIMEOUTS timeouts = Timeouts(timeout_ms);
    if (!::SetCommTimeouts(impl_->port, &timeouts)) return WinError(::GetLastError());
    return {};
}

Error SerialPort::Close() {
    return impl_->gate.Close([this] { ::CancelIoEx(impl_->port, nullptr); }, kCloseWait);
}

}  // namespace tarvel::platform
