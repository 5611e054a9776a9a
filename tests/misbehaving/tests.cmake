# The table of misbehaving-drive rows: a scripted peer on every kind of link
# (a pty, a participant of the virtual CAN bus, a peripheral of the simulated
# Bluetooth LE stack), through the C API. POSIX only: the peer plays the
# drive on a pseudo-terminal.
if(TARGET tarvel_drive_sim_ble AND NOT WIN32)
  tarvel_add_test(test_misbehaving_drive
    SOURCES misbehaving/misbehaving_drive_test.cpp misbehaving/scripted_peer.cpp misbehaving/peer_links.cpp
    LIBS tarvel_drive_sim_ble
    LABELS concurrency e2e)
endif()
