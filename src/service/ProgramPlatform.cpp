#include "service/ProgramPlatform.h"

#include "os/linux/LogindPowerService.h"
#include "os/linux/ProcessPriority.h"
#include "os/linux/SingleInstance.h"
#include "service/ProgramClock.h"
#include "traffic/NetlinkInterfaceTable.h"
#include "traffic/TDunEngine.h"

using namespace Qt::Literals::StringLiterals;

namespace {

InterfaceTables OpenNetlinkTables() {
  auto nic = std::make_unique<NetlinkInterfaceTable>();
  // The dial-up poller only looks at PPP links: without one it asks the
  // kernel for no counters.
  auto dun = std::make_unique<NetlinkInterfaceTable>(TDunEngine::kPppType);
  InterfaceTables tables;
  if (!nic->IsOpen() || !dun->IsOpen())
    tables.error = u"netlink: "_s + nic->ErrorText() + dun->ErrorText();
  tables.nic = std::move(nic);
  tables.dun = std::move(dun);
  return tables;
}

}  // namespace

ProgramPlatform SystemPlatform(bool guardDoubledTraffic) {
  ProgramPlatform platform;
  platform.location = ProgramLocation::FromApplication();
  platform.instanceDirectory = SingleInstance::DefaultDirectory();
  platform.clock = std::make_unique<ProgramClock>();
  platform.openInterfaceTables = OpenNetlinkTables;
  platform.priority = std::make_unique<LinuxProcessPriority>();
  platform.power = std::make_unique<LogindPowerService>();
  platform.logindBus = QDBusConnection::systemBus();
  platform.guardDoubledTraffic = guardDoubledTraffic;
  platform.openSockDiag = [] { return std::make_unique<LinuxSockDiag>(); };
  return platform;
}
