/*
 * Runs the program without windows. RunWithoutWindows sets up a core application, a console front
 * end on standard error and a platform chosen from the command-line arguments, then hands them to
 * CoreProgram. Once start-up succeeds, Started writes the banner once.
 */
#include "service/ConsoleFrontEnd.h"

#include <unistd.h>

#include "language/TLanguage.h"
#include "service/CoreProgram.h"
#include "service/RunMode.h"
#include "settings/TOptions.h"
#include "traffic/TrafficMonitor.h"

using namespace Qt::Literals::StringLiterals;

std::unique_ptr<CaseDesktop> ConsoleFrontEnd::MakeCaseDesktop(const TLanguage& language) {
  return std::make_unique<ConsoleCaseDesktop>(messages_, &language, out_);
}

void ConsoleFrontEnd::Started(const ProgramParts& parts) {
  // Said once, so that whoever started it from a terminal knows it runs.
  ServiceBannerFacts facts;
  // Lists only the interfaces that have live data or a graph switched on and that ShowsAsLink
  // accepts; if none qualify, the banner uses its no-interface text.
  for (const auto& nic : parts.monitor.Records())
    if (nic && (nic->Prefs().ShowLivedata || nic->Prefs().ShowGraphform) && ShowsAsLink(*nic))
      facts.interfaces << nic->GetName();
  facts.database = parts.options.GetDatabaseFile();
  facts.options = parts.options.OptionsFilePath();
  facts.errorFile = parts.errorFile.Path();
  QString banner = ServiceBanner(facts, parts.language);
  if (messages_.SyslogPriorities()) {
    banner.chop(1);  // the last line end stays after the priorities
    // The banner "A\nB\n" becomes "A\nB", then "<6>A\n<6>B" plus a line end; without the chop, the
    // split would make a last empty line carrying only "<6>".
    banner = WithSyslogPriority(banner, SyslogPriority(MessageIcon::Information)) + u'\n';
  }
  std::fputs(qUtf8Printable(banner), out_);
  std::fflush(out_);
}

int RunWithoutWindows(int argc, char** argv) {
  TCoreApplication app(argc, argv);
  TCoreApplication::setApplicationName(u"quorvel"_s);
  // Priorities are switched on when StderrGoesToJournal, given an environment lookup and the
  // standard error descriptor, says so.
  ConsoleFrontEnd console(
      stderr, StderrGoesToJournal([](const char* name) { return qEnvironmentVariable(name); },
                                  STDERR_FILENO));
  const QStringList arguments = TCoreApplication::arguments().mid(1);
  ProgramPlatform platform =
      SystemPlatform(DoubledTrafficGuardAsked(arguments), ServiceModeAsked(arguments));
  platform.httpListen = HttpListenArgument(arguments);
  CoreProgram program(app, app, console, std::move(platform));
  int exitCode = 0;
  // A failed start returns its exit code, which stays 0 when a second desktop instance only wakes
  // the first.
  if (!program.Start(exitCode)) return exitCode;
  return TCoreApplication::exec();
}
