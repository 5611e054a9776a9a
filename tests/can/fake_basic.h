// A scripted PCAN-Basic for the binding's tests: statuses per call, a
// channel condition and bit rate, and a queue of read results.
#pragma once

#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "driver/pcan/basic_api.h"

namespace tarvel::testing {

using namespace driver::pcan;

class FakeBasic : public BasicApi {
public:
    struct ReadStep {
        TPCANStatus status;
        TPCANMsg message;
    };

    // Statuses the calls answer.
    TPCANStatus initialize_status = PCAN_ERROR_OK;
    TPCANStatus uninitialize_status = PCAN_ERROR_OK;
    TPCANStatus write_status = PCAN_ERROR_OK;
    TPCANStatus reset_status = PCAN_ERROR_OK;
    TPCANStatus setvalue_status = PCAN_ERROR_OK;
    TPCANStatus condition_status = PCAN_ERROR_OK;
    uint32_t condition = PCAN_CHANNEL_AVAILABLE;
    TPCANStatus btr_status = PCAN_ERROR_OK;
    uint16_t btr = 0;
    // PCAN_RECEIVE_EVENT: the status of both directions, and the descriptor
    // a get gives.
    TPCANStatus receive_event_status = PCAN_ERROR_OK;
    int receive_event_fd = 0;
    // CAN_GetErrorText: the text for a status, or a failure when none is set.
    std::map<TPCANStatus, std::string> texts;
    // Read results in order; when used up, every read finds the queue empty.
    std::deque<ReadStep> reads;

    // What was called.
    std::vector<std::string> calls;
    TPCANBaudrate initialized_btr = 0;
    uint32_t setvalue_value = 0xFFFFFFFF;
    TPCANParameter setvalue_parameter = 0;
    std::vector<TPCANMsg> written;
    int resets = 0;
    // The event handles set through PCAN_RECEIVE_EVENT, in order.
    std::vector<void*> receive_events;

    TPCANStatus Initialize(TPCANHandle channel, TPCANBaudrate b, TPCANType t, uint32_t p, uint16_t i) override {
        std::lock_guard lock(mu);
        calls.push_back("Initialize " + std::to_string(channel) + " " + std::to_string(b) + " " + std::to_string(t) +
                        " " + std::to_string(p) + " " + std::to_string(i));
        initialized_btr = b;
        return initialize_status;
    }
    TPCANStatus Uninitialize(TPCANHandle) override {
        std::lock_guard lock(mu);
        calls.push_back("Uninitialize");
        return uninitialize_status;
    }
    TPCANStatus Read(TPCANHandle, TPCANMsg* message, TPCANTimestamp* timestamp) override {
        std::lock_guard lock(mu);
        if (reads.empty()) return PCAN_ERROR_QRCVEMPTY;
        ReadStep step = reads.front();
        reads.pop_front();
        *message = step.message;
        timestamp->millis = 1234;
        return step.status;
    }
    TPCANStatus Write(TPCANHandle, TPCANMsg* message) override {
        std::lock_guard lock(mu);
        written.push_back(*message);
        return write_status;
    }
    TPCANStatus GetErrorText(TPCANStatus error, TPCANLanguage language, char* buffer) override {
        std::lock_guard lock(mu);
        auto it = texts.find(error);
        if (language != PCAN_LANGUAGE_ENGLISH || it == texts.end()) return 0x4000;
        std::memcpy(buffer, it->second.data(), std::min(it->second.size(), PCAN_ERROR_TEXT_SIZE));
        return PCAN_ERROR_OK;
    }
    TPCANStatus GetStatus(TPCANHandle) override { return PCAN_ERROR_OK; }
    TPCANStatus GetValue(TPCANHandle, TPCANParameter parameter, void* buffer, uint32_t length) override {
        std::lock_guard lock(mu);
        calls.push_back("GetValue " + std::to_string(parameter) + " " + std::to_string(length));
        if (parameter == PCAN_CHANNEL_CONDITION && length == 4) {
            std::memcpy(buffer, &condition, 4);
            return condition_status;
        }
        if (parameter == PCAN_BITRATE_INFO_BTR && length == 2) {
            std::memcpy(buffer, &btr, 2);
            return btr_status;
        }
        if (parameter == PCAN_RECEIVE_EVENT && length == sizeof receive_event_fd) {
            if (receive_event_status == PCAN_ERROR_OK) std::memcpy(buffer, &receive_event_fd, length);
            return receive_event_status;
        }
        return 0x8000;
    }
    TPCANStatus SetValue(TPCANHandle, TPCANParameter parameter, void* buffer, uint32_t length) override {
        std::lock_guard lock(mu);
        calls.push_back("SetValue " + std::to_string(parameter) + " " + std::to_string(length));
        setvalue_parameter = parameter;
        if (parameter == PCAN_RECEIVE_EVENT && length == sizeof(void*)) {
            void* event = nullptr;
            std::memcpy(&event, buffer, sizeof event);
            receive_events.push_back(event);
            return receive_event_status;
        }
        if (length == 4) std::memcpy(&setvalue_value, buffer, 4);
        return setvalue_status;
    }
    TPCANStatus Reset(TPCANHandle) override {
        std::lock_guard lock(mu);
        calls.push_back("Reset");
        ++resets;
        return reset_status;
    }

    std::mutex mu;
};

}  // namespace tarvel::testing
