#include "sdo_server.h"

#include <algorithm>

namespace tarvel::sim {

namespace {

// Each byte is widened to uint32_t before the shift, because a top byte of 0x80 or more would
// otherwise be shifted into the sign bit of an int.
uint32_t Le32(const SdoFrame& f, size_t at) {
    return uint32_t{f[at]} | uint32_t{f[at + 1]} << 8 | uint32_t{f[at + 2]} << 16 | uint32_t{f[at + 3]} << 24;
}

void PutLe32(SdoFrame& f, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Layout of a frame that names an object: command, index low byte first, sub-index, four data
// bytes. 0x6061:00 becomes 61 60 00 in bytes 1 to 3; RequestOd reads it back.
SdoFrame Addressed(uint8_t command, uint32_t od, uint32_t data = 0) {
    SdoFrame f{command, static_cast<uint8_t>(IndexOf(od)), static_cast<uint8_t>(IndexOf(od) >> 8), SubOf(od)};
    PutLe32(f, 4, data);
    return f;
}

uint32_t RequestOd(const SdoFrame& r) { return Od(static_cast<uint16_t>(r[1] | r[2] << 8), r[3]); }

// The bytes an upload sends: a number little-endian in its size, a string as it is.
std::string WireBytes(const Entry& e) {
    if (IsBytes(e.type)) return e.text;
    std::string bytes;
    for (int i = 0; i < TypeSize(e.type); ++i) bytes += static_cast<char>(static_cast<uint64_t>(e.value) >> (8 * i));
    return bytes;
}

uint32_t LengthAbort(size_t given, size_t size) {
    return given > size ? abort_code::kLengthTooHigh : abort_code::kLengthTooLow;
}

// The abort a value of the entry's type earns, or 0 when the entry takes it.
uint32_t ValueAbort(const Entry& e, int64_t value) {
    if (e.type == Type::Boolean && value > 1) return abort_code::kInvalidValue;
    if (!e.low_limit && !e.high_limit) return 0;
    if (IsNaN(e.type, value)) return abort_code::kInvalidValue;
    if (e.high_limit && CompareValues(e.type, value, *e.high_limit) > 0) return abort_code::kValueTooHigh;
    if (e.low_limit && CompareValues(e.type, value, *e.low_limit) < 0) return abort_code::kValueTooLow;
    return 0;
}

}  // namespace

SdoFrame AbortFrame(uint32_t od, uint32_t code) { return Addressed(0x80, od, code); }

SdoServer::Reply SdoServer::Handle(const SdoFrame& request, ObjectDictionary& dictionary) {
    const uint8_t command = request[0];
    // For example 0x2B >> 5 is 1, 0x40 >> 5 is 2, and both 0x60 and 0x70 give 3, because the
    // toggle bit lies below the specifier.
    switch (command >> 5) {
        case 0: return DownloadSegment(request, dictionary);
        case 1: return InitiateDownload(request, RequestOd(request), dictionary);
        case 2: return InitiateUpload(RequestOd(request), dictionary);
        case 3: return UploadSegment(command);
        case 4: Reset(); return {};  // the client gave up: CiA 301 answers no abort
        default: {
            // Block transfers and reserved specifiers are not served.
            const uint32_t od = RequestOd(request);
            Reset();
            return {AbortFrame(od, abort_code::kCommandNotValid), {}};
        }
    }
}

// od is taken by value because callers pass transfer_.od, which Reset clears before the frame is
// built.
SdoServer::Reply SdoServer::Abort(uint32_t od, uint32_t code) {
    Reset();
    return {AbortFrame(od, code), {}};
}

SdoServer::Reply SdoServer::InitiateUpload(uint32_t od, ObjectDictionary& dictionary) {
    Reset();  // a new request ends whatever transfer was open
    const Entry* e = dictionary.Find(od);
    if (!e) return Abort(od, dictionary.HasIndex(IndexOf(od)) ? abort_code::kNoSubIndex : abort_code::kNoObject);
    if (!e->Readable()) return Abort(od, abort_code::kReadOfWriteOnly);
    const int size = TypeSize(e->type);
    if (size > 0 && size <= 4) {  // expedited, with the count of unused bytes n: 0x43 | n << 2
        const auto command = static_cast<uint8_t>(0x43 | (4 - size) << 2);
        return {Addressed(command, od, ToRaw(e->type, e->value)), {}};
    }
    transfer_ = Transfer{Kind::Upload, od, WireBytes(*e)};
    return {Addressed(0x41, od, static_cast<uint32_t>(transfer_.data.size())), {}};
}

SdoServer::Reply SdoServer::UploadSegment(uint8_t command) {
    // With no transfer open, transfer_.od is 0 and the abort names object 0.
    if (transfer_.kind != Kind::Upload) return Abort(transfer_.od, abort_code::kCommandNotValid);
    const bool toggle = command & 0x10;
    if (toggle != transfer_.toggle) return Abort(transfer_.od, abort_code::kToggleNotAlternated);
    const size_t left = transfer_.data.size() - transfer_.offset;
    const size_t n = left < 7 ? left : 7;
    // Exactly 7 bytes left still fit into the last segment. A 10-byte text goes out as command
    // 0x00 with 7 bytes, then 0x19 with 3; an empty text gives one segment, 0x0F.
    const bool last = left <= 7;
    SdoFrame f{};
    f[0] = static_cast<uint8_t>((toggle ? 0x10 : 0) | (last ? ((7 - n) << 1 | 1) : 0));
    for (size_t i = 0; i < n; ++i) f[1 + i] = static_cast<uint8_t>(transfer_.data[transfer_.offset + i]);
    if (last) {
        Reset();
    } else {
        transfer_.offset += n;
        transfer_.toggle = !toggle;
    }
    return {f, {}};
}

SdoServer::Reply SdoServer::InitiateDownload(const SdoFrame& request, uint32_t od, ObjectDictionary& dictionary) {
    Reset();
    const Entry* e = dictionary.Find(od);
    if (!e) return Abort(od, dictionary.HasIndex(IndexOf(od)) ? abort_code::kNoSubIndex : abort_code::kNoObject);
    if (!e->Writable()) return Abort(od, abort_code::kWriteToReadOnly);

    const uint8_t command = request[0];
    const bool expedited = command & 0x02;
    const bool size_indicated = command & 0x01;
    if (expedited) {
        size_t size = size_indicated ? 4 - ((command >> 2) & 0x03) : 4;
        if (!size_indicated && !IsBytes(e->type)) size = std::min<size_t>(static_cast<size_t>(TypeSize(e->type)), 4);
        const std::string bytes(request.begin() + 4, request.begin() + 4 + static_cast<std::ptrdiff_t>(size));
        return Store(od, bytes, dictionary);
    }
    const uint32_t size = Le32(request, 4);
    const auto object_size = static_cast<size_t>(TypeSize(e->type));
    if (size_indicated && object_size != 0 && size != object_size) return Abort(od, LengthAbort(size, object_size));
    if (size_indicated && size == 0) {
        // Stored now for a host that sends no segment after announcing none;
        // the closing segment that CiA 301 has end the download is taken too.
        Reply stored = Store(od, {}, dictionary);
        if (stored.written) transfer_ = Transfer{Kind::Download, od, {}, 0, false, true, 0};
        return stored;
    }
    transfer_ = Transfer{Kind::Download, od, {}, 0, false, size_indicated, size};
    return {Addressed(0x60, od), {}};
}

SdoServer::Reply SdoServer::DownloadSegment(const SdoFrame& request, ObjectDictionary& dictionary) {
    if (transfer_.kind != Kind::Download) return Abort(transfer_.od, abort_code::kCommandNotValid);
    const uint8_t command = request[0];
    const bool toggle = command & 0x10;
    if (toggle != transfer_.toggle) return Abort(transfer_.od, abort_code::kToggleNotAlternated);
    const bool last = command & 0x01;
    // Bits 1 to 3 count the free bytes of the last segment: 0x09 gives 7 - 4 = 3 data bytes.
    const size_t n = last ? 7 - ((command >> 1) & 0x07) : 7;
    transfer_.data.append(request.begin() + 1, request.begin() + 1 + static_cast<std::ptrdiff_t>(n));
    // Checked on every segment, so a download that exceeds its announced length ends at once; one
    // that is too short shows only at the last segment.
    if (transfer_.size_known && transfer_.data.size() > transfer_.size)
        return Abort(transfer_.od, abort_code::kLengthMismatch);
    if (transfer_.data.size() > kMaxTextBytes) return Abort(transfer_.od, abort_code::kOutOfMemory);

    SdoFrame ack{static_cast<uint8_t>(0x20 | (toggle ? 0x10 : 0))};
    if (!last) {
        transfer_.toggle = !toggle;
        return {ack, {}};
    }
    if (transfer_.size_known && transfer_.data.size() != transfer_.size)
        return Abort(transfer_.od, abort_code::kLengthMismatch);
    // Moved out first, because Store resets transfer_ and would otherwise clear the very bytes it
    // was given by reference.
    const Transfer done = std::move(transfer_);
    Reply stored = Store(done.od, done.data, dictionary);
    if (!stored.written) return stored;  // the abort from Store
    // Store answers with the 0x60 of an initiate, but a segment needs its own acknowledgement with
    // the toggle bit.
    stored.answer = ack;
    return stored;
}

SdoServer::Reply SdoServer::Store(uint32_t od, const std::string& bytes, ObjectDictionary& dictionary) {
    Reset();
    Entry* e = dictionary.Find(od);
    if (!e) return Abort(od, abort_code::kNoObject);  // cannot happen: checked on initiate
    if (IsBytes(e->type)) {
        e->text = bytes;
    } else {
        const auto size = static_cast<size_t>(TypeSize(e->type));
        if (bytes.size() != size) return Abort(od, LengthAbort(bytes.size(), size));
        uint64_t raw = 0;
        for (size_t i = 0; i < size; ++i) raw |= uint64_t{static_cast<uint8_t>(bytes[i])} << (8 * i);
        const int64_t value = Normalise(e->type, static_cast<int64_t>(raw));
        if (const uint32_t refused = ValueAbort(*e, value)) return Abort(od, refused);
        e->value = value;
    }
    return {Addressed(0x60, od), od};
}

}  // namespace tarvel::sim
