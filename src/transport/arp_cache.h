#pragma once
// The workstation forgets the MAC addresses it learnt for the station's
// addresses after discovery moved terminals around; otherwise its first packets
// to a moved terminal would go to whichever unit held that address before.
// Discovery flushes after assigning addresses, the Telnet login between its
// attempts. Beside the network profile, whose command it runs.

namespace zel {

// Runs the network profile's ARP_FLUSH_COMMAND (empty: nothing to do). False
// when the command could not be started.
bool FlushArpCache();

}  // namespace zel
