/*
 * Sorts network interfaces into kinds from their kernel link data and derives default treatment
 * from the kind. The checks in ClassifyInterface run in a fixed order, so a link that fits several
 * kinds gets the first one.
 */
#include "traffic/InterfaceKind.h"

#include <linux/if_arp.h>

InterfaceKind ClassifyInterface(const IfRow& row) {
  // Checked first, so an enslaved veth never falls through to OwnLink and is never counted.
  if (row.master != 0) return InterfaceKind::Enslaved;
  if (row.arphrd == ARPHRD_LOOPBACK || row.type == 24) return InterfaceKind::Loopback;
  if (row.kind == "bridge" || row.kind == "openvswitch") return InterfaceKind::Bridge;
  if (row.kind == "dummy") return InterfaceKind::Dummy;
  if (row.kind == "wireguard" || row.kind == "tun") return InterfaceKind::Vpn;
  if (row.arphrd == ARPHRD_PPP) return InterfaceKind::Ppp;
  if (row.hasDevice) return InterfaceKind::Physical;
  // Virtual links of the machine's own: veth, vlan, macvlan, bond, tunnels.
  return InterfaceKind::OwnLink;
}

bool CountedByDefault(InterfaceKind kind) {
  switch (kind) {
    case InterfaceKind::Physical:
    case InterfaceKind::Vpn:
    case InterfaceKind::OwnLink:
      return true;
    case InterfaceKind::Ppp:
    case InterfaceKind::Loopback:
    case InterfaceKind::Bridge:
    case InterfaceKind::Dummy:
    case InterfaceKind::Enslaved:
      return false;
  }
  // Reached only for a value outside the enumerators.
  return false;
}

bool HiddenFromInterfaceLists(int type, bool counted, const Settings::General& general) {
  // A counted record is never hidden, whatever its type.
  if (counted) return false;
  return (type == 23 && general.hideType23) || (type == 24 && general.hideType24) ||
         (type == 131 && general.hideType131);
}

bool IsUp(const IfRow& row) { return row.operStatus == kOperOperational; }
