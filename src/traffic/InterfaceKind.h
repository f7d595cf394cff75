#pragma once

#include "settings/Settings.h"
#include "traffic/InterfaceTable.h"

// What sort of link an interface is, as far as its default treatment goes.
enum class InterfaceKind {
  Physical,  // Ethernet or Wi-Fi adapter, mobile broadband modem
  Ppp,       // PPP link
  Vpn,       // WireGuard, tun and tap devices
  OwnLink,   // a veth (or other virtual link) that is a machine's own link: no master
  Loopback,
  Bridge,
  Dummy,
  Enslaved,  // a port of a bridge or bond: the host end of a container's veth
};

// Tells the kind from what the kernel says about the link: the master it is
// enslaved to, the link kind, the hardware type and whether a device backs it.
InterfaceKind ClassifyInterface(const IfRow& row);

// Whether an interface of this kind is shown, counted and reported by default.
// Hidden kinds get no tables until the user switches them on. PPP links are
// hidden: the dial-up record counts them already.
bool CountedByDefault(InterfaceKind kind);

// Whether the interfaces page and the case editor leave out a record of this
// interface type (PPP 23, software loopback 24, tunnel 131, each by its own
// option). A counted record is never left out, so its speeds can be set.
bool HiddenFromInterfaceLists(int type, bool counted, const Settings::General& general);

// A row that is up: a new interface is judged only then, since container
// tooling enslaves a veth after creating it.
bool IsUp(const IfRow& row);
