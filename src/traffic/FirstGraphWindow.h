#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "traffic/TNic.h"

// The one graph window a first start shows: the record of the link that
// carries the traffic. That is the counted interface record named by the
// first of `routeInterfaces` (the default routes, preferred first) that names
// one; a route over a PPP link (`pppInterfaces`) names the dial-up record.
// Without such a route, the counted interface record that has carried the
// most bytes (`bytesCarried` of a record's position; the first on a tie).
// The dial-up record is chosen only by its route: no dial-up window while no
// PPP link exists. -1 when no record is counted.
int ChooseFirstGraphRecord(const NicVector& v, const QStringList& routeInterfaces,
                           const QSet<QString>& pppInterfaces,
                           const std::function<std::uint64_t(std::size_t)>& bytesCarried);
