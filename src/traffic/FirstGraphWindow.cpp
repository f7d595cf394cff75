/*
 * Picks the record index for the first graph window. It tries the default routes in their given
 * order first, then falls back to the counted non-dial-up record that has carried the most bytes.
 */
#include "traffic/FirstGraphWindow.h"

int ChooseFirstGraphRecord(const NicVector& v, const QStringList& routeInterfaces,
                           const QSet<QString>& pppInterfaces,
                           const std::function<std::uint64_t(std::size_t)>& bytesCarried) {
  const auto counted = [](const TNic* nic) { return nic != nullptr && nic->IsCounted(); };
  // Route order decides over record order. For routes eth0 then wlan0, eth0's record wins even
  // when wlan0's record comes first in `v`. A PPP route takes the first counted dial-up record,
  // whatever its name.
  for (const QString& name : routeInterfaces) {
    const bool ppp = pppInterfaces.contains(name);
    for (std::size_t i = 0; i < v.size(); ++i) {
      const TNic* nic = v[i].get();
      if (!counted(nic)) continue;
      if (ppp ? nic->GetIsDialup() : (!nic->GetIsDialup() && nic->GetName() == name))
        return static_cast<int>(i);
    }
  }
  int busiest = -1;
  std::uint64_t most = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const TNic* nic = v[i].get();
    if (!counted(nic) || nic->GetIsDialup()) continue;
    // Without `bytesCarried`, every record counts as 0 bytes, so the first counted record wins.
    // The strict > keeps the earlier record on a tie.
    const std::uint64_t bytes = bytesCarried ? bytesCarried(i) : 0;
    if (busiest < 0 || bytes > most) {
      busiest = static_cast<int>(i);
      most = bytes;
    }
  }
  return busiest;
}
