/*
 * Puts the drive on the simulated Bluetooth stack. The constructor registers the described
 * peripheral, then creates the sender, and installs the write handler last, so a request always
 * finds a sender. Requests go from the handler to Take; answers return through the sender's thread
 * to Notify.
 */
#include "ble/peripheral.h"

namespace tarvel::sim::ble {

namespace pble = platform::ble;

platform::sim::PeripheralDescription DrivePeripheralDescription(const PeripheralOptions& options) {
    platform::sim::PeripheralDescription desc;
    desc.address = options.address;
    desc.local_name = options.local_name;
    desc.service_uuids = {kDriveService};
    desc.max_pdu_size = options.max_pdu_size;
    platform::sim::ServiceDescription service{kDriveService,
                                              {{kRequestCharacteristic, options.request_properties, {}}}};
    if (options.with_answer_characteristic) {
        service.characteristics.push_back({kAnswerCharacteristic, options.answer_properties, {}});
    }
    desc.services = {
        {pble::Guid16(0x1800),
         {{pble::Guid16(0x2a00), pble::kPropertyRead, {options.local_name.begin(), options.local_name.end()}}}},
        service,
    };
    return desc;
}

DrivePeripheral::DrivePeripheral(Drive& drive, platform::sim::SimPlatform& platform, PeripheralOptions options)
    : platform_(platform), address_(options.address) {
    peripheral_ = platform_.AddPeripheral(DrivePeripheralDescription(options));
    // The callback shares ownership of the peripheral, so Notify has a live object for as long as
    // the sender exists.
    sender_ = std::make_shared<AnswerSender>(drive, [peripheral = peripheral_](std::vector<uint8_t> value) {
        peripheral->Notify(kAnswerCharacteristic, std::move(value));
    });
    // The sender's callback already owns the peripheral; a strong pointer in the peripheral's
    // handler would close a cycle and neither would be freed.
    std::weak_ptr<AnswerSender> sender = sender_;
    peripheral_->SetWriteHandler(
        [sender](const pble::Guid& characteristic, const std::vector<uint8_t>& bytes, pble::WriteOption) {
            if (characteristic != kRequestCharacteristic) return;
            if (auto s = sender.lock()) s->Take(bytes);
        });
}

DrivePeripheral::~DrivePeripheral() {
    // The handler goes first, so that new writes stop reaching the sender before it is stopped.
    peripheral_->SetWriteHandler(nullptr);
    platform_.RemovePeripheral(address_);
    // Taking the sender's lock waits for a write being fed to the drive right now.
    sender_->Stop();
}

}  // namespace tarvel::sim::ble
